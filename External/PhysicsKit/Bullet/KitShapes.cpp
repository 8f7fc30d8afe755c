// Shapes: the part every kind shares, and the kinds (sphere, box, capsule, convex mesh,
// triangle mesh) with their Bullet geometry.
#include <cmath>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
// Used by the sphere and capsule volumes below.
const float kPi = 3.14159265358979f;
} // namespace

// The shape takes ownership of the geometry, which must not be null. The derived kinds build it
// from the description while calling this constructor, because their own members are not
// initialised yet at that point. The user pointer leads from a Bullet geometry back to its shape.
KitShape::KitShape(KitActor& actor, const NxShapeDesc& desc, btCollisionShape* geometry)
    : m_Actor(actor), m_ID(actor.Scene().NextShapeID()), m_LocalPose(desc.localPose),
      m_Flags(desc.shapeFlags), m_Group(desc.group), m_Material(desc.materialIndex), m_Density(desc.density),
      m_Mass(desc.mass), m_Geometry(geometry)
{
    userData = desc.userData;
    m_Geometry->setUserPointer(this);
}

KitShape::~KitShape()
{
    // The trigger object goes first because it refers to the geometry without owning it.
    delete m_TriggerObject;
    delete m_Geometry;
}

// Only shapes made by this kit may be passed: for another implementation the cast gives null, and
// the result is dereferenced at once.
KitShape& KitShape::From(NxShape& shape)
{
    return *dynamic_cast<KitShape*>(&shape);
}

NxActor& KitShape::getActor() const
{
    return m_Actor;
}

// Only a change that turns the shape into a trigger, or back into a solid, rebuilds the actor's
// collision. Other flags are just stored.
void KitShape::setFlag(NxShapeFlag flag, bool value)
{
    const UInt32 old = m_Flags;
    const bool wasTrigger = IsTrigger();
    m_Flags = value ? (m_Flags | flag) : (m_Flags & ~(UInt32)flag);
    if (wasTrigger != IsTrigger())
    {
        // A shape that ceases to be a trigger becomes solid. A triangle mesh may sit on a moving
        // actor only as a trigger, so the old flags are put back before anything is rebuilt.
        if (!IsTrigger() && !AllowedOnMovingActor() && m_Actor.IsMoving())
        {
            m_Flags = old;
            KIT_ERROR(NXE_INVALID_OPERATION, "NxShape::setFlag: this shape cannot collide on a dynamic actor");
            return;
        }
        m_Actor.RebuildCollision();
    }
}

void KitShape::setLocalPose(const NxMat34& pose)
{
    if (!KIT_FINITE(pose, "NxShape::setLocalPose"))
        return;
    m_LocalPose = pose;
    m_Actor.RebuildCollision();
}

void KitShape::setGlobalPose(const NxMat34& pose)
{
    if (!KIT_FINITE(pose, "NxShape::setGlobalPose"))
        return;
    // World pose is actor pose times local pose, so the local pose is the inverse actor pose times
    // the wanted one. With an unrotated actor at (10, 0, 0), a global position of (12, 0, 0) is
    // stored as (2, 0, 0). The shape moves relative to its actor; the actor stays put.
    setLocalPose(FromBt(m_Actor.ActorTransform().inverse() * ToBt(pose)));
}

void KitShape::setGlobalPosition(const Vector3f& position)
{
    if (!KIT_FINITE(position, "NxShape::setGlobalPosition"))
        return;
    // Starting from the present global pose keeps the shape's world rotation.
    NxMat34 pose = getGlobalPose();
    pose.t = position;
    setGlobalPose(pose);
}

btTransform KitShape::WorldTransform() const
{
    return m_Actor.ActorTransform() * ToBt(m_LocalPose);
}

NxMat34 KitShape::getGlobalPose() const
{
    return FromBt(WorldTransform());
}

Vector3f KitShape::getGlobalPosition() const
{
    return FromBt(WorldTransform().getOrigin());
}

void KitShape::setGroup(NxCollisionGroup group)
{
    if (group >= 32)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxShape::setGroup: collision groups are 0..31");
        return;
    }
    // Setting the same group again returns early, which spares the actor a rebuild.
    if (group == m_Group)
        return;
    m_Group = group;
    m_Actor.RebuildCollision();
}

void KitShape::setMaterial(NxMaterialIndex index)
{
    // The index is stored before the actor is told, and no collision rebuild is requested for a
    // material change.
    m_Material = index;
    m_Actor.MarkSolidMaterial();
    m_Actor.ApplyAnisotropicFriction();
}

