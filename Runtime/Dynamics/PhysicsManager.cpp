/*
 * Owns the physics kit's SDK and its two scenes, which live in file-level globals, and connects
 * them to the engine's objects. FixedUpdate notes the poses interpolation starts from, runs one
 * step, copies its events into queues, writes the simulated poses to the transforms and only then
 * sends the messages. Between steps, Update blends or extrapolates the transforms of the bodies in
 * the interpolation list. The settings are kept partly in the manager and partly in the kit, and a
 * set of fallback values stands in while there is no SDK. InitializeClass has to run before a
 * scene exists, and without one the step and the queries do nothing.
 */
#include "Runtime/Dynamics/PhysicsManager.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "External/PhysicsKit/NxCooking.h"
#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(PhysicsManager)
IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)

namespace
{
const char* const kPhysicsManagerSource = "Runtime/Dynamics/PhysicsManager";
const Vector3f kDefaultGravity(0.0f, -9.81f, 0.0f);
const int kDefaultSolverIterations = 6;
const float kDefaultMinPenetration = 0.01f;

// The kit's own defaults of the parameters the manager keeps there.
const float kKitDefaults[NX_PARAMS_NUM_VALUES] = {0.0f, 0.025f, 0.0225f, 0.0196f, -2.0f, 1.0f, 1.0f, 7.0f};

// The kit's memory: the C heap.
class NovodexAllocator : public NxUserAllocator
{
public:
    // All four functions must stay on the same heap, because the kit may pass a block from either
    // allocation function to realloc or free.
    void* mallocDEBUG(size_t size, const char*, int) override { return ::malloc(size); }
    void* malloc(size_t size) override { return ::malloc(size); }
    void* realloc(void* memory, size_t size) override { return ::realloc(memory, size); }
    void free(void* memory) override
    {
        if (memory != nullptr)
            ::free(memory);
    }
};

// The kit's messages in the engine log; its debug warnings stay silent.
class ErrorStream : public NxUserOutputStream
{
public:
    void reportError(NxErrorCode code, const char* message, const char* file, int line) override
    {
        if (code == NXE_DB_WARNING)
            return;
        ReportLogEntry(message, 0, file, line, kLogError);
    }
    NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override
    {
        ReportLogEntry(message, 0, file, line, kLogAssert);
        // The assertion is logged and the kit is told to carry on, so a failed kit assertion does
        // not stop the program here.
        return NX_AR_CONTINUE;
    }
    void print(const char* message) override { ReportLogEntry(message, 0, kPhysicsManagerSource, 0, kLogPlain); }
};

// The SDK receives the addresses of the allocator and the error stream, so both have to outlive
// it; as file-level objects they do.
NovodexAllocator gAllocator;
ErrorStream gErrorStream;
// These three pointers are null before CreatePhysicsWorld and again after CleanupClass. Code in
// this file tests them before use, which is how the manager stays usable without a kit.
NxPhysicsSDK* gSDK = nullptr;
NxScene* gScene = nullptr;
NxScene* gInactiveScene = nullptr;

// Contact notification by actor group: 0 wants nothing, 1 the start and end of touching
// (OnCollisionEnter / OnCollisionExit), 2 also every step of touching (OnCollisionStay).
const UInt32 kGroupNotify[3] = {0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH,
                                NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH};
// Shapes of this layer do not collide with each other.
const NxCollisionGroup kNonCollidingLayer = 3;

// Only the flags are set here. Friction and bounce stay at what the description's constructor
// gives them, so the materials made from this depend on those defaults.
NxMaterialDesc FrictionlessMaterial(UInt32 flags)
{
    NxMaterialDesc desc;
    desc.flags = flags;
    return desc;
}

// Keeps the count within 1 to 100: 0 becomes 1, 250 becomes 100, and 6 stays 6.
int ClampSolverIterations(int count)
{
    return count < 1 ? 1 : (count > 100 ? 100 : count);
}
} // namespace

NxPhysicsSDK* GetDynamicsSDK()
{
    return gSDK;
}

NxScene* GetDynamicsScene()
{
    return gScene;
}

NxScene* GetInactiveDynamicsScene()
{
    return gInactiveScene;
}

PhysicsManager* GetPhysicsManager()
{
    return static_cast<PhysicsManager*>(GetManagerByIndex(ManagerTable::kPhysicsManager));
}

// Makes the main scene and, the first time, the inactive one. RecreateSceneIfEmpty calls it again
// after releasing the main scene, so everything set here must be what a fresh scene needs before
// the manager's own settings are applied on top.
void CreatePhysicsScene()
{
    if (gSDK == nullptr)
        return;
    NxSceneDesc desc;
    // This timing is what the inactive scene keeps; the main scene's is replaced by setTiming
    // further down.
    desc.maxTimestep = 1.0f / 60.0f;
    desc.maxIter = 8;
    desc.timeStepMethod = NX_TIMESTEP_FIXED;
    desc.flags = 0x40;
    // The inactive scene survives a rebuild of the main scene, so it is created only if there is
    // none yet.
    if (gInactiveScene == nullptr)
        gInactiveScene = gSDK->createScene(desc);
    gScene = gSDK->createScene(desc);
    if (gScene == nullptr)
        return;

    // A starting value only: the manager's own gravity replaces it in OnAfterLoad.
    gScene->setGravity(kDefaultGravity);
    // Each simulate call advances exactly the engine's fixed step.
    gScene->setTiming(1.0f, 8, NX_TIMESTEP_VARIABLE);
    // A pair gets the union of what its two groups ask for. Groups 0 and 2 together report start,
    // end and every step of touching, while 0 with 0 reports nothing.
    for (NxActorGroup i = 0; i < 3; i++)
        for (NxActorGroup j = 0; j < 3; j++)
            gScene->setActorGroupPairFlags(i, j, kGroupNotify[i] | kGroupNotify[j]);
    // The constructor marks the same pair in m_IgnoredLayers. The two must agree, or
    // GetIgnoreLayerCollision would answer differently from what the scene does.
    gScene->setGroupCollisionFlag(kNonCollidingLayer, kNonCollidingLayer, false);
    // Materials 1 and 2: without friction or bounce, the second also with friction switched
    // off (wheels take theirs from their tire functions).
    gScene->createMaterial(FrictionlessMaterial(0));
    // These two are created right after the scene, before a physic material can be made in it, and
    // that order is what gives them indices 1 and 2.
    gScene->createMaterial(FrictionlessMaterial(NX_MF_DISABLE_FRICTION));
}

