/*
 * Exercises image records and the free functions for mip chains and compressed blocks, using
 * images small enough to write out every expected byte. Sources are filled with known bytes, one
 * operation runs, and the result is read back whole or pixel by pixel in the memory order of its
 * format. Many tests also check what must stay untouched: pixels outside an overlap, guard bytes
 * after a buffer, or a destination whose operation is refused. Where a refusal is reported by
 * message, the LogCapture has to exist before the call that logs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/ImageTestSupport.h"

namespace
{
// An image whose bytes count up from `seed`, so that any misplaced byte shows.
Image Pattern(SInt32 width, SInt32 height, int format, int seed = 1)
{
    // The step 7 is odd, so a byte value comes back only after 256 bytes. With seed 1 the bytes
    // run 1, 8, 15 and so on.
    Image image(width, height, format);
    const size_t bytes = (size_t)width * height * GetBytesPerPixel(format);
    for (size_t i = 0; i < bytes; i++)
        image.GetImageData()[i] = (UInt8)(seed + i * 7);
    return image;
}

std::vector<UInt8> ImageBytes(const ImageReference& image)
{
    // Takes only the pixels of each row and steps by row pointer, so any padding in the pitch is
    // left out and the result can be compared with a tightly packed list.
    const size_t row = (size_t)image.GetWidth() * GetBytesPerPixel(image.GetFormat());
    std::vector<UInt8> out;
    for (SInt32 y = 0; y < image.GetHeight(); y++)
        out.insert(out.end(), image.GetRowPtr(y), image.GetRowPtr(y) + row);
    return out;
}

// Copies everything in one block, which relies on rows without padding and on a list no longer
// than the image.
Image FromBytes(SInt32 width, SInt32 height, int format, const std::vector<UInt8>& bytes)
{
    Image image(width, height, format);
    std::memcpy(image.GetImageData(), bytes.data(), bytes.size());
    return image;
}

using ByteList = std::vector<UInt8>;
} // namespace

TEST(ImageSize, LevelsAndChains)
{
    // Compressed sizes count whole 4x4 blocks: 5 pixels need 2 blocks each way, so 4 blocks of 8
    // bytes for DXT1 and of 16 bytes for DXT5. Uncompressed sizes multiply through, as in 4 * 4 *
    // 4 bytes * 3 slices = 192, and a negative side gives 0.
    EXPECT_EQ(GetImageSize(5, 5, kTexFormatDXT1), 32);
    EXPECT_EQ(GetImageSize(5, 5, kTexFormatDXT5), 64);
    EXPECT_EQ(GetImageSize(5, 5, kTexFormatRGB24), 75);
    EXPECT_EQ(GetImageSize(4, 4, kTexFormatARGB32, 3), 192);
    EXPECT_EQ(GetImageSize(-1, 4, kTexFormatARGB32), 0);
    // Sizes beyond 32 bits are reckoned, not wrapped.
    EXPECT_EQ(GetImageSize(65536, 65536, kTexFormatRGBAFloat), 16LL << 32);
    EXPECT_EQ(GetMipChainSize(4, 2, kTexFormatRGBA32, 3), 32 + 8 + 4);

    // The largest of the three sides decides, halved with rounding down until it reaches 1: 5, 2,
    // 1 makes 3 levels, and a depth of 64 makes 7 although width and height are only 2. An empty
    // image still counts as one level.
    struct
    {
        SInt32 w, h, d, count;
    } mips[] = {{1, 1, 1, 1}, {256, 128, 1, 9}, {5, 3, 1, 3}, {1024, 1, 1, 11}, {2, 2, 64, 7}, {0, 0, 0, 1}};
    for (const auto& m : mips)
        EXPECT_EQ(CalculateMipMapCount(m.w, m.h, m.d), m.count) << m.w << "x" << m.h << "x" << m.d;
}

// A record drops the pointer it is given when its description cannot be used: a zero side, a
// format such as Alpha16 or DXT1 that it does not hold, or a pitch too small, like 7 bytes for two
// 4-byte pixels.
TEST(ImageRecord, ValidityDecidesWhetherDataIsKept)
{
    UInt8 buffer[64] = {};
    EXPECT_NE(ImageReference(2, 2, 8, kTexFormatRGBA32, buffer).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(0, 2, 8, kTexFormatRGBA32, buffer).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(2, 2, 8, kTexFormatAlpha16, buffer).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(2, 2, 8, kTexFormatDXT1, buffer).GetImageData(), nullptr);
    // Rows that would overlap.
    EXPECT_EQ(ImageReference(2, 2, 7, kTexFormatRGBA32, buffer).GetImageData(), nullptr);

    // Operations on an image without pixels have to do nothing, and a blit into it must not
    // allocate storage.
    Image empty(0, 4, kTexFormatRGBA32);
    EXPECT_EQ(empty.GetImageData(), nullptr);
    empty.ClearImage(ColorRGBA32(1, 2, 3, 4));
    empty.FlipImageY();
    empty.BlitFrom(Pattern(2, 2, kTexFormatRGBA32));
    EXPECT_EQ(empty.GetImageData(), nullptr);
}

TEST(ImageRecord, SizesAreCheckedBeforeAllocation)
{
    LogCapture log;
    // A row of 2^32 bytes does not fit the record's pitch: refused without allocating.
    Image wide(0x10000000, 16, kTexFormatRGBAFloat);
    EXPECT_EQ(wide.GetImageData(), nullptr);

    // Pixels from outside: a buffer shorter than the rows it claims is refused.
    std::vector<UInt8> bytes(2 * 12 + 9);
    ImageReference shortRecord;
    EXPECT_FALSE(shortRecord.Init(3, 3, 12, kTexFormatRGB24, bytes.data(), bytes.size() - 1));
    EXPECT_EQ(shortRecord.GetImageData(), nullptr);
    EXPECT_TRUE(log.Contains("Image data is too short"));
    ImageReference exact;
    EXPECT_TRUE(exact.Init(3, 3, 12, kTexFormatRGB24, bytes.data(), bytes.size()));
    // The accepted record points straight at the caller's buffer, so that buffer has to outlive
    // it.
    EXPECT_EQ(exact.GetImageData(), bytes.data());
}

TEST(ImageRecord, ClipImage)
{
    Image image(100, 100, kTexFormatRGB24);
    // First the requested rectangle, then the expected view. A negative origin moves to 0 and the
    // size stays 10, whereas a far edge beyond 100 shortens it: 95 + 10 leaves 5. If either side
    // becomes 0 the view has no data, yet the other side keeps its length.
    struct
    {
        SInt32 x, y, w, h;
        SInt32 width, height, offsetX, offsetY;
        bool hasData;
    } cases[] = {
        {-5, -5, 10, 10, 10, 10, 0, 0, true},
        {95, 95, 10, 10, 5, 5, 95, 95, true},
        {100, 0, 10, 10, 0, 10, 0, 0, false},
        {10, 20, 30, 40, 30, 40, 10, 20, true},
        {10, 10, -3, 5, 0, 5, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        const ImageReference clip = image.ClipImage(c.x, c.y, c.w, c.h);
        EXPECT_EQ(clip.GetWidth(), c.width) << c.x << "," << c.y;
        EXPECT_EQ(clip.GetHeight(), c.height) << c.x << "," << c.y;
        // A view keeps the pitch of its parent, 100 * 3 bytes, because its rows still lie inside
        // the parent's rows.
        EXPECT_EQ(clip.GetRowBytes(), 300);
        EXPECT_EQ(clip.GetFormat(), kTexFormatRGB24);
        // For the view at 10, 20 the pointer is 20 * 300 + 10 * 3 = 6030 bytes into the parent.
        if (c.hasData)
            EXPECT_EQ(clip.GetImageData(), image.GetImageData() + c.offsetY * 300 + c.offsetX * 3);
        else
            EXPECT_EQ(clip.GetImageData(), nullptr);
    }
    // Clipping an empty record gives another empty one that still carries the format.
    const ImageReference fromEmpty = Image(0, 0, kTexFormatRGB24).ClipImage(0, 0, 5, 5);
    EXPECT_EQ(fromEmpty.GetWidth(), 0);
    EXPECT_EQ(fromEmpty.GetRowBytes(), 0);
    EXPECT_EQ(fromEmpty.GetFormat(), kTexFormatRGB24);
}

TEST(ImageRecord, Equals)
{
    Image a = Pattern(3, 2, kTexFormatRGB24), b = Pattern(3, 2, kTexFormatRGB24);
    EXPECT_TRUE(a.Equals(b));
    // Byte 17 is the last of 3 * 2 * 3 = 18, so the comparison has to reach the very end to see
    // the change.
    b.GetImageData()[17] ^= 1;
    EXPECT_FALSE(a.Equals(b));
    EXPECT_FALSE(a.Equals(Pattern(3, 2, kTexFormatRGB24).ClipImage(0, 0, 3, 1)));
    EXPECT_TRUE(Image(0, 0, 3).Equals(Image(0, 0, 3)));
    // Same size and format, but no pixels behind one side: that is unequal, while two empty images
    // are equal.
    EXPECT_FALSE(a.Equals(ImageReference(3, 2, 9, kTexFormatRGB24, nullptr)));
    // A clipped view compares up to its last pixel, never past the end of its parent.
    Image big = Pattern(4, 4, kTexFormatRGBA32);
    // The view's rows are bytes 40 to 47 and 56 to 63 of 64. Comparing a full 16-byte pitch for
    // the second row would run on to byte 71.
    EXPECT_TRUE(big.ClipImage(2, 2, 2, 2).Equals(big.ClipImage(2, 2, 2, 2)));
}

// Copy mode does not scale: the 4x4 source lands at the origin, and the rest of the larger
// destination keeps its 9s.
TEST(ImageBlit, CopyModeWritesOnlyTheOverlap)
{
    Image dest(8, 8, kTexFormatRGBA32);
    dest.ClearImage(ColorRGBA32(9, 9, 9, 9));
    const Image source = Pattern(4, 4, kTexFormatRGBA32);
    dest.BlitFrom(source, ImageReference::kBlitCopy);
    for (SInt32 y = 0; y < 8; y++)
        for (SInt32 x = 0; x < 8; x++)
            EXPECT_EQ(imagetest::PixelBytes(dest, x, y), x < 4 && y < 4 ? imagetest::PixelBytes(source, x, y) : ByteList(4, 9)) << x << "," << y;
}

TEST(ImageBlit, ChannelMapping)
{
    // One pixel each way, channels by name: bytes in memory order of each format.
    struct Case
    {
        // The 16-bit formats are listed low byte first. {0x10, 0x84} is 0x8410, with red 16, green
        // 32 and blue 16; widening repeats the top bits below, so 16 becomes 128 + 4 = 0x84 and 32
        // becomes 128 + 2 = 0x82. In ARGB4444, 0x8421 splits into alpha 8, red 4, green 2, blue 1,
        // each digit doubled.
        int from;
        ByteList in;
        int to;
        ByteList out;
    } cases[] = {
        {kTexFormatRGBA32, {1, 2, 3, 4}, kTexFormatARGB32, {4, 1, 2, 3}},
        {kTexFormatARGB32, {4, 1, 2, 3}, kTexFormatRGB24, {1, 2, 3}},
        {kTexFormatRGB24, {10, 20, 30}, kTexFormatRGBA32, {10, 20, 30, 255}},
        // BGR24 holds blue first: red and blue trade places across the conversion.
        {kTexFormatRGB24, {10, 20, 30}, kTexFormatBGR24, {30, 20, 10}},
        {kTexFormatBGR24, {30, 20, 10}, kTexFormatRGBA32, {10, 20, 30, 255}},
        {kTexFormatRGB565, {0x00, 0xF8}, kTexFormatRGB24, {255, 0, 0}},
        {kTexFormatRGB565, {0xE0, 0x07}, kTexFormatRGB24, {0, 255, 0}},
        {kTexFormatRGB565, {0x1F, 0x00}, kTexFormatRGB24, {0, 0, 255}},
        {kTexFormatRGB565, {0x10, 0x84}, kTexFormatRGBA32, {0x84, 0x82, 0x84, 255}},
        {kTexFormatARGB4444, {0x21, 0x84}, kTexFormatRGBA32, {0x44, 0x22, 0x11, 0x88}},
        {kTexFormatRGBA32, {0xFF, 0x80, 0x0F, 0x7F}, kTexFormatARGB4444, {0x80, 0x7F}},
        {kTexFormatRGBA32, {0xFF, 0x80, 0x0F, 0x7F}, kTexFormatRGB565, {0x01, 0xFC}},
        {kTexFormatARGB32, {77, 1, 2, 3}, kTexFormatAlpha8, {77}},
        {kTexFormatRGB24, {1, 2, 3}, kTexFormatAlpha8, {255}},
        {kTexFormatAlpha8, {77}, kTexFormatRGBA32, {255, 255, 255, 77}},
    };
    // Narrowing drops the low bits without rounding: blue 0x0F becomes 0 in 4 bits and 1 in 5
    // bits. A source without alpha reads as opaque, and one with nothing but alpha reads as white.
    for (const Case& c : cases)
    {
        const Image source = FromBytes(1, 1, c.from, c.in);
        Image dest(1, 1, c.to);
        dest.BlitFrom(source);
        EXPECT_EQ(imagetest::PixelBytes(dest, 0, 0), c.out) << "format " << c.from << " to " << c.to;
    }
}

// Each pair goes from its first format to the second and back. Widened channels repeat their own
// top bits, so cutting them down again restores the original value.
TEST(ImageBlit, RoundTripsAreLosslessWhereTheFormatsAllow)
{
    const int pairs[][2] = {
        {kTexFormatRGBA32, kTexFormatARGB32}, {kTexFormatRGB24, kTexFormatBGR24},
        {kTexFormatRGB24, kTexFormatRGBA32},  {kTexFormatRGB565, kTexFormatRGB24},
        {kTexFormatARGB4444, kTexFormatARGB32}, {kTexFormatAlpha8, kTexFormatRGBA32},
        {kTexFormatRGB565, kTexFormatARGB4444 /* not lossless: checked below */},
    };
    for (const auto& p : pairs)
    {
        const Image original = Pattern(7, 3, p[0]);
        Image middle(7, 3, p[1]), back(7, 3, p[0]);
        middle.BlitFrom(original);
        back.BlitFrom(middle);
        // Looks at the middle format only. RGB565 loses the lower bits of its 5 and 6 bit channels
        // in 4 bits, while the pair that starts from ARGB4444 is widened and must survive.
        if (p[1] == kTexFormatARGB4444)
            EXPECT_FALSE(back.Equals(original)) << "565 through 4444 loses bits";
        else
            EXPECT_TRUE(back.Equals(original)) << "format " << p[0] << " through " << p[1];
    }
}

