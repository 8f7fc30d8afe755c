/*
 * Runs a JPEG or PNG decoder against a TextureDecodeTarget and moves the finished pixels into the
 * texture. The decoder asks the target for a buffer through PrepareImage and writes into the
 * returned view, and Commit then hands that buffer over; a Commit with nothing prepared returns
 * false. GetScriptPictureLimits supplies the bounds a script's picture is decoded under.
 */
#include "Runtime/Graphics/TextureImageLoad.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"

ImageDecodeLimits GetScriptPictureLimits()
{
    ImageDecodeLimits limits;
    // Without a device this is 0, and the default side limits stay in force.
    const int deviceMax = GetGfxDevice() != nullptr ? GetGraphicsCaps().maxTextureSize : 0;
    if (deviceMax > 0)
    {
        limits.maxWidth = std::min(limits.maxWidth, deviceMax);
        limits.maxHeight = std::min(limits.maxHeight, deviceMax);
    }
    limits.maxBytes = kScriptPictureBudgetBytes;
    return limits;
}

TextureDecodeTarget::TextureDecodeTarget(Texture2D& texture) : m_Texture(texture), m_MipMap(texture.HasMipMap())
{
}

UInt64 TextureDecodeTarget::BytesFor(SInt32 width, SInt32 height, int format) const
{
    return Texture2D::MemoryForSize(width, height, format, m_MipMap, GetGfxDevice() != nullptr);
}

ImageReference TextureDecodeTarget::PrepareImage(SInt32 width, SInt32 height, int format)
{
    // An earlier attempt's buffer goes first: only one picture is held at a time.
    m_Pending.reset();
    m_PendingBytes = 0;
    // NewImageData reports the buffer's size through m_PendingBytes, which Commit later passes on
    // with it.
    std::unique_ptr<UInt8[]> data = Texture2D::NewImageData(width, height, format, m_MipMap, m_PendingBytes);
    if (!data)
        return ImageReference();
    m_Pending = std::move(data);
    m_Width = width;
    m_Height = height;
    m_Format = format;
    const SInt32 rowBytes = width * GetBytesPerPixel(format);
    return ImageReference(width, height, rowBytes, format, m_Pending.get());
}

bool TextureDecodeTarget::Commit()
{
    if (!m_Pending)
        return false;
    // A texture class with size rules of its own (a cube map, a volume) is sized through
    // them, then filled.
    if (m_Texture.GetClassID() != Texture2D::kClassID)
    {
        ImageReference level0;
        if (!m_Texture.InitTexture(m_Width, m_Height, m_Format, m_MipMap, 1) ||
            !m_Texture.GetImageReference(&level0, 0, 0))
            return false;
        // The prepared buffer begins with level 0 in tightly packed rows, so this view needs no
        // copy of its own.
        const ImageReference source(m_Width, m_Height, m_Width * GetBytesPerPixel(m_Format), m_Format, m_Pending.get());
        level0.BlitFrom(source, ImageReference::kBlitCopy);
        m_Pending.reset();
        return true;
    }
    // Taken aside first, since after the move the target holds no buffer and its count must be 0.
    const size_t bytes = m_PendingBytes;
    m_PendingBytes = 0;
    return m_Texture.AdoptImageData(m_Width, m_Height, m_Format, m_MipMap, std::move(m_Pending), bytes);
}

bool LoadJPEGIntoTexture(Texture2D& texture, const UInt8* data, size_t size, const ImageDecodeLimits& limits)
{
    TextureDecodeTarget target(texture);
    // A failed decode skips Commit, so a partly written buffer never reaches the texture.
    return LoadJPEGIntoTarget(target, data, size, limits) && target.Commit();
}

bool LoadPNGIntoTexture(Texture2D& texture, const UInt8* data, size_t size, const ImageDecodeLimits& limits)
{
    TextureDecodeTarget target(texture);
    return LoadPNGIntoTarget(target, data, size, limits) && target.Commit();
}

bool LoadImageIntoTexture(Texture2D& texture, const UInt8* data, size_t size, const ImageDecodeLimits& limits)
{
    TextureDecodeTarget target(texture);
    LoadImageIntoTarget(target, data, size, limits);
    target.Commit();
    texture.Apply();
    return true;
}
