/*
 * Keeps a renderer's scene node and its place in the global update list in step with whether it
 * can be drawn. Activation, loading and the setters put a renderer on the list; UpdateAllRenderers
 * then lets UpdateSceneNode claim or add a node and refresh its bounds, and unlinks renderers that
 * have settled. Leaving the scene does not wait for that update: hiding and deactivation remove
 * the node at once. Transform changes arrive as messages and refresh the node's bounds directly.
 * The rest manages the materials and supplies the matrices and bounds for culling and drawing.
 */
#include "Runtime/Filters/Renderer.h"

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"

IMPLEMENT_ABSTRACT_CLASS_HAS_INIT(Renderer)
IMPLEMENT_OBJECT_SERIALIZE(Renderer)

namespace
{
void OnRendererTransformChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<Renderer*>(receiver)->TransformChanged();
}

// Only materials with script passes want to know; their scripts may track what is on screen,
// and may destroy the renderer or change its materials: each entry is read again, while the
// renderer lives.
void TellScriptPassMaterials(Object* receiver, bool visible)
{
    Renderer& renderer = *static_cast<Renderer*>(receiver);
    const ObjectWatch told(renderer);
    for (size_t i = 0; told.IsLive() && i < renderer.GetMaterials().size(); i++)
    {
        const SInt32 materialID = renderer.GetMaterials()[i].GetInstanceID();
        Zorva::Material* material = dynamic_object_cast<Zorva::Material>(ResolveInstanceID(materialID));
        if (material == nullptr || !material->HasScriptPass())
            continue;
        if (visible)
            material->NotifyBecameVisible();
        else
            material->NotifyBecameInvisible();
    }
}
void OnRendererBecameVisible(Object* receiver, int, MessagePayload*)
{
    TellScriptPassMaterials(receiver, true);
}
void OnRendererBecameInvisible(Object* receiver, int, MessagePayload*)
{
    TellScriptPassMaterials(receiver, false);
}

} // namespace

IntrusiveList& GetRendererUpdateList()
{
    // Built on first use, so the list exists before the first renderer links itself in, whatever
    // the order of static initialisation.
    static IntrusiveList list;
    return list;
}

void Renderer::InitializeClass()
{
    // The handlers cast the plain Object they receive to Renderer without a check, so they may be
    // registered only for renderer classes.
    GameObject::AddClassMessageCallback(ClassID_Renderer, kTransformChanged, &OnRendererTransformChanged, nullptr);
    GameObject::AddClassMessageCallback(ClassID_Renderer, kBecameVisible, &OnRendererBecameVisible, nullptr);
    GameObject::AddClassMessageCallback(ClassID_Renderer, kBecameInvisible, &OnRendererBecameInvisible, nullptr);
}

// The list node stores its owner as an Object pointer, which UpdateAllRenderers turns back into a
// Renderer. A new renderer starts with one material slot.
Renderer::Renderer() : m_UpdateListNode(static_cast<Object*>(this))
{
    SetMaterialCount(1);
}

Renderer::~Renderer()
{
    if (m_SceneNode != nullptr)
        RemoveFromScene();
    m_UpdateListNode.Unlink();
}

template <class TransferFunction> void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    // With this flag set the material list is neither written nor overwritten.
    if ((transfer.GetFlags() & kIgnoreHierarchyReferences) == 0)
        transfer.Transfer(m_Materials, "m_Materials", kStrongPPtrMask);
}

bool Renderer::IsDrawable() const
{
    GameObject* gameObject = GetGameObject();
    return m_Enabled && m_Visible && gameObject != nullptr && gameObject->IsActive();
}

void Renderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    SetDirty();
    // Passes the unchanged visibility through SetVisible so that the new enabled flag takes
    // effect; m_Enabled must already be set, because IsDrawable reads it there.
    SetVisible(m_Visible);
}

void Renderer::SetVisible(bool visible)
{
    m_Visible = visible;
    const bool want = IsDrawable();
    // Holding a node counts as being in the scene. A renderer hidden before its first update
    // returns here while still listed; UpdateSceneNode then sees that it is not drawable and adds
    // no node.
    if (want == (m_SceneNode != nullptr))
        return;
    if (!want)
    {
        RemoveFromScene();
        m_UpdateListNode.Unlink();
    }
    else if (!m_UpdateListNode.IsInList())
        GetRendererUpdateList().PushFront(m_UpdateListNode);
}

// List membership is itself the flag, and the early return keeps a node that is already linked
// from being pushed a second time.
void Renderer::SetNeedsUpdate(bool needsUpdate)
{
    if (needsUpdate == m_UpdateListNode.IsInList())
        return;
    if (needsUpdate)
        GetRendererUpdateList().PushFront(m_UpdateListNode);
    else
        m_UpdateListNode.Unlink();
}

void Renderer::UpdateNodeBounds()
{
    if (m_SceneNode == nullptr)
        return;
    if (Zorva::Scene* scene = GetScene())
        scene->UpdateNodeBounds(*m_SceneNode);
    m_BoundsDirty = false;
}

