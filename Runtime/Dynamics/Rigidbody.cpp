/*
 * Gives a game object a simulated body by wrapping one physics-kit actor that holds nearly all the
 * state. CreateActor is the centre: loading, activation, deactivation and Transfer all go through
 * it, and it builds the actor or carries it between the main and the inactive scene by saving the
 * body, releasing the old actor and creating a new one. Poses flow from the transform to the actor
 * through SetPoseFromTransform and TransformChanged, while the setters write straight to the
 * actor. Without an actor, getters answer with defaults or the transform's pose, and setters leave
 * the simulation untouched. Vectors and rotations from callers are checked to be finite before
 * they reach the kit.
 */
#include "Runtime/Dynamics/Rigidbody.h"

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(Rigidbody)
IMPLEMENT_OBJECT_SERIALIZE(Rigidbody)

namespace
{
const char* const kRigidbodySource = "Runtime/Dynamics/Rigidbody";

// A new actor's body: the kit's defaults as the engine wants them.
const float kDefaultAngularDamping = 0.05f;
// No flag here disables gravity, makes the body kinematic or freezes rotation, so a new body
// starts with all three off, which matches what the getters answer without an actor.
const UInt32 kDefaultBodyFlags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
// The snapshot of a releasing actor's colliders stays on the stack below this size.
const size_t kStackSnapshotBytes = 2000;

// Reports and returns false for a non-finite value; callers then return early and the actor keeps
// its last good state. The line passed in is the caller's, so the report points at the setter
// concerned.
bool CheckFinite(const Vector3f& v, int line)
{
    if (NxIsFinite(v))
        return true;
    ReportNonFiniteParameter(kRigidbodySource, line);
    return false;
}

// A rotation must also be one that can be normalised: components near the largest float
// overflow its squared length.
bool CheckFinite(const Quaternionf& q, int line)
{
    // The second test catches finite input that overflows: a component of 1e20 squares to 1e40,
    // beyond the float maximum of about 3.4e38, so the sum is infinite and the rotation is
    // refused.
    if (NxIsFinite(q) && std::isfinite(SqrMagnitude(q)))
        return true;
    ReportNonFiniteParameter(kRigidbodySource, line);
    return false;
}

// The static cast relies on this callback being registered for ClassID_Rigidbody alone, as
// InitializeClass does.
void OnRigidbodyTransformChanged(Object* receiver, int, MessagePayload* payload)
{
    static_cast<Rigidbody*>(receiver)->TransformChanged(payload->GetInt());
}

// Trigger shapes carry no mass; ApplyMass uses this to find out whether there is anything to
// spread the mass over.
bool IsSolid(const NxShape& shape)
{
    return (shape.getFlags() & NX_TRIGGER_ENABLE) == 0;
}
} // namespace

void Rigidbody::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_Rigidbody, kTransformChanged, &OnRigidbodyTransformChanged,
                                        kTransformChanged.parameterClassName);
}

Rigidbody::Rigidbody() : m_DepthNode(this) {}

// Releasing the actor here also hands the attached colliders on to a new home, so they are not
// left pointing at shapes that are gone.
Rigidbody::~Rigidbody()
{
    ReleaseActor();
    m_DepthNode.Unlink();
}

