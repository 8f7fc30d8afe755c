/*
 * Converts, resizes, clears and flips pixel rectangles in caller memory. The public functions
 * first reject unusable surfaces, then build a FormatCodec for each format from its channel masks
 * and pick the cheapest loop that gives the right bytes. Byte copies, channel moves and per-byte
 * filtering serve the simpler formats; the rest go pixel by pixel through a canonical RGBA word,
 * unpacked from the source and packed for the destination. Resizing works out its sample positions
 * once per axis in Taps, and the row loops only look them up. No state is kept between calls.
 */
#include "Runtime/Graphics/ImageConversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// One channel of an integer format: where it sits in the loaded pixel and how wide it is.
struct ChannelCodec
{
    // The mask must be one unbroken run of bits: shift is its lowest bit and bits its population
    // count, so a gap would misplace the value. 0xF800 gives shift 11 and 5 bits.
    UInt32 mask = 0;
    int shift = 0;
    int bits = 0;

    void Init(UInt32 m)
    {
        mask = m;
        // The builtin is undefined for zero, so an absent channel gets shift 0 by hand.
        shift = m ? __builtin_ctz(m) : 0;
        bits = __builtin_popcount(m);
    }
    // Widens by repeating the channel's own bits downwards. A 5-bit 22 (10110) becomes 0xB0, then
    // 0xB0 | 0x05 = 0xB5, and the maximum 31 becomes 255. The mask must not be empty: with bits at
    // 0 the loop counter would never advance, which is why Unpack tests the mask first.
    UInt32 To8(UInt32 pixel) const
    {
        UInt32 v = (pixel & mask) >> shift;
        // Wider channels keep their top eight bits.
        if (bits >= 8)
            return (v >> (bits - 8)) & 0xFF;
        UInt32 x = (v << (8 - bits)) & 0xFF;
        for (int filled = bits; filled < 8; filled += bits)
            x |= x >> bits;
        return x & 0xFF;
    }
    // Keeps the top bits of the byte, which undoes To8: 0xB5 >> 3 is 22 again. An absent channel
    // yields 0, because the byte is shifted out and the mask is empty, so callers need no test
    // here.
    UInt32 From8(UInt32 value) const
    {
        if (bits >= 8)
            return ((value << (bits - 8)) << shift) & mask;
        return ((value >> (8 - bits)) << shift) & mask;
    }
};

// Pixels in their canonical form: one word with bytes r, g, b, a from the lowest up.
struct FormatCodec
{
    int bytes = 0;
    ChannelCodec channels[4];
    // Whole-byte channels (or none): conversions between such formats move bytes.
    bool byteAligned = true;

