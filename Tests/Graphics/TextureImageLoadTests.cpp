#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureImageLoad.h"
#include "Tests/Common/AllocationPeak.h"
#include "Tests/Common/ImageFixtures.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/TextureTestSupport.h"

using namespace imagefixtures;

namespace
{
using Bytes = std::vector<UInt8>;

// What a refused picture may cost at most: the decoders' own records and buffers, far
// below any picture the hostile headers claim.
const long long kRefusalBound = 8ll << 20;

// A 4x4 ARGB32 texture with mip maps and a picture of its own, to see that a refused
// picture leaves it alone.
void MakeKnownTexture(Texture2D& texture)
{
    ASSERT_TRUE(texture.InitTexture(4, 4, kTexFormatARGB32, true, 1));
    for (int i = 0; i < texture.GetCompleteImageSize(); i++)
        texture.GetRawImageData()[i] = (UInt8)(i * 7 + 3);
}

Bytes PixelsOf(const Texture2D& texture)
{
    return Bytes(texture.GetRawImageData(), texture.GetRawImageData() + texture.GetCompleteImageSize());
}

// A picture of noise: its compressed data is nearly as long as its pixels.
std::vector<uint8_t> Noise(size_t count)
{
    std::vector<uint8_t> bytes(count);
    UInt32 state = 12345;
    for (uint8_t& b : bytes)
    {
        state = state * 1103515245u + 12345u;
        b = (uint8_t)(state >> 16);
    }
    return bytes;
}

// A complete picture of zeros, 10000 x 10000 RGBA: under 400 KB of file, 400 MB of pixels.
std::vector<uint8_t> ZeroPNGBomb(UInt32 width, UInt32 height)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendTo, NoFlush);
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::vector<uint8_t> row((size_t)width * 4, 0);
    for (UInt32 y = 0; y < height; y++)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A small PNG whose last chunk before the end claims 2^31 - 1 bytes that are not there.
std::vector<uint8_t> PNGWithHugeChunk()
{
    std::vector<uint8_t> png = WritePNG(Picture(1, 1, PNG_COLOR_TYPE_GRAY, 8, {7}));
    // Signature and IHDR (8 + 25 bytes), then an ancillary chunk with nothing after its type.
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);
    const uint8_t chunk[8] = {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'};
    out.insert(out.end(), chunk, chunk + 8);
    out.resize(out.size() + 16, 'x');
    return out;
}

// A progressive JPEG whose first scan (the colours' first pass, one coefficient a block) is
// repeated until the file has thousands of scans that pass over little each.
std::vector<uint8_t> JPEGWithRepeatedScans(int repeats)
{
    return WithScanRepeated(WriteJPEG(64, 64, 3, Noise(64 * 64 * 3), 90, true), 0, repeats);
}

// 512 x 512, its last scan (a refinement of every coefficient of the brightness) repeated: a
// hundred scans, within the scan limit, passing over the picture some fifty times.
std::vector<uint8_t> ManyPassJPEG(int repeats)
{
    static const std::vector<uint8_t> picture = WriteJPEG(512, 512, 3, Noise(512 * 512 * 3), 90, true);
    return WithScanRepeated(picture, -1, repeats);
}

void ExpectPlaceholder(const Texture2D& texture, const char* what)
{
    EXPECT_EQ(texture.GetDataWidth(), 8) << what;
    EXPECT_EQ(texture.GetDataHeight(), 8) << what;
    EXPECT_EQ(texture.GetTextureFormat(), kTexFormatRGB24) << what;
}

void ExpectPeakBelow(const AllocationPeak& peak, long long bound)
{
    if (AllocationPeak::Available())
    {
        EXPECT_LT(peak.Peak(), bound);
    }
}

class TextureImageLoadWithDevice : public RecordingTextureTest
{
};
} // namespace

