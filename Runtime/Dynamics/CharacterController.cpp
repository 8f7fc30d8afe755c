/*
 * Drives an upright capsule through the scene with the kit's character controller and keeps the
 * game object's transform in step with it. Create builds the kit controller from the settings and
 * links it into gControllers; ReleaseShape undoes that. Move sweeps the capsule while gHitReport
 * collects what it touches, places the transform, and then has DispatchHits send the hits to
 * scripts; SimpleMove adds gravity on top of Move. UpdateControllerTransforms walks gControllers
 * to copy the kit's positions onto the transforms, and TransformChanged carries outside changes of
 * position and scale the other way.
 */
#include "Runtime/Dynamics/CharacterController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "External/PhysicsKit/NxController.h"
#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatMath.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(CharacterController)
IMPLEMENT_OBJECT_SERIALIZE(CharacterController)

namespace
{

// A shape hit of a move, kept until the move is over: scripts run after the kit's sweep,
// never inside it, and find the controller and collider again by instance ID.
struct ControllerHit
{
    SInt32 controllerID;
    SInt32 colliderID;
    Vector3f point;
    Vector3f normal;
    Vector3f direction;
    float length;
};

// The one hit report of every controller: it only collects. Moves made by the receivers of
// a move's hits append after that move's records and take their own out again.
class ControllerHitReport final : public NxUserControllerHitReport
{
public:
    NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override
    {
        // Create stores userData as Object*, so the void pointer has to be read back as exactly
        // that type.
        Object* controller = hit.controller != nullptr ? static_cast<Object*>(hit.controller->userData) : nullptr;
        Object* collider = hit.shape != nullptr ? static_cast<Object*>(hit.shape->userData) : nullptr;
        if (controller == nullptr)
            return NX_ACTION_NONE;
        // A collider ID of 0 marks a shape with no object behind it; the hit is still recorded.
        hits.push_back(ControllerHit{controller->GetInstanceID(), collider != nullptr ? collider->GetInstanceID() : 0,
                                     Vector3f((float)hit.worldPos.x, (float)hit.worldPos.y, (float)hit.worldPos.z),
                                     hit.worldNormal, hit.dir, hit.length});
        return NX_ACTION_NONE;
    }
    // Controllers bumping into each other stay silent.
    NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }

    std::vector<ControllerHit> hits;
};

ControllerHitReport gHitReport;
// Controllers that currently have a kit controller: Create links them, ReleaseShape and the
// destructor take them out.
IntrusiveList gControllers;

NxControllerManager& ControllerManager()
{
    static NxControllerManager* manager = NxCreateControllerManager();
    return *manager;
}

void OnControllerTransformChanged(Object* receiver, int, MessagePayload* payload)
{
    static_cast<CharacterController*>(receiver)->TransformChanged(payload->GetInt());
}

float CurrentDeltaTime()
{
    // Without a time manager the result is 0, which callers must take as no time passed: Move then
    // reports zero velocity and DispatchHits skips the push.
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

void SetField(MonoObject* object, MonoClass* klass, const char* name, void* value)
{
    // mono_field_set_value wants the object itself for a reference field but the address of the
    // value for a value type, so callers pass the two kinds differently. A field the class lacks
    // is skipped.
    if (MonoClassField* field = mono_class_get_field_from_name(klass, name))
        mono_field_set_value(object, field, value);
}
} // namespace

void CharacterController::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_CharacterController, kTransformChanged, &OnControllerTransformChanged,
                                        kTransformChanged.parameterClassName);
}

CharacterController::CharacterController() : m_Node(this) {}

CharacterController::~CharacterController()
{
    // The node has to leave the shared list before the object's memory goes, or
    // UpdateControllerTransforms would walk into a dead controller.
    m_Node.Unlink();
    if (m_Controller != nullptr)
        ReleaseShape();
}

template <class TransferFunction> void CharacterController::Transfer(TransferFunction& transfer)
{
    // The collider's material and trigger flag are not part of a controller's data.
    Component::Transfer(transfer);
    transfer.Transfer(m_Height, "m_Height", kDebugPropertyMask);
    transfer.Transfer(m_Radius, "m_Radius", kDebugPropertyMask);
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit", kDebugPropertyMask);
    transfer.Transfer(m_StepOffset, "m_StepOffset", kDebugPropertyMask);
    transfer.Transfer(m_SkinWidth, "m_SkinWidth", kDebugPropertyMask);
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
}