// Conversion and scaling of float images are refused with a message and leave the destination as
// it was; only a blit of equal size and format goes through.
TEST(ImageBlit, FloatImagesAreCopiedButNeverConverted)
{
    LogCapture log;
    const Image floats = Pattern(2, 2, kTexFormatRGBAFloat);
    Image rgb(2, 2, kTexFormatRGB24);
    rgb.ClearImage(ColorRGBA32(5, 5, 5, 5));
    rgb.BlitFrom(floats);
    EXPECT_EQ(ImageBytes(rgb), ByteList(12, 5));
    EXPECT_EQ(log.Count("Float blitting is not supported in the standalone player"), 1u);

    Image copy(2, 2, kTexFormatRGBAFloat);
    copy.BlitFrom(floats, ImageReference::kBlitBilinear);
    EXPECT_TRUE(copy.Equals(floats));

    Image scaled(4, 4, kTexFormatRGBAFloat);
    std::memset(scaled.GetImageData(), 0, 4 * 4 * 16);
    scaled.BlitFrom(floats, ImageReference::kBlitNearest);
    EXPECT_EQ(ImageBytes(scaled), ByteList(256, 0));
    // The count is cumulative: one from the conversion and one from the scaling. The plain copy in
    // between logged nothing, although it asked for bilinear.
    EXPECT_EQ(log.Count("Float blitting is not supported in the standalone player"), 2u);

    copy.ClearImage(ColorRGBA32(1, 1, 1, 1));
    EXPECT_TRUE(copy.Equals(floats));
    EXPECT_TRUE(log.Contains("Clearing float images not supported in player"));
}