// Null while the component has no game object or the object has no transform, so callers test the
// result.
Transform* Rigidbody::GetTransform() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// ---- Life cycle ----
void Rigidbody::CreateActor(bool active)
{
    // If the wanted scene does not exist, an existing actor stays where it is.
    NxScene* scene = active ? GetDynamicsScene() : GetInactiveDynamicsScene();
    if (scene == nullptr)
        return;
    // Already in the right scene: calling again is cheap and keeps the actor, its shapes and its
    // pose. Transfer and OnAfterLoad rely on this when they run one after the other.
    if (m_Actor != nullptr && m_InMainScene == active)
        return;

    NxBodyDesc body;
    // A fresh body starts awake, with the full interval to run before it may fall asleep.
    body.wakeUpCounter = NX_SLEEP_INTERVAL;
    body.linearDamping = 0.0f;
    body.angularDamping = kDefaultAngularDamping;
    // Negative limits and thresholds tell the kit to use its own global defaults.
    body.maxAngularVelocity = -1.0f;
    body.sleepLinearVelocity = -1.0f;
    body.sleepAngularVelocity = -1.0f;
    body.CCDMotionThreshold = 0.0f;
    body.flags = kDefaultBodyFlags;
    PhysicsManager* manager = GetPhysicsManager();
    body.solverIterationCount = (UInt32)(manager != nullptr ? manager->GetSolverIterationCount() : 6);
    body.sleepEnergyThreshold = -1.0f;
    body.sleepDamping = 0.0f;
    // Moving between scenes means a new actor. The body must be saved before ReleaseActor, which
    // destroys the old actor and clears m_Actor; the saved values overwrite the defaults set
    // above.
    if (m_Actor != nullptr)
    {
        // Mass, inertia, centre of mass, velocities, damping, flags and solver settings go
        // with the body into the other scene.
        m_Actor->saveBodyToDesc(body);
        ReleaseActor();
    }
    else
    {
        // Mass and inertia must be given explicitly, since the actor is created without shapes and
        // with density 0, which leaves the kit nothing to compute them from.
        body.mass = 1.0f;
        body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    }

    NxActorDesc desc;
    // The kit reads the body through this pointer during createActor, so the local descriptor has
    // to live until then. No pose is set here: Activate and OnAfterLoad place the actor
    // afterwards.
    desc.body = &body;
    desc.density = 0.0f;
    // Stored as an Object pointer, the base type, so that code reading the user data can cast back
    // from Object to the real class.
    desc.userData = static_cast<Object*>(this);
    m_Actor = scene->createActor(desc);
    m_InMainScene = active;
    // The group belongs to the actor and is not part of the saved body, so a new actor in the main
    // scene gets it again from the game object's current interest mask.
    if (m_Actor != nullptr && active)
        if (GameObject* gameObject = GetGameObject())
            OnEventInterestChanged(gameObject->GetEventInterestMask());
    // ReleaseActor deleted any former record, so a body that wants one gets a new record here,
    // marked as having no valid previous pose.
    UpdateInterpolationRecord();
}

// Destroys the actor in a fixed order: copy the collider list, detach the colliders, release the
// actor, clear the members, then let the colliders find a new home. Without an actor it only
// unlinks the depth node.
void Rigidbody::ReleaseActor()
{
    if (m_Actor != nullptr)
    {
        // Stays set until the last collider has been recreated; otherwise a collider looking for a
        // body could attach to this one again.
        m_Releasing = true;
        // The kit releases the shapes with the actor: their colliders forget them first, and
        // afterwards each finds a new home (another body, or a static actor of its own).
        const UInt32 count = m_Actor->getNbShapes();
        // The kit's shape array goes away with the actor, so the colliders are copied out first
        // for the second loop. With 8-byte pointers there are 250 slots: 249 colliders need 1992
        // bytes and stay on the stack, 250 reach 2000 and go to the heap.
        Collider* onStack[kStackSnapshotBytes / sizeof(Collider*)];
        std::vector<Collider*> onHeap;
        Collider** colliders = onStack;
        if (count * sizeof(Collider*) >= kStackSnapshotBytes)
        {
            onHeap.resize(count);
            colliders = onHeap.data();
        }
        NxShape* const* shapes = m_Actor->getShapes();
        for (UInt32 i = 0; i < count; i++)
        {
            // Null when the user data is not a collider; both loops skip such entries.
            colliders[i] = dynamic_object_cast<Collider>(static_cast<Object*>(shapes[i]->userData));
            if (colliders[i] != nullptr)
                colliders[i]->ClearShapeHandle();
        }
        m_Actor->getScene().releaseActor(*m_Actor);
        // Cleared before the colliders are recreated, so that none of them can reach the released
        // actor through GetActor.
        m_Actor = nullptr;
        m_InMainScene = false;
        for (UInt32 i = 0; i < count; i++)
            if (colliders[i] != nullptr)
                colliders[i]->RecreateAfterRigidbodyRelease(*this);
        // The record goes with the actor, since only a body in the main scene may have one.
        delete m_Interpolation;
        m_Interpolation = nullptr;
        m_Releasing = false;
    }
    m_DepthNode.Unlink();
}