    // Meant for integer formats of 1 to 4 bytes. Load and Store treat other sizes as 4 bytes, so
    // float surfaces have to be turned away before a codec is used on them.
    explicit FormatCodec(const SurfacePixelFormat& f)
    {
        bytes = f.BytesPerPixel();
        const UInt32 masks[4] = {f.red, f.green, f.blue, f.alpha};
        for (int c = 0; c < 4; c++)
        {
            channels[c].Init(masks[c]);
            // Absent channels do not count against alignment. A 5-bit mask such as 0xF800 does,
            // and so would 8 bits starting at bit 4.
            if (masks[c] != 0 && (channels[c].bits != 8 || channels[c].shift % 8 != 0))
                byteAligned = false;
        }
    }
    UInt32 Load(const UInt8* p) const
    {
        switch (bytes)
        {
        case 1: return p[0];
        case 2: return (UInt32)p[0] | ((UInt32)p[1] << 8);
        case 3: return (UInt32)p[0] | ((UInt32)p[1] << 8) | ((UInt32)p[2] << 16);
        default:
        {
            UInt32 v;
            // The copy allows any alignment of the pixel address, which a cast to a word pointer
            // would not.
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }
    void Store(UInt32 v, UInt8* p) const
    {
        switch (bytes)
        {
        case 1: p[0] = (UInt8)v; break;
        case 2: p[0] = (UInt8)v, p[1] = (UInt8)(v >> 8); break;
        case 3: p[0] = (UInt8)v, p[1] = (UInt8)(v >> 8), p[2] = (UInt8)(v >> 16); break;
        default: std::memcpy(p, &v, 4); break;
        }
    }
    // A channel missing from the format reads as 255, so opaque alpha needs no special case
    // further on.
    UInt32 Unpack(const UInt8* p) const
    {
        const UInt32 v = Load(p);
        UInt32 out = 0;
        for (int c = 0; c < 4; c++)
            out |= (channels[c].mask ? channels[c].To8(v) : 0xFFu) << (8 * c);
        return out;
    }
    // Bits that belong to no channel mask come out as 0, so padding in the destination pixel is
    // cleared, not preserved.
    UInt32 PackWord(UInt32 rgba) const
    {
        UInt32 v = 0;
        for (int c = 0; c < 4; c++)
            v |= channels[c].From8((rgba >> (8 * c)) & 0xFF);
        return v;
    }
    UInt32 AllMasks() const { return channels[0].mask | channels[1].mask | channels[2].mask | channels[3].mask; }
};

bool IsFloat(const Surface& s)
{
    return s.format.kind == SurfacePixelFormat::kFloat;
}

// The gate for the public functions. It guarantees positive sizes, which the divisions in
// ComputeTaps rely on, and a pitch that holds a full row, so bottom-up surfaces with a negative
// pitch are refused.
bool Usable(const Surface& s)
{
    return s.data != nullptr && s.width > 0 && s.height > 0 && s.format.kind != SurfacePixelFormat::kEmpty &&
           s.format.BytesPerPixel() > 0 && s.pitch >= s.width * s.format.BytesPerPixel();
}

void ReportFloatBlit()
{
    ErrorString("Float blitting is not supported in the standalone player");
}

// Between two byte-aligned formats: every destination byte is a source byte or 255. The
// loop invariants let the compiler keep the shifts in registers and vectorise the
// 32-bit to 32-bit case, which is what texture uploads and screen reads convert.
void ConvertRowsByteAligned(const Surface& dest, const Surface& source, const FormatCodec& d, const FormatCodec& s,
                            SInt32 width, SInt32 height)
{
    int srcShift[4], dstShift[4];
    UInt32 constant = 0;
    int moved = 0;
    // Sorts the destination channels into three cases: absent ones are skipped, those the source
    // lacks go into the constant as 255, and the others are packed into the first slots of the
    // shift tables.
    for (int c = 0; c < 4; c++)
    {
        if (d.channels[c].mask == 0)
            continue;
        if (s.channels[c].mask == 0)
            constant |= 0xFFu << d.channels[c].shift;
        else
        {
            srcShift[moved] = s.channels[c].shift;
            dstShift[moved] = d.channels[c].shift;
            moved++;
        }
    }
    // Unused slots still take part in the fixed four-term expressions below, so they need a valid
    // shift; their zero in keep makes them contribute nothing.
    for (int c = moved; c < 4; c++)
        srcShift[c] = 0, dstShift[c] = 0;
    const UInt32 keep[4] = {moved > 0 ? 0xFFu : 0u, moved > 1 ? 0xFFu : 0u, moved > 2 ? 0xFFu : 0u,
                            moved > 3 ? 0xFFu : 0u};

    // Between two 32-bit formats the moves are often one rotation (ARGB32 and RGBA32 are
    // a byte apart): four pixels at a time.
    int rotation = moved > 0 ? (dstShift[0] - srcShift[0]) & 31 : 0;
    // Destination bits that come from the source. Whatever a rotation carries into other bits is
    // masked off before the constant is added.
    UInt32 movedMask = 0;
    for (int i = 0; i < moved; i++)
    {
        // Once set to -1 the value matches no later channel, so a single mismatch rules the
        // rotation out for good. Red going from bit 8 to bit 0 gives (0 - 8) & 31 = 24, and alpha
        // going from bit 0 to bit 24 gives 24 as well, so such a pair still rotates.
        if (((dstShift[i] - srcShift[i]) & 31) != rotation)
            rotation = -1;
        movedMask |= 0xFFu << dstShift[i];
    }
    const bool rotate = s.bytes == 4 && d.bytes == 4 && rotation >= 0;

    for (SInt32 y = 0; y < height; y++)
    {
        const UInt8* src = source.data + (size_t)y * source.pitch;
        UInt8* dst = dest.data + (size_t)y * dest.pitch;
        if (rotate)
        {
            SInt32 x = 0;
#if defined(__SSE2__)
            // For a rotation of 0 the right count is 32. These vector shifts give zero for counts
            // above 31, so the OR leaves the pixel unchanged and no separate case is needed.
            const __m128i left = _mm_cvtsi32_si128(rotation), right = _mm_cvtsi32_si128(32 - rotation);
            const __m128i keepBits = _mm_set1_epi32((int)movedMask), fill = _mm_set1_epi32((int)constant);
            // Each step touches 16 bytes, so it runs only while four whole pixels remain; the
            // scalar loop below finishes the row, or does all of it without SSE2.
            for (; x + 4 <= width; x += 4)
            {
                const __m128i v = _mm_loadu_si128((const __m128i*)(src + 4 * x));
                const __m128i r = _mm_or_si128(_mm_sll_epi32(v, left), _mm_srl_epi32(v, right));
                _mm_storeu_si128((__m128i*)(dst + 4 * x), _mm_or_si128(_mm_and_si128(r, keepBits), fill));
            }
#endif
            for (; x < width; x++)
            {
                UInt32 v;
                std::memcpy(&v, src + 4 * x, 4);
                // Unlike the vector shift, a scalar shift by 32 is undefined, so rotation 0 is
                // handled apart.
                const UInt32 r = rotation == 0 ? v : (v << rotation) | (v >> (32 - rotation));
                const UInt32 out = (r & movedMask) | constant;
                std::memcpy(dst + 4 * x, &out, 4);
            }
        }
        else if (s.bytes == 4 && d.bytes == 4)
        {
            // Channels move by different amounts here. Swapping red and blue moves both by 16 but
            // leaves green at 0, so no single rotation does it.
            for (SInt32 x = 0; x < width; x++)
            {
                UInt32 v;
                std::memcpy(&v, src + 4 * x, 4);
                const UInt32 out = constant | (((v >> srcShift[0]) & keep[0]) << dstShift[0]) |
                                   (((v >> srcShift[1]) & keep[1]) << dstShift[1]) |
                                   (((v >> srcShift[2]) & keep[2]) << dstShift[2]) |
                                   (((v >> srcShift[3]) & keep[3]) << dstShift[3]);
                std::memcpy(dst + 4 * x, &out, 4);
            }
        }
        else
        {
            // At least one side has fewer than 4 bytes per pixel, so a plain word access could run
            // past the last pixel; Load and Store touch exactly the pixel's bytes.
            for (SInt32 x = 0; x < width; x++)
            {
                const UInt32 v = s.Load(src + (size_t)x * s.bytes);
                const UInt32 out = constant | (((v >> srcShift[0]) & keep[0]) << dstShift[0]) |
                                   (((v >> srcShift[1]) & keep[1]) << dstShift[1]) |
                                   (((v >> srcShift[2]) & keep[2]) << dstShift[2]) |
                                   (((v >> srcShift[3]) & keep[3]) << dstShift[3]);
                d.Store(out, dst + (size_t)x * d.bytes);
            }
        }
    }
}

// Handles channels that are not whole bytes: each pixel is widened to the canonical word and then
// narrowed to the destination's masks.
void ConvertRowsGeneric(const Surface& dest, const Surface& source, const FormatCodec& d, const FormatCodec& s,
                        SInt32 width, SInt32 height)
{
    for (SInt32 y = 0; y < height; y++)
    {
        const UInt8* src = source.data + (size_t)y * source.pitch;
        UInt8* dst = dest.data + (size_t)y * dest.pitch;
        for (SInt32 x = 0; x < width; x++)
            d.Store(d.PackWord(s.Unpack(src + (size_t)x * s.bytes)), dst + (size_t)x * d.bytes);
    }
}

// Sample positions along one axis, in 16.16 fixed point.
struct Taps
{
    // Indices of the two neighbouring source pixels for each destination position, both kept
    // inside the source.
    std::vector<SInt32> first, second;
    std::vector<UInt32> weight; // of the second tap, 0..255
};

// Both sizes must be positive. Shrinking 4 to 2 gives step 0x20000: nearest starts at 0x10000 and
// takes pixels 1 and 3, while bilinear starts at 0x8000 and blends 0 with 1 and 2 with 3 at weight
// 128. Equal sizes start at 0 with step 0x10000, so bilinear returns the source pixels unchanged.
void ComputeTaps(SInt32 sourceSize, SInt32 destSize, SurfaceFilter filter, Taps& taps)
{
    taps.first.resize(destSize);
    taps.second.resize(destSize);
    taps.weight.resize(destSize);
    SInt64 step, start;
    if (filter == kSurfaceFilterBilinear && destSize > sourceSize)
    {
        // The division truncates, so the last sample can fall just short of the last pixel.
        // Enlarging 2 to 4 gives step 21845 and weights 0, 85, 170 and 255, all between pixels 0
        // and 1.
        step = destSize == 1 ? 0x10000 : ((SInt64)(sourceSize - 1) << 16) / (destSize - 1);
        start = 0;
    }
    else
    {
        step = ((SInt64)sourceSize << 16) / destSize;
        start = step / 2;
        if (filter == kSurfaceFilterBilinear)
            start -= 0x8000;
    }
    for (SInt32 i = 0; i < destSize; i++)
    {
        SInt64 pos = std::max<SInt64>(start + step * i, 0);
        SInt32 index = (SInt32)std::min<SInt64>(pos >> 16, sourceSize - 1);
        taps.first[i] = index;
        // At the far edge the second tap repeats the last pixel, so the blend never reads beyond
        // the source.
        taps.second[i] = std::min(index + 1, sourceSize - 1);
        taps.weight[i] = filter == kSurfaceFilterBilinear ? (UInt32)((pos >> 8) & 0xFF) : 0;
    }
}

// The weights of each axis add up to 256 and those of all four pixels to 65536, hence the shift by
// 16 with half of that added to round. Four equal inputs return unchanged, and the largest sum,
// 255 * 65536 + 32768, fits in 32 bits. Inputs 0 and 255 at fx 128 and fy 0 give 128.
inline UInt32 Lerp2D(UInt32 p00, UInt32 p01, UInt32 p10, UInt32 p11, UInt32 fx, UInt32 fy)
{
    const UInt32 top = p00 * (256 - fx) + p01 * fx;
    const UInt32 bottom = p10 * (256 - fx) + p11 * fx;
    return (top * (256 - fy) + bottom * fy + 32768) >> 16;
}

// Bilinear to exactly half the size samples the middle of every 2x2 box: the weights are
// all one half, so each byte is the rounded mean of four. Mip chains are made of these.
bool HalveBytes(const Surface& dest, const Surface& source)
{
    // Any other ratio is declined before a byte is written, so the caller can go on to the general
    // path.
    if (source.width != 2 * dest.width || source.height != 2 * dest.height)
        return false;
    const int bpp = source.format.BytesPerPixel();
    for (SInt32 y = 0; y < dest.height; y++)
    {
        const UInt8* row0 = source.data + (size_t)(2 * y) * source.pitch;
        const UInt8* row1 = row0 + source.pitch;
        UInt8* out = dest.data + (size_t)y * dest.pitch;
        for (SInt32 x = 0; x < dest.width; x++, out += bpp, row0 += 2 * bpp, row1 += 2 * bpp)
        {
            // Adding 2 before the shift rounds to nearest: 1, 2, 2, 2 sum to 7 and give 2. Lerp2D
            // with both weights at 128 reduces to the same formula, so this shortcut does not
            // change the result.
            for (int k = 0; k < bpp; k++)
                out[k] = (UInt8)((row0[k] + row0[bpp + k] + row1[k] + row1[bpp + k] + 2) >> 2);
        }
    }
    return true;
}

// Same format with whole-byte channels: each byte is a channel of its own, filtered as is.
void ScaleBytes(const Surface& dest, const Surface& source, const Taps& tx, const Taps& ty, bool bilinear)
{
    const int bpp = source.format.BytesPerPixel();
    for (SInt32 y = 0; y < dest.height; y++)
    {
        const UInt8* row0 = source.data + (size_t)ty.first[y] * source.pitch;
        const UInt8* row1 = source.data + (size_t)ty.second[y] * source.pitch;
        const UInt32 fy = ty.weight[y];
        UInt8* out = dest.data + (size_t)y * dest.pitch;
        for (SInt32 x = 0; x < dest.width; x++, out += bpp)
        {
            const UInt8* a = row0 + (size_t)tx.first[x] * bpp;
            if (!bilinear)
            {
                // Nearest takes the first taps alone, so the pixel is copied whole.
                std::memcpy(out, a, bpp);
                continue;
            }
            const UInt8* b = row0 + (size_t)tx.second[x] * bpp;
            const UInt8* c = row1 + (size_t)tx.first[x] * bpp;
            const UInt8* e = row1 + (size_t)tx.second[x] * bpp;
            const UInt32 fx = tx.weight[x];
            for (int k = 0; k < bpp; k++)
                out[k] = (UInt8)Lerp2D(a[k], b[k], c[k], e[k], fx, fy);
        }
    }
}

// Filters after widening to 8 bits per channel and narrows once at the end, so packed fields never
// bleed into each other. A channel the source lacks is 255 in all four samples and stays 255.
void ScaleGeneric(const Surface& dest, const Surface& source, const FormatCodec& d, const FormatCodec& s,
                  const Taps& tx, const Taps& ty, bool bilinear)
{
    for (SInt32 y = 0; y < dest.height; y++)
    {
        const UInt8* row0 = source.data + (size_t)ty.first[y] * source.pitch;
        const UInt8* row1 = source.data + (size_t)ty.second[y] * source.pitch;
        const UInt32 fy = ty.weight[y];
        UInt8* out = dest.data + (size_t)y * dest.pitch;
        for (SInt32 x = 0; x < dest.width; x++, out += d.bytes)
        {
            const UInt32 p00 = s.Unpack(row0 + (size_t)tx.first[x] * s.bytes);
            UInt32 result = p00;
            if (bilinear)
            {
                const UInt32 p01 = s.Unpack(row0 + (size_t)tx.second[x] * s.bytes);
                const UInt32 p10 = s.Unpack(row1 + (size_t)tx.first[x] * s.bytes);
                const UInt32 p11 = s.Unpack(row1 + (size_t)tx.second[x] * s.bytes);
                result = 0;
                for (int c = 0; c < 4; c++)
                {
                    const int sh = 8 * c;
                    result |= Lerp2D((p00 >> sh) & 0xFF, (p01 >> sh) & 0xFF, (p10 >> sh) & 0xFF,
                                     (p11 >> sh) & 0xFF, tx.weight[x], fy)
                              << sh;
                }
            }
            d.Store(d.PackWord(result), out);
        }
    }
}
} // namespace

SurfacePixelFormat SurfacePixelFormat::Integer(int bits, UInt32 red, UInt32 green, UInt32 blue, UInt32 alpha)
{
    SurfacePixelFormat f;
    f.kind = kInteger;
    f.bits = bits;
    f.red = red;
    f.green = green;
    f.blue = blue;
    f.alpha = alpha;
    return f;
}

SurfacePixelFormat SurfacePixelFormat::Float128()
{
    SurfacePixelFormat f;
    f.kind = kFloat;
    f.bits = 128;
    return f;
}

bool SurfaceBlit(const Surface& dest, const Surface& source)
{
    if (!Usable(dest) || !Usable(source))
        return false;
    const SInt32 width = std::min(dest.width, source.width);
    const SInt32 height = std::min(dest.height, source.height);
    // Comes before the float test, so two float surfaces can still be copied. memmove also permits
    // a row to be copied onto itself.
    if (dest.format == source.format)
    {
        const size_t rowBytes = (size_t)width * dest.format.BytesPerPixel();
        for (SInt32 y = 0; y < height; y++)
            std::memmove(dest.data + (size_t)y * dest.pitch, source.data + (size_t)y * source.pitch, rowBytes);
        return true;
    }
    if (IsFloat(dest) || IsFloat(source))
    {
        ReportFloatBlit();
        return false;
    }
    const FormatCodec d(dest.format), s(source.format);
    if (d.byteAligned && s.byteAligned)
        ConvertRowsByteAligned(dest, source, d, s, width, height);
    else
        ConvertRowsGeneric(dest, source, d, s, width, height);
    return true;
}

bool SurfaceBlitScaled(const Surface& dest, const Surface& source, SurfaceFilter filter)
{
    if (!Usable(dest) || !Usable(source))
        return false;
    // Even two float surfaces of the same format are refused here, because the filters work on
    // 8-bit channels.
    if (IsFloat(dest) || IsFloat(source))
    {
        ReportFloatBlit();
        return false;
    }
    const bool bilinear = filter == kSurfaceFilterBilinear;
    const FormatCodec d(dest.format), s(source.format);
    // Filtering raw bytes is right only if each byte is a whole channel; in a 565 pixel a byte
    // holds parts of two, so equal formats alone are not enough.
    const bool sameBytes = dest.format == source.format && s.byteAligned;
    if (sameBytes && bilinear && HalveBytes(dest, source))
        return true;
    Taps tx, ty;
    ComputeTaps(source.width, dest.width, filter, tx);
    ComputeTaps(source.height, dest.height, filter, ty);
    if (sameBytes)
        ScaleBytes(dest, source, tx, ty, bilinear);
    else
        ScaleGeneric(dest, source, d, s, tx, ty, bilinear);
    return true;
}

bool SurfaceClear(const Surface& dest, const UInt8 rgba[4], int channels)
{
    if (!Usable(dest))
        return false;
    if (IsFloat(dest))
    {
        ErrorString("Clearing float images not supported in player");
        return false;
    }
    const FormatCodec d(dest.format);
    UInt32 writeMask = 0;
    if (channels & kSurfaceClearColor)
        writeMask |= d.channels[0].mask | d.channels[1].mask | d.channels[2].mask;
    if (channels & kSurfaceClearAlpha)
        writeMask |= d.channels[3].mask;
    // Asking for alpha on a format without alpha lands here: nothing is written, and it still
    // counts as success.
    if (writeMask == 0)
        return true;
    const UInt32 colour = (UInt32)rgba[0] | ((UInt32)rgba[1] << 8) | ((UInt32)rgba[2] << 16) | ((UInt32)rgba[3] << 24);
    const UInt32 packed = d.PackWord(colour) & writeMask;
    // When the selection covers all the channels the format has, the old pixel need not be read.
    // Otherwise the unselected bits are loaded and merged back.
    const bool whole = writeMask == d.AllMasks();
    for (SInt32 y = 0; y < dest.height; y++)
    {
        UInt8* p = dest.data + (size_t)y * dest.pitch;
        for (SInt32 x = 0; x < dest.width; x++, p += d.bytes)
            d.Store(whole ? packed : ((d.Load(p) & ~writeMask) | packed), p);
    }
    return true;
}

// Swaps rows from the outside in through one spare row, so an odd middle row stays put. Pixels are
// moved as bytes, which makes this work for float surfaces too, and the padding beyond each row's
// pixels is left alone.
void SurfaceFlipY(const Surface& surface)
{
    if (!Usable(surface))
        return;
    const size_t rowBytes = (size_t)surface.width * surface.format.BytesPerPixel();
    std::vector<UInt8> temp(rowBytes);
    for (SInt32 top = 0, bottom = surface.height - 1; top < bottom; top++, bottom--)
    {
        UInt8* a = surface.data + (size_t)top * surface.pitch;
        UInt8* b = surface.data + (size_t)bottom * surface.pitch;
        std::memcpy(temp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, temp.data(), rowBytes);
    }
}