TEST(ImageBlit, ResizeSamplePositions)
{
    // One row of grey levels 0, 40, 80, 120; every case scales along x and y alike.
    struct Case
    {
        const char* name;
        SInt32 from, to;
        int mode;
        ByteList expected;
    } cases[] = {
        {"nearest shrink samples pixel centres", 4, 2, ImageReference::kBlitNearest, {40, 120}},
        {"nearest enlarge", 4, 8, ImageReference::kBlitNearest, {0, 0, 40, 40, 80, 80, 120, 120}},
        {"bilinear shrink averages pairs", 4, 2, ImageReference::kBlitBilinear, {20, 100}},
        {"bilinear enlarge maps corners onto corners", 4, 7, ImageReference::kBlitBilinear, {0, 20, 40, 60, 80, 100, 120}},
        {"bilinear to one pixel", 4, 1, ImageReference::kBlitBilinear, {60}},
    };
    for (const Case& c : cases)
    {
        Image source(c.from, 1, kTexFormatAlpha8);
        for (SInt32 x = 0; x < c.from; x++)
            source.GetImageData()[x] = (UInt8)(40 * x);
        Image dest(c.to, 1, kTexFormatAlpha8);
        dest.BlitFrom(source, c.mode);
        EXPECT_EQ(ImageBytes(dest), c.expected) << c.name;

        // The same levels stood upright, so that the vertical sampling is held to the same numbers
        // as the horizontal one.
        Image column(1, c.from, kTexFormatAlpha8);
        std::memcpy(column.GetImageData(), source.GetImageData(), c.from);
        Image destColumn(1, c.to, kTexFormatAlpha8);
        destColumn.BlitFrom(column, c.mode);
        EXPECT_EQ(ImageBytes(destColumn), c.expected) << c.name << " (vertical)";
    }

    // Bilinear between different formats falls back to nearest.
    Image source(4, 1, kTexFormatRGBA32);
    // All four bytes of a pixel are equal, so the result shows the sampling alone: nearest gives
    // 40 and 120, where averaging pairs would give 20 and 100.
    for (SInt32 x = 0; x < 4; x++)
        std::memset(source.GetRowPtr(0) + 4 * x, 40 * x, 4);
    Image dest(2, 1, kTexFormatRGB24);
    dest.BlitFrom(source, ImageReference::kBlitBilinear);
    EXPECT_EQ(ImageBytes(dest), (ByteList{40, 40, 40, 120, 120, 120}));
    // Same size: any mode copies.
    Image same(4, 1, kTexFormatRGBA32);
    same.BlitFrom(source, ImageReference::kBlitBilinear);
    EXPECT_TRUE(same.Equals(source));
}

