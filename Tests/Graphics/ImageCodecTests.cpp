/*
 * Checks the PNG and JPEG decoders and the PNG encoder by building files in memory, running them
 * through the loaders and reading the resulting records back. A loader gets its pixel storage by
 * asking the target's PrepareImage, so a test can watch, count or refuse that request. Pictures
 * list their top row first while records hold the bottom row first, so picture row y is compared
 * with record row height - 1 - y. Where a lossy or converted result has to match exactly, a plain
 * libjpeg or libpng decode, or a blit, supplies the expected bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/Graphics/ImageCodec.h"
#include "Tests/Common/ImageFixtures.h"
#include "Tests/Graphics/ImageTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"

using namespace imagefixtures;

namespace
{
using Bytes = std::vector<UInt8>;

// Records what the decoder asked for; can refuse.
class RecordingTarget : public ImageDecodeTarget
{
public:
    // Counts the request before deciding on it, so a refused request still shows in calls. An
    // empty ImageReference is the refusal; otherwise a temporary ImageRecordDecodeTarget sets up
    // the member image, which the test reads after the load.
    ImageReference PrepareImage(SInt32 width, SInt32 height, int format) override
    {
        calls++;
        if (refuse)
            return ImageReference();
        return ImageRecordDecodeTarget(image).PrepareImage(width, height, format);
    }
    // Starts in a format that neither decoder is expected to deliver (ARGB32 for PNG, RGB24 for
    // JPEG), so a matching format afterwards proves that the decoder asked for it.
    Image image{4, 4, kTexFormatRGBA32};
    int calls = 0;
    bool refuse = false;
};

// The picture's top row is the record's last.
Bytes TopLeft(const ImageReference& image)
{
    return imagetest::PixelBytes(image, 0, image.GetHeight() - 1);
}

// Indexed as [y][x] in record order, so the first row listed is the bottom one of the picture. A 1
// stands for a red pixel and a 0 for a white one.
const Bytes kPlaceholderRows[8] = {
    {0, 0, 0, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 1, 1, 1, 0, 0},
};

// The ASSERT macros return from this helper alone, so a caller's loop goes on to its next case.
// Checking the size first keeps the pixel loop inside the record.
void ExpectPlaceholder(const Image& image, const char* what)
{
    ASSERT_EQ(image.GetFormat(), kTexFormatRGB24) << what;
    ASSERT_EQ(image.GetWidth(), 8) << what;
    ASSERT_EQ(image.GetHeight(), 8) << what;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(imagetest::PixelBytes(image, x, y), kPlaceholderRows[y][x] ? Bytes({255, 0, 0}) : Bytes({255, 255, 255}))
                << what << " at " << x << "," << y;
}

// A 16x16 colour picture: four flat quadrants, red top-left, green top-right, blue
// bottom-left, white bottom-right (flat areas survive JPEG nearly unchanged).
std::vector<uint8_t> Quadrants()
{
    std::vector<uint8_t> rgb(16 * 16 * 3);
    const uint8_t colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Row 0 is the top. The index is two per lower half plus one per right half: x = 9, y = 3
    // gives 0 * 2 + 1 = 1, green, and x = 2, y = 12 gives 1 * 2 + 0 = 2, blue.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            std::memcpy(&rgb[(y * 16 + x) * 3], colors[(y / 8) * 2 + x / 8], 3);
    return rgb;
}
} // namespace

// Expected texels are written alpha first, then red, green, blue. Kinds without transparency must
// come out with alpha 255, and only the first two pixels of a row are compared, even for the
// picture that is 4 wide.
TEST(PNGDecode, EveryKindBecomesARGB32BottomRowFirst)
{
    struct Case
    {
        const char* name;
        PNGPicture picture;
        // ARGB32 texels of the picture's top row, then of its bottom row (2 pixels each).
        std::vector<Bytes> top, bottom;
    };
    PNGPicture grey = Picture(2, 2, PNG_COLOR_TYPE_GRAY, 8, {10, 20, 30, 40});
    // Two-bit levels spread over the full byte range in steps of 255 / 3 = 85, so 0, 1, 2, 3
    // become 0, 85, 170, 255. The bottom row starts with 3, 2 and therefore with 255, 170.
    PNGPicture grey2 = Picture(4, 2, PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    PNGPicture greyAlpha = Picture(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 1, 20, 2, 30, 3, 40, 4});
    PNGPicture palette = Picture(2, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 1});
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Shorter than the palette on purpose: entries 0 and 1 get alpha 0 and 128, while entry 2 has
    // none listed and must decode as opaque. Entry 0 keeps its red although its alpha is 0, so
    // colours are not multiplied by alpha.
    palette.transparency = {0, 128};
    PNGPicture palette4 = Picture(2, 2, PNG_COLOR_TYPE_PALETTE, 4, {2, 0, 1, 2});
    palette4.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    PNGPicture rgb = Picture(2, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    PNGPicture rgba = Picture(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    PNGPicture rgba16 = Picture(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, {});
    // Each sample is a high byte followed by the low byte 0xFF. The decoder keeps the high byte
    // and drops the low one: 0x01FF must give 0x01, where rounding would give 0x02.
    for (int i = 0; i < 16; i++)
        rgba16.samples.insert(rgba16.samples.end(), {(uint8_t)(0x10 * i + 1), 0xFF});
    // Big-endian samples again reduced to their high byte; 0x00FF is the telling one, since it
    // must become 0 and not 1.
    PNGPicture grey16 = Picture(2, 2, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0x00});

    const std::vector<Case> cases = {
        {"grey", grey, {{255, 10, 10, 10}, {255, 20, 20, 20}}, {{255, 30, 30, 30}, {255, 40, 40, 40}}},
        {"2-bit grey", grey2, {{255, 0, 0, 0}, {255, 85, 85, 85}}, {{255, 255, 255, 255}, {255, 170, 170, 170}}},
        {"grey with alpha", greyAlpha, {{1, 10, 10, 10}, {2, 20, 20, 20}}, {{3, 30, 30, 30}, {4, 40, 40, 40}}},
        {"palette with transparency", palette, {{0, 255, 0, 0}, {128, 0, 255, 0}}, {{255, 0, 0, 255}, {128, 0, 255, 0}}},
        {"4-bit palette", palette4, {{255, 0, 0, 255}, {255, 255, 0, 0}}, {{255, 0, 255, 0}, {255, 0, 0, 255}}},
        {"RGB", rgb, {{255, 1, 2, 3}, {255, 4, 5, 6}}, {{255, 7, 8, 9}, {255, 10, 11, 12}}},
        {"RGBA", rgba, {{4, 1, 2, 3}, {8, 5, 6, 7}}, {{12, 9, 10, 11}, {16, 13, 14, 15}}},
        {"16-bit RGBA", rgba16, {{0x31, 0x01, 0x11, 0x21}, {0x71, 0x41, 0x51, 0x61}}, {{0xB1, 0x81, 0x91, 0xA1}, {0xF1, 0xC1, 0xD1, 0xE1}}},
        {"16-bit grey", grey16, {{255, 0x12, 0x12, 0x12}, {255, 0xAB, 0xAB, 0xAB}}, {{255, 0, 0, 0}, {255, 0xFF, 0xFF, 0xFF}}},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> file = WritePNG(c.picture);
        ASSERT_FALSE(file.empty()) << c.name;
        // A new target for each case, so that a picture left over from the previous case cannot
        // satisfy the checks.
        RecordingTarget target;
        ASSERT_TRUE(LoadPNGIntoTarget(target, file.data(), file.size())) << c.name;
        const Image& image = target.image;
        ASSERT_EQ(image.GetFormat(), kTexFormatARGB32) << c.name;
        ASSERT_EQ(image.GetWidth(), (SInt32)c.picture.width) << c.name;
        ASSERT_EQ(image.GetHeight(), 2) << c.name;
        for (int x = 0; x < 2; x++)
        {
            EXPECT_EQ(imagetest::PixelBytes(image, x, 1), c.top[x]) << c.name << ", top row, pixel " << x;
            EXPECT_EQ(imagetest::PixelBytes(image, x, 0), c.bottom[x]) << c.name << ", bottom row, pixel " << x;
        }
    }
}

TEST(PNGDecode, InterlacedAndGammaPictures)
{
    // Adam7 interlacing works on 8x8 tiles, so 9 columns spill into a second tile and 7 rows leave
    // the first one incomplete; passes with partial rows are covered too.
    PNGPicture picture = Picture(9, 7, PNG_COLOR_TYPE_RGB, 8, {}, true);
    // Red is the pixel's index, 0 to 62, which is different for each pixel, so one put in the
    // wrong place by the interlace passes is noticed.
    for (uint32_t i = 0; i < 9 * 7; i++)
        picture.samples.insert(picture.samples.end(), {(uint8_t)i, (uint8_t)(i * 3), (uint8_t)(255 - i)});
    const std::vector<uint8_t> file = WritePNG(picture);
    RecordingTarget target;
    ASSERT_TRUE(LoadPNGIntoTarget(target, file.data(), file.size()));
    for (uint32_t y = 0; y < 7; y++)
        for (uint32_t x = 0; x < 9; x++)
        {
            const uint8_t i = (uint8_t)(y * 9 + x);
            ASSERT_EQ(imagetest::PixelBytes(target.image, x, 6 - y), (Bytes{255, i, (uint8_t)(i * 3), (uint8_t)(255 - i)}));
        }

    // File gamma 1.0 shown on a screen of gamma 2.0: mid grey brightens.
    PNGPicture linear = Picture(1, 1, PNG_COLOR_TYPE_GRAY, 8, {64});
    linear.gamma = 1.0;
    const std::vector<uint8_t> gammaFile = WritePNG(linear);
    ASSERT_TRUE(LoadPNGIntoTarget(target, gammaFile.data(), gammaFile.size()));
    // The exponent is 1 / (1.0 * 2.0) = 0.5: 64 / 255 is 0.251, its square root 0.501, and times
    // 255 that is about 128. Byte 1 is red, as byte 0 holds alpha.
    EXPECT_NEAR(imagetest::PixelBytes(target.image, 0, 0)[1], 128, 1);
}

TEST(JPEGDecode, ColourPicturesBecomeRGB24BottomRowFirst)
{
    for (bool progressive : {false, true})
    {
        // JPEG is lossy, so the source pixels cannot serve as the expected result. The same file
        // is decoded with bare libjpeg, and the loader has to agree with that byte for byte, for
        // baseline and progressive files alike.
        const std::vector<uint8_t> file = WriteJPEG(16, 16, 3, Quadrants(), 95, progressive);
        std::vector<uint8_t> bare;
        uint32_t w = 0, h = 0;
        int components = 0;
        ASSERT_TRUE(DecodeJPEGBare(file, bare, w, h, components));

        RecordingTarget target;
        ASSERT_TRUE(LoadJPEGIntoTarget(target, file.data(), file.size()));
        const Image& image = target.image;
        ASSERT_EQ(image.GetFormat(), kTexFormatRGB24);
        ASSERT_EQ(image.GetWidth(), 16);
        ASSERT_EQ(image.GetHeight(), 16);
        // Exactly libjpeg's pixels, rows reversed.
        for (int y = 0; y < 16; y++)
            ASSERT_EQ(0, std::memcmp(image.GetRowPtr(15 - y), &bare[y * 16 * 3], 16 * 3)) << "row " << y;
        // And the picture the right way up: red top-left, blue bottom-left.
        const Bytes topLeft = TopLeft(image), bottomLeft = imagetest::PixelBytes(image, 0, 0);
        // The memcmp above would pass for a wrong picture if both decodes shared the mistake, so
        // the corners are also held against the known colours, with a margin of 10 for compression
        // loss.
        EXPECT_GT(topLeft[0], 245);
        EXPECT_LT(topLeft[2], 10);
        EXPECT_GT(bottomLeft[2], 245);
        EXPECT_LT(bottomLeft[0], 10);
    }
}

TEST(JPEGDecode, CutShortDecodesWhatThereIs)
{
    // 64x64 of busy texture, so that the scan data is most of the file.
    std::vector<uint8_t> pixels(64 * 64 * 3);
    // Takes bits 24 to 31 of the product as a cheap scrambler: i = 0, 1, 2 give 0, 158, 60. Such
    // noise compresses badly, which keeps the scan data large.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i * 2654435761u >> 24);
    const std::vector<uint8_t> file = WriteJPEG(64, 64, 3, pixels, 95);
    std::vector<uint8_t> bare;
    uint32_t w = 0, h = 0;
    int components = 0;
    ASSERT_TRUE(DecodeJPEGBare(file, bare, w, h, components));

    LogCapture log;
    // The cut lands in the scan data, so the headers are whole and the decoder runs out of input
    // part-way through the pixels.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 4);
    RecordingTarget target;
    // Missing scan data counts as success with a logged warning, not as a failure; the log text is
    // printed if the load fails after all.
    ASSERT_TRUE(LoadJPEGIntoTarget(target, cut.data(), cut.size())) << log.Text();
    EXPECT_TRUE(log.Contains("Premature end of JPEG file"));
    // The top row came from real data.
    EXPECT_EQ(0, std::memcmp(target.image.GetRowPtr(63), bare.data(), 64 * 3));
}

TEST(ImageDecode, UndecodableDataGivesThePlaceholder)
{
    std::vector<uint8_t> greyPixels(8 * 8, 100);
    const std::vector<uint8_t> greyJPEG = WriteJPEG(8, 8, 1, greyPixels);
    const std::vector<uint8_t> png = WritePNG(Picture(2, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4}));
    const std::vector<uint8_t> truncatedPNG(png.begin(), png.begin() + png.size() / 2);
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    struct
    {
        const char* name;
        const std::vector<uint8_t>* bytes;
        // Kept apart from the vector so that a case can pass fewer bytes than it holds, as with
        // the 7 bytes of a whole PNG, one short of the 8-byte signature.
        size_t size;
    } cases[] = {
        {"greyscale JPEG", &greyJPEG, greyJPEG.size()},
        {"truncated PNG", &truncatedPNG, truncatedPNG.size()},
        {"fewer than 8 bytes of a PNG", &png, 7},
        {"neither format", &garbage, garbage.size()},
        {"no data", nullptr, 0},
    };
    LogCapture log;
    for (const auto& c : cases)
    {
        Image image(4, 4, kTexFormatARGB32);
        ImageRecordDecodeTarget target(image);
        const UInt8* data = c.bytes ? c.bytes->data() : nullptr;
        // Both single-format loaders have to report failure, yet LoadImageIntoTarget returns true
        // for the same bytes: there true means that the target was filled, if only with the
        // placeholder. The pixels are checked last because that call is the one that writes them.
        EXPECT_FALSE(LoadJPEGIntoTarget(target, data, c.size)) << c.name;
        EXPECT_FALSE(LoadPNGIntoTarget(target, data, c.size)) << c.name;
        EXPECT_TRUE(LoadImageIntoTarget(target, data, c.size)) << c.name;
        ExpectPlaceholder(image, c.name);
    }
}

TEST(ImageDecode, TargetTakesThePictureSizeAndFormat)
{
    LogCapture log; // libjpeg's word on the PNG
    Image image(4, 4, kTexFormatRGBA32);
    ImageRecordDecodeTarget target(image);
    const std::vector<uint8_t> png = WritePNG(Picture(3, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(LoadImageIntoTarget(target, png.data(), png.size()));
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetHeight(), 1);
    EXPECT_EQ(image.GetFormat(), kTexFormatARGB32);
    // The same target is used again, so the second decode has to replace the size and format left
    // by the first, going from 3x1 ARGB32 to 16x16 RGB24.
    const std::vector<uint8_t> jpeg = WriteJPEG(16, 16, 3, Quadrants());
    ASSERT_TRUE(LoadImageIntoTarget(target, jpeg.data(), jpeg.size()));
    EXPECT_EQ(image.GetWidth(), 16);
    EXPECT_EQ(image.GetFormat(), kTexFormatRGB24);
}

TEST(ImageDecode, RefusedSizesStopBeforeAnyWrite)
{
    const std::vector<uint8_t> png = WritePNG(Picture(2, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4}));
    const std::vector<uint8_t> jpeg = WriteJPEG(16, 16, 3, Quadrants());
    ImageDecodeLimits small;
    // A limit of 8 lets the 2-row PNG pass on height and fail on its patched width of 9, while the
    // 16x16 JPEG exceeds both limits. The huge headers are tried against the default limits
    // instead.
    small.maxWidth = small.maxHeight = 8;
    struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        ImageDecodeLimits limits;
    } cases[] = {
        {"PNG wider than the limit", WithPNGSize(png, 9, 2), small},
        {"JPEG larger than the limit", jpeg, small},
        {"PNG header of 2^31 - 1 square", WithPNGSize(png, 0x7FFFFFFF, 0x7FFFFFFF), ImageDecodeLimits()},
        {"JPEG header of 65000 square", WithJPEGSize(jpeg, 65000, 65000), ImageDecodeLimits()},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        RecordingTarget target;
        // Each file goes to both loaders: one turns it down as the wrong format, the other over
        // its size. Zero calls then shows that the size was judged from the header, before any
        // storage was requested.
        EXPECT_FALSE(LoadPNGIntoTarget(target, c.bytes.data(), c.bytes.size(), c.limits)) << c.name;
        EXPECT_FALSE(LoadJPEGIntoTarget(target, c.bytes.data(), c.bytes.size(), c.limits)) << c.name;
        EXPECT_EQ(target.calls, 0) << c.name;
        // Two messages are accepted because libpng may reject a header by itself before the
        // loader's own limit check is reached.
        EXPECT_TRUE(log.Contains("is larger than the largest texture") || log.Contains("libpng error")) << c.name;
    }

    // A target that refuses the size it is asked for gets nothing written.
    RecordingTarget refusing;
    refusing.refuse = true;
    EXPECT_FALSE(LoadPNGIntoTarget(refusing, png.data(), png.size()));
    EXPECT_FALSE(LoadJPEGIntoTarget(refusing, jpeg.data(), jpeg.size()));
    // One request from each loader: both got as far as asking for storage and gave up on the
    // refusal without asking again.
    EXPECT_EQ(refusing.calls, 2);
}

// Each format is encoded, then decoded twice: by bare libpng to check the file itself, and by the
// project's loader to check the round trip. A blit of the original into the decoded format
// provides the expected pixels in both cases.
TEST(PNGEncode, ChannelsAndRowOrder)
{
    struct
    {
        int format;
        int colorType;
    } cases[] = {
        {kTexFormatARGB32, PNG_COLOR_TYPE_RGB_ALPHA}, {kTexFormatRGBA32, PNG_COLOR_TYPE_RGB_ALPHA},
        {kTexFormatAlpha8, PNG_COLOR_TYPE_RGB_ALPHA}, {kTexFormatARGB4444, PNG_COLOR_TYPE_RGB_ALPHA},
        {kTexFormatRGB24, PNG_COLOR_TYPE_RGB},        {kTexFormatRGB565, PNG_COLOR_TYPE_RGB},
        {kTexFormatBGR24, PNG_COLOR_TYPE_RGB_ALPHA},
    };
    for (const auto& c : cases)
    {
        Image image(5, 3, c.format);
        const size_t bytes = (size_t)5 * 3 * GetBytesPerPixel(c.format);
        // The step 37 is odd, so none of the at most 60 bytes repeats and a swapped channel or row
        // changes the result.
        for (size_t i = 0; i < bytes; i++)
            image.GetImageData()[i] = (UInt8)(i * 37 + 11);
        // The byte already in the buffer must survive in front, which shows that the encoder
        // appends. It is removed afterwards so that offsets count from the PNG signature.
        std::vector<UInt8> png = {0xEE};
        ASSERT_TRUE(ConvertImageToPNGBuffer(image, png)) << c.format;
        ASSERT_EQ(png[0], 0xEE) << "appends";
        png.erase(png.begin());
        // Offset 25 is the colour type in the header: 8 bytes of signature, 4 of chunk length, 4
        // of chunk name, 4 of width, 4 of height and 1 of bit depth come before it.
        EXPECT_EQ(png[25], c.colorType) << c.format;

        // Bare libpng reads the top row first: the record's last row.
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(DecodePNGBare(png, rgba, w, h));
        Image expected(5, 3, kTexFormatRGBA32);
        expected.BlitFrom(image);
        for (int y = 0; y < 3; y++)
            EXPECT_EQ(0, std::memcmp(&rgba[y * 5 * 4], expected.GetRowPtr(2 - y), 5 * 4)) << c.format << " row " << y;

        // decode(encode(x)) = x, in the decoder's ARGB32.
        Image decoded;
        ImageRecordDecodeTarget target(decoded);
        ASSERT_TRUE(LoadPNGIntoTarget(target, png.data(), png.size()));
        // The decoder delivers ARGB32 whatever was encoded, so the original is converted to that
        // format before comparing; for RGB565 and ARGB4444 this includes widening the channels to
        // 8 bits.
        Image reference(5, 3, kTexFormatARGB32);
        reference.BlitFrom(image);
        EXPECT_TRUE(decoded.Equals(reference)) << c.format;
    }

    // An image without pixels fails and leaves the caller's buffer as it was.
    std::vector<UInt8> none;
    EXPECT_FALSE(ConvertImageToPNGBuffer(Image(0, 0, kTexFormatRGB24), none));
    EXPECT_TRUE(none.empty());
}

TEST(PNGEncode, ToFile)
{
    TempFolder folder("pngencode");
    Image image(2, 2, kTexFormatRGB24);
    image.ClearImage(ColorRGBA32(1, 2, 3, 4));
    const std::string path = folder / "shot.png";
    ASSERT_TRUE(ConvertImageToPNGFile(image, path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    const std::vector<UInt8> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<UInt8> expected;
    ASSERT_TRUE(ConvertImageToPNGBuffer(image, expected));
    EXPECT_EQ(written, expected);

    EXPECT_FALSE(ConvertImageToPNGFile(image, folder / "missing/shot.png"));
    // Nothing to encode: the opened file stays empty.
    EXPECT_FALSE(ConvertImageToPNGFile(Image(0, 0, kTexFormatRGB24), folder / "empty.png"));
    // A good stream proves that the file was created despite the failure, and the immediate end of
    // file proves that nothing was written to it.
    std::ifstream empty(folder / "empty.png", std::ios::binary);
    EXPECT_TRUE(empty.good());
    EXPECT_EQ(empty.peek(), std::ifstream::traits_type::eof());
}
