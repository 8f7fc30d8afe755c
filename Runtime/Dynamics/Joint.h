#pragma once
// The joint base: ties the rigid body of its game object to a connected body, or to the
// world when there is none, through one joint of the physics kit that exists while the game
// object is active. The base holds what every joint has (connected body, anchor, axis, break
// limits), computes the joint's frame in world space and in each body's space, and decides
// when the kit joint is created, reloaded, re-created and released; the subclasses add the
// kind of joint and its settings.
//
// The local frames are computed once per kit joint: settings changed on a live joint reload
// it with the frames the kit hands back, so a running joint keeps the pose it was made in;
// it is re-created (with fresh frames) only when its pair of actors changes. When the kit
// breaks the joint, the physics manager clears the kit-joint pointer, sends "OnJointBreak"
// and destroys the component after the step.
#include <limits>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/JointValueTypes.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializationMacros.h"

class NxJoint;
struct NxJointDesc;
struct NxJointLimitSoftDesc;
struct NxJointDriveDesc;
class Transform;

namespace Zorva
{
class Joint : public Component
{
    DECLARE_OBJECT_CLASS(Joint, Component, 57)
public:
    enum FrameMask
    {
        kAxisFrames = 1,
        kAnchorFrames = 2,
        kAllFrames = 3,
    };

    Joint() = default;
    ~Joint() override;

    void OnAfterLoad(int mode) override;
    // Anchor at the top of the game object's local bounds (the origin without them), axis x.
    void ResetToDefaults() override;
    void Activate() override;
    void Deactivate(int mode) override;

    // Store the value; on a live joint of an active game object only the anchors (or only
    // the axes and normals) are computed anew from the transforms of now.
    virtual void SetAxis(const Vector3f& axis);
    virtual void SetAnchor(const Vector3f& anchor);
    // The joint's frame in world space: anchor, unit axis and a unit normal across it.
    virtual void CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const;
    // Builds the kit joint from the fields, reloading a live one (which keeps its frames).
    virtual void Create() = 0;

    void ReleaseJoint();
    NxJoint* GetKitJoint() const { return m_Joint; }
    // For the physics manager: the kit released the broken joint itself.
    void ForgetKitJoint() { m_Joint = nullptr; }

    const Vector3f& GetAxis() const { return m_Axis; }
    const Vector3f& GetAnchor() const { return m_Anchor; }
    float GetBreakForce() const { return m_BreakForce; }
    float GetBreakTorque() const { return m_BreakTorque; }
    void SetBreakForce(float force);
    void SetBreakTorque(float torque);
    SInt32 GetConnectedBodyInstanceID() const { return m_ConnectedBody.GetInstanceID(); }
    Rigidbody* GetConnectedBody() const { return m_ConnectedBody.Resolve(); }
    // A new body re-creates the kit joint; the same body reloads it.
    void SetConnectedBody(SInt32 instanceID);

    // A break limit as the kit takes it: above the largest float, or not a number (which
    // can never be exceeded), it is the largest float: unbreakable.
    static float KitBreakLimit(float limit);

protected:
    // The connected body whose game object is active: its actor is the joint's other actor
    // and its transform the other frame's space. Null means the world.
    Rigidbody* GetActiveConnectedBody() const;
    Transform* GetTransform() const;

    // Writes the local anchors (mask bit 2) and the local axes and normals (bit 1) of both
    // slots into the description.
    void SetupLocalFrames(NxJointDesc& desc, int mask) const;
    // The common part of every Create: break limits, user data, the pair of actors (a
    // changed pair releases the kit joint) and the local frames where none are live. False
    // when the game object has no rigid body: no kit joint then.
    bool FinalizeDesc(NxJointDesc& desc, bool swapBodies);
    // Create's last step: reload the live kit joint from the description, or create one.
    void CommitDesc(const NxJointDesc& desc);
    // The live joint's description, when the kit simulates it.
    bool ReadBackLive(NxJointDesc& desc) const;
    // SetAxis / SetAnchor on a live joint: read it back, compute the masked frames, reload.
    virtual void ReloadFrames(int mask) = 0;
    void ReloadFramesWith(NxJointDesc& desc, int mask);
    // Hooks of ReloadFramesWith, before and after the frames are computed.
    virtual void PrepareFrameReload(NxJointDesc&) {}
    virtual void FinishFrameReload(NxJointDesc&, int) {}

    template <class TransferFunction> void TransferConnectedBody(TransferFunction& transfer);
    template <class TransferFunction> void TransferAnchorAndAxis(TransferFunction& transfer);
    template <class TransferFunction> void TransferBreakLimits(TransferFunction& transfer);

    NxJoint* m_Joint = nullptr;
    Vector3f m_Anchor = Vector3f::zero;
    Vector3f m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
    bool m_FramesComputed = false;
    float m_BreakForce = std::numeric_limits<float>::infinity();
    float m_BreakTorque = std::numeric_limits<float>::infinity();
    PPtr<Rigidbody> m_ConnectedBody;
};

template <class TransferFunction> void Joint::TransferConnectedBody(TransferFunction& transfer)
{
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", kDebugPropertyMask);
}

template <class TransferFunction> void Joint::TransferAnchorAndAxis(TransferFunction& transfer)
{
    transfer.Transfer(m_Anchor, "m_Anchor", kDebugPropertyMask);
    transfer.Transfer(m_Axis, "m_Axis", kDebugPropertyMask);
}

template <class TransferFunction> void Joint::TransferBreakLimits(TransferFunction& transfer)
{
    transfer.Transfer(m_BreakForce, "m_BreakForce");
    transfer.Transfer(m_BreakTorque, "m_BreakTorque");
}
} // namespace Zorva

// Degrees to the kit's radians and back, in single precision as the engine has always done.
inline float JointDegreesToRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * 3.1415927f;
}
inline float JointRadiansToDegrees(float radians)
{
    return radians * 0.5f / 3.1415927f * 360.0f;
}

// The records in the kit's form: a soft limit {limit (radians for an angle), bouncyness,
// spring, damper}, a drive {mode, spring, damper, maximum force}.
void ToKitSoftLimit(const SoftJointLimit& limit, bool angle, NxJointLimitSoftDesc& out);
void ToKitDrive(const JointDrive& drive, NxJointDriveDesc& out);
