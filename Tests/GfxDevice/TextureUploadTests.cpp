// Texture upload through the recording GL table: which levels reach GL, in which form.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/TexturesGL.h"
#include "Runtime/Graphics/Image.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

namespace
{
// Fixture for uploads and sampler state. The tests pass zero-filled or simple data, because they
// compare the recorded calls: level, format, size and whether there is a pixel pointer. The pixel
// values themselves are not compared.
class TextureUploadTest : public RecordingDeviceTest
{
protected:
    // Runs before every test, so a test may change a capability freely. maxAnisoLevel 8 is the cap
    // behind the expected anisotropy values, and maxTextureSize 4096 leaves the textures alone
    // until a test lowers it.
    TextureUploadTest()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasS3TCCompression = true;
        caps.hasPackedPixels = true;
        caps.hasEdgeClamp = true;
        caps.hasAnisoFilter = true;
        caps.maxAnisoLevel = 8;
        caps.maxTextureSize = 4096;
    }

    // A whole chain of `levels` levels of a format, zero-filled.
    static std::vector<UInt8> Chain(int width, int height, int format, int levels)
    {
        // The 16 bytes beyond the chain keep a read slightly past the last level inside the
        // buffer.
        return std::vector<UInt8>((size_t)GetMipChainSize(width, height, format, levels) + 16);
    }

    // Matches from the start of the call up to its bracket, so glTexParameteri leaves out
    // glTexParameterfv, and glTexImage2D leaves out the compressed and sub-image calls.
    CallList CallsOf(const std::string& name) const
    {
        CallList out;
        for (const std::string& call : m_GL.Calls())
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                out.push_back(call);
        return out;
    }
};

// The pointer 1 stands for non-null pixel data: real levels lie at other addresses and still have
// to match. A null pointer in the expected text means storage without data.
std::string CompressedImage(int level, GLenum internal, int w, int h, int bytes)
{
    return GLCallText("glCompressedTexImage2DARB", GL_TEXTURE_2D, level, internal, w, h, 0, bytes, (const void*)1);
}
} // namespace

TEST_F(TextureUploadTest, MasterLimitSkipsTopLevelsOfCompressedTextures)
{
    struct Case
    {
        int size;
        int format;
        int levels;
        int limit;
        int firstSize; // size uploaded as GL level 0
        int glLevels;
    };
    // For compressed formats the limit is lowered until the first level kept is at least 4 wide,
    // the edge of a DXT block. Each skipped level takes one off the count: 9 - 2 = 7 in the first
    // row, 5 - 2 = 3 in the second, where only two of the three levels asked for are skipped, and
    // 4 - 1 = 3 in the third.
    const Case cases[] = {
        {256, kTexFormatDXT1, 9, 2, 64, 7},  // 64x64 becomes level 0, the 1x1 level 6
        {16, kTexFormatDXT5, 5, 3, 4, 3},    // 16 >> 3 = 2 is too small, 16 >> 2 = 4 fits
        {8, kTexFormatDXT5, 4, 3, 4, 3},     // 8 >> 1 = 4
        {64, kTexFormatDXT1, 1, 2, 64, 1},   // the only level stays
        {64, kTexFormatRGBA32, 7, 2, 16, 5}, // uncompressed: the limit as it is
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " format " << c.format << " limit " << c.limit);
        const std::vector<UInt8> data = Chain(c.size, c.size, c.format, c.levels);
        m_GL.Clear();
        // The flag before the limit is true to define the levels anew; false asks for existing
        // ones to be replaced.
        Device().UploadTexture2D(10 + c.size + c.format, kTexDim2D, data.data(), c.size, c.size, c.format, c.levels,
                                 true, c.limit);
        const char* call = IsCompressedDXTTextureFormat(c.format) ? "glCompressedTexImage2DARB" : "glTexImage2D";
        const CallList uploads = CallsOf(call);
        // Fatal on a mismatch, since front() and back() below need at least one upload.
        ASSERT_EQ((int)uploads.size(), c.glLevels);
        const GLTextureFormat gl = GetGLTextureFormat(c.format);
        if (IsCompressedDXTTextureFormat(c.format))
        {
            // The byte count has to follow the level that became level 0. For 64x64 DXT1 that is
            // 16 x 16 blocks of 8 bytes, 2048 in all.
            EXPECT_EQ(uploads.front(), CompressedImage(0, gl.internalFormat, c.firstSize, c.firstSize,
                                                       (int)GetCompressedLevelSize(c.firstSize, c.firstSize, c.format)));
            // With a single level the last upload is also the first, 64x64 and not 1x1.
            if (c.levels > 1)
            {
                // A 1x1 level still takes a whole block, so its size is that of one block and not
                // of one pixel.
                EXPECT_EQ(uploads.back(), CompressedImage(c.glLevels - 1, gl.internalFormat, 1, 1,
                                                          (int)GetDXTBlockBytes(c.format)));
            }
        }
        else
            EXPECT_EQ(uploads.front(), GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, (int)gl.internalFormat, c.firstSize,
                                                  c.firstSize, 0, gl.pixelFormat, gl.pixelType, (const void*)1));
    }
}