void KitShape::getWorldBounds(NxBounds3& bounds) const
{
    btVector3 lo, hi;
    // The box is aligned to the world axes, so it can be larger than a rotated shape. A cube with
    // half extents of 1, turned 45 degrees about Y, reaches about 1.41 along X and Z.
    m_Geometry->getAabb(WorldTransform(), lo, hi);
    bounds.min = FromBt(lo);
    bounds.max = FromBt(hi);
}

// Takes ownership of the new geometry and frees the old one. Callers update their stored sizes
// first, so that SharingKey and NewGeometry already describe the new shape when the actor
// rebuilds.
void KitShape::ReplaceGeometry(btCollisionShape* geometry)
{
    btCollisionShape* old = m_Geometry;
    m_Geometry = geometry;
    m_Geometry->setUserPointer(this);
    // A trigger object holds a plain pointer to the geometry, which would dangle after the delete
    // below.
    if (m_TriggerObject != nullptr)
        m_TriggerObject->setCollisionShape(m_Geometry);
    // The actor lets go of the old geometry (and every pair cached on it) before it goes.
    m_Actor.RebuildCollision();
    delete old;
}

namespace
{
// The operation text serves both as the name for the finite check and as the whole error message,
// so callers put the requirement into it.
bool PositiveSize(float f, const char* operation)
{
    if (!KIT_FINITE(f, operation))
        return false;
    if (f <= 0.0f)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, operation);
        return false;
    }
    return true;
}

class KitSphereShape final : public NxSphereShape, public KitShape
{
public:
    KitSphereShape(KitActor& actor, const NxSphereShapeDesc& desc)
        : KitShape(actor, desc, new btSphereShape(desc.radius)), m_Radius(desc.radius)
    {
    }
    NxSphereShape* isSphere() override { return this; }
    void setRadius(float radius) override
    {
        if (!PositiveSize(radius, "NxSphereShape::setRadius: the radius must be positive"))
            return;
        m_Radius = radius;
        ReplaceGeometry(new btSphereShape(radius));
    }
    float getRadius() const override { return m_Radius; }
    float Volume() const override { return 4.0f / 3.0f * kPi * m_Radius * m_Radius * m_Radius; }
    // Spheres of equal radius give equal keys, whatever their pose, material or owner. NewGeometry
    // builds a matching geometry from the same stored size, without the user pointer that would
    // tie it to one shape. Any size that affects the geometry must therefore appear in both
    // methods.
    bool SharingKey(GeometryKey& key) const override
    {
        key.kind = SPHERE_SHAPE_PROXYTYPE;
        key.size[0] = m_Radius;
        return true;
    }
    btCollisionShape* NewGeometry() const override { return new btSphereShape(m_Radius); }

private:
    float m_Radius;
};

class KitBoxShape final : public NxBoxShape, public KitShape
{
public:
    KitBoxShape(KitActor& actor, const NxBoxShapeDesc& desc)
        : KitShape(actor, desc, new btBoxShape(ToBt(desc.dimensions))), m_Dimensions(desc.dimensions)
    {
    }
    NxBoxShape* isBox() override { return this; }
    void setDimensions(const Vector3f& halfExtents) override
    {
        if (!KIT_FINITE(halfExtents, "NxBoxShape::setDimensions"))
            return;
        // An extent of exactly 0 is accepted and gives a flat box whose volume is 0.
        if (halfExtents.x < 0.0f || halfExtents.y < 0.0f || halfExtents.z < 0.0f)
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxBoxShape::setDimensions: negative extents");
            return;
        }
        m_Dimensions = halfExtents;
        ReplaceGeometry(new btBoxShape(ToBt(halfExtents)));
    }
    Vector3f getDimensions() const override { return m_Dimensions; }
    // The dimensions are half extents, so each side counts twice: (1, 2, 3) is a box of 2 by 4 by
    // 6, and 8 * 1 * 2 * 3 = 48.
    float Volume() const override { return 8.0f * m_Dimensions.x * m_Dimensions.y * m_Dimensions.z; }
    bool SharingKey(GeometryKey& key) const override
    {
        key.kind = BOX_SHAPE_PROXYTYPE;
        key.size[0] = m_Dimensions.x;
        key.size[1] = m_Dimensions.y;
        key.size[2] = m_Dimensions.z;
        return true;
    }
    btCollisionShape* NewGeometry() const override { return new btBoxShape(ToBt(m_Dimensions)); }

