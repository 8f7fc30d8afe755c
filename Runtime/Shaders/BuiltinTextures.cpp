/*
 * Builds the engine's procedural textures and hands them out. InitializeBuiltinTextures walks a
 * table of 2-D textures, making, filling and publishing each by name, and adds cube maps, volumes
 * and rectangle textures where the device supports them. What the getters need is kept as instance
 * IDs in file-level variables, where 0 means not made, so a getter called early or after a failed
 * creation returns null.
 */
#include "Runtime/Shaders/BuiltinTextures.h"

#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextureData.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/FastPropertyName.h"

namespace
{
const int kBuiltinHideFlags = 13;
const int kTexGenNormalMap = 5;

// Referenced by instance ID, so a texture that went away reads as null rather than dangling.
SInt32 gWhite = 0;
SInt32 gAttenuation[3] = {};
SInt32 gLightRamp[2] = {};
bool gInitialized = false;

// Interned at program start, as shaders compiled before graphics start look them up.
[[maybe_unused]] const FastPropertyName gCubeNormalizeName("_CubeNormalize");
[[maybe_unused]] const FastPropertyName gSpecFalloffName("_SpecFalloff");
[[maybe_unused]] const FastPropertyName g2DFalloffName("_2DFalloff");

// The falloff volume resolves here as well: a Texture3D converts to Texture2D, as MakeDefault
// shows by passing one to FillAll.
Texture2D* Resolve(SInt32 instanceID)
{
    return instanceID != 0 ? dynamic_object_cast<Texture2D>(ResolveInstanceID(instanceID)) : nullptr;
}

// Makes an object with storage but no content. When the storage cannot be set up, the object is
// destroyed at once and the caller gets null.
template <class T> T* MakeTexture(int width, int height, int format, int imageCount)
{
    T* texture = new T();
    if (!texture->InitTexture(width, height, format, false, imageCount))
    {
        UnpersistAndDeleteObject(texture);
        return nullptr;
    }
    texture->SetHideFlags(kBuiltinHideFlags);
    return texture;
}

void FillAll(Texture2D& texture, BuiltinTexelFunction fill)
{
    for (int image = 0; image < texture.GetImageCount(); image++)
    {
        // An image that yields no reference is skipped and the others are still filled.
        ImageReference record;
        if (texture.GetImageReference(&record, image, 0))
            FillBuiltinImage(record, fill);
    }
}

void DefaultGrey(UInt8* t, SInt32, SInt32, SInt32, SInt32)
{
    t[0] = t[1] = t[2] = t[3] = 128;
}

// A null name or texture is accepted and publishes nothing, so callers can pass an optional alias
// or a failed texture unchecked.
Lumacraft::TexEnv* Publish(const char* name, Texture* texture)
{
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (name == nullptr || sheet == nullptr || texture == nullptr)
        return nullptr;
    return sheet->SetTexture(FastPropertyName(name), texture);
}

void MakeNormalizationCubemap()
{
    Cubemap* cube = MakeTexture<Cubemap>(256, 256, kTexFormatRGB24, 6);
    if (cube == nullptr)
        return;
    for (int face = 0; face < 6; face++)
    {
        ImageReference record;
        if (cube->GetImageReference(&record, face, 0))
            FillNormalizationCubeFace(record, face);
    }
    cube->SetWrapMode(kBuiltinWrapClamp);
    cube->ApplyKeepMipMaps();
    // The generation mode belongs to the published binding and not to the texture, so it is set on
    // what Publish returns.
    if (Lumacraft::TexEnv* env = Publish("_CubeNormalize", cube))
        env->SetTexGen(kTexGenNormalMap);
}

Texture2D* MakeTexture2D(const BuiltinTexture2DInfo& info)
{
    Texture2D* texture = MakeTexture<Texture2D>(info.width, info.height, info.format, 1);
    if (texture == nullptr)
        return nullptr;
    FillAll(*texture, info.fill);
    if (info.wrapMode != kBuiltinWrapRepeat)
        texture->SetWrapMode(info.wrapMode);
    if (info.pointFilter)
        texture->SetFilterMode(0);
    texture->ApplyKeepMipMaps();
    Publish(info.name, texture);
    Publish(info.alias, texture);
    return texture;
}

Texture3D* MakeFalloffVolume(bool sixteenBit)
{
    // The volume is a cube with one image per depth slice: 64 slices of 64 x 64 in 16 bits, or 32
    // of 32 x 32 in 8 bits.
    const int size = sixteenBit ? 64 : 32;
    Texture3D* volume = MakeTexture<Texture3D>(size, size, sixteenBit ? kTexFormatAlpha16 : kTexFormatAlpha8, size);
    if (volume == nullptr)
        return nullptr;
    for (int z = 0; z < size; z++)
    {
        ImageReference slice;
        if (volume->GetImageReference(&slice, z, 0))
            FillLightFalloffSlice(slice.GetImageData(), size, z, sixteenBit);
    }
    volume->SetWrapMode(kBuiltinWrapClamp);
    volume->ApplyKeepMipMaps();
    return volume;
}

template <class T> void MakeDefault(int dimension, int width, int height, int imageCount)
{
    T* texture = MakeTexture<T>(width, height, kTexFormatRGBA32, imageCount);
    if (texture == nullptr)
        return;
    FillAll(*texture, DefaultGrey);
    texture->ApplyKeepMipMaps();
    SetDefaultTextureForDimension(dimension, texture->GetInstanceID());
}
} // namespace

