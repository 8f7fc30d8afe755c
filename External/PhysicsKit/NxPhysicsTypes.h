#pragma once
// Value types, flags and numbers of the physics kit. The kit stands in for the platform's
// rigid-body kit: the engine reaches rigid bodies, shapes, materials, joints and queries only
// through the operations declared under External/PhysicsKit/, never through the library that
// simulates underneath (see NxPhysics.h).
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"

class NxPhysicsSDK;
class NxScene;
class NxActor;
class NxShape;
class NxSphereShape;
class NxBoxShape;
class NxCapsuleShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxHeightFieldShape;
class NxHeightField;
class NxWheelShape;
class NxMaterial;
class NxTriangleMesh;
class NxConvexMesh;
class NxJoint;
class NxRevoluteJoint;
class NxD6Joint;
class NxDistanceJoint;
class NxStream;

// The version the kit implements: 2.6.0. An SDK is created only for a caller built against
// the same major and minor version.
const UInt32 NX_PHYSICS_SDK_VERSION = 0x02060000;

typedef UInt16 NxActorGroup;
typedef UInt16 NxCollisionGroup; // 0..31
typedef UInt16 NxMaterialIndex;

// A rigid pose: rotation matrix and translation. Points map as M * p + t.
struct NxMat34
{
    Matrix3x3f M = Matrix3x3f::identity;
    Vector3f t = Vector3f::zero;

    NxMat34() = default;
    NxMat34(const Matrix3x3f& rotation, const Vector3f& translation) : M(rotation), t(translation) {}
    static NxMat34 FromQuat(const Quaternionf& q, const Vector3f& p) { return NxMat34(RotationMatrix3x3FromQuaternion(q), p); }

    Vector3f Transform(const Vector3f& p) const { return M.MultiplyVector3(p) + t; }
    Vector3f Rotate(const Vector3f& v) const { return M.MultiplyVector3(v); }
    // Inverse of a rigid pose (the rotation is taken as orthonormal).
    NxMat34 InverseRT() const
    {
        Matrix3x3f r = M;
        r.Transpose();
        return NxMat34(r, -r.MultiplyVector3(t));
    }
    // this * other: other's frame first, then this one.
    NxMat34 operator*(const NxMat34& other) const
    {
        Matrix3x3f r = M;
        r *= other.M;
        return NxMat34(r, Transform(other.t));
    }
    bool IsFinite() const;
};

struct NxBounds3
{
    Vector3f min = Vector3f::zero;
    Vector3f max = Vector3f::zero;
};

// A ray: origin and unit direction.
struct NxRay
{
    Vector3f orig = Vector3f::zero;
    Vector3f dir = Vector3f(0.0f, 0.0f, 1.0f);
    NxRay() = default;
    NxRay(const Vector3f& origin, const Vector3f& direction) : orig(origin), dir(direction) {}
};

struct NxSphere
{
    Vector3f center = Vector3f::zero;
    float radius = 0.0f;
    NxSphere() = default;
    NxSphere(const Vector3f& c, float r) : center(c), radius(r) {}
};

struct NxSegment
{
    Vector3f p0 = Vector3f::zero;
    Vector3f p1 = Vector3f::zero;
};

// The points within radius of a segment.
struct NxCapsule : NxSegment
{
    float radius = 0.0f;
    NxCapsule() = default;
    NxCapsule(const Vector3f& a, const Vector3f& b, float r) : radius(r)
    {
        p0 = a;
        p1 = b;
    }
};

// ---- SDK parameters ----
enum NxParameter
{
    NX_SKIN_WIDTH = 1,                    // contact tolerance; default 0.025
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2, // default 0.0225 (0.15 squared)
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3, // default 0.0196 (0.14 squared)
    NX_BOUNCE_THRESHOLD = 4,              // negative closing speed below which nothing bounces; default -2
    NX_DYN_FRICT_SCALING = 5,             // default 1
    NX_STA_FRICT_SCALING = 6,             // default 1
    NX_MAX_ANGULAR_VELOCITY = 7,          // default 7 (radians per second)
    NX_PARAMS_NUM_VALUES = 8
};

