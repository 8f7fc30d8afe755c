/*
 * Makes a kit joint with all six motions locked, using the base's steps: read back, finalize,
 * commit.
 */
#include "Runtime/Dynamics/FixedJoint.h"

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace Zorva
{
IMPLEMENT_CLASS(FixedJoint)
IMPLEMENT_OBJECT_SERIALIZE(FixedJoint)

template <class TransferFunction> void FixedJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferBreakLimits(transfer);
}

namespace
{
void LockAll(NxD6JointDesc& desc)
{
    desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = NX_D6JOINT_MOTION_LOCKED;
}
} // namespace

void FixedJoint::Create()
{
    NxD6JointDesc desc;
    // Runs before ReadBackLive, which overwrites the description when the joint is simulating;
    // that joint was itself made locked, so the locks hold in both cases.
    LockAll(desc);
    ReadBackLive(desc);
    if (!FinalizeDesc(desc, false))
        return;
    CommitDesc(desc);
}

void FixedJoint::ReloadFrames(int mask)
{
    NxD6JointDesc desc;
    ReloadFramesWith(desc, mask);
}
} // namespace Zorva
