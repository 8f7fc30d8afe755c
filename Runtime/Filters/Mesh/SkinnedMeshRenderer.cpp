/*
 * Draws a mesh whose vertices are deformed on the CPU by bones, and measures the bounds of the
 * result. Skinning for drawing reads an undeformed interleaved copy kept in memory and writes the
 * vertex buffer that Render draws. UpdateSkin does the work: it refreshes both when the mesh or
 * the wanted channels changed, gathers the bone matrices, checks the bone indices and passes a
 * request to SkinVertices. UpdateAllSkins runs it for the renderers in a shared list, and Render
 * runs it when the buffer does not yet suit the pass. Messages and setters largely set flags that
 * the next skinning acts on.
 */
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"

#include <algorithm>
#include <climits>
#include <new>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Mesh/SkinVertices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

IMPLEMENT_CLASS_HAS_INIT(SkinnedMeshRenderer)
IMPLEMENT_OBJECT_SERIALIZE(SkinnedMeshRenderer)

namespace
{
const char* const kSkinnedMeshRendererSource = "Runtime/Filters/Mesh/SkinnedMeshRenderer";
const int kBytesPerPosition = 12;
const int kBytesPerNormal = 12;
const int kBytesPerTangent = 16;

// Both nodes are constructed with this renderer as an Object pointer, so the owner has to be read
// back as Object first and only then cast down.
SkinnedMeshRenderer* OwnerOf(const IntrusiveListNode* node)
{
    return static_cast<SkinnedMeshRenderer*>(node->GetOwner<Object>());
}

// The callbacks are registered under this class's ID in InitializeClass, which is what the
// unchecked downcast of the receiver relies on.
void OnSkinBecameVisible(Object* receiver, int, MessagePayload*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->BecameVisible();
}
void OnSkinBecameInvisible(Object* receiver, int, MessagePayload*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->BecameInvisible();
}
void OnSkinMeshDeleted(Object* receiver, int, MessagePayload*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->MeshDeleted();
}
void OnSkinMeshChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->MeshChanged();
}
void OnSkinComponentAdded(Object* receiver, int, MessagePayload* payload)
{
    static_cast<SkinnedMeshRenderer*>(receiver)->ComponentAdded(payload->GetPointer<Component>());
}

// The skinned renderer draws what the mesh renderer drew: the mesh renderer leaves its game
// object and, with nothing left to draw, is destroyed rather than kept hidden for good.
void DetachMeshRenderer(Object* object, void*)
{
    MeshRenderer* meshRenderer = dynamic_object_cast<MeshRenderer>(object);
    if (meshRenderer == nullptr)
        return;
    if (GameObject* gameObject = meshRenderer->GetGameObject())
        gameObject->RemoveComponent(meshRenderer);
    UnpersistAndDeleteObject(meshRenderer);
}

// Positions of renderers that were never drawn are skinned here, only for their bounds; kept
// between skinnings so that those cost no allocation once the largest mesh was seen.
std::vector<Vector3f>& BoundsScratch()
{
    // One buffer shared by all renderers: its contents last only until the next bounds-only
    // skinning, so nothing may keep a pointer into it.
    static std::vector<Vector3f> scratch;
    return scratch;
}
} // namespace

SkinnedMeshAnimationServices GetDefaultSkinnedMeshAnimationServices()
{
    SkinnedMeshAnimationServices table;
    ZORVA_SKINNED_MESH_ANIMATION_SERVICES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(SkinnedMeshAnimationServices)

IntrusiveList& GetSkinnedMeshRendererList()
{
    static IntrusiveList list;
    return list;
}

void SkinnedMeshRenderer::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_SkinnedMeshRenderer, kBecameVisible, &OnSkinBecameVisible, nullptr);
    GameObject::AddClassMessageCallback(ClassID_SkinnedMeshRenderer, kBecameInvisible, &OnSkinBecameInvisible, nullptr);
    GameObject::AddClassMessageCallback(ClassID_SkinnedMeshRenderer, kDidModifyMeshDelete, &OnSkinMeshDeleted, nullptr);
    GameObject::AddClassMessageCallback(ClassID_SkinnedMeshRenderer, kDidModifyMesh, &OnSkinMeshChanged, nullptr);
    // A renderer added at run time to an active game object is activated, not loaded: it takes
    // over a mesh renderer when it hears of its own addition.
    GameObject::AddClassMessageCallback(ClassID_SkinnedMeshRenderer, kDidAddComponent, &OnSkinComponentAdded,
                                        kDidAddComponent.parameterClassName);
}

