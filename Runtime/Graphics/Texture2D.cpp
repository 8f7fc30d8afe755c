/*
 * Keeps the pixels of a texture in one block of memory and sends them to the graphics device,
 * through power-of-two copies when the size needs them. Pixels arrive by loading, InitTexture or
 * AdoptImageData; these paths drop the old device textures and buffers, then set the description,
 * the memory and the upload images. Pixel edits change the stored block alone, so Apply or
 * ApplyKeepMipMaps must follow before the device sees them. A size that is not a power of two has
 * two device textures, one stretched and one padded, both derived from the stored block. Atlas
 * packing runs the same steps for a target texture.
 */
#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Texture2D)
IMPLEMENT_OBJECT_SERIALIZE(Texture2D)

namespace
{
const char* const kTexture2DSource = "Runtime/Graphics/Texture2D";
const char* const kUnsupportedFormat = "Unsupported image format - the texture needs to be either ARGB32, RGB24 or Alpha8";
const char* const kNoImageReference = "Unable to retrieve image reference";
// Also keeps the rounding below in range: the largest accepted side, 10000, rounds up to 16384,
// far from where the shift would overflow.
const int kMaxTextureExtent = 10000;

// Subtracting one flips the lowest set bit and the bits under it: 8 & 7 is 0, but 6 & 5 is 4. Zero
// passes as well, so an empty 0x0 texture gets no power-of-two copies.
bool IsZeroOrPowerOfTwo(SInt32 value)
{
    return (value & (value - 1)) == 0;
}

// Rounds up and leaves exact powers alone: 100 gives 128 and 64 gives 64. Zero gives 1, so the
// result can be used as a divisor.
SInt32 NextPowerOfTwo(SInt32 value)
{
    SInt32 result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

int Log2(SInt32 powerOfTwo)
{
    int bits = 0;
    while ((1 << bits) < powerOfTwo)
        bits++;
    return bits;
}

// Picks the stored level that suits a destination size by comparing exponents of the rounded
// sizes, so that an odd size lines up with its power-of-two copy. For 100x60 read into 32x32 the
// differences are 7 - 5 = 2 and 6 - 5 = 1, and the larger one wins: level 2. A destination larger
// than the image gives a negative difference, which becomes level 0. The result can lie past the
// last stored level, so callers limit it.
int GetMipLevelForSize(SInt32 width, SInt32 height, SInt32 destWidth, SInt32 destHeight)
{
    const int x = Log2(NextPowerOfTwo(width)) - Log2(NextPowerOfTwo(destWidth));
    const int y = Log2(NextPowerOfTwo(height)) - Log2(NextPowerOfTwo(destHeight));
    return std::max(0, std::max(x, y));
}

// Uncompressed data is followed by one extra pixel in memory, compressed data by none. The pixel
// is not part of the stored asset: Transfer subtracts it when writing and adds it when reading,
// and ImageDataBytes includes it. These places must agree, or the sizes no longer match.
SInt32 SparePixelBytes(int format)
{
    return IsCompressedDXTTextureFormat(format) ? 0 : GetBytesPerPixel(format);
}

// The scaled copy of a compressed texture is made by decoding it.
int UploadFormatOfScaledCopy(int format)
{
    return IsCompressedDXTTextureFormat(format) ? (int)kTexFormatRGBA32 : format;
}

// The formats WriteTexel and ReadTexel understand. Pixel methods test this first, because
// WriteTexel silently ignores another format and ReadTexel answers white. A format added here
// needs a case in both.
bool IsPixelAccessFormat(int format)
{
    return format == kTexFormatARGB32 || format == kTexFormatRGB24 || format == kTexFormatAlpha8;
}

void Report(const std::string& message, int line, const Object* context = nullptr)
{
    ReportLogEntryString(message, 0, kTexture2DSource, line, kLogError, const_cast<Object*>(context));
}

// Brings a texel coordinate into 0 to size - 1, by wrapping or by holding it at the edge. The size
// must be at least 1, since zero would break both the clamp and the remainder.
int WrapCoordinate(int c, int size, bool repeat)
{
    if (c >= 0 && c < size)
        return c;
    if (!repeat)
        return std::clamp(c, 0, size - 1);
    // Division truncates toward zero, so enough whole sizes are added to make the value
    // non-negative. With size 4, -5 / 4 is -1, 2 * 4 is added and the result is 3. An exact
    // multiple such as -4 becomes 4, which the remainder below turns into 0.
    if (c < 0)
        c += (1 - c / size) * size;
    return c % size;
}

void WriteTexel(UInt8* texel, int format, const ColorRGBA& color)
{
    switch (format)
    {
        // Alpha is the first byte in memory here; ReadTexel has to use the same order.
        case kTexFormatARGB32:
            texel[0] = NormalizedToByte(color.a);
            texel[1] = NormalizedToByte(color.r);
            texel[2] = NormalizedToByte(color.g);
            texel[3] = NormalizedToByte(color.b);
            break;
        case kTexFormatRGB24:
            texel[0] = NormalizedToByte(color.r);
            texel[1] = NormalizedToByte(color.g);
            texel[2] = NormalizedToByte(color.b);
            break;
        case kTexFormatAlpha8: texel[0] = NormalizedToByte(color.a); break;
        default: break;
    }
}

// Alpha8 reads as white in block reads and as 1/255 grey in single-texel reads.
ColorRGBA ReadTexel(const UInt8* texel, int format, float alpha8Grey)
{
    const float k = 1.0f / 255.0f;
    switch (format)
    {
        case kTexFormatARGB32: return ColorRGBA(texel[1] * k, texel[2] * k, texel[3] * k, texel[0] * k);
        case kTexFormatRGB24: return ColorRGBA(texel[0] * k, texel[1] * k, texel[2] * k, 1.0f);
        case kTexFormatAlpha8: return ColorRGBA(alpha8Grey, alpha8Grey, alpha8Grey, texel[0] * k);
        default: return ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

// Reverses the bytes of multi-byte units when the file has the other byte order: pairs for the two
// 16-bit formats, groups of four for float channels. Other formats are left as they are. The loop
// bounds leave an incomplete unit at the end untouched.
void SwapPixelData(UInt8* data, size_t bytes, int format)
{
    if (format == kTexFormatARGB4444 || format == kTexFormatRGB565)
    {
        for (size_t i = 0; i + 1 < bytes; i += 2)
            std::swap(data[i], data[i + 1]);
    }
    else if (format == kTexFormatRGBAFloat)
    {
        for (size_t i = 0; i + 3 < bytes; i += 4)
        {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    }
}
} // namespace

Texture2D::Texture2D() = default;

Texture2D::~Texture2D()
{
    // The two calls cover different device names: this one deletes the texture under the instance
    // ID, the next one the padded copy, when there is one.
    DestroyTexture();
    DestroyUploadImages();
}

template <class TransferFunction> void Texture2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", kNotEditableMask);
    transfer.Transfer(m_Height, "m_Height", kNotEditableMask);
    transfer.Transfer(m_CompleteImageSize, "m_CompleteImageSize", kNotEditableMask);
    transfer.Transfer(m_TextureFormat, "m_TextureFormat", kHideInEditorMask);
    transfer.Transfer(m_MipMap, "m_MipMap", kNotEditableMask);
    transfer.Transfer(m_ImageCount, "m_ImageCount", kNotEditableMask);
    transfer.Transfer(m_TextureDimension, "m_TextureDimension", kHideInEditorMask);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");

    // The size written leaves out the spare pixel, so the file holds image bytes alone. A texture
    // without memory writes a size of zero.
    SInt32 byteCount = 0;
    if (!transfer.IsReading())
        byteCount = m_ImageData ? (SInt32)(m_ImageDataSize - (size_t)SparePixelBytes(m_TextureFormat)) : 0;
    const SInt32 position = transfer.TransferTypeless(&byteCount, "image data", kHideInEditorMask);
    if (!transfer.IsReading())
    {
        transfer.TransferTypelessData(position, 0, byteCount, m_ImageData.get());
        return;
    }

    // The description above has already been overwritten, but m_IsNonPowerOfTwo is not stored and
    // still speaks for the old texture. That is how the old padded device texture is found, so the
    // flag must not be updated before these two calls.
    DestroyTexture();
    DestroyUploadImages();
    // Damaged data turns the object into an empty texture. The pixel bytes are not requested, and
    // the zeroed fields keep later code from computing offsets into memory that does not exist.
    if (!ValidateStoredLayout(byteCount))
    {
        m_Width = m_Height = 0;
        m_CompleteImageSize = 0;
        m_ImageCount = 0;
        m_IsNonPowerOfTwo = false;
        SetupUploadImages();
        return;
    }
    // The spare pixel is added back to the allocation, while the read below fills just the first
    // byteCount bytes.
    AllocateImageData((size_t)byteCount + (size_t)SparePixelBytes(m_TextureFormat));
    if (m_ImageData && byteCount > 0)
    {
        transfer.TransferTypelessData(position, 0, byteCount, m_ImageData.get());
        if (transfer.ConvertEndianess())
            SwapPixelData(m_ImageData.get(), (size_t)byteCount, m_TextureFormat);
    }
    // The flag comes before SetupUploadImages, which branches on it, and the copies are filled
    // last because they are made from the loaded and byte-swapped pixels.
    m_IsNonPowerOfTwo = !IsZeroOrPowerOfTwo(m_Width) || !IsZeroOrPowerOfTwo(m_Height);
    SetupUploadImages();
    UpdateUploadImages();
}

// Checks the loaded fields against one another before memory is sized from them. Ranges and format
// come first because the mip chain is computed from them. For two 4x4 RGB24 images without mip
// maps the chain is 48 bytes, so the block must hold 96. Sizes are multiplied in 64 bits, as the
// product of two large fields would not fit in 32.
bool Texture2D::ValidateStoredLayout(SInt64 blockBytes) const
{
    std::string problem;
    if (m_Width < 0 || m_Width > kMaxTextureExtent || m_Height < 0 || m_Height > kMaxTextureExtent)
        problem = "out of range width / height";
    else if (!IsValidTextureFormat(m_TextureFormat))
        problem = "invalid texture format";
    else if (m_ImageCount < 0)
        problem = "negative image count";
    else
    {
        const int levels = m_MipMap ? CalculateMipMapCount(m_Width, m_Height, 1) : 1;
        const SInt64 chain = GetMipChainSize(m_Width, m_Height, m_TextureFormat, levels);
        // An image size above the chain is accepted, since images are addressed by the stored
        // size. When the chain and the stored size are both zero, zero times any count matches an
        // empty block, so the image count needs a limit of its own.
        if (m_CompleteImageSize < chain)
            problem = "image size " + std::to_string(m_CompleteImageSize) + " is below the " + std::to_string(chain) +
                      " bytes of its levels";
        else if (chain == 0 && m_ImageCount > 6)
            problem = "image count " + std::to_string(m_ImageCount) + " without pixels";
        else if ((SInt64)m_CompleteImageSize * m_ImageCount != blockBytes)
            problem = "image data holds " + std::to_string(blockBytes) + " bytes instead of " +
                      std::to_string((SInt64)m_CompleteImageSize * m_ImageCount);
    }
    if (problem.empty())
        return true;
    Report("Texture data is damaged (" + problem + "); the texture is left empty", 0, this);
    return false;
}

// Asks for at least one byte, so that an empty texture still has a pointer and null can stand for
// a failed allocation. The recorded size stays the requested one. The memory is not cleared.
void Texture2D::AllocateImageData(size_t bytes)
{
    m_ImageData.reset(new (std::nothrow) UInt8[bytes == 0 ? 1 : bytes]);
    m_ImageDataSize = m_ImageData ? bytes : 0;
}

// Adds up the levels stored before the wanted one; sides halve and stop at 1. For 8x2 with 4 bytes
// per pixel, level 2 starts at 64 + 16 = 80. Level 0 gives 0.
SInt64 Texture2D::LevelOffset(int width, int height, int format, int level)
{
    SInt64 offset = 0;
    for (int i = 0; i < level; i++)
        offset += GetImageSize(std::max(1, width >> i), std::max(1, height >> i), format);
    return offset;
}

void Texture2D::DestroyTexture()
{
    if (!m_ImageData)
        return;
    // There may be no device, for instance when pixels were loaded without one; the memory is
    // released either way.
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(GetInstanceID());
    m_ImageData.reset();
    m_ImageDataSize = 0;
}

// Must run while m_IsNonPowerOfTwo still describes the texture being dropped, since the flag
// decides whether a padded device texture exists. Resetting both upload images also clears
// pointers that may refer to the buffers freed here or to the stored pixels.
void Texture2D::DestroyUploadImages()
{
    if (m_IsNonPowerOfTwo)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteTexture(GetPaddedTextureID());
    }
    m_ScaledBuffer.reset();
    m_PaddedBuffer.reset();
    m_ScaledImage = UploadImage();
    m_PaddedImage = UploadImage();
}

// A non-power-of-two texture is named as a whole by its padded copy; the stretched copy stays
// under the instance ID.
SInt32 Texture2D::GetTextureID() const
{
    return m_IsNonPowerOfTwo ? GetPaddedTextureID() : GetInstanceID();
}

int Texture2D::CountMipmaps() const
{
    return m_MipMap ? CalculateMipMapCount(m_Width, m_Height, 1) : 1;
}

// Counts the levels of the uploaded size, which can exceed CountMipmaps: 5x5 reaches 1 after two
// halvings, but its 8x8 copy needs three. The lower bound of 1 covers an empty texture or upload
// images that were reset.
int Texture2D::GetGLMipCount() const
{
    return m_MipMap ? CalculateMipMapCount(std::max(1, m_ScaledImage.width), std::max(1, m_ScaledImage.height), 1)
                    : 1;
}

// Callers run this before anything is destroyed, so a refused request leaves the existing texture
// as it was.
bool Texture2D::CheckInitArguments(int width, int height, int format, int imageCount)
{
    // As unsigned, a negative width becomes a huge number, so one comparison rejects both ends of
    // the range.
    if ((unsigned)width > (unsigned)kMaxTextureExtent || height < 0 || height > kMaxTextureExtent)
    {
        Report("Texture has out of range widht / height", 220, this);
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        Report("TextureFormat is invalid!", 226, this);
        return false;
    }
    if (imageCount < 0)
    {
        Report("Texture has a negative image count", 220, this);
        return false;
    }
    return true;
}

// The size of the whole block: the mip chain times the image count, plus one spare pixel at the
// very end rather than one per image. Two 4x4 RGB24 images without mip maps need 48 * 2 + 3 = 99
// bytes. A negative count is taken as zero, as it would otherwise turn into a huge unsigned value.
size_t Texture2D::ImageDataBytes(int width, int height, int format, bool mipMap, int imageCount)
{
    const int levels = mipMap ? CalculateMipMapCount(width, height, 1) : 1;
    return (size_t)GetMipChainSize(width, height, format, levels) * (size_t)std::max(imageCount, 0) +
           (size_t)SparePixelBytes(format);
}

// Works out the cost of a single-image texture without making it. When either side is not a power
// of two and copies are asked for, both are added at the rounded size; the stretched copy of a
// compressed texture counts as RGBA32, because it is held decoded.
UInt64 Texture2D::MemoryForSize(int width, int height, int format, bool mipMap, bool withUploadCopies)
{
    UInt64 bytes = ImageDataBytes(width, height, format, mipMap, 1);
    if (withUploadCopies && (!IsZeroOrPowerOfTwo(width) || !IsZeroOrPowerOfTwo(height)))
    {
        const SInt32 w = NextPowerOfTwo(width), h = NextPowerOfTwo(height);
        bytes += ImageDataBytes(w, h, UploadFormatOfScaledCopy(format), mipMap, 1);
        bytes += ImageDataBytes(w, h, format, mipMap, 1);
    }
    return bytes;
}

// Makes a block of exactly the size AdoptImageData insists on, so a caller can fill it before
// handing it over. The byte count is zero whenever null is returned. The contents are not
// initialised.
std::unique_ptr<UInt8[]> Texture2D::NewImageData(int width, int height, int format, bool mipMap, size_t& bytes)
{
    bytes = 0;
    if ((unsigned)width > (unsigned)kMaxTextureExtent || (unsigned)height > (unsigned)kMaxTextureExtent ||
        !IsValidTextureFormat(format))
        return nullptr;
    const size_t size = ImageDataBytes(width, height, format, mipMap, 1);
    std::unique_ptr<UInt8[]> data(new (std::nothrow) UInt8[size == 0 ? 1 : size]);
    if (data)
        bytes = size;
    return data;
}

bool Texture2D::InitTexture(int width, int height, int format, bool mipMap, int imageCount)
{
    if (!CheckInitArguments(width, height, format, imageCount))
        return false;
    return ReplaceImageData(width, height, format, mipMap, imageCount, nullptr);
}

// Takes ownership of the block even when it refuses: the pointer is passed by value, so refused
// data is freed on return. The texture itself is untouched in that case.
bool Texture2D::AdoptImageData(int width, int height, int format, bool mipMap, std::unique_ptr<UInt8[]> data,
                               size_t bytes)
{
    if (!CheckInitArguments(width, height, format, 1))
        return false;
    if (!data || bytes != ImageDataBytes(width, height, format, mipMap, 1))
    {
        Report("Texture data does not match its size", 220, this);
        return false;
    }
    return ReplaceImageData(width, height, format, mipMap, 1, std::move(data));
}

bool Texture2D::ReplaceImageData(int width, int height, int format, bool mipMap, int imageCount,
                                 std::unique_ptr<UInt8[]> data)
{
    // Old device textures and buffers go before the fields change, because DestroyUploadImages
    // looks at the old m_IsNonPowerOfTwo.
    DestroyTexture();
    DestroyUploadImages();

    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_MipMap = mipMap;
    m_ImageCount = imageCount;
    // CountMipmaps reads the width, height and mip map flag, so they have to be assigned above
    // this line.
    m_CompleteImageSize = (SInt32)GetMipChainSize(width, height, format, CountMipmaps());
    if (data)
    {
        m_ImageData = std::move(data);
        m_ImageDataSize = ImageDataBytes(width, height, format, mipMap, imageCount);
    }
    else
        AllocateImageData(ImageDataBytes(width, height, format, mipMap, imageCount));
    // The old pixels are gone by now and cannot be restored. The description is reduced to an
    // empty texture so that it does not promise pixels that have no memory.
    if (!m_ImageData)
    {
        Report("Texture memory could not be allocated (" + std::to_string(width) + "x" + std::to_string(height) +
                   ", " + std::to_string(imageCount) + " images)",
               220, this);
        m_Width = m_Height = 0;
        m_CompleteImageSize = 0;
        m_ImageCount = 0;
        m_IsNonPowerOfTwo = false;
        SetupUploadImages();
        return false;
    }
    m_IsNonPowerOfTwo = !IsZeroOrPowerOfTwo(width) || !IsZeroOrPowerOfTwo(height);
    SetupUploadImages();
    // An index kept from a texture with more images could point past the new count. Nothing is
    // uploaded here; that waits until the caller has filled the pixels.
    m_CurrentImage = 0;
    SetDirty();
    return true;
}

void Texture2D::SetupUploadImages()
{
    if (m_TextureDimension == kTexDim1D)
        m_TextureDimension = kTexDim2D;
    // Power-of-two sizes need no copy: both upload images point straight at the stored pixels.
    // Replacing m_ImageData therefore requires calling this method again, or the pointers refer to
    // freed memory. A side of zero gets a texel size of 1 instead of a division by zero.
    if (!m_IsNonPowerOfTwo)
    {
        m_ScaledBuffer.reset();
        m_PaddedBuffer.reset();
        UploadImage alias;
        alias.data = m_ImageData.get();
        alias.width = m_Width;
        alias.height = m_Height;
        alias.format = m_TextureFormat;
        alias.imageSize = m_CompleteImageSize;
        m_ScaledImage = m_PaddedImage = alias;
        SetTexelSize(m_Width > 0 ? 1.0f / m_Width : 1.0f, m_Height > 0 ? 1.0f / m_Height : 1.0f);
        return;
    }
    const SInt32 width = NextPowerOfTwo(m_Width);
    const SInt32 height = NextPowerOfTwo(m_Height);
    // The texel size follows the rounded size, since that is what the device holds: a width of 100
    // gives 1/128, not 1/100.
    SetTexelSize(1.0f / width, 1.0f / height);
    const int levels = m_MipMap ? CalculateMipMapCount(width, height, 1) : 1;
    // Only the sizes: the buffers are made when there is a device to upload them to.
    auto describe = [&](UploadImage& image, std::unique_ptr<UInt8[]>& buffer, int format) {
        buffer.reset();
        image.data = nullptr;
        image.width = width;
        image.height = height;
        image.format = format;
        image.imageSize = (SInt32)GetMipChainSize(width, height, format, levels);
    };
    describe(m_ScaledImage, m_ScaledBuffer, UploadFormatOfScaledCopy(m_TextureFormat));
    describe(m_PaddedImage, m_PaddedBuffer, m_TextureFormat);
}

// Provides both copies or neither, and returns at once when they exist. The buffers are sized from
// what SetupUploadImages described, so that call must come first.
bool Texture2D::MakeUploadBuffers()
{
    if (m_ScaledImage.data != nullptr && m_PaddedImage.data != nullptr)
        return true;
    auto make = [&](UploadImage& image, std::unique_ptr<UInt8[]>& buffer) {
        const size_t bytes =
            (size_t)image.imageSize * (size_t)m_ImageCount + (size_t)SparePixelBytes(image.format);
        // Cleared: levels the image routines cannot fill (Alpha16) upload as zero.
        buffer.reset(new (std::nothrow) UInt8[bytes == 0 ? 1 : bytes]());
        image.data = buffer.get();
        return buffer != nullptr;
    };
    // The second allocation can fail after the first has succeeded. Both are then dropped, because
    // UploadTexture looks at the stretched copy alone to decide whether the pair exists.
    if (make(m_ScaledImage, m_ScaledBuffer) && make(m_PaddedImage, m_PaddedBuffer))
        return true;
    Report("Texture memory for the power-of-two copies could not be allocated", 0, this);
    m_ScaledBuffer.reset();
    m_PaddedBuffer.reset();
    m_ScaledImage.data = m_PaddedImage.data = nullptr;
    return false;
}

void Texture2D::UpdateUploadImages()
{
    // Without a device nothing is uploaded, so the copies would only cost memory.
    if (!m_IsNonPowerOfTwo || !m_ImageData || GetGfxDevice() == nullptr || !MakeUploadBuffers())
        return;
    // The level count is that of the copies, not of the stored pixels. The smallest copied levels
    // may have no stored counterpart, in which case ExtractImage reads the last stored level
    // again.
    const int levels = GetGLMipCount();
    for (int image = 0; image < m_ImageCount; image++)
    {
        for (int level = 0; level < levels; level++)
        {
            // These are sizes within the copy; ExtractImage finds the stored level to match. For
            // 100x60 the copy is 128x64, so its level 1 is 64x32 and is made from the stored 50x30
            // level: stretched over the whole area for one copy, kept at its own size and padded
            // for the other.
            const int w = std::max(1, m_ScaledImage.width >> level);
            const int h = std::max(1, m_ScaledImage.height >> level);
            {
                const int format = m_ScaledImage.format;
                UInt8* data = m_ScaledImage.data + (size_t)image * m_ScaledImage.imageSize +
                              LevelOffset(m_ScaledImage.width, m_ScaledImage.height, format, level);
                ImageReference record(w, h, w * GetBytesPerPixel(format), format, data);
                ExtractImage(&record, true, image);
            }
            const int format = m_PaddedImage.format;
            UInt8* data = m_PaddedImage.data + (size_t)image * m_PaddedImage.imageSize +
                          LevelOffset(m_PaddedImage.width, m_PaddedImage.height, format, level);
            // The padded copy keeps the compressed format, so blocks are moved as they are.
            // ExtractImage would decode them to RGBA32 first.
            if (IsCompressedDXTTextureFormat(format))
                CopyPaddedCompressedLevel(data, w, h, image);
            else
            {
                ImageReference record(w, h, w * GetBytesPerPixel(format), format, data);
                ExtractImage(&record, false, image);
            }
        }
    }
}

bool Texture2D::ExtractImage(ImageReference* destination, int imageIndex) const
{
    return ExtractImage(destination, true, imageIndex);
}

bool Texture2D::ExtractImage(ImageReference* destination, bool scale, int imageIndex) const
{
    // A stored size of zero in one direction holds no pixels, yet the level's size below rounds
    // up to one: reading it would run past the data.
    if (!m_ImageData || imageIndex < 0 || imageIndex >= m_ImageCount || m_Width <= 0 || m_Height <= 0)
        return false;
    // The limit matters for textures without mip maps, where level 0 is the one level stored,
    // however small the destination is.
    const int level = std::min(GetMipLevelForSize(m_Width, m_Height, destination->GetWidth(), destination->GetHeight()),
                               CountMipmaps() - 1);
    const int w = std::max(1, m_Width >> level);
    const int h = std::max(1, m_Height >> level);
    const UInt8* data = ImageAt(imageIndex) + LevelOffset(m_Width, m_Height, m_TextureFormat, level);

    // Declared outside the branch because the source refers to these decoded pixels until the blit
    // below has finished.
    Image decoded;
    ImageReference source;
    if (IsCompressedDXTTextureFormat(m_TextureFormat))
    {
        // Compressed data comes in 4x4 blocks, so the decode target is rounded up to whole blocks:
        // a width of 50 becomes 52. ClipImage then cuts the view back to the real size, keeping
        // the surplus columns and rows out of the result.
        decoded = Image((w + 3) & ~3, (h + 3) & ~3, kTexFormatRGBA32);
        if (!decoded.IsValid())
            return false;
        DecompressDXTImage(m_TextureFormat, w, h, data, decoded.GetWidth(), decoded.GetHeight(),
                           decoded.GetImageData());
        source = decoded.ClipImage(0, 0, w, h);
    }
    else
        source = ImageReference(w, h, w * GetBytesPerPixel(m_TextureFormat), m_TextureFormat, const_cast<UInt8*>(data));

    // With scaling the source fills the whole destination. Without it the pixels keep their size,
    // and PadImageEdges is given the copied width and height to deal with the area beyond them.
    if (scale)
        destination->BlitFrom(source, ImageReference::kBlitBilinear);
    else
    {
        destination->BlitFrom(source, ImageReference::kBlitCopy);
        PadImageEdges(*destination, w, h);
    }
    return true;
}

// Chooses the source level in the same way as ExtractImage, so that the padded and stretched
// copies show the same stored level at the same mip level.
void Texture2D::CopyPaddedCompressedLevel(UInt8* destination, int width, int height, int imageIndex) const
{
    const int level = std::min(GetMipLevelForSize(m_Width, m_Height, width, height), CountMipmaps() - 1);
    const int w = std::max(1, m_Width >> level);
    const int h = std::max(1, m_Height >> level);
    const UInt8* data = ImageAt(imageIndex) + LevelOffset(m_Width, m_Height, m_TextureFormat, level);
    BlitCompressedBlocks(m_TextureFormat, data, w, h, destination, width, height, true);
}

// Converts one level of the first image to RGBA32 in a buffer the caller provides. Its size is not
// passed, so the caller must know how much will be written.
bool Texture2D::ExtractMipRGBA32(int mipLevel, UInt8* destination) const
{
    if (!m_ImageData || m_ImageCount < 1 || mipLevel < 0 || mipLevel >= CountMipmaps())
        return false;
    const int w = std::max(1, m_Width >> mipLevel);
    const int h = std::max(1, m_Height >> mipLevel);
    // Compressed levels are written with sides of at least 4: a 1x1 level still fills 4x4 pixels,
    // or 64 bytes. The destination needs room for that, and its rows are then 4 pixels wide rather
    // than 1.
    if (IsCompressedDXTTextureFormat(m_TextureFormat))
    {
        const UInt8* data = ImageAt(0) + LevelOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
        DecompressDXTImage(m_TextureFormat, std::max(4, w), std::max(4, h), data, std::max(4, w), std::max(4, h),
                           destination);
        return true;
    }
    ImageReference source;
    if (!GetImageReference(&source, 0, mipLevel) || !source.IsValid())
        return false;
    ImageReference dest(w, h, w * 4, kTexFormatRGBA32, destination);
    dest.BlitFrom(source, ImageReference::kBlitCopy);
    return true;
}

// Gives a view into the stored block, not a copy, so writes through it change the texture, and it
// must not be used after the block is replaced. Compressed formats are refused because they have
// no rows of single pixels. The index and level are not checked separately; callers do that.
bool Texture2D::GetImageReference(ImageReference* image, int imageIndex, int mipLevel) const
{
    if (!m_ImageData || IsCompressedDXTTextureFormat(m_TextureFormat))
        return false;
    const int w = std::max(1, m_Width >> mipLevel);
    const int h = std::max(1, m_Height >> mipLevel);
    // Images lie one after another, each with its full mip chain. For 4x4 RGB24 with mip maps a
    // chain is 48 + 12 + 3 = 63 bytes, so level 1 of image 1 starts at 63 + 48 = 111.
    const SInt64 offset =
        (SInt64)imageIndex * m_CompleteImageSize + LevelOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
    if (offset < 0 || offset >= (SInt64)m_ImageDataSize)
    {
        *image = ImageReference();
        return false;
    }
    // The record never reaches past the buffer (the spare pixel included).
    image->Init(w, h, w * GetBytesPerPixel(m_TextureFormat), m_TextureFormat, m_ImageData.get() + offset,
                m_ImageDataSize - (size_t)offset);
    return true;
}

void Texture2D::ApplySettings()
{
    // Unlike the base method, this has two device textures to keep in step; otherwise the padded
    // one would go on using the old filter or wrap mode.
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), m_MipMap, false);
    if (m_IsNonPowerOfTwo)
        m_TextureSettings.Apply(GetPaddedTextureID(), GetDimension(), m_MipMap, false);
    NotifyUsers();
}

