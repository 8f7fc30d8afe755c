#pragma once
// Descriptors: plain values the kit's objects are created from and saved into. Each starts
// at the kit's defaults; isValid() says whether the kit would accept it (a refused
// descriptor is reported through the SDK's output stream and creates nothing).
#include <vector>

#include "External/PhysicsKit/NxPhysicsCallbacks.h"

struct NxPhysicsSDKDesc
{
    UInt32 hwPageSize = 65536;
    UInt32 hwPageMax = 256;
    UInt32 hwConvexMax = 2048;
    UInt32 flags = 0;
    bool isValid() const { return true; }
};

struct NxSceneDesc
{
    Vector3f gravity = Vector3f::zero;
    float maxTimestep = 1.0f / 60.0f;
    UInt32 maxIter = 8;
    NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
    // Kept for callers that fill them; the kit has no hardware simulation and picks its own
    // threads.
    UInt32 simType = 0;
    UInt32 flags = 0;
    bool isValid() const;
};

struct NxMaterialDesc
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    // With NX_MF_ANISOTROPIC: the friction along dirOfAnisotropy (a unit direction in the
    // frame of the shape that has the material); dynamicFriction and staticFriction act across
    // it. A body takes its anisotropy from the first of its solid shapes whose material has
    // one, as the ratio of the two dynamic frictions; the friction of a contact combines the
    // larger of them with the other side's, which is exact along the stronger direction and,
    // where the other side's friction multiplies, across it too. The direction acts exactly
    // when it lies along an axis of the body's frame (for one shape on its own, of the shape's
    // frame) and in between otherwise. Static friction holds contacts that slide slower than
    // 0.1 m/s, dynamic friction acts above.
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    Vector3f dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
    UInt32 flags = 0;
    NxCombineMode frictionCombineMode = NX_CM_AVERAGE;
    NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;
    bool isValid() const;
};

struct NxBodyDesc
{
    // The centre of mass and principal axes in the actor's frame.
    NxMat34 massLocalPose;
    // Inertia about the principal axes.
    Vector3f massSpaceInertia = Vector3f::zero;
    // 0 with a non-zero actor density: computed from the shapes.
    float mass = 0.0f;
    Vector3f linearVelocity = Vector3f::zero;
    Vector3f angularVelocity = Vector3f::zero;
    float wakeUpCounter = NX_SLEEP_INTERVAL;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    // Negative: the scene's default.
    float maxAngularVelocity = -1.0f;
    float CCDMotionThreshold = 0.0f;
    UInt32 flags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
    float sleepLinearVelocity = -1.0f;
    float sleepAngularVelocity = -1.0f;
    UInt32 solverIterationCount = 4;
    float sleepEnergyThreshold = -1.0f;
    float sleepDamping = 0.0f;
    bool isValid() const;
};

struct NxShapeDesc
{
    NxShapeType type;
    NxMat34 localPose;
    UInt32 shapeFlags = NX_SF_VISUALIZATION;
    NxCollisionGroup group = 0;
    NxMaterialIndex materialIndex = 0;
    float density = 1.0f;
    // Positive: the shape's own mass, in place of density times volume.
    float mass = -1.0f;
    void* userData = nullptr;
    const char* name = nullptr;
    virtual bool isValid() const;

protected:
    explicit NxShapeDesc(NxShapeType t) : type(t) {}
    NxShapeDesc(const NxShapeDesc&) = default;
    NxShapeDesc& operator=(const NxShapeDesc&) = default;
    virtual ~NxShapeDesc() = default;
};

struct NxSphereShapeDesc : NxShapeDesc
{
    float radius = 1.0f;
    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
    bool isValid() const override;
};

struct NxBoxShapeDesc : NxShapeDesc
{
    // Half extents.
    Vector3f dimensions = Vector3f(1.0f, 1.0f, 1.0f);
    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
    bool isValid() const override;
};

