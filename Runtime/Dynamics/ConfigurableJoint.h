#pragma once
// A six-degrees-of-freedom joint: each linear and angular motion of the joint frame (the
// primary axis is the twist, the secondary axis the first swing) is locked, limited or free;
// drives pull the linear motions, the twist and swings or the whole orientation (slerp)
// towards targets. In world-space configuration the axes are world directions and the two
// bodies trade places in the kit joint.
//
// On the kit the angular limits are per axis (a box of angles rather than a cone) and
// projection is stored and handed to the kit but has no effect: the kit's solver keeps the
// bodies together without it.
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Math/Quaternion.h"

struct NxD6JointDesc;

namespace Zorva
{
class ConfigurableJoint : public Joint
{
    DECLARE_OBJECT_CLASS(ConfigurableJoint, Joint, 153)
    DECLARE_OBJECT_SERIALIZE()
public:
    void ResetToDefaults() override;
    void Create() override;
    void CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
    virtual void SetSecondaryAxis(const Vector3f& axis);

    // The settings that reach the kit through the whole description.
    enum Motion
    {
        kX,
        kY,
        kZ,
        kAngularX,
        kAngularY,
        kAngularZ,
    };
    int GetMotion(int which) const { return m_Motion[which]; }
    void SetMotion(int which, int motion);
    enum Limit
    {
        kLinearLimit,
        kLowAngularXLimit,
        kHighAngularXLimit,
        kAngularYLimit,
        kAngularZLimit,
    };
    const SoftJointLimit& GetLimit(int which) const { return m_Limit[which]; }
    void SetLimit(int which, const SoftJointLimit& limit);
    enum Drive
    {
        kXDrive,
        kYDrive,
        kZDrive,
        kAngularXDrive,
        kAngularYZDrive,
        kSlerpDrive,
    };
    const JointDrive& GetDrive(int which) const { return m_Drive[which]; }
    void SetDrive(int which, const JointDrive& drive);
    int GetRotationDriveMode() const { return m_RotationDriveMode; }
    void SetRotationDriveMode(int mode);
    int GetProjectionMode() const { return m_ProjectionMode; }
    void SetProjectionMode(int mode);
    float GetProjectionDistance() const { return m_ProjectionDistance; }
    void SetProjectionDistance(float distance);
    float GetProjectionAngle() const { return m_ProjectionAngle; }
    void SetProjectionAngle(float angle);

    // The targets go to a live kit joint at once, without rewriting its description.
    const Vector3f& GetTargetPosition() const { return m_TargetPosition; }
    void SetTargetPosition(const Vector3f& position);
    const Vector3f& GetTargetVelocity() const { return m_TargetVelocity; }
    void SetTargetVelocity(const Vector3f& velocity);
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);

    bool GetConfiguredInWorldSpace() const { return m_ConfiguredInWorldSpace; }
    // Always builds the kit joint anew.
    void SetConfiguredInWorldSpace(bool worldSpace);
    const Vector3f& GetSecondaryAxis() const { return m_SecondaryAxis; }

protected:
    void ReloadFrames(int mask) override;
    void FinishFrameReload(NxJointDesc& desc, int mask) override;

private:
    void FillSixDof(NxD6JointDesc& desc) const;
    void ApplySettings();

    int m_Motion[6] = {2, 2, 2, 2, 2, 2};
    SoftJointLimit m_Limit[5] = {};
    JointDrive m_Drive[6] = {};
    int m_ProjectionMode = 0;
    float m_ProjectionDistance = 0.1f;
    float m_ProjectionAngle = 5.0f;
    int m_RotationDriveMode = 0;
    // A component made at run time starts in local space.
    bool m_ConfiguredInWorldSpace = false;
    Vector3f m_TargetPosition = Vector3f::zero;
    Quaternionf m_TargetRotation = Quaternionf::identity;
    Vector3f m_TargetVelocity = Vector3f::zero;
    Vector3f m_TargetAngularVelocity = Vector3f::zero;
    Vector3f m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
};
} // namespace Zorva
