// The SDK object, its parameters, the memory routing of Bullet through the kit's allocator,
// the output stream and the checks every descriptor and argument goes through.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
// The one SDK of the process. NxCreatePhysicsSDK sets it and the last release clears it.
KitSDK* gSDK = nullptr;
// Bullet's allocation hooks are plain functions without a context argument, so the allocator they
// use has to be global.
NxUserAllocator* gAllocator = nullptr;
// Receives errors while there is no SDK, or when the SDK was created without a stream.
NxUserOutputStream* gCookingStream = nullptr;

void* AllocateThroughKit(size_t size)
{
    return gAllocator->malloc(size);
}

// Null is filtered out here, so the user's allocator is not asked to free it.
void FreeThroughKit(void* memory)
{
    if (memory != nullptr)
        gAllocator->free(memory);
}

// Indexed by NxParameter, so the entries must keep the order of that enum. Entry 0 just fills the
// slot: setParameter and getParameter both refuse index 0.
const float kDefaultParameters[NX_PARAMS_NUM_VALUES] = {
    0.0f,    // unused
    0.025f,  // NX_SKIN_WIDTH
    0.0225f, // NX_DEFAULT_SLEEP_LIN_VEL_SQUARED
    0.0196f, // NX_DEFAULT_SLEEP_ANG_VEL_SQUARED
    -2.0f,   // NX_BOUNCE_THRESHOLD
    1.0f,    // NX_DYN_FRICT_SCALING
    1.0f,    // NX_STA_FRICT_SCALING
    7.0f,    // NX_MAX_ANGULAR_VELOCITY
};
} // namespace

btMatrix3x3 ToBt(const Matrix3x3f& m)
{
    // Bullet's constructor takes the nine values row by row, which is why the row index is the
    // slow one.
    return btMatrix3x3(m.Get(0, 0), m.Get(0, 1), m.Get(0, 2), m.Get(1, 0), m.Get(1, 1), m.Get(1, 2), m.Get(2, 0),
                       m.Get(2, 1), m.Get(2, 2));
}

Matrix3x3f FromBt(const btMatrix3x3& m)
{
    Matrix3x3f out;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out.Get(r, c) = m[r][c];
    return out;
}

// Prefers the SDK's own stream and falls back to the cooking stream. It is looked up anew for
// every error, so creating or releasing the SDK redirects reports at once. The result may be null.
NxUserOutputStream* CurrentOutputStream()
{
    if (gSDK != nullptr && gSDK->getFoundationOutputStream() != nullptr)
        return gSDK->getFoundationOutputStream();
    return gCookingStream;
}

void SetCookingOutputStream(NxUserOutputStream* stream)
{
    gCookingStream = stream;
}

// With no stream to write to, the error is dropped silently; the caller still refuses through its
// own return value.
void ReportError(NxErrorCode code, const char* message, const char* file, int line)
{
    if (NxUserOutputStream* stream = CurrentOutputStream())
        stream->reportError(code, message, file, line);
}

namespace
{
// Returns false so that the checks below can report and fail in one expression: the right side of
// their || runs only for a bad value.
bool RefuseNotFinite(const char* operation, const char* file, int line)
{
    char message[160];
    // snprintf cuts a long operation name to fit and still ends the text with a zero.
    snprintf(message, sizeof(message), "%s: a parameter is not a finite number", operation);
    ReportError(NXE_INVALID_PARAMETER, message, file, line);
    return false;
}
} // namespace

bool CheckFinite(const Vector3f& v, const char* operation, const char* file, int line)
{
    return NxIsFinite(v) || RefuseNotFinite(operation, file, line);
}

bool CheckFinite(float f, const char* operation, const char* file, int line)
{
    return NxIsFinite(f) || RefuseNotFinite(operation, file, line);
}

bool CheckFinite(const NxMat34& m, const char* operation, const char* file, int line)
{
    return m.IsFinite() || RefuseNotFinite(operation, file, line);
}

bool CheckFinite(const Quaternionf& q, const char* operation, const char* file, int line)
{
    return NxIsFinite(q) || RefuseNotFinite(operation, file, line);
}

