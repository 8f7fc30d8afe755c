/*
 * Keeps two depth-ordered lists of camera instance IDs and walks one list at a time, culling and
 * then rendering its enabled cameras. Pointers are resolved from the IDs when needed, so a camera
 * that is gone is stepped over. While a walk runs, AddCamera and RemoveCamera only queue their
 * changes, and RenderList applies them once the walk is done. The renderables are kept apart from
 * the cameras, in a multimap by queue index whose removals depend on a count of running walks.
 */
#include "Runtime/Camera/RenderManager.h"

#include <algorithm>
#include <iterator>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(RenderManager)
IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

namespace
{
// Drops every occurrence and does nothing for an ID the list does not hold, so callers need not
// know which list has the camera.
void EraseAll(std::vector<SInt32>& list, SInt32 id)
{
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

Camera* ResolveCamera(SInt32 id)
{
    return dynamic_object_cast<Camera>(ResolveInstanceID(id));
}
} // namespace

RenderManager* GetRenderManager()
{
    return static_cast<RenderManager*>(GetManagerByIndexIfPresent(ManagerTable::kRenderManager));
}

namespace
{
// Writes the viewport only on success: without a manager or a current camera the caller's
// rectangle stays as it was.
bool CurrentCameraPixelViewport(Rectf& viewport)
{
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return false;
    viewport = camera->GetScreenViewportRect();
    return true;
}

bool IsRenderTextureActive()
{
    return RenderTexture::GetActive() != nullptr;
}

Rectf WindowRect()
{
    RenderManager* manager = GetRenderManager();
    return manager != nullptr ? manager->GetWindowRect() : Rectf();
}
} // namespace

// Hands out function pointers, so each question is answered from the state at the time it is
// asked, not at the time of this call.
DrawTargetQueries GetSceneDrawTargetQueries()
{
    return DrawTargetQueries{&CurrentCameraPixelViewport, &IsRenderTextureActive, &WindowRect};
}

// Nothing beyond the base class is transferred: the camera lists are filled at run time through
// AddCamera.
template <class TransferFunction> void RenderManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

void RenderManager::AddCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const SInt32 id = camera->GetInstanceID();
    if (m_RenderingCameras)
    {
        // A removal queued earlier stays queued: removals are applied before additions, so the
        // camera still ends up listed.
        m_PendingAdditions.push_back(id);
        return;
    }
    // Clearing all four lists first turns a repeated add into a move: the camera is listed once,
    // at the place its present depth and target texture give it.
    EraseAll(m_PendingAdditions, id);
    EraseAll(m_PendingRemovals, id);
    EraseAll(m_ScreenCameras, id);
    EraseAll(m_OffscreenCameras, id);

    std::vector<SInt32>& list = camera->GetTargetTexture() != nullptr ? m_OffscreenCameras : m_ScreenCameras;
    const float depth = camera->GetDepth();
    // Stops at the first greater depth: with 0, 1, 1, 2 listed, a new 1 goes in before the 2 and
    // behind its equals.
    std::vector<SInt32>::iterator at = list.begin();
    for (; at != list.end(); ++at)
    {
        Camera* other = *at != 0 ? ResolveCamera(*at) : nullptr;
        // NaN never compares greater: a NaN depth goes past them all.
        if (other != nullptr && other->GetDepth() > depth)
            break;
    }
    list.insert(at, id);
}

void RenderManager::RemoveCamera(Camera* camera)
{
    const SInt32 id = camera != nullptr ? camera->GetInstanceID() : 0;
    // Cancels an addition queued earlier in the same walk, so the later removal wins.
    EraseAll(m_PendingAdditions, id);
    EraseAll(m_PendingRemovals, id);
    if (m_RenderingCameras)
        m_PendingRemovals.push_back(id);
    else
    {
        EraseAll(m_ScreenCameras, id);
        EraseAll(m_OffscreenCameras, id);
    }
    if (camera != nullptr && camera == m_CurrentCamera)
        m_CurrentCamera = !m_ScreenCameras.empty() && m_ScreenCameras.front() != 0 ? ResolveCamera(m_ScreenCameras.front())
                                                                                   : nullptr;
}

