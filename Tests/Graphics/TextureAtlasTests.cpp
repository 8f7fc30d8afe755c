// Atlas packing over sizes and formats, and the copy of image records into the atlas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/TextureAtlas.h"

namespace
{
AtlasInput Argb(SInt32 w, SInt32 h, bool mips = false)
{
    return {w, h, kTexFormatARGB32, mips};
}

AtlasInput Dxt(int format, SInt32 w, SInt32 h, bool mips = false)
{
    return {w, h, format, mips};
}

struct PixelRect
{
    SInt32 x, y, w, h;
};

// Every input's place in pixels: inside the atlas and clear of every other by `gap`.
void ExpectDisjointInside(const AtlasLayout& layout, int gap)
{
    // Uses the packed sizes, which may be smaller than the inputs' own because the packer halves
    // inputs that do not fit.
    std::vector<PixelRect> rects;
    for (size_t i = 0; i < layout.leaf.size(); i++)
        rects.push_back({(SInt32)layout.leaf[i].x, (SInt32)layout.leaf[i].y, layout.packWidth[i], layout.packHeight[i]});
    for (size_t i = 0; i < rects.size(); i++)
    {
        const PixelRect& a = rects[i];
        // A failed ASSERT in a void helper returns from the helper only; the test that called it
        // carries on.
        ASSERT_GE(a.x, 0);
        ASSERT_GE(a.y, 0);
        ASSERT_LE(a.x + a.w, layout.width) << i;
        ASSERT_LE(a.y + a.h, layout.height) << i;
        for (size_t j = i + 1; j < rects.size(); j++)
        {
            const PixelRect& b = rects[j];
            // One separated side is enough, and a distance of exactly `gap` passes. With gap 2 and
            // a at x 0, 64 wide, b may start at x 66; at x 65 it must be clear vertically instead.
            const bool apart = a.x + a.w + gap <= b.x || b.x + b.w + gap <= a.x || a.y + a.h + gap <= b.y ||
                               b.y + b.h + gap <= a.y;
            ASSERT_TRUE(apart) << "inputs " << i << " and " << j << " overlap";
        }
    }
}

void ExpectRectEq(const Rectf& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}
} // namespace

TEST(TextureAtlas, OneInputGetsAPowerOfTwoAtlasFromItsArea)
{
    AtlasLayout layout;
    ASSERT_TRUE(PackAtlasLayout({Argb(100, 100)}, 1024, 0, layout));
    // Square root 100 -> 128; 10000 / 128 = 78 -> 128.
    EXPECT_EQ(layout.width, 128);
    EXPECT_EQ(layout.height, 128);
    EXPECT_EQ(layout.format, kTexFormatARGB32);
    // The rects are fractions of the atlas, not pixels: 100 / 128 = 0.78125.
    ExpectRectEq(layout.rects[0], 0, 0, 0.78125f, 0.78125f);
}

TEST(TextureAtlas, RepeatedAndNullEntriesShareOrSkipAPlace)
{
    int a = 0, b = 0;
    const void* entries[] = {&a, nullptr, &b, &a};
    std::vector<int> uniqueOf;
    // The result lists the first index of each distinct pointer. uniqueOf maps every entry to a
    // position in that list, not to an entry index: &b is entry 2 but position 1, and the repeated
    // &a points back to position 0.
    EXPECT_EQ(FindUniqueAtlasInputs(entries, 4, uniqueOf), (std::vector<int>{0, 2}));
    EXPECT_EQ(uniqueOf, (std::vector<int>{0, -1, 1, 0}));

    const void* nulls[] = {nullptr, nullptr};
    EXPECT_TRUE(FindUniqueAtlasInputs(nulls, 2, uniqueOf).empty());
    // uniqueOf still held four values from the call above, so two elements here show that the old
    // contents are replaced.
    EXPECT_EQ(uniqueOf, (std::vector<int>{-1, -1}));
}