void Texture2D::Reupload()
{
    // The pixels stay in memory after an upload, which is what makes it possible to send them
    // again at any time. Both names are deleted before the full upload recreates them.
    if (GfxDevice* device = GetGfxDevice())
    {
        device->DeleteTexture(GetInstanceID());
        if (m_IsNonPowerOfTwo)
            device->DeleteTexture(GetPaddedTextureID());
    }
    UploadTexture(m_CurrentImage, true);
}

void Texture2D::UploadTexture(int imageIndex, bool fullUpload)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !m_ImageData || imageIndex < 0 || imageIndex >= m_ImageCount)
        return;
    // Loaded or made while there was no device: the copies are made now.
    if (m_IsNonPowerOfTwo && m_ScaledImage.data == nullptr)
        UpdateUploadImages();
    // The copies are missing when their memory could not be allocated. The upload is then skipped
    // instead of doing arithmetic on a null pointer.
    if (!m_ScaledImage.data)
        return;
    const int mipCount = GetGLMipCount();
    device->UploadTexture2D(GetInstanceID(), GetDimension(),
                            m_ScaledImage.data + (size_t)imageIndex * m_ScaledImage.imageSize, m_ScaledImage.width,
                            m_ScaledImage.height, m_ScaledImage.format, mipCount, fullUpload,
                            Texture::GetMasterTextureLimit());
    // Sampler settings are applied per device name, so they follow the upload here and again for
    // the padded texture.
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), m_MipMap, false);
    if (m_IsNonPowerOfTwo)
    {
        device->UploadTexture2D(GetPaddedTextureID(), GetDimension(),
                                m_PaddedImage.data + (size_t)imageIndex * m_PaddedImage.imageSize,
                                m_PaddedImage.width, m_PaddedImage.height, m_PaddedImage.format, mipCount,
                                fullUpload, Texture::GetMasterTextureLimit());
        m_TextureSettings.Apply(GetPaddedTextureID(), GetDimension(), m_MipMap, false);
    }
}