void Renderer::RemoveFromScene()
{
    Zorva::Scene* scene = GetScene();
    if (scene == nullptr)
    {
        m_SceneNode = nullptr;
        return;
    }
    // A renderer that never claimed its stored node may still have one in the scene, for instance
    // when it was loaded disabled; it is looked up here so that it goes too.
    if (m_SceneNode == nullptr)
        m_SceneNode = FindStoredNode(*scene);
    if (m_SceneNode == nullptr)
        return;
    scene->RemoveNode(m_SceneNode);
    m_SceneNode = nullptr;
}

void Renderer::SceneNodeFreed(SceneNode* node)
{
    if (node != m_SceneNode)
        return;
    m_SceneNode = nullptr;
    // Whatever scene is current at the next update takes the renderer in again; a stored
    // node it claims there (a read over) gets its bounds from where the renderer is now.
    m_BoundsDirty = true;
    // A renderer that is not drawable stays unlisted here; enabling or activating it lists it
    // later.
    if (IsDrawable())
        SetNeedsUpdate(true);
}

SceneNode* Renderer::FindStoredNode(Zorva::Scene& scene)
{
    // Every other node of this renderer is the one it holds; a disabled renderer asks this
    // every frame, and a walk of the whole scene each time made frames cost what all nodes cost.
    if (scene.GetStoredNodesStamp() == m_SearchedStoredNodesStamp)
        return nullptr;
    // Stored even when the search finds nothing, so a miss is not repeated until the scene's stamp
    // changes. The field starts at 0, so a renderer that has not searched yet skips a scene whose
    // stamp is 0.
    m_SearchedStoredNodesStamp = scene.GetStoredNodesStamp();
    return scene.FindNode(GetInstanceID());
}

void Renderer::UpdateSceneNode()
{
    if (!IsDrawable())
    {
        RemoveFromScene();
        m_BoundsDirty = false;
        return;
    }
    Zorva::Scene* scene = GetScene();
    // Without a scene the renderer does not count as settled, so it stays listed and tries again
    // at the next update.
    if (scene == nullptr)
        return;
    if (m_SceneNode == nullptr)
    {
        m_SceneNode = FindStoredNode(*scene);
        if (m_SceneNode == nullptr)
        {
            m_SceneNode = scene->AddRenderer(*this);
            m_BoundsDirty = false;
            return;
        }
    }
    // A claimed stored node also gets here and keeps its stored bounds unless something marked
    // them dirty.
    if (m_BoundsDirty)
        scene->UpdateNodeBounds(*m_SceneNode);
    m_BoundsDirty = false;
}

void Renderer::UpdateAllRenderers()
{
    IntrusiveList& list = GetRendererUpdateList();
    IntrusiveListNode* node = list.First();
    while (node != list.End())
    {
        // Read before the update, since unlinking the node loses its place in the list. Renderers
        // pushed to the front during the walk wait for the next update.
        IntrusiveListNode* next = node->GetNext();
        Renderer* renderer = node->GetOwner<Renderer>();
        renderer->UpdateSceneNode();
        // A renderer in the scene with its bounds current has nothing to do until something
        // changes, and whatever changes it (enabling, activation, a freed scene node) lists it
        // again: the update stops costing every renderer of the scene every frame.
        if (renderer->IsSettledInScene())
            renderer->m_UpdateListNode.Unlink();
        node = next;
    }
}

// A listed renderer that is disabled fails this test through IsDrawable and therefore stays
// listed. One that updates every frame, such as the particle renderer, is not unlinked by the walk
// either.
bool Renderer::IsSettledInScene() const
{
    return !UpdatesEveryFrame() && m_SceneNode != nullptr && !m_BoundsDirty && IsDrawable() && GetScene() != nullptr;
}

void Renderer::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    if (mode == 0)
        SetVisible(m_Visible);
    CheckGrabPass();
    GameObject* gameObject = GetGameObject();
    const bool active = gameObject != nullptr && gameObject->IsActive();
    // Listing follows the game object's active state alone, so a disabled renderer on an active
    // object is listed too and its update can remove a node stored for it.
    if (active && !m_UpdateListNode.IsInList())
        GetRendererUpdateList().PushFront(m_UpdateListNode);
    else if (!active && m_UpdateListNode.IsInList())
        m_UpdateListNode.Unlink();
}

// Lists the renderer without looking at the enabled and visible flags; UpdateSceneNode decides
// whether it enters the scene.
void Renderer::Activate()
{
    if (!m_UpdateListNode.IsInList())
        GetRendererUpdateList().PushFront(m_UpdateListNode);
}

void Renderer::Deactivate(int)
{
    RemoveFromScene();
    m_UpdateListNode.Unlink();
}

void Renderer::OnEventInterestChanged(int mask)
{
    // Bit 4 of the mask holds this interest: 0x10 gives 1, 0x0F gives 0. PrepareRenderNode reads
    // the same bit when it fills a node, so the two must agree.
    if (m_SceneNode != nullptr && m_SceneNode->cullNode != nullptr)
        m_SceneNode->cullNode->wantsWillRenderObject = (UInt16)((mask >> 4) & 1);
}