TEST(TextureAtlas, TheMaximumSizeBoundsTheAtlasAndHalvesLargeInputs)
{
    AtlasLayout layout;
    // A maximum of 4 is raised to 8.
    ASSERT_TRUE(PackAtlasLayout({Argb(16, 16)}, 4, 0, layout));
    // The 16 x 16 input is halved once to meet the raised maximum of 8.
    EXPECT_EQ(layout.width, 8);
    EXPECT_EQ(layout.packWidth[0], 8);
    // Halving a DXT1 input leaves the atlas uncompressed.
    ASSERT_TRUE(PackAtlasLayout({Dxt(kTexFormatDXT1, 2048, 2048)}, 1024, 0, layout));
    EXPECT_EQ(layout.width, 1024);
    EXPECT_EQ(layout.height, 1024);
    EXPECT_EQ(layout.packWidth[0], 1024);
    EXPECT_EQ(layout.format, kTexFormatARGB32);
}

TEST(TextureAtlas, TheAtlasFormatFollowsTheInputs)
{
    struct Case
    {
        const char* name;
        std::vector<AtlasInput> inputs;
        int format;
        bool mipMaps;
    };
    // The atlas stays compressed only where the inputs are DXT1 or DXT5 and agree about mip maps.
    // One DXT5 among DXT1 inputs makes it DXT5, whatever the order. A single input with mip maps
    // is enough to give the atlas mip maps, even where the disagreement costs the compression.
    const Case cases[] = {
        {"two DXT1", {Dxt(kTexFormatDXT1, 64, 64), Dxt(kTexFormatDXT1, 32, 32)}, kTexFormatDXT1, false},
        {"DXT1 and DXT5", {Dxt(kTexFormatDXT1, 64, 64), Dxt(kTexFormatDXT5, 32, 32)}, kTexFormatDXT5, false},
        {"DXT5 then DXT1", {Dxt(kTexFormatDXT5, 64, 64), Dxt(kTexFormatDXT1, 32, 32)}, kTexFormatDXT5, false},
        {"DXT3", {Dxt(kTexFormatDXT3, 64, 64)}, kTexFormatARGB32, false},
        {"DXT1 and ARGB32", {Dxt(kTexFormatDXT1, 64, 64), Argb(32, 32)}, kTexFormatARGB32, false},
        {"all with mip maps", {Dxt(kTexFormatDXT1, 64, 64, true), Dxt(kTexFormatDXT1, 32, 32, true)}, kTexFormatDXT1,
         true},
        {"mip maps on one only", {Dxt(kTexFormatDXT1, 64, 64, true), Dxt(kTexFormatDXT1, 32, 32)}, kTexFormatARGB32,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AtlasLayout layout;
        ASSERT_TRUE(PackAtlasLayout(c.inputs, 1024, 0, layout));
        EXPECT_EQ(layout.format, c.format);
        EXPECT_EQ(layout.mipMaps, c.mipMaps);
        ExpectDisjointInside(layout, 0);
    }
}

TEST(TextureAtlas, ALeafWithinTwicePaddingOfTheInputIsUsedWhole)
{
    AtlasTree tree;
    tree.Reset(68, 68);
    // 64 + 2 x 2 = 68, so the root itself becomes the input's place and no child is made. After
    // that even a 1 x 1 input finds no free leaf and gets -1.
    EXPECT_EQ(tree.Insert(64, 64, 2, false), 0);
    EXPECT_EQ(tree.Nodes().size(), 1u);
    EXPECT_EQ(tree.Insert(1, 1, 2, false), -1);

    // One pixel more and the leaf is split: the input goes into the first child.
    tree.Reset(69, 68);
    const int leaf = tree.Insert(64, 64, 2, false);
    // The root and its two children. The height still matches within twice the padding, so only
    // the width is split.
    EXPECT_EQ(tree.Nodes().size(), 3u);
    // The child is the input plus one padding, 64 + 2.
    EXPECT_EQ(tree.Node(leaf).width, 66.0f);
    // Aligned splits start the second child on a multiple of 4.
    tree.Reset(128, 64);
    tree.Insert(30, 30, 0, true);
    // An input 30 wide rounds up to 32. Block copies need this, since a DXT block covers 4 x 4
    // pixels and cannot start between multiples of 4.
    EXPECT_EQ(tree.Node(tree.Node(0).second).x, 32.0f);
}

TEST(TextureAtlas, TwoHundredFiftySixSquaresFitWithoutOverlap)
{
    std::vector<AtlasInput> inputs(256, Argb(64, 64));
    struct Case
    {
        int maxSize, padding;
        SInt32 packed;   // size each input ends at
    };
    // At full size the squares cover 256 x 64 x 64 = 1024 x 1024 pixels, too much for a maximum of
    // 512 or 600, so the last two cases expect one halving. At 32 with padding 3, sixteen in a row
    // take 16 x 35 = 560, which fits in 600.
    const Case cases[] = {{2048, 0, 64}, {2048, 2, 64}, {4096, 5, 64}, {512, 0, 32}, {600, 3, 32}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "max " << c.maxSize << " padding " << c.padding);
        AtlasLayout layout;
        ASSERT_TRUE(PackAtlasLayout(inputs, c.maxSize, c.padding, layout));
        EXPECT_LE(layout.width, c.maxSize);
        EXPECT_LE(layout.height, c.maxSize);
        for (size_t i = 0; i < inputs.size(); i++)
            ASSERT_EQ(layout.packWidth[i], c.packed);
        ExpectDisjointInside(layout, c.padding);
    }
    // Without padding they tile the 1024 x 1024 atlas exactly.
    AtlasLayout layout;
    ASSERT_TRUE(PackAtlasLayout(inputs, 2048, 0, layout));
    // Sixteen rows of sixteen squares, 16 x 64 = 1024 each way.
    EXPECT_EQ(layout.width, 1024);
    EXPECT_EQ(layout.height, 1024);
}