// ---- Sizes and poses ----
Vector3f CharacterController::GetWorldCenterPosition() const
{
    Transform* transform = GetTransform();
    if (transform == nullptr)
        return m_Center;
    // The offset is scaled but not rotated, since the capsule stays upright however the transform
    // is turned. Position (5, 0, 0), scale (1, 2, 1) and centre (0, 1, 0) give (5, 2, 0).
    // PlaceTransform subtracts the same offset, so the two must change together.
    const Vector3f scale = transform->GetLossyScale();
    return transform->GetPosition() + Vector3f(scale.x * m_Center.x, scale.y * m_Center.y, scale.z * m_Center.z);
}

// The axis is fixed to y, matching the up direction set in Create. Height 2 and radius 0.5 at unit
// scale give a radius of 0.5 and 2 - 1 = 1 between the sphere centres; a radius of 1 would leave
// 0, which is raised to the smallest size.
void CharacterController::GetScaledRadiusAndHeight(float& radius, float& height) const
{
    const Vector3f scale = GetLossyScale();
    float h = std::fabs(m_Height * scale.y);
    if (h < kSmallestColliderSize)
        h = kSmallestColliderSize;
    const float r = std::max(std::fabs(scale.x), std::fabs(scale.z)) * m_Radius;
    height = h - 2.0f * r;
    if (height < kSmallestColliderSize)
        height = kSmallestColliderSize;
    radius = r < kSmallestColliderSize ? kSmallestColliderSize : r;
}

void CharacterController::PushSize()
{
    if (m_Controller == nullptr)
        return;
    float radius, height;
    GetScaledRadiusAndHeight(radius, height);
    // The cast holds because Create makes its controllers from a capsule description only.
    NxCapsuleController* capsule = static_cast<NxCapsuleController*>(m_Controller);
    capsule->setRadius(radius);
    capsule->setHeight(height);
}

// Inverse of GetWorldCenterPosition: takes the scaled centre off the capsule's position to find
// where the transform belongs. Move passes false for notify, because a transform message arriving
// at TransformChanged would clear the fall speed after each step and gravity could not build up.
void CharacterController::PlaceTransform(const Vector3f& capsulePosition, bool notify)
{
    Transform* transform = GetTransform();
    if (transform == nullptr)
        return;
    const Vector3f scale = transform->GetLossyScale();
    const Vector3f position =
        capsulePosition - Vector3f(scale.x * m_Center.x, scale.y * m_Center.y, scale.z * m_Center.z);
    if (notify)
        transform->SetPosition(position);
    else
        transform->SetPositionSilently(position);
}

// ---- The kit controller ----
void CharacterController::Create()
{
    NxScene* scene = GetDynamicsScene();
    GameObject* gameObject = GetGameObject();
    if (scene == nullptr || gameObject == nullptr)
        return;
    NxCapsuleControllerDesc desc;
    desc.upDirection = NX_Y;
    desc.interactionFlag = NXIF_INTERACTION_USE_FILTER;
    // The kit compares cosines, so a larger angle gives a smaller number: 45 degrees becomes about
    // 0.707 and 90 degrees about 0.
    desc.slopeLimit = std::cos(m_SlopeLimit * kDegreesToRadians);
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.callback = &gHitReport;
    desc.userData = static_cast<Object*>(this);
    GetScaledRadiusAndHeight(desc.radius, desc.height);
    const Vector3f center = GetWorldCenterPosition();
    desc.position = NxExtendedVec3(center.x, center.y, center.z);

    // The description is complete by now, so the old controller can go. Both pointers are cleared
    // in case making the new one fails.
    if (m_Controller != nullptr)
    {
        ControllerManager().releaseController(*m_Controller);
        m_Controller = nullptr;
        m_Shape = nullptr;
    }
    m_Controller = ControllerManager().createController(scene, desc);
    if (m_Controller == nullptr)
    {
        // On a re-creation the node may still be linked from before, and the list should hold no
        // controller without a kit object.
        m_Node.Unlink();
        return;
    }
    NxActor* actor = m_Controller->getActor();
    if (actor != nullptr && actor->getNbShapes() > 0)
    {
        m_Shape = actor->getShapes()[0];
        m_Shape->userData = static_cast<Object*>(this);
        m_Shape->setGroup((NxCollisionGroup)gameObject->GetLayer());
    }
    // A new kit controller knows nothing of an earlier SetDetectCollisions, so the stored choice
    // is applied again.
    m_Controller->setCollision(m_DetectCollisions);
    gControllers.PushFront(m_Node);
    OnEventInterestChanged(gameObject->GetEventInterestMask());
}

// Does nothing when there is no kit controller, so repeated calls are harmless. The shape came
// from the controller's own actor, so its pointer is only dropped, not released separately.
void CharacterController::ReleaseShape()
{
    if (m_Controller == nullptr)
        return;
    ControllerManager().releaseController(*m_Controller);
    m_Controller = nullptr;
    m_Node.Unlink();
    m_Shape = nullptr;
}

void CharacterController::ScaleChanged()
{
    PushSize();
}

