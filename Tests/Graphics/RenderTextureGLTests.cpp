// Render textures on a real driver: the batch player's EGL context (llvmpipe on the test
// machines). A colour cleared into a render texture must come back when the texture is
// drawn to the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceServices.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
class RenderTextureGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        InstallGfxDeviceServices();
        GetPlayerLoopServices().getScreenSize = [](int& w, int& h) { w = h = 64; };
        GetEngineServices().setGfxBatchMode(true);
        ASSERT_TRUE(GetEngineServices().initializeGfxDevice());
        if (!GetGraphicsCaps().hasRenderTextures)
            GTEST_SKIP() << "the driver has no framebuffer objects";
        GetGfxDevice()->SetViewport(0, 0, 64, 64);
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        GetEngineServices().destroyGfxDevice();
        ResetEngineServices();
        ResetPlayerLoopServices();
    }

    static void DrawTexturedQuad(RenderTexture& texture)
    {
        GetGfxDevice()->SetTexture(0, texture.GetTextureID(), texture.GetDimension());
        gGL.glMatrixMode(GL_PROJECTION);
        gGL.glLoadIdentity();
        gGL.glMatrixMode(GL_MODELVIEW);
        gGL.glLoadIdentity();
        gGL.glColor4f(1, 1, 1, 1);
        // Rectangle textures are addressed in pixels.
        const float u = texture.GetDimension() == kTexDimRect ? (float)texture.GetWidth() : 1.0f;
        const float v = texture.GetDimension() == kTexDimRect ? (float)texture.GetHeight() : 1.0f;
        gGL.glBegin(GL_QUADS);
        gGL.glTexCoord3f(0, 0, 0);
        gGL.glVertex3f(-1, -1, 0);
        gGL.glTexCoord3f(u, 0, 0);
        gGL.glVertex3f(1, -1, 0);
        gGL.glTexCoord3f(u, v, 0);
        gGL.glVertex3f(1, 1, 0);
        gGL.glTexCoord3f(0, v, 0);
        gGL.glVertex3f(-1, 1, 0);
        gGL.glEnd();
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
        texture->OnAfterLoad(0);

        const float black[4] = {0, 0, 0, 1};
        GetGfxDevice()->Clear(true, true, black, 1.0f);
        RenderTexture::SetActive(texture.get());
        ASSERT_EQ(RenderTexture::GetActive(), texture.get());
        GetGfxDevice()->Clear(true, c.depthFormat != 0, c.color, 1.0f);
        RenderTexture::SetActive(nullptr);
        ASSERT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);

        DrawTexturedQuad(*texture);
        GetGfxDevice()->DisableTextureUnit(0);
        for (int probe : {8, 32, 56})
        {
            UInt8 rgba[4] = {};
            gGL.glReadPixels(probe, probe, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(rgba[i], c.color[i] * 255.0f, 1.5) << "probe " << probe << " channel " << i;
        }
        texture.reset();
        EXPECT_EQ(gGL.glGetError(), (GLenum)GL_NO_ERROR);
    }
}