TEST_F(TextureUploadTest, BindsOnUnitZeroAndSetsUnpackStateOnce)
{
    // Sizes 4, 2 and 1 in three-byte pixels make rows of 12, 6 and 3 bytes. GL's default unpack
    // alignment of 4 would expect the shorter rows padded to 8 and 4, hence the alignment of 1
    // checked below.
    const std::vector<UInt8> data = Chain(4, 4, kTexFormatRGB24, 3);
    Device().UploadTexture2D(7, kTexDim2D, data.data(), 4, 4, kTexFormatRGB24, 3, false, 0);
    EXPECT_EQ(Device().GetState().textures[0].texture, 7);
    // Two calls for three levels: the unpack state is set once per upload, not once per level.
    EXPECT_EQ(m_GL.CountOf("glPixelStorei"), 2);
    EXPECT_EQ(CallsOf("glPixelStorei"), (CallList{GLCallText("glPixelStorei", GL_UNPACK_ROW_LENGTH, 0),
                                                  GLCallText("glPixelStorei", GL_UNPACK_ALIGNMENT, 1)}));
    // A name that is no GL texture yet is defined even when a replacement was asked for.
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 3);
    EXPECT_EQ(m_GL.CountOf("glTexSubImage2D"), 0);

    LogCapture log;
    m_GL.Clear();
    // Texture 7 exists by now, but a 3D dimension does not belong in a 2D upload: it is logged and
    // no level is defined.
    Device().UploadTexture2D(7, kTexDim3D, data.data(), 4, 4, kTexFormatRGB24, 3, false, 0);
    EXPECT_TRUE(log.Contains("Incorrect texture dimension!"));
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 0);
}

TEST_F(TextureUploadTest, ReuploadReplacesLevelsButDefinesTinyCompressedOnes)
{
    const std::vector<UInt8> dxt = Chain(16, 16, kTexFormatDXT1, 5);
    // Creates the texture, so the second upload finds a GL name and can replace levels. The calls
    // made here are cleared before anything is counted.
    Device().UploadTexture2D(3, kTexDim2D, dxt.data(), 16, 16, kTexFormatDXT1, 5, true, 0);
    m_GL.Clear();
    Device().UploadTexture2D(3, kTexDim2D, dxt.data(), 16, 16, kTexFormatDXT1, 5, false, 0);
    // 16x16, 8x8, 4x4 replaced; 2x2 and 1x1 defined anew.
    EXPECT_EQ(m_GL.CountOf("glCompressedTexSubImage2DARB"), 3);
    // Levels smaller than a 4x4 block are defined in full instead of being replaced in part. Both
    // carry 8 bytes, one DXT1 block.
    EXPECT_EQ(CallsOf("glCompressedTexImage2DARB"),
              (CallList{CompressedImage(3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2, 2, 8),
                        CompressedImage(4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 1, 8)}));

    // Uncompressed levels have no block size to respect, so 8, 4, 2 and 1 are all replaced.
    const std::vector<UInt8> rgb = Chain(8, 8, kTexFormatRGB24, 4);
    Device().UploadTexture2D(4, kTexDim2D, rgb.data(), 8, 8, kTexFormatRGB24, 4, true, 0);
    m_GL.Clear();
    Device().UploadTexture2D(4, kTexDim2D, rgb.data(), 8, 8, kTexFormatRGB24, 4, false, 0);
    EXPECT_EQ(m_GL.CountOf("glTexSubImage2D"), 4);
    EXPECT_EQ(m_GL.CountOf("glTexImage2D"), 0);
}