// The source holds 10 to 18, three per row. At x = -1 its first column falls off the left side,
// and at y = 2 its third row falls off the end.
TEST(ImageBlit, BlitImageAtClipsToBothImages)
{
    Image dest(4, 4, kTexFormatAlpha8);
    dest.ClearImage(ColorRGBA32(0, 0, 0, 0));
    Image source(3, 3, kTexFormatAlpha8);
    for (int i = 0; i < 9; i++)
        source.GetImageData()[i] = (UInt8)(10 + i);
    dest.BlitImageAt(-1, 2, source);
    // Source columns 1..2 of rows 0..1 land at columns 0..1 of rows 2..3.
    EXPECT_EQ(ImageBytes(dest), (ByteList{0, 0, 0, 0, 0, 0, 0, 0, 11, 12, 0, 0, 14, 15, 0, 0}));
    // Just outside on either side: x = 4 starts past the last column, and at x = -3 the 3-wide
    // source ends before the first.
    dest.BlitImageAt(4, 0, source);
    dest.BlitImageAt(-3, 0, source);
    EXPECT_EQ(ImageBytes(dest)[0], 0);
}

// A flag touches only the channels it names, and does nothing in a format that lacks them. For
// RGB565 the colour 10, 20, 30 shrinks to 1, 5, 3, which packs to 0x0800 + 0x00A0 + 3 = 0x08A3,
// stored low byte first. For ARGB4444 it becomes 0, 1, 1 and the alpha digit F stays.
TEST(ImageOps, ClearByChannel)
{
    struct Case
    {
        int format;
        int flags;
        ByteList before, after;
    } cases[] = {
        {kTexFormatARGB32, ImageReference::kClearColorAlpha, {9, 9, 9, 9}, {40, 10, 20, 30}},
        {kTexFormatARGB32, ImageReference::kClearColor, {9, 9, 9, 9}, {9, 10, 20, 30}},
        {kTexFormatARGB32, ImageReference::kClearAlpha, {9, 9, 9, 9}, {40, 9, 9, 9}},
        {kTexFormatRGB24, ImageReference::kClearAlpha, {9, 9, 9}, {9, 9, 9}},
        {kTexFormatAlpha8, ImageReference::kClearColor, {9}, {9}},
        {kTexFormatAlpha8, ImageReference::kClearAlpha, {9}, {40}},
        {kTexFormatARGB4444, ImageReference::kClearColor, {0x00, 0xF0}, {0x11, 0xF0}},
        {kTexFormatRGB565, ImageReference::kClearColorAlpha, {0, 0}, {0xA3, 0x08}},
    };
    for (const Case& c : cases)
    {
        Image image = FromBytes(1, 1, c.format, c.before);
        image.ClearImage(ColorRGBA32(10, 20, 30, 40), c.flags);
        EXPECT_EQ(imagetest::PixelBytes(image, 0, 0), c.after) << "format " << c.format << " flags " << c.flags;
    }
}

