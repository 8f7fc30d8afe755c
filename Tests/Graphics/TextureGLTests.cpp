// Textures on a real driver: the batch player's EGL context on Mesa's surfaceless platform
// (llvmpipe on the test machines), read back with glGetTexImage and glReadPixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/Common/LogCapture.h"

namespace
{
class TextureGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartHeadlessGfxDevice());
        GetGfxDevice()->SetViewport(0, 0, 64, 64);
    }
    void TearDown() override
    {
        Texture::SetMasterTextureLimit(0);
        StopHeadlessGfxDevice();
    }

    // Level `level` of the GL texture as RGBA bytes.
    static std::vector<UInt8> ReadLevel(SInt32 texture, int level, int width, int height)
    {
        GetGfxDevice()->SetTexture(0, texture, kTexDim2D);
        std::vector<UInt8> pixels((size_t)width * height * 4);
        gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gGL.glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

// Level `level` of image 0 converted to RGBA bytes on the CPU.
std::vector<UInt8> ExpectedLevel(Texture2D& texture, int level)
{
    ImageReference source;
    EXPECT_TRUE(texture.GetImageReference(&source, 0, level));
    Image rgba(source.GetWidth(), source.GetHeight(), kTexFormatRGBA32);
    rgba.BlitFrom(source);
    return std::vector<UInt8>(rgba.GetImageData(), rgba.GetImageData() + (size_t)rgba.GetWidth() * rgba.GetHeight() * 4);
}
} // namespace

TEST_F(TextureGLTest, LargeMipMappedTextureUploadsEveryLevelAndSamples)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(2048, 2048, kTexFormatARGB32, true, 1));
    // Quadrants of solid colours (kept by every level) under a fine pattern (changed by each).
    UInt8* p = texture.GetRawImageData();
    for (int y = 0; y < 2048; y++)
        for (int x = 0; x < 2048; x++, p += 4)
        {
            const bool right = x >= 1024, top = y >= 1024;
            p[0] = 255;
            p[1] = right ? 220 : 20;
            p[2] = top ? 200 : 40;
            p[3] = (UInt8)((x ^ y) & 0x0f);
        }
    texture.Apply();
    ASSERT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(ReadLevel(texture.GetInstanceID(), 0, 2048, 2048), ExpectedLevel(texture, 0));
    EXPECT_EQ(ReadLevel(texture.GetInstanceID(), 6, 32, 32), ExpectedLevel(texture, 6));

    // Drawn 64 pixels wide, the sampler picks a small level; each quadrant keeps its colour.
    texture.SetFilterMode(kTexFilterNearest);
    GetGfxDevice()->SetTexture(0, texture.GetInstanceID(), kTexDim2D);
    DrawTextureOverFrame(1, 1);
    struct Probe
    {
        int x, y;
        UInt8 r, g;
    };
    for (const Probe& probe : {Probe{8, 8, 20, 40}, Probe{56, 8, 220, 40}, Probe{8, 56, 20, 200}, Probe{56, 56, 220, 200}})
    {
        UInt8 rgba[4] = {};
        gGL.glReadPixels(probe.x, probe.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_NEAR(rgba[0], probe.r, 1) << probe.x << "," << probe.y;
        EXPECT_NEAR(rgba[1], probe.g, 1) << probe.x << "," << probe.y;
    }

    // The master texture limit re-uploads from level 1: GL level 0 is then 1024 wide.
    Texture::SetMasterTextureLimit(1);
    GLint width = 0;
    GetGfxDevice()->SetTexture(0, texture.GetInstanceID(), kTexDim2D);
    gGL.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(ReadLevel(texture.GetInstanceID(), 5, 32, 32), ExpectedLevel(texture, 6));
}

