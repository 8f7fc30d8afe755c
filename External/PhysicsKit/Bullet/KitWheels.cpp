// Wheel shapes: a ray down the wheel's suspension finds the ground; the suspension spring,
// the motor and brake on the wheel's spin and the tire's grip turn into impulses on the
// wheel's actor before every solve.
#include <algorithm>
#include <cmath>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
// Slip is measured against at least this ground speed, so that a car at rest has a
// defined slip.
const float kSlipSpeedFloor = 1.0f;
} // namespace

// Equal slips are allowed, since Force then never enters its falling section and does not divide
// by their zero difference. A NaN slip fails the comparison.
static bool UsableTireFunction(const NxTireFunctionDesc& f)
{
    return FiniteNonNegative(f.extremumSlip) && std::isfinite(f.extremumValue) && f.asymptoteSlip >= f.extremumSlip &&
           std::isfinite(f.asymptoteSlip) && std::isfinite(f.asymptoteValue) && std::isfinite(f.stiffnessFactor);
}

static bool UsableSpring(const NxSpringDesc& s)
{
    // The target may be any finite number, negative ones included.
    return FiniteNonNegative(s.spring) && FiniteNonNegative(s.damper) && std::isfinite(s.targetValue);
}

// Settings and spin persist between sub-steps, while the contact and pending impulse are worked
// out anew by each Step. Step only computes the impulse; StepWheels applies it.
class KitWheelShape final : public NxWheelShape, public KitShape
{
public:
    KitWheelShape(KitActor& actor, const NxWheelShapeDesc& desc)
        : KitShape(actor, desc, new btSphereShape(desc.radius)), m_Radius(desc.radius), m_Travel(desc.suspensionTravel),
          m_Suspension(desc.suspension), m_Longitudal(desc.longitudalTireForceFunction),
          m_Lateral(desc.lateralTireForceFunction), m_InverseMass(desc.inverseWheelMass),
          m_MotorTorque(desc.motorTorque), m_BrakeTorque(desc.brakeTorque), m_SteerAngle(desc.steerAngle)
    {
        // From here on the scene steps this wheel; the destructor must unregister it, so the scene
        // has to outlive the wheel.
        actor.Scene().AddWheel(this);
    }
    ~KitWheelShape() override { m_Actor.Scene().RemoveWheel(this); }

    NxWheelShape* isWheel() override { return this; }
    bool RayOnly() const override { return true; }
    float Volume() const override { return 0.0f; }