TEST(ImageOps, FlipAndPremultiply)
{
    // With three rows the outer two trade places and the middle one must stay.
    Image image = FromBytes(1, 3, kTexFormatRGB24, {1, 1, 1, 2, 2, 2, 3, 3, 3});
    image.FlipImageY();
    EXPECT_EQ(ImageBytes(image), (ByteList{3, 3, 3, 2, 2, 2, 1, 1, 1}));

    LogCapture log;
    // 51 * 128 / 255 is 25.6 and has to come out as 25, so the fraction is dropped. Alpha 255 must
    // leave a colour exactly as it was, not one lower.
    Image rgba = FromBytes(2, 1, kTexFormatRGBA32, {200, 100, 51, 128, 255, 255, 255, 255});
    rgba.PremultiplyAlpha();
    EXPECT_EQ(ImageBytes(rgba), (ByteList{100, 50, 25, 128, 255, 255, 255, 255}));
    // RGB24 has no alpha to multiply by, so the call only logs and the pixels stay.
    image.PremultiplyAlpha();
    EXPECT_EQ(ImageBytes(image), (ByteList{3, 3, 3, 2, 2, 2, 1, 1, 1}));
    EXPECT_TRUE(log.Contains("Unsupported"));
}

TEST(ImageOwning, SetAndReformat)
{
    const Image source = Pattern(3, 2, kTexFormatRGBA32);
    Image copy;
    copy.SetImage(source);
    EXPECT_TRUE(copy.Equals(source));
    EXPECT_NE(copy.GetImageData(), source.GetImageData());

    // A view of itself is a valid source.
    copy.SetImage(copy.ClipImage(1, 0, 2, 2));
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(imagetest::PixelBytes(copy, 0, 1), imagetest::PixelBytes(source, 1, 1));

    Image image = Pattern(4, 4, kTexFormatRGBA32);
    UInt8* before = image.GetImageData();
    // Nothing changes in size or format, so the storage is kept and pointers into it stay good.
    image.ReformatImage(4, 4, kTexFormatRGBA32);
    EXPECT_EQ(image.GetImageData(), before);
    image.ReformatImage(2, 2, kTexFormatARGB32, ImageReference::kBlitNearest);
    EXPECT_EQ(image.GetFormat(), kTexFormatARGB32);
    EXPECT_EQ(image.GetRowBytes(), 8);
    // Rebuilt because the image itself has been overwritten. Nearest shrinking from 4 to 2 takes
    // pixel 1, 1 for the first texel, and ARGB32 moves its alpha, p[3], to the front.
    const Image reference = Pattern(4, 4, kTexFormatRGBA32);
    const ByteList p = imagetest::PixelBytes(reference, 1, 1);
    EXPECT_EQ(imagetest::PixelBytes(image, 0, 0), (ByteList{p[3], p[0], p[1], p[2]}));

    // Caller pixels with a wider pitch, converted on the way in.
    const UInt8 pixels[] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    Image fromCaller(1, 2, 4, kTexFormatRGB24, pixels);
    EXPECT_EQ(ImageBytes(fromCaller), (ByteList{1, 2, 3, 4, 5, 6}));
}

