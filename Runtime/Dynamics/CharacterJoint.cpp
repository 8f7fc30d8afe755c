/*
 * Turns the stored axes, limits and drive into a physics kit six-degrees-of-freedom joint and
 * keeps that joint in step with later changes. Create fills a description, commits it and then
 * aims the drive at the body's present rotation. The limit and drive setters store their value
 * first and patch the live joint through ReloadWith, so without a kit joint the value waits for
 * the next Create. CalculateGlobalFrame also caches m_JointFrame, which UpdateTargetRotation needs
 * to express the drive's target.
 */
#include "Runtime/Dynamics/CharacterJoint.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace Zorva
{
IMPLEMENT_CLASS(CharacterJoint)
IMPLEMENT_OBJECT_SERIALIZE(CharacterJoint)

namespace
{
NxJointLimitSoftDesc KitLimit(const SoftJointLimit& limit)
{
    NxJointLimitSoftDesc desc;
    ToKitSoftLimit(limit, true, desc);
    return desc;
}

// The orientation drive acts through the swing, twist and slerp drives alike.
void SetRotationDrives(NxD6JointDesc& desc, const JointDrive& drive)
{
    NxJointDriveDesc kit;
    ToKitDrive(drive, kit);
    desc.swingDrive = desc.twistDrive = desc.slerpDrive = kit;
}

// Applied in Create and again before each reload, so a description read back from the kit goes in
// with all three angular motions limited.
void LimitAngularMotions(NxD6JointDesc& desc)
{
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = NX_D6JOINT_MOTION_LIMITED;
}

// Limits given the other way round trade places whole.
void SetTwistLimits(NxD6JointDesc& desc, const SoftJointLimit& low, const SoftJointLimit& high)
{
    desc.twistLimit.low = KitLimit(low);
    desc.twistLimit.high = KitLimit(high);
    // Compares the converted values, so the kit's low value does not end up above its high one.
    // Only the description is swapped: m_LowTwistLimit and m_HighTwistLimit keep what was set.
    if (desc.twistLimit.low.value > desc.twistLimit.high.value)
        std::swap(desc.twistLimit.low, desc.twistLimit.high);
}

// NaN stays NaN: it fails both comparisons.
float ClampLimit(float value, float lo, float hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}
} // namespace

// Value-initialises the drive and the limits, the members to which the class gives no initialiser
// of their own.
CharacterJoint::CharacterJoint() : m_RotationDrive(), m_LowTwistLimit(), m_HighTwistLimit(), m_Swing1Limit(), m_Swing2Limit()
{
}

template <class TransferFunction> void CharacterJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferAnchorAndAxis(transfer);
    TRANSFER(m_SwingAxis);
    TRANSFER(m_LowTwistLimit);
    TRANSFER(m_HighTwistLimit);
    TRANSFER(m_Swing1Limit);
    TRANSFER(m_Swing2Limit);
    TransferBreakLimits(transfer);
}

// Bounds loaded values one by one: a twist limit of 200 becomes 180 and a swing limit of -30
// becomes 0. The order of the two twist limits is not checked here, as SetTwistLimits settles it
// when a description is filled.
void CharacterJoint::ValidateAfterLoad()
{
    Super::ValidateAfterLoad();
    m_LowTwistLimit.limit = ClampLimit(m_LowTwistLimit.limit, -180.0f, 180.0f);
    m_HighTwistLimit.limit = ClampLimit(m_HighTwistLimit.limit, -180.0f, 180.0f);
    m_Swing1Limit.limit = ClampLimit(m_Swing1Limit.limit, 0.0f, 180.0f);
    m_Swing2Limit.limit = ClampLimit(m_Swing2Limit.limit, 0.0f, 180.0f);
}

void CharacterJoint::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_RotationDrive.positionSpring = 50.0f;
    m_RotationDrive.positionDamper = 5.0f;
    m_RotationDrive.maximumForce = 20.0f;
    m_LowTwistLimit = {-20.0f, 0.0f, 0.0f, 0.0f};
    m_HighTwistLimit = {70.0f, 0.0f, 0.0f, 0.0f};
    m_Swing1Limit = {40.0f, 0.0f, 0.0f, 0.0f};
    m_Swing2Limit = {0.0f, 0.0f, 0.0f, 0.0f};
}

void CharacterJoint::CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    Vector3f localAxis = m_Axis;
    // An axis shorter than about 0.0032 (squared length below 0.00001) has no usable direction, so
    // the x axis stands in.
    if (SqrMagnitude(localAxis) < 0.00001f)
        localAxis = Vector3f(1.0f, 0.0f, 0.0f);
    Transform* transform = GetTransform();
    Quaternionf rotation = Quaternionf::identity;
    Vector3f swing = m_SwingAxis;
    if (transform != nullptr)
    {
        anchor = transform->TransformPoint(m_Anchor);
        axis = transform->TransformDirection(localAxis);
        swing = transform->TransformDirection(m_SwingAxis);
        rotation = transform->GetRotation();
    }
    else
    {
        anchor = m_Anchor;
        axis = localAxis;
    }
    // The two axes must be perpendicular and of unit length before the cross product below can
    // complete a proper rotation matrix.
    OrthoNormalize(&axis, &swing);
    normal = swing;
    Matrix3x3f rows;
    rows.SetRowsFromAxes(axis, swing, Cross(axis, swing));
    // Written although the method is const, so each call replaces the frame that the drive's
    // target is converted with.
    m_JointFrame = QuaternionFromRotationMatrix(rows) * Conjugate(rotation);
}

