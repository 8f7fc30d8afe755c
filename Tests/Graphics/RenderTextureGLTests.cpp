// Render textures on a real driver: the batch player's EGL context (llvmpipe on the test
// machines). A colour cleared into a render texture must come back when the texture is
// drawn to the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/DriverFeatures.h"
#include "Tests/Common/HeadlessGfx.h"

namespace
{
// Gives each test a running device with a 64 by 64 screen and viewport, which the probe
// coordinates rely on, and supplies the two drawing helpers.
class RenderTextureGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallSeam<PlayerLoopServices>().getScreenSize = [](int& w, int& h) { w = h = 64; };
        ASSERT_TRUE(StartHeadlessGfxDevice());
        // Skips instead of failing where the driver cannot render into textures at all.
        SKIP_WITHOUT_DRIVER_FEATURE(GetGraphicsCaps().hasRenderTextures, "framebuffer objects");
        GetGfxDevice()->SetViewport(0, 0, 64, 64);
    }
    void TearDown() override
    {
        // Goes first, while the device still exists: a test that stopped at a failed ASSERT may
        // have left a render texture active.
        RenderTexture::SetActive(nullptr);
        StopHeadlessGfxDevice();
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    }

    static void DrawTexturedQuad(RenderTexture& texture)
    {
        GetGfxDevice()->SetTexture(0, texture.GetTextureID(), texture.GetDimension());
        // Rectangle textures are addressed in pixels.
        const float u = texture.GetDimension() == kTexDimRect ? (float)texture.GetWidth() : 1.0f;
        const float v = texture.GetDimension() == kTexDimRect ? (float)texture.GetHeight() : 1.0f;
        // The two values are the texture coordinates at the far edges, so the whole texture covers
        // the frame. A 100 by 60 rectangle texture needs 100 and 60, any other kind 1 and 1.
        DrawTextureOverFrame(u, v);
    }

    // A quad over x0..x1 (device coordinates; the full height) at depth z, drawn through the
    // device with identity matrices into whatever target is active.
    static void DrawQuad(float x0, float x1, float z, const float color[4])
    {
        GfxDevice& device = *GetGfxDevice();
        // With identity matrices the vertices are already device coordinates, so z reaches the
        // depth buffer as (z + 1) / 2.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device.SetProjectionMatrix(identity);
        device.LoadIdentityModelView();
        // With culling off, the winding of the quad cannot make it vanish.
        device.SetCullMode(kCullOff);
        // A texture left bound by an earlier draw would otherwise be mixed into the plain colour.
        device.DisableTextureUnit(0);
        device.ImmediateBegin(kPrimitiveQuads);
        device.ImmediateColor(color[0], color[1], color[2], color[3]);
        device.ImmediateVertex(x0, -1, z);
        device.ImmediateVertex(x1, -1, z);
        device.ImmediateVertex(x1, 1, z);
        device.ImmediateVertex(x0, 1, z);
        device.ImmediateEnd();
    }
};
} // namespace

