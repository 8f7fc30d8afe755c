/*
 * Checks textures that keep their pixels in memory, from setting up storage through pixel access
 * and saving to the GL upload. Tests fill a Texture2D, Cubemap, Texture3D or TextureRect, then
 * look at raw bytes, logged messages or the recorded GL calls. Textures whose size is not a power
 * of two get two enlarged copies, one scaled and one padded, and several tests follow those copies
 * to their own GL names. The storage tests either go through a whole data file or patch single
 * fields in a plain byte image, so their offsets depend on the order of the stored fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Graphics/TextureTestSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
class Texture2DTest : public RecordingTextureTest
{
};

// The tolerance is far below one 8-bit step of about 0.0039, so a channel that is off by a single
// level still fails.
void ExpectColorNear(const ColorRGBA& c, const ColorRGBA& want)
{
    EXPECT_NEAR(c.r, want.r, 1e-6f);
    EXPECT_NEAR(c.g, want.g, 1e-6f);
    EXPECT_NEAR(c.b, want.b, 1e-6f);
    EXPECT_NEAR(c.a, want.a, 1e-6f);
}

// Steps by two because a texture also uses its instance ID + 1 as a GL name for its second copy.
// With consecutive IDs, one texture's second name would be the next one's first. The counter is
// never reset, so IDs from here do not repeat within a run.
SInt32 NextInstanceID()
{
    static SInt32 next = 700000;
    next += 2;
    return next;
}

// Writes the texture into a data file of either byte order and loads it back.
Texture2D* RoundTripThroughDataFile(Texture2D& source, bool bigEndian)
{
    DataFileWriter::Options options;
    options.bigEndian = bigEndian;
    DataFileWriter writer(options);
    writer.AddObject(source, 1);
    const std::vector<UInt8> image = writer.Write();
    SerializedFile file;
    // The file is opened on the vector's own buffer, so the vector is declared first and outlives
    // it. A null result means that opening failed or that the object read is no Texture2D.
    // Otherwise the caller has to destroy the object.
    if (!file.OpenMemory("texture", image.data(), (SInt32)image.size(), 0))
        return nullptr;
    bool removed = false, byName = false;
    const TypeTree* tree = nullptr;
    return dynamic_object_cast<Texture2D>(file.LoadObjectData(1, NextInstanceID(), removed, tree, byName));
}

void PutInt(std::vector<UInt8>& bytes, size_t at, SInt32 value)
{
    // Copies bytes because the patched fields can sit at odd offsets such as 21 and 25. The value
    // goes in using the machine's own byte order, and the caller must leave four bytes after the
    // offset.
    memcpy(&bytes[at], &value, 4);
}
} // namespace

TEST_F(Texture2DTest, NonPowerOfTwoRGB24WithMipMaps)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(3, 3, kTexFormatRGB24, true, 1));
    // Level 0 takes 3 * 3 * 3 = 27 bytes and the 1x1 level 3 more, giving 30. The raw buffer holds
    // one extra pixel, hence 33. The enlarged copies are 4x4 with levels 4, 2 and 1, so GL sees
    // three levels where the data has two, and the texel size is 1/4, not 1/3.
    EXPECT_EQ(texture.GetCompleteImageSize(), 30);
    EXPECT_EQ(texture.GetRawImageDataSize(), 33u);
    EXPECT_EQ(texture.CountMipmaps(), 2);
    EXPECT_EQ(texture.GetGLMipCount(), 3);
    EXPECT_TRUE(texture.IsNonPowerOfTwo());
    EXPECT_EQ(texture.GetTextureID(), texture.GetInstanceID() + 1);
    EXPECT_EQ(texture.GetTexelSize().x, 0.25f);
    EXPECT_EQ(texture.GetTexelSize().y, 0.25f);
    EXPECT_EQ(texture.GetGLWidth(), 4);

    // Level 2 exists only in the upload chain: its one texel is the spare pixel.
    const ColorRGBA red(1, 0, 0, 1);
    LogCapture log;
    // Level 2 starts at byte 30, just past the stored image. The spare pixel keeps this write
    // inside the buffer.
    texture.SetPixels(0, 0, 1, 1, &red, 1, 2);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(texture.GetRawImageData()[30], 255);

    // Filling level 0 and applying fills both 4x4 copies and uploads them under two names.
    std::vector<ColorRGBA> colors(9, ColorRGBA(0, 1, 0, 1));
    texture.SetPixels(0, 0, 3, 3, colors.data(), 9, 0);
    // Empties the record of calls, so the count below covers Apply alone.
    TakeCalls();
    texture.Apply();
    const UploadImage& padded = texture.GetPaddedImage();
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(padded.data[(3 * 4 + x) * 3 + 1], 255) << x; // edges repeated
    // Three levels for each of the two copies.
    EXPECT_EQ(CallsOf("glTexImage2D").size(), 6u);
    EXPECT_TRUE(Device().IsTexture(texture.GetInstanceID()));
    EXPECT_TRUE(Device().IsTexture(texture.GetInstanceID() + 1));
}

TEST_F(Texture2DTest, InitTextureBounds)
{
    struct Case
    {
        int width, height, format;
        bool ok;
        const char* message;
    };
    // 10000 is the last size allowed, and zero is a valid empty size; only negative or larger
    // values are out of range. Compressed formats may be set up here although Resize refuses them
    // below.
    const Case cases[] = {
        {10000, 1, kTexFormatAlpha8, true, ""},
        {10001, 1, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {-1, 1, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {1, -1, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {0, 4, kTexFormatAlpha8, true, ""},
        {4, 4, 13, false, "TextureFormat is invalid!"},
        {4, 4, 0, false, "TextureFormat is invalid!"},
        {8, 8, kTexFormatDXT5, true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        Texture2D texture;
        LogCapture log;
        EXPECT_EQ(texture.InitTexture(c.width, c.height, c.format, false, 1), c.ok);
        if (c.ok)
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
    Texture2D texture;
    LogCapture log;
    // Format and size are ones InitTexture accepts, so the refusal comes from Resize's own rule
    // about compressed formats.
    EXPECT_FALSE(texture.Resize(8, 8, kTexFormatDXT5, false));
    EXPECT_TRUE(log.Contains("Can't resize to a compressed texture format"));
}

TEST_F(Texture2DTest, SizeRulesOfCubemapVolumeAndRectangle)
{
    LogCapture log;
    Cubemap cube;
    EXPECT_FALSE(cube.InitTexture(64, 32, kTexFormatRGB24, false, 1));
    EXPECT_TRUE(log.Contains("Cubemap faces must be square"));
    log.Clear();
    EXPECT_FALSE(cube.InitTexture(48, 48, kTexFormatRGB24, false, 1));
    EXPECT_TRUE(log.Contains("Texture has non-power of two size"));
    // The image count passed in is 1, yet a cube map has six faces regardless. The complete size
    // describes one face, 64 * 64 * 3 = 12288 bytes, and the raw size is six of those plus the
    // spare RGB pixel.
    ASSERT_TRUE(cube.InitTexture(64, 64, kTexFormatRGB24, false, 1));
    EXPECT_EQ(cube.GetImageCount(), 6);
    EXPECT_EQ(cube.GetCompleteImageSize(), 12288);
    EXPECT_EQ(cube.GetRawImageDataSize(), 6u * 12288u + 3u);

    Texture3D volume;
    log.Clear();
    // Depth has to be a power of two as well, so 24 slices fail although 32x32 is fine. The
    // complete size of the valid volume is again for one slice: 32 * 32 * 1 = 1024.
    EXPECT_FALSE(volume.InitTexture(32, 32, kTexFormatAlpha8, false, 24));
    EXPECT_TRUE(log.Contains("Texture has non-power of two size"));
    ASSERT_TRUE(volume.InitTexture(32, 32, kTexFormatAlpha8, false, 32));
    EXPECT_EQ(volume.GetImageCount(), 32);
    EXPECT_EQ(volume.GetCompleteImageSize(), 1024);

    TextureRect rect;
    EXPECT_TRUE(rect.InitTexture(2, 2, kTexFormatRGBA32, false, 1));
    log.Clear();
    EXPECT_FALSE(rect.InitTexture(3, 2, kTexFormatRGBA32, false, 1));
    EXPECT_TRUE(log.Contains("Texture has non-power of two size"));

    // Face 6 does not exist.
    log.Clear();
    // SetPixel shares its bounds check with reading, so the message names GetPixel even for a
    // write.
    cube.SetPixel(6, 0, 0, ColorRGBA(1, 1, 1, 1));
    EXPECT_TRUE(log.Contains("GetPixel called on an undefined image (valid values are 0 - 5"));
}

TEST_F(Texture2DTest, CubemapAndRectangleUploadClampTheirWrapMode)
{
    Cubemap cube;
    ASSERT_TRUE(cube.InitTexture(4, 4, kTexFormatRGBA32, true, 6));
    cube.UploadTexture(0, false);
    // A 4x4 face has levels 4, 2 and 1, so six faces make 18 uploads.
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 6 * 3);
    EXPECT_EQ(cube.GetWrapMode(), kTexWrapClamp);

    TextureRect rect;
    // Mip maps and a trilinear filter are both requested on purpose. A rectangle texture can have
    // neither in GL, so the upload must send a single level and choose a plain linear filter.
    ASSERT_TRUE(rect.InitTexture(4, 2, kTexFormatRGBA32, true, 1));
    rect.SetFilterMode(kTexFilterTrilinear);
    TakeCalls();
    rect.UploadTexture(0, false);
    // The recorded text shows pixel data as pointer 1 instead of its real address, which would
    // differ from run to run.
    EXPECT_EQ(CallsOf("glTexImage2D"), (CallList{GLCallText("glTexImage2D", GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, 4, 2, 0,
                                                            GL_RGBA, GL_UNSIGNED_BYTE, (const void*)1)}));
    EXPECT_EQ(rect.GetWrapMode(), kTexWrapClamp);
    // Level 0 only, so never a mip-map filter.
    EXPECT_EQ(CallsOf("glTexParameteri").back(),
              GLCallText("glTexParameteri", GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR));

    // Without cube-map support nothing is uploaded and nothing reported.
    GetGraphicsCaps().hasCubeMaps = false;
    LogCapture log;
    TakeCalls();
    cube.UploadTexture(0, false);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(log.Text(), "");
}

TEST_F(Texture2DTest, SingleTexelsWrapOrClampAndConvert)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(4, 2, kTexFormatARGB32, false, 1));
    memset(texture.GetRawImageData(), 0, 4 * 2 * 4);
    const ColorRGBA color(0.2f, 0.4f, 0.6f, 0.8f);
    struct Case
    {
        int wrap, x, column;
    };
    // Repeat takes the column modulo 4 with a non-negative result, so -1 and -5 both land in
    // column 3 and 4 lands in 0. Clamp moves to the nearest edge: -1 to 0 and 4 to 3.
    for (const Case& c : {Case{kTexWrapRepeat, -1, 3}, Case{kTexWrapClamp, -1, 0}, Case{kTexWrapRepeat, 4, 0},
                          Case{kTexWrapClamp, 4, 3}, Case{kTexWrapRepeat, -5, 3}})
    {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap << " x " << c.x);
        memset(texture.GetRawImageData(), 0, 4 * 2 * 4);
        texture.GetSettings().m_WrapMode = c.wrap;
        texture.SetPixel(0, c.x, 1, color);
        // Row 1 starts after the four texels of row 0, at four bytes each. For column 3 that is
        // byte (4 + 3) * 4 = 28.
        const UInt8* texel = texture.GetRawImageData() + (4 + c.column) * 4;
        // 0.8 * 255 = 204 is stored first, followed by red 51, green 102 and blue 153. The colours
        // were picked as whole 8-bit steps, so reading them back involves no rounding loss.
        EXPECT_EQ(texel[0], 204); // a first
        EXPECT_EQ(texel[1], 51);
        EXPECT_EQ(texel[2], 102);
        EXPECT_EQ(texel[3], 153);
        ExpectColorNear(texture.GetPixel(0, c.column, 1), ColorRGBA(51 / 255.f, 102 / 255.f, 153 / 255.f, 204 / 255.f));
    }

    LogCapture log;
    texture.SetPixel(1, 0, 0, color);
    EXPECT_TRUE(log.Contains("GetPixel called on an undefined image (valid values are 0 - 0"));
    // An image index outside the range reads as opaque white and touches no memory. Callers get a
    // usable colour and no separate error result.
    ExpectColorNear(texture.GetPixel(-1, 0, 0), ColorRGBA(1, 1, 1, 1));
}

// The two ways of reading differ for alpha-only textures. A stored 255 gives alpha 1 both times,
// but a single read returns colour channels of 1/255 and a block read returns 1. Replacing one
// with the other changes results.
TEST_F(Texture2DTest, Alpha8ReadsGreyOneByOneButWhiteInBlocks)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(2, 2, kTexFormatAlpha8, false, 1));
    memset(texture.GetRawImageData(), 255, 4);
    ExpectColorNear(texture.GetPixel(0, 1, 1), ColorRGBA(1 / 255.f, 1 / 255.f, 1 / 255.f, 1));
    ColorRGBA block[4];
    ASSERT_TRUE(texture.GetPixels(0, 0, 2, 2, 0, block));
    ExpectColorNear(block[3], ColorRGBA(1, 1, 1, 1));
}

TEST_F(Texture2DTest, BilinearSamplesHaveNoHalfTexelOffset)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(2, 2, kTexFormatRGB24, false, 1));
    const ColorRGBA texels[4] = {ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), ColorRGBA(0, 0, 1, 1),
                                 ColorRGBA(1, 1, 1, 1)};
    texture.SetPixels(0, 0, 2, 2, texels, 4, 0);
    // The coordinate is multiplied by the size with no shift. 1 * 2 = 2 wraps to texel 0 under
    // repeat, while under clamp it stops at the last column and row, texel 3.
    ExpectColorNear(texture.GetPixelBilinear(0, 0, 0), texels[0]);
    ExpectColorNear(texture.GetPixelBilinear(0, 1, 1), texels[0]);
    texture.SetWrapMode(kTexWrapClamp);
    ExpectColorNear(texture.GetPixelBilinear(0, 1, 1), texels[3]);
    // 0.25 * 2 = 0.5 lies halfway between columns 0 and 1, so red and green mix equally.
    // Subtracting half a texel first would give position 0 and pure red.
    ExpectColorNear(texture.GetPixelBilinear(0, 0.25f, 0), ColorRGBA(0.5f, 0.5f, 0, 1));
    // NaN is treated as 0, and a huge coordinate must be limited before it becomes an integer,
    // since converting 1e30 directly is undefined. Clamped, it ends in the last row, column 0,
    // which is texel 2.
    ExpectColorNear(texture.GetPixelBilinear(0, std::nanf(""), std::nanf("")), texels[0]);
    ExpectColorNear(texture.GetPixelBilinear(0, 0, 1e30f), texels[2]);
}

TEST_F(Texture2DTest, BlockAccessChecks)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(4, 4, kTexFormatRGB24, true, 1));
    const ColorRGBA colors[16] = {};
    ColorRGBA out[16];
    struct Case
    {
        int x, y, w, h, count, level;
        const char* message;
    };
    // A zero width returns quietly even with a height of -3, so the empty test comes before the
    // sign test. Four texels are needed for 2x2, so an array of 3 is refused. Levels 0 to 2 exist
    // for 4x4, so 3 is invalid. x 3 with width 2 would end at column 5 of 4. The last row fills
    // level 1 exactly, showing that bounds follow the level's size.
    const Case cases[] = {
        {0, 0, 0, -3, 0, 0, ""},
        {0, 0, -1, 1, 16, 0, "Width and height must be positive"},
        {0, 0, 2, 2, 3, 0, "Array size must be at least width*height"},
        {0, 0, 1, 1, 1, 3, "Invalid mip level"},
        {3, 0, 2, 1, 2, 0, "Texture rectangle is out of bounds"},
        {-1, 0, 1, 1, 1, 0, "Texture rectangle is out of bounds"},
        {0, 0, 2, 2, 4, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " level " << c.level);
        LogCapture log;
        texture.SetPixels(c.x, c.y, c.w, c.h, colors, c.count, c.level);
        if (c.message[0] == '\0')
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
    Texture2D dxt;
    ASSERT_TRUE(dxt.InitTexture(4, 4, kTexFormatDXT1, false, 1));
    LogCapture log;
    // Single texels cannot be taken from compressed blocks by this call, so it fails with a
    // message and returns false.
    EXPECT_FALSE(dxt.GetPixels(0, 0, 1, 1, 0, out));
    EXPECT_TRUE(log.Contains("Unsupported image format - the texture needs to be either ARGB32, RGB24 or Alpha8"));
    log.Clear();
    dxt.RebuildMipMaps();
    EXPECT_EQ(log.Text(), ""); // no mip maps: nothing to rebuild
}

TEST_F(Texture2DTest, StoredFormInBothByteOrders)
{
    // What the texture holds in memory on a machine of the file's byte order: 16-bit texels
    // in that order, byte formats as they are.
    struct Case
    {
        int format;
        bool unitsSwapped;
    };
    for (const Case& c : {Case{kTexFormatRGB565, true}, Case{kTexFormatRGB24, false}, Case{kTexFormatAlpha16, false}})
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "format " << c.format << (bigEndian ? " big" : " little"));
            Texture2D source;
            ASSERT_TRUE(source.InitTexture(5, 3, c.format, true, 1));
            source.SetName("bricks");
            source.GetSettings().m_Aniso = 7;
            source.GetSettings().m_MipBias = -0.5f;
            const int bytes = source.GetCompleteImageSize();
            std::vector<UInt8> native(bytes);
            // Neighbouring bytes always differ, and no value comes back within 256 bytes, so a
            // swap left out or done twice cannot go unnoticed.
            for (int i = 0; i < bytes; i++)
                native[i] = (UInt8)(i * 7 + 1);
            memcpy(source.GetRawImageData(), native.data(), bytes);
            // Imitates a texture made on a big-endian machine, where each 16-bit texel lies the
            // other way round. Loading must swap it back to the native order, which assumes the
            // tests run on a little-endian machine. For the byte formats any swap at all would
            // make the final comparison fail.
            if (bigEndian && c.unitsSwapped)
                for (int i = 0; i + 1 < bytes; i += 2)
                    std::swap(source.GetRawImageData()[i], source.GetRawImageData()[i + 1]);

            Texture2D* read = RoundTripThroughDataFile(source, bigEndian);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->GetName(), "bricks");
            EXPECT_EQ(read->GetDataWidth(), 5);
            EXPECT_EQ(read->GetDataHeight(), 3);
            EXPECT_EQ(read->GetTextureFormat(), c.format);
            EXPECT_TRUE(read->HasMipMap());
            EXPECT_EQ(read->GetImageCount(), 1);
            EXPECT_EQ(read->GetDimension(), kTexDim2D);
            EXPECT_EQ(read->GetAnisoLevel(), 7);
            EXPECT_EQ(read->GetMipMapBias(), -0.5f);
            ASSERT_EQ(read->GetCompleteImageSize(), bytes);
            EXPECT_EQ(std::vector<UInt8>(read->GetRawImageData(), read->GetRawImageData() + bytes), native);
            // The power-of-two copies are ready for the upload.
            EXPECT_TRUE(read->IsNonPowerOfTwo());
            // Width 5 is enlarged to the next power of two, 8. Nothing here asked for an upload,
            // so loading itself prepares the copies.
            EXPECT_EQ(read->GetScaledImage().width, 8);
            // Each pass owns the object it loaded and has to destroy it.
            UnpersistAndDeleteObject(read);
        }
}

TEST_F(Texture2DTest, TypeTreeOfTheStoredForm)
{
    Texture2D texture;
    TypeTree tree;
    BuildClassTypeTree(texture, tree, 0);
    // Tests below rely on this order for their byte offsets. With an empty name taking 4 bytes,
    // the width is at 4, the height at 8, the complete size at 12, the format at 16 and the
    // one-byte mip flag at 20. The image count then follows directly at 21 and the dimension at
    // 25.
    EXPECT_EQ(DescribeChildren(tree), "m_Name string -1 0x1\n"
                                      "m_Width int 4 0x10\n"
                                      "m_Height int 4 0x10\n"
                                      "m_CompleteImageSize int 4 0x10\n"
                                      "m_TextureFormat int 4 0x1\n"
                                      "m_MipMap bool 1 0x10\n"
                                      "m_ImageCount int 4 0x10\n"
                                      "m_TextureDimension int 4 0x1\n"
                                      "m_TextureSettings GLTextureSettings 16 0x0\n"
                                      "image data TypelessData -1 0x1\n");
}

TEST_F(Texture2DTest, DamagedStoredFormsLeaveAnEmptyTexture)
{
    Texture2D source;
    // Two images of 4 * 4 * 4 = 64 bytes each, so the stored data is 128 bytes long and the count
    // can be checked against it.
    ASSERT_TRUE(source.InitTexture(4, 4, kTexFormatRGBA32, false, 2));
    memset(source.GetRawImageData(), 9, source.GetRawImageDataSize());
    const std::vector<UInt8> good = WritePositional(source);
    // Field offsets after the 4-byte empty name.
    const size_t width = 4, completeSize = 12, imageCount = 21;
    struct Case
    {
        size_t at;
        SInt32 value;
    };
    // Each value contradicts the other fields or the length of the data. The count 0x40000000
    // times 64 bytes is 2^36, which wraps to 0 in 32 bits, so a check that multiplies in 32 bits
    // would see a small size.
    for (const Case& c : {Case{width, 5000}, Case{width, -4}, Case{completeSize, 8}, Case{completeSize, 1 << 30},
                          Case{imageCount, 3}, Case{imageCount, -1}, Case{imageCount, 0x40000000}})
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.at << " value " << c.value);
        std::vector<UInt8> bytes = good;
        PutInt(bytes, c.at, c.value);
        Texture2D read;
        LogCapture log;
        ReadPositional(read, bytes);
        EXPECT_TRUE(log.Contains("Texture data is damaged")) << log.Text();
        // Pixels, size and count are dropped together. A leftover width without data would lead
        // later reads to a null buffer.
        EXPECT_EQ(read.GetRawImageData(), nullptr);
        EXPECT_EQ(read.GetDataWidth(), 0);
        EXPECT_EQ(read.GetImageCount(), 0);
        // Still safe to use.
        read.UploadTexture(0, false);
        ExpectColorNear(read.GetPixel(0, 0, 0), ColorRGBA(1, 1, 1, 1));
    }
    // Without pixels the data cannot bound the image count: a huge one is refused too.
    Texture2D empty;
    // With a height of 0 one image takes no bytes, so any count times zero matches the empty data.
    // The length test cannot catch this, and a separate one reports it.
    ASSERT_TRUE(empty.InitTexture(3, 0, kTexFormatRGB24, false, 1));
    std::vector<UInt8> emptyBytes = WritePositional(empty);
    PutInt(emptyBytes, imageCount, 1 << 30);
    {
        Texture2D read;
        LogCapture log;
        ReadPositional(read, emptyBytes);
        EXPECT_TRUE(log.Contains("without pixels")) << log.Text();
    }

    // Zero pixels wide but with mip levels below: the levels after the first hold bytes, the
    // first none, and reading it for the upload copies once ran past the data.
    for (const bool mipMaps : {true, false})
    {
        SCOPED_TRACE(mipMaps ? "mip-mapped" : "one level");
        Texture2D thin;
        ASSERT_TRUE(thin.InitTexture(0, 12, kTexFormatRGB24, mipMaps, 1));
        Texture2D read;
        ReadPositional(read, WritePositional(thin));
        UInt8 pixels[12 * 3] = {};
        ImageReference destination(1, 12, 3, kTexFormatRGB24, pixels);
        // The destination is one pixel wide while the source has no columns, so there is nothing
        // to copy and the call must say so by returning false.
        EXPECT_FALSE(read.ExtractImage(&destination, 0));
        read.UploadTexture(0, false);
    }

    Texture2D read;
    ReadPositional(read, good);
    ASSERT_NE(read.GetRawImageData(), nullptr);
    // Index 127 is the last byte of the second image. Finding 9 there shows that the undamaged
    // bytes load completely, so the failures above come from the patched fields alone.
    EXPECT_EQ(read.GetRawImageData()[4 * 4 * 4 * 2 - 1], 9);
}

TEST_F(Texture2DTest, MasterLimitReuploadsTexturesWithTopLevelsSkipped)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(16, 16, kTexFormatRGBA32, true, 1));
    texture.Apply();
    TakeCalls();
    // A limit of 2 leaves out levels 16 and 8, so uploading starts with 4x4 and sends 4, 2 and 1.
    // Changing the limit acts on textures already uploaded: the old GL texture is deleted and
    // defined again at its new size.
    Texture::SetMasterTextureLimit(2);
    const CallList uploads = CallsOf("glTexImage2D");
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0], GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                     (const void*)1));
    EXPECT_EQ(m_GL.CountOf("glDeleteTextures"), 1);
}

TEST_F(Texture2DTest, ApplyReplacesContentsAndReuploadDefinesThemAnew)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(8, 8, kTexFormatRGB24, true, 1));
    texture.Apply();
    // 8x8 has levels 8, 4, 2 and 1. The first Apply defines storage for each; the second finds it
    // in place and only replaces the contents. Reupload starts over, deleting the texture first.
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 4);
    TakeCalls();
    texture.Apply();
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 0);
    EXPECT_EQ(m_GL.CountOf("glTexSubImage2D"), 4);
    TakeCalls();
    texture.Reupload();
    EXPECT_EQ(m_GL.CountOf("glDeleteTextures"), 1);
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 4);
}

TEST_F(Texture2DTest, NonPowerOfTwoDXTCopies)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(10, 6, kTexFormatDXT1, false, 1));
    const size_t bytes = (size_t)texture.GetCompleteImageSize();
    // Sizes round up to whole 4x4 blocks: 10x6 needs 3 by 2 blocks at 8 bytes each, 48 bytes in
    // total.
    ASSERT_EQ(bytes, 3u * 2u * 8u);
    // Every block solid red (both colours red, all indices 0).
    const UInt8 red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    for (size_t b = 0; b < bytes; b += 8)
        memcpy(texture.GetRawImageData() + b, red, 8);
    texture.ApplyKeepMipMaps();
    const UploadImage& scaled = texture.GetScaledImage();
    const UploadImage& padded = texture.GetPaddedImage();
    // Scaling has to work on single texels, so this copy is decoded to RGBA32 at 16x8. Padding
    // only adds blocks, which lets the other copy stay compressed with 4 by 2 blocks.
    EXPECT_EQ(scaled.format, kTexFormatRGBA32);
    EXPECT_EQ(scaled.width, 16);
    EXPECT_EQ(scaled.height, 8);
    EXPECT_EQ(padded.format, kTexFormatDXT1);
    ASSERT_EQ(padded.imageSize, 4 * 2 * 8);
    // Block rows of 4: the stored 3x2 blocks at the top left, a zero block after each row.
    for (int row = 0; row < 2; row++)
        for (int column = 0; column < 4; column++)
        {
            const UInt8* block = padded.data + (row * 4 + column) * 8;
            for (int i = 0; i < 8; i++)
                EXPECT_EQ(block[i], column < 3 ? red[i] : 0) << row << "," << column;
        }
    // The scaled copy is the decoded red everywhere, corners included.
    std::vector<UInt8> decoded(12 * 8 * 4);
    DecompressDXTImage(kTexFormatDXT1, 10, 6, texture.GetRawImageData(), 12, 8, decoded.data());
    // Compares the last texel, row 7 and column 15 of the 16 wide copy, the one furthest from the
    // stored data.
    EXPECT_EQ(0, memcmp(scaled.data + (7 * 16 + 15) * 4, decoded.data(), 4));
    EXPECT_EQ(decoded[0], 255);
    EXPECT_EQ(decoded[1], 0);
    // Without mip maps each copy is one upload, and each goes through the call that fits its
    // format.
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 1);
    EXPECT_EQ(m_GL.CountOf("glCompressedTexImage2DARB"), 1);
}

TEST_F(Texture2DTest, StoredDimensionOneIsTwoAndOthersDoNotUpload)
{
    Texture2D source;
    ASSERT_TRUE(source.InitTexture(4, 4, kTexFormatAlpha8, false, 1));
    const size_t dimension = 25; // after the empty name and the fields before it
    // A stored 1 is read as an ordinary 2D texture and uploads normally. A 3 loads, but uploading
    // it is refused with a message and no GL call.
    for (SInt32 stored : {1, 3})
    {
        SCOPED_TRACE(stored);
        std::vector<UInt8> bytes = WritePositional(source);
        PutInt(bytes, dimension, stored);
        Texture2D read;
        ReadPositional(read, bytes);
        // Capture begins after loading, so the message tested below must come from the upload and
        // not from reading.
        LogCapture log;
        TakeCalls();
        read.ApplyKeepMipMaps();
        if (stored == 1)
        {
            EXPECT_EQ(read.GetDimension(), kTexDim2D);
            EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 1);
        }
        else
        {
            EXPECT_TRUE(log.Contains("Incorrect texture dimension!"));
            EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 0);
        }
    }
}
