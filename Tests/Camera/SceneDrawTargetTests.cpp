// The scene's answers to the device helpers' questions about the target being drawn.
#include <gtest/gtest.h>

#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Tests/Camera/CameraTestSupport.h"

namespace
{
TEST(SceneDrawTarget, TheCurrentCamerasPixelsAndTheWindow)
{
    const DrawTargetQueries queries = GetSceneDrawTargetQueries();
    Rectf viewport(1, 2, 3, 4);
    {
        scenetest::World world;
        world.renderManager->SetWindowRect(Rectf(0.0f, 0.0f, 640.0f, 480.0f));
        EXPECT_FALSE(queries.getCurrentCameraPixelViewport(viewport));
        Camera* camera = world.MakeCamera("c");
        camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
        world.renderManager->SetCurrentCamera(camera);
        ASSERT_TRUE(queries.getCurrentCameraPixelViewport(viewport));
        EXPECT_EQ(viewport, Rectf(320.0f, 0.0f, 320.0f, 480.0f));
        EXPECT_EQ(queries.getWindowRect(), Rectf(0.0f, 0.0f, 640.0f, 480.0f));
        EXPECT_FALSE(queries.isRenderTextureActive());
    }
    // Without a render manager: no camera and an empty window.
    EXPECT_FALSE(queries.getCurrentCameraPixelViewport(viewport));
    EXPECT_EQ(queries.getWindowRect(), Rectf());
}
} // namespace
