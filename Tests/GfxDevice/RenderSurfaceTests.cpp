// Render surfaces through the recording GL table: which attachments and formats are tried,
// what a failed surface leaves behind, and how switching targets reaches GL.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/GfxDevice/RenderSurfaceGL.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

namespace
{
// Fixture for tests that compare recorded GL calls as text. A test queues answers in
// m_GL.framebufferStatuses, clears the recorded calls just before the step it studies, then checks
// what that step called. Once the queue is empty a framebuffer is reported complete, so a test
// that queues nothing gets its surface.
class RenderSurfaceTest : public RecordingDeviceTest
{
protected:
    // googletest builds a new fixture for every test, so these capabilities are set again before
    // each one. RefusedKindsOfSurfaceMakeNothing switches single capabilities off to see creation
    // refused.
    RenderSurfaceTest()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasFBO = true;
        caps.hasRenderTextures = true;
        caps.hasRenderToCubemap = true;
        caps.hasDepthTextures = true;
        caps.hasAutoMipMapGeneration = true;
    }

    // The opening bracket is part of the match, so asking for glDrawBuffer does not also collect
    // calls such as glDrawBuffers. The recorded order is kept, which is why tests can take back()
    // as the latest call.
    CallList CallsOf(const std::string& name) const
    {
        CallList out;
        for (const std::string& call : m_GL.Calls())
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                out.push_back(call);
        return out;
    }

    // Square power-of-two surface, neither cube map nor mip mapped, so only the depth format
    // varies between callers.
    RenderSurface* Colour(TextureID texture, int size, int depthFormat)
    {
        return Device().CreateRenderSurface(texture, size, size, depthFormat, true, false, false, kRTFormatARGB32);
    }
};

std::string Storage(GLenum format, int w, int h)
{
    return GLCallText("glRenderbufferStorageEXT", GL_RENDERBUFFER_EXT, format, w, h);
}
} // namespace

TEST_F(RenderSurfaceTest, DepthRenderbufferFormatsAreTriedInOrderUntilOneIsNotUnsupported)
{
    struct Case
    {
        int depthFormat;
        int unsupported; // answers of "unsupported" before a complete one
        std::vector<GLenum> tried;
    };
    // The requested format is tried first, then the list 16, 24, 32 from its start, so one format
    // can come up twice. Depth 2 with three refusals runs through 24, 16 and 24 and settles on 32;
    // depth 1 with one refusal tries 16 and then 16 again.
    const Case cases[] = {
        {2, 3, {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32}},
        {2, 0, {GL_DEPTH_COMPONENT24}},
        {1, 1, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "depth " << c.depthFormat << " unsupported " << c.unsupported);
        m_GL.Clear();
        // The try after these refusals finds the queue empty and succeeds, so `tried` holds one
        // entry more than `unsupported`.
        for (int i = 0; i < c.unsupported; i++)
            m_GL.framebufferStatuses.push_back(GL_FRAMEBUFFER_UNSUPPORTED_EXT);
        // The rows give the ids 123, 120 and 111, so no row meets a texture left by another.
        RenderSurface* surface = Colour(100 + c.depthFormat * 10 + c.unsupported, 512, c.depthFormat);
        ASSERT_NE(surface, nullptr);
        CallList expected;
        for (GLenum format : c.tried)
            expected.push_back(Storage(format, 512, 512));
        EXPECT_EQ(CallsOf("glRenderbufferStorageEXT"), expected);
        // Retries give new storage to the same renderbuffer: up to four storage calls, but a
        // single name.
        EXPECT_EQ(m_GL.CountOf("glGenRenderbuffersEXT"), 1);
        Device().DestroyRenderSurface(surface);
        // The pointer is passed by reference and cleared, so the caller keeps no dangling surface.
        EXPECT_EQ(surface, nullptr);
    }
}