// Brings the record in line with the mode, the scene and the manager. It can be called at any
// time: when the record already matches, nothing happens and the previous pose is kept.
void Rigidbody::UpdateInterpolationRecord()
{
    PhysicsManager* manager = GetPhysicsManager();
    const bool wanted = m_Interpolate != kNoInterpolation && IsInMainScene() && manager != nullptr;
    if (wanted && m_Interpolation == nullptr)
    {
        m_Interpolation = new InterpolationRecord(*this);
        manager->AddInterpolationRecord(m_Interpolation->node);
    }
    else if (!wanted && m_Interpolation != nullptr)
    {
        delete m_Interpolation;
        m_Interpolation = nullptr;
    }
}

// Files the body under its transform's depth in the hierarchy. Unlinking first allows repeated
// calls and moves the body when its depth has changed; a body outside the main scene ends up in no
// list.
void Rigidbody::AddToManager()
{
    m_DepthNode.Unlink();
    PhysicsManager* manager = GetPhysicsManager();
    Transform* transform = GetTransform();
    if (IsInMainScene() && manager != nullptr && transform != nullptr)
        manager->AddToDepthList(transform->GetDepth(), m_DepthNode);
}

void Rigidbody::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    GameObject* gameObject = GetGameObject();
    const bool active = gameObject != nullptr && gameObject->IsActive();
    // Transfer may have used the inactive scene because the game object was not in memory yet; now
    // its real state is known and the actor moves if needed.
    CreateActor(active);
    // Needed although CreateActor does the same: Transfer changes m_Interpolate without touching
    // the record, and CreateActor returns early when the scene is already right.
    UpdateInterpolationRecord();
    // An inactive body is not placed here; Activate does that when its turn comes.
    if (active)
        SetPoseFromTransform();
    if (!GetIsKinematic())
        m_TransformDriven = false;
    // Comes last because it needs the actor in its final scene; a move between scenes unlinks the
    // node.
    AddToManager();
}

void Rigidbody::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Interpolate = kNoInterpolation;
}

// The actor must be in the main scene before the colliders are told to recreate their shapes, and
// those shapes must exist before the body is placed and listed for the manager.
void Rigidbody::Activate()
{
    CreateActor(true);
    // Every collider of the hierarchy moves its shape onto the new actor.
    if (Transform* transform = GetTransform())
        transform->BroadcastMessageToSubtree(kForceRecreateCollider, MessagePayload::Empty());
    SetPoseFromTransform();
    AddToManager();
}

void Rigidbody::Deactivate(int mode)
{
    Super::Deactivate(mode);
    GameObject* gameObject = GetGameObject();
    // An object on its way out needs no parked actor; otherwise the actor moves to the inactive
    // scene and keeps its body state for the next Activate.
    if (gameObject == nullptr || gameObject->IsBeingDestroyed())
        ReleaseActor();
    else
        CreateActor(false);
    m_DepthNode.Unlink();
}

void Rigidbody::OnEventInterestChanged(int mask)
{
    if (m_Actor == nullptr)
        return;
    // The stronger interest wins: a mask with both stay and enter/exit gives group 2, enter/exit
    // alone gives 1, neither gives 0.
    NxActorGroup group = 0;
    if (mask & kCollisionStayInterest)
        group = 2;
    else if (mask & kCollisionEnterExitInterest)
        group = 1;
    m_Actor->setGroup(group);
}