// Along the local Y axis: two hemispheres of radius whose centres are height apart.
struct NxCapsuleShapeDesc : NxShapeDesc
{
    float radius = 1.0f;
    float height = 1.0f;
    UInt32 flags = 0;
    NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
    bool isValid() const override;
};

struct NxConvexShapeDesc : NxShapeDesc
{
    NxConvexMesh* meshData = nullptr;
    // Kept for the caller; a hull has no inner edges to smooth.
    UInt32 meshFlags = 0;
    // The kit's own addition: the cooked mesh is used at this scale per axis of the shape's
    // frame (a negative factor mirrors it), so a scaled shape needs no cooking of its own.
    // Every factor must be finite and not 0.
    Vector3f meshScale = Vector3f(1.0f, 1.0f, 1.0f);
    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
    bool isValid() const override;
};

// A triangle mesh, for static and kinematic actors.
struct NxTriangleMeshShapeDesc : NxShapeDesc
{
    NxTriangleMesh* meshData = nullptr;
    // NX_MESH_SMOOTH_SPHERE_COLLISIONS: contacts near the inner edges between the mesh's
    // triangles push along the surface, not against the edge, so a ball rolls or slides
    // across them without a bump.
    UInt32 meshFlags = 0;
    UInt32 meshPagingMode = 0;
    // As for convex shapes: the cooked mesh at this scale per axis, no factor 0.
    Vector3f meshScale = Vector3f(1.0f, 1.0f, 1.0f);
    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
    bool isValid() const override;
};

struct NxActorDesc
{
    NxMat34 globalPose;
    // Null: a static actor.
    const NxBodyDesc* body = nullptr;
    // With a body of mass 0: mass and inertia come from the shapes at this density.
    float density = 0.0f;
    std::vector<const NxShapeDesc*> shapes;
    NxActorGroup group = 0;
    UInt32 flags = 0;
    void* userData = nullptr;
    const char* name = nullptr;
    bool isValid() const;
};

// A height field of heights on a grid: nbRows rows along the shape's x axis, nbColumns
// columns along its z axis, sample (row, column) at samples + (row * nbColumns + column) *
// sampleStride. Format NX_HF_S16_TM: each sample is a 32-bit word with the signed 16-bit
// height in bits 0-15, the first triangle's material in bits 16-22, the tessellation flag
// in bit 23 and the second triangle's material in bits 24-30. The samples are copied.
struct NxHeightFieldDesc
{
    UInt32 nbRows = 0;
    UInt32 nbColumns = 0;
    NxHeightFieldFormat format = NX_HF_S16_TM;
    UInt32 sampleStride = 4;
    const void* samples = nullptr;
    // Kept and handed back; the kit's height field has no thickness.
    float verticalExtent = 0.0f;
    float convexEdgeThreshold = 0.0f;
    UInt32 flags = 0;
    bool isValid() const;
};

// A height field placed in its shape's frame: sample (row, column) stands at (row *
// rowScale, height * heightScale, column * columnScale). For static and kinematic actors.
struct NxHeightFieldShapeDesc : NxShapeDesc
{
    NxHeightField* heightField = nullptr;
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
    // Kept and handed back: the material of every triangle is the shape's material.
    NxMaterialIndex materialIndexHighBits = 0;
    NxMaterialIndex holeMaterial = 0;
    UInt32 meshFlags = 0;
    NxHeightFieldShapeDesc() : NxShapeDesc(NX_SHAPE_HEIGHTFIELD) {}
    bool isValid() const override;
};

// Triangles for cooking: numTriangles triples of vertex indices (32-bit, or 16-bit with
// NX_MF_16_BIT_INDICES) into numVertices points.
struct NxSimpleTriangleMesh
{
    UInt32 numVertices = 0;
    UInt32 numTriangles = 0;
    UInt32 pointStrideBytes = 0;
    UInt32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    UInt32 flags = 0;
    bool isValid() const;
};

