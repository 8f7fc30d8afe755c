/*
 * Turns a mesh's collision triangles into a kit shape and keeps that shape in step with the
 * transform's scale and the collider's settings. Create sorts the scale into a per-axis part, a
 * shear and a mirroring, cooks the triangles into a memory stream, has the kit build its mesh from
 * that stream and wraps the mesh in a shape. ScaleChanged compares the new scale with the kind
 * recorded at the last cooking to choose between rescaling and cooking again. The kit mesh lives
 * as long as its shape, and ReleaseShape frees both.
 */
#include "Runtime/Dynamics/MeshCollider.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "External/PhysicsKit/NxCooking.h"
#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(MeshCollider)
IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)

void MeshCollider::InitializeClass()
{
    RegisterColliderTransformHandler(ClassID_MeshCollider);
}

template <class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.TransferWithTypeString(m_Mesh, "m_Mesh", "PPtr<Mesh>", kNoTransferFlags);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
}

namespace
{
// How the transform's scale reaches the shape.
struct ShapeScale
{
    // Stays at one when the scale shears: the vertices then carry the whole scale, and a second
    // one on the shape would apply it twice.
    Vector3f perAxis = Vector3f(1.0f, 1.0f, 1.0f);
    Matrix4x4f sheared = Matrix4x4f(Matrix4x4f::kIdentity);
    bool shears = false;
    bool mirrored = false;
};

ShapeScale GetShapeScale(const Transform* transform)
{
    ShapeScale scale;
    if (transform == nullptr)
        return scale;
    Matrix4x4f matrix;
    const int flags = transform->BuildWorldScaleMatrix(matrix);
    // Read before the early return below, so that mirroring is reported even when neither scale
    // flag is set.
    scale.mirrored = (flags & Transform::kOddNegativeScaleTransform) != 0;
    if ((flags & (Transform::kUniformScaleTransform | Transform::kNonUniformScaleTransform)) == 0)
        return scale;
    // A non-zero entry off the diagonal mixes axes, which three factors cannot express. A diagonal
    // of 2, 1, 1 with zeros elsewhere becomes perAxis (2, 1, 1); the same diagonal with 0.5 beside
    // it is kept as a whole matrix.
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            if (row != column && matrix.Get(row, column) != 0.0f)
                scale.shears = true;
    if (scale.shears)
        scale.sheared = matrix;
    else
        scale.perAxis = Vector3f(matrix.Get(0, 0), matrix.Get(1, 1), matrix.Get(2, 2));
    return scale;
}

// The collision triangles for either kind of cooking.
template <class MeshDesc>
MeshDesc DescribeTriangles(UInt32 vertexCount, const Vector3f* points, UInt32 triangleCount, const UInt32* triangles,
                           UInt32 flags)
{
    // The description only points at the arrays, so both must stay alive until cooking has
    // finished.
    MeshDesc desc;
    desc.numVertices = vertexCount;
    desc.numTriangles = triangleCount;
    desc.pointStrideBytes = sizeof(Vector3f);
    desc.triangleStrideBytes = 3 * sizeof(UInt32);
    desc.points = points;
    desc.triangles = triangles;
    desc.flags = flags;
    return desc;
}

template <class ShapeDesc, class KitMesh> ShapeDesc DescribeShape(KitMesh* mesh, bool smooth, const Vector3f& scale)
{
    ShapeDesc desc;
    desc.shapeFlags = NX_SF_VISUALIZATION;
    desc.meshData = mesh;
    desc.meshFlags = smooth ? NX_MESH_SMOOTH_SPHERE_COLLISIONS : 0;
    desc.meshScale = scale;
    return desc;
}
} // namespace