// Takes over changes made to the transform from outside. Bit 8 pushes the size again; a new
// position teleports the capsule without a sweep and ends any fall in progress. Rotation is left
// alone, as neither capsule nor centre turns with the transform.
void CharacterController::TransformChanged(int mask)
{
    if (m_Controller == nullptr)
        return;
    if (mask & 8)
        PushSize();
    if (mask & Transform::kPositionChanged)
    {
        const Vector3f center = GetWorldCenterPosition();
        m_Controller->setPosition(NxExtendedVec3(center.x, center.y, center.z));
        m_FallSpeed = 0.0f;
    }
}

// ---- Moving ----
UInt32 CharacterController::Move(const Vector3f& motion)
{
    // Without a kit controller (an inactive game object) there is nothing to move.
    if (m_Controller == nullptr)
        return 0;
    const NxExtendedVec3 before = m_Controller->getPosition();
    // The kit caches nearby geometry between moves; this makes it look again, so shapes changed
    // since the last move are taken into account.
    m_Controller->reportSceneChanged();
    // Marks where this move's records begin in the shared list; DispatchHits takes out everything
    // from here on.
    const size_t firstHit = gHitReport.hits.size();
    UInt32 flags = 0;
    m_Controller->move(motion, 0xFFFFFFFFu, m_MinMoveDistance, flags, 1.0f, nullptr);
    m_CollisionFlags = flags;
    // Landing ends the fall, so the next SimpleMove starts from zero instead of the speed gathered
    // in the air. An upward speed is kept.
    if ((flags & kCollidedBelow) && m_FallSpeed < 0.0f)
        m_FallSpeed = 0.0f;
    const NxExtendedVec3 after = m_Controller->getPosition();
    const Vector3f p0((float)before.x, (float)before.y, (float)before.z);
    const Vector3f p1((float)after.x, (float)after.y, (float)after.z);
    const float deltaTime = CurrentDeltaTime();
    // Measured from the distance really covered, not the motion asked for: 0.1 units in 0.02
    // seconds is a speed of 5, and a blocked move gives 0.
    m_Velocity = deltaTime > 0.0f ? (p1 - p0) * (1.0f / deltaTime) : Vector3f::zero;
    PlaceTransform(p1, false);
    // Comes last because receivers may move or even destroy this controller: all state is already
    // stored, and only the local flags are used afterwards.
    DispatchHits(firstHit, deltaTime);
    return flags;
}

bool CharacterController::SimpleMove(const Vector3f& speed)
{
    const float deltaTime = CurrentDeltaTime();
    PhysicsManager* physics = GetPhysicsManager();
    m_FallSpeed += deltaTime * (physics != nullptr ? physics->GetGravity().y : 0.0f);
    // On the ground the new speed counts; in the air the last grounded one carries on.
    if (m_CollisionFlags & kCollidedBelow)
        m_GroundedSpeed = Vector3f(speed.x, m_FallSpeed, speed.z);
    const Vector3f motion(m_GroundedSpeed.x, m_FallSpeed, m_GroundedSpeed.z);
    return (Move(motion * deltaTime) & kCollidedBelow) != 0;
}

void CharacterController::DispatchHits(size_t first, float deltaTime)
{
    std::vector<ControllerHit>& all = gHitReport.hits;
    if (first >= all.size())
        return;
    // Copied out and removed before any script runs: a receiver that calls Move grows and shrinks
    // the shared vector, which would break a loop running over it directly.
    const std::vector<ControllerHit> hits(all.begin() + (std::ptrdiff_t)first, all.end());
    all.resize(first);

    MonoManager* mono = GetMonoManagerPtr();
    MonoClass* hitClass = mono != nullptr ? mono->GetCommonClasses().controllerColliderHit : nullptr;
    for (const ControllerHit& hit : hits)
    {
        // A receiver may have destroyed the controller, its game object or what it touched.
        CharacterController* controller = dynamic_object_cast<CharacterController>(InstanceIDToObject(hit.controllerID));
        // All hits of one batch belong to the same controller, so once it is gone the remaining
        // ones have nobody to go to.
        if (controller == nullptr || controller->GetGameObject() == nullptr)
            return;
        Collider* collider = dynamic_object_cast<Collider>(InstanceIDToObject(hit.colliderID));
        MonoObject* record = hitClass != nullptr ? mono_object_new(mono_domain_get(), hitClass) : nullptr;
        if (record == nullptr)
            continue;
        Vector3f point = hit.point, normal = hit.normal, direction = hit.direction;
        float length = hit.length;
        // Starts at 0, so there is no push unless a receiver writes the field; the value is read
        // back after the message.
        SInt16 push = 0;
        SetField(record, hitClass, "m_Controller", ObjectToManaged(controller));
        SetField(record, hitClass, "m_Collider", ObjectToManaged(collider));
        SetField(record, hitClass, "m_Point", &point);
        SetField(record, hitClass, "m_Normal", &normal);
        SetField(record, hitClass, "m_MoveDirection", &direction);
        SetField(record, hitClass, "m_MoveLength", &length);
        SetField(record, hitClass, "m_Push", &push);
        controller->SendMessageToGameObject(kControllerColliderHit,
                                            MessagePayload{kMonoObjectPtrTypeName, reinterpret_cast<intptr_t>(record)});
        if (MonoClassField* field = mono_class_get_field_from_name(hitClass, "m_Push"))
            mono_field_get_value(record, field, &push);
        // The push acts on the collider as it is now, if it still has a shape.
        controller = dynamic_object_cast<CharacterController>(InstanceIDToObject(hit.controllerID));
        collider = dynamic_object_cast<Collider>(InstanceIDToObject(hit.colliderID));
        // Both objects were looked up again since the message may have destroyed them. The
        // positive time step also guards the division: a length of 0.05 in 0.02 seconds pushes
        // with 2.5.
        if (push != 0 && controller != nullptr && controller->m_Controller != nullptr && collider != nullptr &&
            collider->GetShape() != nullptr && deltaTime > 0.0f)
            controller->m_Controller->pushShape(*collider->GetShape(), point, direction, length / deltaTime);
    }
}