// The batch player has no device: nothing a hostile picture claims is allocated, each is
// reported, the decoders leave the texture as it was and LoadImage gives the placeholder.
TEST(TextureImageLoad, HostilePicturesAreRefusedBeforeTheyCost)
{
    const std::vector<uint8_t> tinyPNG = WritePNG(Picture(2, 2, PNG_COLOR_TYPE_RGB, 8, Noise(12)));
    const std::vector<uint8_t> smallJPEG = WriteJPEG(16, 16, 3, Noise(16 * 16 * 3));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* report;
    };
    const Case cases[] = {
        {"PNG of 75 bytes claiming 10000 x 10000", WithPNGSize(tinyPNG, 10000, 10000), "is far too short"},
        {"JPEG of 1 KB claiming 10000 x 10000", WithJPEGSize(smallJPEG, 10000, 10000), "is far too short"},
        {"complete 10000 x 10000 PNG of zeros", ZeroPNGBomb(10000, 10000), "more than the 256 MB"},
        {"PNG chunk claiming 2 GB", PNGWithHugeChunk(), "claims 2147483647 bytes, more than the 16 left"},
        {"progressive JPEG with 2000 scans", JPEGWithRepeatedScans(2000), "more than 100 scans"},
        {"progressive JPEG of 100 scans, 90 of them over the whole picture", ManyPassJPEG(90),
         "coefficients more than 16 times"},
    };
    ASSERT_LT(cases[0].bytes.size(), 100u);
    ASSERT_LT(cases[1].bytes.size(), 2048u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        Texture2D texture;
        MakeKnownTexture(texture);
        const Bytes before = PixelsOf(texture);
        LogCapture log;
        AllocationPeak peak;
        EXPECT_FALSE(LoadPNGIntoTexture(texture, c.bytes.data(), c.bytes.size(), GetScriptPictureLimits()));
        EXPECT_FALSE(LoadJPEGIntoTexture(texture, c.bytes.data(), c.bytes.size(), GetScriptPictureLimits()));
        EXPECT_EQ(texture.GetDataWidth(), 4);
        EXPECT_EQ(texture.GetTextureFormat(), kTexFormatARGB32);
        EXPECT_EQ(PixelsOf(texture), before);
        EXPECT_TRUE(LoadImageIntoTexture(texture, c.bytes.data(), c.bytes.size(), GetScriptPictureLimits()));
        ExpectPlaceholder(texture, c.name);
        EXPECT_TRUE(log.Contains(c.report)) << log.Text();
        ExpectPeakBelow(peak, kRefusalBound);
    }
}

// Damage found after the picture was made (its data fails its checksum, or the file ends
// where the next chunk should start): the texture keeps its own.
TEST(TextureImageLoad, DamageFoundWhileDecodingLeavesTheTexture)
{
    const std::vector<uint8_t> whole = WritePNG(Picture(64, 64, PNG_COLOR_TYPE_RGB, 8, Noise(64 * 64 * 3)));
    std::vector<uint8_t> damaged = whole;
    damaged[damaged.size() / 2] ^= 0x55;
    // Signature, IHDR and IDAT; no end chunk.
    std::vector<uint8_t> endless(whole.begin(), whole.end() - 12);
    for (const std::vector<uint8_t>& png : {damaged, endless})
    {
        Texture2D texture;
        MakeKnownTexture(texture);
        const Bytes before = PixelsOf(texture);
        LogCapture log;
        EXPECT_FALSE(LoadPNGIntoTexture(texture, png.data(), png.size(), GetScriptPictureLimits()));
        EXPECT_EQ(texture.GetDataWidth(), 4);
        EXPECT_EQ(PixelsOf(texture), before);
        EXPECT_TRUE(log.Contains("libpng error: ")) << log.Text();
    }
}

// Progressions within the bounds decode: the encoder's own, and one that refines the
// brightness a few times more.
TEST(TextureImageLoad, ProgressiveJPEGWithinTheBoundsDecodes)
{
    for (int repeats : {0, 5})
    {
        SCOPED_TRACE(repeats);
        const std::vector<uint8_t> jpeg = ManyPassJPEG(repeats);
        Texture2D texture;
        MakeKnownTexture(texture);
        LogCapture log;
        EXPECT_TRUE(LoadJPEGIntoTexture(texture, jpeg.data(), jpeg.size(), GetScriptPictureLimits()));
        EXPECT_EQ(texture.GetDataWidth(), 512);
        EXPECT_EQ(texture.GetTextureFormat(), kTexFormatRGB24);
        EXPECT_FALSE(log.Contains("not decoded")) << log.Text();
    }
}