private:
    Vector3f m_Dimensions;
};

class KitCapsuleShape final : public NxCapsuleShape, public KitShape
{
public:
    KitCapsuleShape(KitActor& actor, const NxCapsuleShapeDesc& desc)
        : KitShape(actor, desc, new btCapsuleShape(desc.radius, desc.height)), m_Radius(desc.radius),
          m_Height(desc.height)
    {
    }
    NxCapsuleShape* isCapsule() override { return this; }
    // The height is the distance between the hemisphere centres, so the capsule is height + 2 *
    // radius long. Radius 0.5 and height 1 make it 2 long. Height 0 is allowed and leaves a
    // sphere. Both values are checked before either is stored, so a refused call changes nothing.
    void setDimensions(float radius, float height) override
    {
        if (!PositiveSize(radius, "NxCapsuleShape::setDimensions: the radius must be positive") ||
            !KIT_FINITE(height, "NxCapsuleShape::setDimensions"))
            return;
        if (height < 0.0f)
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxCapsuleShape::setDimensions: negative height");
            return;
        }
        m_Radius = radius;
        m_Height = height;
        ReplaceGeometry(new btCapsuleShape(radius, height));
    }
    // Going through setDimensions gives the single setters the same checks and the same geometry
    // replacement.
    void setRadius(float radius) override { setDimensions(radius, m_Height); }
    void setHeight(float height) override { setDimensions(m_Radius, height); }
    float getRadius() const override { return m_Radius; }
    float getHeight() const override { return m_Height; }
    float Volume() const override
    {
        // A cylinder plus the two caps, which together make one sphere. Radius 0.5 and height 1
        // give about 0.785 + 0.524 = 1.309.
        return kPi * m_Radius * m_Radius * m_Height + 4.0f / 3.0f * kPi * m_Radius * m_Radius * m_Radius;
    }
    bool SharingKey(GeometryKey& key) const override
    {
        key.kind = CAPSULE_SHAPE_PROXYTYPE;
        key.size[0] = m_Radius;
        key.size[1] = m_Height;
        return true;
    }
    btCollisionShape* NewGeometry() const override { return new btCapsuleShape(m_Radius, m_Height); }

private:
    float m_Radius;
    float m_Height;
};

btConvexHullShape* HullOf(const NxConvexMesh& mesh, const Vector3f& scale)
{
    // Bullet reads the vertices as floats at a stride of one Vector3f and copies them. The hull
    // keeps the unscaled points and applies the scale separately. The caller owns the result.
    btConvexHullShape* hull = new btConvexHullShape(&mesh.getVertices()->x, (int)mesh.getNbVertices(),
                                                    (int)sizeof(Vector3f));
    hull->setLocalScaling(ToBt(scale));
    // The hull is the shape itself: no rounding margin grows it outwards.
    hull->setMargin(0.0f);
    return hull;
}

bool UsableScale(const Vector3f& scale, const char* operation)
{
    if (!KIT_FINITE(scale, operation))
        return false;
    // A factor of 0 would flatten the mesh. Negative factors pass and mirror it.
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, operation);
        return false;
    }
    return true;
}

class KitConvexShape final : public NxConvexShape, public KitShape
{
public:
    KitConvexShape(KitActor& actor, const NxConvexShapeDesc& desc)
        : KitShape(actor, desc, HullOf(*desc.meshData, desc.meshScale)),
          m_Mesh(static_cast<KitConvexMesh&>(*desc.meshData)), m_Scale(desc.meshScale)
    {
        // The count tells the mesh how many shapes use it. The destructor takes back exactly this
        // one reference, and a change of scale leaves it alone.
        m_Mesh.m_References++;
    }
    ~KitConvexShape() override { m_Mesh.m_References--; }
    NxConvexShape* isConvexMesh() override { return this; }
    NxConvexMesh& getConvexMesh() const override { return m_Mesh; }
    void setMeshScale(const Vector3f& scale) override
    {
        if (!UsableScale(scale, "NxConvexShape::setMeshScale: scale factors must be finite and not 0"))
            return;
        m_Scale = scale;
        ReplaceGeometry(HullOf(m_Mesh, scale));
    }
    Vector3f getMeshScale() const override { return m_Scale; }
    // Mirroring makes the product of the factors negative, hence the absolute value. A mesh volume
    // of 2 at scale (-1, 2, 3) gives 12.
    float Volume() const override { return m_Mesh.getVolume() * std::fabs(m_Scale.x * m_Scale.y * m_Scale.z); }

private:
    KitConvexMesh& m_Mesh;
    Vector3f m_Scale;
};