void Texture2D::OnAfterLoad(int)
{
    UploadTexture(m_CurrentImage, false);
}

void Texture2D::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_TextureSettings.Reset();
}

// Derives the smaller levels from level 0 for the stored images, overwriting whatever was written
// to those levels by hand. Textures without mip maps are left alone.
void Texture2D::RebuildMipMaps()
{
    if (!m_ImageData || !m_MipMap)
        return;
    if (IsCompressedDXTTextureFormat(m_TextureFormat))
    {
        Report("Rebuilding mipmaps of compressed textures is not supported", 266);
        return;
    }
    for (int image = 0; image < m_ImageCount; image++)
        CreateMipMap(ImageAt(image), m_Width, m_Height, 1, m_TextureFormat);
}

// For callers that edited level 0. After writing smaller levels through SetPixels, use
// ApplyKeepMipMaps instead, or the rebuild replaces them.
void Texture2D::Apply()
{
    RebuildMipMaps();
    ApplyKeepMipMaps();
}

void Texture2D::ApplyKeepMipMaps()
{
    // The copies have to be refreshed before the upload, or a non-power-of-two texture would send
    // its old pixels. For power-of-two sizes this returns immediately, as the upload images are
    // the stored pixels.
    UpdateUploadImages();
    UploadTexture(m_CurrentImage, false);
    SetDirty();
}

