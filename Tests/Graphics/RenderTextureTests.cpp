// Render textures and the temporary buffer pool over the recording GL table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Runtime/GfxDevice/RenderSurfaceGL.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
// Shared setup for render texture tests, run against a recorded GL table so that calls can be
// counted and compared as text. Capabilities, the active texture, the temporary buffer pool and
// the installed service tables are shared state outside any one test, which is why the constructor
// sets what the tests rely on and the destructor puts things back.
class RenderTextureTest : public RecordingTextureTest
{
protected:
    RenderTextureTest()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasFBO = true;
        caps.hasRenderTextures = true;
        caps.hasRenderToCubemap = true;
        caps.hasDepthTextures = true;
        caps.hasAutoMipMapGeneration = true;
        // Expected sizes in the creation test hang on this limit: 4096x1024 becomes 2048x512, and
        // a 3000 wide texture that is not a power of two is refused.
        caps.maxRenderTextureSize = 2048;
    }
    ~RenderTextureTest() override
    {
        // The screen becomes the target before the pool is emptied, so that Cleanup never destroys
        // the texture being drawn to. The two default tables go back last, because a test may have
        // put its own camera or screen size functions in them.
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::Cleanup();
        InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    }

    // Fills in a description only: no surface is made until Create or SetActive is called. The
    // sizes are stored as given, even zero, negative or over the limit, which lets the tests hand
    // bad values to OnAfterLoad and Create. The caller owns the result.
    static std::unique_ptr<RenderTexture> Make(int width, int height, bool powerOfTwo)
    {
        std::unique_ptr<RenderTexture> texture(new RenderTexture());
        texture->SetIsPowerOfTwo(powerOfTwo);
        texture->SetWidth(width);
        texture->SetHeight(height);
        return texture;
    }
};

// Stands in for a current camera. Returning true says there is one; the default table has none,
// and sizes relative to the camera then give no buffer.
bool Camera800x600(int& width, int& height)
{
    width = 800;
    height = 600;
    return true;
}
} // namespace