void CharacterJoint::Create()
{
    NxD6JointDesc desc;
    // Comes first so that the assignments below override whatever it puts into the description.
    ReadBackLive(desc);
    desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
    SetTwistLimits(desc, m_LowTwistLimit, m_HighTwistLimit);
    desc.swing1Limit = KitLimit(m_Swing1Limit);
    desc.swing2Limit = KitLimit(m_Swing2Limit);
    LimitAngularMotions(desc);
    desc.driveAngularVelocity = m_TargetAngularVelocity;
    desc.flags = NX_D6JOINT_SLERP_DRIVE;
    SetRotationDrives(desc, m_RotationDrive);
    if (!FinalizeDesc(desc, false))
        return;
    CommitDesc(desc);
    Transform* transform = GetTransform();
    // Has to follow the commit, because SetTargetRotation stores nothing while m_Joint is null.
    SetTargetRotation(transform != nullptr ? transform->GetRotation() : Quaternionf::identity);
}

void CharacterJoint::ReloadFrames(int mask)
{
    NxD6JointDesc desc;
    ReloadFramesWith(desc, mask);
}

void CharacterJoint::PrepareFrameReload(NxJointDesc& desc)
{
    // The cast is unchecked: desc must be an NxD6JointDesc, the type ReloadFrames creates.
    LimitAngularMotions(static_cast<NxD6JointDesc&>(desc));
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis)
{
    m_SwingAxis = axis;
    SetDirty();
    // The axis is stored in any case, but a live joint gets new frames only while the component is
    // active.
    if (IsActive() && m_Joint != nullptr)
        ReloadFrames(kAxisFrames);
}

// Starts from the joint's saved description so that settings the change does not touch survive the
// reload. The changes passed in read the members, so a setter must store its new value before
// calling this.
template <class Change> void CharacterJoint::ReloadWith(Change change)
{
    if (m_Joint == nullptr)
        return;
    NxD6JointDesc desc;
    m_Joint->saveToDesc(desc);
    LimitAngularMotions(desc);
    change(desc);
    m_Joint->loadFromDesc(desc);
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& limit)
{
    SetDirty();
    m_LowTwistLimit = limit;
    ReloadWith([this](NxD6JointDesc& desc) { SetTwistLimits(desc, m_LowTwistLimit, m_HighTwistLimit); });
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& limit)
{
    SetDirty();
    m_HighTwistLimit = limit;
    ReloadWith([this](NxD6JointDesc& desc) { SetTwistLimits(desc, m_LowTwistLimit, m_HighTwistLimit); });
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& limit)
{
    SetDirty();
    m_Swing1Limit = limit;
    ReloadWith([this](NxD6JointDesc& desc) { desc.swing1Limit = KitLimit(m_Swing1Limit); });
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& limit)
{
    SetDirty();
    m_Swing2Limit = limit;
    ReloadWith([this](NxD6JointDesc& desc) { desc.swing2Limit = KitLimit(m_Swing2Limit); });
}

void CharacterJoint::SetRotationDrive(const JointDrive& drive)
{
    SetDirty();
    m_RotationDrive = drive;
    ReloadWith([this](NxD6JointDesc& desc) { SetRotationDrives(desc, m_RotationDrive); });
}

void CharacterJoint::SetTargetRotation(const Quaternionf& rotation)
{
    SetDirty();
    if (m_Joint == nullptr)
        return;
    const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                   rotation.w * rotation.w);
    // For example (0, 0, 0, 2) has length 2 and is scaled by 0.5 to (0, 0, 0, 1).
    m_TargetRotation = length < 0.00001f ? Quaternionf::identity : rotation * (1.0f / length);
    UpdateTargetRotation();
}

void CharacterJoint::UpdateTargetRotation()
{
    if (m_Joint == nullptr || m_Joint->isD6Joint() == nullptr)
        return;
    // Conjugating by the joint frame keeps the angle of the turn and re-expresses its axis, and
    // the target enters inverted. An identity target gives an identity drive orientation whatever
    // the frame.
    m_Joint->isD6Joint()->setDriveOrientation(m_JointFrame * Conjugate(m_TargetRotation) * Conjugate(m_JointFrame));
}

// Unlike the target rotation, this is kept even without a kit joint, and Create hands it over.
void CharacterJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    SetDirty();
    m_TargetAngularVelocity = velocity;
    if (m_Joint != nullptr && m_Joint->isD6Joint() != nullptr)
        m_Joint->isD6Joint()->setDriveAngularVelocity(m_TargetAngularVelocity);
}
} // namespace Zorva
