#pragma once
// Lets its rigid body turn about one axis through the anchor, relative to the connected body
// or the world: a kit revolute joint with an optional spring towards a target angle, an
// optional motor and optional angle limits, each switched on by its own flag. Degrees on this
// side, radians in the kit.
#include "Runtime/Dynamics/Joint.h"

namespace Zorva
{
class HingeJoint : public Joint
{
    DECLARE_OBJECT_CLASS(HingeJoint, Joint, 59)
    DECLARE_OBJECT_SERIALIZE()
public:
    HingeJoint();

    void Create() override;

    const JointMotor& GetMotor() const { return m_Motor; }
    void SetMotor(const JointMotor& motor);
    const JointSpring& GetSpring() const { return m_Spring; }
    void SetSpring(const JointSpring& spring);
    const JointLimits& GetLimits() const { return m_Limits; }
    void SetLimits(const JointLimits& limits);
    bool GetUseLimits() const { return m_UseLimits; }
    void SetUseLimits(bool use);
    bool GetUseMotor() const { return m_UseMotor; }
    void SetUseMotor(bool use);
    bool GetUseSpring() const { return m_UseSpring; }
    void SetUseSpring(bool use);
    // Of the live joint, degrees and degrees per second; 0 without one.
    float GetAngle() const;
    float GetVelocity() const;

protected:
    void ReloadFrames(int mask) override;

private:
    void SetRevoluteFlag(UInt32 flag, bool on);

    JointLimits m_Limits;
    JointSpring m_Spring;
    JointMotor m_Motor;
    bool m_UseLimits = false;
    bool m_UseMotor = false;
    bool m_UseSpring = false;
};
} // namespace Zorva