// Starts over with a single image and does not carry the old pixels across. ResizeKeepFormat comes
// through here too, so it is refused on a compressed texture.
bool Texture2D::Resize(int width, int height, int format, bool mipMap)
{
    if (IsCompressedDXTTextureFormat(format))
    {
        Report("Can't resize to a compressed texture format", 1194, this);
        return false;
    }
    return InitTexture(width, height, format, mipMap, 1);
}

bool Texture2D::ResizeKeepFormat(int width, int height)
{
    return Resize(width, height, m_TextureFormat, m_MipMap);
}

void Texture2D::SetCurrentImage(int index)
{
    // An empty texture has a count of zero; the inner maximum keeps the upper bound from falling
    // below the lower one, which std::clamp does not allow.
    index = std::clamp(index, 0, std::max(0, m_ImageCount - 1));
    if (index == m_CurrentImage)
        return;
    m_CurrentImage = index;
    // The copies already cover every image, so switching costs an upload but no new scaling or
    // padding.
    UploadTexture(m_CurrentImage, false);
}

// ---- Pixel access ----

void Texture2D::SetPixel(int imageIndex, int x, int y, const ColorRGBA& color)
{
    if (imageIndex < 0 || imageIndex >= m_ImageCount)
    {
        Report("GetPixel called on an undefined image (valid values are 0 - " + std::to_string(m_ImageCount - 1), 619);
        return;
    }
    ImageReference image;
    // The view is refused both for compressed formats and for missing pixels; the format test
    // decides which of the two messages applies.
    if (!GetImageReference(&image, imageIndex, 0))
    {
        if (IsCompressedDXTTextureFormat(m_TextureFormat))
            Report(kUnsupportedFormat, 671);
        else
            Report(kNoImageReference, 675);
        return;
    }
    if (!IsPixelAccessFormat(m_TextureFormat))
    {
        Report(kUnsupportedFormat, 664);
        return;
    }
    if (!image.IsValid())
    {
        Report(kNoImageReference, 675);
        return;
    }
    // Coordinates outside the texture are no error; the sampler's wrap mode decides where they
    // land. In a width of 4, x = 5 writes texel 1 when repeating and texel 3 otherwise.
    const bool repeat = m_TextureSettings.m_WrapMode == kTexWrapRepeat;
    x = WrapCoordinate(x, image.GetWidth(), repeat);
    y = WrapCoordinate(y, image.GetHeight(), repeat);
    WriteTexel(image.GetRowPtr(y) + x * GetBytesPerPixel(m_TextureFormat), m_TextureFormat, color);
}