// The result depends on the SDK alone; a failure of the cooking library is logged but does not
// change it.
bool PhysicsManager::CreatePhysicsWorld(UInt32 sdkVersion)
{
    gSDK = NxCreatePhysicsSDK(sdkVersion, &gAllocator, &gErrorStream, NxPhysicsSDKDesc());
    if (gSDK == nullptr)
        ReportLogEntry("Couldn't load physics", 0, kPhysicsManagerSource, __LINE__, kLogFatal);
    if (!NxInitCooking(nullptr, &gErrorStream))
        ReportLogEntry("Couldn't load physics ", 0, kPhysicsManagerSource, __LINE__, kLogFatal);
    // Without an SDK there is nothing to make scenes in: the manager stays inert rather
    // than use a world that does not exist.
    CreatePhysicsScene();
    return gSDK != nullptr;
}

void PhysicsManager::InitializeClass()
{
    // Data stored under the older spelling of the field still loads into the bounce threshold.
    RegisterAllowedFieldRename("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    CreatePhysicsWorld(NX_PHYSICS_SDK_VERSION);
}

// Takes the world down from the inside out: queued records and kit materials go before the scene
// they came from, the scenes before the SDK, and the pointers become null so that later calls find
// no world.
void PhysicsManager::CleanupClass()
{
    if (gSDK == nullptr)
        return;
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->m_Queues.Clear();
    // Materials that outlive the physics world keep their values without a kit material.
    std::vector<SInt32> materials;
    // Instance IDs are collected rather than pointers, and each is looked up just before use, so
    // an ID that no longer resolves to a material is skipped.
    Object::FindAllDerivedObjects(ClassID_PhysicMaterial, &materials);
    for (SInt32 id : materials)
        if (PhysicMaterial* material = dynamic_object_cast<PhysicMaterial>(InstanceIDToObject(id)))
            material->ReleaseKitMaterial();
    if (gScene != nullptr)
        gSDK->releaseScene(*gScene);
    if (gInactiveScene != nullptr)
        gSDK->releaseScene(*gInactiveScene);
    gScene = nullptr;
    gInactiveScene = nullptr;
    gSDK->release();
    gSDK = nullptr;
}

// The fallback parameters are filled first, because SetKitParameter writes into them when there is
// no SDK. With an SDK the same call changes the kit's own value instead.
PhysicsManager::PhysicsManager() : m_Gravity(kDefaultGravity), m_SolverIterationCount(kDefaultSolverIterations)
{
    for (int i = 0; i < NX_PARAMS_NUM_VALUES; i++)
        m_InertParameters[i] = kKitDefaults[i];
    for (UInt32& row : m_IgnoredLayers)
        row = 0;
    // Each row holds one bit for each layer it ignores. Layer 3 ignoring itself is bit 3 of row 3,
    // the value 8.
    m_IgnoredLayers[kNonCollidingLayer] = 1u << kNonCollidingLayer;
    SetKitParameter(NX_SKIN_WIDTH, kDefaultMinPenetration);
    ApplyDefaultMaterial();
    // These are the classes whose transform message is switched off while the manager writes
    // poses: the collider classes and, added below, the rigid body.
    Object::FindDerivedClassIDs(ClassID_Collider, m_SuspendedClasses, true);
    m_SuspendedClasses.push_back(ClassID_Rigidbody);
    // Runs parallel to m_SuspendedClasses: entry i says whether class i had the message when it
    // was suspended.
    m_SuspendedHandlers.assign(m_SuspendedClasses.size(), 0);
}

PhysicsManager::~PhysicsManager() = default;

// Five of the settings live in the kit, not in members, so they pass through locals. The locals
// start from the current values, so one that the transfer leaves untouched simply writes its old
// value back.
template <class TransferFunction> void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The scene takes the gravity in OnAfterLoad, not here.
    transfer.Transfer(m_Gravity, "m_Gravity", kDebugPropertyMask);
    transfer.TransferWithTypeString(m_DefaultMaterial, "m_DefaultMaterial", "PPtr<PhysicMaterial>", kDebugPropertyMask);
    float bounceThreshold = GetBounceThreshold();
    float sleepVelocity = GetSleepVelocity();
    float sleepAngularVelocity = GetSleepAngularVelocity();
    float maxAngularVelocity = GetMaxAngularVelocity();
    float minPenetration = GetMinPenetrationForPenalty();
    transfer.Transfer(bounceThreshold, "m_BounceThreshold");
    transfer.Transfer(sleepVelocity, "m_SleepVelocity");
    transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
    transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
    transfer.Transfer(minPenetration, "m_MinPenetrationForPenalty");
    transfer.TransferWithTypeString(m_SolverIterationCount, "m_SolverIterationCount", "int");
    // Only reading pushes the values into the kit; writing must not change settings. The setters
    // also convert to the kit's form, such as the negated bounce threshold.
    if (transfer.IsReading())
    {
        SetBounceThreshold(bounceThreshold);
        SetSleepVelocity(sleepVelocity);
        SetSleepAngularVelocity(sleepAngularVelocity);
        SetMaxAngularVelocity(maxAngularVelocity);
        SetMinPenetrationForPenalty(minPenetration);
        // The count was transferred straight into the member, past its setter, so the limits are
        // applied here: a stored 0 becomes 1.
        m_SolverIterationCount = ClampSolverIterations(m_SolverIterationCount);
    }
}

