// The windowed player as the composition root wires it: the screen manager and the graphics
// device together, on SDL's offscreen video driver (no display). Every window gets a context
// that shares the master's objects and becomes current, the frame's present swaps it,
// screenshots read it, and releasing the window leaves the master current. Runs only from its ctest entry (ZORVA_OFFSCREEN_TEST=1),
// which selects the driver before SDL starts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <png.h>
#include <string>
#include <utility>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "PlatformDependent/Linux/WindowedServices.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/TempFolder.h"

namespace
{
std::vector<UInt8> ReadRGB(const std::string& path, png_uint_32& width, png_uint_32& height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    std::vector<UInt8> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    width = image.width;
    height = image.height;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        pixels.clear();
    return pixels;
}

std::vector<GLint> Viewport()
{
    std::vector<GLint> v(4);
    gGL.glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// The windowed player's services, the window system and the device on the master context.
class WindowedGfx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* flag = getenv("ZORVA_OFFSCREEN_TEST");
        if (flag == nullptr || std::string(flag) != "1")
            GTEST_SKIP() << "needs the offscreen video driver of its ctest entry";
        ASSERT_TRUE(ComposePlayer(PlayerMode::kWindowed));
        SetPreferencesFile("");
        std::string error;
        ASSERT_TRUE(StartWindowSystem(error)) << error;
        GetEngineServices().setGfxBatchMode(false);
        ASSERT_TRUE(GetEngineServices().initializeGfxDevice());
    }
    void TearDown() override { ResetPlayerComposition(); }
};
} // namespace

TEST_F(WindowedGfx, EachWindowGetsASharedCurrentContextThatPresentsAndScreenshotsRead)
{
    EngineServices& engine = InstallSeam<EngineServices>();
    GLContextHandle* master = MasterGraphicsContext();
    GfxDevice& device = *GetGfxDevice();
    // A texture of the master, to be seen from the window contexts.
    device.SetTexture(0, 42, kTexDim2D);
    const unsigned char texel[4] = {1, 2, 3, 4};
    gGL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    const GLuint texture = device.FindGLTextureName(42);

    ScreenManager& screen = GetScreenManager();
    ASSERT_TRUE(screen.SetResolution(160, 120, false, 0));
    GLContextHandle* first = GetCurrentGLContext();
    ASSERT_NE(first, master);
    EXPECT_EQ(GetGLContextWindow(first), GetWindowSystem()->GetWindow());
    EXPECT_TRUE(gGL.glIsTexture(texture));
    EXPECT_EQ(Viewport(), (std::vector<GLint>{0, 0, 160, 120}));
    unsigned char pixel[4] = {9, 9, 9, 9};
    gGL.glReadPixels(80, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0) << "a new window starts black";

    // A frame: cleared teal with an orange quad over its right half, captured before the
    // swap, presented.
    const float teal[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    device.Clear(true, true, teal, 1.0f);
    LoadPixelMatrix(Rectf(0, 0, 160, 120), device, true, false);
    device.SetCullMode(kCullOff);
    device.SetDepthState(kFuncDisabled, kDepthWriteOff);
    device.DisableTextureUnit(0);
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(1, 0.5f, 0, 1);
    device.ImmediateVertex(80, 0, 0);
    device.ImmediateVertex(160, 0, 0);
    device.ImmediateVertex(160, 120, 0);
    device.ImmediateVertex(80, 120, 0);
    device.ImmediateEnd();
    TempFolder temp("windowed-gfx");
    SetPendingScreenshotPath(temp / "frame.png");
    CaptureScreenshotIfRequested();
    GetPlayerLoopServices().gfxPresentFrame();
    png_uint_32 width = 0, height = 0;
    const std::vector<UInt8> rgb = ReadRGB(temp / "frame.png", width, height);
    ASSERT_EQ(rgb.size(), 160u * 120u * 3u);
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 120u);
    // Rows of the picture run from the top; (x, y) is a pixel's column and row there.
    auto at = [&](int x, int y) { return &rgb[((size_t)y * 160 + (size_t)x) * 3]; };
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{40, 60}, std::pair{79, 119}})
    {
        EXPECT_EQ(at(x, y)[0], 0);
        EXPECT_NEAR(at(x, y)[1], 128, 1);
        EXPECT_EQ(at(x, y)[2], 255);
    }
    for (const auto& [x, y] : {std::pair{80, 0}, std::pair{120, 60}, std::pair{159, 119}})
    {
        EXPECT_EQ(at(x, y)[0], 255);
        EXPECT_NEAR(at(x, y)[1], 128, 1);
        EXPECT_EQ(at(x, y)[2], 0);
    }

    // Another size: another window and context; the master's objects are still there.
    device.SetBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    ASSERT_TRUE(screen.SetResolution(200, 100, false, 0));
    GLContextHandle* second = GetCurrentGLContext();
    ASSERT_NE(second, master);
    EXPECT_EQ(GetGLContextWindow(second), GetWindowSystem()->GetWindow());
    EXPECT_EQ(Viewport(), (std::vector<GLint>{0, 0, 200, 100}));
    EXPECT_TRUE(gGL.glIsTexture(texture));
    EXPECT_EQ(device.GetState().blending, -1) << "the switch forgot the cached state";
    screen.WindowResized(180, 90);
    EXPECT_EQ(Viewport(), (std::vector<GLint>{0, 0, 180, 90}));

    screen.ReleaseWindow();
    EXPECT_EQ(GetCurrentGLContext(), master);
    engine.destroyGfxDevice();
    EXPECT_FALSE(HasMasterGraphicsContext());
}