TEST(MipMaps, ChainOfA4x2Image)
{
    // Top level rows (grey values of RGBA32 pixels): 0 40 80 120 / 200 160 120 80.
    std::vector<UInt8> data(32 + 8 + 4 + 4, 0xCD);
    // Each 2x2 box averages to 100: (0 + 40 + 200 + 160) / 4 and (80 + 120 + 120 + 80) / 4. The
    // second level is 2x1, so the last one averages just two pixels.
    const UInt8 levels[8] = {0, 40, 80, 120, 200, 160, 120, 80};
    for (int i = 0; i < 8; i++)
        std::memset(&data[4 * i], levels[i], 4);
    // The levels are written one after another behind the top level in the same buffer, which
    // therefore has to hold the whole chain, here 32 + 8 + 4 bytes. The four 0xCD bytes behind it
    // are a guard.
    CreateMipMap(data.data(), 4, 2, 1, kTexFormatRGBA32);
    EXPECT_EQ(ByteList(data.begin() + 32, data.begin() + 40), (ByteList{100, 100, 100, 100, 100, 100, 100, 100}));
    EXPECT_EQ(ByteList(data.begin() + 40, data.begin() + 44), (ByteList{100, 100, 100, 100}));
    // Nothing after the chain.
    EXPECT_EQ(ByteList(data.begin() + 44, data.end()), ByteList(4, 0xCD));

    std::vector<UInt8> grey(4 * 4 + 2 * 2 + 1);
    for (int i = 0; i < 16; i++)
        grey[i] = (UInt8)(i * 16);
    CreateMipMap(grey.data(), 4, 4, 1, kTexFormatAlpha8);
    // 2x2 boxes: (0+16+64+80)/4 = 40 and so on; then the mean of those.
    EXPECT_EQ(ByteList(grey.begin() + 16, grey.end()), (ByteList{40, 72, 168, 200, 120}));
}