void InitializeBuiltinTextures()
{
    if (gInitialized)
        return;
    // Set before the work starts, so a texture that fails to be made is not tried again by a later
    // call.
    gInitialized = true;
    const GraphicsCaps& caps = GetGraphicsCaps();

    if (caps.hasCubeMaps)
        MakeNormalizationCubemap();

    int count = 0;
    const BuiltinTexture2DInfo* infos = GetBuiltinTexture2DInfos(count);
    for (int i = 0; i < count; i++)
    {
        Texture2D* texture = MakeTexture2D(infos[i]);
        const SInt32 id = texture != nullptr ? texture->GetInstanceID() : 0;
        // The null test must come first, as building a string from a null pointer is undefined.
        if (infos[i].name != nullptr && std::string(infos[i].name) == "white")
            gWhite = id;
        // The table position decides the role, so the order of the table and the kBuiltin
        // constants must agree.
        switch (i)
        {
        case kBuiltinAttenuation0: gAttenuation[0] = id; break;
        case kBuiltinAttenuation1:
            gAttenuation[1] = id;
            // The volume has no table entry of its own and is made along with the second
            // attenuation. Without 3-D textures its slot stays 0 and the getter returns null.
            if (caps.has3DTextures)
                if (Texture3D* volume = MakeFalloffVolume(caps.hasFragmentPrograms))
                    gAttenuation[2] = volume->GetInstanceID();
            break;
        case kBuiltinLightRamp0: gLightRamp[0] = id; break;
        case kBuiltinLightRamp1: gLightRamp[1] = id; break;
        case kBuiltinDefault2D: SetDefaultTextureForDimension(kTexDim2D, id); break;
        default: break;
        }
    }

    // These defaults are outside the 2-D table and are made just for the dimensions the device
    // supports.
    if (caps.has3DTextures)
        MakeDefault<Texture3D>(kTexDim3D, 1, 1, 1);
    if (caps.hasCubeMaps)
        MakeDefault<Cubemap>(kTexDimCube, 1, 1, 6);
    if (caps.hasRectangleTextures)
        MakeDefault<TextureRect>(kTexDimRect, 2, 2, 1);
}

Texture2D* GetBuiltinWhiteTexture()
{
    return Resolve(gWhite);
}

Texture2D* GetBuiltinAttenuationTexture(int index)
{
    // The range test runs before the array is read, so a bad index gives null.
    return index >= 0 && index < 3 ? Resolve(gAttenuation[index]) : nullptr;
}

Texture2D* GetBuiltinLightRampTexture(int index)
{
    return index >= 0 && index < 2 ? Resolve(gLightRamp[index]) : nullptr;
}
