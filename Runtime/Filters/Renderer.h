#pragma once
// The base of every component a camera draws. It owns the material list and the
// renderer's two memberships: its node in the scene (while it is drawable: enabled,
// visible and on an active game object) and the global update list, whose per-frame
// update moves renderers into, within and out of the scene.
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Transform;

typedef PPtr<MaterialReferenceType> MaterialPPtr;
namespace Zorva
{
class Scene;
}

class Renderer : public Component, public BaseRenderer
{
    DECLARE_OBJECT_CLASS(Renderer, Component, 25)
    DECLARE_OBJECT_SERIALIZE()
public:
    Renderer();
    // Leaves the update list; a renderer still in the scene (a destruction that skipped
    // deactivation) takes its node out as well, so no node names a dead renderer.
    ~Renderer() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void Activate() override;
    void Deactivate(int mode) override;
    void OnEventInterestChanged(int mask) override;

    // ---- BaseRenderer ----
    Component& GetRendererComponent() override { return *this; }
    AABB GetWorldAABB() override;
    void PrepareRenderNode(SceneNode* sceneNode, CullNode& cullNode, int flags) override;
    int GetMaterialCount() const override { return (int)m_Materials.size(); }
    SInt32 GetMaterialInstanceID(int index) const override { return m_Materials[(size_t)index].GetInstanceID(); }
    void SceneNodeFreed(SceneNode* node) override;

    virtual AABB GetLocalAABB() = 0;
    // The per-frame update.
    virtual void UpdateSceneNode();
    // Renderers whose update does work of its own every frame (simulated or timed geometry)
    // stay listed; the others leave the list once in the scene with current bounds.
    virtual bool UpdatesEveryFrame() const { return false; }
    bool IsSettledInScene() const;

    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled; }
    void SetVisible(bool visible);
    bool GetVisible() const { return m_Visible; }
    void SetNeedsUpdate(bool needsUpdate);
    void UpdateNodeBounds();
    void RemoveFromScene();
    bool GetCastShadows() const override { return m_CastShadows; }
    void SetCastShadows(bool value);
    bool GetReceiveShadows() const override { return m_ReceiveShadows; }
    void SetReceiveShadows(bool value);

    void SetMaterial(SInt32 materialInstanceID, int index);
    void SetMaterialCount(int count);
    void SetMaterials(const std::vector<MaterialPPtr>& materials);
    const std::vector<MaterialPPtr>& GetMaterials() const { return m_Materials; }
    void CheckGrabPass();

    // The matrix a camera draws this renderer with (the world position and rotation: the
    // renderers carry their scale in their geometry) and its mirror flag
    // (Transform::kOddNegativeScaleTransform or 0).
    int GetDrawTransform(Matrix4x4f& objectToWorld) const;

    // The object-space view of the current camera: object-to-world and world-to-object of
    // the position and rotation, and the camera position in object space.
    void GetObjectSpaceCamera(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject, Vector3f& cameraPosition);

    SceneNode* GetSceneNode() const { return m_SceneNode; }
    bool IsInUpdateList() const { return m_UpdateListNode.IsInList(); }

    static void UpdateAllRenderers();
    // Handler of "OnTransformChanged" for renderers.
    void TransformChanged();

protected:
    bool IsDrawable() const;
    // This renderer's node among those the scene read from storage, searched for once.
    SceneNode* FindStoredNode(Zorva::Scene& scene);

    IntrusiveListNode m_UpdateListNode;
    SceneNode* m_SceneNode = nullptr;
    UInt32 m_SearchedStoredNodesStamp = 0;
    std::vector<MaterialPPtr> m_Materials;
    bool m_BoundsDirty = false;
    bool m_Visible = true;
    bool m_Enabled = true;
    bool m_CastShadows = true;
    bool m_ReceiveShadows = true;
};

// The transform of a component's game object; null for a component on no game object.
Transform* TransformOf(const Component& component);

// The global update list (its nodes' owners are renderers).
IntrusiveList& GetRendererUpdateList();