bool CheckFinite(const Matrix3x3f& m, const char* operation, const char* file, int line)
{
    return NxIsFinite(m) || RefuseNotFinite(operation, file, line);
}

// ---- The SDK ----
KitSDK::KitSDK(NxUserAllocator* allocator, NxUserOutputStream* stream) : m_Allocator(allocator), m_Stream(stream)
{
    for (int i = 0; i < NX_PARAMS_NUM_VALUES; i++)
        m_Parameters[i] = kDefaultParameters[i];
    if (m_Allocator != nullptr)
    {
        // Set before the hooks are installed, because Bullet may allocate through them from then
        // on. With a null allocator the hooks stay out and Bullet keeps its own functions.
        gAllocator = m_Allocator;
        btAlignedAllocSetCustom(&AllocateThroughKit, &FreeThroughKit);
    }
    InstallBulletCallbacks();
}

// Tears down in order of use: the scenes with their shapes first, then the meshes and height
// fields, and the allocation hooks last, since what Bullet allocated through the kit must also be
// freed through it.
KitSDK::~KitSDK()
{
    // releaseScene takes the scene out of m_Scenes, which is what ends this loop.
    while (!m_Scenes.empty())
        releaseScene(*m_Scenes.back());
    for (KitTriangleMesh* mesh : m_TriangleMeshes)
        delete mesh;
    for (KitConvexMesh* mesh : m_ConvexMeshes)
        delete mesh;
    for (KitHeightField* heightField : m_HeightFields)
        delete heightField;
    RemoveBulletCallbacks();
    if (m_Allocator != nullptr)
    {
        btAlignedAllocSetCustom(nullptr, nullptr);
        gAllocator = nullptr;
    }
}

KitSDK* KitSDK::Instance()
{
    return gSDK;
}

// Every NxCreatePhysicsSDK call that returned the existing SDK added a reference, so only the last
// release destroys it.
void KitSDK::release()
{
    if (--m_References > 0)
        return;
    // Cleared before the delete, so during the teardown Instance() gives null and errors go to the
    // cooking stream.
    gSDK = nullptr;
    delete this;
}

bool KitSDK::setParameter(NxParameter parameter, float value)
{
    if (parameter <= 0 || parameter >= NX_PARAMS_NUM_VALUES)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::setParameter: unknown parameter");
        return false;
    }
    if (!KIT_FINITE(value, "NxPhysicsSDK::setParameter"))
        return false;
    // Skin width and maximum angular velocity must be above zero, the bounce threshold may be any
    // finite number, and the others may be zero but not negative. So 0 is fine for a sleep
    // threshold and refused for the skin width, while -2 is accepted for the bounce threshold
    // alone.
    const bool mustBePositive = parameter == NX_SKIN_WIDTH || parameter == NX_MAX_ANGULAR_VELOCITY;
    if ((mustBePositive && value <= 0.0f) || (parameter != NX_BOUNCE_THRESHOLD && value < 0.0f))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::setParameter: value out of range");
        return false;
    }
    m_Parameters[parameter] = value;
    // These values are pushed to the actors that already exist. The bounce threshold, the friction
    // scalings and the skin width need no push, because the scenes read them from here whenever
    // they need them.
    if (parameter == NX_DEFAULT_SLEEP_LIN_VEL_SQUARED || parameter == NX_DEFAULT_SLEEP_ANG_VEL_SQUARED ||
        parameter == NX_MAX_ANGULAR_VELOCITY)
        for (KitScene* scene : m_Scenes)
            scene->ApplySleepDefaults();
    return true;
}

float KitSDK::getParameter(NxParameter parameter) const
{
    if (parameter <= 0 || parameter >= NX_PARAMS_NUM_VALUES)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::getParameter: unknown parameter");
        return 0.0f;
    }
    return m_Parameters[parameter];
}

// The SDK keeps the scene in m_Scenes and owns it until releaseScene or its own destruction. An
// invalid descriptor gives null and an error.
NxScene* KitSDK::createScene(const NxSceneDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createScene: scene descriptor invalid");
        return nullptr;
    }
    KitScene* scene = new KitScene(*this, desc);
    m_Scenes.push_back(scene);
    return scene;
}