// Reads one texel of level 0, with the same checks and coordinate wrapping as SetPixel. Failures
// are reported and answered with opaque white, so a caller cannot tell them from a white texel by
// the result.
ColorRGBA Texture2D::GetPixel(int imageIndex, int x, int y) const
{
    const ColorRGBA white(1.0f, 1.0f, 1.0f, 1.0f);
    if (imageIndex < 0 || imageIndex >= m_ImageCount)
    {
        Report("GetPixel called on an undefined image (valid values are 0 - " + std::to_string(m_ImageCount - 1), 786);
        return white;
    }
    ImageReference image;
    if (!GetImageReference(&image, imageIndex, 0))
    {
        if (IsCompressedDXTTextureFormat(m_TextureFormat))
            Report(kUnsupportedFormat, 835);
        else
            Report(kNoImageReference, 839);
        return white;
    }
    if (!IsPixelAccessFormat(m_TextureFormat))
    {
        Report(kUnsupportedFormat, 828);
        return white;
    }
    if (!image.IsValid())
    {
        Report(kNoImageReference, 839);
        return white;
    }
    const bool repeat = m_TextureSettings.m_WrapMode == kTexWrapRepeat;
    x = WrapCoordinate(x, image.GetWidth(), repeat);
    y = WrapCoordinate(y, image.GetHeight(), repeat);
    return ReadTexel(image.GetRowPtr(y) + x * GetBytesPerPixel(m_TextureFormat), m_TextureFormat, 1.0f / 255.0f);
}

