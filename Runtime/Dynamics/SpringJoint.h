#pragma once
// Ties its rigid body to the connected body (or a point in the world) with a damped spring:
// while the distance between the two anchors is outside [min, max] the spring pulls it back.
// A kit distance joint with the minimum, maximum and spring all enabled. The axis is kept in
// memory only.
#include "Runtime/Dynamics/Joint.h"

namespace Zorva
{
class SpringJoint : public Joint
{
    DECLARE_OBJECT_CLASS(SpringJoint, Joint, 145)
    DECLARE_OBJECT_SERIALIZE()
public:
    void ResetToDefaults() override;
    void Create() override;

    float GetSpring() const { return m_Spring; }
    void SetSpring(float spring);
    float GetDamper() const { return m_Damper; }
    void SetDamper(float damper);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);

protected:
    void ReloadFrames(int mask) override;

private:
    template <class Change> void ReloadWith(Change change);

    float m_MinDistance = 0.0f;
    float m_MaxDistance = 0.5f;
    float m_Spring = 2.0f;
    float m_Damper = 0.2f;
};
} // namespace Zorva