// Looks the scene up by address, so one that belongs to another SDK object or was already released
// is reported rather than deleted.
void KitSDK::releaseScene(NxScene& scene)
{
    for (size_t i = 0; i < m_Scenes.size(); i++)
        if (m_Scenes[i] == &scene)
        {
            // Taken off the list before the delete, so m_Scenes holds no pointer to a scene being
            // destroyed.
            m_Scenes.erase(m_Scenes.begin() + (std::ptrdiff_t)i);
            delete &KitScene::From(scene);
            return;
        }
    KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::releaseScene: not a scene of this SDK");
}

// ---- Descriptor checks ----
namespace
{
bool ValidCombine(NxCombineMode mode)
{
    // A range test, which relies on the valid modes lying between these two in the enum.
    // CombineMaterials relies on the same order when it picks the larger mode.
    return mode >= NX_CM_AVERAGE && mode <= NX_CM_MAX;
}
} // namespace
} // namespace physkit

using namespace physkit;

bool NxIsFinite(float f)
{
    return std::isfinite(f);
}

bool NxIsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool NxIsFinite(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

bool NxIsFinite(const Matrix3x3f& m)
{
    for (int i = 0; i < 9; i++)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

bool NxMat34::IsFinite() const
{
    return NxIsFinite(M) && NxIsFinite(t);
}

bool NxSceneDesc::isValid() const
{
    return NxIsFinite(gravity) && FinitePositive(maxTimestep) && maxIter > 0 &&
           (timeStepMethod == NX_TIMESTEP_FIXED || timeStepMethod == NX_TIMESTEP_VARIABLE);
}

bool NxMaterialDesc::isValid() const
{
    // The second pair of friction values is checked whether or not the material is anisotropic.
    if (!FiniteNonNegative(dynamicFriction) || !FiniteNonNegative(staticFriction) ||
        !FiniteNonNegative(dynamicFrictionV) || !FiniteNonNegative(staticFrictionV))
        return false;
    if (!NxIsFinite(restitution) || restitution < 0.0f || restitution > 1.0f)
        return false;
    if (!ValidCombine(frictionCombineMode) || !ValidCombine(restitutionCombineMode))
        return false;
    // The direction matters only with the flag set, and then it must have unit length. The test is
    // on the squared length: a length of 1.0004 gives about 1.0008 and passes, 1.001 gives about
    // 1.002 and fails.
    if ((flags & NX_MF_ANISOTROPIC) != 0 && (!NxIsFinite(dirOfAnisotropy) ||
                                             std::fabs(SqrMagnitude(dirOfAnisotropy) - 1.0f) > 0.001f))
        return false;
    return true;
}

bool NxBodyDesc::isValid() const
{
    if (!massLocalPose.IsFinite() || !NxIsFinite(massSpaceInertia) || !NxIsFinite(linearVelocity) ||
        !NxIsFinite(angularVelocity))
        return false;
    if (!FiniteNonNegative(mass) || !FiniteNonNegative(linearDamping) || !FiniteNonNegative(angularDamping) ||
        !FiniteNonNegative(wakeUpCounter))
        return false;
    if (massSpaceInertia.x < 0.0f || massSpaceInertia.y < 0.0f || massSpaceInertia.z < 0.0f)
        return false;
    // These three only have to be finite; negative values pass.
    if (!NxIsFinite(maxAngularVelocity) || !NxIsFinite(sleepLinearVelocity) || !NxIsFinite(sleepAngularVelocity))
        return false;
    // The upper bound matches the table KitScene keeps of iteration counts in use, which has room
    // for 1 to 255.
    return solverIterationCount >= 1 && solverIterationCount <= 255;
}

bool NxShapeDesc::isValid() const
{
    // Groups are bit positions in 32-bit masks, so 31 is the highest.
    if (!localPose.IsFinite() || group >= 32)
        return false;
    if (!NxIsFinite(density) || !NxIsFinite(mass))
        return false;
    // One positive value is enough: density 0 with mass 5 passes, both at 0 fails.
    return density > 0.0f || mass > 0.0f;
}

bool NxSphereShapeDesc::isValid() const
{
    return FinitePositive(radius) && NxShapeDesc::isValid();
}

bool NxBoxShapeDesc::isValid() const
{
    // Zero extents are allowed, so a box may be flat.
    return NxIsFinite(dimensions) && dimensions.x >= 0.0f && dimensions.y >= 0.0f && dimensions.z >= 0.0f &&
           NxShapeDesc::isValid();
}

bool NxCapsuleShapeDesc::isValid() const
{
    // A height of zero is allowed, unlike a zero radius.
    return FinitePositive(radius) && FiniteNonNegative(height) && NxShapeDesc::isValid();
}

namespace
{
bool UsableMeshScale(const Vector3f& scale)
{
    // Negative factors pass, so a mesh may be mirrored. Zero is refused because it would flatten
    // the mesh along an axis.
    return NxIsFinite(scale) && scale.x != 0.0f && scale.y != 0.0f && scale.z != 0.0f;
}
} // namespace

bool NxConvexShapeDesc::isValid() const
{
    return meshData != nullptr && UsableMeshScale(meshScale) && NxShapeDesc::isValid();
}

bool NxTriangleMeshShapeDesc::isValid() const
{
    return meshData != nullptr && UsableMeshScale(meshScale) && NxShapeDesc::isValid();
}

bool NxHeightFieldShapeDesc::isValid() const
{
    return heightField != nullptr && FinitePositive(heightScale) && FinitePositive(rowScale) &&
           FinitePositive(columnScale) && NxShapeDesc::isValid();
}

bool NxActorDesc::isValid() const
{
    if (!globalPose.IsFinite() || !NxIsFinite(density) || density < 0.0f)
        return false;
    // Null entries are refused here, which lets code that runs after a successful check use the
    // shapes without testing them.
    for (const NxShapeDesc* shape : shapes)
        if (shape == nullptr || !shape->isValid())
            return false;
    // Without a body the actor is static and needs no mass, and even an empty shape list is
    // accepted.
    if (body == nullptr)
        return true;
    if (!body->isValid())
        return false;
    // A body's mass comes from its description or, at mass 0, from its shapes at the density.
    if (body->mass == 0.0f)
        return density > 0.0f && !shapes.empty();
    // A body with its own mass must leave the density at 0. Mass 10 with density 0 passes, mass 10
    // with density 1 is refused, and mass 0 with density 1 needs at least one shape.
    return density == 0.0f;
}

bool NxSimpleTriangleMesh::isValid() const
{
    // The smallest stride of a triangle is three indices: 6 bytes with 16-bit indices, 12 with
    // 32-bit ones. A point needs 12 bytes for its three floats.
    const UInt32 indexBytes = (flags & NX_MF_16_BIT_INDICES) != 0 ? 2 : 4;
    return numVertices > 0 && points != nullptr && pointStrideBytes >= 12 &&
           (numTriangles == 0 || (triangles != nullptr && triangleStrideBytes >= 3 * indexBytes));
}

bool NxConvexMeshDesc::isValid() const
{
    const UInt32 indexBytes = (flags & NX_CF_16_BIT_INDICES) != 0 ? 2 : 4;
    if (numVertices < 3 || points == nullptr || pointStrideBytes < 12)
        return false;
    // When the hull is to be computed, the points are all that is needed and the triangle fields
    // are not looked at.
    if ((flags & NX_CF_COMPUTE_CONVEX) != 0)
        return true;
    return numTriangles > 0 && triangles != nullptr && triangleStrideBytes >= 3 * indexBytes;
}

// The largest finite float as limit means that a joint does not break unless told to.
NxJointDesc::NxJointDesc(NxJointType t)
    : type(t), maxForce(3.402823466e+38f), maxTorque(3.402823466e+38f)
{
}

bool NxJointDesc::isValid() const
{
    // One missing actor is allowed and stands for the world; a joint needs at least one actor and
    // two different ends.
    if (actor[0] == nullptr && actor[1] == nullptr)
        return false;
    if (actor[0] == actor[1])
        return false;
    for (int i = 0; i < 2; i++)
        if (!NxIsFinite(localAnchor[i]) || !NxIsFinite(localAxis[i]) || !NxIsFinite(localNormal[i]))
            return false;
    // NaN limits count as unbreakable (they never compare greater), so only negative ones
    // are refused.
    return !(maxForce < 0.0f) && !(maxTorque < 0.0f);
}

namespace
{
// Takes a world position or direction into an actor's frame; a null actor leaves it in world
// space. Only positions feel the translation: for an unrotated actor at (5, 0, 0), the point (7,
// 0, 0) becomes (2, 0, 0), while the same vector as a direction stays as it is.
Vector3f ToActorFrame(NxActor* actor, const Vector3f& world, bool point)
{
    if (actor == nullptr)
        return world;
    const NxMat34 inverse = actor->getGlobalPose().InverseRT();
    return point ? inverse.Transform(world) : inverse.Rotate(world);
}
} // namespace

// The conversion uses the actors and their poses as they are now, so both actor fields have to be
// filled in first.
void NxJointDesc::setGlobalAnchor(const Vector3f& worldAnchor)
{
    for (int i = 0; i < 2; i++)
        localAnchor[i] = ToActorFrame(actor[i], worldAnchor, true);
}

void NxJointDesc::setGlobalAxis(const Vector3f& worldAxis)
{
    // Any normal orthogonal to the axis will do; pick the one least aligned with it.
    Vector3f helper = std::fabs(worldAxis.x) < 0.9f ? Vector3f(1.0f, 0.0f, 0.0f) : Vector3f(0.0f, 1.0f, 0.0f);
    // The double cross product leaves the part of the helper that is orthogonal to the axis. For
    // the axis (1, 0, 0) the helper is (0, 1, 0) and so is the normal. Both actors get the same
    // world normal, each in its own frame, so the two joint frames agree at the start.
    const Vector3f normal = NormalizeSafe(Cross(Cross(worldAxis, helper), worldAxis));
    for (int i = 0; i < 2; i++)
    {
        localAxis[i] = ToActorFrame(actor[i], worldAxis, false);
        localNormal[i] = ToActorFrame(actor[i], normal, false);
    }
}

// Creates the SDK on the first call and hands out the same one, with one more reference, on later
// calls. Each successful call therefore needs its own release.
NxPhysicsSDK* NxCreatePhysicsSDK(UInt32 sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc& desc, NxSDKCreateError* errorCode)
{
    NxSDKCreateError error = NXCE_NO_ERROR;
    NxPhysicsSDK* result = nullptr;
    // Only the upper 16 bits of the version have to match; the lower ones are ignored.
    if ((sdkVersion & 0xFFFF0000u) != (NX_PHYSICS_SDK_VERSION & 0xFFFF0000u))
    {
        error = NXCE_WRONG_VERSION;
        // Written straight to the caller's stream, because there may be no SDK yet for ReportError
        // to find a stream through.
        if (outputStream != nullptr)
            outputStream->reportError(NXE_INVALID_PARAMETER, "NxCreatePhysicsSDK: the SDK version does not match",
                                      __FILE__, __LINE__);
    }
    else if (!desc.isValid())
    {
        error = NXCE_INTERNAL_ERROR;
        if (outputStream != nullptr)
            outputStream->reportError(NXE_INVALID_PARAMETER, "NxCreatePhysicsSDK: SDK descriptor invalid", __FILE__,
                                      __LINE__);
    }
    else if (gSDK != nullptr)
    {
        // The existing SDK keeps the allocator and stream it was made with; those passed in this
        // call are not used.
        gSDK->m_References++;
        result = gSDK;
    }
    else
    {
        gSDK = new KitSDK(allocator, outputStream);
        result = gSDK;
    }
    if (errorCode != nullptr)
        *errorCode = error;
    return result;
}

// Gives null when no SDK exists, and adds no reference.
NxPhysicsSDK* NxGetPhysicsSDK()
{
    return gSDK;
}