// Brings the scene in line with the members after loading. RecreateSceneIfEmpty also relies on it
// to give a new scene the manager's gravity and default material.
void PhysicsManager::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Stored data that is not a number leaves the gravity in use, and that is what reads back.
    if (!NxIsFinite(m_Gravity))
    {
        ReportNonFiniteParameter(kPhysicsManagerSource, __LINE__);
        // The default is only the fallback for having no scene. With a scene, getGravity
        // overwrites it with the gravity that is really in force.
        m_Gravity = kDefaultGravity;
        if (gScene != nullptr)
            gScene->getGravity(m_Gravity);
    }
    else if (gScene != nullptr)
        gScene->setGravity(m_Gravity);
    // Applied only once the manager table has a physics manager to return.
    if (GetPhysicsManager() != nullptr)
        ApplyDefaultMaterial();
}

// Gravity changes only in the member here; the scene takes it at the next OnAfterLoad.
void PhysicsManager::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Gravity = kDefaultGravity;
    m_SolverIterationCount = kDefaultSolverIterations;
    SetKitParameter(NX_SKIN_WIDTH, kDefaultMinPenetration);
}

// ---- Settings ----
float PhysicsManager::GetKitParameter(NxParameter parameter) const
{
    // Without an SDK the values come from m_InertParameters, so settings can still be read,
    // changed and stored.
    return gSDK != nullptr ? gSDK->getParameter(parameter) : m_InertParameters[parameter];
}

void PhysicsManager::SetKitParameter(NxParameter parameter, float value)
{
    // The kit refuses what it cannot use (a value that is not a number, a size that is not
    // positive) with a message, and keeps its value; without a kit the same values are
    // refused here.
    if (gSDK != nullptr)
        gSDK->setParameter(parameter, value);
    else if (std::isfinite(value))
        m_InertParameters[parameter] = value;
    // Marked changed even when the value was refused, since the kit's setParameter result is not
    // looked at.
    SetDirty();
}

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    // A refused gravity must not read back as the one in use.
    if (!NxIsFinite(gravity))
    {
        ReportNonFiniteParameter(kPhysicsManagerSource, __LINE__);
        return;
    }
    // Without a scene the value waits in the member until OnAfterLoad hands it over.
    m_Gravity = gravity;
    if (gScene != nullptr)
        gScene->setGravity(gravity);
    SetDirty();
}

// The kit holds the threshold as a negative number, so it is negated both ways: setting 2 stores
// -2, and this returns 2 again.
float PhysicsManager::GetBounceThreshold() const
{
    return -GetKitParameter(NX_BOUNCE_THRESHOLD);
}

void PhysicsManager::SetBounceThreshold(float threshold)
{
    SetKitParameter(NX_BOUNCE_THRESHOLD, -threshold);
}

float PhysicsManager::GetSleepVelocity() const
{
    return std::sqrt(GetKitParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED));
}

// The kit compares squared speeds, so 0.15 is stored as 0.0225 and the getter takes the root. The
// sign is lost on the way: -0.15 reads back as 0.15.
void PhysicsManager::SetSleepVelocity(float velocity)
{
    SetKitParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, velocity * velocity);
}

float PhysicsManager::GetSleepAngularVelocity() const
{
    return std::sqrt(GetKitParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED));
}

// Squared like the linear sleep velocity, and undone by the root in the getter.
void PhysicsManager::SetSleepAngularVelocity(float velocity)
{
    SetKitParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, velocity * velocity);
}

float PhysicsManager::GetMaxAngularVelocity() const
{
    return GetKitParameter(NX_MAX_ANGULAR_VELOCITY);
}

void PhysicsManager::SetMaxAngularVelocity(float velocity)
{
    SetKitParameter(NX_MAX_ANGULAR_VELOCITY, velocity);
}

float PhysicsManager::GetMinPenetrationForPenalty() const
{
    return GetKitParameter(NX_SKIN_WIDTH);
}

void PhysicsManager::SetMinPenetrationForPenalty(float penetration)
{
    SetKitParameter(NX_SKIN_WIDTH, penetration);
}

void PhysicsManager::SetSolverIterationCount(int count)
{
    m_SolverIterationCount = ClampSolverIterations(count);
    SetDirty();
}

// Records the choice in the manager and passes it to the scene at once. The manager's copy is what
// ApplyLayerCollisionMatrix later gives to a rebuilt scene, so the two must change together.
void PhysicsManager::IgnoreLayerCollision(int layer1, int layer2, bool ignore)
{
    // Each row is a 32-bit mask, so a layer outside 0 to 31 would index past the rows or shift by
    // an invalid amount.
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
    {
        ErrorStringAt("Layer numbers must be between 0 and 31", kPhysicsManagerSource, __LINE__);
        return;
    }
    if (ignore)
    {
        // Both rows are changed to keep the matrix symmetric. Ignoring layers 3 and 5 sets bit 5
        // (32) in row 3 and bit 3 (8) in row 5, so the order of the arguments does not matter to a
        // later query.
        m_IgnoredLayers[layer1] |= 1u << layer2;
        m_IgnoredLayers[layer2] |= 1u << layer1;
    }
    else
    {
        m_IgnoredLayers[layer1] &= ~(1u << layer2);
        m_IgnoredLayers[layer2] &= ~(1u << layer1);
    }
    // The sense turns round here: the manager stores what is ignored, the scene what collides.
    if (gScene != nullptr)
        gScene->setGroupCollisionFlag((NxCollisionGroup)layer1, (NxCollisionGroup)layer2, !ignore);
}