TEST(TextureAtlas, GrowthStopsAtAMaximumThatIsNotAPowerOfTwo)
{
    // 64 squares of 64 start at 512 x 512 and need more room with padding; doubling 512
    // would give 1024, past the maximum.
    std::vector<AtlasInput> inputs(64, Argb(64, 64));
    // Eight squares and their seven gaps take 519 pixels. At 700 and 1000 there is room for that
    // at full size, but at 513 only seven fit in a row, so the inputs have to shrink. The checks
    // accept any packed size and look only at bounds and distance.
    for (int maxSize : {1000, 700, 513})
    {
        SCOPED_TRACE(maxSize);
        AtlasLayout layout;
        ASSERT_TRUE(PackAtlasLayout(inputs, maxSize, 1, layout));
        EXPECT_LE(layout.width, maxSize);
        EXPECT_LE(layout.height, maxSize);
        ExpectDisjointInside(layout, 1);
    }
}

TEST(TextureAtlas, InputsThatNeverFitGiveUp)
{
    // Two inputs are needed for this. A lone one would take the whole root, as its spare room is
    // within twice the padding, while two can never lie 100 apart inside 16 pixels however often
    // they are halved.
    AtlasLayout layout;
    // Padding wider than any atlas of the maximum size.
    EXPECT_FALSE(PackAtlasLayout({Argb(8, 8), Argb(8, 8)}, 16, 100, layout));
}

namespace
{
Image Filled(SInt32 w, SInt32 h, ColorRGBA32 color)
{
    Image image(w, h, kTexFormatARGB32);
    image.ClearImage(color);
    return image;
}

ColorRGBA32 PixelAt(const ImageReference& image, SInt32 x, SInt32 y)
{
    // Valid for ARGB32 images only: four bytes a pixel with alpha first, reordered below to the r,
    // g, b, a of the constructor.
    const UInt8* p = image.GetRowPtr(y) + x * 4;   // ARGB
    return ColorRGBA32(p[1], p[2], p[3], p[0]);
}

void ExpectColor(ColorRGBA32 got, ColorRGBA32 want)
{
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g, want.g);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.a, want.a);
}