// Blends the four texels around a normalised position in level 0. There is no half-texel shift: u
// = 0 gives exactly texel 0, and in a width of 4, u = 0.3 gives x = 1.2, which is 80% texel 1 and
// 20% texel 2.
ColorRGBA Texture2D::GetPixelBilinear(int imageIndex, float u, float v) const
{
    const ColorRGBA white(1.0f, 1.0f, 1.0f, 1.0f);
    if (imageIndex < 0 || imageIndex >= m_ImageCount)
    {
        Report("GetPixel called on an undefined image (valid values are 0 - " + std::to_string(m_ImageCount - 1), 848);
        return white;
    }
    ImageReference image;
    if (!GetImageReference(&image, imageIndex, 0))
    {
        if (IsCompressedDXTTextureFormat(m_TextureFormat))
            Report(kUnsupportedFormat, 923);
        else
            Report(kNoImageReference, 927);
        return white;
    }
    if (!IsPixelAccessFormat(m_TextureFormat))
    {
        Report(kUnsupportedFormat, 910);
        return white;
    }
    if (!image.IsValid())
    {
        Report(kNoImageReference, 927);
        return white;
    }
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // A coordinate from a script may be anything: NaN and infinities sample texel 0.
    const float x = std::isfinite(u * width) ? u * width : 0.0f;
    const float y = std::isfinite(v * height) ? v * height : 0.0f;
    // Floor rather than a cast, because a cast rounds toward zero: -0.25 must give texel -1 with a
    // fraction of 0.75, keeping the fraction between 0 and 1 for negative positions.
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    const float fx = x - fx0;
    const float fy = y - fy0;
    // Far outside the texture the float coordinate has no exact integer: keep it in range.
    const int x0 = (int)std::clamp(fx0, -1.0e9f, 1.0e9f);
    const int y0 = (int)std::clamp(fy0, -1.0e9f, 1.0e9f);
    const bool repeat = m_TextureSettings.m_WrapMode == kTexWrapRepeat;
    const int bpp = GetBytesPerPixel(m_TextureFormat);
    // The right and upper neighbours can fall outside the texture even when the position itself is
    // inside, so wrapping is done separately for the texels read.
    auto texel = [&](int tx, int ty) {
        tx = WrapCoordinate(tx, width, repeat);
        ty = WrapCoordinate(ty, height, repeat);
        return ReadTexel(image.GetRowPtr(ty) + tx * bpp, m_TextureFormat, 1.0f / 255.0f);
    };
    const ColorRGBA s00 = texel(x0, y0), s10 = texel(x0 + 1, y0), s01 = texel(x0, y0 + 1),
                    s11 = texel(x0 + 1, y0 + 1);
    // The four weights add up to one. With fx = 0.25 and fy = 0.5 they are 0.375, 0.125, 0.375 and
    // 0.125, in the order s00, s10, s01, s11.
    return (s00 * (1.0f - fx) + s10 * fx) * (1.0f - fy) + (s01 * (1.0f - fx) + s11 * fx) * fy;
}

