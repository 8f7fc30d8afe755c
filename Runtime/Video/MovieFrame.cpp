/*
 * Turns decoded YCbCr video frames into RGB pixels and works out the texture and buffer sizes that
 * hold them. ConvertMovieFrame checks the picture against the planes and the target, then picks a
 * ConvertFrame instance by chroma layout, which picks a ConvertRows instance by pixel layout. The
 * inner loops do no checks of their own and rely on that first pass. Colour arithmetic comes from
 * lookup tables built once and shared with ConvertMoviePixel. Rows are written bottom-up, and
 * ConvertRows leaves the alpha byte alone, so ClearMovieFrameTarget is what makes a target opaque.
 */
#include "Runtime/Video/MovieFrame.h"

#include <cstring>

namespace
{
// Integer BT.601 video-range conversion with 8 fractional bits; the chroma constants carry
// the rounding half (52224 = 409 x 128 - 128). Every sum of terms lies in -384..639, the
// range of the clamp table.
struct YCbCrTables
{
    int luma[256];
    int redCr[256];
    int greenCr[256];
    int greenCb[256];
    int blueCb[256];
    UInt8 clampStorage[1024];
    const UInt8* clamp; // indexed -384..639

    YCbCrTables()
    {
        for (int i = 0; i < 256; i++)
        {
            // Luma 16 maps to 0 and 235 to 254. Values below 16 go negative and those near 255
            // pass 255, which the clamp table absorbs after the chroma is added.
            luma[i] = (298 * i - 4768) >> 8;
            // The neutral chroma value 128 gives 0 in all four tables; here (409 x 128 - 52224) >>
            // 8 is 128 >> 8.
            redCr[i] = (409 * i - 52224) >> 8;
            greenCr[i] = (208 * i - 26496) >> 8;
            greenCb[i] = (100 * i - 12672) >> 8;
            blueCb[i] = (516 * i - 65920) >> 8;
        }
        for (int i = -384; i < 640; i++)
            clampStorage[i + 384] = (UInt8)(i < 0 ? 0 : (i > 255 ? 255 : i));
        // Points into this object's own storage, so a copied table would still refer to the
        // original; Tables hands out a reference.
        clamp = clampStorage + 384;
    }
};

// Built on the first call; the language makes that initialization happen once even with several
// threads.
const YCbCrTables& Tables()
{
    static const YCbCrTables tables;
    return tables;
}

// 640 gives 1024, while 512 stays 512. Doubling would overflow for values above 2^30, so sizes
// need a bound before they get here.
int NextPowerOfTwo(int value)
{
    if (value <= 0)
        return 0;
    int p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

// Tells whether the plane contains the given last sample. A negative stride is accepted for planes
// stored bottom-up; data must then point at the first picture row, as rows are found at data + row
// * stride.
bool PlaneHolds(const MovieImagePlane& plane, int lastColumn, int lastRow)
{
    if (plane.data == nullptr || lastColumn >= plane.width || lastRow >= plane.height)
        return false;
    const int stride = plane.stride < 0 ? -plane.stride : plane.stride;
    return stride >= plane.width;
}

// kShiftX, kShiftY: luma columns and rows per chroma sample, as shifts; with kShiftX 1 the
// chroma terms serve two pixels.
template <int kBytes, int kR, int kG, int kB, int kShiftX, int kShiftY>
void ConvertRows(const MovieYCbCrFrame& frame, const MovieFrameTarget& target)
{
    const YCbCrTables& t = Tables();
    const int width = frame.pictureWidth;
    const int height = frame.pictureHeight;
    // The origin and the offset within the picture are shifted separately. ConvertMovieFrame
    // computes its last chroma sample the same way, so the two must change together.
    const int chromaX = frame.pictureX >> kShiftX;
    const int chromaY = frame.pictureY >> kShiftY;
    for (int i = 0; i < height; i++)
    {
        const UInt8* yRow = frame.y.data + (ptrdiff_t)(frame.pictureY + i) * frame.y.stride + frame.pictureX;
        const ptrdiff_t chromaRow = (ptrdiff_t)(chromaY + (i >> kShiftY));
        const UInt8* cbRow = frame.cb.data + chromaRow * frame.cb.stride + chromaX;
        const UInt8* crRow = frame.cr.data + chromaRow * frame.cr.stride + chromaX;
        // Picture row 0 goes to target row height - 1, and the last picture row to target row 0.
        UInt8* out = target.pixels + (size_t)(height - 1 - i) * target.pitch;
        for (int j = 0; j < width; j += 1 << kShiftX)
        {
            const int cr = crRow[j >> kShiftX];
            const int cb = cbRow[j >> kShiftX];
            const int red = t.redCr[cr];
            const int green = t.greenCr[cr] + t.greenCb[cb];
            const int blue = t.blueCb[cb];
            // With an odd width the last chroma sample serves a single pixel: for width 5, j is 0,
            // 2 and 4, and the step at 4 writes one pixel.
            const int pixels = (kShiftX == 1 && j + 1 < width) ? 2 : 1;
            for (int k = 0; k < pixels; k++)
            {
                const int l = t.luma[yRow[j + k]];
                UInt8* p = out + (size_t)(j + k) * kBytes;
                p[kR] = t.clamp[l + red];
                p[kG] = t.clamp[l - green];
                p[kB] = t.clamp[l + blue];
            }
        }
    }
}

// One function per chroma layout: the common 4:2:0 loop is compiled as if it were the only
// one (inlined side by side with the others it ran measurably slower).
template <int kShiftX, int kShiftY>
__attribute__((noinline)) void ConvertFrame(const MovieYCbCrFrame& frame, const MovieFrameTarget& target)
{
    // The template arguments are the bytes per pixel, then the offsets of red, green and blue
    // within it.
    switch (target.layout)
    {
    case kMoviePixelARGB32:
        ConvertRows<4, 1, 2, 3, kShiftX, kShiftY>(frame, target);
        break;
    case kMoviePixelRGBA32:
        ConvertRows<4, 0, 1, 2, kShiftX, kShiftY>(frame, target);
        break;
    case kMoviePixelRGB24:
        ConvertRows<3, 0, 1, 2, kShiftX, kShiftY>(frame, target);
        break;
    }
}
} // namespace

int MoviePixelBytes(MoviePixelLayout layout)
{
    return layout == kMoviePixelRGB24 ? 3 : 4;
}

UInt64 MovieTextureLayout::BufferBytes(MoviePixelLayout layout) const
{
    // Widened before multiplying, so the product is not formed in int. A 641 x 481 buffer at 4
    // bytes takes 1233284.
    return (UInt64)bufferWidth * (UInt64)bufferHeight * (UInt64)MoviePixelBytes(layout);
}

// The texture has power-of-two sides, and the buffer covers the movie plus one spare row and
// column where the texture has room. A 640 x 480 movie gets a 1024 x 512 texture, a 641 x 481
// buffer and scales of 0.625 and 0.9375. A side that is already a power of two gets no spare. Zero
// sizes succeed with zero scales; a refused size leaves a default layout.
bool ComputeMovieTextureLayout(int movieWidth, int movieHeight, MovieTextureLayout& layout)
{
    layout = MovieTextureLayout();
    if (movieWidth < 0 || movieHeight < 0 || movieWidth > kMaxMovieSize || movieHeight > kMaxMovieSize)
        return false;
    layout.movieWidth = movieWidth;
    layout.movieHeight = movieHeight;
    layout.textureWidth = NextPowerOfTwo(movieWidth);
    layout.textureHeight = NextPowerOfTwo(movieHeight);
    layout.bufferWidth = movieWidth + 1 < layout.textureWidth ? movieWidth + 1 : layout.textureWidth;
    layout.bufferHeight = movieHeight + 1 < layout.textureHeight ? movieHeight + 1 : layout.textureHeight;
    layout.uvScaleX = layout.textureWidth > 0 ? (float)movieWidth / (float)layout.textureWidth : 0.0f;
    layout.uvScaleY = layout.textureHeight > 0 ? (float)movieHeight / (float)layout.textureHeight : 0.0f;
    return true;
}

// Repeats the picture's edge pixels just outside it, so a texture filter that reaches one texel
// past the edge finds the edge colour. Call it after the frame is converted, since it copies
// finished pixels.
void FillMovieSpareRowAndColumn(const MovieFrameTarget& target, int movieWidth, int movieHeight)
{
    if (target.pixels == nullptr || movieWidth <= 0 || movieHeight <= 0 || movieWidth > target.width ||
        movieHeight > target.height)
        return;
    const size_t bytes = (size_t)MoviePixelBytes(target.layout);
    if (movieHeight < target.height)
        std::memcpy(target.pixels + (size_t)movieHeight * target.pitch,
                    target.pixels + (size_t)(movieHeight - 1) * target.pitch, (size_t)target.width * bytes);
    if (movieWidth < target.width)
    {
        // Runs over the full target height, so the spare row gets its corner pixel too.
        for (int row = 0; row < target.height; row++)
        {
            UInt8* line = target.pixels + (size_t)row * target.pitch;
            std::memcpy(line + (size_t)movieWidth * bytes, line + (size_t)(movieWidth - 1) * bytes, bytes);
        }
    }
}

void ClearMovieFrameTarget(const MovieFrameTarget& target)
{
    if (target.pixels == nullptr)
        return;
    const int bytes = MoviePixelBytes(target.layout);
    UInt8 black[4] = {0, 0, 0, 0};
    if (target.layout == kMoviePixelARGB32)
        black[0] = 255;
    else if (target.layout == kMoviePixelRGBA32)
        black[3] = 255;
    // Writes width pixels per row and leaves any padding up to pitch as it was.
    for (int row = 0; row < target.height; row++)
    {
        UInt8* line = target.pixels + (size_t)row * target.pitch;
        for (int column = 0; column < target.width; column++)
            std::memcpy(line + (size_t)column * bytes, black, (size_t)bytes);
    }
}

// All checks come before the first write, so a false result leaves the target untouched. A target
// larger than the picture is filled from its row 0 and column 0; the rest keeps its content.
bool ConvertMovieFrame(const MovieYCbCrFrame& frame, const MovieFrameTarget& target)
{
    const int width = frame.pictureWidth;
    const int height = frame.pictureHeight;
    if (width <= 0 || height <= 0 || frame.pictureX < 0 || frame.pictureY < 0)
        return false;
    if (target.pixels == nullptr || width > target.width || height > target.height ||
        target.pitch < (size_t)target.width * (size_t)MoviePixelBytes(target.layout))
        return false;
    // The last luma sample read and the last chroma sample serving it.
    const SInt64 lastX = (SInt64)frame.pictureX + width - 1;
    // Summed in 64 bits because origin plus size could overflow an int; the limit test that
    // follows comes before the casts back to int.
    const SInt64 lastY = (SInt64)frame.pictureY + height - 1;
    if (lastX > kMaxMovieSize * 2 || lastY > kMaxMovieSize * 2)
        return false;
    const int shiftX = frame.chromaShiftX, shiftY = frame.chromaShiftY;
    // ConvertFrame is instantiated for shifts of 0 and 1, and the shifts below depend on this
    // range as well.
    if ((shiftX != 0 && shiftX != 1) || (shiftY != 0 && shiftY != 1))
        return false;
    // With pictureX 16, width 5 and shift 1 this is 8 + 2 = 10, the last column ConvertRows reads.
    const int chromaLastX = (frame.pictureX >> shiftX) + ((width - 1) >> shiftX);
    const int chromaLastY = (frame.pictureY >> shiftY) + ((height - 1) >> shiftY);
    if (!PlaneHolds(frame.y, (int)lastX, (int)lastY) || !PlaneHolds(frame.cb, chromaLastX, chromaLastY) ||
        !PlaneHolds(frame.cr, chromaLastX, chromaLastY))
        return false;
    if (shiftX == 1 && shiftY == 1)
        ConvertFrame<1, 1>(frame, target);
    else if (shiftX == 1)
        ConvertFrame<1, 0>(frame, target);
    else if (shiftY == 1)
        ConvertFrame<0, 1>(frame, target);
    else
        ConvertFrame<0, 0>(frame, target);
    return true;
}

// Same tables and clamping as ConvertRows, for one pixel. For y 81, cb 90, cr 240 the luma term is
// 75; red is 75 + 179 = 254, green 75 - (91 - 15) = -1 and blue 75 - 77 = -2, both clamped to 0.
void ConvertMoviePixel(int y, int cb, int cr, UInt8& r, UInt8& g, UInt8& b)
{
    const YCbCrTables& t = Tables();
    // Keeps the table indexes within 0 to 255; larger values wrap round rather than saturate.
    y &= 255, cb &= 255, cr &= 255;
    const int l = t.luma[y];
    r = t.clamp[l + t.redCr[cr]];
    g = t.clamp[l - (t.greenCr[cr] + t.greenCb[cb])];
    b = t.clamp[l + t.blueCb[cb]];
}