// Places each transform with notice so that other components follow, while this class's own
// handler is switched off: otherwise TransformChanged would teleport the capsule to the position
// just read and clear its fall speed. The handler must be switched on again on every way out.
void CharacterController::UpdateControllerTransforms()
{
    MessageHandler& handler = GetMessageHandler();
    handler.SetMessageEnabled(ClassID_CharacterController, kTransformChanged.messageID, false);
    ControllerManager().updateControllers();
    for (IntrusiveListNode* node = gControllers.First(); node != gControllers.End();)
    {
        // Read ahead, so the walk can go on if a listener of the new position takes this node out
        // of the list.
        IntrusiveListNode* next = node->GetNext();
        CharacterController* controller = node->GetOwner<CharacterController>();
        if (controller->m_Controller != nullptr)
        {
            // This is the kit's smoothed position, which may differ from the exact one that Move
            // works with.
            const NxExtendedVec3 p = controller->m_Controller->getFilteredPosition();
            controller->PlaceTransform(Vector3f((float)p.x, (float)p.y, (float)p.z), true);
        }
        node = next;
    }
    handler.SetMessageEnabled(ClassID_CharacterController, kTransformChanged.messageID, true);
}

// ---- Settings ----
void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    SetDirty();
    PushSize();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    SetDirty();
    PushSize();
}

void CharacterController::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // Create reads the new centre when it works out the position, so it has to be stored first.
    if (m_Controller != nullptr)
        Create();
    SetDirty();
}

void CharacterController::SetSlopeLimit(float degrees)
{
    m_SlopeLimit = degrees;
    SetDirty();
    // The kit takes the slope limit only when it makes the controller.
    if (m_Controller != nullptr)
        Create();
}

void CharacterController::SetStepOffset(float offset)
{
    m_StepOffset = offset;
    SetDirty();
    // Unlike the slope limit, this can be changed on the living controller, so no re-creation is
    // needed.
    if (m_Controller != nullptr)
        m_Controller->setStepOffset(offset);
}

void CharacterController::SetDetectCollisions(bool detect)
{
    // Not marked dirty, because Transfer does not save this flag.
    m_DetectCollisions = detect;
    if (m_Controller != nullptr)
        m_Controller->setCollision(detect);
}

void CharacterController::ResetToDefaults()
{
    Super::ResetToDefaults();
    float r = 0.5f;
    float h = 2.0f;
    GameObject* gameObject = GetGameObject();
    AABB bounds;
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        // The centre is reset to the origin below, so sizes are measured from there to the
        // positive side of the bounds: centre y 1 with extent y 1 gives a height of 4, reaching
        // from -2 to 2.
        const Vector3f& c = bounds.GetCenter();
        const Vector3f& e = bounds.GetExtent();
        r = std::max(c.x + e.x, c.z + e.z);
        h = 2.0f * (c.y + e.y);
    }
    // The fitted size stays: a reset capsule wraps what the game object shows.
    SetRadius(r);
    SetHeight(h);
    m_MinMoveDistance = 0.0f;
    // A radius of 0.5 gives a skin of 0.08; the floor of 0.01 takes over for radii below 0.0625.
    m_SkinWidth = std::max(0.16f * r, 0.01f);
    m_StepOffset = 0.3f;
    m_SlopeLimit = 90.0f;
    m_Center = Vector3f::zero;
}