// Writes a rectangle of one level of the first image from colours stored row by row. An empty
// rectangle is accepted before the other checks. Unlike SetPixel it does not wrap coordinates: a
// rectangle that sticks out is refused as a whole, with nothing written.
void Texture2D::SetPixels(int x, int y, int width, int height, const ColorRGBA* colors, int colorCount, int mipLevel)
{
    if (width == 0 || height == 0)
        return;
    if (width < 0 || height < 0)
    {
        Report("Width and height must be positive", 688);
        return;
    }
    // The product is taken in 64 bits: 65536 * 65536 would wrap to 0 in 32 bits and let a short
    // array pass.
    if ((SInt64)colorCount < (SInt64)width * height || colors == nullptr)
    {
        Report("Array size must be at least width*height", 693);
        return;
    }
    if (mipLevel < 0 || mipLevel >= GetGLMipCount())
    {
        Report("Invalid mip level", 699);
        return;
    }
    ImageReference image;
    // An invalid view counts as missing pixels just for the formats this method can write. Other
    // formats go on, so that they can be reported as unsupported further down.
    if (!GetImageReference(&image, 0, mipLevel) || (!image.IsValid() && IsPixelAccessFormat(m_TextureFormat)))
    {
        if (IsCompressedDXTTextureFormat(m_TextureFormat))
            Report(kUnsupportedFormat, 708);
        else
            Report(kNoImageReference, 712);
        return;
    }
    // Widening before the addition keeps a large x or y from overflowing into a value that looks
    // as if it were inside.
    if (x < 0 || y < 0 || (SInt64)x + width > image.GetWidth() || (SInt64)y + height > image.GetHeight())
    {
        Report("Texture rectangle is out of bounds", 723);
        return;
    }
    if (!IsPixelAccessFormat(m_TextureFormat))
    {
        Report(kUnsupportedFormat, 779);
        return;
    }
    const int bpp = GetBytesPerPixel(m_TextureFormat);
    for (int j = 0; j < height; j++)
    {
        UInt8* row = image.GetRowPtr(y + j) + (size_t)x * bpp;
        for (int i = 0; i < width; i++)
            WriteTexel(row + (size_t)i * bpp, m_TextureFormat, colors[(size_t)j * width + i]);
    }
}

// The reading counterpart of SetPixels, with colours returned row by row. The array must hold
// width * height entries, which cannot be checked here. All checks come before the first write, so
// a false result leaves the array untouched; an empty rectangle returns true and writes nothing
// either.
bool Texture2D::GetPixels(int x, int y, int width, int height, int mipLevel, ColorRGBA* colors) const
{
    if (width == 0 || height == 0)
        return true;
    if (width < 0 || height < 0)
    {
        Report("Width and height must be positive", 943);
        return false;
    }
    if (mipLevel < 0 || mipLevel >= GetGLMipCount())
    {
        Report("Invalid mip level", 949);
        return false;
    }
    ImageReference image;
    if (!GetImageReference(&image, 0, mipLevel) || (!image.IsValid() && IsPixelAccessFormat(m_TextureFormat)))
    {
        if (IsCompressedDXTTextureFormat(m_TextureFormat))
            Report(kUnsupportedFormat, 958);
        else
            Report(kNoImageReference, 962);
        return false;
    }
    if (x < 0 || y < 0 || (SInt64)x + width > image.GetWidth() || (SInt64)y + height > image.GetHeight())
    {
        Report("Texture rectangle is out of bounds", 973);
        return false;
    }
    if (!IsPixelAccessFormat(m_TextureFormat))
    {
        Report(kUnsupportedFormat, 1026);
        return false;
    }
    const int bpp = GetBytesPerPixel(m_TextureFormat);
    for (int j = 0; j < height; j++)
    {
        const UInt8* row = image.GetRowPtr(y + j) + (size_t)x * bpp;
        for (int i = 0; i < width; i++)
            colors[(size_t)j * width + i] = ReadTexel(row + (size_t)i * bpp, m_TextureFormat, 1.0f);
    }
    return true;
}