void RenderManager::ApplyPendingCameraChanges()
{
    // Both queues are taken first: removing a camera also drops it from the pending
    // additions, which would lose a camera that left and re-joined during the walk (a
    // depth change does exactly that).
    std::vector<SInt32> removals;
    removals.swap(m_PendingRemovals);
    std::vector<SInt32> additions;
    additions.swap(m_PendingAdditions);
    for (SInt32 id : removals)
    {
        if (Camera* camera = ResolveCamera(id))
            RemoveCamera(camera);
        else
        {
            // A destroyed camera still leaves both lists.
            EraseAll(m_ScreenCameras, id);
            EraseAll(m_OffscreenCameras, id);
        }
    }
    for (SInt32 id : additions)
        AddCamera(ResolveCamera(id));
}

void RenderManager::RenderList(const std::vector<SInt32>& list)
{
    m_RenderingCameras = true;
    // Changes wait for the end of the walk, so the list does not change under it.
    for (size_t i = 0; i < list.size(); i++)
    {
        Camera* camera = ResolveCamera(list[i]);
        // Set before Cull, so code that runs from the cull already finds this camera as the
        // current one.
        m_CurrentCamera = camera;
        if (camera == nullptr || !camera->GetEnabled())
            continue;
        camera->Cull();
        // A script of the cull may have destroyed the camera.
        camera = dynamic_object_cast<Camera>(InstanceIDToObject(list[i]));
        if (camera != nullptr && camera->GetEnabled())
            camera->Render(2);
    }
    // Must be cleared before the changes are applied: with the flag still set, AddCamera and
    // RemoveCamera would queue them again instead of editing the lists.
    m_RenderingCameras = false;
    ApplyPendingCameraChanges();
}

void RenderManager::RenderOffscreenCameras()
{
    RenderList(m_OffscreenCameras);
}

void RenderManager::RenderCameras()
{
    RenderList(m_ScreenCameras);
}

void RenderManager::SetWindowRect(const Rectf& rect)
{
    // Stored before the loop, so a camera that asks for the window while updating its aspect gets
    // the new one. Offscreen cameras are not updated.
    m_WindowRect = rect;
    for (Camera* camera : GetScreenCameras())
        camera->UpdateAspect();
}

void RenderManager::SetCurrentViewport(const int viewport[4])
{
    for (int i = 0; i < 4; i++)
        m_CurrentViewport[i] = viewport[i];
}

// Builds a new vector, so a caller can loop over it while the ID list changes. IDs that do not
// resolve are left out, and the result can be shorter than the ID list.
std::vector<Camera*> RenderManager::GetScreenCameras() const
{
    std::vector<Camera*> cameras;
    for (SInt32 id : m_ScreenCameras)
        if (Camera* camera = ResolveCamera(id))
            cameras.push_back(camera);
    return cameras;
}

void RenderManager::AddCameraRenderable(Renderable* renderable, int queueIndex)
{
    // A multimap keeps equal keys in insertion order.
    m_Renderables.insert(std::make_pair(queueIndex, renderable));
}

void RenderManager::EndRenderableWalk()
{
    if (m_RenderableWalks > 0)
        m_RenderableWalks--;
    if (m_RenderableWalks > 0)
        return;
    // erase returns the entry after the erased one; an erased iterator could not be advanced.
    for (RenderableMap::iterator i = m_Renderables.begin(); i != m_Renderables.end();)
        i = i->second == nullptr ? m_Renderables.erase(i) : std::next(i);
}

// The map is keyed by queue index and one renderable may sit under several, so the whole map is
// searched and every match goes.
void RenderManager::RemoveCameraRenderable(Renderable* renderable)
{
    if (m_RenderableWalks > 0)
    {
        for (auto& entry : m_Renderables)
            if (entry.second == renderable)
                entry.second = nullptr;
        return;
    }
    for (RenderableMap::iterator i = m_Renderables.begin(); i != m_Renderables.end();)
    {
        if (i->second == renderable)
            i = m_Renderables.erase(i);
        else
            ++i;
    }
}
