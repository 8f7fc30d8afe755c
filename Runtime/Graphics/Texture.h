#pragma once
// The base of every texture asset: its sampler settings, the texel scale and size that
// materials read, and the texture environments that bind it. Also home of the two
// engine-wide texture settings a quality level chooses: the anisotropic filtering mode and
// the master texture limit (top mip levels skipped by uploads).
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ImageReference;

// What binds a texture and copies its mip bias (a material's texture environment). It
// links a node whose owner is itself into the texture's user list (Texture::AddUser) and
// is told of every later change of the bias.
class TextureUser
{
public:
    virtual void SetTextureMipBias(float mipBias) = 0;

protected:
    ~TextureUser() = default;
};

enum AnisotropicFiltering
{
    kAnisoDisable = 0,
    kAnisoEnable = 1,
    kAnisoForceEnable = 2,
};

class Texture : public NamedObject
{
    DECLARE_OBJECT_CLASS(Texture, NamedObject, 27)
    DECLARE_OBJECT_SERIALIZE()
public:
    Texture() = default;
    ~Texture() override;

    // ---- What each texture class answers ----
    virtual int GetDimension() const = 0;
    virtual bool ExtractImage(ImageReference* destination, int imageIndex = 0) const = 0;
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    // The device texture name of the texture as a whole: its instance ID unless the class
    // says otherwise.
    virtual SInt32 GetTextureID() const { return GetInstanceID(); }
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    // Sends the sampler settings to GL and the mip bias to the users.
    virtual void ApplySettings();
    virtual bool HasMipMap() const { return false; }
    // Deletes the GL texture(s) and uploads again (after a master-limit or context change).
    virtual void Reupload() {}

    // ---- Sampler settings (setters apply and mark the texture changed) ----
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    int GetFilterMode() const { return m_TextureSettings.m_FilterMode; }
    int GetWrapMode() const { return m_TextureSettings.m_WrapMode; }
    int GetAnisoLevel() const { return m_TextureSettings.m_Aniso; }
    float GetMipMapBias() const { return m_TextureSettings.m_MipBias; }
    // Each does nothing when the value is the current one.
    void SetFilterMode(int mode);
    void SetWrapMode(int mode);
    void SetAnisoLevel(int level);
    // Always applies.
    void SetMipMapBias(float bias);

    // Factor materials apply to texture coordinates, and 1 / GL size.
    const Vector2f& GetTexelScale() const { return m_TexelScale; }
    const Vector2f& GetTexelSize() const { return m_TexelSize; }
    void SetTexelScale(const Vector2f& scale) { m_TexelScale = scale; }

    // ---- Users (texture environments) ----
    // Links the node (its owner a TextureUser) into the user list.
    void AddUser(IntrusiveListNode& node) { m_Users.PushFront(node); }
    const IntrusiveList& GetUsers() const { return m_Users; }
    // Every user takes the current mip bias.
    void NotifyUsers();

    // ---- Engine-wide ----
    static int GetAnisotropicFilteringMode();
    // Sets the anisotropy bounds ((1, 1) off, (9, 16) forced, (1, 16) otherwise) and
    // re-applies the settings of every texture; nothing when the mode is unchanged.
    static void SetAnisotropicFilteringMode(int mode);
    static int GetMasterTextureLimit();
    // Re-uploads every texture; nothing when the limit is unchanged.
    static void SetMasterTextureLimit(int limit);
    // Re-uploads every texture in memory (a new GL context holds none of them).
    static void ReuploadAllTextures();

protected:
    void SetTexelSize(float x, float y) { m_TexelSize = Vector2f(x, y); }

    GLTextureSettings m_TextureSettings;
    Vector2f m_TexelScale = Vector2f(1.0f, 1.0f);
    Vector2f m_TexelSize = Vector2f(1.0f, 1.0f);
    IntrusiveList m_Users;
};

// The engine's device start-up: the device, and every texture in memory uploaded again
// whenever a new device was made (a new context holds none of the old GL textures).
bool InitializeGfxDeviceAndTextures();