// Copies a rectangle of the current frame into level 0 of one image, first trimming it to what
// fits. The device does not receive the result until the texture is applied.
void Texture2D::ReadPixels(int imageIndex, int x, int y, int width, int height, int destX, int destY, bool flip,
                           bool rebuildMipMaps)
{
    if (imageIndex < 0 || imageIndex >= m_ImageCount)
    {
        Report("ReadPixels called on undefined image " + std::to_string(imageIndex) + " (valid values are 0 - " +
                   std::to_string(m_ImageCount - 1),
               1088);
        return;
    }
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        Report("Unsupported image format - the texture needs to be ARGB32 or RGB24", 1094);
        return;
    }
    ImageReference image;
    if (!GetImageReference(&image, imageIndex, 0) || !image.IsValid())
    {
        Report(kNoImageReference, 1101);
        return;
    }
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    // A destination left of or below the texture drops the columns or rows that would land
    // outside it, and reads from further into the frame instead.
    if (destX < 0)
    {
        // With destX = -3, x = 0 and width = 10, three columns are dropped: width becomes 7, x
        // becomes 3 and destX becomes 0. As destX is negative, subtracting it moves x forward.
        width += destX;
        x -= destX;
        destX = 0;
    }
    if (destY < 0)
    {
        height += destY;
        y -= destY;
        destY = 0;
    }
    // The far edges are trimmed after the near ones, using the shifted positions. The width or
    // height may end up zero or negative, in which case the device read below is skipped.
    if ((SInt64)destX + width > m_Width)
        width = m_Width - destX;
    if ((SInt64)destY + height > m_Height)
        height = m_Height - destY;
    if (width > 0 && height > 0)
        if (GfxDevice* device = GetGfxDevice())
            device->ReadPixelsToImage(image, x, y, width, height, destX, destY);
    // The view covers all of level 0, so pixels outside the rectangle are flipped as well, and
    // this happens even when nothing was read. Mip maps are rebuilt afterwards to match the
    // flipped pixels.
    if (flip)
        image.FlipImageY();
    if (rebuildMipMaps && m_MipMap)
        RebuildMipMaps();
}

bool Texture2D::EncodeToPNG(std::vector<UInt8>& buffer) const
{
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        Report("Unsupported image format - the texture needs to be ARGB32 or RGB24", 1131);
        return false;
    }
    ImageReference image;
    // The image count is tested separately because the spare pixel keeps the block from being
    // empty: with zero images, offset 0 would still lie inside it.
    if (m_ImageCount < 1 || !GetImageReference(&image, 0, 0) || !image.IsValid())
    {
        Report(kNoImageReference, 1137);
        return false;
    }
    if (!ConvertImageToPNGBuffer(image, buffer))
    {
        Report("Failed to encode to PNG", 1142);
        return false;
    }
    return true;
}

// ---- Atlas packing ----

namespace
{
// What the atlas copy needs of one input: level 0 of an uncompressed texture, the whole mip
// chain of a compressed one.
AtlasSourceImage AtlasSourceOf(const Texture2D& texture)
{
    // The result borrows the texture's memory, so the texture has to stay alive and keep its block
    // until the atlas copy is done.
    AtlasSourceImage source;
    source.format = texture.GetTextureFormat();
    source.width = texture.GetDataWidth();
    source.height = texture.GetDataHeight();
    source.mipCount = texture.CountMipmaps();
    if (IsCompressedDXTTextureFormat(source.format))
    {
        source.data = texture.GetRawImageData();
        source.dataBytes = (size_t)texture.GetCompleteImageSize();
    }
    else
        texture.GetImageReference(&source.level0, 0, 0);
    return source;
}

} // namespace

// Lays the inputs out, resizes the atlas to the layout, copies the pixels and uploads them. The
// rectangles are assigned at the very end, so a false result leaves the caller's list as it was.
bool Texture2D::PackTextures(Texture2D& atlas, const std::vector<Texture2D*>& textures, int padding, int maxSize,
                             std::vector<Rectf>& rects)
{
    // Repeated textures are packed once. The unique list holds positions in the input, and
    // uniqueOf leads from an input back to its place in that list: the same texture at positions 0
    // and 2 shares one place.
    std::vector<int> uniqueOf;
    const std::vector<int> unique =
        FindUniqueAtlasInputs(reinterpret_cast<const void* const*>(textures.data()), (int)textures.size(), uniqueOf);
    std::vector<AtlasInput> inputs;
    for (int position : unique)
    {
        const Texture2D& t = *textures[(size_t)position];
        inputs.push_back({t.GetDataWidth(), t.GetDataHeight(), t.GetTextureFormat(), t.HasMipMap()});
    }
    // A device limit of zero or less is taken as unknown and does not restrict the requested size.
    const int deviceMax = GetGraphicsCaps().maxTextureSize;
    if (deviceMax > 0 && maxSize > deviceMax)
        maxSize = deviceMax;
    AtlasLayout layout;
    if (!PackAtlasLayout(inputs, maxSize, padding, layout))
        return false;
    if (!atlas.InitTexture(layout.width, layout.height, layout.format, layout.mipMaps, 1))
        return false;
    std::vector<AtlasSourceImage> sources;
    for (int position : unique)
        sources.push_back(AtlasSourceOf(*textures[(size_t)position]));
    if (IsCompressedDXTTextureFormat(layout.format))
    {
        // Compressed inputs bring their own mip levels, copied as blocks. The atlas is therefore
        // applied without a rebuild, which RebuildMipMaps would refuse for this format.
        CopyBlocksIntoAtlas(layout, sources.data(), atlas.GetRawImageData(), atlas.GetRawImageDataSize(),
                            atlas.CountMipmaps());
        atlas.ApplyKeepMipMaps();
    }
    else
    {
        ImageReference level0;
        if (!atlas.GetImageReference(&level0, 0, 0))
            return false;
        // Here level 0 alone is filled, and Apply derives the smaller levels from it before
        // uploading.
        CopyImagesIntoAtlas(layout, sources.data(), level0);
        atlas.Apply();
    }
    // Rectangles start out empty, so an input without a place in the layout keeps a zero
    // rectangle, while the result stays parallel to the input list. Repeated textures receive the
    // same rectangle.
    rects.assign(textures.size(), Rectf(0.0f, 0.0f, 0.0f, 0.0f));
    for (size_t i = 0; i < textures.size(); i++)
        if (uniqueOf[i] >= 0 && (size_t)uniqueOf[i] < layout.rects.size())
            rects[i] = layout.rects[(size_t)uniqueOf[i]];
    return true;
}
