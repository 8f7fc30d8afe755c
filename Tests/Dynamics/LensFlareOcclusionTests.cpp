// A lens flare drawn on the batch player's EGL context (llvmpipe) with the physics world behind
// its visibility ray: a collider between the camera and the flare hides it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
// Renders one lens flare into a 64 x 64 texture and judges its visibility by the brightness of the
// middle pixel, with a box collider switched on and off between camera and flare. SetUp ties the
// flare's visibility query to the physics scene, starts the device and then installs the managers
// that need it. The test body builds the scene and renders it in bursts of frames. TearDown undoes
// this in reverse, working from the recorded instance IDs and the device flag, so it also copes
// with a SetUp that ended early.
class LensFlareOcclusionTest : public physicstest::PhysicsWorldTest
{
protected:
    static const int kSize = 64;

    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        InstallSeam<PhysicsQueryHooks>() = PhysicsQueryHooks{&PhysicsSceneRaycastTest, &PhysicsSceneRaycast};
        InstallSeam<PlayerLoopServices>().getScreenSize = [](int& w, int& h) { w = h = kSize; };
        // A failure here, or the skip below, leaves SetUp at once; gtest then passes over the test
        // body but still runs TearDown.
        ASSERT_TRUE(StartHeadlessGfxDevice());
        m_Device = true;
        if (!GetGraphicsCaps().hasRenderTextures)
            GTEST_SKIP() << "the driver has no framebuffer objects";
        renderManager = new RenderManager();
        SetManagerByIndex(ManagerTable::kRenderManager, renderManager);
        scene = new Zorva::Scene();
        SetManagerByIndex(ManagerTable::kScene, scene);
        settings = new RenderSettings();
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);
        // Frames of 0.1 s for the flare's fading.
        time->SetCaptureFramerate(10);
        // The test's render loop doesn't call Update itself, so the step set here serves all its
        // frames.
        time->Update();
    }
    void TearDown() override
    {
        // What draws goes before the device, the device before the physics world.
        RenderTexture::SetActive(nullptr);
        // Newest first, so the camera goes before the texture it renders into. An ID that no
        // longer resolves is passed over.
        for (auto it = m_GLObjects.rbegin(); it != m_GLObjects.rend(); ++it)
            if (Object* object = InstanceIDToObject(*it))
                UnpersistAndDeleteObject(object);
        for (int slot : {ManagerTable::kRenderSettings, ManagerTable::kScene, ManagerTable::kRenderManager})
            if (GameManager* manager = GetManagerByIndexIfPresent(slot))
            {
                // The slot is emptied before the delete, so no lookup can return a manager that is
                // being destroyed.
                SetManagerByIndex(slot, nullptr);
                UnpersistAndDeleteObject(manager);
            }
        if (m_Device)
            StopHeadlessGfxDevice();
        // The installed hooks query the physics scene, so they are replaced before the base class
        // tears it down.
        InstallSeam<PhysicsQueryHooks>() = GetDefaultPhysicsQueryHooks();
        PhysicsWorldTest::TearDown();
    }
    // Hands the object to TearDown for deletion and returns it, so a creation can be wrapped in
    // place.
    template <class T> T* Own(T* object)
    {
        m_GLObjects.push_back(object->GetInstanceID());
        return object;
    }
    GameObject* MakeDrawn(const std::string& name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, components);
        m_GLObjects.push_back(go->GetInstanceID());
        return go;
    }

    RenderManager* renderManager = nullptr;
    Zorva::Scene* scene = nullptr;
    RenderSettings* settings = nullptr;

private:
    std::vector<SInt32> m_GLObjects;
    bool m_Device = false;
};

TEST_F(LensFlareOcclusionTest, AColliderBetweenTheCameraAndTheFlareHidesIt)
{
    RenderTexture* target = Own(new RenderTexture());
    target->SetWidth(kSize);
    target->SetHeight(kSize);
    target->SetDepthFormat(2);
    target->OnAfterLoad(0);
    GameObject* eye = MakeDrawn("eye", {"Transform", "Camera", "FlareLayer"});
    Camera* camera = eye->QueryComponent<Camera>();
    camera->SetTargetTexture(target->GetInstanceID());
    camera->SetClearFlags(Camera::kSolidColor);
    // On black, whatever brightness the middle pixel has must come from the flare.
    camera->SetBackgroundColor(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));

    Texture2D* white = Own(new Texture2D());
    ASSERT_TRUE(white->InitTexture(8, 8, kTexFormatARGB32, false, 1));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            white->SetPixel(0, x, y, ColorRGBA(1, 1, 1, 1));
    white->Apply();
    Flare* flare = Own(static_cast<Flare*>(Object::CreateInstanceOfClass(ClassID_Flare)));
    FlareElement element;
    element.m_Size = 10.0f;
    element.m_Color = ColorRGBA(1, 1, 1, 1);
    // The source carries no light, so the element uses its own white.
    element.m_UseLightColor = false;
    element.m_Zoom = false;
    flare->GetElements().assign(1, element);
    flare->SetTexture(white);
    flare->SetTextureLayout(2);
    flare->OnAfterLoad(0);
    GameObject* source = MakeDrawn("source", {"Transform"});
    source->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 10));
    GameObjectUtility::AddComponentByName(*source, "LensFlare", nullptr);
    source->QueryComponent<LensFlare>()->SetFlare(flare);

    // A wall half way, without a renderer: only the flare's ray can see it.
    GameObject* wall = Make("wall", {"BoxCollider"}, Vector3f(0.0f, 0.0f, 5.0f));
    // Centred at z = 5, the box fills z 4.9 to 5.1 and reaches 2 to each side, across the straight
    // line to the flare at z = 10.
    wall->QueryComponent<BoxCollider>()->SetSize(Vector3f(4.0f, 4.0f, 0.2f));

    // Renders the given number of frames, then returns the sum of the middle pixel's first three
    // bytes, 0 to 765. The fourth is left out.
    auto centre = [&](int frames)
    {
        for (int frame = 0; frame < frames; frame++)
            renderManager->RenderOffscreenCameras();
        std::vector<UInt8> pixels((size_t)kSize * kSize * 4);
        RenderTexture::SetActive(target);
        EXPECT_TRUE(GetGfxDevice()->ReadPixels(0, 0, kSize, kSize, pixels.data()));
        // Row 32, column 32: (32 * 64 + 32) * 4 = byte 8320 of 16384.
        const UInt8* p = &pixels[((size_t)(kSize / 2) * kSize + kSize / 2) * 4];
        return (int)p[0] + p[1] + p[2];
    };
    // Blocked from the start: it never shows.
    EXPECT_LT(centre(5), 30);
    // Free: it fades in and brightens the middle of the picture.
    wall->Deactivate();
    // Five frames of 0.1 s give the fade half a second; 600 means an average above 200 per
    // channel.
    EXPECT_GT(centre(5), 600);
    // Blocked again: it fades out.
    wall->Activate();
    EXPECT_LT(centre(8), 30);
    eye->Deactivate();
    source->Deactivate();
}
} // namespace
