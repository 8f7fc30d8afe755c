// The windowed player's contexts on a real X display (the tests run under a virtual X
// server): a hidden master and an SDL window context that shares its objects.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Tests/Common/LogCapture.h"

TEST(GfxWindow, AWindowContextSharesTexturesWithTheMasterAndDrawsWithThem)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "these tests need an X display (ctest runs them under xvfb-run)";
    SetGLContextBatchMode(false);
    ASSERT_TRUE(InitializeGfxDeviceGlobal());
    GLContextHandle* master = MasterGraphicsContext();
    ASSERT_FALSE(IsEGLContext(master));
    ASSERT_NE(GetGLContextWindow(master), nullptr);
    EXPECT_TRUE((SDL_GetWindowFlags(GetGLContextWindow(master)) & SDL_WINDOW_HIDDEN) != 0);
    GfxDevice& device = *GetGfxDevice();

    // A texture made on the master.
    device.SetTexture(0, 42, kTexDim2D);
    const unsigned char texels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    gGL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    device.SetTextureParams(42, kTexDim2D, 0, 1, 1, false);
    gGL.glFinish();
    const GLuint name = device.FindGLTextureName(42);

    // More samples than any visual has: the window is made again without anti-aliasing. The
    // display asked for does not exist: the first one is used, from then on.
    SetGLContextDisplay(5);
    GLWindowFormat format;
    format.antiAliasing = 64;
    SDL_Window* window = CreateSDLGLWindow("Zorva window test", 160, 120, 0, format);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    EXPECT_EQ(format.antiAliasing, 0);
    EXPECT_EQ(GetGLContextDisplay(), 0);
    GLContextHandle* context = NewWindowGLContext(window, format);
    ASSERT_NE(context, nullptr);

    // As the screen manager switches: the master becomes current again, then the new context.
    RestoreMasterGraphicsContext();
    ActivateGLContext(context);
    SetCurrentGLContextHandle(context);
    EXPECT_EQ(device.GetState().depthFunc, -1);
    EXPECT_TRUE(gGL.glIsTexture(name));
    gGL.glBindTexture(GL_TEXTURE_2D, name);
    GLint width = 0;
    gGL.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 2);

    // A green frame, and the master's texture drawn over its bottom left quarter: one texel
    // to each eighth of the frame.
    device.SetViewport(0, 0, 160, 120);
    const float green[4] = {0, 1, 0, 1};
    device.Clear(true, true, green, 1.0f);
    LoadPixelMatrix(Rectf(0, 0, 160, 120), device, true, false);
    device.SetCullMode(kCullOff);
    device.SetDepthState(kFuncDisabled, kDepthWriteOff);
    device.SetTexture(0, 42, kTexDim2D);
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(1, 1, 1, 1);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
    {
        device.ImmediateTexCoordAll(c[0], c[1], 0);
        device.ImmediateVertex(c[0] * 80, c[1] * 60, 0);
    }
    device.ImmediateEnd();
    device.DisableTextureUnit(0);
    struct Probe
    {
        int x, y;
        unsigned char rgb[3];
    };
    const Probe probes[] = {{20, 15, {255, 0, 0}}, {20, 45, {0, 0, 255}}, {60, 45, {255, 255, 255}}, {120, 90, {0, 255, 0}}};
    for (const Probe& p : probes)
    {
        unsigned char pixel[4] = {};
        gGL.glReadPixels(p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(pixel[i], p.rgb[i]) << "at (" << p.x << ", " << p.y << ") channel " << i;
    }
    device.PresentFrame();
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Destroying the recorded current context leaves the master recorded in its place.
    GLContextHandle* second = NewWindowGLContext(window, format);
    ASSERT_NE(second, nullptr);
    SetCurrentGLContextHandle(second);
    DestroyGLContext(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(GetCurrentGLContext(), master);
    SetCurrentGLContextHandle(context);

    // Back to the master: the window context is destroyed, the master is current.
    RestoreMasterGraphicsContext();
    EXPECT_EQ(GetCurrentGLContext(), master);
    EXPECT_TRUE(gGL.glIsTexture(name));
    SDL_DestroyWindow(window);

    // The master is never destroyed as an ordinary context.
    GLContextHandle* handle = master;
    {
        LogCapture log;
        DestroyGLContext(&handle);
        EXPECT_TRUE(log.Contains("MasterGraphicsContext () == contextHandle"));
    }
    EXPECT_EQ(handle, master);

    DestroyGfxDevice();
    DestroyMasterGraphicsContext();
    EXPECT_FALSE(HasMasterGraphicsContext());
}
