#pragma once
// The engine's own small image-surface code: surfaces over caller memory (width, height,
// pitch, pixel format by channel masks), blits with format conversion and nearest or
// bilinear resizing, clearing and vertical flipping. The image records wrap themselves in
// surfaces for one operation at a time; nothing here owns pixels.
//
// Channel masks apply to a little-endian load of one pixel (1 to 4 bytes), so for the 24-
// and 32-bit formats mask 0x000000FF is the first byte in memory. Channels of fewer than 8
// bits widen by bit replication and narrow by truncation, so a round trip through a wider
// format gives back the same bits. A destination channel that the source lacks receives
// 255 (an opaque alpha, a white colour).
#include "Runtime/Utilities/BasicTypes.h"

struct SurfacePixelFormat
{
    enum Kind
    {
        kEmpty,
        kInteger,
        // Four 32-bit float channels: only copied as they are, never converted or scaled.
        kFloat,
    };
    Kind kind = kEmpty;
    int bits = 0;
    UInt32 red = 0, green = 0, blue = 0, alpha = 0;

    int BytesPerPixel() const { return bits / 8; }
    bool operator==(const SurfacePixelFormat& o) const
    {
        return kind == o.kind && bits == o.bits && red == o.red && green == o.green && blue == o.blue &&
               alpha == o.alpha;
    }
    bool operator!=(const SurfacePixelFormat& o) const { return !(*this == o); }

    static SurfacePixelFormat Integer(int bits, UInt32 red, UInt32 green, UInt32 blue, UInt32 alpha);
    static SurfacePixelFormat Float128();
};

struct Surface
{
    SInt32 width = 0;
    SInt32 height = 0;
    SInt32 pitch = 0;
    SurfacePixelFormat format;
    UInt8* data = nullptr;
};

enum SurfaceFilter
{
    kSurfaceFilterNearest,
    kSurfaceFilterBilinear,
};

// Channel selection of a clear.
enum
{
    kSurfaceClearColor = 1,
    kSurfaceClearAlpha = 2,
};

// Copies the top-left min(widths) x min(heights) pixels of the source into the start of the
// destination, converting the format; the rest of the destination is untouched. False,
// writing nothing, when a float surface would need a conversion (reported).
bool SurfaceBlit(const Surface& dest, const Surface& source);
// Resizes the whole source onto the whole destination. Nearest: 16.16 fixed-point steps of
// source size / destination size, the first sample half a step in. Bilinear: the same
// when shrinking, less half a pixel; when enlarging, steps of (source - 1) / (destination -
// 1) from 0, so the corners map onto each other. False, writing nothing, for float
// surfaces (reported).
bool SurfaceBlitScaled(const Surface& dest, const Surface& source, SurfaceFilter filter);
// Fills the selected channels with the colour given as bytes r, g, b, a. False, writing
// nothing, for a float surface (reported).
bool SurfaceClear(const Surface& dest, const UInt8 rgba[4], int channels);
void SurfaceFlipY(const Surface& surface);