class KitTriangleMeshShape final : public NxTriangleMeshShape, public KitShape
{
public:
    KitTriangleMeshShape(KitActor& actor, const NxTriangleMeshShapeDesc& desc)
        : KitShape(actor, desc,
                   // Each shape gets a geometry of its own over the shared tree, so that the
                   // geometry names its shape.
                   new btScaledBvhTriangleMeshShape(static_cast<KitTriangleMesh&>(*desc.meshData).Shape(),
                                                    ToBt(desc.meshScale))),
          m_Mesh(static_cast<KitTriangleMesh&>(*desc.meshData)), m_MeshFlags(desc.meshFlags), m_Scale(desc.meshScale)
    {
        m_Mesh.m_References++;
        // The virtual call works here because this class is final and m_MeshFlags is already set.
        // The preparation is done on the mesh, which other shapes may share.
        if (SmoothesInnerEdges())
            m_Mesh.PrepareInnerEdges();
    }
    ~KitTriangleMeshShape() override { m_Mesh.m_References--; }
    NxTriangleMeshShape* isTriangleMesh() override { return this; }
    NxTriangleMesh& getTriangleMesh() const override { return m_Mesh; }
    UInt32 getMeshFlags() const override { return m_MeshFlags; }
    void setMeshScale(const Vector3f& scale) override
    {
        if (!UsableScale(scale, "NxTriangleMeshShape::setMeshScale: scale factors must be finite and not 0"))
            return;
        m_Scale = scale;
        // Only the thin scaled wrapper is made anew; the triangle tree belongs to the mesh and is
        // reused.
        ReplaceGeometry(new btScaledBvhTriangleMeshShape(m_Mesh.Shape(), ToBt(scale)));
    }
    Vector3f getMeshScale() const override { return m_Scale; }
    // The mesh is treated as a surface, so it adds no volume.
    float Volume() const override { return 0.0f; }
    bool AllowedOnMovingActor() const override { return false; }
    bool SmoothesInnerEdges() const override { return (m_MeshFlags & NX_MESH_SMOOTH_SPHERE_COLLISIONS) != 0; }
    // Gives a triangle's corners in world space, or returns false and leaves them untouched when
    // the index is out of range.
    bool TriangleCorners(UInt32 triangle, btVector3 corners[3]) const override
    {
        if (triangle >= m_Mesh.getNbTriangles())
            return false;
        const btTransform world = WorldTransform();
        const btVector3 scale = ToBt(m_Scale);
        // Three indices per triangle: triangle 4 starts at index 12. Widening to size_t first
        // keeps the product from wrapping at 32 bits.
        const UInt32* indices = m_Mesh.getTriangles() + 3 * (size_t)triangle;
        for (int i = 0; i < 3; i++)
            corners[i] = world * (ToBt(m_Mesh.getVertices()[indices[i]]) * scale);
        return true;
    }

private:
    KitTriangleMesh& m_Mesh;
    UInt32 m_MeshFlags;
    Vector3f m_Scale;
};
} // namespace

// The type tag alone decides the downcast, so it must match the description's real struct. The
// caller receives a new shape, or null with a report for a kind not listed.
KitShape* CreateKitShape(KitActor& actor, const NxShapeDesc& desc)
{
    switch (desc.type)
    {
    case NX_SHAPE_SPHERE:
        return new KitSphereShape(actor, static_cast<const NxSphereShapeDesc&>(desc));
    case NX_SHAPE_BOX:
        return new KitBoxShape(actor, static_cast<const NxBoxShapeDesc&>(desc));
    case NX_SHAPE_CAPSULE:
        return new KitCapsuleShape(actor, static_cast<const NxCapsuleShapeDesc&>(desc));
    case NX_SHAPE_CONVEX:
        return new KitConvexShape(actor, static_cast<const NxConvexShapeDesc&>(desc));
    case NX_SHAPE_MESH:
        return new KitTriangleMeshShape(actor, static_cast<const NxTriangleMeshShapeDesc&>(desc));
    case NX_SHAPE_HEIGHTFIELD:
        return CreateKitHeightFieldShape(actor, static_cast<const NxHeightFieldShapeDesc&>(desc));
    case NX_SHAPE_WHEEL:
        return CreateKitWheelShape(actor, static_cast<const NxWheelShapeDesc&>(desc));
    default:
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::createShape: this kind of shape is not supported");
        return nullptr;
    }
}
} // namespace physkit
