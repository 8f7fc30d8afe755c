#include "Runtime/Camera/Culler.h"

#include <algorithm>
#include <new>
#include <set>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
const char* const kCullerSource = "Runtime/Camera/Culler";
const char* const kFlushWhileRendering =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";

CullNode* gCurrentCullNode = nullptr;
int gRenderingCounter = 0;
int gLiveCullNodes = 0;

MemoryPool& CullNodePool()
{
    static MemoryPool pool(sizeof(CullNode), 256, "SceneSlot");
    return pool;
}

std::set<Culler*>& AllCullers()
{
    static std::set<Culler*> cullers;
    return cullers;
}

void SendFromRenderer(CullNode* node, const MessageIdentifier& message)
{
    SetCurrentCullNode(node);
    node->renderer->GetRendererComponent().SendMessageToGameObject(message, MessagePayload::Empty());
    SetCurrentCullNode(nullptr);
}

struct CullContext
{
    Culler* culler;
    UInt32 mask;
    void* set;
};
} // namespace

void SetCurrentCullNode(CullNode* node)
{
    gCurrentCullNode = node;
}
CullNode* GetCurrentCullNode()
{
    return gCurrentCullNode;
}
bool HasCurrentCullNode()
{
    return gCurrentCullNode != nullptr;
}
BaseRenderer* GetCurrentCullNodeRenderer()
{
    // A script the draw or a message runs may destroy the renderer, which leaves the scene first.
    return gCurrentCullNode != nullptr && (gCurrentCullNode->flags & kCullNodeRemovedFromScene) == 0
               ? gCurrentCullNode->renderer
               : nullptr;
}

// References that flushes made while something was rendering gave up. A render walks cull
// nodes it does not hold (its draw list, a shadow's receivers); a script that flushes the
// cullers from inside it (by disabling or destroying a camera, or destroying a material in
// use) must not free them under it. They are released when the outermost render ends.
CullNodeList& DeferredReleases()
{
    static CullNodeList nodes;
    return nodes;
}

void ReleaseDeferredCullNodes()
{
    // A release sends "OnBecameInvisible", whose scripts may render and flush again.
    while (!DeferredReleases().empty())
    {
        CullNodeList nodes;
        nodes.swap(DeferredReleases());
        for (CullNode* node : nodes)
            node->Release();
    }
}

int GetRenderingCounter()
{
    return gRenderingCounter;
}
void IncrementRenderingCounter()
{
    gRenderingCounter++;
}
void DecrementRenderingCounter()
{
    if (--gRenderingCounter == 0)
        ReleaseDeferredCullNodes();
}

int GetLiveCullNodeCount()
{
    return gLiveCullNodes;
}

CullNode* CullNode::Create(SceneNode& sceneNode, BaseRenderer& renderer)
{
    void* block = CullNodePool().AllocateBlock();
    if (block == nullptr)
        return nullptr;
    CullNode* node = new (block) CullNode();
    gLiveCullNodes++;
    node->renderer = &renderer;
    node->sceneNode = &sceneNode;
    node->flags = 0;
    node->referenceCount = 0;
    node->wantsWillRenderObject = 0;
    node->mirrored = 0;
    sceneNode.cullNode = node;
    renderer.PrepareRenderNode(&sceneNode, *node, kCullNodeMatrixDirty | kCullNodeBoundsDirty);
    SendFromRenderer(node, kBecameVisible);
    return node;
}

void CullNode::UpdateIfDirty()
{
    const int dirty = flags & (kCullNodeMatrixDirty | kCullNodeBoundsDirty);
    if (dirty == 0)
        return;
    renderer->PrepareRenderNode(sceneNode, *this, dirty);
    flags &= (UInt16) ~(kCullNodeMatrixDirty | kCullNodeBoundsDirty);
}

void CullNode::Release()
{
    const UInt16 count = referenceCount;
    referenceCount = (UInt16)(count - 1);
    if (count != 1)
        return;
    if ((flags & kCullNodeRemovedFromScene) == 0)
        SendFromRenderer(this, kBecameInvisible);
    if (sceneNode != nullptr && sceneNode->cullNode == this)
        sceneNode->cullNode = nullptr;
    this->~CullNode();
    CullNodePool().Deallocate(this);
    gLiveCullNodes--;
}

void ExtractFrustumPlanes(const Matrix4x4f& m, Plane planes[6])
{
    auto row = [&m](int r, float out[4]) {
        for (int c = 0; c < 4; c++)
            out[c] = m.Get(r, c);
    };
    float r0[4], r1[4], r2[4], r3[4];
    row(0, r0);
    row(1, r1);
    row(2, r2);
    row(3, r3);
    const float* rows[3] = {r0, r1, r2};
    for (int i = 0; i < 3; i++)
    {
        const float* r = rows[i];
        planes[i * 2].SetABCD(r3[0] + r[0], r3[1] + r[1], r3[2] + r[2], r3[3] + r[3]);
        planes[i * 2 + 1].SetABCD(r3[0] - r[0], r3[1] - r[1], r3[2] - r[2], r3[3] - r[3]);
    }
    for (int i = 0; i < 6; i++)
        planes[i].Normalize();
}

void ExtractNearPlane(const Matrix4x4f& m, Plane& plane)
{
    plane.SetABCD(m.Get(3, 0) + m.Get(2, 0), m.Get(3, 1) + m.Get(2, 1), m.Get(3, 2) + m.Get(2, 2),
                  m.Get(3, 3) + m.Get(2, 3));
    plane.Normalize();
}

