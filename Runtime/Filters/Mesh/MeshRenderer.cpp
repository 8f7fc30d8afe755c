/*
 * Draws a game object's mesh. The filter holds the stored mesh reference and hands it to the
 * renderer and the mesh particle emitter beside it; the renderer resolves it and links itself into
 * that mesh's users list to hear of changes. Under a scaled transform the renderer draws a private
 * copy with the scale baked in, rebuilt at draw time while its dirty flag is set. Copies with the
 * same source data and scale share a vertex buffer through one table.
 */
#include "Runtime/Filters/Mesh/MeshRenderer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Mesh/MeshVertexBuffer.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Shaders/Pass.h"

IMPLEMENT_CLASS_HAS_INIT(MeshFilter)
IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)
IMPLEMENT_CLASS_HAS_INIT(MeshRenderer)

// The renderer part is the whole stored form, under the renderer's name.
template <> struct StoredRootType<MeshRenderer>
{
    static const char* Get(const MeshRenderer&) { return "Renderer"; }
};
// The mesh reference is not written here: after a load the renderer gets it from the filter's
// AssignMeshToUsers.
template <class TransferFunction> void MeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(MeshRenderer)

namespace
{
const int kHiddenCopyFlags = 13;

// Scaled copies made from the same data of one mesh with the same scale hold the same data,
// so they draw from one vertex buffer: a scene of equally scaled objects binds it once rather
// than once per object. The table holds the buffers weakly; the copies own them.
struct ScaledCopyKey
{
    UInt64 sourceSerial;
    float scale[9];
    bool operator==(const ScaledCopyKey& other) const
    {
        // The members are compared one by one because the struct can end in padding bytes with no
        // set value. Comparing bits keeps 0.0 and -0.0 apart, as the hash does, so equal keys hash
        // alike.
        return sourceSerial == other.sourceSerial && std::memcmp(scale, other.scale, sizeof scale) == 0;
    }
};
struct ScaledCopyKeyHash
{
    size_t operator()(const ScaledCopyKey& key) const
    {
        size_t hash = std::hash<UInt64>()(key.sourceSerial);
        for (float value : key.scale)
        {
            UInt32 bits;
            std::memcpy(&bits, &value, sizeof bits);
            hash = hash * 1000003u ^ bits;
        }
        return hash;
    }
};

class ScaledCopyBuffers
{
public:
    std::shared_ptr<SharedVertexBuffer> Acquire(const Mesh& source, const Matrix4x4f& scale)
    {
        ScaledCopyKey key;
        key.sourceSerial = source.GetContentSerial();
        for (int column = 0; column < 3; column++)
            for (int row = 0; row < 3; row++)
                key.scale[column * 3 + row] = scale.Get(row, column);
        // A new key gets an empty weak pointer here, and lock gives null for it just as for an
        // entry whose copies are gone, so both cases make a new buffer.
        std::weak_ptr<SharedVertexBuffer>& slot = m_Buffers[key];
        std::shared_ptr<SharedVertexBuffer> buffer = slot.lock();
        if (buffer == nullptr)
        {
            buffer = std::make_shared<SharedVertexBuffer>();
            slot = buffer;
            // The sweep comes after the slot is filled, so the new entry is not expired and
            // survives it.
            ForgetReleased();
        }
        return buffer;
    }

private:
    // Buffers whose last copy went (a scale or mesh change) leave their entries behind; they
    // are swept when the table has doubled since the last sweep.
    void ForgetReleased()
    {
        if (m_Buffers.size() < m_SweepAt)
            return;
        for (auto it = m_Buffers.begin(); it != m_Buffers.end();)
            it = it->second.expired() ? m_Buffers.erase(it) : std::next(it);
        // With 100 live entries left the next sweep waits for 200; with 10 left it waits for 64,
        // so a small table is not walked at every insertion.
        m_SweepAt = std::max<size_t>(64, m_Buffers.size() * 2);
    }