TEST_F(TextureGLTest, CompressedLevelsDecodedWithoutS3TC)
{
    GraphicsCaps saved = GetGraphicsCaps();
    GetGraphicsCaps().hasS3TCCompression = false;
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(8, 8, kTexFormatDXT1, true, 1));
    // Every block: colour 0 pure red, colour 1 pure blue, all texels colour 1 but one row of 0.
    UInt8* blocks = texture.GetRawImageData();
    const size_t bytes = (size_t)texture.GetCompleteImageSize();
    for (size_t b = 0; b + 8 <= bytes; b += 8)
    {
        const UInt8 block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0x55, 0x55};
        memcpy(blocks + b, block, 8);
    }
    texture.ApplyKeepMipMaps();
    EXPECT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);
    for (int level : {0, 2, 3})
    {
        SCOPED_TRACE(level);
        const int size = 8 >> level;
        std::vector<UInt8> decoded(16 * 4 * 4);
        DecompressDXTImage(kTexFormatDXT1, 4, 4, blocks, 4, 4, decoded.data());
        const std::vector<UInt8> read = ReadLevel(texture.GetInstanceID(), level, size, size);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                EXPECT_EQ(0, memcmp(&read[(size_t)(y * size + x) * 4], &decoded[(size_t)((y % 4) * 4 + x % 4) * 4], 4))
                    << x << "," << y;
    }
    GetGraphicsCaps() = saved;
}

TEST_F(TextureGLTest, ReadPixelsClipsToTheFrameAndTheTexture)
{
    // The frame: red on the left half, a green quad drawn over the right half.
    const float red[4] = {1, 0, 0, 1};
    GfxDevice& device = *GetGfxDevice();
    device.Clear(true, false, red, 1.0f);
    LoadPixelMatrix(Rectf(0, 0, 64, 64), device, true, false);
    device.SetCullMode(kCullOff);
    device.SetDepthState(kFuncDisabled, kDepthWriteOff);
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(0, 1, 0, 1);
    device.ImmediateVertex(32, 0, 0);
    device.ImmediateVertex(64, 0, 0);
    device.ImmediateVertex(64, 64, 0);
    device.ImmediateVertex(32, 64, 0);
    device.ImmediateEnd();

    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(16, 16, kTexFormatRGB24, false, 1));
    auto texel = [&](int x, int y) { return texture.GetRawImageData() + (y * 16 + x) * 3; };
    auto clear = [&] { memset(texture.GetRawImageData(), 7, 16 * 16 * 3); };

    // x = -10, width 20: ten columns from window column 0 into texture column 0.
    clear();
    texture.ReadPixels(0, -10, 0, 20, 2, 0, 0, false, false);
    EXPECT_EQ(texel(0, 0)[0], 255);
    EXPECT_EQ(texel(9, 1)[0], 255);
    EXPECT_EQ(texel(10, 0)[0], 7);

    // A destination left of and below the texture reads further into the frame instead.
    clear();
    texture.ReadPixels(0, 30, 0, 8, 2, -3, -1, false, false);
    EXPECT_EQ(texel(0, 0)[1], 255); // window (33, 1): green
    EXPECT_EQ(texel(0, 0)[0], 0);
    EXPECT_EQ(texel(4, 0)[1], 255);
    EXPECT_EQ(texel(5, 0)[0], 7);
    EXPECT_EQ(texel(0, 1)[0], 7);

    // Past the texture's right edge the width is cut.
    clear();
    texture.ReadPixels(0, 0, 0, 40, 1, 10, 15, false, false);
    EXPECT_EQ(texel(15, 15)[0], 255);
    EXPECT_EQ(texel(9, 15)[0], 7);

    LogCapture log;
    clear();
    texture.ReadPixels(-1, 0, 0, 4, 4, 0, 0, false, false);
    EXPECT_TRUE(log.Contains("ReadPixels called on undefined image -1 (valid values are 0 - 0"));
    EXPECT_EQ(texel(0, 0)[0], 7);

    Texture2D alpha;
    ASSERT_TRUE(alpha.InitTexture(4, 4, kTexFormatAlpha8, false, 1));
    alpha.ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
    EXPECT_TRUE(log.Contains("Unsupported image format - the texture needs to be ARGB32 or RGB24"));
    EXPECT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(TextureGLTest, ANewDeviceGetsEveryTextureAgain)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(4, 4, kTexFormatRGB24, false, 1));
    for (int i = 0; i < 48; i++)
        texture.GetRawImageData()[i] = (UInt8)(i * 5);
    texture.Apply();
    const std::vector<UInt8> before = ReadLevel(texture.GetInstanceID(), 0, 4, 4);

    StopHeadlessGfxDevice();
    ASSERT_TRUE(InitializeGfxDeviceAndTextures());
    EXPECT_TRUE(GetGfxDevice()->IsTexture(texture.GetInstanceID()));
    EXPECT_EQ(ReadLevel(texture.GetInstanceID(), 0, 4, 4), before);
    EXPECT_EQ(before, ExpectedLevel(texture, 0));
}