bool PhysicsManager::GetIgnoreLayerCollision(int layer1, int layer2) const
{
    // Numbers that are not layers answer false, the same as a pair that collides, and without a
    // message.
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
        return false;
    return (m_IgnoredLayers[layer1] >> layer2) & 1u;
}

// Walks one half of the symmetric matrix including the diagonal, 528 pairs instead of 1024, and
// calls the setter only for pairs where the scene differs.
void PhysicsManager::ApplyLayerCollisionMatrix()
{
    if (gScene == nullptr)
        return;
    for (int i = 0; i < 32; i++)
        for (int j = i; j < 32; j++)
        {
            const bool collide = ((m_IgnoredLayers[i] >> j) & 1u) == 0;
            if (gScene->getGroupCollisionFlag((NxCollisionGroup)i, (NxCollisionGroup)j) != collide)
                gScene->setGroupCollisionFlag((NxCollisionGroup)i, (NxCollisionGroup)j, collide);
        }
}

// Applied at once, so the scene's material 0 changes without waiting for a load.
void PhysicsManager::SetDefaultMaterialInstanceID(SInt32 instanceID)
{
    m_DefaultMaterial.SetInstanceID(instanceID);
    SetDirty();
    ApplyDefaultMaterial();
}

void PhysicsManager::RegisterMaterial(const PhysicMaterial& material)
{
    // The set holds an ID once; registering the same material again changes nothing and does not
    // mark the manager changed.
    if (m_Materials.insert(material.GetInstanceID()).second)
        SetDirty();
}

// ---- Default material and reports ----
void PhysicsManager::ApplyDefaultMaterial()
{
    // The cached pointer is refreshed before the scene is tested, so it follows the setting even
    // when there is no scene to apply it to. It becomes null when the reference does not resolve
    // to a physic material.
    m_CachedDefaultMaterial = dynamic_object_cast<PhysicMaterial>(m_DefaultMaterial.Resolve());
    if (gScene == nullptr)
        return;
    if (m_CachedDefaultMaterial != nullptr)
    {
        m_CachedDefaultMaterial->ApplyToDefaultMaterial();
        return;
    }
    // With no default material chosen, material 0 gets friction 0.6 for both kinds, no bounce, and
    // the x axis as its direction of anisotropy.
    NxMaterialDesc standard;
    standard.dynamicFriction = 0.6f;
    standard.staticFriction = 0.6f;
    standard.restitution = 0.0f;
    standard.dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
    if (NxMaterial* material = gScene->getMaterialFromIndex(0))
        material->loadFromDesc(standard);
}

// Replaces the main scene with a fresh one, provided it holds no actors, static shapes or joints.
// Values kept outside the scene are carried over; the steps must run in this order, since the
// materials have to let go before the old scene is released and can be remade only in the new one.
void PhysicsManager::RecreateSceneIfEmpty()
{
    if (gSDK == nullptr || gScene == nullptr)
        return;
    if (gScene->getNbActors() != 0 || gScene->getNbStaticShapes() != 0 || gScene->getNbJoints() != 0)
        return;
    // The physic materials outlive the scene: their values go into the new one, under new
    // indices.
    std::vector<SInt32> materials;
    // The same ID list serves both passes, before and after the rebuild, with a fresh lookup in
    // each.
    Object::FindAllDerivedObjects(ClassID_PhysicMaterial, &materials);
    for (SInt32 id : materials)
        if (PhysicMaterial* material = dynamic_object_cast<PhysicMaterial>(InstanceIDToObject(id)))
            material->ReleaseKitMaterial();
    m_Queues.Clear();
    gSDK->releaseScene(*gScene);
    // Cleared before the new scene is made, so the pointer never refers to the released one.
    gScene = nullptr;
    CreatePhysicsScene();
    // A new scene knows only the exception for layer 3, so the other ignored pairs have to be set
    // again.
    ApplyLayerCollisionMatrix();
    for (SInt32 id : materials)
        if (PhysicMaterial* material = dynamic_object_cast<PhysicMaterial>(InstanceIDToObject(id)))
        {
            // By now the new scene has its materials 1 and 2, so remade materials cannot take
            // those indices.
            material->RecreateKitMaterial();
            material->OnAfterLoad(0);
        }
    // Puts the manager's own gravity over the default that CreatePhysicsScene set, and fills
    // material 0 again.
    OnAfterLoad(0);
}

// ---- The step ----
void ReportNonFiniteParameter(const char* sourceFile, int line)
{
    ReportLogEntry("Invalid parameter because it was infinity or nan.", 0, sourceFile, line, kLogError);
}

// Switches the rigid bodies' and colliders' "OnTransformChanged" off for as long as it lives,
// on every way out of the scope that made it. Nested ones switch them back on only at the end
// of the outermost.
class TransformMessageSuspension
{
public:
    explicit TransformMessageSuspension(PhysicsManager& manager) : m_Manager(manager)
    {
        // Counts the nesting: going from 0 to 1 switches the messages off, going from 1 to 2 does
        // nothing.
        if (m_Manager.m_TransformMessagesSuspended++ == 0)
            m_Manager.SetTransformMessagesEnabled(false);
    }
    ~TransformMessageSuspension()
    {
        if (--m_Manager.m_TransformMessagesSuspended == 0)
            m_Manager.SetTransformMessagesEnabled(true);
    }
    // A copy would lower the count in its destructor without having raised it, and the messages
    // would come back too early.
    TransformMessageSuspension(const TransformMessageSuspension&) = delete;
    TransformMessageSuspension& operator=(const TransformMessageSuspension&) = delete;

private:
    PhysicsManager& m_Manager;
};

