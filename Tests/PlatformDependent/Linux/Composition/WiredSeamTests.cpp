// Seams whose two sides existed before the player filled them: what each does once the
// composition root has wired it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Tests/Common/GLRecorder.h"
#include "Tests/Common/TempFolder.h"

namespace
{
// The headless player's services over a device on the recording GL table.
class WiredSeam : public ::testing::Test
{
protected:
    // The initialiser order matters: the recorder must exist before its function table is taken,
    // and the capabilities are saved before the body overwrites them.
    WiredSeam() : m_Table(m_GL.Functions()), m_SavedCaps(GetGraphicsCaps())
    {
        TestServices services;
        services.screenWidth = 64;
        services.screenHeight = 32;
        EXPECT_TRUE(ComposeTestPlayer(services));
        // The capabilities are global, so they start again from the defaults and get just what
        // these tests need, before the device is created.
        GetGraphicsCaps() = GraphicsCaps();
        GetGraphicsCaps().hasCubeMaps = true;
        GetGraphicsCaps().maxTexUnits = 4;
        SetGfxDevice(new GfxDevice());
    }
    ~WiredSeam() override
    {
        // The device goes first: this body runs before the members are destroyed, so the recorded
        // GL table is still in place while the device shuts down.
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
        ResetPlayerComposition();
    }

    GLRecorder m_GL;
    ScopedGLFunctions m_Table;
    GraphicsCaps m_SavedCaps;
};

// GL.LoadPixelMatrix() without arguments: a projection over the current camera's pixels.
TEST_F(WiredSeam, APixelMatrixWithoutArgumentsCoversTheCurrentCamerasPixels)
{
    RenderManager* manager = new RenderManager();
    SetManagerByIndex(ManagerTable::kRenderManager, manager);
    // The window is 64 x 32 and the camera takes its right half, so the camera's pixels are x 32
    // to 64 and y 0 to 32. Those are the bounds given to SetOrtho below.
    manager->SetWindowRect(Rectf(0.0f, 0.0f, 64.0f, 32.0f));
    GameObject* go = new GameObject();
    go->AddComponentInternal(new Transform());
    Camera* camera = new Camera();
    go->AddComponentInternal(camera);
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    manager->SetCurrentCamera(camera);

    // Drops what the setup recorded, so that a match can come from the call under test alone.
    m_GL.Clear();
    LoadPixelMatrixOfCurrentCamera(*GetGfxDevice());
    Matrix4x4f expected;
    expected.SetOrtho(32.0f, 64.0f, 0.0f, 32.0f, -1.0f, 100.0f);
    const std::vector<float> values(expected.GetPtr(), expected.GetPtr() + 16);
    EXPECT_NE(std::find(m_GL.Calls().begin(), m_GL.Calls().end(), GLCallText("glLoadMatrixf", values)),
              m_GL.Calls().end())
        << "no projection over the right half of the window";

    // The camera and then the manager are unhooked from the globals before they are deleted, so
    // that neither is left pointing at a dead object.
    manager->SetCurrentCamera(nullptr);
    SetManagerByIndex(ManagerTable::kRenderManager, nullptr);
    UnpersistAndDeleteObject(go);
    UnpersistAndDeleteObject(manager);
}

// The cube maps made from spot cookies go when the engine's objects are destroyed at the end.
TEST_F(WiredSeam, CookieCubeMapsAreClearedWithTheEnginesObjects)
{
    Texture2D* cookie = new Texture2D();
    ASSERT_TRUE(cookie->InitTexture(8, 8, kTexFormatARGB32, false, 1));
    Cubemap* cube = GetSpotCookieCubemap(cookie);
    ASSERT_NE(cube, nullptr);
    // The ID is kept because the pointer must not be used after the cleanup; looking the ID up
    // shows whether the object still exists.
    const SInt32 cubeID = cube->GetInstanceID();
    EXPECT_EQ(GetSpotCookieCubemap(cookie), cube) << "made once per cookie";

    GetEngineServices().cleanupCookieCubemaps();
    EXPECT_EQ(InstanceIDToObject(cubeID), nullptr);
    Cubemap* again = GetSpotCookieCubemap(cookie);
    ASSERT_NE(again, nullptr);
    // A different ID shows that the cookie got a new cube map, not a stale cache entry.
    EXPECT_NE(again->GetInstanceID(), cubeID);
    ClearSpotCookieCubemaps();
    UnpersistAndDeleteObject(cookie);
}

// Opening a reproduction log starts the scripts' random numbers from the same seed.
TEST_F(WiredSeam, AReproductionLogResetsTheScriptsRandomSeed)
{
    // Declared first, so the folder is removed after the working directory has been put back.
    TempFolder folder("repro-seed");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    // Any seed other than 0 would do: it makes the 0 read below the work of opening the log.
    Random_set_seed(12345);
    PlayerOpenReproductionLog(kReproductionLogRecord);
    EXPECT_EQ(Random_get_seed(), 0);
    PlayerCloseReproductionLog();
    ASSERT_EQ(chdir(previous), 0);
}
} // namespace