TEST_F(TextureUploadTest, FormatsGLCannotTakeAreDecodedOrConverted)
{
    struct Case
    {
        bool s3tc;
        bool packed;
        int format;
        int uploadedAs;
    };
    // Without S3TC the DXT3 data is decoded to RGBA32. Without packed pixels ARGB32 and RGB565
    // become RGBA32 and BGR24 becomes RGB24, while Alpha16 goes up unchanged. ARGB32 also stays as
    // it is once packed pixels are there.
    const Case cases[] = {
        {false, true, kTexFormatDXT3, kTexFormatRGBA32},  {true, false, kTexFormatARGB32, kTexFormatRGBA32},
        {true, false, kTexFormatBGR24, kTexFormatRGB24},  {true, false, kTexFormatRGB565, kTexFormatRGBA32},
        {true, true, kTexFormatARGB32, kTexFormatARGB32}, {true, false, kTexFormatAlpha16, kTexFormatAlpha16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // Both capabilities are set in every pass, so no row inherits them from the one before.
        GetGraphicsCaps().hasS3TCCompression = c.s3tc;
        GetGraphicsCaps().hasPackedPixels = c.packed;
        const std::vector<UInt8> data = Chain(8, 8, c.format, 1);
        m_GL.Clear();
        // ARGB32 occurs in two rows and so reuses a texture id. The flag must be true here, or the
        // second of them would replace the level through glTexSubImage2D and leave the list below
        // empty.
        Device().UploadTexture2D(30 + c.format, kTexDim2D, data.data(), 8, 8, c.format, 1, true, 0);
        const GLTextureFormat gl = GetGLTextureFormat(c.uploadedAs);
        // Comparing the whole list also shows that there was exactly one upload.
        EXPECT_EQ(CallsOf("glTexImage2D"), (CallList{GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, (int)gl.internalFormat, 8, 8,
                                                                0, gl.pixelFormat, gl.pixelType, (const void*)1)}));
    }
}

TEST_F(TextureUploadTest, OversizedTexturesDropTopLevelsAndGLErrorsAreReported)
{
    GetGraphicsCaps().maxTextureSize = 1024;
    // 2048 down to 1 makes 12 levels. With the limit at 1024 the top one is dropped, which leaves
    // 11 with 1024x1024 as level 0.
    const std::vector<UInt8> data = Chain(2048, 2048, kTexFormatAlpha8, 12);
    LogCapture log;
    Device().UploadTexture2D(5, kTexDim2D, data.data(), 2048, 2048, kTexFormatAlpha8, 12, true, 0);
    EXPECT_TRUE(log.Contains("exceeds the maximum texture size 1024"));
    const CallList uploads = CallsOf("glTexImage2D");
    ASSERT_EQ(uploads.size(), 11u);
    EXPECT_EQ(uploads.front(),
              GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, GL_ALPHA, 1024, 1024, 0, GL_ALPHA, GL_UNSIGNED_BYTE, (const void*)1));

    // Without smaller levels the only one is shrunk to fit.
    log.Clear();
    m_GL.Clear();
    const std::vector<UInt8> single = Chain(2048, 512, kTexFormatRGB24, 1);
    // Both sides are halved together, 2048x512 to 1024x256, although 512 would fit by itself. That
    // keeps the proportions.
    Device().UploadTexture2D(8, kTexDim2D, single.data(), 2048, 512, kTexFormatRGB24, 1, false, 0);
    EXPECT_TRUE(log.Contains("uploading it at 1024x256")) << log.Text();
    EXPECT_EQ(CallsOf("glTexImage2D"), (CallList{GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB, 1024, 256, 0,
                                                            GL_RGB, GL_UNSIGNED_BYTE, (const void*)1)}));

    // What GL refuses anyway is reported once and cleared.
    log.Clear();
    // Two errors are waiting. The log names the first, and the queue must be empty afterwards, or
    // the leftover would be blamed on a later call.
    m_GL.pendingErrors = {GL_OUT_OF_MEMORY, GL_INVALID_VALUE};
    Device().UploadTexture2D(6, kTexDim2D, data.data(), 16, 16, kTexFormatAlpha8, 1, true, 0);
    EXPECT_EQ(log.Count("Texture upload failed: out of memory"), 1u);
    EXPECT_TRUE(m_GL.pendingErrors.empty());
}

