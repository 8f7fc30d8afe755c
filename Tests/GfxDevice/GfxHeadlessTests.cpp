// The device on a real driver without any display: the batch player's EGL context on Mesa's
// surfaceless platform (llvmpipe on the test machines).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"

namespace
{
struct Pixel
{
    int r, g, b, a;
};

// Reads from the framebuffer current at the call, and GL counts rows from the bottom, so y = 0 is
// the lowest row. The buffer starts at zero: a read that fails leaves {0, 0, 0, 0}, a colour no
// check here expects.
Pixel ReadPixel(int x, int y)
{
    unsigned char rgba[4] = {};
    gGL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// The tolerance of one step covers rounding: 0.5 becomes 127.5 of 255, which a driver may store as
// 127 or 128.
void ExpectPixelNear(const Pixel& p, const Pixel& want)
{
    EXPECT_NEAR(p.r, want.r, 1);
    EXPECT_NEAR(p.g, want.g, 1);
    EXPECT_NEAR(p.b, want.b, 1);
    EXPECT_NEAR(p.a, want.a, 1);
}
} // namespace

TEST(GfxHeadless, BatchModeStartsOnASurfacelessContextAndAFrameDrawnThereReadsBack)
{
    // The variables go before initialization, so no display can be found through them. The change
    // lasts for the rest of the process.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    SetGLContextBatchMode(true);
    ASSERT_TRUE(InitializeGfxDeviceGlobal());
    ASSERT_TRUE(IsEGLContext(MasterGraphicsContext()));
    GfxDevice* device = GetGfxDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(GetCurrentGLContext(), MasterGraphicsContext());

    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_NE(caps.rendererString.find("llvmpipe"), std::string::npos) << caps.rendererString;
    EXPECT_NE(caps.versionString.find("Compatibility Profile"), std::string::npos) << caps.versionString;
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(caps.fullVersionString.rfind("OpenGL 4.", 0), 0u) << caps.fullVersionString;
    EXPECT_TRUE(caps.hasVBO);
    EXPECT_TRUE(caps.hasVertexPrograms);
    EXPECT_TRUE(caps.hasFragmentPrograms);
    EXPECT_TRUE(caps.hasGLSL);
    EXPECT_TRUE(caps.hasFBO);
    EXPECT_TRUE(caps.hasRenderTextures);
    EXPECT_TRUE(caps.hasMultiTexture);
    EXPECT_GE(caps.maxTexUnits, 4);
    EXPECT_EQ(caps.maxLights, 8);
    EXPECT_GT(caps.maxVertexAttributes, 0);
    EXPECT_TRUE(IsGLExtensionSupported("GL_ARB_vertex_buffer_object"));

    // A frame.
    ASSERT_TRUE(device->BeginFrame());
    device->SetViewport(0, 0, 64, 64);
    const float color[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    device->Clear(true, true, color, 1.0f);
    const int probes[][2] = {{0, 0}, {63, 63}, {32, 17}};
    for (const auto& xy : probes)
        ExpectPixelNear(ReadPixel(xy[0], xy[1]), {64, 128, 255, 255});
    // A quad over the left half; the clear colour stays beside it.
    LoadPixelMatrix(Rectf(0, 0, 64, 64), *device, true, false);
    // Culling and the depth test are off so that neither the winding of the quad nor the cleared
    // depth can hide it.
    device->SetCullMode(kCullOff);
    device->SetDepthState(kFuncDisabled, kDepthWriteOff);
    device->ImmediateBegin(kPrimitiveQuads);
    device->ImmediateColor(1, 0.75f, 0, 1);
    device->ImmediateVertex(0, 0, 0);
    device->ImmediateVertex(32, 0, 0);
    device->ImmediateVertex(32, 64, 0);
    device->ImmediateVertex(0, 64, 0);
    device->ImmediateEnd();
    // x = 10 lies inside the quad's 0 to 32 and x = 50 outside it. Green 0.75 gives 191.25, read
    // back as 191.
    ExpectPixelNear(ReadPixel(10, 40), {255, 191, 0, 255});
    ExpectPixelNear(ReadPixel(50, 40), {64, 128, 255, 255});

    // An engine texture ID becomes a real GL texture on first use and goes with its deletion.
    device->SetTexture(0, -2, kTexDim2D);
    const unsigned char texel[4] = {255, 0, 0, 255};
    // This raw call fills whatever texture is bound, so it relies on SetTexture having just bound
    // the one for -2.
    gGL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_TRUE(device->IsTexture(-2));
    device->DeleteTexture(-2);
    EXPECT_FALSE(device->IsTexture(-2));
    // GL keeps an error until it is read, so one check here also covers earlier calls.
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A draw is added first so that the zero below has to come from Reset.
    device->GetStats().AddDrawCall(kPrimitiveTriangles, 6);
    device->GetStats().Reset();
    EXPECT_EQ(device->GetStats().Get(GfxDeviceStats::kDrawCalls), 0);
    device->EndFrame();
    device->PresentFrame();

    device->InvalidateState();
    // The quad's SetDepthState left a depth function in the cached state; invalidating replaces it
    // with -1.
    EXPECT_EQ(device->GetState().depthFunc, -1);

    DestroyGfxDeviceAndContexts();
    EXPECT_FALSE(IsGfxDeviceCreated());
    EXPECT_FALSE(HasMasterGraphicsContext());
}

TEST(GfxHeadless, TheNullDeviceTakesEveryRequestAndOffersNoCapability)
{
    // The test owns this device and deletes it below. No context is made here, so the calls must
    // return without a driver behind them.
    GfxDevice* device = CreateNullGfxDevice();
    const float color[4] = {1, 1, 1, 1};
    device->SetDepthState(kFuncLess, kDepthWriteOn);
    device->SetTexture(0, 12, kTexDim2D);
    device->Clear(true, true, color, 1.0f);
    device->PresentFrame();
    EXPECT_FALSE(GetGraphicsCaps().hasVBO);
    EXPECT_FALSE(GetGraphicsCaps().hasGLSL);
    EXPECT_EQ(GetGraphicsCaps().maxTexUnits, 1);
    EXPECT_EQ(GetGraphicsCaps().rendererString, "");
    delete device;
    // An empty table keeps entry points from this test out of later ones.
    gGL = GLFunctions();
}