    void setRadius(float radius) override
    {
        if (!KIT_FINITE(radius, "NxWheelShape::setRadius"))
            return;
        if (!(radius > 0.0f))
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxWheelShape::setRadius: the radius must be positive");
            return;
        }
        m_Radius = radius;
        ReplaceGeometry(new btSphereShape(radius));
    }
    float getRadius() const override { return m_Radius; }
    void setSuspensionTravel(float travel) override
    {
        if (!KIT_FINITE(travel, "NxWheelShape::setSuspensionTravel"))
            return;
        if (travel < 0.0f)
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxWheelShape::setSuspensionTravel: negative travel");
            return;
        }
        m_Travel = travel;
    }
    float getSuspensionTravel() const override { return m_Travel; }
    void setSuspension(const NxSpringDesc& spring) override
    {
        if (!UsableSpring(spring))
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxWheelShape::setSuspension: spring and damper must be finite, not negative");
            return;
        }
        m_Suspension = spring;
    }
    NxSpringDesc getSuspension() const override { return m_Suspension; }
    void setLongitudalTireForceFunction(const NxTireFunctionDesc& function) override
    {
        if (CheckTireFunction(function, "NxWheelShape::setLongitudalTireForceFunction: invalid tire function"))
            m_Longitudal = function;
    }
    void setLateralTireForceFunction(const NxTireFunctionDesc& function) override
    {
        if (CheckTireFunction(function, "NxWheelShape::setLateralTireForceFunction: invalid tire function"))
            m_Lateral = function;
    }
    void setInverseWheelMass(float inverseMass) override
    {
        if (!KIT_FINITE(inverseMass, "NxWheelShape::setInverseWheelMass"))
            return;
        // Zero is refused because Step divides by the inverse mass to get the wheel's inertia.
        if (!(inverseMass > 0.0f))
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxWheelShape::setInverseWheelMass: must be positive");
            return;
        }
        m_InverseMass = inverseMass;
    }
    float getInverseWheelMass() const override { return m_InverseMass; }
    void setMotorTorque(float torque) override
    {
        // The sign gives the direction of drive. For the brake torque below, only the size counts,
        // as DriveSpin takes its absolute value.
        if (KIT_FINITE(torque, "NxWheelShape::setMotorTorque"))
            m_MotorTorque = torque;
    }
    float getMotorTorque() const override { return m_MotorTorque; }
    void setBrakeTorque(float torque) override
    {
        if (KIT_FINITE(torque, "NxWheelShape::setBrakeTorque"))
            m_BrakeTorque = torque;
    }
    float getBrakeTorque() const override { return m_BrakeTorque; }
    void setSteerAngle(float angle) override
    {
        if (KIT_FINITE(angle, "NxWheelShape::setSteerAngle"))
            m_SteerAngle = angle;
    }
    float getSteerAngle() const override { return m_SteerAngle; }
    float getAxleSpeed() const override { return m_AxleSpeed; }
    NxShape* getContact(NxWheelContactData& contact) const override
    {
        // Without ground the caller's contact data is left untouched. m_Contact may still hold an
        // earlier touch, so m_ContactShape alone decides whether it is valid.
        if (m_ContactShape == nullptr)
            return nullptr;
        contact = m_Contact;
        return m_ContactShape;
    }

    // One sub-step of the wheel; wheelsOnActor shares the actor's mass among its wheels.
    void Step(float dt, UInt32 wheelsOnActor);
    // A shape going away is no longer the ground of any wheel.
    void ForgetGround(const KitShape& shape)
    {
        // Clears the pointer between steps, when getContact could otherwise hand out a shape that
        // no longer exists.
        if (m_ContactShape == &shape)
            m_ContactShape = nullptr;
    }

private:
    bool CheckTireFunction(const NxTireFunctionDesc& function, const char* message)
    {
        if (UsableTireFunction(function))
            return true;
        KIT_ERROR(NXE_INVALID_PARAMETER, message);
        return false;
    }
    // Spin about the axle from motor and brake alone.
    void DriveSpin(float dt, float inertia);

    float m_Radius;
    float m_Travel;
    NxSpringDesc m_Suspension;
    NxTireFunctionDesc m_Longitudal;
    NxTireFunctionDesc m_Lateral;
    float m_InverseMass;
    float m_MotorTorque;
    float m_BrakeTorque;
    float m_SteerAngle;
    // In radians per second: multiplied by the radius it gives the rim's speed.
    float m_AxleSpeed = 0.0f;
    NxShape* m_ContactShape = nullptr;
    NxWheelContactData m_Contact;

public:
    // The sub-step's impulse, applied once every wheel has looked at the same velocities.
    btVector3 m_PendingImpulse = btVector3(0.0f, 0.0f, 0.0f);
    // Relative to the body's centre of mass, as applyImpulse expects. It has meaning only while
    // the pending impulse is not zero.
    btVector3 m_PendingAt = btVector3(0.0f, 0.0f, 0.0f);
};

void KitWheelShape::DriveSpin(float dt, float inertia)
{
    // With torque 100, a sub-step of 0.02 and inertia 2.5, the spin gains 0.8. A brake torque of
    // 50 then takes off up to 0.4.
    m_AxleSpeed += m_MotorTorque * dt / inertia;
    // The brake slows the spin and never turns it round.
    const float brake = std::fabs(m_BrakeTorque) * dt / inertia;
    // When the brake could take more than the remaining spin, the wheel stops dead instead of
    // starting to turn backwards.
    if (std::fabs(m_AxleSpeed) <= brake)
        m_AxleSpeed = 0.0f;
    else
        m_AxleSpeed -= m_AxleSpeed > 0.0f ? brake : -brake;
}

