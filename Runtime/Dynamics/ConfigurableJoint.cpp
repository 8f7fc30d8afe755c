/*
 * Keeps the joint's motions, limits, drives and targets in its own fields and turns them into one
 * kit description. Create reads back a simulating joint, lays the fields over it with FillSixDof,
 * lets FinalizeDesc settle actors and frames, then updates the kit joint or makes a new one. The
 * setters for motions, limits, drives and projection rewrite the whole description through
 * ApplySettings, while the target setters call the kit joint directly. In world-space
 * configuration this body's actor sits in slot 1 instead of slot 0, so the frames the base
 * computes are swapped to match.
 */
#include "Runtime/Dynamics/ConfigurableJoint.h"

#include <algorithm>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace Zorva
{
IMPLEMENT_CLASS(ConfigurableJoint)
IMPLEMENT_OBJECT_SERIALIZE(ConfigurableJoint)

template <class TransferFunction> void ConfigurableJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferAnchorAndAxis(transfer);
    TRANSFER(m_SecondaryAxis);
    // The names stand in the order of the Motion values, since the loop pairs them by index:
    // m_Motion[3], kAngularX, is stored as m_AngularXMotion. Reordering one list alone would
    // attach saved values to the wrong motion.
    const char* const motions[] = {"m_XMotion",        "m_YMotion",        "m_ZMotion",
                                   "m_AngularXMotion", "m_AngularYMotion", "m_AngularZMotion"};
    for (int i = 0; i < 6; i++)
        transfer.TransferWithTypeString(m_Motion[i], motions[i], "int");
    const char* const limits[] = {"m_LinearLimit", "m_LowAngularXLimit", "m_HighAngularXLimit", "m_AngularYLimit",
                                  "m_AngularZLimit"};
    for (int i = 0; i < 5; i++)
        transfer.Transfer(m_Limit[i], limits[i]);
    TRANSFER(m_TargetPosition);
    TRANSFER(m_TargetVelocity);
    transfer.Transfer(m_Drive[kXDrive], "m_XDrive");
    transfer.Transfer(m_Drive[kYDrive], "m_YDrive");
    transfer.Transfer(m_Drive[kZDrive], "m_ZDrive");
    TRANSFER(m_TargetRotation);
    TRANSFER(m_TargetAngularVelocity);
    transfer.TransferWithTypeString(m_RotationDriveMode, "m_RotationDriveMode", "int");
    transfer.Transfer(m_Drive[kAngularXDrive], "m_AngularXDrive");
    transfer.Transfer(m_Drive[kAngularYZDrive], "m_AngularYZDrive");
    transfer.Transfer(m_Drive[kSlerpDrive], "m_SlerpDrive");
    transfer.TransferWithTypeString(m_ProjectionMode, "m_ProjectionMode", "int");
    TRANSFER(m_ProjectionDistance);
    TRANSFER(m_ProjectionAngle);
    TRANSFER(m_ConfiguredInWorldSpace);
    TransferBreakLimits(transfer);
}

namespace
{
NxJointLimitSoftDesc KitLimit(const SoftJointLimit& limit, bool angle)
{
    NxJointLimitSoftDesc desc;
    ToKitSoftLimit(limit, angle, desc);
    return desc;
}

NxJointDriveDesc KitDrive(const JointDrive& drive)
{
    NxJointDriveDesc desc;
    ToKitDrive(drive, desc);
    return desc;
}

// Trades slots 0 and 1 for just the frame parts named in the mask. After a partial reload the
// other parts are already beside their actors, and swapping them too would put them on the wrong
// side.
void SwapFrames(NxJointDesc& desc, int mask)
{
    if ((mask & Joint::kAxisFrames) != 0)
    {
        std::swap(desc.localAxis[0], desc.localAxis[1]);
        std::swap(desc.localNormal[0], desc.localNormal[1]);
    }
    if ((mask & Joint::kAnchorFrames) != 0)
        std::swap(desc.localAnchor[0], desc.localAnchor[1]);
}
} // namespace