void Renderer::TransformChanged()
{
    if (IsDrawable() && m_SceneNode != nullptr)
    {
        if (Zorva::Scene* scene = GetScene())
            scene->UpdateNodeBounds(*m_SceneNode);
        m_BoundsDirty = false;
    }
}

// On a component without a transform the local box serves as the world box.
AABB Renderer::GetWorldAABB()
{
    Transform* transform = TransformOf(*this);
    if (transform == nullptr)
        return GetLocalAABB();
    Matrix4x4f matrix;
    const int flags = transform->BuildLocalToWorldMatrixWithMirror(matrix);
    return TransformAABBByMatrix(GetLocalAABB(), matrix, flags);
}

// Fills in only the parts of the node that the flags mark as dirty, apart from the event interest,
// which is set on each call.
void Renderer::PrepareRenderNode(SceneNode* sceneNode, CullNode& node, int flags)
{
    m_SceneNode = sceneNode;
    GameObject* gameObject = GetGameObject();
    node.wantsWillRenderObject = (UInt16)(gameObject != nullptr ? (gameObject->GetEventInterestMask() >> 4) & 1 : 0);
    Transform* transform = TransformOf(*this);
    if ((flags & kCullNodeMatrixDirty) != 0)
        node.mirrored = (UInt16)GetDrawTransform(node.objectToWorld);
    if ((flags & kCullNodeBoundsDirty) != 0)
    {
        AABB bounds = GetLocalAABB();
        if (transform != nullptr)
        {
            // The node's matrix has no scale, so the scale goes into the bounds: a local box 1
            // wide under a world scale of 2 is stored 2 wide. Unscaled transforms skip this step.
            Matrix4x4f scale;
            const int scaleFlags = transform->BuildWorldScaleMatrix(scale);
            if ((scaleFlags & (Transform::kUniformScaleTransform | Transform::kNonUniformScaleTransform)) != 0)
                bounds = TransformAABBByMatrix(bounds, scale, scaleFlags);
        }
        node.scaledBounds = bounds;
    }
}

int Renderer::GetDrawTransform(Matrix4x4f& objectToWorld) const
{
    Transform* transform = TransformOf(*this);
    if (transform == nullptr)
    {
        objectToWorld = Matrix4x4f::identity;
        return 0;
    }
    objectToWorld = transform->GetWorldTRMatrix();
    // Built only for its flags and then dropped. A scale of (-1, 1, 1) returns the mirror flag
    // although objectToWorld itself holds no mirroring.
    Matrix4x4f full;
    return transform->BuildLocalToWorldMatrixWithMirror(full) & Transform::kOddNegativeScaleTransform;
}

void Renderer::SetCastShadows(bool value)
{
    m_CastShadows = value;
    SetDirty();
}

void Renderer::SetReceiveShadows(bool value)
{
    m_ReceiveShadows = value;
    SetDirty();
}

void Renderer::SetMaterial(SInt32 materialInstanceID, int index)
{
    // Callers size the list first; an index outside it is refused rather than written.
    if (index < 0 || index >= (int)m_Materials.size())
        return;
    m_Materials[(size_t)index].SetInstanceID(materialInstanceID);
    CheckGrabPass();
    SetDirty();
}

// Shrinking drops the references at the end; a negative or unchanged count leaves the list alone
// and does not mark the renderer dirty.
void Renderer::SetMaterialCount(int count)
{
    if (count < 0 || count == (int)m_Materials.size())
        return;
    m_Materials.resize((size_t)count);
    SetDirty();
}

void Renderer::SetMaterials(const std::vector<MaterialPPtr>& materials)
{
    m_Materials = materials;
    CheckGrabPass();
}

// Only ever switches the request on, and one grab-pass material is enough; replacing that material
// does not switch it off here.
void Renderer::CheckGrabPass()
{
    // A grab pass reads what the camera drew before it: cameras then render through a texture.
    for (const MaterialPPtr& reference : m_Materials)
    {
        auto* material = dynamic_object_cast<Zorva::Material>(ResolveInstanceID(reference.GetInstanceID()));
        if (material != nullptr && material->UsesGrabPass())
        {
            SetShadersNeedScreenTexture(true);
            return;
        }
    }
}

void Renderer::GetObjectSpaceCamera(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject, Vector3f& cameraPosition)
{
    Vector3f position;
    Quaternionf rotation = Quaternionf::identity;
    if (Transform* transform = TransformOf(*this))
        transform->GetWorldPositionAndRotation(position, rotation);
    // Scale is left out, so distances in this space equal world distances. For an unrotated object
    // at (10, 0, 0), a camera at (10, 0, -5) comes out at (0, 0, -5).
    worldToObject.SetInverseOfTR(position, rotation);
    objectToWorld.SetTR(position, rotation);
    Vector3f camera;
    if (RenderManager* manager = GetRenderManager())
        if (Camera* current = manager->GetCurrentCamera())
            camera = current->GetPosition();
    cameraPosition = worldToObject.MultiplyPoint3(camera);
}

Transform* TransformOf(const Component& component)
{
    GameObject* gameObject = component.GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}