SkinnedMeshRenderer::SkinnedMeshRenderer()
    : m_MeshUserNode(static_cast<Object*>(this)), m_SkinListNode(static_cast<Object*>(this))
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    // The buffer goes back through the device that creates such buffers; when the device is
    // already gone, it is deleted directly.
    if (m_VBO != nullptr)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteVBO(m_VBO);
        else
            delete m_VBO;
    }
    // Both nodes are members of this object, so they leave the skin list and the mesh's user list
    // before their memory goes.
    m_SkinListNode.Unlink();
    m_MeshUserNode.Unlink();
}

template <class TransferFunction> void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kDebugPropertyMask);
    transfer.Transfer(m_Quality, "m_Quality", kDebugPropertyMask);
    transfer.Transfer(m_SkinNormals, "m_SkinNormals", kDebugPropertyMask);
    transfer.Transfer(m_Animation, "m_Animation");
    transfer.Transfer(m_Bones, "m_Bones", kHideInEditorMask);
    transfer.Transfer(m_LodMesh, "m_LodMesh", kHideInEditorMask);
    transfer.Transfer(m_BindPose, "m_BindPose", kHideInEditorMask);
    transfer.Transfer(m_CurrentPose, "m_CurrentPose", kHideInEditorMask);
}

void SkinnedMeshRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    // Zero is not a bone count: it makes GetBonesPerVertex follow the quality settings.
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
}

// ---- list membership ----

bool SkinnedMeshRenderer::IsGameObjectActive() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr && gameObject->IsActive();
}

// Three reasons to be skinned by UpdateAllSkins: updating off screen, being seen, or still lacking
// measured bounds. Only the last depends on being enabled and active, and it ends by itself: a
// renderer never drawn stays listed until one skinning has measured it.
bool SkinnedMeshRenderer::ShouldBeInSkinList(bool gameObjectActive) const
{
    return m_UpdateWhenOffscreen || m_Seen || (m_BoundsPending && m_Enabled && gameObjectActive);
}

// Activity comes in as an argument because Activate and Deactivate pass the state they stand for
// instead of asking the game object. Calling this again with nothing changed does nothing, so
// callers need not track membership.
void SkinnedMeshRenderer::UpdateSkinListMembership(bool gameObjectActive)
{
    const bool want = ShouldBeInSkinList(gameObjectActive);
    if (want == m_SkinListNode.IsInList())
        return;
    if (want)
        GetSkinnedMeshRendererList().PushFront(m_SkinListNode);
    else
        m_SkinListNode.Unlink();
}

void SkinnedMeshRenderer::TellAnimationVisibility(bool visible)
{
    if (Object* animation = ResolveInstanceID(m_Animation.GetInstanceID()))
        if (Object::IsDerivedFromClassID(animation->GetClassID(), ClassID_Animation))
            GetSkinnedMeshAnimationServices().setAnimationVisible(*animation, visible);
}

// ---- life cycle ----

void SkinnedMeshRenderer::OnAfterLoad(int mode)
{
    // Runs before the base class, so that its loading step already finds the materials taken from
    // the mesh renderer.
    TakeOverMeshRenderer();
    Super::OnAfterLoad(mode);
    TellAnimationVisibility(m_Seen || m_UpdateWhenOffscreen);
    // Loading fills only m_LodMesh; the resolved pointer and the entry among the mesh's users are
    // made here.
    UpdateCachedMesh();
    UpdateSkinListMembership(IsGameObjectActive());
}

void SkinnedMeshRenderer::Activate()
{
    Super::Activate();
    UpdateSkinListMembership(true);
}

void SkinnedMeshRenderer::Deactivate(int mode)
{
    Super::Deactivate(mode);
    // A renderer still seen (or updating off screen) goes on being skinned.
    UpdateSkinListMembership(false);
}

void SkinnedMeshRenderer::ComponentAdded(Component* added)
{
    // The message may announce another component of the same game object; only the renderer's own
    // addition starts the takeover.
    if (added == this)
        TakeOverMeshRenderer();
}

