#pragma once
// A spring toward a target: the joints' springs and the wheels' suspension. Scripts copy it
// word for word.
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

struct JointSpring
{
    DECLARE_SERIALIZE(JointSpring)
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f;
};
static_assert(sizeof(JointSpring) == 12, "scripts copy the spring as three floats");

template <class TransferFunction> void JointSpring::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(spring, "spring", kDebugPropertyMask);
    transfer.Transfer(damper, "damper", kDebugPropertyMask);
    transfer.Transfer(targetPosition, "targetPosition", kDebugPropertyMask);
}
