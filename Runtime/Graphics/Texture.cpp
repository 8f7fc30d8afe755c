/*
 * Applies sampler changes to one texture and two engine-wide settings to all of them. A sampler
 * setter stores its value, calls the virtual ApplySettings, which passes the settings on and tells
 * the linked users the mip bias, and then marks the object dirty. The engine-wide setters keep
 * their value in a file-level variable and walk the textures, either re-applying settings or
 * uploading pixels again. Device start-up shares that upload walk.
 */
#include "Runtime/Graphics/Texture.h"

#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(Texture)
IMPLEMENT_OBJECT_SERIALIZE(Texture)

namespace
{
int gAnisoMode = kAnisoEnable;
int gMasterTextureLimit = 0;
} // namespace

bool InitializeGfxDeviceAndTextures()
{
    // Comparing pointers keeps a repeated call that finds the same device from uploading
    // everything again.
    const GfxDevice* before = GetGfxDevice();
    const bool ok = InitializeGfxDeviceGlobal();
    if (ok && GetGfxDevice() != before)
        Texture::ReuploadAllTextures();
    return ok;
}

// The settings are stored by the derived classes, after their own fields.
template <class TransferFunction> void Texture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

Texture::~Texture()
{
    m_Users.Clear();
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), HasMipMap(), false);
    NotifyUsers();
}

void Texture::NotifyUsers()
{
    // The next link is read after the callback, so a user must not unlink its node inside
    // SetTextureMipBias.
    for (IntrusiveListNode* node = m_Users.First(); node != m_Users.End(); node = node->GetNext())
        if (TextureUser* user = node->GetOwner<TextureUser>())
            user->SetTextureMipBias(m_TextureSettings.m_MipBias);
}

void Texture::SetFilterMode(int mode)
{
    if (mode == m_TextureSettings.m_FilterMode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
    SetDirty();
}

void Texture::SetWrapMode(int mode)
{
    if (mode == m_TextureSettings.m_WrapMode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
    SetDirty();
}

void Texture::SetAnisoLevel(int level)
{
    if (level == m_TextureSettings.m_Aniso)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
    SetDirty();
}

void Texture::SetMipMapBias(float bias)
{
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
    SetDirty();
}

int Texture::GetAnisotropicFilteringMode()
{
    return gAnisoMode;
}

void Texture::SetAnisotropicFilteringMode(int mode)
{
    if (mode == gAnisoMode)
        return;
    gAnisoMode = mode;
    // The bounds are set before the walk below, so that the settings are re-applied under the new
    // bounds and not the old ones.
    if (mode == kAnisoDisable)
        TextureSettings::SetAnisoLimits(1, 1);
    else if (mode == kAnisoForceEnable)
        TextureSettings::SetAnisoLimits(9, 16);
    else
        TextureSettings::SetAnisoLimits(1, 16);

    std::vector<Object*> textures;
    Object::FindAllDerivedObjectPointers(ClassID_Texture, &textures);
    for (Object* object : textures)
        static_cast<Texture*>(object)->ApplySettings();
}

int Texture::GetMasterTextureLimit()
{
    return gMasterTextureLimit;
}

void Texture::SetMasterTextureLimit(int limit)
{
    if (limit == gMasterTextureLimit)
        return;
    gMasterTextureLimit = limit;
    ReuploadAllTextures();
}

void Texture::ReuploadAllTextures()
{
    // By ID: a re-upload may not destroy textures, but the list must not hold pointers
    // across calls into the texture classes.
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(ClassID_Texture, &ids);
    // An ID that no longer leads to a texture casts to null and is skipped.
    for (SInt32 id : ids)
        if (Texture* texture = dynamic_object_cast<Texture>(InstanceIDToObject(id)))
            texture->Reupload();
}