void SkinnedMeshRenderer::TakeOverMeshRenderer()
{
    GameObject* gameObject = GetGameObject();
    MeshRenderer* meshRenderer = gameObject != nullptr ? gameObject->QueryComponent<MeshRenderer>() : nullptr;
    if (meshRenderer == nullptr)
        return;
    auto* calls = static_cast<DelayedCallManager*>(GetManagerByIndexIfPresent(ManagerTable::kDelayedCallManager));
    const SInt32 target = meshRenderer->GetInstanceID();
    // A renderer both loaded and told of its addition queues one detachment.
    if (calls != nullptr && !calls->IsCallQueued(target, &DetachMeshRenderer))
        calls->ScheduleCall(&DetachMeshRenderer, target, -1.0f, nullptr, 0.0f, nullptr,
                            DelayedCallManager::kRunStartupFrame);
    // Copied at once, while the mesh renderer still exists; its removal waits for the delayed
    // call. Running this twice before that call just copies the materials again.
    SetMaterials(meshRenderer->GetMaterials());
}

// ---- messages ----

void SkinnedMeshRenderer::BecameVisible()
{
    // Recorded even when updating off screen, so that SetUpdateWhenOffscreen finds the true
    // visibility if that setting is switched off later.
    m_Seen = true;
    if (m_UpdateWhenOffscreen)
        return;
    UpdateSkinListMembership(IsGameObjectActive());
    TellAnimationVisibility(true);
    // The buffer may hold the pose from when the renderer was last seen, or none at all, so the
    // next Render skins before it draws. UpdateSkin clears the flag.
    m_SkinRequested = true;
}

void SkinnedMeshRenderer::BecameInvisible()
{
    m_Seen = false;
    if (m_UpdateWhenOffscreen)
        return;
    TellAnimationVisibility(false);
    UpdateSkinListMembership(IsGameObjectActive());
}

// Only marks what was derived from the mesh as stale: the uploaded vertices, the bone index limits
// and the one-time error. The next UpdateSkin rebuilds what it needs.
void SkinnedMeshRenderer::MeshChanged()
{
    m_MeshChanged = true;
    m_SkinIndexLimitsKnown = false;
    m_ReportedPaletteMismatch = false;
}

// ---- properties ----

void SkinnedMeshRenderer::SetQuality(int quality)
{
    m_Quality = quality;
    SetDirty();
}

// A quality of 0 defers to the current quality settings; other values are used as given. Both go
// through the same clamp, and the result picks the skin record and the kernel in SkinVertices.
int SkinnedMeshRenderer::GetBonesPerVertex() const
{
    int count = m_Quality;
    if (count == 0)
    {
        // Without quality settings every influence counts.
        const QualitySettings* settings = GetQualitySettings();
        count = settings != nullptr ? settings->GetCurrent().blendWeights : 4;
    }
    return QualitySettings::ClampBlendWeights(count);
}

void SkinnedMeshRenderer::SetSharedMesh(Mesh* mesh)
{
    m_LodMesh = PPtr<Mesh>(mesh);
    UpdateCachedMesh();
    SetDirty();
}

void SkinnedMeshRenderer::SetBones(const std::vector<PPtr<Transform>>& bones)
{
    m_Bones = bones;
    // The bind poses follow the number of bones: with 3 poses and 5 new bones, poses 0 to 2 stay
    // and 3 and 4 become the identity; with 2 bones the third pose is dropped.
    m_BindPose.resize(m_Bones.size(), Matrix4x4f::identity);
    // The new palette length may fit the mesh or fail differently, so a mismatch may be reported
    // again.
    m_ReportedPaletteMismatch = false;
    SetDirty();
}

void SkinnedMeshRenderer::SetBindPoses(const Matrix4x4f* poses, int count)
{
    // A null pointer or a negative count means no poses. The range below is then empty, and the
    // bones are emptied with it.
    if (poses == nullptr || count < 0)
        count = 0;
    m_BindPose.assign(poses, poses + count);
    // Surplus bones are cut off. Added ones refer to no transform, and UpdateSkin gives those the
    // identity as their pose.
    m_Bones.resize((size_t)count);
    m_ReportedPaletteMismatch = false;
    SetDirty();
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
    m_UpdateWhenOffscreen = update;
    UpdateSkinListMembership(IsGameObjectActive());
    TellAnimationVisibility(m_Seen || m_UpdateWhenOffscreen);
    SetDirty();
}

