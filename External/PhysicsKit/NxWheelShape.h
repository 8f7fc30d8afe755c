#pragma once
// The wheel shape: a ray cast down the shape's local -Y axis from its pose that stands for a
// wheel on a sprung suspension, with a motor, a brake, steering and a tire friction model.
// It has no solid geometry: it neither collides nor weighs, and only forces the actor that
// carries it through the contact its ray finds. The kit steps every wheel of a scene in each
// simulation sub-step, before the solver.
#include "External/PhysicsKit/NxPhysicsObjects.h"

// The suspension spring is an NxSpringDesc: force = spring * (compression - rest compression)
// - damper * extension speed, the rest compression being targetValue (0..1) of the travel.

// Tire force against slip: rises in a straight line from 0 to the extremum, then in a
// straight line to the asymptote, then stays; every value is multiplied by stiffnessFactor
// (newtons). Longitudinal slip is the difference of the wheel's rim speed and the ground
// speed over the ground speed (at least 1 m/s); lateral slip is the angle (radians) between
// the wheel's heading and its ground velocity.
struct NxTireFunctionDesc
{
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
    // The force at a slip (its magnitude; the caller gives the sign).
    float Force(float slip) const;
};

// Wheel flags are kept and handed back; the kit's wheel model is the same for all of them.

struct NxWheelShapeDesc : NxShapeDesc
{
    float radius = 1.0f;
    float suspensionTravel = 1.0f;
    NxSpringDesc suspension;
    NxTireFunctionDesc longitudalTireForceFunction;
    NxTireFunctionDesc lateralTireForceFunction;
    float inverseWheelMass = 1.0f;
    UInt32 wheelFlags = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f;
    NxWheelShapeDesc() : NxShapeDesc(NX_SHAPE_WHEEL) {}
    bool isValid() const override;
};

// The ground contact of a wheel.
struct NxWheelContactData
{
    Vector3f contactPoint = Vector3f::zero;
    Vector3f contactNormal = Vector3f::zero;
    Vector3f longitudalDirection = Vector3f::zero;
    Vector3f lateralDirection = Vector3f::zero;
    float contactForce = 0.0f;
    float longitudalSlip = 0.0f;
    float lateralSlip = 0.0f;
    float longitudalImpulse = 0.0f;
    float lateralImpulse = 0.0f;
    NxMaterialIndex otherShapeMaterialIndex = 0;
    // From the wheel's pose along its ray to the contact.
    float contactPosition = 0.0f;
};

class NxWheelShape : public virtual NxShape
{
public:
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
    virtual void setSuspensionTravel(float travel) = 0;
    virtual float getSuspensionTravel() const = 0;
    virtual void setSuspension(const NxSpringDesc& spring) = 0;
    virtual NxSpringDesc getSuspension() const = 0;
    virtual void setLongitudalTireForceFunction(const NxTireFunctionDesc& function) = 0;
    virtual void setLateralTireForceFunction(const NxTireFunctionDesc& function) = 0;
    virtual void setInverseWheelMass(float inverseMass) = 0;
    virtual float getInverseWheelMass() const = 0;
    virtual void setMotorTorque(float torque) = 0;
    virtual float getMotorTorque() const = 0;
    virtual void setBrakeTorque(float torque) = 0;
    virtual float getBrakeTorque() const = 0;
    // Radians about the shape's local Y axis.
    virtual void setSteerAngle(float angle) = 0;
    virtual float getSteerAngle() const = 0;
    // Radians per second about the axle.
    virtual float getAxleSpeed() const = 0;
    // The shape the wheel touches (filling the contact), or null in the air. As of the last
    // sub-step.
    virtual NxShape* getContact(NxWheelContactData& contact) const = 0;
};