// ---- Stored form ----
template <class TransferFunction> void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A remap pass deals with object references only, and none of the fields below is one, so it
    // must not create or move an actor.
    if (transfer.IsRemapPPtrTransfer())
        return;
    // Values go to and come from an actor in the right scene. The game object is not loaded
    // for this: one that is not in memory yet counts as inactive, and the after-load step
    // moves the actor where it belongs.
    GameObject* gameObject = nullptr;
    CreateActor(PeekGameObject(&gameObject) && gameObject != nullptr && gameObject->IsActive());

    // The values are read from the actor into locals first, so the same calls serve writing and
    // reading; only a read puts them back.
    float mass = GetMass();
    float drag = GetDrag();
    float angularDrag = GetAngularDrag();
    bool useGravity = GetUseGravity();
    bool isKinematic = GetIsKinematic();
    UInt8 interpolate = m_Interpolate;
    bool freezeRotation = GetFreezeRotation();
    transfer.Transfer(mass, "m_Mass", kDebugPropertyMask);
    transfer.Transfer(drag, "m_Drag", kDebugPropertyMask);
    transfer.Transfer(angularDrag, "m_AngularDrag", kDebugPropertyMask);
    transfer.Transfer(useGravity, "m_UseGravity", kDebugPropertyMask);
    transfer.Transfer(isKinematic, "m_IsKinematic");
    transfer.Transfer(interpolate, "m_Interpolate");
    transfer.Transfer(freezeRotation, "m_FreezeRotation");
    if (!transfer.IsReading())
        return;
    SetMass(mass);
    SetDrag(drag);
    SetAngularDrag(angularDrag);
    ApplyUseGravity(useGravity);
    ApplyIsKinematic(isKinematic);
    // The record follows in the after-load step.
    m_Interpolate = interpolate;
    // The Apply versions used here change the actor without marking the object as changed, which
    // is left to the public setters.
    ApplyFreezeRotation(freezeRotation);
}