TEST_F(RenderTextureGLTest, ClearedColourRenderedIntoTextureIsSampledOnScreen)
{
    struct Case
    {
        bool powerOfTwo;
        int width, height, depthFormat;
        float color[4];
    };
    // One case has a depth buffer and one has none, and the colour channels differ from each other
    // so that swapped channels are noticed.
    const Case cases[] = {
        {true, 128, 32, 2, {0.8f, 0.2f, 0.4f, 1.0f}},
        {false, 100, 60, 0, {0.1f, 0.7f, 0.3f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.powerOfTwo ? "power of two" : "rectangle");
        std::unique_ptr<RenderTexture> texture(new RenderTexture());
        texture->SetIsPowerOfTwo(c.powerOfTwo);
        texture->SetWidth(c.width);
        texture->SetHeight(c.height);
        texture->SetDepthFormat(c.depthFormat);
        // Comes after the setters, so that size, kind and depth format are settled before the load
        // step runs.
        texture->OnAfterLoad(0);

        const float black[4] = {0, 0, 0, 1};
        // Blackens the screen first. Every expected channel is at least 0.1 * 255 = 25.5, so a
        // quad that failed to draw cannot pass the probes.
        GetGfxDevice()->Clear(true, true, black, 1.0f);
        RenderTexture::SetActive(texture.get());
        ASSERT_EQ(RenderTexture::GetActive(), texture.get());
        // Depth is cleared only in the case that has a depth buffer.
        GetGfxDevice()->Clear(true, c.depthFormat != 0, c.color, 1.0f);
        // The screen must be the target again before the draw, as sampling a texture while
        // rendering into it is undefined in GL.
        RenderTexture::SetActive(nullptr);
        ASSERT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);

        DrawTexturedQuad(*texture);
        GetGfxDevice()->DisableTextureUnit(0);
        for (int probe : {8, 32, 56})
        {
            UInt8 rgba[4] = {};
            gGL.glReadPixels(probe, probe, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            // The tolerance covers rounding to eight bits: 0.7 * 255 = 178.5 may be stored as 178
            // or 179.
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(rgba[i], c.color[i] * 255.0f, 1.5) << "probe " << probe << " channel " << i;
        }
        // Destroyed before the error check, so that errors raised while releasing the GL objects
        // are caught too.
        texture.reset();
        EXPECT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// Each face keeps what was drawn into it: its clear colour, and a green quad over its left half.
TEST_F(RenderTextureGLTest, CubeFacesAreRenderedIntoOnTheDriver)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    SKIP_WITHOUT_DRIVER_FEATURE(caps.hasRenderToCubemap && caps.hasCubeMaps, "rendering into cube maps");
    std::unique_ptr<RenderTexture> cube(new RenderTexture());
    cube->SetIsPowerOfTwo(true);
    cube->SetIsCubemap(true);
    cube->SetWidth(32);
    cube->SetHeight(32);
    cube->OnAfterLoad(0);
    // Red and blue tell the two faces apart, and neither contains the green of the quad.
    const float colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    const float green[4] = {0, 1, 0, 1};
    // Face numbers are offsets from GL's positive X face, so 0 is positive X and 3 is negative Y.
    const int faces[2] = {0, 3};
    // With the depth test off, only the quad's outline decides which pixels turn green.
    GetGfxDevice()->SetDepthState(kFuncDisabled, kDepthWriteOff);
    for (int i = 0; i < 2; i++)
    {
        RenderTexture::SetActive(cube.get(), faces[i]);
        GetGfxDevice()->Clear(true, true, colours[i], 1.0f);
        DrawQuad(-1, 0, 0, green);
    }
    EXPECT_EQ(RenderTexture::GetActiveCubemapFace(), 3);
    RenderTexture::SetActive(nullptr);
    ASSERT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);
    // glGetTexImage reads from the texture bound to the unit, so the cube has to be bound first.
    GetGfxDevice()->SetTexture(0, cube->GetTextureID(), kTexDimCube);
    gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < 2; i++)
    {
        std::vector<UInt8> pixels(32 * 32 * 4);
        gGL.glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + faces[i], 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Row 16, column 4. The quad spans x -1..0, which is columns 0 to 15 of 32, so column 4 is
        // green and column 28 keeps the clear colour. The quad has full height, so the choice of
        // row does not matter.
        const UInt8* drawn = &pixels[(16 * 32 + 4) * 4];
        const UInt8* cleared = &pixels[(16 * 32 + 28) * 4];
        EXPECT_EQ(drawn[0], 0) << "face " << faces[i];
        EXPECT_EQ(drawn[1], 255) << "face " << faces[i];
        EXPECT_EQ(drawn[2], 0) << "face " << faces[i];
        EXPECT_EQ(cleared[0], colours[i][0] * 255) << "face " << faces[i];
        EXPECT_EQ(cleared[1], 0) << "face " << faces[i];
        EXPECT_EQ(cleared[2], colours[i][2] * 255) << "face " << faces[i];
    }
    GetGfxDevice()->DisableTextureUnit(0);
}

// A depth texture keeps the depth of what was drawn into it, and the cleared depth elsewhere.
TEST_F(RenderTextureGLTest, DepthTexturesAreRenderedIntoOnTheDriver)
{
    SKIP_WITHOUT_DRIVER_FEATURE(GetGraphicsCaps().hasDepthTextures, "depth textures");
    std::unique_ptr<RenderTexture> depth(new RenderTexture());
    depth->SetIsPowerOfTwo(true);
    depth->SetColorFormat(1);
    depth->SetWidth(64);
    depth->SetHeight(64);
    depth->OnAfterLoad(0);
    // Created explicitly, so that a driver refusing the format stops the test here and not in the
    // readback.
    ASSERT_TRUE(depth->Create());
    RenderTexture::SetActive(depth.get());
    const float none[4] = {0, 0, 0, 0};
    // Only depth is cleared, so the colour argument has no effect. 0.25 differs from the usual
    // 1.0, so the readback shows that this clear reached the texture.
    GetGfxDevice()->Clear(false, true, none, 0.25f);
    // At z -0.8 the quad's depth is 0.1, nearer than the cleared 0.25.
    GetGfxDevice()->SetDepthState(kFuncLess, kDepthWriteOn);
    const float white[4] = {1, 1, 1, 1};
    // Covers columns 0 to 31 of 64. Depth testing must be on for this draw, since GL writes no
    // depth while the test is disabled.
    DrawQuad(-1, 0, -0.8f, white);
    RenderTexture::SetActive(nullptr);
    GetGfxDevice()->SetTexture(0, depth->GetTextureID(), kTexDim2D);
    std::vector<float> values(64 * 64);
    gGL.glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
    // Row 32, column 8 lies under the quad, and column 56 in the next check lies outside it. The
    // tolerance allows for the limited precision of stored depth.
    EXPECT_NEAR(values[64 * 32 + 8], 0.1f, 0.001f);
    EXPECT_NEAR(values[64 * 32 + 56], 0.25f, 0.001f);
    GetGfxDevice()->DisableTextureUnit(0);
    // GL holds an error until it is read, so this one check covers the calls above as well.
    EXPECT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);
}

