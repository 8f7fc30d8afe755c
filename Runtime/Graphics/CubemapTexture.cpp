/*
 * Keeps a cube map as six equal images in Texture2D storage: InitTexture accepts only square
 * power-of-two faces and fixes the count at six, and UploadTexture checks that layout before
 * handing the faces and their mip levels to the device in one call.
 */
#include "Runtime/Graphics/CubemapTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/FloatMath.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Cubemap)

namespace
{
const char* const kCubemapTextureSource = "Runtime/Graphics/CubemapTexture";

} // namespace

bool Cubemap::InitTexture(int width, int height, int format, bool mipMap, int)
{
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
    {
        ReportLogEntry("Texture has non-power of two size", 0, kCubemapTextureSource, 15, kLogError, this);
        return false;
    }
    if (width != height)
    {
        ReportLogEntry("Cubemap faces must be square", 0, kCubemapTextureSource, 20, kLogError, this);
        return false;
    }
    SetDirty();
    return Texture2D::InitTexture(width, width, format, mipMap, 6);
}

// Both arguments are ignored. Without cube map support, a device or image data it returns
// silently.
void Cubemap::UploadTexture(int, bool)
{
    GfxDevice* device = GetGfxDevice();
    if (!GetGraphicsCaps().hasCubeMaps || device == nullptr)
        return;
    if (GetGLWidth() != GetGLHeight() || m_ImageCount != 6)
    {
        ReportLogEntry("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", 0, kCubemapTextureSource, 35, kLogError,
                       this);
        return;
    }
    if (!m_ImageData)
        return;
    device->UploadTextureCube(GetInstanceID(), m_ImageData.get(), m_CompleteImageSize, GetGLWidth(), m_TextureFormat,
                              GetGLMipCount());
    // Must come before ApplySettings, so that the settings applied include the clamp.
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    Texture::ApplySettings();
}