    std::unordered_map<ScaledCopyKey, std::weak_ptr<SharedVertexBuffer>, ScaledCopyKeyHash> m_Buffers;
    size_t m_SweepAt = 64;
};

ScaledCopyBuffers& GetScaledCopyBuffers()
{
    static ScaledCopyBuffers buffers;
    return buffers;
}

// Below parents without non-uniform scale, the world scale is the transform's own scale times
// the parents' uniform factors, exactly. The product of the world matrix with its inverse
// rotation carries rounding that differs from one orientation to the next, which would make
// equally scaled objects' copies differ in their last bits. Leaves `scale` alone otherwise.
void ExactWorldScale(const Transform& transform, Matrix4x4f& scale)
{
    // For example, an own scale of (1, 2, 1) under one parent scaled (3, 3, 3) gives a factor of 3
    // and a result of (3, 6, 3).
    float factor = 1.0f;
    for (const Transform* parent = transform.GetParent(); parent != nullptr; parent = parent->GetParent())
    {
        // A unit-scale transform's matrix leaves its scale out.
        if ((parent->GetScaleFlags() & (Transform::kUniformScaleTransform | Transform::kNonUniformScaleTransform)) == 0)
            continue;
        const Vector3f& s = parent->GetLocalScale();
        // One uneven parent ends the attempt, and Render goes on with the matrix from
        // BuildWorldScaleMatrix.
        if (s.x != s.y || s.y != s.z)
            return;
        factor *= s.x;
    }
    const Vector3f& own = transform.GetLocalScale();
    if ((transform.GetScaleFlags() & (Transform::kUniformScaleTransform | Transform::kNonUniformScaleTransform)) == 0)
        scale.SetScale(Vector3f(factor, factor, factor));
    else
        scale.SetScale(Vector3f(own.x * factor, own.y * factor, own.z * factor));
}

// Through the mesh's vertex buffer, with the inputs of the pass applied last.
void DrawWithCurrentPass(Mesh& mesh, int subMeshIndex)
{
    const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass();
    if (pass == nullptr)
        return;
    DrawMeshSubMeshVBO(mesh, pass->channels, subMeshIndex);
}

void OnFilterDidAddComponent(Object* receiver, int, MessagePayload*)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToUsers();
}
void OnMeshRendererTransformChanged(Object* receiver, int, MessagePayload* payload)
{
    static_cast<MeshRenderer*>(receiver)->TransformChanged(payload->GetInt());
}
void OnMeshBoundsChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<MeshRenderer*>(receiver)->MeshBoundsChanged();
}
void OnMeshDeleted(Object* receiver, int, MessagePayload*)
{
    static_cast<MeshRenderer*>(receiver)->MeshDeleted();
}
void OnMeshChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<MeshRenderer*>(receiver)->MeshChanged();
}

} // namespace

void DrawMeshSubMeshVBO(Mesh& mesh, int subMeshIndex)
{
    const int count = mesh.GetSubMeshCount();
    if (count == 0)
        return;
    // An index out of range is clamped, not refused: with 3 sub-meshes, 5 draws sub-mesh 2 and -1
    // draws 0. The empty mesh has already returned, so count - 1 is at least 0.
    if (subMeshIndex >= count)
        subMeshIndex = count - 1;
    if (subMeshIndex < 0)
        subMeshIndex = 0;
    DrawWithCurrentPass(mesh, subMeshIndex);
}

// ---- MeshFilter ----

void MeshFilter::InitializeClass()
{
    // Data stored under the earlier field and type names still loads into m_Mesh.
    RegisterAllowedFieldRename("MeshFilter", "m_LodMesh", "m_Mesh");
    RegisterAllowedTypeRename("PPtr<LodMesh>", "PPtr<Mesh>");
    GameObject::AddClassMessageCallback(ClassID_MeshFilter, kDidAddComponent, &OnFilterDidAddComponent,
                                        kDidAddComponent.parameterClassName);
}

template <class TransferFunction> void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh", kStrongPPtrMask | kDebugPropertyMask);
}

void MeshFilter::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    AssignMeshToUsers();
}

void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    if (GameObject* gameObject = GetGameObject())
        if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
            renderer->SetSharedMesh(m_Mesh);
    if (GameObject* gameObject = GetGameObject())
        if (MeshParticleEmitter* emitter = gameObject->QueryComponent<MeshParticleEmitter>())
            emitter->SetMesh(m_Mesh);
    SetDirty();
}

// Runs after a load and on the added-component message, so a renderer or emitter that arrives
// after the filter still gets the mesh. References that already match are skipped, which spares
// the receivers a needless reassignment.
void MeshFilter::AssignMeshToUsers()
{
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr)
        return;
    if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
        if (renderer->GetSharedMesh() != m_Mesh)
            renderer->SetSharedMesh(m_Mesh);
    if (MeshParticleEmitter* emitter = gameObject->QueryComponent<MeshParticleEmitter>())
        if (emitter->GetMesh() != m_Mesh)
            emitter->SetMesh(m_Mesh);
}

