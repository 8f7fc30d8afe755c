// Movie textures: the texture a movie plays into, the frames uploaded into it and sampled
// on a real driver (the batch player's EGL context, llvmpipe), the stored form, and the
// frame step's movie hooks.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Video/MoviePlayback.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Video/MovieTestEncoder.h"

namespace
{
const TestYCbCr kRed = {81, 90, 240};
const TestYCbCr kGreen = {145, 54, 34};
const TestYCbCr kBlue = {41, 240, 110};

std::vector<UInt8> Movie320x240(std::vector<TestYCbCr> frames)
{
    TestMovieSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.frames = std::move(frames);
    return EncodeTestMovie(settings);
}

// Steps the clock and the frame step's movie hook until a frame reaches the texture.
bool NextFrame(MovieTexture& texture)
{
    const UInt32 before = texture.GetPlayback().GetFramesWritten();
    for (int i = 0; i < 20; i++)
    {
        TestClock::Advance(0.05);
        UpdateAllMovieTextures();
        if (texture.GetPlayback().GetFramesWritten() != before)
            return true;
    }
    return false;
}

class MovieTextureGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartHeadlessGfxDevice());
        GetGfxDevice()->SetViewport(0, 0, 64, 64);
    }
    void TearDown() override
    {
        StopHeadlessGfxDevice();
    }

    // Draws the texture over the whole frame with its texel scale, as a material would, and
    // reads the colour at the frame's centre and corners.
    static std::vector<std::array<int, 3>> DrawAndProbe(MovieTexture& texture)
    {
        GetGfxDevice()->SetTexture(0, texture.GetTextureID(), kTexDim2D);
        const Vector2f scale = texture.GetTexelScale();
        DrawTextureOverFrame(scale.x, scale.y);
        GetGfxDevice()->DisableTextureUnit(0);
        std::vector<std::array<int, 3>> probes;
        for (int p : {1, 32, 62})
        {
            UInt8 rgba[4] = {};
            gGL.glReadPixels(p, p, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            probes.push_back({rgba[0], rgba[1], rgba[2]});
        }
        return probes;
    }
};

void ExpectColour(const std::vector<std::array<int, 3>>& probes, int r, int g, int b)
{
    for (const std::array<int, 3>& c : probes)
    {
        EXPECT_NEAR(c[0], r, 12);
        EXPECT_NEAR(c[1], g, 12);
        EXPECT_NEAR(c[2], b, 12);
    }
}
} // namespace

TEST_F(MovieTextureGLTest, MovieOf320x240PlaysIntoA512x256TextureThatSamplesItsFrames)
{
    TestClock clock;
    const std::vector<UInt8> movie = Movie320x240({kRed, kGreen, kBlue});
    MovieTexture texture;
    texture.SetMovieData(movie.data(), movie.size());
    texture.OnAfterLoad(0);
    ASSERT_TRUE(texture.IsLoaded());
    EXPECT_EQ(texture.GetDataWidth(), 320);
    EXPECT_EQ(texture.GetDataHeight(), 240);
    EXPECT_EQ(texture.GetGLWidth(), 512);
    EXPECT_EQ(texture.GetGLHeight(), 256);
    EXPECT_FLOAT_EQ(texture.GetTexelScale().x, 0.625f);
    EXPECT_FLOAT_EQ(texture.GetTexelScale().y, 0.9375f);

    GetGfxDevice()->SetTexture(0, texture.GetTextureID(), kTexDim2D);
    GLint width = 0, height = 0;
    gGL.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gGL.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 256);
    ExpectColour(DrawAndProbe(texture), 0, 0, 0); // opaque black before the first frame

    texture.Play();
    ASSERT_TRUE(NextFrame(texture));
    ExpectColour(DrawAndProbe(texture), 255, 0, 0);
    ASSERT_TRUE(NextFrame(texture));
    ExpectColour(DrawAndProbe(texture), 0, 255, 0);

    // In GL: the spare column and row repeat the picture's edge; beyond them stays black.
    std::vector<UInt8> pixels((size_t)512 * 256 * 4);
    GetGfxDevice()->SetTexture(0, texture.GetTextureID(), kTexDim2D);
    gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gGL.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    auto at = [&](int x, int y) { return pixels.data() + ((size_t)y * 512 + (size_t)x) * 4; };
    EXPECT_NEAR(at(320, 100)[1], 255, 12);
    EXPECT_NEAR(at(100, 240)[1], 255, 12);
    EXPECT_EQ(at(321, 100)[1], 0);
    EXPECT_EQ(at(100, 241)[1], 0);
    EXPECT_EQ(at(500, 250)[3], 255);

    // The frame as an image record: the movie's size, the current colour.
    Image frame(320, 240, kTexFormatRGBA32);
    ASSERT_TRUE(texture.ExtractImage(&frame));
    EXPECT_NEAR(frame.GetImageData()[(120 * 320 + 160) * 4 + 1], 255, 12);
}