void SkinnedMeshRenderer::SetSkinNormals(bool skin)
{
    m_SkinNormals = skin;
    SetDirty();
}

void SkinnedMeshRenderer::SetAnimation(SInt32 animationInstanceID)
{
    m_Animation.SetInstanceID(animationInstanceID);
    SetDirty();
}

// Replaces mesh, bones and bind poses together. The two lists are taken as they are, even with
// different lengths; UpdateSkin fills the shorter one up with identities.
void SkinnedMeshRenderer::Setup(Mesh* mesh, const std::vector<Matrix4x4f>& bindPoses,
                                const std::vector<PPtr<Transform>>& bones, SInt32 animationInstanceID)
{
    m_Bones = bones;
    m_BindPose = bindPoses;
    m_LodMesh = PPtr<Mesh>(mesh);
    m_Animation.SetInstanceID(animationInstanceID);
    m_ReportedPaletteMismatch = false;
    UpdateCachedMesh();
    SetDirty();
}

void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_LodMesh.Resolve();
    // The same mesh keeps its uploaded vertices and index limits; without this exit each call
    // would force a new upload.
    if (mesh == m_CachedMesh)
        return;
    MeshChanged();
    m_CachedMesh = mesh;
    // The node can be in one list at a time, so it leaves the old mesh's users before it joins the
    // new mesh's.
    m_MeshUserNode.Unlink();
    if (mesh != nullptr)
        mesh->AddUser(m_MeshUserNode);
}

// ---- bounds ----

AABB SkinnedMeshRenderer::GetLocalAABB()
{
    // Until a skinning measured them, the mesh as it is drawn when no bone moves it.
    if (m_BoundsPending)
        return m_CachedMesh != nullptr ? m_CachedMesh->GetBounds() : AABB(Vector3f::zero, Vector3f::zero);
    return m_LocalAABB;
}

// Skinning removes only the renderer's position and rotation from the vertices, so measured bounds
// already contain any scale, and only rotation and position are applied here. Without a transform
// the local box is returned unchanged.
AABB SkinnedMeshRenderer::GetWorldAABB()
{
    GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    if (transform == nullptr)
        return GetLocalAABB();
    Vector3f position;
    Quaternionf rotation;
    transform->GetWorldPositionAndRotation(position, rotation);
    return TransformAABBByPositionRotation(GetLocalAABB(), rotation, position);
}

void SkinnedMeshRenderer::PrepareRenderNode(SceneNode* sceneNode, CullNode& cullNode, int flags)
{
    Super::PrepareRenderNode(sceneNode, cullNode, flags);
    // Replaces the base class's bounds with the skinned ones, hence after the base call, and only
    // when the node's bounds are being refreshed.
    if ((flags & kCullNodeBoundsDirty) != 0)
        cullNode.scaledBounds = GetLocalAABB();
}

// ---- skinning ----

void SkinnedMeshRenderer::UpdateAllSkins()
{
    IntrusiveList& list = GetSkinnedMeshRendererList();
    IntrusiveListNode* node = list.First();
    while (node != list.End())
    {
        // Read before the skinning, because UpdateSkin can take this renderer off the list once
        // its bounds are measured, and the node would then no longer lead onward.
        IntrusiveListNode* next = node->GetNext();
        SkinnedMeshRenderer* renderer = OwnerOf(node);
        // Asks for the channels already uploaded, so this pass adds none. For a renderer never
        // drawn that is 0, which makes UpdateSkin measure bounds without a vertex buffer.
        renderer->UpdateSkin(renderer->m_UploadedChannels);
        node = next;
    }
}

