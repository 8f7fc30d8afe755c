#pragma once
// Pushes the rigid body of its game object with a constant force and torque every fixed step,
// before the step is simulated: a force and a torque in world space and a force and a torque
// in the body's own space, all continuous (force mode 0).
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Behaviour.h"

class ConstantForce : public Behaviour
{
    DECLARE_OBJECT_CLASS(ConstantForce, Behaviour, 75)
    DECLARE_OBJECT_SERIALIZE()
public:
    void ResetToDefaults() override;
    void FixedUpdate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    Vector3f m_Force = Vector3f::zero;
    Vector3f m_RelativeForce = Vector3f::zero;
    Vector3f m_Torque = Vector3f::zero;
    Vector3f m_RelativeTorque = Vector3f::zero;
};