TEST_F(RenderTextureTest, LoadedDescriptionIsNormalised)
{
    struct Case
    {
        int width, height;
        bool powerOfTwo, cubeMap;
        int colorFormat;
        int wantWidth, wantHeight;
    };
    // Power-of-two sizes go to the nearest power: 300 is 44 from 256 but 212 from 512, so it
    // becomes 256, and 3 lies midway between 2 and 4, so it becomes 4. Without the flag, sizes are
    // kept but raised to at least 1, as 0 and -7 show. A cube map takes its width for both sides,
    // so 128x64 becomes 128x128.
    const Case cases[] = {
        {300, 200, true, false, 0, 256, 256},
        {384, 96, true, false, 0, 512, 128}, // both ties go to the larger power
        {5, 3, true, false, 0, 4, 4},
        {0, -7, false, false, 0, 1, 1},
        {2147483647, 1, true, false, 0, 1 << 30, 1}, // a damaged size rounds no further than SInt32 holds
        {128, 64, true, true, 0, 128, 128},
        {300, 200, false, false, 1, 300, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pot " << c.powerOfTwo);
        std::unique_ptr<RenderTexture> texture = Make(c.width, c.height, c.powerOfTwo);
        texture->SetIsCubemap(c.cubeMap);
        texture->SetColorFormat(c.colorFormat);
        texture->SetMipMap(true);
        texture->GetSettings().m_WrapMode = kTexWrapRepeat;
        // The setters above leave the raw values a stored object could hold; this call is what
        // corrects them. Mip maps and repeat are requested in each case so that the checks below
        // can see when they are dropped.
        texture->OnAfterLoad(0);
        EXPECT_EQ(texture->GetWidth(), c.wantWidth);
        EXPECT_EQ(texture->GetHeight(), c.wantHeight);
        EXPECT_EQ(texture->GetSurfaceWidth(), c.wantWidth);
        // Only the colour format decides this one: format 1 loses its mip maps, while the 0x-7
        // case keeps the flag although it is not a power of two. Repeat wrapping is stricter and
        // needs both a power of two and format 0.
        EXPECT_EQ(texture->GetMipMap(), c.colorFormat == 0);
        EXPECT_EQ(texture->GetWrapMode(), c.powerOfTwo && c.colorFormat == 0 ? kTexWrapRepeat : kTexWrapClamp);
    }
}

TEST_F(RenderTextureTest, CreationShrinksPowerOfTwoTexturesToTheLimitAndRefusesOthers)
{
    std::unique_ptr<RenderTexture> large = Make(4096, 1024, true);
    // Both sides are halved once to fit the limit, keeping the 4:1 shape. Create writes the
    // reduced size back into the description, so GetWidth and the texel size report the surface
    // that really exists and not the size asked for.
    ASSERT_TRUE(large->Create());
    EXPECT_EQ(large->GetWidth(), 2048);
    EXPECT_EQ(large->GetHeight(), 512);
    // The null data pointer means that storage is reserved without uploading any pixels; the
    // contents come from rendering.
    EXPECT_EQ(CallsOf("glTexImage2D").front(), GLCallText("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 2048, 512, 0,
                                                          GL_BGRA, GL_UNSIGNED_BYTE, (const void*)nullptr));
    EXPECT_FLOAT_EQ(large->GetTexelSize().x, 1.0f / 2048.0f);
    // A thin texture shrinks along its long side only.
    std::unique_ptr<RenderTexture> thin = Make(8192, 2, true);
    ASSERT_TRUE(thin->Create());
    EXPECT_EQ(thin->GetWidth(), 2048);
    EXPECT_EQ(thin->GetHeight(), 2);

    struct Case
    {
        int width, height;
        bool powerOfTwo, cubeMap;
        const char* message;
    };
    // Create does not repair a description as loading does. A 300 wide texture flagged as power of
    // two would be rounded to 256 by OnAfterLoad, but here it is refused. Each row breaks one rule
    // and expects that rule's own message.
    const Case refused[] = {
        {3000, 100, false, false, "RenderTexture.Create failed: width and height must be smaller than max Render Texture Size"},
        {300, 256, true, false, "RenderTexture.Create failed: width or height is not a power of two"},
        {256, 0, false, false, "RenderTexture.Create failed: width & height must be larger than 0"},
        {128, 64, false, true, "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.message);
        std::unique_ptr<RenderTexture> texture = Make(c.width, c.height, c.powerOfTwo);
        texture->SetIsCubemap(c.cubeMap);
        // Emptying the record first makes the zero count below prove that a refused texture fails
        // before any framebuffer is generated, so there is nothing to undo.
        m_GL.Clear();
        LogCapture log;
        EXPECT_FALSE(texture->Create());
        EXPECT_TRUE(log.Contains(c.message));
        EXPECT_FALSE(texture->IsCreated());
        EXPECT_EQ(m_GL.CountOf("glGenFramebuffersEXT"), 0);
    }
}

TEST_F(RenderTextureTest, DescriptionIsFixedWhileASurfaceExists)
{
    std::unique_ptr<RenderTexture> texture = Make(128, 128, true);
    ASSERT_TRUE(texture->Create());
    LogCapture log;
    // With a surface present these setters report and leave the value alone, so the description
    // cannot drift from what GL holds. The depth format stays at 2, the value a new texture starts
    // with, since Make never sets it.
    texture->SetWidth(64);
    texture->SetDepthFormat(0);
    EXPECT_TRUE(log.Contains("Resizing of render texture that is loaded not supported!"));
    EXPECT_TRUE(log.Contains("Setting depth of render texture that is loaded not supported!"));
    EXPECT_EQ(texture->GetWidth(), 128);
    EXPECT_EQ(texture->GetDepthFormat(), 2);

    // A power-of-two change rebuilds the surface as a rectangle.
    m_GL.Clear();
    // Unlike size and depth, this flag may change while a surface exists. One framebuffer deleted
    // and one generated show that the old surface is replaced and not leaked.
    texture->SetIsPowerOfTwo(false);
    ASSERT_TRUE(texture->IsCreated());
    EXPECT_EQ(texture->GetSurface()->GetDimension(), kTexDimRect);
    EXPECT_EQ(m_GL.CountOf("glDeleteFramebuffersEXT"), 1);
    EXPECT_EQ(m_GL.CountOf("glGenFramebuffersEXT"), 1);
}

TEST_F(RenderTextureTest, ActiveTextureAndViewport)
{
    // The screen has no texture to take a size from, so the viewport for SetActive(nullptr) comes
    // from this function.
    InstallSeam<PlayerLoopServices>().getScreenSize = [](int& w, int& h) {
        w = 640;
        h = 480;
    };
    std::unique_ptr<RenderTexture> texture = Make(256, 128, true);
    m_GL.Clear();
    RenderTexture::SetActive(texture.get());
    EXPECT_TRUE(texture->IsCreated()) << "the surface is made on first use";
    EXPECT_EQ(RenderTexture::GetActive(), texture.get());
    EXPECT_EQ(CallsOf("glViewport").back(), GLCallText("glViewport", 0, 0, 256, 128));

    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(CallsOf("glViewport").back(), GLCallText("glViewport", 0, 0, 640, 480));
    // The screen again: nothing changes.
    m_GL.Clear();
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(m_GL.CountOf("glViewport"), 0);

    // Releasing the active texture warns and clears the record.
    RenderTexture::SetActive(texture.get());
    // Capture starts after the texture is made active, so the warning can only come from Release.
    // The class record and the device's active surface must both be cleared, or one of them would
    // still refer to a surface that is gone.
    LogCapture log;
    texture->Release();
    EXPECT_TRUE(log.Contains("Releasing render texture that is set to be RenderTexture.active!"));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(Device().GetActiveRenderSurface(), nullptr);

    // A texture that cannot be made leaves the screen as the target.
    std::unique_ptr<RenderTexture> broken = Make(300, 300, true);
    RenderTexture::SetActive(broken.get());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
}

TEST_F(RenderTextureTest, ReleaseAllAndTheGlobalSwitch)
{
    // One texture of each kind, because ReleaseAll has to find both without being given a list. It
    // also clears the active texture, which is one of those released.
    std::unique_ptr<RenderTexture> a = Make(64, 64, true), b = Make(32, 32, false);
    ASSERT_TRUE(a->Create());
    ASSERT_TRUE(b->Create());
    RenderTexture::SetActive(a.get());
    RenderTexture::ReleaseAll();
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);

    // While the switch is off, Create fails even for a valid description, and SetActive falls back
    // to the screen.
    RenderTexture::SetEnabled(false);
    EXPECT_FALSE(a->Create());
    RenderTexture::SetActive(a.get());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // The fixture's destructor does not touch this switch, so it has to be turned on again here or
    // later tests could not create anything.
    RenderTexture::SetEnabled(true);
    EXPECT_TRUE(a->Create());
}

TEST_F(RenderTextureTest, StoredFormRoundTrips)
{
    std::unique_ptr<RenderTexture> texture = Make(512, 128, true);
    texture->SetDepthFormat(1);
    texture->SetIsCubemap(false);
    texture->SetMipMap(true);
    texture->GetSettings().m_FilterMode = kTexFilterTrilinear;
    TypeTree tree;
    BuildClassTypeTree(*texture, tree, 0);
    EXPECT_EQ(tree.m_Type, "RenderTexture");
    // The order of these fields is the order of the bytes. A size of -1 marks a field of variable
    // length, here the name.
    EXPECT_EQ(DescribeChildren(tree), "m_Name string -1 0x1\n"
                                      "m_IsPowerOfTwo bool 1 0x10\n"
                                      "m_Width int 4 0x0\n"
                                      "m_Height int 4 0x0\n"
                                      "m_DepthFormat int 4 0x0\n"
                                      "m_ColorFormat int 4 0x0\n"
                                      "m_IsCubemap bool 1 0x0\n"
                                      "m_MipMap bool 1 0x0\n"
                                      "m_TextureSettings GLTextureSettings 16 0x0\n");

    std::vector<UInt8> bytes;
    SaveObjectToBytes(*texture, bytes, 0);
    // An empty name (its length), one byte, four ints, two bytes, the settings: no padding.
    EXPECT_EQ(bytes.size(), 4u + 1u + 16u + 2u + 16u);
    std::unique_ptr<RenderTexture> copy(new RenderTexture());
    LoadObjectFromBytes(*copy, bytes, 0);
    EXPECT_TRUE(copy->GetIsPowerOfTwo());
    EXPECT_EQ(copy->GetWidth(), 512);
    EXPECT_EQ(copy->GetHeight(), 128);
    EXPECT_EQ(copy->GetDepthFormat(), 1);
    EXPECT_TRUE(copy->GetMipMap());
    EXPECT_EQ(copy->GetFilterMode(), kTexFilterTrilinear);
    EXPECT_EQ(copy->GetWrapMode(), kTexWrapClamp);
}

TEST_F(RenderTextureTest, TempBufferSizesFollowTheCamera)
{
    struct Case
    {
        int width, height;
        int wantWidth, wantHeight;
    };
    // A negative size means the camera's size divided by that number, worked out for each side on
    // its own: -4 and -1 give 800/4 = 200 and 600/1 = 600. 800/3 is 266.67 and comes out as 267,
    // so the result is not truncated. Zero is not relative and passes through as it is.
    const Case cases[] = {{-2, -2, 400, 300}, {-3, -3, 267, 200}, {-4, -1, 200, 600}, {256, 0, 256, 0}};
    InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = &Camera800x600;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "," << c.height);
        RenderTexture* buffer = RenderBufferManager::GetTempBuffer(c.width, c.height, 2, 0, false);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetWidth(), c.wantWidth);
        EXPECT_EQ(buffer->GetHeight(), c.wantHeight);
        // Lending a buffer hands out a description only. Its surface is made on first use, so a
        // buffer that is never drawn to costs no GL memory.
        EXPECT_FALSE(buffer->IsCreated());
        EXPECT_EQ(buffer->GetHideFlags(), Object::kDontUnloadHideFlag);
    }
    InstallSeam<RenderBufferCameraQueries>() = GetDefaultRenderBufferCameraQueries();
    EXPECT_EQ(RenderBufferManager::GetTempBuffer(-1, -1, 2, 0, false), nullptr) << "no camera";
    // Cube faces have to be square, so 128x64 is turned down with null. A square cube request gets
    // the power-of-two flag by itself, which Create demands of cube maps.
    EXPECT_EQ(RenderBufferManager::GetTempBuffer(128, 64, 2, 0, true), nullptr);
    RenderTexture* cube = RenderBufferManager::GetTempBuffer(64, 64, 0, 0, true);
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->GetIsPowerOfTwo());
}

