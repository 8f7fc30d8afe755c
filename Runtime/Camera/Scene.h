#pragma once
// The per-level list of drawable renderers: one node per renderer with its world bounds
// and, while anything sees it, its culling record. Every walk follows list order.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Plane.h"

class BaseRenderer;
struct CullNode;

struct SceneNode
{
    SInt32 renderer = 0;
    AABB bounds;
    CullNode* cullNode = nullptr;
    SceneNode* prev = nullptr;
    SceneNode* next = nullptr;
};

namespace Zorva
{
class Scene : public LevelGameManager
{
    DECLARE_OBJECT_CLASS(Scene, LevelGameManager, 29)
    DECLARE_OBJECT_SERIALIZE()
public:
    Scene() = default;
    // Frees the scene nodes; their culling records live on until released.
    ~Scene() override;

    SceneNode* AddRenderer(BaseRenderer& renderer);
    SceneNode* FindNode(SInt32 rendererInstanceID) const;
    CullNode* UpdateNodeBounds(SceneNode& node);
    void RemoveNode(SceneNode* node);
    bool IsMaterialInUse(SInt32 materialInstanceID) const;

    typedef void (*VisitCallback)(void* userData, SceneNode& node);
    void VisitNodesInFrustum(VisitCallback callback, void* userData, const Plane* planes, int planeCount);

    SceneNode* GetFirstNode() const { return m_First; }
    int GetNodeCount() const { return m_Count; }
    // Changes whenever nodes arrive from storage (0: never), which no renderer holds yet: a
    // renderer without a node searches the scene for its own once per stamp, not every frame.
    UInt32 GetStoredNodesStamp() const { return m_StoredNodesStamp; }

private:
    SceneNode* PushFront(SInt32 renderer, const AABB& bounds);
    void Clear();

    // The walks in progress, innermost first: a visit's messages may start another walk (a
    // script that renders a camera) and take nodes out of the scene, which moves every walk's
    // next node on.
    struct WalkCursor
    {
        SceneNode* next;
        WalkCursor* outer;
    };

    SceneNode* m_First = nullptr;
    WalkCursor* m_Walks = nullptr;
    int m_Count = 0;
    UInt32 m_StoredNodesStamp = 0;
};
} // namespace Zorva

// The current level's scene, null when there is none.
Zorva::Scene* GetScene();