// Casts the suspension ray, then works out suspension, drive and grip from the velocities at the
// contact. It changes the wheel's own spin at once but leaves the body alone, so that the order of
// the wheels does not matter.
void KitWheelShape::Step(float dt, UInt32 wheelsOnActor)
{
    KitScene& scene = m_Actor.Scene();
    // Inertia of a solid disc, half the mass times the radius squared. Radius 0.5 and inverse mass
    // 0.05 give 0.5 * 0.25 / 0.05 = 2.5.
    const float inertia = 0.5f * m_Radius * m_Radius / m_InverseMass;
    // The wheel hangs from its pose down its local -Y axis, turned about that axis by the
    // steering angle.
    const btTransform pose = m_Actor.ActorTransform() * ToBt(m_LocalPose);
    const btVector3 up = pose.getBasis().getColumn(1).normalized();
    // The steering turn is multiplied on the right, so it is about the wheel's local Y axis and
    // not the world's.
    const btMatrix3x3 heading = pose.getBasis() * btMatrix3x3(btQuaternion(btVector3(0.0f, 1.0f, 0.0f), m_SteerAngle));
    const btVector3 top = pose.getOrigin();
    // The ray reaches the lowest point of the rim at full droop: travel 0.3 and radius 0.4 make it
    // 0.7 long.
    const btVector3 bottom = top - up * (m_Travel + m_Radius);

    NxRaycastHit hit;
    // Both are cleared before the ray, so a miss leaves neither an old ground nor an old impulse
    // behind.
    m_ContactShape = nullptr;
    m_PendingImpulse.setZero();
    if (!RaySolidClosest(scene, top, bottom, GroupsMeeting(scene, m_Group), &m_Actor, hit))
    {
        // In the air only motor and brake act on the spin.
        DriveSpin(dt, inertia);
        return;
    }

    btRigidBody* body = m_Actor.Body();
    const bool moving = m_Actor.IsMoving();
    const btVector3 point = ToBt(hit.worldImpact);
    btVector3 normal = ToBt(hit.worldNormal);
    if (normal.fuzzyZero())
        normal = up;
    const btVector3 relative = point - body->getCenterOfMassPosition();
    btVector3 velocity = moving ? body->getVelocityInLocalPoint(relative) : btVector3(0.0f, 0.0f, 0.0f);
    KitActor& ground = KitActor::From(hit.shape->getActor());
    // All speeds below are relative to the ground, so a car standing on a moving platform has no
    // slip.
    if (ground.IsMoving())
        velocity -= ground.Body()->getVelocityInLocalPoint(point - ground.Body()->getCenterOfMassPosition());

    // Suspension: compressed by how far short of full travel the ground is. The damper never
    // does more than stop the closing within the sub-step.
    const float wheels = (float)std::max<UInt32>(1, wheelsOnActor);
    // With travel 0.3 and radius 0.4, a hit at 0.5 compresses the spring by 0.2. A hit at 0.2
    // would give 0.5 and is limited to the full travel of 0.3.
    const float compression = std::min(m_Travel, std::max(0.0f, m_Travel + m_Radius - hit.distance));
    const float closing = -velocity.dot(up);
    // The inverse of the mass felt at the contact along this direction, including the body's
    // rotation. Multiplying by the wheel count leaves each wheel its share, so that together they
    // do not overshoot. It is 0 for an actor that does not move.
    const float upInvMass = moving ? body->computeImpulseDenominator(point, up) * wheels : 0.0f;
    float damping = m_Suspension.damper * std::fabs(closing);
    // With a damper of 20000, closing at 0.5 asks for 10000. If upInvMass is 0.004 and dt is 0.02,
    // stopping takes only 0.5 / 0.00008 = 6250, and that becomes the limit.
    if (upInvMass > 0.0f)
        damping = std::min(damping, std::fabs(closing) / (upInvMass * dt));
    // The target is a fraction of the travel at which the spring is at rest: 0.5 of 0.3 means no
    // spring force at a compression of 0.15. Damping adds to the push while closing and reduces it
    // while parting.
    float suspension = m_Suspension.spring * (compression - m_Suspension.targetValue * m_Travel) +
                       (closing > 0.0f ? damping : -damping);
    // The ground can push the wheel but not pull it down.
    suspension = std::max(0.0f, suspension);

    // Tire directions in the ground's plane.
    btVector3 forward = heading.getColumn(2);
    btVector3 side = heading.getColumn(0);
    forward -= normal * forward.dot(normal);
    side -= normal * side.dot(normal);
    // An axis nearly parallel to the normal has almost no part left in the plane, and normalising
    // it would divide by nearly zero.
    if (!forward.fuzzyZero())
        forward.normalize();
    if (!side.fuzzyZero())
        side.normalize();
    const float groundSpeed = velocity.dot(forward);
    const float sideSpeed = velocity.dot(side);

    // The motor and brake act before the grip, so the tire answers to this sub-step's spin.
    DriveSpin(dt, inertia);
    // What the contact point weighs along each direction, shared among the actor's wheels
    // (they all push in the same sub-step), and what the rim weighs.
    const float forwardInvMass = moving ? body->computeImpulseDenominator(point, forward) * wheels : 0.0f;
    const float sideInvMass = moving ? body->computeImpulseDenominator(point, side) * wheels : 0.0f;
    // How fast rim and ground approach each other per unit of impulse. The rim's term is above 0,
    // so the division below works even on an actor that does not move.
    const float rimInvMass = m_Radius * m_Radius / inertia + forwardInvMass;

    // Longitudinal grip: the tire's force, no more than what makes rim and ground agree
    // within this sub-step.
    const float rimSpeed = m_AxleSpeed * m_Radius;
    // A rim at 12 over ground at 10 slips by 0.2. At rest the divisor is the floor of 1, so a rim
    // at 0.5 slips by 0.5.
    const float longSlip = (rimSpeed - groundSpeed) / std::max(std::fabs(groundSpeed), kSlipSpeedFloor);
    float longForce = m_Longitudal.Force(longSlip);
    // For a difference of 2, rimInvMass 0.104 and dt 0.02, the limit is about 962. A larger force
    // would carry the rim past the ground speed and make the spin oscillate.
    longForce = std::min(longForce, std::fabs(rimSpeed - groundSpeed) / (rimInvMass * dt));
    // Force ignores the sign of the slip, so the direction is restored here: a rim slower than the
    // ground holds the car back.
    if (rimSpeed < groundSpeed)
        longForce = -longForce;
    // The reaction on the wheel: driving the car forward slows the spin.
    m_AxleSpeed -= longForce * m_Radius * dt / inertia;

    // Lateral grip: against the sideways sliding, no more than stops it.
    const float latSlip = std::atan2(sideSpeed, std::max(std::fabs(groundSpeed), kSlipSpeedFloor));
    float latForce = m_Lateral.Force(latSlip);
    if (sideInvMass > 0.0f)
        latForce = std::min(latForce, std::fabs(sideSpeed) / (sideInvMass * dt));
    else
        latForce = 0.0f;
    if (sideSpeed > 0.0f)
        latForce = -latForce;

    if (moving)
    {
        // Forces times dt make an impulse, left for StepWheels to apply.
        m_PendingImpulse = (up * suspension + forward * longForce + side * latForce) * dt;
        m_PendingAt = relative;
    }

    // The contact is recorded for an actor that does not move as well; only the impulse is left
    // out.
    m_ContactShape = hit.shape;
    m_Contact.contactPoint = FromBt(point);
    m_Contact.contactNormal = FromBt(normal);
    m_Contact.longitudalDirection = FromBt(forward);
    m_Contact.lateralDirection = FromBt(side);
    // This one is a force, while the two tire values below are impulses over the sub-step.
    m_Contact.contactForce = suspension;
    m_Contact.longitudalSlip = longSlip;
    m_Contact.lateralSlip = latSlip;
    m_Contact.longitudalImpulse = longForce * dt;
    m_Contact.lateralImpulse = latForce * dt;
    m_Contact.otherShapeMaterialIndex = hit.materialIndex;
    // Measured along the ray from the wheel's pose, so it includes the radius.
    m_Contact.contactPosition = hit.distance;
}

