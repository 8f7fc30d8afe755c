/*
 * Drives one wheel shape of the physics kit from stored settings and reads its motion and ground
 * contact back. Create turns the fields into a shape descriptor; after that each setter stores its
 * value and, if GetWheelShape finds a shape, sends the same conversion to it and wakes the body.
 * Sizes are stored unscaled and pass through ScaledSize on the way to the kit. Torques, steering,
 * axle speed and contacts have no field here and go straight to or from the shape.
 */
#include "Runtime/Dynamics/WheelCollider.h"

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "External/PhysicsKit/NxWheelShape.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/FloatMath.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(WheelCollider)
IMPLEMENT_OBJECT_SERIALIZE(WheelCollider)

namespace
{
const float kSmallestMass = 0.00001f;
// The wake counter of a wheel's body: 0x3ECCCCCC.
const float kWakeCounter = 0.39999998f;
// The scene's extra material made for wheels: the tire functions give the grip.
const NxMaterialIndex kWheelMaterialIndex = 2;
const UInt32 kWheelFlags = 6;
const UInt32 kWheelShapeFlags = 8;

// The cast holds because the callback is registered for this class's ID only. The payload's
// integer is the mask of what changed in the transform.
void OnWheelTransformChanged(Object* receiver, int, MessagePayload* payload)
{
    static_cast<WheelCollider*>(receiver)->TransformChanged(payload->GetInt());
}

// Create and the friction setters share this conversion, so a curve means the same to a new shape
// and to a live one.
NxTireFunctionDesc TireFunction(const WheelFrictionCurve& curve)
{
    NxTireFunctionDesc f;
    f.extremumSlip = curve.extremumSlip;
    f.extremumValue = curve.extremumValue;
    f.asymptoteSlip = curve.asymptoteSlip;
    f.asymptoteValue = curve.asymptoteValue;
    f.stiffnessFactor = curve.stiffnessFactor;
    return f;
}

NxSpringDesc Suspension(const JointSpring& spring)
{
    NxSpringDesc s;
    s.spring = spring.spring;
    s.damper = spring.damper;
    // The joint spring's target position becomes the kit's target value, without any scaling.
    s.targetValue = spring.targetPosition;
    return s;
}

// Only the Y scale counts, so stretching the object along X or Z leaves the wheel's size alone. A
// size of 0.5 under a Y scale of -2 gives 1, and a Y scale of 0 gives the smallest collider size
// instead of 0.
float ScaledSize(float size, float scaleY)
{
    const float scaled = std::fabs(size * scaleY);
    return scaled < kSmallestColliderSize ? kSmallestColliderSize : scaled;
}
} // namespace

void WheelCollider::InitializeClass()
{
    // The handler calls through WheelCollider, so a transform change reaches the version of
    // TransformChanged that also wakes the body.
    GameObject::AddClassMessageCallback(ClassID_WheelCollider, kTransformChanged, &OnWheelTransformChanged,
                                        kTransformChanged.parameterClassName);
}

template <class TransferFunction> void WheelCollider::Transfer(TransferFunction& transfer)
{
    // A wheel is never a trigger and has no material of its own: those collider fields are
    // not part of its data.
    Component::Transfer(transfer);
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Radius, "m_Radius", kDebugPropertyMask);
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance", kDebugPropertyMask);
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring", kDebugPropertyMask);
    transfer.Transfer(m_Mass, "m_Mass", kDebugPropertyMask);
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction");
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction");
}

NxWheelShape* WheelCollider::GetWheelShape() const
{
    // Null both without a shape and when the shape is of another kind, so callers need just this
    // one test before they use wheel calls.
    return m_Shape != nullptr ? m_Shape->isWheel() : nullptr;
}

float WheelCollider::GetScaledRadius() const
{
    return ScaledSize(m_Radius, GetLossyScale().y);
}

float WheelCollider::GetScaledSuspensionDistance() const
{
    return ScaledSize(m_SuspensionDistance, GetLossyScale().y);
}

void WheelCollider::WakeBody() const
{
    // A wheel on a static actor has no motion to wake, so only dynamic actors get the call.
    if (m_Shape != nullptr && m_Shape->getActor().isDynamic())
        m_Shape->getActor().wakeUp(kWakeCounter);
}