// Fills the vertex buffer and then builds the undeformed copy in memory from the same channels.
// Skinning reads that copy, so deformations do not pile up from one skinning to the next. False
// leaves m_MeshChanged set.
bool SkinnedMeshRenderer::UploadChannels(Mesh& mesh, UInt32 channels)
{
    if (m_VBO == nullptr)
    {
        GfxDevice* device = GetGfxDevice();
        if (device == nullptr)
            return false;
        m_VBO = device->CreateVBO();
        m_VBO->SetUsageHint(1);
        m_VBO->SetKeepCopy(true);
    }
    // Stored before anything can fail, so that a retry asks for the full set again through the
    // union in UpdateSkin.
    m_UploadedChannels = channels;
    // Until an upload succeeds every skinning tries again, and skins nothing.
    m_MeshChanged = true;
    UInt32 missing = 0;
    if (!mesh.UploadToVBO(channels, missing, *m_VBO))
        return false;

    VertexStreamSource source;
    mesh.BuildStreamSource(channels, source, missing);
    const SInt64 size = GetVertexDataSize(source);
    if (size < 0 || size > INT_MAX)
        return false;
    // The block only grows and is reused for smaller meshes. A failed allocation sets the capacity
    // to 0, so the next attempt allocates again instead of using a null block.
    if ((size_t)size > m_SourceCapacity)
    {
        m_Source.reset(new (std::nothrow) UInt8[(size_t)size]);
        m_SourceCapacity = m_Source != nullptr ? (size_t)size : 0;
        if (m_Source == nullptr)
            return false;
    }
    // Data of size 0 gives a stride of 0, which UpdateSkin refuses before it skins into the
    // buffer.
    m_SourceStride = size > 0 ? InterleaveVertexChannels(source, m_Source.get()) : 0;
    // The channels really in the interleaved copy, which may be fewer than asked for. Offsets in
    // UpdateSkin and the missing channels in Render are worked out from this mask, not from
    // m_UploadedChannels.
    m_PresentChannels = source.GetChannelMask();
    m_MeshChanged = false;
    return true;
}

// SkinVertices does not check bone indices, so this must pass before it runs. The mesh is scanned
// once per change, giving for 1, 2 and 4 bones the palette size needed: the highest index plus
// one, or -1 if an index is negative.
bool SkinnedMeshRenderer::SkinIndicesFit(Mesh& mesh, int bonesPerVertex, int paletteSize)
{
    if (!m_SkinIndexLimitsKnown)
    {
        int limits[3] = {0, 0, 0};
        for (const BoneInfluence& influence : mesh.GetBoneWeights())
            for (int k = 0; k < 4; k++)
            {
                // Weights are ignored on purpose of the bound: the kernel reads the palette entry
                // even for a weight of 0. Indices 2, 5, 1, 7 on a single vertex give limits of 3,
                // 6 and 8 for one, two and four bones.
                const int index = influence.boneIndex[k];
                // Slot 0 reads influence 0 (one bone), slot 1 influences 0-1, slot 2 all four.
                for (int slot = k == 0 ? 0 : (k == 1 ? 1 : 2); slot < 3; slot++)
                {
                    // A negative index spoils its slot for good; a later valid index must not
                    // raise the limit again.
                    if (limits[slot] < 0)
                        continue;
                    limits[slot] = index < 0 ? -1 : std::max(limits[slot], index + 1);
                }
            }
        for (int slot = 0; slot < 3; slot++)
            m_SkinIndexLimits[slot] = limits[slot];
        m_SkinIndexLimitsKnown = true;
    }
    const int limit = m_SkinIndexLimits[bonesPerVertex == 1 ? 0 : (bonesPerVertex == 2 ? 1 : 2)];
    // A limit equal to the palette size fits: limit 8 means the highest index is 7, the last of 8
    // entries.
    if (limit >= 0 && limit <= paletteSize)
        return true;
    // Skinning may run each frame, so the error is logged once until the mesh, the bones or the
    // bind poses change.
    if (!m_ReportedPaletteMismatch)
    {
        m_ReportedPaletteMismatch = true;
        const std::string message =
            limit < 0 ? FormatToString("The mesh '%s' has a negative bone index; it is drawn without skinning",
                                       mesh.GetName().c_str())
                      : FormatToString("The mesh '%s' uses bone %d but the renderer has only %d bones and bind poses; "
                                       "it is drawn without skinning",
                                       mesh.GetName().c_str(), limit - 1, paletteSize);
        ReportLogEntryString(message, 0, kSkinnedMeshRendererSource, 0, kLogError, this);
    }
    return false;
}