// A DXT1 block whose every texel is colour 0 (565 pure red, pure blue, ...).
std::vector<UInt8> SolidDXT1(SInt32 w, SInt32 h, UInt16 color565, int levels = 1)
{
    std::vector<UInt8> data;
    // Sizes halve down to 1 and block counts round up, so a level smaller than a block still takes
    // a whole one. 8 x 8 with 4 levels gives 4 + 1 + 1 + 1 = 7 blocks, 56 bytes.
    for (int level = 0; level < levels; level++, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
        for (SInt32 i = 0; i < ((w + 3) / 4) * ((h + 3) / 4); i++)
        {
            // The colour is stored low byte first, and the four zero index bytes select colour 0
            // for all texels.
            const UInt8 block[8] = {(UInt8)(color565 & 0xFF), (UInt8)(color565 >> 8), 0, 0, 0, 0, 0, 0};
            data.insert(data.end(), block, block + 8);
        }
    return data;
}
} // namespace

TEST(TextureAtlas, UncompressedCopyPlacesScalesAndDecodesInputs)
{
    const ColorRGBA32 red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255), clear(0, 0, 0, 0);
    Image big = Filled(16, 16, red);   // halved to 8 x 8 by the maximum
    Image small = Filled(4, 4, green);
    const std::vector<UInt8> blocks = SolidDXT1(8, 8, 0x001F);
    // Sources must stand in the same order as the inputs given to PackAtlasLayout, because the
    // layout is indexed by input. `blocks` has to outlive the copy, as the third source points
    // into it.
    std::vector<AtlasSourceImage> sources(3);
    sources[0].level0 = big;
    sources[1].level0 = small;
    sources[2].format = kTexFormatDXT1;
    sources[2].width = sources[2].height = 8;
    sources[2].data = blocks.data();
    sources[2].dataBytes = blocks.size();

    AtlasLayout layout;
    // Two inputs of 8 x 8 and one of 4 x 4 need 144 pixels, but an 8 x 8 atlas has 64, so the
    // packer must shrink them further. The solid colours survive any scaling, and the loops below
    // take the final sizes from the layout.
    ASSERT_TRUE(PackAtlasLayout({Argb(16, 16), Argb(4, 4), Dxt(kTexFormatDXT1, 8, 8)}, 8, 0, layout));
    ASSERT_EQ(layout.format, kTexFormatARGB32);
    // Filled with a colour no input has, so a pixel the copy neither writes nor clears shows up.
    Image atlas = Filled(layout.width, layout.height, ColorRGBA32(9, 9, 9, 9));
    CopyImagesIntoAtlas(layout, sources.data(), atlas);

    const ColorRGBA32 colors[] = {red, green, blue};
    std::vector<bool> covered((size_t)layout.width * layout.height);
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const SInt32 x0 = (SInt32)layout.leaf[i].x, y0 = (SInt32)layout.leaf[i].y;
        for (SInt32 y = y0; y < y0 + layout.packHeight[i]; y++)
            for (SInt32 x = x0; x < x0 + layout.packWidth[i]; x++)
            {
                ExpectColor(PixelAt(atlas, x, y), colors[i]);
                covered[(size_t)y * layout.width + x] = true;
            }
    }
    // Pixels outside all the inputs must come out transparent black, not the 9s from before.
    for (SInt32 y = 0; y < layout.height; y++)
        for (SInt32 x = 0; x < layout.width; x++)
            if (!covered[(size_t)y * layout.width + x])
                ExpectColor(PixelAt(atlas, x, y), clear);
}