// Switches the transform message for the listed classes and remembers which of them had it. Calls
// that would not change the state return early; otherwise a second suspension would find the
// messages already off and forget whom to give them back to.
void PhysicsManager::SetTransformMessagesEnabled(bool enabled)
{
    MessageHandler& handler = GetMessageHandler();
    const int message = kTransformChanged.messageID;
    if (enabled == !m_HandlersSuspended)
        return;
    m_HandlersSuspended = !enabled;
    if (!enabled)
    {
        // Only the classes that had the message get it back.
        m_SuspendedHandlers.assign(m_SuspendedClasses.size(), 0);
        for (size_t i = 0; i < m_SuspendedClasses.size(); i++)
            if (handler.HasMessageCallback(m_SuspendedClasses[i], message))
            {
                m_SuspendedHandlers[i] = 1;
                handler.SetMessageEnabled(m_SuspendedClasses[i], message, false);
            }
        return;
    }
    // Bounded by both sizes because the two lists are separate vectors.
    for (size_t i = 0; i < m_SuspendedHandlers.size() && i < m_SuspendedClasses.size(); i++)
        if (m_SuspendedHandlers[i] != 0)
            handler.SetMessageEnabled(m_SuspendedClasses[i], message, true);
    m_SuspendedHandlers.assign(m_SuspendedHandlers.size(), 0);
}

// Files a body by depth; negative depths count as 0. Depths from the last list's index upwards
// share that list and are reported, because the order among them is no longer known.
void PhysicsManager::AddToDepthList(int depth, IntrusiveListNode& node)
{
    int list = depth < 0 ? 0 : depth;
    if (list >= kDepthListCount - 1)
    {
        list = kDepthListCount - 1;
        ReportLogEntry("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange", 0,
                       kPhysicsManagerSource, __LINE__, kLogError);
    }
    m_DepthLists[list].PushFront(node);
}

namespace
{
// A body without a transform is passed over.
void SetBodyTransform(Rigidbody& body, const Vector3f& position, const Quaternionf& rotation)
{
    if (Transform* transform = body.GetTransform())
        transform->SetWorldPositionAndRotation(position, rotation);
}

// A body whose transform the simulation decides: awake, in the main scene, and not a
// kinematic body placed from its own transform.
NxActor* SimulatedActor(const Rigidbody& body)
{
    // The null test has to come first, as isSleeping is asked of the actor itself. Callers take
    // null to mean that the transform is to be left alone.
    NxActor* actor = body.GetActor();
    if (actor == nullptr || !body.IsInMainScene() || body.IsTransformDriven() || actor->isSleeping())
        return nullptr;
    return actor;
}
} // namespace

// Puts the simulated poses back on the interpolated transforms, undoing the in-between poses
// Update wrote, so that code running next sees where the bodies really are.
void PhysicsManager::ResetInterpolatedTransforms()
{
    // No messages are sent: the walk cannot be disturbed.
    for (IntrusiveListNode* node = m_InterpolationList.First(); node != m_InterpolationList.End();
         node = node->GetNext())
    {
        Rigidbody& body = *node->GetOwner<InterpolationRecord>()->body;
        NxActor* actor = SimulatedActor(body);
        Transform* transform = actor != nullptr ? body.GetTransform() : nullptr;
        if (transform != nullptr)
            transform->SetPositionAndRotationSilently(actor->getGlobalPosition(), actor->getGlobalOrientationQuat());
    }
}

// Copies the lists into m_PassBodies, so the pass that follows does not walk a list that could
// change under it. The lists are taken in ascending order, which for the depth lists puts parents
// before children.
void PhysicsManager::GatherPassBodies(const IntrusiveList* lists, int count)
{
    m_PassBodies.clear();
    for (int i = 0; i < count; i++)
        for (IntrusiveListNode* node = lists[i].First(); node != lists[i].End(); node = node->GetNext())
        {
            // The address decides what the nodes belong to: those of the interpolation list sit in
            // records, those of the depth lists in the bodies themselves. The interpolation list
            // must therefore be passed as the member, not as a copy.
            Rigidbody* body = lists == &m_InterpolationList ? node->GetOwner<InterpolationRecord>()->body
                                                            : node->GetOwner<Rigidbody>();
            m_PassBodies.push_back({body, body->GetInstanceID()});
        }
    // Notes at which point the gathered pointers were good; PassBody compares against it.
    m_PassDestructionEpoch = GetObjectDestructionEpoch();
}

// The quick way to gather, usable only when no body is nested. It returns false without touching
// m_PassBodies when a list beyond the first is in use, because the scene's awake actors come in no
// depth order.
bool PhysicsManager::GatherAwakeBodies()
{
    for (int i = 1; i < kDepthListCount; i++)
        if (!m_DepthLists[i].IsEmpty())
            return false;
    // Sleeping bodies are not visited at all: in a scene at rest that is most of them.
    m_PassBodies.clear();
    UInt32 count = 0;
    NxActor* const* actors = gScene->getAwakeActors(count);
    for (UInt32 i = 0; i < count; i++)
    {
        // The pointer comes back as an untyped one and is read as an Object, so whatever is stored
        // in an actor's userData must have been stored as an Object pointer.
        Object* owner = static_cast<Object*>(actors[i]->userData);
        Rigidbody* body = owner != nullptr ? dynamic_object_cast<Rigidbody>(owner) : nullptr;
        // Only bodies the depth lists hold, as the walk over them would find.
        if (body != nullptr && body->GetDepthListNode().IsInList())
            m_PassBodies.push_back({body, body->GetInstanceID()});
    }
    m_PassDestructionEpoch = GetObjectDestructionEpoch();
    return true;
}

// Returns null when the body has been destroyed since gathering, so callers must test the result
// for each entry.
Rigidbody* PhysicsManager::PassBody(size_t index) const
{
    const PassEntry& entry = m_PassBodies[index];
    // Pointers gathered in the same destruction epoch are still good; after a destruction
    // the body is looked up again.
    if (GetObjectDestructionEpoch() == m_PassDestructionEpoch)
        return entry.body;
    return dynamic_object_cast<Rigidbody>(InstanceIDToObject(entry.instanceID));
}

