#pragma once
// The rigid body: makes its game object a simulated body. It owns one actor of the physics
// kit, into which the colliders of its game object and of descendants without a body of
// their own put their shapes. Almost every property lives in the actor, not here: the
// component reads and writes the actor, also when it is stored and loaded.
//
// The actor follows the game object's activation: while the game object is inactive it is
// parked in the physics manager's inactive scene, where nothing is simulated, so mass,
// velocities and flags survive. After each fixed step the physics manager writes the
// simulated pose back to the transform; bodies that ask for it are shown interpolated or
// extrapolated between steps (InterpolationRecord).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class NxActor;
class Rigidbody;
class Transform;

// The pose of a body at the start of the latest fixed step, for showing it between steps.
struct InterpolationRecord
{
    explicit InterpolationRecord(Rigidbody& owner) : node(this), body(&owner) {}

    IntrusiveListNode node;
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity;
    Rigidbody* body;
    // Set at creation and whenever the body is teleported; cleared by the next fixed step.
    // While set the body is not shown between steps.
    bool noValidPreviousPose = true;
};

class Rigidbody : public Component
{
    DECLARE_OBJECT_CLASS(Rigidbody, Component, 54)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum Interpolation
    {
        kNoInterpolation = 0,
        kInterpolate = 1,
        kExtrapolate = 2,
    };

    static void InitializeClass();
    static void CleanupClass() {}

    Rigidbody();
    ~Rigidbody() override;

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void Activate() override;
    void Deactivate(int mode) override;
    // The actor's group follows the game object's interest in collision messages.
    void OnEventInterestChanged(int mask) override;

    // ---- Pose ----
    Vector3f GetPosition() const;
    void SetPosition(const Vector3f& position);
    Quaternionf GetRotation() const;
    void SetRotation(const Quaternionf& rotation);
    // A kinematic body travels there during the next simulation step (pushing dynamic bodies
    // on its way); a dynamic body is teleported.
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);

    // ---- Motion ----
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    float GetDrag() const;
    void SetDrag(float drag);
    float GetAngularDrag() const;
    void SetAngularDrag(float drag);
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetRelativePointVelocity(const Vector3f& localPoint) const;

    // ---- Mass ----
    float GetMass() const;
    void SetMass(float mass);
    // Mass and inertia from the shapes at that density.
    void SetDensity(float density);
    Vector3f GetCenterOfMass() const;
    void SetCenterOfMass(const Vector3f& center);
    Vector3f GetWorldCenterOfMass() const;
    Vector3f GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3f& tensor);
    Quaternionf GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternionf& rotation);
    // Spreads the body's mass over its solid shapes again (a shape came or went).
    void RecomputeMassFromShapes();

    // ---- Flags ----
    bool GetUseGravity() const;
    void SetUseGravity(bool use);
    bool GetIsKinematic() const;
    void SetIsKinematic(bool kinematic);
    bool GetFreezeRotation() const;
    void SetFreezeRotation(bool freeze);
    bool GetDetectCollisions() const;
    void SetDetectCollisions(bool detect);
    bool GetUseConeFriction() const;
    void SetUseConeFriction(bool use);
    int GetInterpolation() const { return m_Interpolate; }
    // The value is kept as given; only 1 and 2 show the body between steps.
    void SetInterpolation(int mode);

    // ---- Forces (the kit's force modes: 0 force, 1 impulse, 2 velocity change, 5
    // acceleration). Nothing for a kinematic body. ----
    void AddForce(const Vector3f& force, int mode = 0);
    void AddRelativeForce(const Vector3f& force, int mode = 0);
    void AddTorque(const Vector3f& torque, int mode = 0);
    void AddRelativeTorque(const Vector3f& torque, int mode = 0);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode = 0);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode = 0);
    // The closest point of the shapes' world bounds (the centre of mass without shapes).
    Vector3f ClosestPointOnBounds(const Vector3f& position, float* sqrDistance = nullptr) const;

    // ---- Sleep and solver ----
    void Sleep();
    bool IsSleeping() const;
    void WakeUp();
    int GetSolverIterationCount() const;
    void SetSolverIterationCount(int count);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);

    // ---- For colliders, joints and the physics manager ----
    // Makes sure the actor exists in the main scene (active) or the inactive one.
    void CreateActor(bool active);
    // Places the actor where the transform is.
    void SetPoseFromTransform();
    NxActor* GetActor() const { return m_Actor; }
    bool IsInMainScene() const { return m_Actor != nullptr && m_InMainScene; }
    // True while the actor is being released: colliders then do not attach to this body.
    bool IsReleasing() const { return m_Releasing; }
    // A kinematic body placed from its own transform: the transform stays authoritative.
    bool IsTransformDriven() const { return m_TransformDriven; }
    InterpolationRecord* GetInterpolationRecord() const { return m_Interpolation; }
    // The "OnTransformChanged" handling (mask 1 position, 2 rotation, 8 scale or parent, 16
    // moved by animation inside the fixed step).
    void TransformChanged(int mask);
    Transform* GetTransform() const;
    IntrusiveListNode& GetDepthListNode() { return m_DepthNode; }

private:
    void ReleaseActor();
    void UpdateInterpolationRecord();
    void AddToManager();
    void ApplyMass(float mass);
    void ApplyUseGravity(bool use);
    void ApplyIsKinematic(bool kinematic);
    void ApplyFreezeRotation(bool freeze);
    void MarkTeleported();

    IntrusiveListNode m_DepthNode;
    NxActor* m_Actor = nullptr;
    bool m_InMainScene = false;
    // A mass change is spread over the shapes while set; setting the centre of mass or the
    // inertia clears it.
    bool m_AutomaticMass = true;
    bool m_Releasing = false;
    UInt8 m_Interpolate = kNoInterpolation;
    bool m_TransformDriven = false;
    InterpolationRecord* m_Interpolation = nullptr;
};