void ConfigurableJoint::ResetToDefaults()
{
    Super::ResetToDefaults();
    std::fill(std::begin(m_Motion), std::end(m_Motion), 2);
    for (SoftJointLimit& limit : m_Limit)
        limit = SoftJointLimit();
    for (JointDrive& drive : m_Drive)
        drive = JointDrive();
    m_ProjectionMode = 0;
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 5.0f;
    m_RotationDriveMode = 0;
    m_TargetPosition = Vector3f::zero;
    m_TargetRotation = Quaternionf::identity;
    m_TargetVelocity = Vector3f::zero;
    m_TargetAngularVelocity = Vector3f::zero;
    m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
}

// The anchor is a point in the transform's space in both configurations; the world-space flag
// changes only how the two axes are read. A primary axis with a squared length under 0.00001 falls
// back to x: (0.003, 0, 0) gives 0.000009 and is replaced, (0.01, 0, 0) gives 0.0001 and is kept.
void ConfigurableJoint::CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    Transform* transform = GetTransform();
    anchor = transform != nullptr ? transform->TransformPoint(m_Anchor) : m_Anchor;
    axis = SqrMagnitude(m_Axis) < 0.00001f ? Vector3f(1.0f, 0.0f, 0.0f) : m_Axis;
    normal = m_SecondaryAxis;
    if (!m_ConfiguredInWorldSpace && transform != nullptr)
    {
        axis = transform->TransformDirection(axis);
        normal = transform->TransformDirection(normal);
    }
    OrthoNormalize(&axis, &normal);
}

// Leaves actors, frames and break limits alone, so it can be laid over a description read back
// from a live joint. The stored motion numbers are cast straight to the kit's enum and must match
// its values.
void ConfigurableJoint::FillSixDof(NxD6JointDesc& desc) const
{
    desc.xMotion = (NxD6JointMotion)m_Motion[kX];
    desc.yMotion = (NxD6JointMotion)m_Motion[kY];
    desc.zMotion = (NxD6JointMotion)m_Motion[kZ];
    desc.twistMotion = (NxD6JointMotion)m_Motion[kAngularX];
    desc.swing1Motion = (NxD6JointMotion)m_Motion[kAngularY];
    desc.swing2Motion = (NxD6JointMotion)m_Motion[kAngularZ];
    desc.linearLimit = KitLimit(m_Limit[kLinearLimit], false);
    desc.swing1Limit = KitLimit(m_Limit[kAngularYLimit], true);
    desc.swing2Limit = KitLimit(m_Limit[kAngularZLimit], true);
    desc.twistLimit.low = KitLimit(m_Limit[kLowAngularXLimit], true);
    desc.twistLimit.high = KitLimit(m_Limit[kHighAngularXLimit], true);
    // The low end has to be the smaller angle. With a low limit of 30 degrees and a high one of
    // -20 the two trade places whole, so -20 becomes the low end and keeps its own spring, damping
    // and restitution.
    if (desc.twistLimit.low.value > desc.twistLimit.high.value)
        std::swap(desc.twistLimit.low, desc.twistLimit.high);
    desc.xDrive = KitDrive(m_Drive[kXDrive]);
    desc.yDrive = KitDrive(m_Drive[kYDrive]);
    desc.zDrive = KitDrive(m_Drive[kZDrive]);
    desc.swingDrive = KitDrive(m_Drive[kAngularYZDrive]);
    desc.twistDrive = KitDrive(m_Drive[kAngularXDrive]);
    desc.slerpDrive = KitDrive(m_Drive[kSlerpDrive]);
    desc.drivePosition = m_TargetPosition;
    desc.driveOrientation = m_TargetRotation;
    desc.driveLinearVelocity = m_TargetVelocity;
    desc.driveAngularVelocity = m_TargetAngularVelocity;
    desc.projectionMode = (UInt32)m_ProjectionMode;
    desc.projectionDistance = m_ProjectionDistance;
    desc.projectionAngle = JointDegreesToRadians(m_ProjectionAngle);
    desc.flags = m_RotationDriveMode != 0 ? NX_D6JOINT_SLERP_DRIVE : 0;
}