KitShape* CreateKitWheelShape(KitActor& actor, const NxWheelShapeDesc& desc)
{
    return new KitWheelShape(actor, desc);
}

void KitScene::RemoveWheel(KitWheelShape* wheel)
{
    // The wheel leaves the list before the others forget it as ground, so the loop does not visit
    // the wheel being destroyed.
    m_Wheels.erase(std::remove(m_Wheels.begin(), m_Wheels.end(), wheel), m_Wheels.end());
    ForgetWheelGround(*wheel);
}

void KitScene::ForgetWheelGround(const KitShape& shape)
{
    for (KitWheelShape* wheel : m_Wheels)
        wheel->ForgetGround(shape);
}

void KitScene::StepWheels(float dt)
{
    // Written this way, the test also turns away a NaN time step, and Step can divide by dt.
    if (m_Wheels.empty() || !(dt > 0.0f))
        return;
    for (KitWheelShape* wheel : m_Wheels)
    {
        KitActor& actor = KitActor::From(wheel->getActor());
        // A sleeping car stays as it is until something wakes it.
        if (actor.IsMoving() && actor.isSleeping())
            continue;
        // Counts the actor's ray-only shapes, which Step uses to share out the body's mass.
        UInt32 wheels = 0;
        for (const KitShape* shape : actor.Shapes())
            wheels += shape->RayOnly() ? 1u : 0u;
        wheel->Step(dt, wheels);
    }
    // A second pass, because an impulse applied earlier would change the velocities that later
    // wheels of the same body read. Only moving actors have a pending impulse, and clearing it
    // keeps a wheel that is skipped in the next step from pushing again.
    for (KitWheelShape* wheel : m_Wheels)
        if (!wheel->m_PendingImpulse.fuzzyZero())
        {
            KitActor::From(wheel->getActor()).Body()->applyImpulse(wheel->m_PendingImpulse, wheel->m_PendingAt);
            wheel->m_PendingImpulse.setZero();
        }
}
} // namespace physkit