// The offscreen driver's windows are EGL pbuffers, whose swap submits nothing: unless the
// present flushes, the frame stays queued in the driver and gets drawn later, together with
// the frames after it.
TEST_F(WindowedGfx, APresentedFrameIsSubmittedToTheDriver)
{
    ASSERT_TRUE(GetScreenManager().SetResolution(160, 120, false, 0));
    GfxDevice& device = *GetGfxDevice();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    device.Clear(true, true, grey, 1.0f);

    static int flushes;
    static decltype(gGL.glFlush) driverFlush;
    flushes = 0;
    driverFlush = gGL.glFlush;
    struct Restore
    {
        ~Restore() { gGL.glFlush = driverFlush; }
    } restore;
    gGL.glFlush = [] {
        flushes++;
        driverFlush();
    };
    GetPlayerLoopServices().gfxPresentFrame();
    EXPECT_EQ(flushes, 1);

    GetScreenManager().ReleaseWindow();
    GetEngineServices().destroyGfxDevice();
}

// Each new window asks for the current quality level's sample count (made again without when
// that cannot be had) and its context's swaps wait for the vertical blank when the level
// syncs. A level chosen later takes effect at the next change of resolution only.
TEST_F(WindowedGfx, WindowsTakeTheCurrentLevelsAntiAliasingAndSync)
{
    EngineServices& engine = InstallSeam<EngineServices>();
    QualitySettings* quality = dynamic_object_cast<QualitySettings>(Object::CreateInstanceOfClass(47));
    ASSERT_NE(quality, nullptr);
    SetManagerByIndex(ManagerTable::kQualitySettings, quality);

    struct Case
    {
        int level;
        int antiAliasing;
        bool syncToVBL;
        int samplesGot; // what the window was made with
    };
    const Case cases[] = {
        {QualitySettings::kFastest, 0, false, 0},
        {QualitySettings::kGood, 0, true, 0},
        {QualitySettings::kBeautiful, 4, false, 4},
        {QualitySettings::kFantastic, 4, true, 4},
        // More than any configuration offers: a window all the same, without samples.
        {QualitySettings::kFast, 64, true, 0},
    };
    for (const Case& c : cases)
    {
        QualitySetting& record = quality->GetRecord(c.level);
        record.antiAliasing = c.antiAliasing;
        record.syncToVBL = c.syncToVBL;
    }
    ScreenManager& screen = GetScreenManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        quality->SetCurrentLevel(c.level);
        ASSERT_TRUE(screen.SetResolution(160, 120, false, 0));
        EXPECT_EQ(GetWindowSystem()->GetWindowFormat().antiAliasing, c.samplesGot);
        EXPECT_EQ(SDL_GL_GetSwapInterval(), c.syncToVBL ? 1 : 0);
        GLint samples = -1;
        gGL.glGetIntegerv(GL_SAMPLES_ARB, &samples);
        EXPECT_EQ(samples, c.samplesGot);
    }

    // The open window keeps what it was made with until the next resolution change.
    quality->SetCurrentLevel(QualitySettings::kFastest);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
    ASSERT_TRUE(screen.SetResolution(200, 100, false, 0));
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);

    screen.ReleaseWindow();
    SetManagerByIndex(ManagerTable::kQualitySettings, nullptr);
    UnpersistAndDeleteObject(quality);
    engine.destroyGfxDevice();
}