// ---- Pose ----
void Rigidbody::SetPoseFromTransform()
{
    Transform* transform = GetTransform();
    if (m_Actor == nullptr || transform == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    transform->GetWorldPositionAndRotation(position, rotation);
    if (!CheckFinite(position, __LINE__) || !CheckFinite(rotation, __LINE__))
        return;
    const NxMat34 pose = NxMat34::FromQuat(rotation, position);
    m_Actor->setGlobalPose(pose);
    if (GetIsKinematic())
    {
        // Sets the kinematic target to the same pose; a target left from an earlier move would
        // otherwise pull the body away in the next step.
        m_Actor->moveGlobalPose(pose);
        m_TransformDriven = true;
    }
}

// The jump must not be shown as motion: while the flag is set the body is not blended between its
// old and new pose.
void Rigidbody::MarkTeleported()
{
    if (m_Interpolation != nullptr)
        m_Interpolation->noValidPreviousPose = true;
}

// The actor's pose comes first because the transform may show an interpolated pose between steps.
Vector3f Rigidbody::GetPosition() const
{
    if (m_Actor != nullptr)
        return m_Actor->getGlobalPosition();
    Transform* transform = GetTransform();
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

Quaternionf Rigidbody::GetRotation() const
{
    if (m_Actor != nullptr)
        return m_Actor->getGlobalOrientationQuat();
    Transform* transform = GetTransform();
    return transform != nullptr ? transform->GetRotation() : Quaternionf::identity;
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    if (!CheckFinite(position, __LINE__) || m_Actor == nullptr)
        return;
    if (GetIsKinematic())
    {
        // Both calls are needed for a kinematic body: the first places it now, the second replaces
        // any pending target so that it stays there.
        m_Actor->setGlobalPosition(position);
        m_Actor->moveGlobalPosition(position);
        // The pose now comes from the caller, not from the transform, so the transform is no
        // longer authoritative.
        m_TransformDriven = false;
        return;
    }
    MarkTeleported();
    m_Actor->setGlobalPosition(position);
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (!CheckFinite(rotation, __LINE__) || m_Actor == nullptr)
        return;
    if (GetIsKinematic())
    {
        m_Actor->setGlobalOrientationQuat(rotation);
        m_Actor->moveGlobalOrientationQuat(rotation);
        m_TransformDriven = false;
        return;
    }
    MarkTeleported();
    m_Actor->setGlobalOrientationQuat(rotation);
}

// For a kinematic body this sets only a target, to be reached in the next step. A dynamic body
// jumps at once, but unlike in SetPosition the interpolation record stays valid.
void Rigidbody::MovePosition(const Vector3f& position)
{
    if (!CheckFinite(position, __LINE__) || m_Actor == nullptr)
        return;
    if (GetIsKinematic())
    {
        m_Actor->moveGlobalPosition(position);
        m_TransformDriven = false;
    }
    else
        m_Actor->setGlobalPosition(position);
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    if (!CheckFinite(rotation, __LINE__) || m_Actor == nullptr)
        return;
    if (GetIsKinematic())
    {
        m_Actor->moveGlobalOrientationQuat(rotation);
        m_TransformDriven = false;
    }
    else
        m_Actor->setGlobalOrientationQuat(rotation);
}

// Passes on to the actor only the parts of the pose that changed. Mask 1 sends the position, 2 the
// rotation, 3 or 8 the full pose; 16 alone names no pose change and does nothing.
void Rigidbody::TransformChanged(int mask)
{
    Transform* transform = GetTransform();
    if (m_Actor == nullptr || transform == nullptr)
        return;
    // A change of scale or parent can alter both parts of the world pose, so bit 8 counts as a
    // full change.
    const bool full =
        (mask & Transform::kPositionAndRotationChanged) == Transform::kPositionAndRotationChanged || (mask & 8) != 0;
    const bool rotation = full || (mask & Transform::kRotationChanged) != 0;
    const bool position = full || (mask & Transform::kPositionChanged) != 0;
    if (!rotation && !position)
        return;
    Vector3f worldPosition;
    Quaternionf worldRotation;
    transform->GetWorldPositionAndRotation(worldPosition, worldRotation);
    // Only the parts about to be written are checked, so a bad rotation does not hold up a move of
    // the position alone.
    if ((position && !CheckFinite(worldPosition, __LINE__)) || (rotation && !CheckFinite(worldRotation, __LINE__)))
        return;

    if (GetIsKinematic())
    {
        // Animation inside the fixed step moves the body only through targets, so that it
        // pushes what is in its way.
        const bool teleport = (mask & 16) == 0;
        if (full)
        {
            const NxMat34 pose = NxMat34::FromQuat(worldRotation, worldPosition);
            if (teleport)
                m_Actor->setGlobalPose(pose);
            m_Actor->moveGlobalPose(pose);
        }
        else if (rotation)
        {
            if (teleport)
                m_Actor->setGlobalOrientationQuat(worldRotation);
            m_Actor->moveGlobalOrientationQuat(worldRotation);
        }
        else
        {
            if (teleport)
                m_Actor->setGlobalPosition(worldPosition);
            m_Actor->moveGlobalPosition(worldPosition);
        }
        // Set for targets as well: the pose came from the transform, which stays authoritative.
        m_TransformDriven = true;
        return;
    }
    if (full)
        m_Actor->setGlobalPose(NxMat34::FromQuat(worldRotation, worldPosition));
    else if (rotation)
        m_Actor->setGlobalOrientationQuat(worldRotation);
    else
        m_Actor->setGlobalPosition(worldPosition);
    // Reached by dynamic bodies only, whose actor has just jumped to the transform.
    MarkTeleported();
}

// ---- Motion ----
Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getLinearVelocity() : Vector3f::zero;
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (CheckFinite(velocity, __LINE__) && m_Actor != nullptr)
        m_Actor->setLinearVelocity(velocity);
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getAngularVelocity() : Vector3f::zero;
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (CheckFinite(velocity, __LINE__) && m_Actor != nullptr)
        m_Actor->setAngularVelocity(velocity);
}

float Rigidbody::GetDrag() const
{
    return m_Actor != nullptr ? m_Actor->getLinearDamping() : 0.0f;
}

void Rigidbody::SetDrag(float drag)
{
    if (m_Actor != nullptr)
        m_Actor->setLinearDamping(drag);
    // Marked as changed even without an actor, because the drag is a stored property; velocities
    // are not stored and do not do this.
    SetDirty();
}

float Rigidbody::GetAngularDrag() const
{
    return m_Actor != nullptr ? m_Actor->getAngularDamping() : kDefaultAngularDamping;
}

void Rigidbody::SetAngularDrag(float drag)
{
    if (m_Actor != nullptr)
        m_Actor->setAngularDamping(drag);
    SetDirty();
}

Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const
{
    return m_Actor != nullptr ? m_Actor->getPointVelocity(worldPoint) : Vector3f::zero;
}

Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& localPoint) const
{
    return m_Actor != nullptr ? m_Actor->getLocalPointVelocity(localPoint) : Vector3f::zero;
}

// ---- Mass ----
float Rigidbody::GetMass() const
{
    return m_Actor != nullptr ? m_Actor->getMass() : 1.0f;
}