struct NxTriangleMeshDesc : NxSimpleTriangleMesh
{
    UInt32 materialIndexStride = 0;
    const void* materialIndices = nullptr;
    UInt32 heightFieldVerticalAxis = 255;
    float heightFieldVerticalExtent = 0.0f;
    const void* pmap = nullptr;
    float convexEdgeThreshold = 0.001f;
};

// Points of a convex mesh; with NX_CF_COMPUTE_CONVEX the hull is computed from the points
// and no triangles are needed.
struct NxConvexMeshDesc
{
    UInt32 numVertices = 0;
    UInt32 numTriangles = 0;
    UInt32 pointStrideBytes = 0;
    UInt32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    UInt32 flags = 0;
    bool isValid() const;
};

// Two actors held together. actor[1] null: the joint holds actor[0] to the world. The local
// frames (anchor, axis, normal) are in each actor's frame; for the world, in world space.
struct NxJointDesc
{
    NxJointType type;
    NxActor* actor[2] = {nullptr, nullptr};
    Vector3f localNormal[2] = {Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)};
    Vector3f localAxis[2] = {Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 0.0f, 1.0f)};
    Vector3f localAnchor[2] = {Vector3f::zero, Vector3f::zero};
    // The joint breaks when its force or torque exceeds these (the largest float: never).
    float maxForce;
    float maxTorque;
    void* userData = nullptr;
    const char* name = nullptr;
    UInt32 jointFlags = 0;
    virtual bool isValid() const;

    // Anchor and axis given in world space, turned into both actors' frames.
    void setGlobalAnchor(const Vector3f& worldAnchor);
    void setGlobalAxis(const Vector3f& worldAxis);

protected:
    explicit NxJointDesc(NxJointType t);
    NxJointDesc(const NxJointDesc&) = default;
    NxJointDesc& operator=(const NxJointDesc&) = default;
    virtual ~NxJointDesc() = default;
};

// Holds the actors' frames together, position and orientation.
struct NxFixedJointDesc : NxJointDesc
{
    NxFixedJointDesc() : NxJointDesc(NX_JOINT_FIXED) {}
};

// ---- Limits, motors, springs and drives of the joint kinds below ----
// One end of an angular range: the angle (radians), the restitution when the end is hit and
// the stiffness of the stop (1: hard).
struct NxJointLimitDesc
{
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f;
};

struct NxJointLimitPairDesc
{
    NxJointLimitDesc low;
    NxJointLimitDesc high;
};

// A motor drives the joint towards velTarget with at most maxForce. A free-spinning motor
// only speeds the joint up: it never brakes a joint that turns faster than the target.
struct NxMotorDesc
{
    float velTarget = 3.402823466e+38f;
    float maxForce = 0.0f;
    bool freeSpin = false;
};