void SkinnedMeshRenderer::UpdateSkin(UInt32 channels)
{
    // Cleared ahead of the early returns, so a request made on becoming visible stands for one
    // attempt.
    m_SkinRequested = false;
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetBoneWeights().empty())
        return;

    bool uploaded = false;
    // The set only grows. If position and normal are uploaded and a pass wants position and
    // colour, all three are uploaded, so passes with different needs do not force an upload at
    // each switch.
    channels = (channels & kAllVertexChannelsMask) | m_UploadedChannels;
    if (channels != 0)
    {
        // The upload is reused only if the mesh is unchanged, no channel was added and the buffer
        // still holds its contents; a lost buffer must be filled again.
        const bool current = !m_MeshChanged && channels == m_UploadedChannels && m_VBO != nullptr &&
                             !m_VBO->IsVertexBufferLost();
        if (!current)
        {
            if (!UploadChannels(*mesh, channels))
                return;
            uploaded = true;
        }
    }

    // One palette entry per bone and per bind pose; stored data where the two differ in length
    // takes the identity for what is missing.
    const size_t boneCount = m_Bones.size();
    const size_t paletteSize = std::max(boneCount, m_BindPose.size());
    m_CurrentPose.resize(paletteSize);
    if (boneCount == 0)
        return;
    bool anyBone = false;
    for (size_t i = 0; i < paletteSize; i++)
    {
        Transform* bone = i < boneCount ? m_Bones[i].Resolve() : nullptr;
        m_CurrentPose[i] = bone != nullptr ? bone->GetLocalToWorldMatrix() : Matrix4x4f::identity;
        anyBone = anyBone || bone != nullptr;
    }
    // With no bone resolved there is no pose to apply, so the buffer keeps what it has. The size
    // limit protects the casts to a 32-bit count below.
    if (!anyBone || paletteSize > (size_t)INT_MAX)
        return;
    const Matrix4x4f* bindPoses = m_BindPose.data();
    if (m_BindPose.size() < paletteSize)
    {
        // Padded in a separate copy, because m_BindPose is serialized and must not gain entries
        // from a mere skinning.
        m_PaddedBindPose.assign(m_BindPose.begin(), m_BindPose.end());
        m_PaddedBindPose.resize(paletteSize, Matrix4x4f::identity);
        bindPoses = m_PaddedBindPose.data();
    }

    const int bonesPerVertex = GetBonesPerVertex();
    const int vertexCount = mesh->GetVertexCount();
    // The kernel reads one skin record per vertex and looks up its bones unchecked, so both the
    // number of records and their indices are settled here.
    if (mesh->GetBoneWeights().size() != (size_t)vertexCount ||
        !SkinIndicesFit(*mesh, bonesPerVertex, (int)paletteSize))
        return;
    const bool computeBounds = m_BoundsPending || m_UpdateWhenOffscreen;
    // A renderer that was never drawn is skinned for its bounds alone.
    if (m_UploadedChannels == 0 && !computeBounds)
        return;

    SkinningRequest request;
    GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    // Bone matrices lead to world space; this brings the result into the renderer's own position
    // and rotation. The inverse leaves scale out, so scale stays in the vertices.
    request.rendererFrame = transform != nullptr ? transform->GetInverseWorldTRMatrix() : Matrix4x4f::identity;
    request.currentPoses = m_CurrentPose.data();
    request.bindPoses = bindPoses;
    request.bonesPerVertex = bonesPerVertex;
    request.skin = mesh->GetSkin(bonesPerVertex);
    request.paletteSize = (SInt32)paletteSize;
    request.vertexCount = vertexCount;
    request.bounds = computeBounds ? &m_LocalAABB : nullptr;

    if (m_UploadedChannels != 0)
    {
        VertexStreamSource mapped;
        if (!m_VBO->MapVertexStream(mapped))
            return;
        // The kernel writes vertexCount vertices from the position pointer on, so a smaller
        // mapping is refused. Once mapped, the buffer is unmapped on this exit too.
        if (mapped.channelData[kVertexChannelVertex] == nullptr || mapped.vertexCount < vertexCount ||
            m_SourceStride <= 0)
        {
            m_VBO->UnmapVertexStream();
            return;
        }
        const bool normalsSkinned = !mesh->GetTangentSpace().empty() && (m_SkinNormals || uploaded);
        // Normals can be deformed only if the vertex contains them, and tangents only together
        // with normals. Whatever is not deformed falls into the copied block instead.
        const bool skinNormals = normalsSkinned && (m_PresentChannels & kVertexChannelMaskNormal) != 0;
        const bool skinTangents = skinNormals && (m_PresentChannels & kVertexChannelMaskTangent) != 0;
        // The tangent lies behind the other channels, so its offset is the sum of the sizes of
        // those present. Position, normal and one 8-byte texture coordinate give 12 + 12 + 8 = 32.
        int tangentOffset = 0;
        for (int channel = kVertexChannelVertex; channel <= kVertexChannelTexCoord1; channel++)
            if ((m_PresentChannels >> channel) & 1u)
                tangentOffset += GetVertexChannelSize(channel);

        request.source = m_Source.get();
        request.destination = mapped.channelData[kVertexChannelVertex];
        // Source and destination share one stride and one set of offsets, so the mapped buffer
        // must be interleaved exactly like m_Source.
        request.sourceStride = request.destinationStride = m_SourceStride;
        request.normalOffset = kBytesPerPosition;
        request.tangentOffset = tangentOffset;
        request.skinNormals = skinNormals;
        request.skinTangents = skinTangents;
        request.copyOffset = kBytesPerPosition + (skinNormals ? kBytesPerNormal : 0);
        // What remains between the deformed channels. For a 48-byte vertex with normal, 8 bytes of
        // texture coordinate and tangent, 48 - 12 - 12 - 16 = 8 bytes at offset 24, which selects
        // the fixed kernel layout. With no normals skinned, the block is 36 bytes at offset 12 and
        // carries the tangent along.
        request.copySize = m_SourceStride - kBytesPerPosition - (skinNormals ? kBytesPerNormal : 0) -
                           (skinTangents ? kBytesPerTangent : 0);
        SkinVertices(request);
        m_VBO->UnmapVertexStream();
    }
    else
    {
        std::vector<Vector3f>& positions = BoundsScratch();
        if (positions.size() < (size_t)vertexCount)
            positions.resize((size_t)vertexCount);
        // The mesh's positions are read tightly packed, 12 bytes each. Normals and copy size keep
        // their defaults, so the kernel deforms positions alone.
        request.source = mesh->GetVertices().data();
        request.destination = positions.data();
        request.sourceStride = request.destinationStride = kBytesPerPosition;
        SkinVertices(request);
    }

    if (computeBounds)
    {
        // Cleared only after a completed skinning; the early returns above leave it set, so the
        // measurement is tried again. Membership is checked next, since this may have been the
        // only reason to be listed.
        m_BoundsPending = false;
        UpdateSkinListMembership(IsGameObjectActive());
    }
    UpdateNodeBounds();
}