// ---- Errors reported through the output stream ----
enum NxErrorCode
{
    NXE_NO_ERROR = 0,
    NXE_INVALID_PARAMETER = 1,
    NXE_INVALID_OPERATION = 2,
    NXE_OUT_OF_MEMORY = 3,
    NXE_INTERNAL_ERROR = 4,
    NXE_ASSERTION = 107,
    NXE_DB_INFO = 205,
    NXE_DB_WARNING = 206,
    NXE_DB_PRINT = 208
};

enum NxAssertResponse
{
    NX_AR_CONTINUE = 0,
    NX_AR_IGNORE = 1,
    NX_AR_BREAKPOINT = 2
};

enum NxSDKCreateError
{
    NXCE_NO_ERROR = 0,
    NXCE_WRONG_VERSION = 1,
    NXCE_BUNDLE_ERROR = 2,
    NXCE_INTERNAL_ERROR = 3
};

// ---- Scenes ----
enum NxTimeStepMethod
{
    NX_TIMESTEP_FIXED = 0,    // simulate() advances in sub-steps of maxTimestep (at most maxIter)
    NX_TIMESTEP_VARIABLE = 1, // simulate() advances exactly the time it is given, in one step
};

enum NxSimulationStatus
{
    NX_RIGID_BODY_FINISHED = 1 << 0,
    NX_ALL_FINISHED = NX_RIGID_BODY_FINISHED
};

// Which shapes a query looks at.
enum NxShapesType
{
    NX_STATIC_SHAPES = 1 << 0,
    NX_DYNAMIC_SHAPES = 1 << 1,
    NX_ALL_SHAPES = NX_STATIC_SHAPES | NX_DYNAMIC_SHAPES
};

// Contact notification of a pair of actors (actor group pair flags) and pair flags of two
// shapes.
enum NxContactPairFlag
{
    NX_IGNORE_PAIR = 1 << 0,
    NX_NOTIFY_ON_START_TOUCH = 1 << 1,
    NX_NOTIFY_ON_END_TOUCH = 1 << 2,
    NX_NOTIFY_ON_TOUCH = 1 << 3,
    NX_NOTIFY_ALL = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH
};

// ---- Actors ----
enum NxActorFlag
{
    NX_AF_DISABLE_COLLISION = 1 << 0,
    NX_AF_DISABLE_RESPONSE = 1 << 1,
    NX_AF_LOCK_COM = 1 << 2,
    NX_AF_FLUID_DISABLE_COLLISION = 1 << 3,
    NX_AF_CONTACT_MODIFICATION = 1 << 4,
    NX_AF_FORCE_CONE_FRICTION = 1 << 5
};

enum NxBodyFlag
{
    NX_BF_DISABLE_GRAVITY = 1 << 0,
    NX_BF_FROZEN_POS_X = 1 << 1,
    NX_BF_FROZEN_POS_Y = 1 << 2,
    NX_BF_FROZEN_POS_Z = 1 << 3,
    NX_BF_FROZEN_ROT_X = 1 << 4,
    NX_BF_FROZEN_ROT_Y = 1 << 5,
    NX_BF_FROZEN_ROT_Z = 1 << 6,
    NX_BF_FROZEN_POS = NX_BF_FROZEN_POS_X | NX_BF_FROZEN_POS_Y | NX_BF_FROZEN_POS_Z,
    NX_BF_FROZEN_ROT = NX_BF_FROZEN_ROT_X | NX_BF_FROZEN_ROT_Y | NX_BF_FROZEN_ROT_Z,
    NX_BF_KINEMATIC = 1 << 7,
    NX_BF_VISUALIZATION = 1 << 8,
    NX_BF_FILTER_SLEEP_VEL = 1 << 10,
    NX_BF_ENERGY_SLEEP_TEST = 1 << 11
};

// Force modes: a force and an acceleration act over the next step; an impulse and a
// velocity change act at once.
enum NxForceMode
{
    NX_FORCE = 0,
    NX_IMPULSE = 1,
    NX_VELOCITY_CHANGE = 2,
    NX_SMOOTH_IMPULSE = 3,
    NX_SMOOTH_VELOCITY_CHANGE = 4,
    NX_ACCELERATION = 5
};

// A body woken with this counter stays awake at least that long.
const float NX_SLEEP_INTERVAL = 20.0f * 0.02f;