// Changes the total mass without marking the object as changed. What happens to the inertia
// depends on m_AutomaticMass and on the shapes present.
void Rigidbody::ApplyMass(float mass)
{
    if (m_Actor == nullptr)
        return;
    // Spread over the shapes while the mass distribution is automatic and there is a solid
    // shape to spread it over; otherwise only the total changes.
    if (m_AutomaticMass)
    {
        const UInt32 count = m_Actor->getNbShapes();
        NxShape* const* shapes = m_Actor->getShapes();
        for (UInt32 i = 0; i < count; i++)
            if (IsSolid(*shapes[i]))
            {
                // The arguments are density and total mass, and one of them is zero: here the kit
                // scales the result to the given total. One solid shape is enough to take this
                // path.
                m_Actor->updateMassFromShapes(0.0f, mass);
                return;
            }
    }
    m_Actor->setMass(mass);
}

void Rigidbody::SetMass(float mass)
{
    SetDirty();
    ApplyMass(mass);
}

void Rigidbody::RecomputeMassFromShapes()
{
    // Passing the present mass as the total keeps the mass and lets the kit work out centre of
    // mass and inertia again from the shapes.
    if (m_Actor != nullptr)
        m_Actor->updateMassFromShapes(0.0f, m_Actor->getMass());
}

void Rigidbody::SetDensity(float density)
{
    // The other way round from ApplyMass: the density is given and the total mass follows from the
    // shapes' volume.
    if (m_Actor != nullptr)
        m_Actor->updateMassFromShapes(density, 0.0f);
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    return m_Actor != nullptr ? m_Actor->getCMassLocalPosition() : Vector3f::zero;
}

void Rigidbody::SetCenterOfMass(const Vector3f& center)
{
    if (!CheckFinite(center, __LINE__) || m_Actor == nullptr)
        return;
    m_Actor->setCMassOffsetLocalPosition(center);
    // From now on SetMass changes only the total; spreading it over the shapes would replace the
    // centre set here.
    m_AutomaticMass = false;
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
    if (m_Actor != nullptr)
        return m_Actor->getCMassGlobalPosition();
    Transform* transform = GetTransform();
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    return m_Actor != nullptr ? m_Actor->getMassSpaceInertiaTensor() : Vector3f(1.0f, 1.0f, 1.0f);
}

void Rigidbody::SetInertiaTensor(const Vector3f& tensor)
{
    if (!CheckFinite(tensor, __LINE__) || m_Actor == nullptr)
        return;
    m_Actor->setMassSpaceInertiaTensor(tensor);
    // As with the centre of mass, a later SetMass must not overwrite the tensor set by hand.
    m_AutomaticMass = false;
}

Quaternionf Rigidbody::GetInertiaTensorRotation() const
{
    // The kit keeps this orientation as a matrix, so it is converted here and back again in the
    // setter.
    return m_Actor != nullptr ? QuaternionFromRotationMatrix(m_Actor->getCMassLocalOrientation())
                              : Quaternionf::identity;
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
    if (!CheckFinite(rotation, __LINE__) || m_Actor == nullptr)
        return;
    m_Actor->setCMassOffsetLocalOrientation(RotationMatrix3x3FromQuaternion(rotation));
    m_AutomaticMass = false;
}

// ---- Flags ----
bool Rigidbody::GetUseGravity() const
{
    // The kit's flag has the opposite sense, hence the negation; without an actor the answer is
    // true, as for a new body.
    return m_Actor == nullptr || !m_Actor->readBodyFlag(NX_BF_DISABLE_GRAVITY);
}

void Rigidbody::ApplyUseGravity(bool use)
{
    if (m_Actor == nullptr)
        return;
    if (use)
    {
        m_Actor->clearBodyFlag(NX_BF_DISABLE_GRAVITY);
        // A sleeping body is not simulated and would go on hanging in the air after gravity came
        // back.
        m_Actor->wakeUp(NX_SLEEP_INTERVAL);
    }
    else
        m_Actor->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
}

void Rigidbody::SetUseGravity(bool use)
{
    ApplyUseGravity(use);
    SetDirty();
}

bool Rigidbody::GetIsKinematic() const
{
    return m_Actor != nullptr && m_Actor->readBodyFlag(NX_BF_KINEMATIC);
}

