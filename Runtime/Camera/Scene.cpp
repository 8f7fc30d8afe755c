#include "Runtime/Camera/Scene.h"

#include <emmintrin.h>

#include <cmath>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
struct RendererReferenceType
{
    static const char* GetPPtrTypeString() { return "PPtr<Renderer>"; }
};

// One node as it is stored.
struct StoredSceneNode
{
    PPtr<RendererReferenceType> m_Renderer;
    AABB m_AABB;

    static const char* GetTypeString() { return "SceneNode"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Renderer, "m_Renderer");
        transfer.Transfer(m_AABB, "m_AABB");
    }
};
} // namespace

BaseRenderer* ObjectToRenderer(Object* object)
{
    return dynamic_cast<BaseRenderer*>(object);
}

BaseRenderer* InstanceIDToRenderer(SInt32 instanceID)
{
    return ObjectToRenderer(ResolveInstanceID(instanceID));
}

void DrawRendererMaterials(BaseRenderer& renderer)
{
    const int count = renderer.GetMaterialCount();
    for (int i = 0; i < count; i++)
        renderer.Render(i);
}

Zorva::Scene* GetScene()
{
    return static_cast<Zorva::Scene*>(GetManagerByIndexIfPresent(ManagerTable::kScene));
}

namespace
{
UInt32 NextStoredNodesStamp()
{
    static UInt32 stamp = 0;
    return ++stamp;
}
} // namespace

namespace Zorva
{
IMPLEMENT_CLASS(Scene)
IMPLEMENT_OBJECT_SERIALIZE(Scene)

template <class TransferFunction> void Scene::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        m_StoredNodesStamp = NextStoredNodesStamp();
    if (transfer.IsOldVersion(2))
    {
        // Renderer to bounds, in ascending renderer order; each pair goes to the front.
        std::map<PPtr<RendererReferenceType>, AABB> pairs;
        transfer.Transfer(pairs, "m_GraphicObjects");
        Clear();
        for (const auto& pair : pairs)
            PushFront(pair.first.GetInstanceID(), pair.second);
        return;
    }
    if (transfer.IsOldVersion(1))
    {
        // Renderers without bounds: a box that holds everything until they refresh theirs.
        std::vector<PPtr<RendererReferenceType>> renderers;
        transfer.Transfer(renderers, "m_GraphicObjects");
        Clear();
        for (const PPtr<RendererReferenceType>& renderer : renderers)
            PushFront(renderer.GetInstanceID(), AABB(Vector3f::zero, Vector3f(10000000.0f, 1000000.0f, 1000000.0f)));
        return;
    }
    std::vector<StoredSceneNode> nodes;
    if (!transfer.IsReading())
    {
        nodes.reserve((size_t)m_Count);
        for (SceneNode* node = m_First; node != nullptr; node = node->next)
        {
            StoredSceneNode stored;
            stored.m_Renderer.SetInstanceID(node->renderer);
            stored.m_AABB = node->bounds;
            nodes.push_back(stored);
        }
    }
    transfer.Transfer(nodes, "m_GraphicObjects");
    if (transfer.IsRemapPPtrTransfer())
    {
        size_t i = 0;
        for (SceneNode* node = m_First; node != nullptr && i < nodes.size(); node = node->next, i++)
            node->renderer = nodes[i].m_Renderer.GetInstanceID();
    }
    else if (transfer.IsReading())
    {
        Clear();
        for (size_t i = nodes.size(); i-- > 0;)
            PushFront(nodes[i].m_Renderer.GetInstanceID(), nodes[i].m_AABB);
    }
}

Scene::~Scene()
{
    Clear();
}

void Scene::Clear()
{
    for (WalkCursor* walk = m_Walks; walk != nullptr; walk = walk->outer)
        walk->next = nullptr;
    SceneNode* node = m_First;
    while (node != nullptr)
    {
        SceneNode* next = node->next;
        // A culling record that outlives its node must not point at freed memory.
        if (node->cullNode != nullptr)
        {
            node->cullNode->sceneNode = nullptr;
            node->cullNode->flags |= kCullNodeRemovedFromScene;
        }
        // So must the renderer holding it: one kept through a level switch would otherwise
        // update and unlink the node in the next level's scene. Only live objects are asked
        // (a stored node's renderer need not be loaded).
        if (BaseRenderer* renderer = ObjectToRenderer(InstanceIDToObject(node->renderer)))
            renderer->SceneNodeFreed(node);
        delete node;
        node = next;
    }
    m_First = nullptr;
    m_Count = 0;
}