// A spring towards targetValue (an angle, or a distance beyond the allowed range).
struct NxSpringDesc
{
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

enum NxRevoluteJointFlag
{
    NX_RJF_LIMIT_ENABLED = 1 << 0,
    NX_RJF_MOTOR_ENABLED = 1 << 1,
    NX_RJF_SPRING_ENABLED = 1 << 2
};

// Turning about the axis only; the angle is 0 in the pose the joint was built in and grows
// as the first actor turns about the axis (right hand) relative to the second.
struct NxRevoluteJointDesc : NxJointDesc
{
    NxJointLimitPairDesc limit;
    NxMotorDesc motor;
    NxSpringDesc spring;
    // Kept and handed back; the kit's solver needs no projection.
    float projectionDistance = 1.0f;
    float projectionAngle = 0.0872f;
    UInt32 projectionMode = 0;
    UInt32 flags = 0;
    NxRevoluteJointDesc() : NxJointDesc(NX_JOINT_REVOLUTE) {}
};

enum NxD6JointMotion
{
    NX_D6JOINT_MOTION_LOCKED = 0,
    NX_D6JOINT_MOTION_LIMITED = 1,
    NX_D6JOINT_MOTION_FREE = 2
};

enum NxD6JointDriveType
{
    NX_D6JOINT_DRIVE_POSITION = 1 << 0,
    NX_D6JOINT_DRIVE_VELOCITY = 1 << 1
};

enum NxD6JointFlag
{
    NX_D6JOINT_SLERP_DRIVE = 1 << 0,
    NX_D6JOINT_GEAR_ENABLED = 1 << 1
};

// A limit with give: the value (a distance, or an angle in radians), the restitution at the
// stop, and a spring and damper that make the stop soft (spring 0: hard).
struct NxJointLimitSoftDesc
{
    float value = 0.0f;
    float restitution = 0.0f;
    float spring = 0.0f;
    float damping = 0.0f;
};

struct NxJointLimitSoftPairDesc
{
    NxJointLimitSoftDesc low;
    NxJointLimitSoftDesc high;
};

// driveType: NX_D6JOINT_DRIVE_* bits; 0 drives nothing.
struct NxJointDriveDesc
{
    UInt32 driveType = 0;
    float spring = 0.0f;
    float damping = 0.0f;
    float forceLimit = 3.402823466e+38f;
};

// Six degrees of freedom of the joint frame (x the axis, y the normal, z their cross
// product), each locked, limited or free: the three translations along the axes, the twist
// about x and the swings about y (swing 1) and z (swing 2). Drives pull the translations,
// the twist and the swings (or, with NX_D6JOINT_SLERP_DRIVE, the whole orientation through
// the slerp drive) towards the drive targets.
//
// The kit's limits of the angular motions are per axis (a box of angles, not a cone), a
// soft limit's spring and damper soften the stop as Bullet's limit softness does, and
// projection is kept and handed back but not applied: the kit's solver keeps the joint
// together without it.
struct NxD6JointDesc : NxJointDesc
{
    NxD6JointMotion xMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion yMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion zMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion swing1Motion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion swing2Motion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion twistMotion = NX_D6JOINT_MOTION_FREE;
    NxJointLimitSoftDesc linearLimit;
    NxJointLimitSoftDesc swing1Limit;
    NxJointLimitSoftDesc swing2Limit;
    NxJointLimitSoftPairDesc twistLimit;
    NxJointDriveDesc xDrive;
    NxJointDriveDesc yDrive;
    NxJointDriveDesc zDrive;
    NxJointDriveDesc swingDrive;
    NxJointDriveDesc twistDrive;
    NxJointDriveDesc slerpDrive;
    Vector3f drivePosition = Vector3f::zero;
    Quaternionf driveOrientation = Quaternionf::identity;
    Vector3f driveLinearVelocity = Vector3f::zero;
    Vector3f driveAngularVelocity = Vector3f::zero;
    UInt32 projectionMode = 0;
    float projectionDistance = 0.1f;
    float projectionAngle = 0.0872f;
    UInt32 flags = 0;
    float gearRatio = 1.0f;
    NxD6JointDesc() : NxJointDesc(NX_JOINT_D6) {}
};

enum NxDistanceJointFlag
{
    NX_DJF_MAX_DISTANCE_ENABLED = 1 << 0,
    NX_DJF_MIN_DISTANCE_ENABLED = 1 << 1,
    NX_DJF_SPRING_ENABLED = 1 << 2
};

// Keeps the distance between the two anchors between minDistance and maxDistance. With
// NX_DJF_SPRING_ENABLED the range is soft: a spring (and damper) pulls an anchor that left
// it back, with a force in proportion to how far it is outside. The kit builds the soft
// range only; without the spring flag nothing holds the anchors.
struct NxDistanceJointDesc : NxJointDesc
{
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    NxSpringDesc spring;
    UInt32 flags = 0;
    NxDistanceJointDesc() : NxJointDesc(NX_JOINT_DISTANCE) {}
};