Culler::Culler()
{
    AllCullers().insert(this);
}

Culler::~Culler()
{
    Flush();
    AllCullers().erase(this);
}

void Culler::VisitNode(void* userData, SceneNode& sceneNode)
{
    CullContext& context = *static_cast<CullContext*>(userData);
    CullNodeList& newVisible = *static_cast<CullNodeList*>(context.set);
    if (CullNode* node = sceneNode.cullNode)
    {
        node->UpdateIfDirty();
        GameObject* gameObject = node->renderer->GetRendererComponent().GetGameObject();
        if (gameObject != nullptr && (gameObject->GetLayerMask() & context.mask) != 0)
            newVisible.push_back(node);
        return;
    }
    BaseRenderer* renderer = InstanceIDToRenderer(sceneNode.renderer);
    if (renderer == nullptr)
        return;
    GameObject* gameObject = renderer->GetRendererComponent().GetGameObject();
    if (gameObject == nullptr || (gameObject->GetLayerMask() & context.mask) == 0)
        return;
    if (CullNode* node = CullNode::Create(sceneNode, *renderer))
        newVisible.push_back(node);
}

void Culler::Cull(const Matrix4x4f& worldToClip, UInt32 cullingMask, CullNodeList& output)
{
    IncrementRenderingCounter();
    if (m_Culling)
    {
        ReportLogEntry("Recursive culling with the same camera is not possible", 0, kCullerSource, 0, kLogError);
        DecrementRenderingCounter();
        return;
    }
    m_Culling = true;
    m_Output = &output;
    m_CullingMask = cullingMask;
    output.clear();

    if (cullingMask != 0)
    {
        if (Zorva::Scene* scene = GetScene())
        {
            Plane planes[6];
            ExtractFrustumPlanes(worldToClip, planes);
            CullContext context = {this, cullingMask, &m_NewVisible};
            scene->VisitNodesInFrustum(&Culler::VisitNode, &context, planes, 6);
        }
    }

    m_WillRender.clear();
    m_Left.clear();
    // The scene walks its nodes in the same order from cull to cull: the same nodes met in the
    // same order as last time are the same set, and nothing entered or left.
    if (m_NewVisible == m_VisitOrder)
    {
        m_NewVisible.clear();
        output.assign(m_Visible.begin(), m_Visible.end());
        for (CullNode* node : m_Visible)
            if (node->wantsWillRenderObject != 0)
                m_WillRender.push_back(node);
    }
    else
    {
        m_VisitOrder = m_NewVisible;
        // Each scene node is visited once, so the new set has no duplicates once sorted.
        std::sort(m_NewVisible.begin(), m_NewVisible.end());
        CullNodeList::const_iterator seen = m_Visible.begin();
        for (CullNode* node : m_NewVisible)
        {
            output.push_back(node);
            if (node->wantsWillRenderObject != 0)
                m_WillRender.push_back(node);
            while (seen != m_Visible.end() && *seen < node)
                m_Left.push_back(*seen++);
            if (seen != m_Visible.end() && *seen == node)
                ++seen; // still visible: it keeps its reference
            else
                node->referenceCount++;
        }
        m_Left.insert(m_Left.end(), seen, m_Visible.cend());
        // The visible set is made whole before any message goes out: a receiver that disables
        // this camera flushes it, and must then release exactly the references it holds.
        m_Visible.swap(m_NewVisible);
        m_NewVisible.clear();
    }
    // Seen last time and not now.
    for (CullNode* node : m_Left)
        node->Release();
    // A receiver may take another renderer out of the scene (disable or destroy it): its node
    // lives on, the renderer it names does not.
    for (CullNode* node : m_WillRender)
        if (IsVisible(node) && (node->flags & kCullNodeRemovedFromScene) == 0)
            SendFromRenderer(node, kWillRenderObject);

    m_Culling = false;
    DecrementRenderingCounter();
}

void Culler::Flush()
{
    if (GetRenderingCounter() != 0 && (!m_Visible.empty() || (m_Output != nullptr && !m_Output->empty())))
        ReportLogEntry(kFlushWhileRendering, 0, kCullerSource, 0, kLogError);
    CullNodeList visible;
    visible.swap(m_Visible);
    m_VisitOrder.clear();
    if (m_Output != nullptr)
        m_Output->clear();
    m_Output = nullptr;
    if (GetRenderingCounter() != 0)
        DeferredReleases().insert(DeferredReleases().end(), visible.begin(), visible.end());
    else
        for (CullNode* node : visible)
            node->Release();
}

bool Culler::IsVisible(const CullNode* node) const
{
    return std::binary_search(m_Visible.begin(), m_Visible.end(), const_cast<CullNode*>(node));
}

void FlushAllCullers()
{
    if (GetRenderingCounter() != 0)
        ReportLogEntry(kFlushWhileRendering, 0, kCullerSource, 0, kLogError);
    // A release may run scripts that make or destroy cameras: walk a copy.
    std::vector<Culler*> cullers(AllCullers().begin(), AllCullers().end());
    for (Culler* culler : cullers)
        if (AllCullers().count(culler) != 0)
            culler->Flush();
}

void CheckDestroyedMaterialInUse(SInt32 materialInstanceID)
{
    Zorva::Scene* scene = GetScene();
    if (scene == nullptr || !scene->IsMaterialInUse(materialInstanceID))
        return;
    ReportLogEntry("Destroying material which is in the render queue. Please make sure no one is using the material "
                   "when destroying it.",
                   0, "Runtime/Shaders/Material", 0, kLogError);
    FlushAllCullers();
}