void MeshCollider::Create()
{
    // The old shape goes first, so every early return below leaves the collider without a shape
    // rather than with an outdated one.
    if (m_Shape != nullptr)
        ReleaseShape();
    NxPhysicsSDK* sdk = GetDynamicsSDK();
    Mesh* mesh = m_Mesh.Resolve();
    if (sdk == nullptr || mesh == nullptr)
        return;
    const std::vector<UInt32>& indices = mesh->GetCollisionTriangles();
    const UInt32 vertexCount = (UInt32)std::max(mesh->GetCollisionVertexCount(), 0);
    if (indices.size() < 3 || vertexCount == 0)
        return;
    // The count comes with the mesh's data: it may not name more vertices than there are.
    if (vertexCount > mesh->GetVertices().size())
        return;

    const ShapeScale scale = GetShapeScale(GetTransform());
    const Vector3f* points = mesh->GetVertices().data();
    // Declared outside the branch because points may refer to its storage until the mesh is
    // cooked.
    std::vector<Vector3f> scaled;
    if (scale.shears)
    {
        scaled.resize(vertexCount);
        RotateScalePoints(scale.sheared, points, scaled.data(), (int)vertexCount);
        points = scaled.data();
    }
    // The kit takes no single triangle: it gets the one triangle twice.
    UInt32 triangleCount = (UInt32)(indices.size() / 3);
    // Whole triangles only: 7 indices give 2 triangles and the last index is ignored.
    const UInt32* triangles = indices.data();
    UInt32 twice[6];
    if (triangleCount == 1)
    {
        for (int i = 0; i < 6; i++)
            twice[i] = indices[i % 3];
        triangles = twice;
        triangleCount = 2;
    }

    // Starts empty and grows as the cooking stores into it; creating the kit mesh then reads the
    // same bytes from the beginning.
    MemoryStream stream(nullptr, 0);
    if (m_Convex)
    {
        const NxConvexMeshDesc meshDesc = DescribeTriangles<NxConvexMeshDesc>(
            vertexCount, points, triangleCount, triangles, NX_CF_COMPUTE_CONVEX | (scale.mirrored ? NX_CF_FLIPNORMALS : 0));
        NxConvexMesh* kitMesh = NxCookConvexMesh(meshDesc, stream) ? sdk->createConvexMesh(stream) : nullptr;
        if (kitMesh == nullptr)
            return;
        NxConvexShapeDesc desc = DescribeShape<NxConvexShapeDesc>(kitMesh, m_SmoothSphereCollisions, scale.perAxis);
        CreateShapeFromDesc(desc, false);
        // Without a shape, ReleaseShape could no longer find the kit mesh, so it is released here.
        if (m_Shape == nullptr)
            sdk->releaseConvexMesh(*kitMesh);
    }
    else
    {
        const NxTriangleMeshDesc meshDesc = DescribeTriangles<NxTriangleMeshDesc>(
            vertexCount, points, triangleCount, triangles, scale.mirrored ? NX_MF_FLIPNORMALS : 0);
        NxTriangleMesh* kitMesh = NxCookTriangleMesh(meshDesc, stream) ? sdk->createTriangleMesh(stream) : nullptr;
        if (kitMesh == nullptr)
            return;
        NxTriangleMeshShapeDesc desc =
            DescribeShape<NxTriangleMeshShapeDesc>(kitMesh, m_SmoothSphereCollisions, scale.perAxis);
        CreateShapeFromDesc(desc, false);
        if (m_Shape == nullptr)
            sdk->releaseTriangleMesh(*kitMesh);
    }
    // Recorded for ScaleChanged, which needs to know what is already baked into the cooked mesh.
    m_CookedShearing = scale.shears;
    m_CookedMirrored = scale.mirrored;
}

void MeshCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    const ShapeScale scale = GetShapeScale(GetTransform());
    // Cooking again is needed when the new scale shears, when the old one did (its vertices
    // already contain that scale, so per-axis factors would come on top of it), or when mirroring
    // changed and the winding must flip. Going from (1, 1, 1) to (2, 1, 1) meets none of these and
    // only sets new factors on the shape.
    if (scale.shears || m_CookedShearing || scale.mirrored != m_CookedMirrored)
    {
        Create();
        return;
    }
    if (NxConvexShape* convex = m_Shape->isConvexMesh())
        convex->setMeshScale(scale.perAxis);
    else if (NxTriangleMeshShape* triangles = m_Shape->isTriangleMesh())
        triangles->setMeshScale(scale.perAxis);
}

void MeshCollider::ReleaseShape()
{
    if (m_Shape == nullptr)
        return;
    // The meshes are reachable only through the shape, so they are looked up before the base class
    // releases it. They are freed afterwards, when the shape no longer uses them.
    NxConvexMesh* convex = nullptr;
    NxTriangleMesh* triangles = nullptr;
    // The kind is asked of the shape, not of m_Convex: SetConvex has already changed the field
    // when it gets here through Create.
    if (NxConvexShape* shape = m_Shape->isConvexMesh())
        convex = &shape->getConvexMesh();
    else if (NxTriangleMeshShape* shape = m_Shape->isTriangleMesh())
        triangles = &shape->getTriangleMesh();
    Collider::ReleaseShape();
    NxPhysicsSDK* sdk = GetDynamicsSDK();
    if (sdk == nullptr)
        return;
    if (convex != nullptr)
        sdk->releaseConvexMesh(*convex);
    if (triangles != nullptr)
        sdk->releaseTriangleMesh(*triangles);
}

void MeshCollider::SetSharedMesh(PPtr<Mesh> mesh)
{
    SetDirty();
    m_Mesh = mesh;
    // Tests for activity rather than for a shape, so a collider whose earlier mesh was missing or
    // unusable gets its shape now. Assigning the same mesh again also cooks again.
    if (IsActive())
        Create();
}

void MeshCollider::SetConvex(bool convex)
{
    if (convex == m_Convex)
        return;
    m_Convex = convex;
    // A collider without a shape only stores the flag; the next Create picks it up.
    if (m_Shape != nullptr)
        Create();
    SetDirty();
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth)
{
    if (smooth == m_SmoothSphereCollisions)
        return;
    m_SmoothSphereCollisions = smooth;
    if (m_Shape != nullptr)
        Create();
    SetDirty();
}

void MeshCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObject();
    // Only an empty mesh reference is filled from the mesh filter; a mesh already chosen survives
    // the reset.
    if (gameObject != nullptr && m_Mesh.GetInstanceID() == 0)
        if (MeshFilter* filter = gameObject->QueryComponent<MeshFilter>())
        {
            const PPtr<Mesh> mesh = filter->GetSharedMesh();
            if (mesh.GetInstanceID() != m_Mesh.GetInstanceID())
            {
                m_Mesh = mesh;
                if (IsActive())
                    Create();
            }
        }
    m_SmoothSphereCollisions = false;
    m_Convex = false;
    SetDirty();
}
