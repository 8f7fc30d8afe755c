// S3TC block decoding. Every block is decoded into a 4x4 RGBA32 tile: the colour block
// first (with its own alpha), then the explicit or interpolated alpha over it.
#include <cstring>

#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// Four bytes in RGBA32 memory order, so a tile row of four can be copied to the output as 16
// bytes.
struct RGBA
{
    UInt8 r, g, b, a;
};

// Reads low byte first whatever the machine's byte order, and needs no alignment.
inline UInt16 Load16(const UInt8* p)
{
    return (UInt16)(p[0] | (p[1] << 8));
}

// Repeats the top bits in the low ones so that full intensity reaches 255: a five-bit 31 gives 255
// and 16 gives 132.
inline RGBA Expand565(UInt16 c)
{
    const int r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    return RGBA{(UInt8)((r5 << 3) | (r5 >> 2)), (UInt8)((g6 << 2) | (g6 >> 4)), (UInt8)((b5 << 3) | (b5 >> 2)), 255};
}

// The order of the two raw endpoint values picks the palette: c0 > c1 gives two blends at thirds,
// otherwise one midpoint and a transparent black.
void DecodeColorBlock(const UInt8* block, RGBA tile[16])
{
    const UInt16 c0 = Load16(block), c1 = Load16(block + 2);
    RGBA colors[4];
    colors[0] = Expand565(c0);
    colors[1] = Expand565(c1);
    const RGBA& a = colors[0];
    const RGBA& b = colors[1];
    if (c0 > c1)
    {
        colors[2] = RGBA{(UInt8)((2 * a.r + b.r) / 3), (UInt8)((2 * a.g + b.g) / 3), (UInt8)((2 * a.b + b.b) / 3), 255};
        colors[3] = RGBA{(UInt8)((a.r + 2 * b.r) / 3), (UInt8)((a.g + 2 * b.g) / 3), (UInt8)((a.b + 2 * b.b) / 3), 255};
    }
    else
    {
        colors[2] = RGBA{(UInt8)((a.r + b.r) / 2), (UInt8)((a.g + b.g) / 2), (UInt8)((a.b + b.b) / 2), 255};
        colors[3] = RGBA{0, 0, 0, 0};
    }
    // Each byte holds one row, with the leftmost texel in the lowest two bits: 0xE4 selects
    // colours 0, 1, 2, 3.
    for (int row = 0; row < 4; row++)
    {
        const UInt8 indices = block[4 + row];
        for (int column = 0; column < 4; column++)
            tile[row * 4 + column] = colors[(indices >> (2 * column)) & 3];
    }
}

// Multiplying by 17 spreads four bits over the full byte: 15 gives 255 and 8 gives 136. Only alpha
// is written, so the colours must be decoded first.
void DecodeExplicitAlpha(const UInt8* block, RGBA tile[16])
{
    for (int row = 0; row < 4; row++)
    {
        const UInt16 word = Load16(block + 2 * row);
        for (int column = 0; column < 4; column++)
            tile[row * 4 + column].a = (UInt8)(((word >> (4 * column)) & 15) * 17);
    }
}

// With a0 > a1 there are six blends between the ends: 255 and 0 give 218 as the first. Otherwise
// there are four blends, and the last two entries are fixed at 0 and 255.
void DecodeInterpolatedAlpha(const UInt8* block, RGBA tile[16])
{
    const int a0 = block[0], a1 = block[1];
    int alphas[8] = {a0, a1};
    if (a0 > a1)
    {
        for (int i = 1; i <= 6; i++)
            alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    }
    else
    {
        for (int i = 1; i <= 4; i++)
            alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // The 48 index bits are read as two 24-bit words, each covering two rows of four texels at
    // three bits apiece.
    for (int group = 0; group < 2; group++)
    {
        const UInt8* bits = block + 2 + 3 * group;
        const UInt32 word = (UInt32)bits[0] | ((UInt32)bits[1] << 8) | ((UInt32)bits[2] << 16);
        for (int k = 0; k < 8; k++)
            tile[group * 8 + k].a = (UInt8)alphas[(word >> (3 * k)) & 7];
    }
}
} // namespace

void DecompressDXTImage(int format, SInt32 width, SInt32 height, const UInt8* sourceBlocks, SInt32 destWidth,
                        SInt32 /*destHeight*/, UInt8* destRGBA32)
{
    const SInt32 blockBytes = GetDXTBlockBytes(format);
    if (blockBytes == 0 || width < 1 || height < 1 || sourceBlocks == nullptr || destRGBA32 == nullptr)
        return;
    // Partial blocks count as whole ones, and their tiles are written in full: a 5x5 image has 2x2
    // blocks and fills 8x8 pixels. The destination must have room for that, both in destWidth and
    // in rows.
    const SInt32 blocksX = (SInt32)(((SInt64)width + 3) / 4), blocksY = (SInt32)(((SInt64)height + 3) / 4);
    const size_t destPitch = (size_t)destWidth * 4;
    const UInt8* block = sourceBlocks;
    RGBA tile[16];
    for (SInt32 by = 0; by < blocksY; by++)
    {
        for (SInt32 bx = 0; bx < blocksX; bx++, block += blockBytes)
        {
            if (format == kTexFormatDXT1)
                DecodeColorBlock(block, tile);
            else
            {
                DecodeColorBlock(block + 8, tile);
                if (format == kTexFormatDXT3)
                    DecodeExplicitAlpha(block, tile);
                else
                    DecodeInterpolatedAlpha(block, tile);
            }
            UInt8* out = destRGBA32 + (size_t)by * 4 * destPitch + (size_t)bx * 16;
            for (int row = 0; row < 4; row++)
                std::memcpy(out + row * destPitch, &tile[row * 4], 16);
        }
    }
}
