/*
 * Checks the per-format size and validity functions, and the DXT decoder against blocks built by
 * hand. Small helpers assemble the 8-byte colour and alpha halves, Concat puts the alpha half in
 * front for DXT3 and DXT5, and DecodeBlock runs DecompressDXTImage on a single block to give 16
 * texels in row order. Expected texels are written out as numbers, so rounding is checked as well
 * as layout. The tests share no state and need no graphics device.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// The decoder writes its bytes straight into arrays of this struct, so it must stay four bytes in
// the order r, g, b, a.
struct Texel
{
    UInt8 r, g, b, a;
    bool operator==(const Texel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Texel's namespace. The
// int casts keep the bytes from printing as characters.
void PrintTo(const Texel& t, std::ostream* os)
{
    *os << "(" << int(t.r) << ", " << int(t.g) << ", " << int(t.b) << ", " << int(t.a) << ")";
}

// An 8-byte colour block: the two 5:6:5 colours and one row of four 2-bit indices per byte.
std::array<UInt8, 8> ColorBlock(UInt16 c0, UInt16 c1, std::array<UInt8, 4> rows)
{
    return {(UInt8)c0, (UInt8)(c0 >> 8), (UInt8)c1, (UInt8)(c1 >> 8), rows[0], rows[1], rows[2], rows[3]};
}

// Index byte whose columns 0..3 take the given indices.
UInt8 Row(int i0, int i1, int i2, int i3)
{
    // Column 0 sits in the lowest bits: Row(0, 1, 2, 3) is 0 + 4 + 32 + 192 = 0xE4.
    return (UInt8)(i0 | (i1 << 2) | (i2 << 4) | (i3 << 6));
}

// Decodes one 4x4 block into 16 texels, row-major.
std::vector<Texel> DecodeBlock(int format, const std::vector<UInt8>& block)
{
    // The filler makes a texel the decoder skipped differ from transparent black.
    std::vector<Texel> out(16, Texel{1, 2, 3, 4});
    DecompressDXTImage(format, 4, 4, block.data(), 4, 4, (UInt8*)out.data());
    return out;
}

std::vector<UInt8> Concat(const std::array<UInt8, 8>& a, const std::array<UInt8, 8>& b)
{
    std::vector<UInt8> v(a.begin(), a.end());
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

// DXT5 alpha block: a0, a1 and sixteen 3-bit indices in row-major pixel order.
std::array<UInt8, 8> AlphaBlock(UInt8 a0, UInt8 a1, const std::array<int, 16>& indices)
{
    std::array<UInt8, 8> b = {a0, a1};
    // Eight 3-bit indices fill 24 bits, stored as three bytes, low byte first: bytes 2 to 4, then
    // 5 to 7. Indices must be 0 to 7, or they spill into the next pixel. Eight indices of 1 give
    // 0x249249, stored as 49 92 24.
    for (int group = 0; group < 2; group++)
    {
        UInt32 bits = 0;
        for (int k = 0; k < 8; k++)
            bits |= (UInt32)indices[group * 8 + k] << (3 * k);
        b[2 + 3 * group] = (UInt8)bits;
        b[3 + 3 * group] = (UInt8)(bits >> 8);
        b[4 + 3 * group] = (UInt8)(bits >> 16);
    }
    return b;
}
} // namespace

TEST(TextureFormat, BytesPerPixelAndValidity)
{
    // Indexed by format number. Format 12 has 0 bytes per pixel and yet is valid below, so a zero
    // here does not mean an unknown format.
    const int expected[] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0, 0, 0, 0};
    for (int f = 0; f < 16; f++)
        EXPECT_EQ(GetBytesPerPixel(f), expected[f]) << "format " << f;
    EXPECT_EQ(GetBytesPerPixel(-1), 0);
    EXPECT_EQ(GetBytesPerPixel(300), 0);
    EXPECT_FALSE(IsValidTextureFormat(0));
    EXPECT_TRUE(IsValidTextureFormat(1));
    EXPECT_TRUE(IsValidTextureFormat(12));
    EXPECT_FALSE(IsValidTextureFormat(13));
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(5, kTexFormatRGB24), 15);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(5, kTexFormatDXT1), 0);
}

TEST(DXTDecode, ColorBlocksInBothModes)
{
    const Texel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    struct Case
    {
        const char* name;
        // Their order as plain numbers picks the mode. With c0 > c1, indices 2 and 3 are the
        // thirds between them: red to blue gives 2 x 255 / 3 = 170 and 85. Otherwise index 2 is
        // the midpoint, 255 / 2 cut to 127, and index 3 is transparent black.
        UInt16 c0, c1;
        std::array<UInt8, 4> rows;
        std::array<Texel, 4> firstRow;
    } cases[] = {
        {"white/black, index 2", 0xFFFF, 0x0000, {0xAA, 0xAA, 0xAA, 0xAA}, {{{170, 170, 170, 255}, {170, 170, 170, 255}, {170, 170, 170, 255}, {170, 170, 170, 255}}}},
        {"three-colour, index 3 is transparent black", 0x0000, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF}, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}},
        {"expansion of pure channels", 0xF800, 0x07E0, {Row(0, 1, 0, 1), 0, 0, 0}, {{red, green, red, green}}},
        {"four-colour interpolation", 0xF800, 0x001F, {Row(0, 1, 2, 3), 0, 0, 0}, {{red, blue, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
        {"three-colour midpoint", 0x001F, 0xF800, {Row(0, 1, 2, 3), 0, 0, 0}, {{blue, red, {127, 0, 127, 255}, {0, 0, 0, 0}}}},
        {"equal colours are a three-colour block", 0x07E0, 0x07E0, {Row(2, 3, 0, 1), 0, 0, 0}, {{green, {0, 0, 0, 0}, green, green}}},
    };
    for (const Case& c : cases)
    {
        const auto block = ColorBlock(c.c0, c.c1, c.rows);
        const auto texels = DecodeBlock(kTexFormatDXT1, std::vector<UInt8>(block.begin(), block.end()));
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(texels[x], c.firstRow[x]) << c.name << ", column " << x;
    }
}

TEST(DXTDecode, IndexRowsMapToPixelRows)
{
    // Row r uses index r everywhere: each pixel row of the tile has one colour.
    const auto block = ColorBlock(0xF800, 0x001F, {0x00, 0x55, 0xAA, 0xFF});
    const auto texels = DecodeBlock(kTexFormatDXT1, std::vector<UInt8>(block.begin(), block.end()));
    const Texel rows[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(texels[y * 4 + x], rows[y]) << x << "," << y;
}

TEST(DXTDecode, ExplicitAlpha)
{
    // Alpha words 0x0F0F: nibbles F, 0, F, 0 across every row. Colour: three-colour block
    // whose column 1 is index 3, which keeps black with the block's alpha.
    const std::array<UInt8, 8> alpha = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
    const auto color = ColorBlock(0x0000, 0xFFFF, {Row(1, 3, 1, 3), Row(1, 3, 1, 3), Row(1, 3, 1, 3), Row(1, 3, 1, 3)});
    const auto texels = DecodeBlock(kTexFormatDXT3, Concat(alpha, color));
    for (int y = 0; y < 4; y++)
    {
        EXPECT_EQ(texels[y * 4 + 0], (Texel{255, 255, 255, 255}));
        EXPECT_EQ(texels[y * 4 + 1], (Texel{0, 0, 0, 0}));
        EXPECT_EQ(texels[y * 4 + 2], (Texel{255, 255, 255, 255}));
        EXPECT_EQ(texels[y * 4 + 3], (Texel{0, 0, 0, 0}));
    }
    // Nibble 7 of row 2, column 1: 7 x 17.
    std::array<UInt8, 8> one = {};
    // Byte 4 is the first of row 2, and its high nibble belongs to column 1. Column 0 shares the
    // byte and must stay 0.
    one[4] = 0x70;
    const auto texels2 = DecodeBlock(kTexFormatDXT3, Concat(one, ColorBlock(0xFFFF, 0, {0, 0, 0, 0})));
    EXPECT_EQ(texels2[2 * 4 + 1].a, 119);
    EXPECT_EQ(texels2[2 * 4 + 0].a, 0);
}

TEST(DXTDecode, InterpolatedAlpha)
{
    const auto white = ColorBlock(0xFFFF, 0x0000, {0, 0, 0, 0});
    struct Case
    {
        UInt8 a0, a1;
        int index;
        // With a0 > a1 there are eight steps, cut to whole numbers: index 2 is 6 x 255 / 7 = 218
        // and index 7 is 255 / 7 = 36. Otherwise there are six, with 0 and 255 as indices 6 and 7:
        // for 0 and 255, index 2 is 255 / 5 = 51.
        UInt8 alpha;
    } cases[] = {
        {255, 0, 2, 218}, {255, 0, 0, 255}, {255, 0, 1, 0}, {255, 0, 7, 36},
        {0, 255, 6, 0}, {0, 255, 7, 255}, {0, 255, 2, 51}, {0, 255, 5, 204},
        {100, 100, 3, 100}, // a0 == a1 takes the six-value table
    };
    for (const Case& c : cases)
    {
        std::array<int, 16> indices;
        indices.fill(c.index);
        const auto texels = DecodeBlock(kTexFormatDXT5, Concat(AlphaBlock(c.a0, c.a1, indices), white));
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(texels[i].a, c.alpha) << int(c.a0) << "/" << int(c.a1) << " index " << c.index;
        EXPECT_EQ(texels[0].r, 255);
    }
    // Every pixel its own index, across both 24-bit groups.
    std::array<int, 16> indices;
    for (int i = 0; i < 16; i++)
        indices[i] = i % 8;
    const auto texels = DecodeBlock(kTexFormatDXT5, Concat(AlphaBlock(70, 0, indices), white));
    // Ends of 70 and 0 give exact steps of 10, so every index has its own value and a misread one
    // shows.
    const UInt8 table[8] = {70, 0, 60, 50, 40, 30, 20, 10};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(texels[i].a, table[i % 8]) << "pixel " << i;
}

TEST(DXTDecode, PartialBlocksAndDestinationPitch)
{
    // 5x5 DXT1: 2x2 blocks of solid colours into an 8x8 destination.
    const UInt16 colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<UInt8> blocks;
    for (UInt16 c : colors)
    {
        const auto b = ColorBlock(c, 0, {0, 0, 0, 0});
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    std::vector<Texel> dest(8 * 8, Texel{9, 9, 9, 9});
    // Five pixels round up to two blocks each way, and the destination is wider than the picture,
    // so rows must advance by its width of 8.
    DecompressDXTImage(kTexFormatDXT1, 5, 5, blocks.data(), 8, 8, (UInt8*)dest.data());
    EXPECT_EQ(dest[0], (Texel{255, 0, 0, 255}));
    EXPECT_EQ(dest[3 * 8 + 3], (Texel{255, 0, 0, 255}));
    EXPECT_EQ(dest[4], (Texel{0, 255, 0, 255}));
    EXPECT_EQ(dest[4 * 8 + 0], (Texel{0, 0, 255, 255}));
    // Edge blocks are written whole, past the 5 x 5 picture, so the destination needs room for
    // full blocks.
    EXPECT_EQ(dest[7 * 8 + 7], (Texel{255, 255, 255, 255}));

    // Another format, or an empty size, writes nothing.
    std::vector<Texel> untouched(16, Texel{9, 9, 9, 9});
    DecompressDXTImage(kTexFormatRGBA32, 4, 4, blocks.data(), 4, 4, (UInt8*)untouched.data());
    DecompressDXTImage(kTexFormatDXT1, 0, 4, blocks.data(), 4, 4, (UInt8*)untouched.data());
    for (const Texel& t : untouched)
        EXPECT_EQ(t, (Texel{9, 9, 9, 9}));
}
