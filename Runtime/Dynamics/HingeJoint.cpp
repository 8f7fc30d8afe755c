/*
 * Turns the motor, spring and limit fields into a revolute joint's description, converting angles
 * from degrees to radians on the way. Create sends everything at once, while the setters store the
 * field and then update an existing revolute joint directly; without one, the value waits for the
 * next Create. The use flags are separate from the values, so setting a motor does not switch it
 * on.
 */
#include "Runtime/Dynamics/HingeJoint.h"

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace Zorva
{
IMPLEMENT_CLASS(HingeJoint)
IMPLEMENT_OBJECT_SERIALIZE(HingeJoint)

namespace
{
// Only the target speed is an angle and gets converted; the force passes as it is, and a nonzero
// freeSpin counts as true.
NxMotorDesc KitMotor(const JointMotor& motor)
{
    NxMotorDesc desc;
    desc.velTarget = JointDegreesToRadians(motor.targetVelocity);
    desc.maxForce = motor.force;
    desc.freeSpin = motor.freeSpin != 0;
    return desc;
}

NxSpringDesc KitSpring(const JointSpring& spring)
{
    NxSpringDesc desc;
    desc.spring = spring.spring;
    desc.damper = spring.damper;
    desc.targetValue = JointDegreesToRadians(spring.targetPosition);
    return desc;
}

// The kit's lower limit is always the smaller angle: ends given the other way round trade
// places whole, with their bounce and hardness.
NxJointLimitPairDesc KitLimits(const JointLimits& limits)
{
    const float lo = JointDegreesToRadians(limits.min);
    const float hi = JointDegreesToRadians(limits.max);
    NxJointLimitPairDesc pair;
    if (lo > hi)
    {
        // With min 90 and max -45, low becomes -45 with maxBounce and maxHardness, and high
        // becomes 90 with minBounce and minHardness, so each angle keeps its own behaviour.
        pair.low = {hi, limits.maxBounce, limits.maxHardness};
        pair.high = {lo, limits.minBounce, limits.minHardness};
    }
    else
    {
        pair.low = {lo, limits.minBounce, limits.minHardness};
        pair.high = {hi, limits.maxBounce, limits.maxHardness};
    }
    return pair;
}
} // namespace

// Value initialisation zeroes struct members that have no defaults of their own, so they do not
// start with indeterminate numbers.
HingeJoint::HingeJoint() : m_Limits(), m_Spring(), m_Motor() {}

template <class TransferFunction> void HingeJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferAnchorAndAxis(transfer);
    TRANSFER(m_UseSpring);
    TRANSFER(m_Spring);
    TRANSFER(m_UseMotor);
    TRANSFER(m_Motor);
    TRANSFER(m_UseLimits);
    TRANSFER(m_Limits);
    TransferBreakLimits(transfer);
}

void HingeJoint::Create()
{
    NxRevoluteJointDesc desc;
    // Read back first, so that the settings below replace the live joint's old ones while its
    // actors and frames stay for FinalizeDesc to compare.
    ReadBackLive(desc);
    desc.motor = KitMotor(m_Motor);
    desc.limit = KitLimits(m_Limits);
    desc.spring = KitSpring(m_Spring);
    desc.flags = (m_UseMotor ? NX_RJF_MOTOR_ENABLED : 0) | (m_UseLimits ? NX_RJF_LIMIT_ENABLED : 0) |
                 (m_UseSpring ? NX_RJF_SPRING_ENABLED : 0);
    if (!FinalizeDesc(desc, false))
        return;
    CommitDesc(desc);
}

void HingeJoint::ReloadFrames(int mask)
{
    NxRevoluteJointDesc desc;
    ReloadFramesWith(desc, mask);
}

void HingeJoint::SetMotor(const JointMotor& motor)
{
    SetDirty();
    m_Motor = motor;
    if (m_Joint != nullptr && m_Joint->isRevoluteJoint() != nullptr)
        m_Joint->isRevoluteJoint()->setMotor(KitMotor(m_Motor));
}

void HingeJoint::SetSpring(const JointSpring& spring)
{
    SetDirty();
    m_Spring = spring;
    if (m_Joint != nullptr && m_Joint->isRevoluteJoint() != nullptr)
        m_Joint->isRevoluteJoint()->setSpring(KitSpring(m_Spring));
}

void HingeJoint::SetLimits(const JointLimits& limits)
{
    SetDirty();
    m_Limits = limits;
    if (m_Joint != nullptr && m_Joint->isRevoluteJoint() != nullptr)
        m_Joint->isRevoluteJoint()->setLimits(KitLimits(m_Limits));
}

// Reads the kit's current flags and changes only the given one, so the other switches keep their
// state. Without a revolute joint nothing is sent, and Create later builds the flags from the
// stored switches.
void HingeJoint::SetRevoluteFlag(UInt32 flag, bool on)
{
    if (m_Joint == nullptr || m_Joint->isRevoluteJoint() == nullptr)
        return;
    NxRevoluteJoint* revolute = m_Joint->isRevoluteJoint();
    const UInt32 flags = revolute->getFlags();
    revolute->setFlags(on ? flags | flag : flags & ~flag);
}

void HingeJoint::SetUseLimits(bool use)
{
    SetDirty();
    m_UseLimits = use;
    SetRevoluteFlag(NX_RJF_LIMIT_ENABLED, use);
}

void HingeJoint::SetUseMotor(bool use)
{
    SetDirty();
    m_UseMotor = use;
    SetRevoluteFlag(NX_RJF_MOTOR_ENABLED, use);
}

void HingeJoint::SetUseSpring(bool use)
{
    SetDirty();
    m_UseSpring = use;
    SetRevoluteFlag(NX_RJF_SPRING_ENABLED, use);
}

float HingeJoint::GetAngle() const
{
    if (m_Joint == nullptr || m_Joint->isRevoluteJoint() == nullptr)
        return 0.0f;
    return JointRadiansToDegrees(m_Joint->isRevoluteJoint()->getAngle());
}

float HingeJoint::GetVelocity() const
{
    if (m_Joint == nullptr || m_Joint->isRevoluteJoint() == nullptr)
        return 0.0f;
    return JointRadiansToDegrees(m_Joint->isRevoluteJoint()->getVelocity());
}
} // namespace Zorva