// One fixed step. The order matters: start poses before the simulation, events right after it,
// transforms next, and messages last, so that handlers see the transforms of the step they are
// told about.
void PhysicsManager::FixedUpdate()
{
    TimeManager* time = GetTimeManager();
    if (gScene == nullptr || time == nullptr)
        return;

    // The poses interpolation starts from; extrapolation needs none.
    for (IntrusiveListNode* node = m_InterpolationList.First(); node != m_InterpolationList.End();
         node = node->GetNext())
    {
        InterpolationRecord& record = *node->GetOwner<InterpolationRecord>();
        // From here on the record counts as usable, which lets Update move the body again after it
        // had been skipped.
        record.noValidPreviousPose = false;
        NxActor* actor = record.body->GetActor();
        if (record.body->GetInterpolation() == Rigidbody::kInterpolate && actor != nullptr)
        {
            // Taken before simulate, this is the older of the two poses Update blends; the newer
            // one is read from the actor itself.
            record.position = actor->getGlobalPosition();
            record.rotation = actor->getGlobalOrientationQuat();
        }
    }

    gScene->simulate(time->GetFixedDeltaTime());
    gScene->flushStream();
    // Waits for the step to finish, so the events and poses read below belong to it.
    gScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    ReadStepEvents();

    // Parents before children, so that writing a parent does not move a child that was
    // already written.
    if (!GatherAwakeBodies())
        GatherPassBodies(m_DepthLists, kDepthListCount);
    if (!m_PassBodies.empty())
    {
        // Keeps colliders and rigid bodies from reacting to poses that came from the simulation
        // itself. The scope ends before DispatchReports, so transforms moved by message handlers
        // are announced as usual.
        TransformMessageSuspension suspended(*this);
        for (size_t i = 0; i < m_PassBodies.size(); i++)
        {
            // Looked up for each entry, because components of other classes may still react to a
            // transform write and destroy a body further down the list.
            Rigidbody* body = PassBody(i);
            NxActor* actor = body != nullptr ? SimulatedActor(*body) : nullptr;
            if (actor != nullptr)
                SetBodyTransform(*body, actor->getGlobalPosition(), actor->getGlobalOrientationQuat());
        }
    }
    DispatchReports();
}

void PhysicsManager::ReadStepEvents()
{
    if (gScene != nullptr)
        m_Queues.Read(*gScene);
}

namespace
{
template <class T> T* ResolveReported(SInt32 instanceID)
{
    // An ID of 0 means that there is none. An object that is gone or of another type also gives
    // null.
    return instanceID != 0 ? dynamic_object_cast<T>(InstanceIDToObject(instanceID)) : nullptr;
}

// Where a side's messages go: its rigid body's game object, or for a static side its
// collider's. Null when that side is gone (destroyed by an earlier handler).
GameObject* ReceiverOf(SInt32 body, SInt32 collider)
{
    // A side that had a body does not fall back to its collider when that body is gone; it gets no
    // message.
    Component* component = body != 0 ? static_cast<Component*>(ResolveReported<Rigidbody>(body))
                                      : static_cast<Component*>(ResolveReported<Collider>(collider));
    return component != nullptr ? component->GetGameObject() : nullptr;
}
} // namespace

// Sends the queued reports in a fixed order: triggers, collisions, joint breaks. Each loop reads
// the queue's size again on every turn, so a queue cleared by a handler ends its loop.
void PhysicsManager::DispatchReports()
{
    // Handlers may destroy anything: every record names its components by instance ID and
    // each is looked up again right before it is used.
    for (size_t i = 0; i < m_Queues.triggers.size(); i++)
    {
        // Copied out, because a handler that changes the queue could leave a reference dangling.
        const PhysicsTriggerRecord record = m_Queues.triggers[i];
        const MessageIdentifier& message =
            record.status == NX_TRIGGER_ON_ENTER ? kTriggerEnter
                                                 : (record.status == NX_TRIGGER_ON_LEAVE ? kTriggerExit : kTriggerStay);
        Collider* trigger = ResolveReported<Collider>(record.triggerCollider);
        Collider* other = ResolveReported<Collider>(record.otherCollider);
        if (trigger == nullptr || other == nullptr)
            continue;
        if (GameObject* go = trigger->GetGameObject())
            go->SendMessageToComponents(message, MessagePayload::FromPointer(other));
        // The first message may have destroyed either collider, so both are looked up again before
        // the other side is told.
        trigger = ResolveReported<Collider>(record.triggerCollider);
        other = ResolveReported<Collider>(record.otherCollider);
        if (trigger == nullptr || other == nullptr)
            continue;
        // The other side's message goes to the object of its rigid body, if it has one, whereas
        // the trigger's went to the collider's own object.
        Rigidbody* body = other->GetRigidbody();
        GameObject* go = body != nullptr ? body->GetGameObject() : other->GetGameObject();
        if (go != nullptr)
            go->SendMessageToComponents(message, MessagePayload::FromPointer(trigger));
    }
    m_Queues.triggers.clear();

    // One record can carry several events. They go out in the order of this table, each to both
    // sides before the next: a pair with start and touch set gets enter on both sides, then stay
    // on both.
    const struct
    {
        UInt32 event;
        const MessageIdentifier* message;
    } events[] = {{NX_NOTIFY_ON_START_TOUCH, &kCollisionEnter},
                  {NX_NOTIFY_ON_END_TOUCH, &kCollisionExit},
                  {NX_NOTIFY_ON_TOUCH, &kCollisionStay}};
    for (size_t i = 0; i < m_Queues.collisions.size(); i++)
    {
        const PhysicsCollisionRecord record = m_Queues.collisions[i];
        // The collision is built from the record and the queues and is used for every message of
        // the record, so the contact data may be cleared only after the whole loop.
        Collision collision(record, m_Queues);
        for (const auto& e : events)
        {
            if ((record.events & e.event) == 0)
                continue;
            // Both receivers share one collision object; the flip presents it from the side of
            // whoever is being told. It must be set again each time, since the previous event left
            // it flipped.
            collision.SetFlipped(false);
            if (GameObject* go = ReceiverOf(record.bodyA, record.colliderA))
                go->SendMessageToComponents(*e.message, MessagePayload::FromPointer(&collision));
            collision.SetFlipped(true);
            if (GameObject* go = ReceiverOf(record.bodyB, record.colliderB))
                go->SendMessageToComponents(*e.message, MessagePayload::FromPointer(&collision));
        }
    }
    m_Queues.collisions.clear();
    m_Queues.contactShapes.clear();
    m_Queues.points = nullptr;

    for (size_t i = 0; i < m_Queues.jointBreaks.size(); i++)
    {
        const PhysicsJointBreakRecord record = m_Queues.jointBreaks[i];
        Component* joint = ResolveReported<Component>(record.joint);
        // An inactive object gets no message, but its broken joint is still removed below.
        if (joint != nullptr && joint->GetGameObject() != nullptr && joint->GetGameObject()->IsActive())
            joint->GetGameObject()->SendMessageToComponents(kJointBreak,
                                                            MessagePayload::FromFloat(record.breakingForce));
        // The handler may have destroyed the joint already, in which case there is nothing left to
        // remove.
        joint = ResolveReported<Component>(record.joint);
        if (joint != nullptr && joint->GetGameObject() != nullptr)
        {
            // Taken off its object before deletion, so the object does not keep a component that
            // no longer exists.
            joint->GetGameObject()->RemoveComponent(joint);
            UnpersistAndDeleteObject(joint);
        }
    }
    m_Queues.jointBreaks.clear();
}

