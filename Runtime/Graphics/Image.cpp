/*
 * Describes, allocates, copies and resizes pixel images, and works out the sizes of images and mip
 * chains. An ImageReference is a view that borrows its pixels, while an Image owns its buffer and
 * frees it. Init refuses a bad size, format or pitch by leaving the data pointer null, and the
 * pixel operations test for that before they touch memory. Copies, clears and flips go through
 * ToSurface to the surface functions. The functions at the end work on raw buffers, which the
 * caller must have sized correctly.
 */
#include "Runtime/Graphics/Image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "Runtime/Graphics/ImageConversion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The largest row pitch and the largest buffer a record may describe: pitches are SInt32,
// and a buffer is addressed with size_t.
const SInt64 kMaxRowBytes = std::numeric_limits<SInt32>::max();

// The surface points at the same pixels, so writing through it changes the image, and it must not
// outlive them.
Surface ToSurface(const ImageReference& image)
{
    Surface s;
    s.width = image.GetWidth();
    s.height = image.GetHeight();
    s.pitch = image.GetRowBytes();
    s.format = GetSurfacePixelFormat(image.GetFormat());
    s.data = image.GetImageData();
    return s;
}
} // namespace

// Block formats round each side up to whole 4x4 blocks: a 5x5 DXT1 image takes 2 x 2 x 8 = 32
// bytes, and a 1x1 level still takes a full block. Working in 64 bits keeps the rounding from
// overflowing.
SInt64 GetImageSize(SInt32 width, SInt32 height, int format, SInt32 depth)
{
    if (width < 0 || height < 0 || depth < 0)
        return 0;
    const SInt64 blockBytes = GetDXTBlockBytes(format);
    if (blockBytes != 0)
        return ((SInt64)width + 3) / 4 * (((SInt64)height + 3) / 4) * blockBytes * depth;
    return (SInt64)width * GetBytesPerPixel(format) * height * depth;
}

