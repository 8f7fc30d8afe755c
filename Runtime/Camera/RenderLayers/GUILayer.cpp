/*
 * Keeps the process-wide set of GUI elements, draws them for a camera and finds the one under a
 * point. Elements only queue their instance IDs when they register or unregister. OnPostRender
 * applies that queue, resolves the IDs and draws in order of rising local z, so a higher z covers
 * a lower one. HitTest walks the same set without applying the queue and picks the highest z,
 * which matches what was drawn on top.
 */
#include "Runtime/Camera/RenderLayers/GUILayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(GUIElement)
IMPLEMENT_OBJECT_SERIALIZE(GUIElement)
IMPLEMENT_CLASS(GUILayer)
IMPLEMENT_OBJECT_SERIALIZE(GUILayer)

template <class TransferFunction> void GUIElement::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template <class TransferFunction> void GUILayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

namespace
{
// Elements on this layer are drawn but never hit.
const int kIgnoreRaycastLayer = 2;

// An element without a GameObject or Transform sorts at depth 0.
float LocalZ(GUIElement& element)
{
    GameObject* go = element.GetGameObject();
    Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

// An element without a GameObject counts as being on layer 0, whose bit is 1.
UInt32 LayerBit(const GUIElement& element)
{
    GameObject* go = element.GetGameObject();
    return go != nullptr ? go->GetLayerMask() : 1u;
}
} // namespace

GUIElementRegistry& GetGUIElementRegistry()
{
    static GUIElementRegistry registry;
    return registry;
}

void GUIElementRegistry::ApplyPendingChanges()
{
    // Changes replay in the order they were queued, so the last one for an ID wins: add 7 then
    // remove 7 leaves 7 out. The set makes a repeated add harmless, as is erasing an absent ID.
    for (const Change& change : m_Pending)
    {
        if (change.add)
            m_Registered.insert(change.instanceID);
        else
            m_Registered.erase(change.instanceID);
    }
    m_Pending.clear();
}

void GUIElementRegistry::Clear()
{
    m_Registered.clear();
    m_Pending.clear();
}

void GUIElement::RegisterWithManagers()
{
    GetGUIElementRegistry().QueueAdd(GetInstanceID());
}

void GUIElement::UnregisterFromManagers()
{
    GetGUIElementRegistry().QueueRemove(GetInstanceID());
}

bool GUIElement::HitTest(const Vector2f& point, const Camera* camera)
{
    const Rectf r = GetScreenRect(camera);
    return r.x <= point.x && point.x < r.x + r.width && r.y <= point.y && point.y < r.y + r.height;
}

void GUILayer::OnPostRender()
{
    Camera* camera = GetCamera();
    if (camera == nullptr)
        return;
    const UInt32 mask = camera->GetCullingMask();
    GUIElementRegistry& registry = GetGUIElementRegistry();
    registry.ApplyPendingChanges();
    m_DrawList.clear();
    // The registry holds IDs, not pointers, so one that doesn't resolve to a GUIElement is simply
    // skipped.
    for (SInt32 id : registry.GetRegistered())
        if (GUIElement* element = dynamic_object_cast<GUIElement>(ResolveInstanceID(id)))
            m_DrawList.push_back(element);
    // The sort isn't stable: elements with equal z have no guaranteed order among themselves.
    std::sort(m_DrawList.begin(), m_DrawList.end(),
              [](GUIElement* a, GUIElement* b) { return LocalZ(*a) < LocalZ(*b); });
    for (GUIElement* element : m_DrawList)
        if ((LayerBit(*element) & mask) != 0)
            element->RenderGUIElement();
    m_DrawList.clear();
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPoint)
{
    Camera* camera = GetCamera();
    if (camera == nullptr)
        return nullptr;
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(screenPoint.x, screenPoint.y, 0.0f));
    // Written so that NaN falls outside.
    if (!(viewport.x >= 0.0f && viewport.x < 1.0f && viewport.y >= 0.0f && viewport.y < 1.0f))
        return nullptr;
    const Rectf window = GetRenderManager()->GetWindowRect();
    // The viewport fraction is scaled by the window size: 0.5 across an 800 pixel window tests x =
    // 400.
    const Vector2f q(viewport.x * window.width, viewport.y * window.height);
    const UInt32 mask = camera->GetCullingMask() & ~(1u << kIgnoreRaycastLayer);

    GUIElement* best = nullptr;
    float bestZ = -std::numeric_limits<float>::infinity();
    for (SInt32 id : GetGUIElementRegistry().GetRegistered())
    {
        GUIElement* element = dynamic_object_cast<GUIElement>(ResolveInstanceID(id));
        if (element == nullptr || (LayerBit(*element) & mask) == 0)
            continue;
        if (!element->HitTest(q, camera))
            continue;
        const float z = LocalZ(*element);
        // Starting from minus infinity lets any finite z win. The strict comparison keeps the
        // first of equals, which is the lowest ID since the set iterates upwards.
        if (z > bestZ)
        {
            bestZ = z;
            best = element;
        }
    }
    return best;
}
