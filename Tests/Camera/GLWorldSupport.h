#pragma once
// Render tests on the batch player's EGL context (llvmpipe on the test machines): the device
// as the batch player makes it, a world with render settings, and
// a render texture for the cameras to draw into, read back after a frame. Shaders and
// materials made from text go away with the fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Common/DriverFeatures.h"
#include "Tests/Common/HeadlessGfx.h"

namespace scenetest
{
class GLWorldTest : public ::testing::Test
{
protected:
    GLWorldTest(int width, int height) : m_Width(width), m_Height(height) {}

    // Skips the test (counted) when the driver has no framebuffer objects.
    void SetUp() override
    {
        InstallSeam<PlayerLoopServices>().getScreenSize = [](int& w, int& h) { w = h = 64; };
        ASSERT_TRUE(StartHeadlessGfxDevice());
        SKIP_WITHOUT_DRIVER_FEATURE(GetGraphicsCaps().hasRenderTextures, "framebuffer objects");
        world.reset(new World());
        settings = new RenderSettings();
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);

        target = new RenderTexture();
        target->SetIsPowerOfTwo(false);
        target->SetWidth(m_Width);
        target->SetHeight(m_Height);
        target->SetDepthFormat(2);
        target->OnAfterLoad(0);
        world->Own(target);
    }
    void TearDown() override
    {
        if (world != nullptr)
        {
            RenderTexture::SetActive(nullptr);
            world.reset();
            for (auto i = m_Assets.rbegin(); i != m_Assets.rend(); ++i)
                UnpersistAndDeleteObject(ResolveInstanceID(*i));
            SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
            UnpersistAndDeleteObject(settings);
        }
        StopHeadlessGfxDevice();
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    }

    Zorva::Material* MaterialFromText(const char* text)
    {
        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        shader->SetScriptText(text);
        m_Assets.push_back(shader->GetInstanceID());
        Zorva::Material* material = Zorva::Material::CreateMaterial(shader, 0);
        m_Assets.push_back(material->GetInstanceID());
        return material;
    }

    // An orthographic camera at the position looking down +z, drawing into the target over a
    // solid background.
    Camera* MakeTargetCamera(const Vector3f& position, float orthographicSize, const ColorRGBA& background)
    {
        Camera* camera = world->MakeCamera("camera", position);
        camera->SetTargetTexture(target->GetInstanceID());
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(background);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(orthographicSize);
        return camera;
    }

    // The RGBA pixel of a frame of RenderTarget under a world point (the nearest edge pixel
    // when the point is off the target).
    const UInt8* PixelAt(const std::vector<UInt8>& rgba, const Camera& camera, const Vector3f& point) const
    {
        const Vector3f screen = camera.WorldToScreenPoint(point);
        const int x = std::clamp((int)screen.x, 0, m_Width - 1), y = std::clamp((int)screen.y, 0, m_Height - 1);
        return &rgba[((size_t)y * (size_t)m_Width + (size_t)x) * 4];
    }

    // The target's pixels, RGBA with the bottom row first, after the frame's renderer update
    // (which puts renderers into the scene) and its offscreen cameras.
    std::vector<UInt8> RenderTarget()
    {
        Renderer::UpdateAllRenderers();
        world->renderManager->RenderOffscreenCameras();
        std::vector<UInt8> rgba((size_t)m_Width * (size_t)m_Height * 4);
        EXPECT_EQ(RenderTexture::GetActive(), target);
        GetGfxDevice()->ReadPixels(0, 0, m_Width, m_Height, rgba.data());
        return rgba;
    }

    std::unique_ptr<World> world;
    RenderSettings* settings = nullptr;
    RenderTexture* target = nullptr;

private:
    int m_Width;
    int m_Height;
    std::vector<SInt32> m_Assets;
};
} // namespace scenetest