// Rises in a straight line to the extremum, falls to the asymptote and stays there. With the
// extremum at slip 0.2 and value 1, the asymptote at 0.8 and 0.4, and stiffness 1000, slips of
// 0.1, 0.5 and 2 give 500, 700 and 400. The slip's sign is dropped, so the caller sets the
// direction.
float NxTireFunctionDesc::Force(float slip) const
{
    slip = std::fabs(slip);
    float value;
    if (slip <= extremumSlip)
        value = extremumSlip > 0.0f ? extremumValue * slip / extremumSlip : extremumValue;
    else if (slip < asymptoteSlip)
        value = extremumValue + (asymptoteValue - extremumValue) * (slip - extremumSlip) / (asymptoteSlip - extremumSlip);
    else
        value = asymptoteValue;
    return value * stiffnessFactor;
}

// Holds a description to the same limits as the setters, then adds the checks common to all
// shapes.
bool NxWheelShapeDesc::isValid() const
{
    return std::isfinite(radius) && radius > 0.0f && physkit::FiniteNonNegative(suspensionTravel) && physkit::UsableSpring(suspension) &&
           physkit::UsableTireFunction(longitudalTireForceFunction) && physkit::UsableTireFunction(lateralTireForceFunction) &&
           std::isfinite(inverseWheelMass) && inverseWheelMass > 0.0f && std::isfinite(motorTorque) &&
           std::isfinite(brakeTorque) && std::isfinite(steerAngle) && NxShapeDesc::isValid();
}