SceneNode* Scene::PushFront(SInt32 renderer, const AABB& bounds)
{
    SceneNode* node = new SceneNode();
    node->renderer = renderer;
    node->bounds = bounds;
    node->next = m_First;
    if (m_First != nullptr)
        m_First->prev = node;
    m_First = node;
    m_Count++;
    return node;
}

SceneNode* Scene::AddRenderer(BaseRenderer& renderer)
{
    return PushFront(renderer.GetRendererComponent().GetInstanceID(), renderer.GetWorldAABB());
}

SceneNode* Scene::FindNode(SInt32 rendererInstanceID) const
{
    for (SceneNode* node = m_First; node != nullptr; node = node->next)
        if (node->renderer == rendererInstanceID)
            return node;
    return nullptr;
}

CullNode* Scene::UpdateNodeBounds(SceneNode& node)
{
    if (BaseRenderer* renderer = InstanceIDToRenderer(node.renderer))
        node.bounds = renderer->GetWorldAABB();
    if (node.cullNode != nullptr)
        node.cullNode->flags |= kCullNodeMatrixDirty | kCullNodeBoundsDirty;
    return node.cullNode;
}

void Scene::RemoveNode(SceneNode* node)
{
    if (node == nullptr)
        return;
    if (node->cullNode != nullptr)
    {
        node->cullNode->sceneNode = nullptr;
        node->cullNode->flags |= kCullNodeRemovedFromScene;
    }
    for (WalkCursor* walk = m_Walks; walk != nullptr; walk = walk->outer)
        if (walk->next == node)
            walk->next = node->next;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        m_First = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    m_Count--;
    delete node;
}

bool Scene::IsMaterialInUse(SInt32 materialInstanceID) const
{
    for (SceneNode* node = m_First; node != nullptr; node = node->next)
    {
        if (node->cullNode == nullptr)
            continue;
        BaseRenderer* renderer = node->cullNode->renderer;
        for (int i = 0; i < renderer->GetMaterialCount(); i++)
            if (renderer->GetMaterialInstanceID(i) == materialInstanceID)
                return true;
    }
    return false;
}

void Scene::VisitNodesInFrustum(VisitCallback callback, void* userData, const Plane* planes, int planeCount)
{
    // The planes laid out four to a register, their normals' absolute values worked out once:
    // a node is tested against four planes at a time, each lane with the products and sums of
    // the general box-against-planes test in its order, so that exactly the same nodes pass.
    // Unused lanes hold a zero plane, which every box passes.
    constexpr int kMaxPlanes = 32;
    const int count = planeCount < 0 ? 0 : (planeCount > kMaxPlanes ? kMaxPlanes : planeCount);
    const int groups = (count + 3) / 4;
    alignas(16) float lanes[kMaxPlanes / 4][7][4] = {};
    for (int i = 0; i < count; i++)
    {
        const Vector3f& n = planes[i].normal;
        const float values[7] = {n.x, n.y, n.z, planes[i].distance, std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
        for (int k = 0; k < 7; k++)
            lanes[i / 4][k][i % 4] = values[k];
    }
    // A visit sends messages whose receivers may take renderers out of the scene: the
    // cursor is moved on by RemoveNode when it removes the node the walk goes to next.
    WalkCursor walk{nullptr, m_Walks};
    m_Walks = &walk;
    SceneNode* node = m_First;
    const __m128 zero = _mm_setzero_ps();
    while (node != nullptr)
    {
        walk.next = node->next;
        const Vector3f& c = node->bounds.m_Center;
        const Vector3f& e = node->bounds.m_Extent;
        const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
        const __m128 ex = _mm_set1_ps(e.x), ey = _mm_set1_ps(e.y), ez = _mm_set1_ps(e.z);
        int outside = 0;
        for (int g = 0; g < groups; g++)
        {
            const float(*p)[4] = lanes[g];
            __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(p[0]), cx), _mm_mul_ps(_mm_load_ps(p[1]), cy)),
                                  _mm_mul_ps(_mm_load_ps(p[2]), cz));
            d = _mm_add_ps(d, _mm_load_ps(p[3]));
            d = _mm_add_ps(d, _mm_mul_ps(_mm_load_ps(p[4]), ex));
            d = _mm_add_ps(d, _mm_mul_ps(_mm_load_ps(p[5]), ey));
            d = _mm_add_ps(d, _mm_mul_ps(_mm_load_ps(p[6]), ez));
            outside |= _mm_movemask_ps(_mm_cmplt_ps(d, zero));
        }
        if (outside == 0)
            callback(userData, *node);
        node = walk.next;
    }
    m_Walks = walk.outer;
}
} // namespace Zorva