void SkinnedMeshRenderer::Render(int subsetIndex)
{
    if (m_CachedMesh == nullptr)
        return;
    const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass();
    Shader* shader = Shader::GetCurrent();
    UInt32 required = shader != nullptr ? shader->GetRequiredChannels() : 0;
    if (pass != nullptr)
        required |= pass->channels.GetSourceMask();
    // Normally UpdateAllSkins has done the work already. Skinning here covers a pass that needs
    // channels not uploaded yet, a renderer that just became visible, and a changed mesh.
    if ((required & ~m_UploadedChannels) != 0 || m_SkinRequested || m_MeshChanged)
        UpdateSkin(required);

    Mesh* mesh = m_CachedMesh;
    if (pass == nullptr || mesh == nullptr || m_VBO == nullptr || m_UploadedChannels == 0 ||
        mesh->GetSubMeshCount() == 0)
        return;
    // An index past the end draws the last sub-mesh and a negative one the first: with 3
    // sub-meshes, 5 becomes 2. The count was checked above, as clamping to an upper bound of -1
    // would be undefined.
    const int index = std::clamp(subsetIndex, 0, mesh->GetSubMeshCount() - 1);
    const SubMesh& subMesh = mesh->GetSubMesh(index);
    const SubMeshRange range = {(int)subMesh.firstByte, (int)subMesh.indexCount, subMesh.isTriStrip != 0,
                                (int)subMesh.triangleCount};
    // Colours the mesh lacks draw white.
    const UInt32 missing = pass->channels.GetSourceMask() & ~m_PresentChannels;
    DrawVBOSubMesh(*m_VBO, pass->channels, &range, 1, mesh->GetVertexCount(), 0, missing);
}