TEST_F(TextureUploadTest, SamplerParameters)
{
    // The anisotropy of 16 is cut to maxAnisoLevel, 8. As there are no mip levels, the minifying
    // filter is plain GL_LINEAR; with a mipmap filter GL would treat a texture without its full
    // chain as incomplete.
    Device().SetTextureParams(9, kTexDim2D, 2, 1, 16, false);
    EXPECT_EQ(CallsOf("glTexParameteri"),
              (CallList{GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8),
                        GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                        GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                        GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                        GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)}));
    m_GL.Clear();
    // A 3D texture has a third wrap direction, R. No anisotropy call is expected here although 4
    // is asked for, and with mip levels the minifying filter is a mipmap one.
    Device().SetTextureParams(9, kTexDim3D, 0, 0, 4, true);
    EXPECT_EQ(CallsOf("glTexParameteri"),
              (CallList{GLCallText("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT),
                        GLCallText("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT),
                        GLCallText("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT),
                        GLCallText("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST),
                        GLCallText("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST)}));
}

// A driver that cannot filter rectangle textures anisotropically gets level 1 for them, also
// where the level asked for is higher (forced by the quality level, or the texture's own);
// other targets keep theirs, and elsewhere rectangle textures keep theirs.
TEST_F(TextureUploadTest, RectangleTexturesGetNoAnisotropyWhereTheDriverCannotFilterThem)
{
    struct Case
    {
        bool quirk;
        int dimension;
        int asked;
        int set;
    };
    // With the quirk a rectangle texture gets 1 whatever is asked. In the other rows only the cap
    // of 8 applies: 9 becomes 8, while 4 and 2 pass unchanged.
    const Case cases[] = {
        {true, kTexDimRect, 9, 1},  {true, kTexDimRect, 16, 1}, {true, kTexDimRect, 1, 1},
        {true, kTexDim2D, 9, 8},    {true, kTexDimCube, 4, 4},  {false, kTexDimRect, 9, 8},
        {false, kTexDimRect, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "quirk " << c.quirk << ", dimension " << c.dimension << ", asked " << c.asked);
        GetGraphicsCaps().disableRectTextureAniso = c.quirk;
        m_GL.Clear();
        Device().SetTextureParams(12, c.dimension, 1, 1, c.asked, false);
        const CallList calls = CallsOf("glTexParameteri");
        // Stops before front() and back() would read an empty list.
        ASSERT_FALSE(calls.empty());
        // Anisotropy is the first parameter set and the minifying filter the last, so these two
        // positions are enough to check both.
        EXPECT_EQ(calls.front(),
                  GLCallText("glTexParameteri", GetGLTextureTarget(c.dimension), GL_TEXTURE_MAX_ANISOTROPY_EXT, c.set));
        // The rest of the sampler state is as asked.
        EXPECT_EQ(calls.back(), GLCallText("glTexParameteri", GetGLTextureTarget(c.dimension), GL_TEXTURE_MIN_FILTER,
                                           GL_LINEAR));
    }
}

TEST_F(TextureUploadTest, CubeFacesInOrderWithEveryLevel)
{
    // Distance in bytes from one face to the next; the six faces lie back to back, each with its
    // whole mip chain.
    const int faceBytes = (int)GetMipChainSize(4, 4, kTexFormatRGBA32, 3);
    std::vector<UInt8> data((size_t)faceBytes * 6);
    Device().UploadTextureCube(11, data.data(), faceBytes, 4, kTexFormatRGBA32, 3);
    const CallList uploads = CallsOf("glTexImage2D");
    // Six faces of three levels. A call's index is face * 3 + level, so 17 is face 5, negative Z,
    // at level 2, which is 1x1.
    ASSERT_EQ(uploads.size(), 18u);
    EXPECT_EQ(uploads[0], GLCallText("glTexImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA, 4, 4, 0, GL_RGBA,
                                     GL_UNSIGNED_BYTE, (const void*)1));
    EXPECT_EQ(uploads[17], GLCallText("glTexImage2D", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 2, GL_RGBA, 1, 1, 0, GL_RGBA,
                                      GL_UNSIGNED_BYTE, (const void*)1));
    EXPECT_EQ(Device().GetState().textures[0].dimension, kTexDimCUBE);
}

TEST_F(TextureUploadTest, FrameBufferReadsIntoImagesOfThreeFormats)
{
    // Three of these formats can be read into; RGBA32 is the one refused, with false returned and
    // no glReadPixels.
    for (int format : {kTexFormatAlpha8, kTexFormatRGB24, kTexFormatARGB32, kTexFormatRGBA32})
    {
        SCOPED_TRACE(format);
        Image image(8, 4, format);
        m_GL.Clear();
        const bool read = Device().ReadPixelsToImage(image, 0, 0, 2, 2, 1, 1);
        EXPECT_EQ(read, format != kTexFormatRGBA32);
        EXPECT_EQ(m_GL.CountOf("glReadPixels"), read ? 1 : 0);
        // The row length must be back at 0 after a refused read too, or later reads would be laid
        // out with this image's width.
        EXPECT_EQ(CallsOf("glPixelStorei").back(), GLCallText("glPixelStorei", GL_PACK_ROW_LENGTH, 0));
    }
}

TEST_F(TextureUploadTest, SubRectanglesConvertOnlyWithoutPackedPixels)
{
    // 3 x 2 pixels of 4 bytes take 24 bytes; 4 more follow them.
    std::vector<UInt8> argb(3 * 2 * 4 + 4);
    for (size_t i = 0; i < argb.size(); i++)
        argb[i] = (UInt8)i;
    // Level 1, offset 2,3 and size 3x2. With packed pixels the ARGB bytes go to GL unconverted,
    // described as GL_BGRA with GL_UNSIGNED_INT_8_8_8_8.
    Device().UploadTextureSubData2D(12, argb.data(), 1, 2, 3, 3, 2, kTexFormatARGB32);
    EXPECT_EQ(CallsOf("glTexSubImage2D"), (CallList{GLCallText("glTexSubImage2D", GL_TEXTURE_2D, 1, 2, 3, 3, 2, GL_BGRA,
                                                               GL_UNSIGNED_INT_8_8_8_8, (const void*)1)}));
    GetGraphicsCaps().hasPackedPixels = false;
    m_GL.Clear();
    // The same rectangle now has to be converted, which shows in the format pair GL_RGBA and
    // GL_UNSIGNED_BYTE; level, offset and size stay the same.
    Device().UploadTextureSubData2D(12, argb.data(), 1, 2, 3, 3, 2, kTexFormatARGB32);
    EXPECT_EQ(CallsOf("glTexSubImage2D"), (CallList{GLCallText("glTexSubImage2D", GL_TEXTURE_2D, 1, 2, 3, 3, 2, GL_RGBA,
                                                               GL_UNSIGNED_BYTE, (const void*)1)}));

    m_GL.Clear();
    const float border[4] = {0, 0, 0, 1};
    Device().SetTextureBorderClamp(12, kTexDim2D, border);
    // A 2D texture gets the border mode for S and T only. The colour has four components and so
    // goes through the separate glTexParameterfv call counted below.
    EXPECT_EQ(CallsOf("glTexParameteri"),
              (CallList{GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER),
                        GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER)}));
    EXPECT_EQ(m_GL.CountOf("glTexParameterfv"), 1);
}
