/*
 * Volume and rectangle textures built on the base class's pixel buffer, each with its own upload
 * call to the device. Both refuse sizes that are not powers of two before the base allocates, so a
 * failed call leaves the old pixels in place. An upload sends level 0 only, then applies the
 * sampler settings, which also notifies users.
 */
#include "Runtime/Graphics/Texture3D.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/FloatMath.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Texture3D)
IMPLEMENT_CLASS(TextureRect)

namespace
{
const char* const kTexture3DSource = "Runtime/Graphics/Texture3D";

} // namespace

bool Texture3D::InitTexture(int width, int height, int format, bool mipMap, int depth)
{
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || !IsPowerOfTwo(depth))
    {
        ReportLogEntry("Texture has non-power of two size", 0, kTexture3DSource, 19, kLogError, this);
        return false;
    }
    // Depth becomes the image count, so each slice is one image in the buffer.
    return Texture2D::InitTexture(width, height, format, mipMap, depth);
}

void Texture3D::UploadTexture(int, bool)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !m_ImageData || m_ImageCount < 1)
        return;
    const UInt8* volume = m_ImageData.get();
    // Stored slices are separated by their smaller levels, so level 0 of each is gathered into one
    // contiguous block. At 4 bytes a pixel, an 8x8 slice takes 256 bytes.
    if (m_MipMap)
    {
        const size_t slice = (size_t)GetImageSize(GetGLWidth(), GetGLHeight(), m_TextureFormat);
        m_VolumeLevel.resize(slice * (size_t)m_ImageCount);
        for (int i = 0; i < m_ImageCount; i++)
            memcpy(m_VolumeLevel.data() + slice * (size_t)i, ImageAt(i), slice);
        volume = m_VolumeLevel.data();
    }
    device->UploadTexture3D(GetInstanceID(), volume, GetGLWidth(), GetGLHeight(), m_ImageCount, m_TextureFormat, 1);
    // Swapping frees the capacity, which clear() would keep; volume may point here, so the upload
    // comes first.
    std::vector<UInt8>().swap(m_VolumeLevel);
    ApplySettings();
}

void Texture3D::ApplySettings()
{
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), false, false);
    NotifyUsers();
}

bool TextureRect::InitTexture(int width, int height, int format, bool mipMap, int imageCount)
{
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
    {
        ReportLogEntry("Texture has non-power of two size", 0, kTexture3DSource, 46, kLogError, this);
        return false;
    }
    return Texture2D::InitTexture(width, height, format, mipMap, imageCount);
}

void TextureRect::UploadTexture(int, bool)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !m_ImageData || m_ImageCount < 1)
        return;
    device->UploadTextureRect(GetInstanceID(), m_ImageData.get(), GetGLWidth(), GetGLHeight(), m_TextureFormat);
    // Overwrites the stored wrap mode, before ApplySettings passes it on.
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    ApplySettings();
}

void TextureRect::ApplySettings()
{
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), false, false);
    NotifyUsers();
}
