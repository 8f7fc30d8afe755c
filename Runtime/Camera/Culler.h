#pragma once
// Culling: the shared per-renderer culling record (CullNode), one Culler per camera that
// keeps what the camera saw last, and the frustum planes of a world-to-clip matrix.
// Visibility messages go out while a culler culls or releases, never while drawing.
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Utilities/BasicTypes.h"

class BaseRenderer;
struct SceneNode;

enum CullNodeFlags
{
    kCullNodeRemovedFromScene = 2,
    kCullNodeMatrixDirty = 4,
    kCullNodeBoundsDirty = 8,
};

struct CullNode
{
    Matrix4x4f objectToWorld;
    AABB scaledBounds;
    BaseRenderer* renderer;
    SceneNode* sceneNode;
    UInt16 flags;
    UInt16 referenceCount;
    UInt16 wantsWillRenderObject;
    UInt16 mirrored;

    // A record from the pool for the node's renderer, stored in the node, filled, and
    // announced with "OnBecameVisible". Its reference count is 0: the creator takes one.
    static CullNode* Create(SceneNode& sceneNode, BaseRenderer& renderer);
    void UpdateIfDirty();
    // Drops one reference; the last one sends "OnBecameInvisible" (unless the renderer
    // left the scene first) and returns the record to the pool.
    void Release();
};

// Records taken from the pool and not yet returned.
int GetLiveCullNodeCount();

void SetCurrentCullNode(CullNode* node);
CullNode* GetCurrentCullNode();
bool HasCurrentCullNode();
// Null when there is no current node, or once its renderer left the scene (it may be gone).
BaseRenderer* GetCurrentCullNodeRenderer();

// Non-zero exactly while some camera culls or renders. The decrement that brings it to zero
// releases the references flushes gave up meanwhile.
int GetRenderingCounter();
void IncrementRenderingCounter();
void DecrementRenderingCounter();

// Planes of a column-major world-to-clip matrix, normals pointing inside: left, right,
// bottom, top, near, far.
void ExtractFrustumPlanes(const Matrix4x4f& worldToClip, Plane planes[6]);
void ExtractNearPlane(const Matrix4x4f& worldToClip, Plane& plane);

typedef std::vector<CullNode*> CullNodeList;

class Culler
{
public:
    Culler();
    ~Culler();
    Culler(const Culler&) = delete;
    Culler& operator=(const Culler&) = delete;

    void Cull(const Matrix4x4f& worldToClip, UInt32 cullingMask, CullNodeList& output);
    // Empties the culler and its output list. While something renders, the references it
    // gives up are released when the outermost render ends (the render may still walk them).
    void Flush();
    bool IsCulling() const { return m_Culling; }
    size_t GetVisibleCount() const { return m_Visible.size(); }
    bool IsVisible(const CullNode* node) const;

private:
    static void VisitNode(void* userData, SceneNode& node);

    // Both sets are kept as vectors sorted by node address: diffing two sorted runs is a
    // single merge, and their storage is reused from cull to cull, so the per-frame churn
    // allocates nothing once the largest view has been seen.
    CullNodeList m_NewVisible;
    CullNodeList m_Visible;
    // The last cull's visible nodes in the order the scene met them (m_Visible's set).
    CullNodeList m_VisitOrder;
    CullNodeList m_Left;
    CullNodeList m_WillRender;
    CullNodeList* m_Output = nullptr;
    UInt32 m_CullingMask = 0xFFFFFFFFu;
    bool m_Culling = false;
};

void FlushAllCullers();
// A material destroyed while renderers the cameras hold still draw with it: reported, and the
// cullers flushed so that no queue keeps it.
void CheckDestroyedMaterialInUse(SInt32 materialInstanceID);