void WheelCollider::Create()
{
    // Torques and steering set on the old shape go with it: nothing below copies them to the new
    // descriptor.
    if (m_Shape != nullptr)
        ReleaseShape();
    NxWheelShapeDesc desc;
    desc.shapeFlags = kWheelShapeFlags;
    desc.radius = GetScaledRadius();
    desc.suspensionTravel = GetScaledSuspensionDistance();
    desc.suspension = Suspension(m_SuspensionSpring);
    // The limit is applied here as well as in SetMass, because Transfer writes m_Mass without
    // going through the setter. A mass of 20 gives 0.05, and a mass of 0 gives 100000 instead of a
    // division by zero.
    desc.inverseWheelMass = 1.0f / (m_Mass < kSmallestMass ? kSmallestMass : m_Mass);
    desc.wheelFlags = kWheelFlags;
    // Forward friction acts along the rolling direction, which the kit spells "longitudal";
    // sideways friction is its lateral force.
    desc.longitudalTireForceFunction = TireFunction(m_ForwardFriction);
    desc.lateralTireForceFunction = TireFunction(m_SidewaysFriction);
    desc.materialIndex = kWheelMaterialIndex;
    // Set before the shape is made, so a trigger flag left on the base collider doesn't stay with
    // the wheel.
    m_IsTrigger = false;
    CreateShapeFromDesc(desc, true);
}

void WheelCollider::ScaleChanged()
{
    NxWheelShape* wheel = GetWheelShape();
    if (wheel == nullptr)
        return;
    // Radius and suspension travel both depend on the Y scale, so both have to be sent again.
    wheel->setRadius(GetScaledRadius());
    wheel->setSuspensionTravel(GetScaledSuspensionDistance());
    WakeBody();
}

bool WheelCollider::GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const
{
    return GetRelativePoseWithCenter(transform, bodyTransform, m_Center, pose);
}

void WheelCollider::UpdateStaticPose()
{
    UpdateStaticPoseWithCenter(m_Center);
}

void WheelCollider::TransformChanged(int mask)
{
    // Nothing to pose or wake yet. Create reads the scale afresh, so a change skipped here isn't
    // lost to the wheel's size.
    if (m_Shape == nullptr)
        return;
    // The base re-poses the shape and, for a scale change, resizes it through ScaleChanged.
    Collider::TransformChanged(mask);
    WakeBody();
}

// ---- Stored settings ----
void WheelCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    SetDirty();
    if (m_Shape != nullptr)
    {
        // The mask leaves scale out, since moving the center doesn't change the wheel's size.
        TransformChanged(Transform::kPositionAndRotationChanged);
        WakeBody();
    }
}

void WheelCollider::SetRadius(float radius)
{
    // The field keeps the value as given and the kit gets the scaled one: 0.5 under a Y scale of 2
    // is sent as 1, while GetRadius still returns 0.5.
    m_Radius = radius;
    SetDirty();
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setRadius(GetScaledRadius());
        WakeBody();
    }
}

void WheelCollider::SetSuspensionDistance(float distance)
{
    m_SuspensionDistance = distance;
    SetDirty();
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setSuspensionTravel(GetScaledSuspensionDistance());
        WakeBody();
    }
}

void WheelCollider::SetSuspensionSpring(const JointSpring& spring)
{
    m_SuspensionSpring = spring;
    SetDirty();
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setSuspension(Suspension(spring));
        WakeBody();
    }
}

void WheelCollider::SetMass(float mass)
{
    // The limited value is what gets stored, so SetMass(0) makes GetMass return 0.00001, and the
    // inverse below can't divide by zero.
    m_Mass = mass < kSmallestMass ? kSmallestMass : mass;
    SetDirty();
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setInverseWheelMass(1.0f / m_Mass);
        WakeBody();
    }
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve)
{
    m_ForwardFriction = curve;
    SetDirty();
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setLongitudalTireForceFunction(TireFunction(curve));
        WakeBody();
    }
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve)
{
    m_SidewaysFriction = curve;
    SetDirty();
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setLateralTireForceFunction(TireFunction(curve));
        WakeBody();
    }
}

// ---- What lives in the kit's shape ----
float WheelCollider::GetMotorTorque() const
{
    NxWheelShape* wheel = GetWheelShape();
    return wheel != nullptr ? wheel->getMotorTorque() : 0.0f;
}