TEST(TextureAtlas, BlockCopyKeepsDXTBlocksAndMakesDXT1OpaqueInADXT5Atlas)
{
    const std::vector<UInt8> dxt1 = SolidDXT1(8, 8, 0xF800, 4);
    std::vector<UInt8> dxt5(GetMipChainSize(8, 8, kTexFormatDXT5, 4));
    // Every 16-byte block holds 0x40 to 0x4F, which differs from both the 0xCD filler and the
    // cleared bytes.
    for (size_t i = 0; i < dxt5.size(); i++)
        dxt5[i] = (UInt8)(0x40 + i % 16);
    std::vector<AtlasSourceImage> sources(2);
    sources[0] = {ImageReference(), kTexFormatDXT1, 8, 8, 4, dxt1.data(), dxt1.size()};
    sources[1] = {ImageReference(), kTexFormatDXT5, 8, 8, 4, dxt5.data(), dxt5.size()};

    AtlasLayout layout;
    ASSERT_TRUE(PackAtlasLayout({Dxt(kTexFormatDXT1, 8, 8, true), Dxt(kTexFormatDXT5, 8, 8, true)}, 64, 0, layout));
    ASSERT_EQ(layout.format, kTexFormatDXT5);
    ASSERT_EQ(layout.width, 16);
    ASSERT_EQ(layout.height, 8);
    const SInt32 mips = CalculateMipMapCount(16, 8);
    // The filler makes the zeros checked at the end prove that the copy clears what it does not
    // fill.
    std::vector<UInt8> atlas(GetMipChainSize(16, 8, kTexFormatDXT5, mips), 0xCD);
    CopyBlocksIntoAtlas(layout, sources.data(), atlas.data(), atlas.size(), mips);

    // Level 0: block rows of 4 blocks of 16 bytes.
    for (int i = 0; i < 2; i++)
    {
        // Either input may be placed on the left, so the block column comes from the layout: x 8
        // is column 2.
        const SInt32 bx = (SInt32)layout.leaf[i].x / 4;
        for (SInt32 by = 0; by < 2; by++)
            for (SInt32 k = 0; k < 2; k++)
            {
                const UInt8* block = &atlas[((size_t)by * 4 + bx + k) * 16];
                if (i == 0)
                {
                    // DXT1 has no alpha half, so the copy supplies one of all 0xFF: both alpha
                    // ends are 255 and every index is 7, which decodes to 255. The DXT1 colour
                    // half follows unchanged from byte 8, here 0xF800 low byte first.
                    for (int b = 0; b < 8; b++)
                        ASSERT_EQ(block[b], 0xFF);
                    EXPECT_EQ(block[8], 0x00);
                    EXPECT_EQ(block[9], 0xF8);
                }
                else
                    EXPECT_EQ(std::memcmp(block, &dxt5[((size_t)by * 2 + k) * 16], 16), 0);
            }
    }
    // Level 1 (8 x 4, one block row of two): the input at x 8 lands at block 1; at level 2 its
    // place (x 2) is no longer block-aligned, and the copy stops.
    const size_t level1 = (size_t)GetImageSize(16, 8, kTexFormatDXT5);
    // The index of the input that was placed on the right.
    const int right = layout.leaf[0].x > 0 ? 0 : 1;
    const UInt8* block = &atlas[level1 + 16];
    if (right == 1)
        EXPECT_EQ(std::memcmp(block, &dxt5[GetImageSize(8, 8, kTexFormatDXT5)], 16), 0);
    else
        EXPECT_EQ(block[0], 0xFF);
    // Level 0 takes 8 blocks (128 bytes) and level 1 two (32 bytes), so level 2 starts at byte
    // 160. From there on the chain must be zero.
    const size_t level2 = level1 + (size_t)GetImageSize(8, 4, kTexFormatDXT5);
    for (size_t b = level2; b < atlas.size(); b++)
        ASSERT_EQ(atlas[b], 0) << b;
}