// ---- Shapes ----
enum NxShapeType
{
    NX_SHAPE_PLANE = 0,
    NX_SHAPE_SPHERE = 1,
    NX_SHAPE_BOX = 2,
    NX_SHAPE_CAPSULE = 3,
    NX_SHAPE_WHEEL = 4,
    NX_SHAPE_CONVEX = 5,
    NX_SHAPE_MESH = 6,
    NX_SHAPE_HEIGHTFIELD = 7
};

enum NxHeightFieldFormat
{
    NX_HF_S16_TM = 1
};

enum NxShapeFlag
{
    NX_TRIGGER_ON_ENTER = 1 << 0,
    NX_TRIGGER_ON_LEAVE = 1 << 1,
    NX_TRIGGER_ON_STAY = 1 << 2,
    NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY,
    NX_SF_VISUALIZATION = 1 << 3,
    NX_SF_DISABLE_COLLISION = 1 << 4,
    NX_SF_DISABLE_RAYCASTING = 1 << 7,
    NX_SF_DISABLE_RESPONSE = 1 << 12
};
typedef NxShapeFlag NxTriggerFlag;

enum NxCapsuleShapeFlag
{
    NX_SWEPT_SHAPE = 1 << 0
};

enum NxMeshShapeFlag
{
    NX_MESH_SMOOTH_SPHERE_COLLISIONS = 1 << 0
};

// ---- Meshes ----
enum NxMeshFlags
{
    NX_MF_FLIPNORMALS = 1 << 0,
    NX_MF_16_BIT_INDICES = 1 << 1
};

enum NxConvexFlags
{
    NX_CF_FLIPNORMALS = 1 << 0,
    NX_CF_16_BIT_INDICES = 1 << 1,
    NX_CF_COMPUTE_CONVEX = 1 << 2
};

// ---- Materials ----
enum NxCombineMode
{
    NX_CM_AVERAGE = 0,
    NX_CM_MIN = 1,
    NX_CM_MULTIPLY = 2,
    NX_CM_MAX = 3
};

enum NxMaterialFlag
{
    NX_MF_ANISOTROPIC = 1 << 0,
    NX_MF_DISABLE_FRICTION = 1 << 4,
    NX_MF_DISABLE_STRONG_FRICTION = 1 << 5
};

// ---- Joints ----
enum NxJointType
{
    NX_JOINT_PRISMATIC = 0,
    NX_JOINT_REVOLUTE = 1,
    NX_JOINT_CYLINDRICAL = 2,
    NX_JOINT_SPHERICAL = 3,
    NX_JOINT_POINT_ON_LINE = 4,
    NX_JOINT_POINT_IN_PLANE = 5,
    NX_JOINT_DISTANCE = 6,
    NX_JOINT_PULLEY = 7,
    NX_JOINT_FIXED = 8,
    NX_JOINT_D6 = 9
};

enum NxJointState
{
    NX_JS_UNBOUND = 0,
    NX_JS_SIMULATING = 1,
    NX_JS_BROKEN = 2
};

// ---- Queries ----
struct NxRaycastHit
{
    NxShape* shape = nullptr;
    Vector3f worldImpact = Vector3f::zero;
    Vector3f worldNormal = Vector3f::zero;
    // The triangle of a mesh shape (its index in the cooked mesh), 0 for other shapes.
    UInt32 faceID = 0;
    float distance = 0.0f;
    // Position inside the hit triangle: impact = (1 - u - v) * p0 + u * p1 + v * p2.
    float u = 0.0f;
    float v = 0.0f;
    NxMaterialIndex materialIndex = 0;
};

// A shape met by a swept volume: the first contact along the motion.
struct NxSweepQueryHit
{
    NxShape* hitShape = nullptr;
    float t = 0.0f; // fraction of the motion travelled before contact
    Vector3f point = Vector3f::zero;
    Vector3f normal = Vector3f::zero;
    UInt32 faceID = 0;
};

enum NxSweepFlags
{
    NX_SF_STATICS = 1 << 0,
    NX_SF_DYNAMICS = 1 << 1,
    NX_SF_ALL_HITS = 1 << 2
};

// True when every component is a finite number.
bool NxIsFinite(float f);
bool NxIsFinite(const Vector3f& v);
bool NxIsFinite(const Quaternionf& q);
bool NxIsFinite(const Matrix3x3f& m);
