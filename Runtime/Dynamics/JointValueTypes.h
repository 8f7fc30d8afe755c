#pragma once
// The value records of the joints, word for word what scripts see (ZorvaEngine.JointMotor,
// JointLimits, JointSpring, SoftJointLimit, JointDrive): the bindings copy them whole.
// Stored forms differ where told: the hinge limits keep no hardness in files.
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Utilities/BasicTypes.h"

// Angles in degrees, distances in metres; the joints convert for the physics kit.
struct JointSpring
{
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f;

    DECLARE_SERIALIZE(JointSpring)
};

struct JointMotor
{
    float targetVelocity;
    float force;
    // Non-zero: the motor never brakes a joint that turns faster than its target.
    SInt32 freeSpin;

    DECLARE_SERIALIZE(JointMotor)
};

struct JointLimits
{
    float min;
    float minBounce;
    float minHardness;
    float max;
    float maxBounce;
    float maxHardness;

    DECLARE_SERIALIZE(JointLimits)
};

struct SoftJointLimit
{
    float limit;
    float bouncyness;
    float spring;
    float damper;

    DECLARE_SERIALIZE(SoftJointLimit)
};

// mode: the kit's drive type, bit 0 position, bit 1 velocity (0 drives nothing).
struct JointDrive
{
    SInt32 mode;
    float positionSpring;
    float positionDamper;
    float maximumForce;

    DECLARE_SERIALIZE(JointDrive)
};

template <class TransferFunction> void JointSpring::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(spring, "spring", kDebugPropertyMask);
    transfer.Transfer(damper, "damper", kDebugPropertyMask);
    transfer.Transfer(targetPosition, "targetPosition", kDebugPropertyMask);
}

template <class TransferFunction> void JointMotor::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(targetVelocity, "targetVelocity", kDebugPropertyMask);
    transfer.Transfer(force, "force");
    transfer.TransferWithTypeString(freeSpin, "freeSpin", "int", kDontAnimateMask);
}

template <class TransferFunction> void JointLimits::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(min, "min", kDebugPropertyMask);
    transfer.Transfer(max, "max", kDebugPropertyMask);
    transfer.Transfer(minBounce, "minBounce", kDebugPropertyMask);
    transfer.Transfer(maxBounce, "maxBounce", kDebugPropertyMask);
}

template <class TransferFunction> void SoftJointLimit::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(limit, "limit", kDebugPropertyMask);
    transfer.Transfer(bouncyness, "bouncyness", kDebugPropertyMask);
    transfer.Transfer(spring, "spring", kDebugPropertyMask);
    transfer.Transfer(damper, "damper", kDebugPropertyMask);
}

template <class TransferFunction> void JointDrive::Transfer(TransferFunction& transfer)
{
    transfer.TransferWithTypeString(mode, "mode", "int", kDebugPropertyMask);
    transfer.Transfer(positionSpring, "positionSpring", kDebugPropertyMask);
    transfer.Transfer(positionDamper, "positionDamper", kDebugPropertyMask);
    transfer.Transfer(maximumForce, "maximumForce", kDebugPropertyMask);
}
