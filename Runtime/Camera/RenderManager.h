#pragma once
// The global manager that knows every active camera: offscreen cameras (with a target
// texture) and screen cameras, each list in ascending depth, equal depths in the order of
// addition. It renders them once per frame and holds what the cameras of a frame share.
// List changes made while a list is walked wait until the end of that walk.
#include <map>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Math/Rect.h"

class Camera;
class RenderTexture;

// Objects the scene draw loop calls at fixed queue positions.
class Renderable
{
public:
    virtual ~Renderable() = default;
    virtual void RenderObject(int queueIndex) { (void)queueIndex; }
    virtual void PreCull() {}
};

// Layers attached to a camera, called around its scene.
class CameraRenderable
{
public:
    virtual ~CameraRenderable() = default;
    virtual void PreRender() {}
    virtual void PostRender() {}
};

class ImageFilter
{
public:
    virtual ~ImageFilter() = default;
    virtual void RenderImage(RenderTexture* source, RenderTexture* destination) = 0;
    virtual int GetImageFilterOrder() = 0;
};

class RenderManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(RenderManager, GlobalGameManager, 30)
    DECLARE_OBJECT_SERIALIZE()
public:
    RenderManager() = default;

    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    void RenderOffscreenCameras();
    void RenderCameras();

    void SetWindowRect(const Rectf& rect);
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    const int* GetCurrentViewport() const { return m_CurrentViewport; }
    void SetCurrentViewport(const int viewport[4]);
    Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }

    // The screen list, resolved, in its order.
    std::vector<Camera*> GetScreenCameras() const;
    const std::vector<SInt32>& GetScreenCameraIDs() const { return m_ScreenCameras; }
    const std::vector<SInt32>& GetOffscreenCameraIDs() const { return m_OffscreenCameras; }

    typedef std::multimap<int, Renderable*> RenderableMap;
    void AddCameraRenderable(Renderable* renderable, int queueIndex);
    void RemoveCameraRenderable(Renderable* renderable);
    const RenderableMap& GetRenderables() const { return m_Renderables; }
    // An addition goes into the map at once, even while the draw loop walks it (an insertion
    // moves no entry), so a renderable enabled during a camera's render is drawn by that
    // camera when its queue is still ahead. A removal during a walk only empties its entries,
    // which leave the map when the outermost walk ends: the walks' positions stay valid.
    void BeginRenderableWalk() { m_RenderableWalks++; }
    void EndRenderableWalk();

private:
    void RenderList(const std::vector<SInt32>& list);
    void ApplyPendingCameraChanges();

    Camera* m_CurrentCamera = nullptr;
    std::vector<SInt32> m_ScreenCameras;
    std::vector<SInt32> m_OffscreenCameras;
    std::vector<SInt32> m_PendingAdditions;
    std::vector<SInt32> m_PendingRemovals;
    bool m_RenderingCameras = false;
    Rectf m_WindowRect = Rectf(0.0f, 0.0f, 128.0f, 128.0f);
    int m_CurrentViewport[4] = {0, 0, 128, 128};
    RenderableMap m_Renderables;
    int m_RenderableWalks = 0;
};

// Null when the global managers are not bound.
RenderManager* GetRenderManager();

// The camera being drawn; null outside a camera's rendering or when the managers are not bound.
inline Camera* CurrentCamera()
{
    RenderManager* manager = GetRenderManager();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

// The scene's answers to the device helpers' questions about the target being drawn: the
// current camera's pixel viewport, the active render texture, the render manager's window.
DrawTargetQueries GetSceneDrawTargetQueries();
