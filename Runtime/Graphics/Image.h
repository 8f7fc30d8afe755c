#pragma once
// Image records: the one description of CPU pixels shared by texture creation, mip-map
// building, padding, frame-buffer reads, screenshots, decoders, movie frames and atlases,
// with the operations that convert, scale, clear, clip and flip them. Rows run bottom-up
// for textures; the records themselves do not care. Sizes are reckoned in 64 bits, so no
// product of untrusted dimensions can wrap before it is checked.
#include <cstddef>

#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Color.h"

struct SurfacePixelFormat;

// Bytes of one mip level of `depth` slices: DXT1 8 bytes per 4x4 block, DXT3 and DXT5 16,
// any other format width x bytes per pixel x height. 0 for negative sizes.
SInt64 GetImageSize(SInt32 width, SInt32 height, int format, SInt32 depth = 1);
// Bytes of `mipCount` levels, each halving (integer division, at least 1) from the last.
SInt64 GetMipChainSize(SInt32 width, SInt32 height, int format, SInt32 mipCount, SInt32 depth = 1);
// One more than the index of the highest set bit of the largest size (1x1x1 gives 1).
SInt32 CalculateMipMapCount(SInt32 width, SInt32 height, SInt32 depth = 1);
// Width and height above 0 and one of the formats a record can carry pixels in (1..8).
bool IsValidImage(SInt32 width, SInt32 height, int format);
// The channel layout the surface code is given for a record format.
SurfacePixelFormat GetSurfacePixelFormat(int format);

// A view of pixels it does not own. The data pointer is kept only when the record is valid
// and its rows fit (rowBytes at least width x bytes per pixel); otherwise it is null, and
// every operation on a record with null data does nothing.
class ImageReference
{
public:
    enum BlitMode
    {
        // The top-left overlap, no scaling.
        kBlitCopy = 0,
        kBlitNearest = 1,
        // Bilinear between records of the same format, nearest between different ones.
        kBlitBilinear = 2,
    };
    enum ClearFlags
    {
        kClearColor = 1,
        kClearAlpha = 2,
        kClearColorAlpha = 3,
    };

    ImageReference() = default;
    // No data; rowBytes = width x bytes per pixel.
    ImageReference(SInt32 width, SInt32 height, int format);
    ImageReference(SInt32 width, SInt32 height, SInt32 rowBytes, int format, void* data) { Init(width, height, rowBytes, format, data); }

    void Init(SInt32 width, SInt32 height, SInt32 rowBytes, int format, void* data);
    // For pixels from outside (files, textures of stored size): refuses, with null data and
    // an error, a buffer of `dataBytes` bytes too short for the rows the record describes.
    bool Init(SInt32 width, SInt32 height, SInt32 rowBytes, int format, void* data, size_t dataBytes);

    int GetFormat() const { return m_Format; }
    SInt32 GetWidth() const { return m_Width; }
    SInt32 GetHeight() const { return m_Height; }
    SInt32 GetRowBytes() const { return m_RowBytes; }
    UInt8* GetImageData() const { return m_Image; }
    UInt8* GetRowPtr(SInt32 row) const { return m_Image + (size_t)row * (size_t)m_RowBytes; }
    bool IsValid() const { return m_Image != nullptr; }
    // Bytes from the first pixel to the end of the last: what the data must hold.
    SInt64 GetRequiredBytes() const;

    // A view of a rectangle: x and y clamp into the image first, then the size is cut to
    // what remains; an empty rectangle gives null data.
    ImageReference ClipImage(SInt32 x, SInt32 y, SInt32 width, SInt32 height) const;
    // Same size, row pitch and format, and the same bytes of every row (or both without data).
    bool Equals(const ImageReference& other) const;

    void BlitFrom(const ImageReference& source, int blitMode = kBlitCopy) const;
    // The source's first pixel lands at column x, row y, clipped to both images.
    void BlitImageAt(SInt32 x, SInt32 y, const ImageReference& source) const;
    void ClearImage(const ColorRGBA32& color, int clearFlags = kClearColorAlpha) const;
    void FlipImageY() const;
    // RGBA32 only: colour x alpha / 255, rounded down. Other formats are reported.
    void PremultiplyAlpha() const;

protected:
    UInt8 m_Format = 0;
    SInt32 m_Width = 0;
    SInt32 m_Height = 0;
    SInt32 m_RowBytes = 0;
    UInt8* m_Image = nullptr;
};

// The owning record: rows tightly packed, plus one spare pixel after the last. An invalid
// size or format, or a size whose buffer cannot be had, leaves the data null.
class Image : public ImageReference
{
public:
    Image() = default;
    Image(SInt32 width, SInt32 height, int format);
    // Its own buffer; when `data` is given, the caller's pixels (rows `rowBytes` apart) are
    // converted into it.
    Image(SInt32 width, SInt32 height, SInt32 rowBytes, int format, const void* data);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    // Takes the source's size and format and a copy of its pixels.
    void SetImage(const ImageReference& source);
    // Keeps the buffer when nothing changes; otherwise blits the old pixels into a new buffer.
    void ReformatImage(SInt32 width, SInt32 height, int format, int blitMode = kBlitCopy);

private:
    void Allocate(SInt32 width, SInt32 height, int format);
    void Release();
};

// Fills the mip levels after the first, each from the one above with a bilinear blit.
// `data` holds the top level followed by room for the rest of the chain (GetMipChainSize).
// Depth is not halved: each level holds `depth` slices.
void CreateMipMap(UInt8* data, SInt32 width, SInt32 height, SInt32 depth, int format);
// Repeats the last used pixel of every used row to the row's end, and the last used row
// (so extended) into every row below it.
void PadImageEdges(const ImageReference& image, SInt32 usedWidth, SInt32 usedHeight);
// Box filter to half size in every dimension (at least 1) over byte components.
void DownsampleImageBox(const UInt8* source, UInt8* dest, SInt32 width, SInt32 height, SInt32 depth,
                        SInt32 components);

// Copies a block image into the start of a larger one whose block rows are longer; with
// `clearRest` the rest of each copied block row and every block row below is zero-filled.
void BlitCompressedBlocks(int format, const UInt8* source, SInt32 sourceWidth, SInt32 sourceHeight, UInt8* dest,
                          SInt32 destWidth, SInt32 destHeight, bool clearRest);
// Every 8-byte DXT1 block becomes a 16-byte DXT3 block: opaque explicit alpha, same colour.
void ConvertDXT1ToDXT3(const UInt8* source, SInt32 width, SInt32 height, UInt8* dest, SInt32 destWidth);