void ConfigurableJoint::Create()
{
    NxD6JointDesc desc;
    ReadBackLive(desc);
    FillSixDof(desc);
    // Taken before FinalizeDesc, which sets m_FramesComputed and may release the joint. Together
    // with the joint pointer afterwards it tells whether the frames are new or were read back;
    // swapping the latter would undo their placement.
    const bool framesBefore = m_FramesComputed && m_Joint != nullptr;
    if (!FinalizeDesc(desc, m_ConfiguredInWorldSpace))
        return;
    // The base puts this body's frame first; in world space its actor is second, and each
    // frame goes beside its actor. Frames read back from the kit are in place already.
    const bool framesComputed = !(framesBefore && m_Joint != nullptr);
    if (m_ConfiguredInWorldSpace && framesComputed)
        SwapFrames(desc, kAllFrames);
    if (m_Joint != nullptr)
    {
        m_Joint->loadFromDesc(desc);
        // A joint that is still broken after the reload is dropped, and the same description then
        // makes a new one through CommitDesc.
        if (m_Joint->getState() == NX_JS_BROKEN)
            ReleaseJoint();
        else
            return;
    }
    CommitDesc(desc);
}

void ConfigurableJoint::ReloadFrames(int mask)
{
    NxD6JointDesc desc;
    ReloadFramesWith(desc, mask);
}

void ConfigurableJoint::FinishFrameReload(NxJointDesc& desc, int mask)
{
    if (m_ConfiguredInWorldSpace)
        SwapFrames(desc, mask);
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
    m_SecondaryAxis = axis;
    SetDirty();
    if (IsActive() && m_Joint != nullptr)
        ReloadFrames(kAxisFrames);
}

// Only a simulating joint is rewritten here; otherwise the value waits in its field for the next
// Create. Saving the description first keeps the actors, frames and break limits that FillSixDof
// does not set.
void ConfigurableJoint::ApplySettings()
{
    SetDirty();
    if (m_Joint == nullptr || m_Joint->getState() != NX_JS_SIMULATING)
        return;
    NxD6JointDesc desc;
    m_Joint->saveToDesc(desc);
    FillSixDof(desc);
    m_Joint->loadFromDesc(desc);
}

void ConfigurableJoint::SetMotion(int which, int motion)
{
    m_Motion[which] = motion;
    ApplySettings();
}

void ConfigurableJoint::SetLimit(int which, const SoftJointLimit& limit)
{
    m_Limit[which] = limit;
    ApplySettings();
}

void ConfigurableJoint::SetDrive(int which, const JointDrive& drive)
{
    m_Drive[which] = drive;
    ApplySettings();
}

void ConfigurableJoint::SetRotationDriveMode(int mode)
{
    m_RotationDriveMode = mode;
    ApplySettings();
}

void ConfigurableJoint::SetProjectionMode(int mode)
{
    m_ProjectionMode = mode;
    ApplySettings();
}

void ConfigurableJoint::SetProjectionDistance(float distance)
{
    m_ProjectionDistance = distance;
    ApplySettings();
}

void ConfigurableJoint::SetProjectionAngle(float angle)
{
    m_ProjectionAngle = angle;
    ApplySettings();
}

void ConfigurableJoint::SetTargetPosition(const Vector3f& position)
{
    m_TargetPosition = position;
    if (m_Joint != nullptr && m_Joint->isD6Joint() != nullptr)
        m_Joint->isD6Joint()->setDrivePosition(position);
}

void ConfigurableJoint::SetTargetVelocity(const Vector3f& velocity)
{
    m_TargetVelocity = velocity;
    if (m_Joint != nullptr && m_Joint->isD6Joint() != nullptr)
        m_Joint->isD6Joint()->setDriveLinearVelocity(velocity);
}

void ConfigurableJoint::SetTargetRotation(const Quaternionf& rotation)
{
    m_TargetRotation = rotation;
    if (m_Joint != nullptr && m_Joint->isD6Joint() != nullptr)
        m_Joint->isD6Joint()->setDriveOrientation(rotation);
}

void ConfigurableJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    m_TargetAngularVelocity = velocity;
    if (m_Joint != nullptr && m_Joint->isD6Joint() != nullptr)
        m_Joint->isD6Joint()->setDriveAngularVelocity(velocity);
}

// The flag decides both the actor slots and the meaning of the axes, so the old joint is not
// updated in place. With no joint left, FinalizeDesc computes fresh frames even though
// m_FramesComputed may still be set.
void ConfigurableJoint::SetConfiguredInWorldSpace(bool worldSpace)
{
    m_ConfiguredInWorldSpace = worldSpace;
    SetDirty();
    ReleaseJoint();
    // An inactive game object gets its kit joint when it is activated, not before.
    if (IsActive())
        Create();
}
} // namespace Zorva
