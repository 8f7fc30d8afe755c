// The window the screen cameras map onto follows the screen as soon as its size is set: what
// a script reads of a full-window camera in Start is the screen's, not the size before the
// first frame was drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Tests/PlatformDependent/Linux/ModeListBackend.h"

namespace
{
// A render manager with one full-window camera at the origin looking down +z.
class ScreenWindow : public ::testing::Test
{
protected:
    void SetUpCamera()
    {
        m_Manager = new RenderManager();
        SetManagerByIndex(ManagerTable::kRenderManager, m_Manager);
        m_GameObject = new GameObject();
        m_GameObject->AddComponentInternal(new Transform());
        m_Camera = new Camera();
        m_GameObject->AddComponentInternal(m_Camera);
        m_Manager->AddCamera(m_Camera);
    }
    ~ScreenWindow() override
    {
        if (m_Manager != nullptr)
        {
            SetManagerByIndex(ManagerTable::kRenderManager, nullptr);
            UnpersistAndDeleteObject(m_GameObject);
            UnpersistAndDeleteObject(m_Manager);
        }
        GetScreenManager().ReleaseWindow();
        GetScreenManager().SetBackend(nullptr);
        ResetPlayerComposition();
    }

    // What a script reads of the camera: its pixel rectangle, aspect and where a point
    // straight ahead lands on the screen.
    void ExpectCameraCovers(float width, float height)
    {
        const Rectf pixels = m_Camera->GetScreenViewportRect();
        EXPECT_EQ(pixels.x, 0.0f);
        EXPECT_EQ(pixels.y, 0.0f);
        EXPECT_EQ(pixels.width, width);
        EXPECT_EQ(pixels.height, height);
        EXPECT_FLOAT_EQ(m_Camera->GetAspect(), width / height);
        const Vector3f centre = m_Camera->WorldToScreenPoint(Vector3f(0.0f, 0.0f, 10.0f));
        EXPECT_NEAR(centre.x, width * 0.5f, 1e-3f);
        EXPECT_NEAR(centre.y, height * 0.5f, 1e-3f);
        // A point at the right edge of the view at 45 degrees up keeps the aspect's shape.
        const Vector3f corner = m_Camera->ScreenToWorldPoint(Vector3f(width, height, 10.0f));
        EXPECT_NEAR(corner.x / corner.y, width / height, 1e-3f);
    }

    ModeListBackend m_Backend;
    RenderManager* m_Manager = nullptr;
    GameObject* m_GameObject = nullptr;
    Camera* m_Camera = nullptr;
};

// Batch mode has no display but a 640 x 480 screen: the size scripts read, the window the
// cameras map onto and the rectangle a screenshot reads.
TEST_F(ScreenWindow, TheBatchScreenIs640By480BeforeAnyFrame)
{
    ASSERT_TRUE(ComposePlayer(PlayerMode::kBatch));
    SetUpCamera();
    ASSERT_TRUE(GetPlayerLoopServices().setupBatchModeScreen());

    int width = 0, height = 0;
    GetPlayerLoopServices().getScreenSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(m_Manager->GetWindowRect() == Rectf(0.0f, 0.0f, 640.0f, 480.0f));
    ExpectCameraCovers(640.0f, 480.0f);

    float x = -1.0f, y = -1.0f, w = 0.0f, h = 0.0f;
    GetScreenshotServices().getWindowRect(x, y, w, h);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(h, 480.0f);
}

// A resolution set (at start-up or by Screen.SetResolution) and a window the user resizes
// reach the cameras at once, not at the next render.
TEST_F(ScreenWindow, EachNewScreenSizeReachesTheCamerasAtOnce)
{
    ASSERT_TRUE(ComposePlayer(PlayerMode::kWindowed));
    GetScreenManager().SetBackend(&m_Backend);
    SetUpCamera();

    ASSERT_TRUE(GetPlayerLoopServices().setResolution(800, 600, false, 0));
    ExpectCameraCovers(800.0f, 600.0f);

    ASSERT_TRUE(GetPlayerLoopServices().setResolution(1024, 768, true, 0));
    ExpectCameraCovers(1024.0f, 768.0f);

    ASSERT_TRUE(GetPlayerLoopServices().setResolution(800, 600, false, 0));
    GetScreenManager().WindowResized(300, 200);
    ExpectCameraCovers(300.0f, 200.0f);
}
} // namespace
