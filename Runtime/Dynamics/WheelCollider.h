#pragma once
// A vehicle wheel: one wheel shape of the physics kit (a ray down the suspension with a
// spring, a motor, a brake, steering and tire friction) on the actor of the nearest rigid
// body, or on a static actor of its own. Motor torque, brake torque and steering live only in
// the kit's shape: they read 0 without a shape and are back at 0 whenever it is made again.
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/JointValueTypes.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

// Tire force against slip, as the kit's tire function takes it.
struct WheelFrictionCurve
{
    DECLARE_SERIALIZE(WheelFrictionCurve)
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
};
static_assert(sizeof(WheelFrictionCurve) == 20, "scripts copy the curve as five floats");

template <class TransferFunction> void WheelFrictionCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(extremumSlip, "extremumSlip", kDebugPropertyMask);
    transfer.Transfer(extremumValue, "extremumValue", kDebugPropertyMask);
    transfer.Transfer(asymptoteSlip, "asymptoteSlip", kDebugPropertyMask);
    transfer.Transfer(asymptoteValue, "asymptoteValue", kDebugPropertyMask);
    transfer.Transfer(stiffnessFactor, "stiffnessFactor", kDebugPropertyMask);
}

// The ground contact of a wheel.
struct WheelGroundHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDirection;
    Vector3f sidewaysDirection;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    Collider* collider;
};

class WheelCollider : public Collider
{
    DECLARE_OBJECT_CLASS(WheelCollider, Collider, 146)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    // Fitted to the game object's local bounds (radius 1 at the origin without).
    void ResetToDefaults() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const override;
    void UpdateStaticPose() override;
    // The "OnTransformChanged" handler: re-poses the wheel, resizes it on a scale change and
    // wakes its body.
    void TransformChanged(int mask);

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float distance);
    const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    void SetSuspensionSpring(const JointSpring& spring);
    float GetMass() const { return m_Mass; }
    // Below 0.00001 counts as 0.00001.
    void SetMass(float mass);
    const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
    void SetForwardFriction(const WheelFrictionCurve& curve);
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
    void SetSidewaysFriction(const WheelFrictionCurve& curve);

    float GetMotorTorque() const;
    void SetMotorTorque(float torque);
    float GetBrakeTorque() const;
    void SetBrakeTorque(float torque);
    // Degrees.
    float GetSteerAngle() const;
    void SetSteerAngle(float degrees);
    // Revolutions per minute of the axle.
    float GetRpm() const;
    bool IsGrounded() const;
    // False, leaving the record alone, in the air or without a shape.
    bool GetGroundHit(WheelGroundHit& hit) const;

    // |size * scale.y|, at least 0.00001.
    float GetScaledRadius() const;
    float GetScaledSuspensionDistance() const;
    NxWheelShape* GetWheelShape() const;

private:
    void WakeBody() const;

    Vector3f m_Center = Vector3f::zero;
    float m_Radius = 1.0f;
    float m_SuspensionDistance = 0.1f;
    JointSpring m_SuspensionSpring;
    float m_Mass = 1.0f;
    WheelFrictionCurve m_ForwardFriction;
    WheelFrictionCurve m_SidewaysFriction;
};