TEST_F(MovieTextureGLTest, LevelSwitchPausesAndQuitRewindsThroughTheFrameStepHooks)
{
    TestClock clock;
    const std::vector<UInt8> movie = Movie320x240({kRed, kGreen, kBlue});
    MovieTexture texture;
    texture.SetMovieData(movie.data(), movie.size());
    texture.OnAfterLoad(0);
    texture.Play();
    ASSERT_TRUE(NextFrame(texture));
    ASSERT_TRUE(NextFrame(texture));

    PauseAllMovies();
    EXPECT_FALSE(texture.IsPlaying());
    EXPECT_FALSE(NextFrame(texture)) << "a paused movie shows no new frames";

    StopAllMovies();
    texture.Play();
    ASSERT_TRUE(NextFrame(texture));
    ExpectColour(DrawAndProbe(texture), 255, 0, 0); // from the start again
}

TEST(MovieTexture, StoredFormKeepsTheMovieAndNewBytesStartOver)
{
    TestClock clock;
    const std::vector<UInt8> movie = Movie320x240({kBlue});
    MovieTexture texture;
    texture.SetMovieData(movie.data(), movie.size());
    texture.SetLoop(true);
    texture.SetAudioClipID(42);
    TypeTree tree;
    BuildClassTypeTree(texture, tree, 0);
    EXPECT_EQ(DescribeChildren(tree), "m_Name string -1 0x1\n"
                                      "m_MovieData vector -1 0x1\n"
                                      "m_Loop bool 1 0x0\n"
                                      "m_AudioClip PPtr<AudioClip> 8 0x10\n");
    std::vector<UInt8> bytes;
    SaveObjectToBytes(texture, bytes, 0);
    // Name length, byte count and bytes, the loop byte, the clip's two words: no padding.
    EXPECT_EQ(bytes.size(), 4u + 4u + movie.size() + 1u + 8u);

    MovieTexture copy;
    LoadObjectFromBytes(copy, bytes, 0);
    EXPECT_EQ(copy.GetMovieData(), movie);
    EXPECT_TRUE(copy.GetLoop());
    EXPECT_EQ(copy.GetAudioClipID(), 42);
    copy.OnAfterLoad(0);
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_TRUE(copy.GetPlayback().GetLoop());

    // Replacing the bytes of a parsed movie drops the parse that pointed into the old ones.
    const std::vector<UInt8> other = Movie320x240({kRed, kGreen});
    copy.SetMovieData(other.data(), other.size());
    EXPECT_FALSE(copy.IsLoaded());
    copy.Play();
    EXPECT_TRUE(copy.IsPlaying());
    EXPECT_TRUE(copy.IsReadyToPlay());

    // Damaged bytes: not loaded, no texture, playing does nothing.
    MovieTexture broken;
    const std::vector<UInt8> garbage(5000, 0x4f);
    broken.SetMovieData(garbage.data(), garbage.size());
    broken.Play();
    EXPECT_FALSE(broken.IsPlaying());
    EXPECT_EQ(broken.GetFrameBuffer(), nullptr);
}