// Places interpolated bodies for the frame being drawn, somewhere between or beyond the fixed
// steps. Only transforms are written, while the simulated poses stay in the actors.
void PhysicsManager::Update()
{
    TimeManager* time = GetTimeManager();
    if (gScene == nullptr || time == nullptr || m_InterpolationList.IsEmpty())
        return;
    // The difference is taken before either time becomes a float: after hours of play a
    // float time has no bits left for the fraction of a step.
    const float elapsed =
        (float)(time->GetDynamicTimeState().m_CurFrameTime - time->GetFixedTimeState().m_CurFrameTime);
    // The fraction of a step since the last one: with a step of 0.02 and 0.005 elapsed, t is 0.25,
    // a quarter of the way from the recorded pose to the current one.
    float t = elapsed / time->GetFixedDeltaTime();
    // Written as a negated test so that NaN, as from 0 / 0, also becomes 0.
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;

    GatherPassBodies(&m_InterpolationList, 1);
    TransformMessageSuspension suspended(*this);
    for (size_t i = 0; i < m_PassBodies.size(); i++)
    {
        Rigidbody* body = PassBody(i);
        InterpolationRecord* record = body != nullptr ? body->GetInterpolationRecord() : nullptr;
        // A record without a valid previous pose is skipped until the next fixed step has filled
        // it; blending from it would start at a stale place.
        NxActor* actor = record != nullptr && !record->noValidPreviousPose ? SimulatedActor(*body) : nullptr;
        if (actor == nullptr)
            continue;
        const Vector3f position = actor->getGlobalPosition();
        const Quaternionf rotation = actor->getGlobalOrientationQuat();
        if (body->GetInterpolation() == Rigidbody::kInterpolate)
            SetBodyTransform(*body, record->position * (1.0f - t) + position * t, Slerp(record->rotation, rotation, t));
        else if (body->GetInterpolation() == Rigidbody::kExtrapolate)
        {
            // The angular velocity is world space: its turn goes on the left.
            const Vector3f omega = actor->getAngularVelocity();
            const float w = Magnitude(omega);
            Quaternionf turn = Quaternionf::identity;
            // Below this speed the body is treated as not turning, which also avoids dividing by
            // zero when the axis is scaled.
            if (w > 0.00001f)
            {
                // A quaternion takes half the angle: at 2 radians per second and 0.01 seconds the
                // turn is 0.02, so half is 0.01. Dividing by w makes the axis a unit vector before
                // it is scaled by the sine.
                const float half = elapsed * w * 0.5f;
                const Vector3f axis = omega * (std::sin(half) / w);
                const Quaternionf q(axis.x, axis.y, axis.z, std::cos(half));
                const float length = Magnitude(q);
                if (length >= 0.00001f)
                    turn = q / length;
            }
            // Uses the elapsed time itself, not t, so the limit of one step does not apply to
            // extrapolation.
            SetBodyTransform(*body, position + actor->getLinearVelocity() * elapsed, turn * rotation);
        }
    }
}

// ---- Queries ----
namespace
{
// Infinity and NaN both fail the comparison and become the largest float, so a query for an
// unlimited distance reaches the kit as a finite number. Smaller values, negative ones included,
// pass unchanged.
float QueryDistance(float distance)
{
    return distance <= FLT_MAX ? distance : FLT_MAX;
}

class RaycastCollector : public NxUserRaycastReport
{
public:
    explicit RaycastCollector(std::vector<RaycastHit>& hits) : m_Hits(hits) {}
    bool onHit(const NxRaycastHit& kitHit) override
    {
        m_Hits.emplace_back();
        ConvertRaycastHit(kitHit, m_Hits.back());
        // True asks the kit for the next hit; false would end the query early.
        return true;
    }

private:
    std::vector<RaycastHit>& m_Hits;
};

// The kit's coarse answer (bounds that meet the sphere), narrowed to the shapes that do.
class CollideShapesReport : public NxUserEntityReport<NxShape*>
{
public:
    CollideShapesReport(const NxSphere& sphere, std::vector<Collider*>& colliders)
        : m_Sphere(sphere), m_Colliders(colliders)
    {
    }
    // Appends, so several batches from one query add up. A collider gets one entry for each of its
    // shapes that overlaps.
    bool onEvent(UInt32 count, NxShape** shapes) override
    {
        m_Colliders.reserve(m_Colliders.size() + count);
        for (UInt32 i = 0; i < count; i++)
        {
            if (shapes[i] == nullptr || !shapes[i]->checkOverlapSphere(m_Sphere))
                continue;
            // Shapes whose userData is null or names something other than a collider are left out.
            if (Collider* collider = dynamic_object_cast<Collider>(static_cast<Object*>(shapes[i]->userData)))
                m_Colliders.push_back(collider);
        }
        return true;
    }

private:
    NxSphere m_Sphere;
    std::vector<Collider*>& m_Colliders;
};
} // namespace

