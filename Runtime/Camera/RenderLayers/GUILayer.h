#pragma once
// Screen-space GUI elements and the layer that draws them. Elements register by instance ID in
// one process-wide registry; registration changes are queued and applied at the start of the
// next GUI draw, so a hit test between draws sees the set the last draw drew.
#include <set>
#include <vector>

#include "Runtime/Camera/RenderLayers/RenderLayer.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Camera;

class GUIElement : public Behaviour
{
    DECLARE_OBJECT_CLASS(GUIElement, Behaviour, 133)
    DECLARE_OBJECT_SERIALIZE()
public:
    GUIElement() = default;

    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    // Draws into the current camera.
    virtual void RenderGUIElement() = 0;
    // Pixels, origin bottom left, y up; the window when camera is null.
    virtual Rectf GetScreenRect(const Camera* camera) = 0;
    // Left and bottom edges inside, right and top outside; NaN never inside.
    bool HitTest(const Vector2f& point, const Camera* camera);
};

class GUIElementRegistry
{
public:
    struct Change
    {
        UInt8 add;
        SInt32 instanceID;
    };
    void QueueAdd(SInt32 id) { m_Pending.push_back(Change{1, id}); }
    void QueueRemove(SInt32 id) { m_Pending.push_back(Change{0, id}); }
    void ApplyPendingChanges();
    const std::set<SInt32>& GetRegistered() const { return m_Registered; }
    // Tests and shutdown.
    void Clear();

private:
    std::set<SInt32> m_Registered;
    std::vector<Change> m_Pending;
};
GUIElementRegistry& GetGUIElementRegistry();

class GUILayer : public RenderLayer
{
    DECLARE_OBJECT_CLASS(GUILayer, RenderLayer, 92)
    DECLARE_OBJECT_SERIALIZE()
public:
    GUILayer() = default;

    // The camera looks the layer up itself: it never joins the camera's renderables.
    void RegisterWithManagers() override {}
    void UnregisterFromManagers() override {}
    void OnPostRender() override;
    // The topmost element under a screen point, null when none.
    GUIElement* HitTest(const Vector2f& screenPoint);

private:
    std::vector<GUIElement*> m_DrawList; // kept between draws so steady frames allocate nothing
};