void Rigidbody::ApplyIsKinematic(bool kinematic)
{
    if (m_Actor != nullptr)
    {
        if (kinematic)
            m_Actor->raiseBodyFlag(NX_BF_KINEMATIC);
        else
            m_Actor->clearBodyFlag(NX_BF_KINEMATIC);
    }
    UpdateInterpolationRecord();
    // Whichever way the mode changes, the transform becomes authoritative only when it next places
    // the kinematic body.
    m_TransformDriven = false;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    ApplyIsKinematic(kinematic);
    SetDirty();
}

bool Rigidbody::GetFreezeRotation() const
{
    // True only with all three axes frozen: a body frozen about x and y alone answers false.
    return m_Actor != nullptr &&
           (m_Actor->readBodyFlag(NX_BF_FROZEN_ROT_X) && m_Actor->readBodyFlag(NX_BF_FROZEN_ROT_Y) &&
            m_Actor->readBodyFlag(NX_BF_FROZEN_ROT_Z));
}

void Rigidbody::ApplyFreezeRotation(bool freeze)
{
    if (m_Actor == nullptr)
        return;
    if (freeze)
        m_Actor->raiseBodyFlag(NX_BF_FROZEN_ROT);
    else
        m_Actor->clearBodyFlag(NX_BF_FROZEN_ROT);
}

void Rigidbody::SetFreezeRotation(bool freeze)
{
    ApplyFreezeRotation(freeze);
    SetDirty();
}

bool Rigidbody::GetDetectCollisions() const
{
    // The flag disables collisions, so it is negated; without an actor the answer is the default,
    // true.
    return m_Actor == nullptr || !m_Actor->readActorFlag(NX_AF_DISABLE_COLLISION);
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    if (m_Actor == nullptr)
        return;
    if (detect)
        m_Actor->clearActorFlag(NX_AF_DISABLE_COLLISION);
    else
        m_Actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
}

bool Rigidbody::GetUseConeFriction() const
{
    return m_Actor == nullptr || !m_Actor->readActorFlag(NX_AF_FORCE_CONE_FRICTION);
}

void Rigidbody::SetUseConeFriction(bool use)
{
    if (m_Actor == nullptr)
        return;
    if (use)
        m_Actor->clearActorFlag(NX_AF_FORCE_CONE_FRICTION);
    else
        m_Actor->raiseActorFlag(NX_AF_FORCE_CONE_FRICTION);
}

void Rigidbody::SetInterpolation(int mode)
{
    m_Interpolate = (UInt8)mode;
    // Takes effect at once: a non-zero mode gets a record if the body is in the main scene, and
    // zero deletes it.
    UpdateInterpolationRecord();
}

// ---- Forces ----
void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    // The last argument wakes a sleeping body, which would not react to the force otherwise.
    // Kinematic bodies follow their targets, so forces are left out for them.
    if (CheckFinite(force, __LINE__) && m_Actor != nullptr && !GetIsKinematic())
        m_Actor->addForce(force, (NxForceMode)mode, true);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int mode)
{
    if (CheckFinite(force, __LINE__) && m_Actor != nullptr && !GetIsKinematic())
        m_Actor->addLocalForce(force, (NxForceMode)mode, true);
}