void WheelCollider::SetMotorTorque(float torque)
{
    // Without a wheel shape the torque is dropped, so it has to be set after Create. Nothing is
    // marked dirty either, as no stored field changes.
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setMotorTorque(torque);
        WakeBody();
    }
}

float WheelCollider::GetBrakeTorque() const
{
    NxWheelShape* wheel = GetWheelShape();
    return wheel != nullptr ? wheel->getBrakeTorque() : 0.0f;
}

void WheelCollider::SetBrakeTorque(float torque)
{
    if (NxWheelShape* wheel = GetWheelShape())
    {
        wheel->setBrakeTorque(torque);
        WakeBody();
    }
}

float WheelCollider::GetSteerAngle() const
{
    NxWheelShape* wheel = GetWheelShape();
    // The kit works in radians. Halving, dividing by pi and multiplying by 360 is the same as 180
    // / pi, so 0.5236 reads as about 30 degrees.
    return wheel != nullptr ? wheel->getSteerAngle() * 0.5f / 3.1415927f * 360.0f : 0.0f;
}

void WheelCollider::SetSteerAngle(float degrees)
{
    if (NxWheelShape* wheel = GetWheelShape())
    {
        // The reverse of GetSteerAngle: 30 degrees goes to the kit as about 0.5236.
        wheel->setSteerAngle(degrees * kDegreesToRadians);
        WakeBody();
    }
}

float WheelCollider::GetRpm() const
{
    NxWheelShape* wheel = GetWheelShape();
    // Radians per second over one full turn gives turns per second, and times 60 turns per minute:
    // an axle speed of 12.566371 reads as 120.
    return wheel != nullptr ? wheel->getAxleSpeed() / 6.2831855f * 60.0f : 0.0f;
}

bool WheelCollider::IsGrounded() const
{
    NxWheelShape* wheel = GetWheelShape();
    // Needed only because the contact query fills a record; the answer rests on the returned shape
    // alone.
    NxWheelContactData contact;
    return wheel != nullptr && wheel->getContact(contact) != nullptr;
}

bool WheelCollider::GetGroundHit(WheelGroundHit& hit) const
{
    NxWheelShape* wheel = GetWheelShape();
    if (wheel == nullptr)
        return false;
    NxWheelContactData contact;
    NxShape* ground = wheel->getContact(contact);
    if (ground == nullptr)
        return false;
    hit.point = contact.contactPoint;
    hit.normal = contact.contactNormal;
    hit.forwardDirection = contact.longitudalDirection;
    hit.sidewaysDirection = contact.lateralDirection;
    hit.force = contact.contactForce;
    hit.forwardSlip = contact.longitudalSlip;
    hit.sidewaysSlip = contact.lateralSlip;
    // The user data is a void pointer, so it is taken back as Object first and then cast by the
    // engine's own type check. The record holds a plain pointer and doesn't keep the collider
    // alive.
    hit.collider = dynamic_object_cast<Collider>(static_cast<Object*>(ground->userData));
    return true;
}

void WheelCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObject();
    AABB bounds;
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        // Going through the setters also updates a shape that already exists.
        SetCenter(bounds.GetCenter());
        SetRadius(bounds.GetExtent().y);
        // The suspension travel is a tenth of the radius: a Y extent of 0.5 gives radius 0.5 and
        // travel 0.05.
        SetSuspensionDistance(0.1f * bounds.GetExtent().y);
    }
    else
    {
        SetCenter(Vector3f::zero);
        SetRadius(1.0f);
        SetSuspensionDistance(0.1f);
    }
    m_SuspensionSpring = JointSpring();
    m_SuspensionSpring.spring = 1.0f;
    SetMass(1.0f);
    // These numbers differ from the struct's own defaults, but value times stiffness comes out
    // equal: 20000 * 1 here and 0.02 * 1000000 there, and 10000 for the asymptote in both.
    WheelFrictionCurve curve;
    curve.extremumSlip = 1.0f;
    curve.extremumValue = 20000.0f;
    curve.asymptoteSlip = 2.0f;
    curve.asymptoteValue = 10000.0f;
    curve.stiffnessFactor = 1.0f;
    SetForwardFriction(curve);
    SetSidewaysFriction(curve);
}