TEST(MipMaps, PadImageEdges)
{
    Image image(4, 3, kTexFormatAlpha8);
    image.ClearImage(ColorRGBA32(0, 0, 0, 99));
    image.GetRowPtr(0)[0] = 1, image.GetRowPtr(0)[1] = 2;
    image.GetRowPtr(1)[0] = 3, image.GetRowPtr(1)[1] = 4;
    // Only the 2x2 corner holds picture. Its last column is repeated to the right and its last
    // filled row downwards, so the far corner takes the 4 and no 99 remains.
    PadImageEdges(image, 2, 2);
    EXPECT_EQ(ImageBytes(image), (ByteList{1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4}));
}

TEST(MipMaps, DownsampleImageBox)
{
    // The mean is rounded down: (30 + 41) / 2 is 35.5 and gives 35.
    const UInt8 row[] = {10, 20, 30, 41};
    UInt8 out1[2];
    DownsampleImageBox(row, out1, 4, 1, 1, 1);
    EXPECT_EQ(ByteList(out1, out1 + 2), (ByteList{15, 35}));

    // Two bytes per pixel are averaged as separate channels: (10 + 30 + 0 + 2) / 4 gives 10 and
    // (20 + 40 + 1 + 4) / 4 gives 16.
    const UInt8 square[] = {10, 20, 30, 40, 0, 1, 2, 4};
    UInt8 out2[2];
    DownsampleImageBox(square, out2, 2, 2, 1, 2);
    EXPECT_EQ(ByteList(out2, out2 + 2), (ByteList{10, 16}));

    UInt8 cube[8];
    for (int i = 0; i < 8; i++)
        cube[i] = (UInt8)(i * 10 + 1);
    UInt8 out3[1];
    DownsampleImageBox(cube, out3, 2, 2, 2, 1);
    // With depth 2 all eight voxels go into one: eight times 1 plus 10 * (0 + ... + 7) = 288, and
    // 288 / 8 = 36.
    EXPECT_EQ(out3[0], (8 + 280) >> 3);
}