TEST_F(RenderSurfaceTest, DepthTextureSurfaceTriesColourAttachmentsAndDepthFormats)
{
    // Everything unsupported: every colour candidate with every depth format, then failure.
    for (int nvidia = 0; nvidia < 2; nvidia++)
    {
        SCOPED_TRACE(nvidia ? "NVIDIA" : "other");
        GetGraphicsCaps().fboDepthVariant = (uint8_t)nvidia;
        m_GL.Clear();
        // Three colour formats, plus a try without colour when fboDepthVariant is 0. Each
        // candidate goes through three depth formats, so 9 or 12 refusals exhaust the search. A
        // further try would find the queue empty, succeed and break the null check below.
        const int candidates = nvidia ? 3 : 4;
        for (int i = 0; i < candidates * 3; i++)
            m_GL.framebufferStatuses.push_back(GL_FRAMEBUFFER_UNSUPPORTED_EXT);
        LogCapture log;
        RenderSurface* surface =
            Device().CreateRenderSurface(200 + nvidia, 256, 256, 0, true, false, false, kRTFormatDepth);
        EXPECT_EQ(surface, nullptr);
        EXPECT_TRUE(log.Contains("Failed creating FBO [UNSUPPORTED]!\n"));

        CallList colours;
        for (const std::string& call : CallsOf("glRenderbufferStorageEXT"))
            colours.push_back(call);
        CallList expectedColours;
        for (GLenum format : {GL_RGBA4, GL_RGB5, GL_RGBA8})
            expectedColours.push_back(Storage(format, 256, 256));
        EXPECT_EQ(colours, expectedColours);
        // glDrawBuffer comes once per candidate and colour storage once per candidate that has a
        // colour, so the difference counts tries without one: 3 - 3 = 0 or 4 - 3 = 1.
        EXPECT_EQ(m_GL.CountOf("glDrawBuffer") - (int)colours.size(), nvidia ? 0 : 1)
            << "a surface without colour is tried only off NVIDIA hardware";
        const CallList depthImages = CallsOf("glTexImage2D");
        ASSERT_EQ((int)depthImages.size(), candidates * 3);
        EXPECT_EQ(depthImages[0], GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 256, 256, 0,
                                             GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, (const void*)nullptr));
        // Index 2 still belongs to the first colour candidate, which shows that the depth formats
        // form the inner loop. With the loops swapped this would be the 16 bit format again.
        EXPECT_EQ(depthImages[2], GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32, 256, 256, 0,
                                             GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, (const void*)nullptr));
    }
}

TEST_F(RenderSurfaceTest, SurfaceFailingLateReleasesWhatItMadeAndKeepsTheTarget)
{
    RenderSurface* first = Colour(300, 128, 0);
    ASSERT_NE(first, nullptr);
    // Makes `first` the target, so the failed creation has something to return to. The face is -1
    // because the surface is no cube map.
    Device().SetRenderSurface(first, -1);
    const GLuint firstFramebuffer = first->framebuffer;
    m_GL.Clear();

    // The depth attachment is refused outright: no further formats are tried.
    m_GL.framebufferStatuses.push_back(GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT);
    // Names are handed out in creation order: framebuffer, texture, renderbuffer.
    const GLuint framebuffer = m_GL.nextName, renderbuffer = m_GL.nextName + 2;
    LogCapture log;
    // Creation advances nextName, so the expected names had to be read before this call. If
    // nextName were 4, the framebuffer would be 4, the texture 5 and the renderbuffer 6.
    RenderSurface* failed = Colour(302, 128, 2);
    EXPECT_EQ(failed, nullptr);
    EXPECT_TRUE(log.Contains("Failed creating FBO [INCOMPLETE_FORMATS]!\n"));
    EXPECT_EQ(m_GL.CountOf("glRenderbufferStorageEXT"), 1);

    const CallList& calls = m_GL.Calls();
    // Compares the whole call with its arguments, so deleting some other name does not count.
    auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    EXPECT_EQ(m_GL.CountOf("glDeleteTextures"), 1);
    EXPECT_FALSE(Device().FindGLTextureName(302) != 0) << "the texture's name is forgotten with it";
    EXPECT_TRUE(has(GLCallText("glDeleteFramebuffersEXT", 1, (const GLuint*)&framebuffer)));
    EXPECT_TRUE(has(GLCallText("glDeleteRenderbuffersEXT", 1, (const GLuint*)&renderbuffer)));
    // The surface that was the target is bound again.
    EXPECT_EQ(CallsOf("glBindFramebufferEXT").back(),
              GLCallText("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, firstFramebuffer));
    EXPECT_EQ(Device().GetActiveRenderSurface(), first);
    // The target is released before the surface is destroyed; otherwise the destruction would take
    // the warning path that DestroyingTheActiveSurfaceFallsBackToTheWindow checks.
    Device().SetRenderSurface(nullptr, -1);
    Device().DestroyRenderSurface(first);
}

TEST_F(RenderSurfaceTest, SwitchingCountsChangesAndReattachesCubeFaces)
{
    RenderSurface* cube = Device().CreateRenderSurface(400, 64, 64, 0, true, true, false, kRTFormatARGB32);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(Device().GetActiveRenderSurface(), nullptr) << "creation leaves the target as it was";
    Device().GetStats().Reset();
    m_GL.Clear();

    Device().SetRenderSurface(cube, 0);
    // Same surface and same face, so the count stays at 1. Another face of the same surface does
    // count, because a different image has to be attached.
    Device().SetRenderSurface(cube, 0);
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kRenderTargetChanges), 1);
    Device().SetRenderSurface(cube, 3);
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kRenderTargetChanges), 2);
    EXPECT_EQ(Device().GetActiveCubemapFace(), 3);
    const GLuint name = Device().FindGLTextureName(400);
    // GL numbers the cube face targets consecutively, so face 3 is POSITIVE_X + 3, the negative Y
    // face.
    EXPECT_EQ(CallsOf("glFramebufferTexture2DEXT").back(),
              GLCallText("glFramebufferTexture2DEXT", GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                         GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + 3, name, 0));
    Device().SetRenderSurface(nullptr, -1);
    Device().DestroyRenderSurface(cube);
}

