#pragma once
// A ball-and-socket joint with soft limits: the three linear motions are locked, the twist
// about the axis is held between a lower and an upper limit and the two swings (about the
// swing axis and the axis across both) by one limit each, every limit with its own bounce,
// spring and damper. A kit six-degrees-of-freedom joint whose orientation drive pulls towards
// a target rotation and angular velocity; the drive acts as its mode says (0: not at all).
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Math/Quaternion.h"

namespace Zorva
{
class CharacterJoint : public Joint
{
    DECLARE_OBJECT_CLASS(CharacterJoint, Joint, 144)
    DECLARE_OBJECT_SERIALIZE()
public:
    CharacterJoint();

    void ValidateAfterLoad() override;
    void ResetToDefaults() override;
    void Create() override;
    // The swing axis is the frame's normal, and the joint frame is kept for the drive.
    void CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
    virtual void SetSwingAxis(const Vector3f& axis);

    const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
    const SoftJointLimit& GetLowTwistLimit() const { return m_LowTwistLimit; }
    const SoftJointLimit& GetHighTwistLimit() const { return m_HighTwistLimit; }
    const SoftJointLimit& GetSwing1Limit() const { return m_Swing1Limit; }
    const SoftJointLimit& GetSwing2Limit() const { return m_Swing2Limit; }
    void SetLowTwistLimit(const SoftJointLimit& limit);
    void SetHighTwistLimit(const SoftJointLimit& limit);
    void SetSwing1Limit(const SoftJointLimit& limit);
    void SetSwing2Limit(const SoftJointLimit& limit);

    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    // Normalised (the identity when shorter than 0.00001) and stored only while a kit joint
    // exists: each Create sets it to the body's world rotation of that moment.
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);
    const JointDrive& GetRotationDrive() const { return m_RotationDrive; }
    void SetRotationDrive(const JointDrive& drive);
    const Quaternionf& GetJointFrame() const { return m_JointFrame; }

protected:
    void ReloadFrames(int mask) override;
    void PrepareFrameReload(NxJointDesc& desc) override;

private:
    void UpdateTargetRotation();
    // Reads the live description back, applies the change and reloads it.
    template <class Change> void ReloadWith(Change change);

    Quaternionf m_TargetRotation = Quaternionf::identity;
    Vector3f m_TargetAngularVelocity = Vector3f::zero;
    mutable Quaternionf m_JointFrame = Quaternionf::identity;
    Vector3f m_SwingAxis = Vector3f(0.0f, 1.0f, 0.0f);
    JointDrive m_RotationDrive;
    SoftJointLimit m_LowTwistLimit;
    SoftJointLimit m_HighTwistLimit;
    SoftJointLimit m_Swing1Limit;
    SoftJointLimit m_Swing2Limit;
};
} // namespace Zorva