TEST(CompressedBlocks, BlitAndDXT1ToDXT3)
{
    // A 5x5 DXT1 image (2x2 blocks) into a 16x12 one (4x3 blocks).
    std::vector<UInt8> source(4 * 8);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = (UInt8)(i + 1);
    std::vector<UInt8> dest(12 * 8, 0xAB);
    // A destination block row is 4 * 8 = 32 bytes and a source row 16, so the second source row
    // lands at byte 32. The final true clears the blocks that the source does not cover; with
    // false, further down, they keep their 0xAB.
    BlitCompressedBlocks(kTexFormatDXT1, source.data(), 5, 5, dest.data(), 16, 12, true);
    EXPECT_EQ(ByteList(dest.begin(), dest.begin() + 16), ByteList(source.begin(), source.begin() + 16));
    EXPECT_EQ(ByteList(dest.begin() + 16, dest.begin() + 32), ByteList(16, 0));
    EXPECT_EQ(ByteList(dest.begin() + 32, dest.begin() + 48), ByteList(source.begin() + 16, source.end()));
    EXPECT_EQ(ByteList(dest.begin() + 64, dest.end()), ByteList(32, 0));

    std::vector<UInt8> kept(12 * 8, 0xAB);
    BlitCompressedBlocks(kTexFormatDXT1, source.data(), 5, 5, kept.data(), 16, 12, false);
    EXPECT_EQ(kept[16], 0xAB);
    EXPECT_EQ(kept.back(), 0xAB);

    std::vector<UInt8> dxt3(3 * 2 * 16, 0);
    // The pitch of 12 pixels is 3 blocks of 16 bytes, so the second block row starts at byte 48.
    // Each DXT3 block is 8 bytes of alpha, filled with 0xFF for opaque, followed by the 8 bytes of
    // the DXT1 block unchanged.
    ConvertDXT1ToDXT3(source.data(), 5, 5, dxt3.data(), 12);
    EXPECT_EQ(ByteList(dxt3.begin(), dxt3.begin() + 8), ByteList(8, 0xFF));
    EXPECT_EQ(ByteList(dxt3.begin() + 8, dxt3.begin() + 16), ByteList(source.begin(), source.begin() + 8));
    EXPECT_EQ(ByteList(dxt3.begin() + 48 + 8, dxt3.begin() + 64), ByteList(source.begin() + 16, source.begin() + 24));
    // Byte 32 begins the third block of the first row, beyond the two that the source has, and
    // must not be written.
    EXPECT_EQ(dxt3[32], 0);
}