TEST_F(RenderTextureTest, TempBuffersAreReusedOldestFirstAndFreedAfterFiveUnusedFrames)
{
    RenderTexture* first = RenderBufferManager::GetTempBuffer(256, 256, 2, 0, false);
    RenderTexture* second = RenderBufferManager::GetTempBuffer(256, 256, 2, 0, false);
    // The number is read from the name instead of assuming where the counter starts, as earlier
    // requests may already have used some. Later names are checked relative to it.
    const int firstNumber = std::stoi(first->GetName().substr(std::string("TempBuffer ").size()));
    EXPECT_EQ(second->GetName(), "TempBuffer " + std::to_string(firstNumber + 1));
    RenderBufferManager::ReleaseTempBuffer(first);
    RenderBufferManager::ReleaseTempBuffer(second);
    // One ageing step passes while both buffers wait in the pool; they have to survive it to be
    // lent again below.
    RenderBufferManager::GarbageCollect();
    // The one returned earlier is lent first; no buffer is made, so no new name is used.
    EXPECT_EQ(RenderBufferManager::GetTempBuffer(256, 256, 2, 0, false), first);
    RenderTexture* other = RenderBufferManager::GetTempBuffer(256, 256, 1, 0, false);
    EXPECT_NE(other, second) << "another depth format is another description";
    EXPECT_EQ(other->GetName(), "TempBuffer " + std::to_string(firstNumber + 2));
    EXPECT_EQ(RenderBufferManager::GetTempBuffer(256, 256, 2, 0, false), second);

    // Returned at frame f: alive through f + 5, destroyed by the ageing that makes f + 6.
    const SInt32 id = second->GetInstanceID();
    RenderBufferManager::ReleaseTempBuffer(second);
    for (int frame = 1; frame <= 5; frame++)
    {
        RenderBufferManager::GarbageCollect();
        ASSERT_NE(InstanceIDToObject(id), nullptr) << "frame " << frame;
    }
    RenderBufferManager::GarbageCollect();
    EXPECT_EQ(InstanceIDToObject(id), nullptr);
    EXPECT_FALSE(RenderBufferManager::IsPooled(id));

    // Twice released: the second is reported and changes nothing.
    RenderBufferManager::ReleaseTempBuffer(first);
    LogCapture log;
    RenderBufferManager::ReleaseTempBuffer(first);
    EXPECT_TRUE(log.Contains("Attempting to release RenderTexture that were not gotten as a temp buffer"));
    EXPECT_TRUE(RenderBufferManager::IsPooled(first->GetInstanceID()));
}

TEST_F(RenderTextureTest, DestroyedTempBufferLeavesTheLentSet)
{
    RenderTexture* buffer = RenderBufferManager::GetTempBuffer(64, 64, 0, 0, false);
    const SInt32 id = buffer->GetInstanceID();
    // Activating the buffer gives it a real surface, so the destruction below covers a buffer that
    // was in use. The screen is restored before that, to keep this case apart from releasing an
    // active texture.
    RenderTexture::SetActive(buffer);
    ASSERT_TRUE(buffer->IsCreated());
    ASSERT_TRUE(RenderBufferManager::IsLent(id));
    RenderTexture::SetActive(nullptr);
    // A level switch destroys it behind the pool's back.
    UnpersistAndDeleteObject(buffer);
    // Destroying the object must also take its ID out of the lent set. Otherwise Cleanup would
    // find an entry for a buffer that no longer exists; the empty log shows it has nothing to
    // complain about.
    EXPECT_FALSE(RenderBufferManager::IsLent(id));
    LogCapture log;
    RenderBufferManager::Cleanup();
    EXPECT_EQ(log.Text(), "");
}