TEST(TextureImageLoad, WholePictureTakesItsSizeAndKeepsTheMipMapChoice)
{
    std::vector<uint8_t> png;
    Texture2D texture;
    MakeKnownTexture(texture);
    png = WritePNG(Picture(64, 64, PNG_COLOR_TYPE_RGB, 8, Noise(64 * 64 * 3)));
    ASSERT_TRUE(LoadPNGIntoTexture(texture, png.data(), png.size(), GetScriptPictureLimits()));
    EXPECT_EQ(texture.GetDataWidth(), 64);
    EXPECT_EQ(texture.GetTextureFormat(), kTexFormatARGB32);
    EXPECT_TRUE(texture.HasMipMap());
}

// Upload copies of a non-power-of-two texture are only made where they can be uploaded.
TEST(TextureImageLoad, NoUploadCopiesWithoutADevice)
{
    AllocationPeak peak;
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(1000, 600, kTexFormatARGB32, true, 1));
    texture.Apply();
    EXPECT_EQ(texture.GetScaledImage().data, nullptr);
    EXPECT_EQ(texture.GetPaddedImage().data, nullptr);
    EXPECT_EQ(texture.GetGLWidth(), 1024);
    ExpectPeakBelow(peak, (long long)Texture2D::MemoryForSize(1000, 600, kTexFormatARGB32, true, false) + 65536);
    const ImageDecodeLimits limits = GetScriptPictureLimits();
    EXPECT_EQ(limits.maxWidth, 10000);
    EXPECT_EQ(limits.maxBytes, kScriptPictureBudgetBytes);
}

TEST_F(TextureImageLoadWithDevice, LimitsFollowTheDeviceAndCountTheUploadCopies)
{
    EXPECT_EQ(GetScriptPictureLimits().maxWidth, 4096);
    EXPECT_EQ(GetScriptPictureLimits().maxHeight, 4096);

    // 100 x 100 is not a power of two: with a device it costs two 128 x 128 copies as well.
    const std::vector<uint8_t> png = WritePNG(Picture(100, 100, PNG_COLOR_TYPE_RGB, 8, Noise(100 * 100 * 3)));
    const UInt64 pixels = Texture2D::MemoryForSize(100, 100, kTexFormatARGB32, true, false);
    const UInt64 withCopies = Texture2D::MemoryForSize(100, 100, kTexFormatARGB32, true, true);
    ASSERT_GT(withCopies, 2 * pixels);
    Texture2D texture;
    MakeKnownTexture(texture);
    const Bytes before = PixelsOf(texture);

    ImageDecodeLimits limits = GetScriptPictureLimits();
    limits.maxBytes = pixels;
    {
        LogCapture log;
        EXPECT_FALSE(LoadPNGIntoTexture(texture, png.data(), png.size(), limits));
        EXPECT_TRUE(log.Contains("a picture may use")) << log.Text();
        EXPECT_EQ(PixelsOf(texture), before);
    }

    // Within the budget the load, the copies and the upload together stay inside it.
    limits.maxBytes = withCopies;
    AllocationPeak peak;
    EXPECT_TRUE(LoadImageIntoTexture(texture, png.data(), png.size(), limits));
    EXPECT_EQ(texture.GetDataWidth(), 100);
    ASSERT_NE(texture.GetScaledImage().data, nullptr);
    EXPECT_EQ(texture.GetScaledImage().width, 128);
    EXPECT_TRUE(Device().IsTexture(texture.GetInstanceID() + 1));
    ExpectPeakBelow(peak, (long long)withCopies + (1 << 20));

    // Larger than the device takes: refused from the header.
    LogCapture log;
    const std::vector<uint8_t> wide = WithPNGSize(png, 5000, 10);
    EXPECT_FALSE(LoadPNGIntoTexture(texture, wide.data(), wide.size(), GetScriptPictureLimits()));
    EXPECT_TRUE(log.Contains("larger than the largest texture, 4096x4096")) << log.Text();
}

// A texture made or loaded before the device existed gets its copies at its first upload.
TEST_F(TextureImageLoadWithDevice, CopiesAreMadeAtTheFirstUpload)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(3, 5, kTexFormatRGB24, false, 1));
    EXPECT_EQ(texture.GetScaledImage().data, nullptr);
    std::memset(texture.GetRawImageData(), 200, (size_t)texture.GetCompleteImageSize());
    TakeCalls();
    texture.Reupload();
    ASSERT_NE(texture.GetPaddedImage().data, nullptr);
    EXPECT_EQ(texture.GetPaddedImage().data[4 * 8 * 3 - 1], 200); // the padded corner repeats the edge
    EXPECT_EQ(CallsOf("glTexImage2D").size(), 2u);
}
