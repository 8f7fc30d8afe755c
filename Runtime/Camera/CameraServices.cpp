/*
 * Connects the frame loop, temporary render buffers and shader passes to the render manager's
 * cameras. The offscreen step copies the screen size into the manager before it draws, and the
 * screen step draws with whatever rectangle is then set, so the offscreen step comes first in a
 * frame. The other functions only read the current camera and cull node; those for the scene being
 * drawn reach the passes as function pointers.
 */
#include "Runtime/Camera/CameraServices.h"

#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/PassDrawContext.h"

namespace
{
// The screen manager's size is the window the screen cameras map onto; it is read once per
// frame, before the first camera, and passed on only when it changed.
void SyncWindowRect(RenderManager& manager, int width, int height)
{
    // A zero or negative size leaves the manager's previous rectangle in place.
    if (width <= 0 || height <= 0)
        return;
    const Rectf rect(0.0f, 0.0f, (float)width, (float)height);
    if (rect != manager.GetWindowRect())
        manager.SetWindowRect(rect);
}
void SyncWindowRect(RenderManager& manager)
{
    int width = 0, height = 0;
    GetPlayerLoopServices().getScreenSize(width, height);
    SyncWindowRect(manager, width, height);
}

// ---- What render-to-texture and script passes ask of the scene being drawn ----

bool IsDrawingObject()
{
    return HasCurrentCullNode();
}
Object* DrawnRenderer()
{
    // Null between draws, and also once a script has taken the renderer out of the scene, so this
    // can be null while IsDrawingObject() still returns true.
    BaseRenderer* renderer = GetCurrentCullNodeRenderer();
    return renderer != nullptr ? &renderer->GetRendererComponent() : nullptr;
}
bool DrawnObjectMatrix(Matrix4x4f& matrix)
{
    BaseRenderer* renderer = GetCurrentCullNodeRenderer();
    GameObject* go = renderer != nullptr ? renderer->GetRendererComponent().GetGameObject() : nullptr;
    Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    // On failure the caller's matrix stays unwritten.
    if (transform == nullptr)
        return false;
    matrix = transform->GetWorldTRMatrix();
    return true;
}
SInt32 CurrentCameraID()
{
    Camera* camera = CurrentCamera();
    return camera != nullptr ? camera->GetInstanceID() : 0;
}
bool CurrentCameraMatrices(Matrix4x4f& projection, Matrix4x4f& view)
{
    Camera* camera = CurrentCamera();
    if (camera == nullptr)
        return false;
    projection = camera->GetProjectionMatrix();
    view = camera->GetWorldToCameraMatrix();
    return true;
}
} // namespace

void RenderFrameOffscreenCameras()
{
    if (RenderManager* manager = GetRenderManager())
    {
        SyncWindowRect(*manager);
        manager->RenderOffscreenCameras();
    }
}

void SetRenderWindowSize(int width, int height)
{
    if (RenderManager* manager = GetRenderManager())
        SyncWindowRect(*manager, width, height);
}

void RenderFrameScreenCameras()
{
    if (RenderManager* manager = GetRenderManager())
        manager->RenderCameras();
}

bool CurrentCameraPixelSize(int& width, int& height)
{
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return false;
    const Rectf r = camera->GetScreenViewportRect();
    // Rounds to the nearest pixel where a bare cast would truncate: 1023.9 gives 1024, 639.4 gives
    // 639.
    width = (int)std::floor(r.width + 0.5f);
    height = (int)std::floor(r.height + 0.5f);
    return true;
}

Lumacraft::PassDrawContext GetScenePassDrawContext()
{
    // The initialisers are positional, so their order must match the fields of PassDrawContext.
    // Each pointer looks up the current state when called, not when this table is built.
    return Lumacraft::PassDrawContext{&IsDrawingObject, &DrawnRenderer, &DrawnObjectMatrix, &CurrentCameraID,
                                      &CurrentCameraMatrices};
}