// The depth stays the same at each level, unlike the sides, so it acts as a count of slices. A 4x4
// RGBA32 chain of three levels takes 64 + 16 + 4 = 84 bytes.
SInt64 GetMipChainSize(SInt32 width, SInt32 height, int format, SInt32 mipCount, SInt32 depth)
{
    SInt64 total = 0;
    for (SInt32 level = 0; level < mipCount; level++)
    {
        total += GetImageSize(width, height, format, depth);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return total;
}

// Counts the bits of the largest side: 256 gives 9, and 5 gives 3 for the sides 5, 2, 1. Raising
// depth to at least 1 keeps zero or negative sizes from reaching the unsigned shift loop.
SInt32 CalculateMipMapCount(SInt32 width, SInt32 height, SInt32 depth)
{
    UInt32 largest = (UInt32)std::max(std::max(width, height), std::max(depth, 1));
    SInt32 count = 0;
    while (largest != 0)
    {
        largest >>= 1;
        count++;
    }
    return std::max(count, 1);
}

// This is a range test, so it depends on the numeric order of the format constants.
bool IsValidImage(SInt32 width, SInt32 height, int format)
{
    return width > 0 && height > 0 && format >= kTexFormatAlpha8 && format <= kTexFormatBGR24;
}

// The masks apply to a pixel read as a little-endian number, so 0x000000FF is the first byte in
// memory: red for RGBA32 but alpha for ARGB32. A format without a case gets a default-constructed
// description.
SurfacePixelFormat GetSurfacePixelFormat(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8: return SurfacePixelFormat::Integer(8, 0, 0, 0, 0xFF);
    case kTexFormatARGB4444: return SurfacePixelFormat::Integer(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    case kTexFormatRGB24: return SurfacePixelFormat::Integer(24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    case kTexFormatRGBA32: return SurfacePixelFormat::Integer(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    case kTexFormatARGB32: return SurfacePixelFormat::Integer(32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF);
    case kTexFormatRGBAFloat: return SurfacePixelFormat::Float128();
    case kTexFormatRGB565: return SurfacePixelFormat::Integer(16, 0xF800, 0x07E0, 0x001F, 0);
    // Blue first in memory, as the device uploads it: converting to or from it swaps red
    // and blue, so a BGR24 picture keeps its colours.
    case kTexFormatBGR24: return SurfacePixelFormat::Integer(24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    default: return SurfacePixelFormat();
    }
}

// ---- ImageReference ----

ImageReference::ImageReference(SInt32 width, SInt32 height, int format)
{
    // A row too long for the 32-bit pitch is recorded with pitch 0 instead of a truncated value.
    // No data is attached here.
    const SInt64 rowBytes = (SInt64)width * GetBytesPerPixel(format);
    Init(width, height, rowBytes <= kMaxRowBytes && rowBytes >= 0 ? (SInt32)rowBytes : 0, format, nullptr);
}

// Stores the description even when the data is refused, so the sizes can be set while m_Image is
// null. The old pointer is overwritten without being freed, so an owner must release its buffer
// first.
void ImageReference::Init(SInt32 width, SInt32 height, SInt32 rowBytes, int format, void* data)
{
    m_Format = (UInt8)format;
    m_Width = width;
    m_Height = height;
    m_RowBytes = rowBytes;
    // Tested on the int argument, because m_Format keeps only the low byte and would hide a value
    // out of range.
    const bool fits = format >= 0 && format <= 0xFF && (SInt64)rowBytes >= (SInt64)width * GetBytesPerPixel(format);
    m_Image = IsValidImage(width, height, format) && fits ? (UInt8*)data : nullptr;
}

// Returns false only when the buffer is too short. A null pointer or a record refused by the other
// Init still returns true with m_Image null, so callers that need pixels must check the data as
// well.
bool ImageReference::Init(SInt32 width, SInt32 height, SInt32 rowBytes, int format, void* data, size_t dataBytes)
{
    Init(width, height, rowBytes, format, data);
    if (m_Image != nullptr && (UInt64)GetRequiredBytes() > (UInt64)dataBytes)
    {
        ErrorString(FormatToString("Image data is too short: %dx%d needs %lld bytes, has %zu", width, height,
                                   (long long)GetRequiredBytes(), dataBytes));
        m_Image = nullptr;
        return false;
    }
    return true;
}

// The last row counts without its padding, so a clipped view that ends at its parent's last pixel
// still fits: 3x2 RGB24 with a pitch of 12 needs 12 + 9 = 21 bytes.
SInt64 ImageReference::GetRequiredBytes() const
{
    if (m_Width <= 0 || m_Height <= 0)
        return 0;
    return (SInt64)(m_Height - 1) * m_RowBytes + (SInt64)m_Width * GetBytesPerPixel(m_Format);
}

// Returns a view into the same pixels with the parent's pitch. A negative origin moves to 0
// without shortening the rectangle: x = -5 with width 10 gives columns 0 to 9 if the image is that
// wide. An empty result has null data. The sums use 64 bits so that a large width cannot overflow.
ImageReference ImageReference::ClipImage(SInt32 x, SInt32 y, SInt32 width, SInt32 height) const
{
    if (m_Image == nullptr)
        return ImageReference(0, 0, 0, m_Format, nullptr);
    const SInt64 cx = std::clamp<SInt64>(x, 0, m_Width);
    const SInt64 cy = std::clamp<SInt64>(y, 0, m_Height);
    const SInt64 w = std::max<SInt64>(std::min<SInt64>(cx + width, m_Width) - cx, 0);
    const SInt64 h = std::max<SInt64>(std::min<SInt64>(cy + height, m_Height) - cy, 0);
    UInt8* data = m_Image + (size_t)cy * (size_t)m_RowBytes + (size_t)cx * GetBytesPerPixel(m_Format);
    return ImageReference((SInt32)w, (SInt32)h, m_RowBytes, m_Format, data);
}

// A single memcmp spans all the rows, so it makes sense only once size, pitch and format are known
// to match. Two records without data are equal when those fields agree.
bool ImageReference::Equals(const ImageReference& other) const
{
    if (m_Width != other.m_Width || m_Height != other.m_Height || m_RowBytes != other.m_RowBytes ||
        m_Format != other.m_Format)
        return false;
    if (m_Image == nullptr || other.m_Image == nullptr)
        return m_Image == other.m_Image;
    // Up to the end of the last pixel: a clipped view's last row ends inside its parent's.
    return std::memcmp(m_Image, other.m_Image, (size_t)GetRequiredBytes()) == 0;
}

// The method is const because only the pixels change, not the record. Scaling is used only when
// the sizes differ, and bilinear filtering only when the formats match as well; across formats it
// falls back to nearest.
void ImageReference::BlitFrom(const ImageReference& source, int blitMode) const
{
    if (m_Image == nullptr || source.m_Image == nullptr)
        return;
    const Surface dest = ToSurface(*this), src = ToSurface(source);
    const bool sameSize = m_Width == source.m_Width && m_Height == source.m_Height;
    if (blitMode == kBlitNearest && !sameSize)
        SurfaceBlitScaled(dest, src, kSurfaceFilterNearest);
    else if (blitMode == kBlitBilinear && !sameSize)
        SurfaceBlitScaled(dest, src, m_Format == source.m_Format ? kSurfaceFilterBilinear : kSurfaceFilterNearest);
    else
        SurfaceBlit(dest, src);
}

void ImageReference::BlitImageAt(SInt32 x, SInt32 y, const ImageReference& source) const
{
    if (m_Image == nullptr || source.m_Image == nullptr)
        return;
    // Cuts the source by whatever hangs over the left or top edge, which ClipImage would not do.
    // With x = -3, a source 8 wide and a destination 10 wide, destX is 0, srcX is 3 and w is 5.
    const SInt64 destX = std::max<SInt64>(x, 0), destY = std::max<SInt64>(y, 0);
    const SInt64 srcX = destX - x, srcY = destY - y;
    const SInt64 w = std::min<SInt64>(m_Width - destX, source.m_Width - srcX);
    const SInt64 h = std::min<SInt64>(m_Height - destY, source.m_Height - srcY);
    if (w <= 0 || h <= 0)
        return;
    const ImageReference destPart = ClipImage((SInt32)destX, (SInt32)destY, (SInt32)w, (SInt32)h);
    const ImageReference srcPart = source.ClipImage((SInt32)srcX, (SInt32)srcY, (SInt32)w, (SInt32)h);
    destPart.BlitFrom(srcPart, kBlitCopy);
}

void ImageReference::ClearImage(const ColorRGBA32& color, int clearFlags) const
{
    if (m_Image == nullptr)
        return;
    const UInt8 rgba[4] = {color.r, color.g, color.b, color.a};
    SurfaceClear(ToSurface(*this), rgba, clearFlags);
}

void ImageReference::FlipImageY() const
{
    if (m_Image == nullptr)
        return;
    SurfaceFlipY(ToSurface(*this));
}

// The division truncates: 200 at alpha 128 becomes 100. Alpha itself is kept, so a second call
// would darken the colours again.
void ImageReference::PremultiplyAlpha() const
{
    if (m_Image == nullptr)
        return;
    if (m_Format != kTexFormatRGBA32)
    {
        ReportLogEntry("Unsupported", 0, "Runtime/Graphics/Image", 676, kLogError);
        return;
    }
    for (SInt32 y = 0; y < m_Height; y++)
    {
        UInt8* p = GetRowPtr(y);
        for (SInt32 x = 0; x < m_Width; x++, p += 4)
        {
            const UInt32 a = p[3];
            p[0] = (UInt8)(p[0] * a / 255);
            p[1] = (UInt8)(p[1] * a / 255);
            p[2] = (UInt8)(p[2] * a / 255);
        }
    }
}

// ---- Image ----

Image::Image(SInt32 width, SInt32 height, int format)
{
    Allocate(width, height, format);
}

// The const_cast only serves to build a view, which is read and not written. Copying through it
// respects the caller's pitch, while the new buffer has packed rows.
Image::Image(SInt32 width, SInt32 height, SInt32 rowBytes, int format, const void* data)
{
    Allocate(width, height, format);
    if (data != nullptr)
        BlitFrom(ImageReference(width, height, rowBytes, format, const_cast<void*>(data)), kBlitCopy);
}

Image::~Image()
{
    Release();
}

// Copying the base takes over the pointer, so the other image must drop it at once, or both
// destructors would free the same buffer.
Image::Image(Image&& other) noexcept : ImageReference(other)
{
    other.m_Image = nullptr;
    other.Init(0, 0, 0, other.m_Format, nullptr);
}

Image& Image::operator=(Image&& other) noexcept
{
    if (this != &other)
    {
        // The old buffer must go before the assignment overwrites the only pointer to it.
        Release();
        static_cast<ImageReference&>(*this) = other;
        other.m_Image = nullptr;
        other.Init(0, 0, 0, other.m_Format, nullptr);
    }
    return *this;
}

// Does not free an existing buffer, so it suits only a newly constructed image. The new pixels are
// uninitialised.
void Image::Allocate(SInt32 width, SInt32 height, int format)
{
    const SInt32 bpp = GetBytesPerPixel(format);
    const SInt64 rowBytes = (SInt64)width * bpp;
    // Records the description with null data first, so that each early return below leaves a
    // consistent image without pixels.
    Init(width, height, rowBytes >= 0 && rowBytes <= kMaxRowBytes ? (SInt32)rowBytes : 0, format, nullptr);
    if (!IsValidImage(width, height, format) || rowBytes > kMaxRowBytes)
        return;
    // width and height are below 2^31 and bpp at most 16, so the product cannot wrap 64 bits.
    const UInt64 bytes = (UInt64)rowBytes * (UInt64)height + (UInt64)bpp;
    if (bytes > (UInt64)std::numeric_limits<std::ptrdiff_t>::max())
        return;
    // The buffer has room for one pixel beyond the image: 4x4 RGBA32 takes 64 + 4 = 68 bytes. The
    // nothrow form turns a failed allocation into a null pointer and an error message.
    UInt8* buffer = new (std::nothrow) UInt8[(size_t)bytes];
    if (buffer == nullptr)
    {
        ErrorString(FormatToString("Could not allocate memory for a %dx%d image", width, height));
        return;
    }
    Init(width, height, (SInt32)rowBytes, format, buffer);
}

// Clearing the pointer makes a second call harmless, as deleting null does nothing. The size
// fields are left as they were.
void Image::Release()
{
    delete[] m_Image;
    m_Image = nullptr;
}

void Image::SetImage(const ImageReference& source)
{
    // Into a fresh buffer first: the source may be a view of this image.
    Image fresh(source.GetWidth(), source.GetHeight(), source.GetFormat());
    // The copy has packed rows whatever the source's pitch. If the allocation failed, the move
    // below still discards the old pixels.
    fresh.BlitFrom(source, kBlitCopy);
    *this = std::move(fresh);
}

// The old pixels must stay alive until they have been converted into the new buffer. blitMode
// matters only when the size changes, as BlitFrom does not scale between equal sizes.
void Image::ReformatImage(SInt32 width, SInt32 height, int format, int blitMode)
{
    if (width == m_Width && height == m_Height && format == m_Format)
        return;
    Image fresh(width, height, format);
    fresh.BlitFrom(*this, blitMode);
    *this = std::move(fresh);
}

// ---- Mip maps, padding, box filter ----

void CreateMipMap(UInt8* data, SInt32 width, SInt32 height, SInt32 depth, int format)
{
    // Expects level 0 at the start of the buffer and writes the smaller levels directly after it,
    // so the caller must provide the space GetMipChainSize reports for the full chain.
    const SInt32 bpp = GetBytesPerPixel(format);
    if (data == nullptr || !IsValidImage(width, height, format) || depth < 1 || bpp == 0 ||
        (SInt64)width * bpp > kMaxRowBytes)
        return;
    // Depth is passed as 1 because slices are reduced separately and add no levels: 8x2 gives 8x2,
    // 4x1, 2x1 and 1x1.
    const SInt32 levels = CalculateMipMapCount(width, height, 1);
    UInt8* level = data;
    for (SInt32 i = 1; i < levels; i++)
    {
        // Must be computed from the current size, before width and height shrink, since it skips
        // the whole level just read.
        UInt8* next = level + (size_t)width * height * depth * bpp;
        const SInt32 nextWidth = std::max(width / 2, 1), nextHeight = std::max(height / 2, 1);
        for (SInt32 slice = 0; slice < depth; slice++)
        {
            const ImageReference src(width, height, width * bpp, format, level + (size_t)slice * width * height * bpp);
            const ImageReference dst(nextWidth, nextHeight, nextWidth * bpp, format,
                                     next + (size_t)slice * nextWidth * nextHeight * bpp);
            // Each level is filtered from the one before it, not from level 0, so the levels must
            // be made in order.
            dst.BlitFrom(src, ImageReference::kBlitBilinear);
        }
        level = next;
        width = nextWidth;
        height = nextHeight;
    }
}

void PadImageEdges(const ImageReference& image, SInt32 usedWidth, SInt32 usedHeight)
{
    UInt8* data = image.GetImageData();
    if (data == nullptr || usedWidth <= 0 || usedHeight <= 0)
        return;
    // Used sizes larger than the image are cut to it, which leaves nothing to pad on that side.
    usedWidth = std::min(usedWidth, image.GetWidth());
    usedHeight = std::min(usedHeight, image.GetHeight());
    const SInt32 bpp = GetBytesPerPixel(image.GetFormat());
    const size_t rowBytes = (size_t)image.GetWidth() * bpp;
    // Columns are padded before rows, so the last used row is complete when it is copied down and
    // the corner receives the last used pixel.
    for (SInt32 y = 0; y < usedHeight; y++)
    {
        UInt8* row = image.GetRowPtr(y);
        const UInt8* last = row + (size_t)(usedWidth - 1) * bpp;
        for (SInt32 x = usedWidth; x < image.GetWidth(); x++)
            std::memcpy(row + (size_t)x * bpp, last, bpp);
    }
    const UInt8* lastRow = image.GetRowPtr(usedHeight - 1);
    for (SInt32 y = usedHeight; y < image.GetHeight(); y++)
        std::memcpy(image.GetRowPtr(y), lastRow, rowBytes);
}

void DownsampleImageBox(const UInt8* source, UInt8* dest, SInt32 width, SInt32 height, SInt32 depth,
                        SInt32 components)
{
    if (source == nullptr || dest == nullptr || width < 1 || height < 1 || depth < 1 || components < 1)
        return;
    const SInt32 w = std::max(width / 2, 1), h = std::max(height / 2, 1), d = std::max(depth / 2, 1);
    // A size of 1 samples the same pixel twice, so the sums keep the same shifts.
    const size_t rowBytes = (size_t)width * components, sliceBytes = rowBytes * height;
    // The shift matches the number of samples summed: 2 for a single row, 4 for a flat image and 8
    // for a volume. It truncates, so 10, 11, 12 and 14 add up to 47 and give 11.
    const int shift = height == 1 && depth == 1 ? 1 : (depth == 1 ? 2 : 3);
    for (SInt32 z = 0; z < d; z++)
    {
        // The limit on the second index repeats the last slice when the depth is 1; rows and
        // columns below do the same.
        const SInt32 z0 = std::min(2 * z, depth - 1), z1 = std::min(2 * z + 1, depth - 1);
        for (SInt32 y = 0; y < h; y++)
        {
            const SInt32 y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            for (SInt32 x = 0; x < w; x++)
            {
                const SInt32 x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
                for (SInt32 c = 0; c < components; c++)
                {
                    // Rows and slices are addressed without padding, so the source must be packed,
                    // with its components interleaved as bytes.
                    auto at = [&](SInt32 px, SInt32 py, SInt32 pz) {
                        return (UInt32)source[pz * sliceBytes + py * rowBytes + (size_t)px * components + c];
                    };
                    UInt32 sum = at(x0, y0, z0) + at(x1, y0, z0);
                    if (shift >= 2)
                        sum += at(x0, y1, z0) + at(x1, y1, z0);
                    if (shift == 3)
                        sum += at(x0, y0, z1) + at(x1, y0, z1) + at(x0, y1, z1) + at(x1, y1, z1);
                    *dest++ = (UInt8)(sum >> shift);
                }
            }
        }
    }
}

// ---- DXT blocks ----

void BlitCompressedBlocks(int format, const UInt8* source, SInt32 sourceWidth, SInt32 sourceHeight, UInt8* dest,
                          SInt32 destWidth, SInt32 destHeight, bool clearRest)
{
    const size_t blockBytes = GetDXTBlockBytes(format);
    if (blockBytes == 0 || source == nullptr || dest == nullptr || sourceWidth < 1 || sourceHeight < 1)
        return;
    // Counts whole blocks, so both images are cut on block edges. A DXT1 8x8 source into a 16x4
    // destination copies two blocks of its first block row and, with clearRest, zeroes the other
    // two.
    const SInt64 srcBlocksX = ((SInt64)sourceWidth + 3) / 4, srcBlocksY = ((SInt64)sourceHeight + 3) / 4;
    const SInt64 dstBlocksX = ((SInt64)destWidth + 3) / 4, dstBlocksY = ((SInt64)destHeight + 3) / 4;
    const SInt64 copyX = std::min(srcBlocksX, dstBlocksX), copyY = std::min(srcBlocksY, dstBlocksY);
    const size_t dstRow = (size_t)dstBlocksX * blockBytes;
    for (SInt64 by = 0; by < copyY; by++)
    {
        UInt8* out = dest + (size_t)by * dstRow;
        std::memcpy(out, source + (size_t)(by * srcBlocksX) * blockBytes, (size_t)copyX * blockBytes);
        // Blocks are cleared to zero bytes, which DecodeColorBlock turns into opaque black for
        // DXT1.
        if (clearRest)
            std::memset(out + (size_t)copyX * blockBytes, 0, (size_t)(dstBlocksX - copyX) * blockBytes);
    }
    if (clearRest && dstBlocksY > copyY)
        std::memset(dest + (size_t)copyY * dstRow, 0, (size_t)(dstBlocksY - copyY) * dstRow);
}

void ConvertDXT1ToDXT3(const UInt8* source, SInt32 width, SInt32 height, UInt8* dest, SInt32 destWidth)
{
    if (source == nullptr || dest == nullptr || width < 1 || height < 1)
        return;
    const SInt64 blocksX = ((SInt64)width + 3) / 4, blocksY = ((SInt64)height + 3) / 4;
    // destWidth sets only the distance between output rows and must cover at least as many blocks
    // as width. The source blocks are read as one packed run.
    const size_t destRow = (size_t)(((SInt64)destWidth + 3) / 4) * 16;
    for (SInt64 by = 0; by < blocksY; by++)
    {
        UInt8* out = dest + (size_t)by * destRow;
        for (SInt64 bx = 0; bx < blocksX; bx++, source += 8, out += 16)
        {
            // Sets all sixteen four-bit alphas to 15, which decodes to 255. The colour block then
            // follows unchanged in the second half of the 16 bytes.
            std::memset(out, 0xFF, 8);
            std::memcpy(out + 8, source, 8);
        }
    }
}