void Rigidbody::AddTorque(const Vector3f& torque, int mode)
{
    if (CheckFinite(torque, __LINE__) && m_Actor != nullptr && !GetIsKinematic())
        m_Actor->addTorque(torque, (NxForceMode)mode, true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode)
{
    if (CheckFinite(torque, __LINE__) && m_Actor != nullptr && !GetIsKinematic())
        m_Actor->addLocalTorque(torque, (NxForceMode)mode, true);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    // Both vectors must be finite; one bad value drops the whole call.
    if (!CheckFinite(force, __LINE__) || !CheckFinite(position, __LINE__))
        return;
    if (m_Actor != nullptr && !GetIsKinematic())
        m_Actor->addForceAtPos(force, position, (NxForceMode)mode, true);
}

// Pushes the body away from a centre, at the nearest point of its bounds and weaker with distance.
// With force 100, radius 10 and a nearest point 4 away, k is 0.4, the falloff 0.6 and the push 60.
void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode)
{
    // Raising the centre's height below the body tilts the push upwards.
    const Vector3f lowered(position.x, position.y - upwardsModifier, position.z);
    float sqrDistance = 0.0f;
    // The distance for the falloff is measured from the real centre; the lowered one changes only
    // the direction and the point where the push acts. A centre at height 2 with a modifier of 3
    // is lowered to -1.
    Vector3f closest = ClosestPointOnBounds(position, &sqrDistance);
    if (upwardsModifier != 0.0f)
        closest = ClosestPointOnBounds(lowered);

    float falloff = 1.0f;
    // A radius of practically zero means no falloff: the full force acts at any distance, and the
    // division is avoided.
    if (radius > 0.00001f)
    {
        const float k = std::sqrt(sqrDistance) / radius;
        falloff = k > 1.0f ? 0.0f : 1.0f - k;
    }
    Vector3f direction = closest - lowered;
    const float length = Magnitude(direction);
    // When the lowered centre coincides with the closest point, for instance inside the bounds,
    // there is no direction to normalise, so the push goes straight up.
    direction = length > 0.00001f ? direction / length : Vector3f(0.0f, 1.0f, 0.0f);
    AddForceAtPosition(direction * falloff * force, closest, mode);
}

// Tries the world box of each shape, triggers included, and keeps the nearest point. The distance
// handed back is squared; AddExplosionForce takes the root.
Vector3f Rigidbody::ClosestPointOnBounds(const Vector3f& position, float* sqrDistance) const
{
    const UInt32 count = m_Actor != nullptr ? m_Actor->getNbShapes() : 0;
    if (count == 0)
    {
        const Vector3f center = GetWorldCenterOfMass();
        if (sqrDistance != nullptr)
            *sqrDistance = SqrMagnitude(center - position);
        return center;
    }
    Vector3f best = position;
    float bestDistance = Vector3f::infinity;
    NxShape* const* shapes = m_Actor->getShapes();
    for (UInt32 i = 0; i < count; i++)
    {
        NxBounds3 bounds;
        shapes[i]->getWorldBounds(bounds);
        // The kit gives corners, the box wants centre and half size: min (0,0,0) and max (2,4,6)
        // become centre (1,2,3) and extents (1,2,3).
        const AABB box((bounds.min + bounds.max) * 0.5f, (bounds.max - bounds.min) * 0.5f);
        Vector3f point;
        float distance;
        ClosestPointInAABB(position, box, point, distance);
        // The comparison is strict, so of two equally near shapes the first one keeps its point.
        if (distance < bestDistance)
        {
            best = point;
            bestDistance = distance;
        }
    }
    if (sqrDistance != nullptr)
        *sqrDistance = bestDistance;
    return best;
}

// ---- Sleep and solver ----
void Rigidbody::Sleep()
{
    if (m_Actor != nullptr)
        m_Actor->putToSleep();
}

bool Rigidbody::IsSleeping() const
{
    return m_Actor != nullptr && m_Actor->isSleeping();
}

void Rigidbody::WakeUp()
{
    // Restarts the same sleep interval that a new body gets in CreateActor.
    if (m_Actor != nullptr)
        m_Actor->wakeUp(NX_SLEEP_INTERVAL);
}

int Rigidbody::GetSolverIterationCount() const
{
    return m_Actor != nullptr ? (int)m_Actor->getSolverIterationCount() : 0;
}

// Like the sleep and angular velocity limits below, this lives in the actor alone: Transfer does
// not store it, but it goes along when the body is saved for a move to the other scene.
void Rigidbody::SetSolverIterationCount(int count)
{
    if (m_Actor != nullptr)
        m_Actor->setSolverIterationCount((UInt32)count);
}

float Rigidbody::GetSleepVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getSleepLinearVelocity() : 0.0f;
}

void Rigidbody::SetSleepVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setSleepLinearVelocity(velocity);
}

float Rigidbody::GetSleepAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getSleepAngularVelocity() : 0.0f;
}

void Rigidbody::SetSleepAngularVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setSleepAngularVelocity(velocity);
}

float Rigidbody::GetMaxAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getMaxAngularVelocity() : 0.0f;
}

void Rigidbody::SetMaxAngularVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setMaxAngularVelocity(velocity);
}