bool PhysicsManager::RaycastTest(const Ray& ray, float distance, UInt32 layerMask) const
{
    NxScene* scene = GetDynamicsScene();
    if (scene == nullptr)
        return false;
    return scene->raycastAnyShape(NxRay(ray.GetOrigin(), ray.GetDirection()), NX_ALL_SHAPES, layerMask,
                                  QueryDistance(distance));
}

// The hit is written only on success; after false it still holds what the caller had in it.
bool PhysicsManager::Raycast(const Ray& ray, float distance, RaycastHit& hit, UInt32 layerMask) const
{
    NxScene* scene = GetDynamicsScene();
    if (scene == nullptr)
        return false;
    NxRaycastHit kitHit;
    if (scene->raycastClosestShape(NxRay(ray.GetOrigin(), ray.GetDirection()), NX_ALL_SHAPES, kitHit, layerMask,
                                   QueryDistance(distance)) == nullptr)
        return false;
    ConvertRaycastHit(kitHit, hit);
    return true;
}

// The result is a reference to a member that the next call clears and refills, so a caller that
// needs it longer must copy it. The hits stay in the order the kit reports them, not sorted by
// distance.
const std::vector<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float distance, UInt32 layerMask)
{
    m_RaycastAllHits.clear();
    if (NxScene* scene = GetDynamicsScene())
    {
        RaycastCollector collector(m_RaycastAllHits);
        scene->raycastAllShapes(NxRay(ray.GetOrigin(), ray.GetDirection()), collector, NX_ALL_SHAPES, layerMask,
                                QueryDistance(distance));
    }
    return m_RaycastAllHits;
}

bool PhysicsManager::CheckSphere(const Vector3f& center, float radius, UInt32 layerMask) const
{
    NxScene* scene = GetDynamicsScene();
    return scene != nullptr && scene->checkOverlapSphere(NxSphere(center, radius), NX_ALL_SHAPES, layerMask);
}

bool PhysicsManager::CheckCapsule(const Vector3f& start, const Vector3f& end, float radius, UInt32 layerMask) const
{
    NxScene* scene = GetDynamicsScene();
    return scene != nullptr && scene->checkOverlapCapsule(NxCapsule(start, end, radius), NX_ALL_SHAPES, layerMask);
}

// Returns a member list that the next call reuses, as RaycastAll does. The pointers in it are
// plain ones and do not keep the colliders alive.
const std::vector<Collider*>& PhysicsManager::OverlapSphere(const Vector3f& center, float radius, UInt32 layerMask)
{
    m_OverlapColliders.clear();
    if (NxScene* scene = GetDynamicsScene())
    {
        const NxSphere sphere(center, radius);
        CollideShapesReport report(sphere, m_OverlapColliders);
        // No result array is given (size 0, null), so the shapes arrive through the report object.
        scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 0, nullptr, &report, layerMask);
    }
    return m_OverlapColliders;
}

// Works on the two shapes, not on the colliders, so both must exist at the time of the call.
void PhysicsManager::IgnoreCollision(Collider& collider1, Collider& collider2, bool ignore)
{
    NxScene* scene = GetDynamicsScene();
    NxShape* shape1 = collider1.GetShape();
    NxShape* shape2 = collider2.GetShape();
    if (scene == nullptr || shape1 == nullptr || shape2 == nullptr)
    {
        ReportLogEntry("Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision",
                       0, kPhysicsManagerSource, __LINE__, kLogError);
        return;
    }
    // Passing false sets the pair's flags to 0, which clears whatever was set for the pair before.
    scene->setShapePairFlags(*shape1, *shape2, ignore ? NX_IGNORE_PAIR : 0);
}

// ---- What the player loop, the loader and the layers below ask of physics ----

bool PhysicsSceneRaycastTest(const Ray& ray, float distance, UInt32 layerMask)
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr && manager->RaycastTest(ray, distance, layerMask);
}

// Copies the hit into a type of its own, so that callers in lower layers need not know the
// manager's RaycastHit. On a miss the caller's hit is left as it was.
bool PhysicsSceneRaycast(const Ray& ray, float distance, UInt32 layerMask, PhysicsQueryHit& hit)
{
    PhysicsManager* manager = GetPhysicsManager();
    RaycastHit found;
    if (manager == nullptr || !manager->Raycast(ray, distance, found, layerMask))
        return false;
    hit.point = found.point;
    hit.normal = found.normal;
    hit.collider = found.collider;
    return true;
}

// This and the functions below are plain entry points for callers that do not know the manager's
// class; with no manager they do nothing.
void PhysicsResetInterpolatedTransforms()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->ResetInterpolatedTransforms();
}

void PhysicsFixedUpdate()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->FixedUpdate();
}

void PhysicsUpdate()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->Update();
}

void PhysicsManagerAfterLoad()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->OnAfterLoad(0);
}

void RecreatePhysicsSceneIfEmpty()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->RecreateSceneIfEmpty();
}