TEST_F(RenderSurfaceTest, RefusedKindsOfSurfaceMakeNothing)
{
    struct Case
    {
        const char* what;
        bool powerOfTwo, cubeMap;
        int colorFormat;
        // Capability switched off for the row; null where the combination is refused with the
        // capabilities left as they are.
        bool GraphicsCaps::*missing;
    };
    const Case cases[] = {
        {"no framebuffer objects", true, false, 0, &GraphicsCaps::hasFBO},
        {"rectangle without rectangle textures", false, false, 0, &GraphicsCaps::hasRectangleTextures},
        {"cube map without cube maps", true, true, 0, &GraphicsCaps::hasCubeMaps},
        {"depth without depth textures", true, false, 1, &GraphicsCaps::hasDepthTextures},
        {"depth cube map", true, true, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Restored at the end of the pass. Without that, the missing hasFBO of the first row would
        // refuse the later rows too and hide their own reasons.
        GraphicsCaps saved = GetGraphicsCaps();
        if (c.missing != nullptr)
            GetGraphicsCaps().*c.missing = false;
        m_GL.Clear();
        EXPECT_EQ(Device().CreateRenderSurface(500, 64, 64, 2, c.powerOfTwo, c.cubeMap, false, c.colorFormat), nullptr);
        // Refusal has to come before the first GL call, so there is nothing to release.
        EXPECT_EQ(m_GL.CallCount(), 0u);
        GetGraphicsCaps() = saved;
    }
}

TEST_F(RenderSurfaceTest, DestroyingTheActiveSurfaceFallsBackToTheWindow)
{
    RenderSurface* surface =
        Device().CreateRenderSurface(600, 64, 64, 0, true, false, /*mipMap*/ true, kRTFormatARGB32);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->mipMap);
    Device().SetRenderSurface(surface, -1);
    // Drops the calls of the switch above, so the last bind found below comes from the
    // destruction. Framebuffer 0 is the window's own.
    m_GL.Clear();
    LogCapture log;
    Device().DestroyRenderSurface(surface);
    EXPECT_EQ(surface, nullptr);
    EXPECT_TRUE(log.Contains("RenderTexture warning: Destroying active render texture. Switching to main context."));
    EXPECT_EQ(Device().GetActiveRenderSurface(), nullptr);
    EXPECT_EQ(CallsOf("glBindFramebufferEXT").back(), GLCallText("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, 0));
    // The texture went first; leaving the surface must not bring a GL name back for it.
    EXPECT_EQ(m_GL.CountOf("glGenTextures"), 0);
    EXPECT_EQ(m_GL.CountOf("glGenerateMipmapEXT"), 0);
    EXPECT_EQ(Device().FindGLTextureName(600), 0u);
}