// InstantiateForOwner gives back the current mesh when it was made for this filter, so a second
// call changes nothing. A new copy has another ID and goes through SetSharedMesh, which moves the
// renderer and emitter to it as well.
Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* shared = m_Mesh.Resolve();
    Mesh* copy = Mesh::InstantiateForOwner(shared, this);
    if ((copy != nullptr ? copy->GetInstanceID() : 0) != m_Mesh.GetInstanceID())
        SetSharedMesh(PPtr<Mesh>(copy));
    return copy;
}

// ---- MeshRenderer ----

void MeshRenderer::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_MeshRenderer, kTransformChanged, &OnMeshRendererTransformChanged,
                                        kTransformChanged.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_MeshRenderer, kDidModifyMeshBounds, &OnMeshBoundsChanged, nullptr);
    GameObject::AddClassMessageCallback(ClassID_MeshRenderer, kDidModifyMeshDelete, &OnMeshDeleted, nullptr);
    GameObject::AddClassMessageCallback(ClassID_MeshRenderer, kDidModifyMesh, &OnMeshChanged, nullptr);
}

MeshRenderer::MeshRenderer() : m_MeshUserNode(static_cast<Object*>(this))
{
}

MeshRenderer::~MeshRenderer()
{
    UnpersistAndDeleteObject(m_ScaledMesh);
    m_ScaledMesh = nullptr;
    // The node lives inside this object; left linked, the mesh's users list would point at freed
    // memory.
    m_MeshUserNode.Unlink();
}

void MeshRenderer::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    UpdateCachedMesh();
}

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_SharedMesh = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_SharedMesh.Resolve();
    // Resolved pointers are compared, so assigning the same mesh again keeps the link and the
    // scaled copy.
    if (mesh == m_CachedMesh)
        return;
    m_ScaledMeshDirty = true;
    m_CachedMesh = mesh;
    // The node sits in one users list at a time, so it leaves the old mesh before it joins the new
    // one.
    m_MeshUserNode.Unlink();
    if (mesh != nullptr)
        mesh->AddUser(m_MeshUserNode);
    // The bounds follow the new mesh.
    UpdateNodeBounds();
}

void MeshRenderer::TransformChanged(int changeMask)
{
    Renderer::TransformChanged();
    if ((changeMask & Transform::kOddNegativeScaleTransform) != 0)
        m_ScaledMeshDirty = true;
}

void MeshRenderer::Render(int subsetIndex)
{
    if (m_CachedMesh == nullptr)
        return;
    Mesh* toDraw = m_ScaledMesh != nullptr ? m_ScaledMesh : m_CachedMesh;
    // The flag puts the work off until a draw: several changes in between cost one rebuild, and
    // later sub-mesh draws reuse the copy.
    if (m_ScaledMeshDirty)
    {
        GameObject* gameObject = GetGameObject();
        Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
        Matrix4x4f scale;
        const int flags = transform != nullptr ? transform->BuildWorldScaleMatrix(scale) : 0;
        if ((flags & (Transform::kUniformScaleTransform | Transform::kNonUniformScaleTransform)) != 0)
        {
            if (m_ScaledMesh == nullptr)
            {
                m_ScaledMesh = new Mesh();
                m_ScaledMesh->SetHideFlags(kHiddenCopyFlags);
            }
            // This has to precede both uses of the matrix below: it shapes the copy and forms the
            // buffer's key, and the two must agree for sharing to be correct.
            ExactWorldScale(*transform, scale);
            Mesh::CopyScaled(*m_CachedMesh, scale, *m_ScaledMesh);
            m_ScaledMesh->SetHideFlags(kHiddenCopyFlags);
            // Follows CopyScaled, because a change to the copy's data takes it off a shared
            // buffer.
            m_ScaledMesh->ShareVertexBuffer(GetScaledCopyBuffers().Acquire(*m_CachedMesh, scale));
            toDraw = m_ScaledMesh;
        }
        else
        {
            // Without scale the mesh itself is drawn and the copy is released; clearing the
            // pointer keeps later draws and the destructor from using a deleted object.
            UnpersistAndDeleteObject(m_ScaledMesh);
            m_ScaledMesh = nullptr;
            toDraw = m_CachedMesh;
        }
        m_ScaledMeshDirty = false;
    }
    DrawMeshSubMeshVBO(*toDraw, subsetIndex);
}

AABB MeshRenderer::GetLocalAABB()
{
    if (m_CachedMesh == nullptr)
        return AABB(Vector3f::zero, Vector3f::zero);
    // The box is that of the unscaled mesh, even while a scaled copy is being drawn.
    return m_CachedMesh->GetBounds();
}

AABB MeshRenderer::GetWorldAABB()
{
    return Renderer::GetWorldAABB();
}
