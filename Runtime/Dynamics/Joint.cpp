/*
 * Owns one kit joint through m_Joint and carries the steps that the concrete joints share. Their
 * Create methods fill a description, taking over a simulating joint's state with ReadBackLive, let
 * FinalizeDesc set actors, break limits and frames, and end in CommitDesc, which updates the joint
 * or creates it. FinalizeDesc must come before CommitDesc, as it may release the joint whose
 * pointer CommitDesc tests. A changed axis or anchor takes a shorter path, ReloadFramesWith, which
 * rewrites just the chosen frames.
 */
#include "Runtime/Dynamics/Joint.h"

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Quaternion.h"

namespace Zorva
{
IMPLEMENT_ABSTRACT_CLASS(Joint)

namespace
{
const float kLargestFloat = 3.4028235e38f;
}

float Joint::KitBreakLimit(float limit)
{
    // Positive infinity and NaN become the largest finite float: an infinite limit reaches the kit
    // as 3.4028235e38, while 500 passes unchanged.
    return limit > kLargestFloat || std::isnan(limit) ? kLargestFloat : limit;
}

Joint::~Joint()
{
    ReleaseJoint();
}

Transform* Joint::GetTransform() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

void Joint::ReleaseJoint()
{
    if (m_Joint == nullptr)
        return;
    m_Joint->getScene().releaseJoint(*m_Joint);
    m_Joint = nullptr;
}

void Joint::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    if (IsActive())
        Create();
    else
        ReleaseJoint();
}

void Joint::Activate()
{
    Create();
}

void Joint::Deactivate(int mode)
{
    Super::Deactivate(mode);
    ReleaseJoint();
}

void Joint::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObject();
    AABB bounds;
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
        m_Anchor = Vector3f(0.0f, bounds.GetCenter().y + bounds.GetExtent().y, 0.0f);
    else
        m_Anchor = Vector3f::zero;
    m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
}

void Joint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    SetDirty();
    if (IsActive() && m_Joint != nullptr)
        ReloadFrames(kAxisFrames);
}

void Joint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    SetDirty();
    if (IsActive() && m_Joint != nullptr)
        ReloadFrames(kAnchorFrames);
}

// Needs an existing joint and a description of that joint's own kind. Frame parts outside the mask
// stay as saveToDesc returned them. SetupLocalFrames must run before FinishFrameReload, which may
// move what it wrote to the other slot.
void Joint::ReloadFramesWith(NxJointDesc& desc, int mask)
{
    m_Joint->saveToDesc(desc);
    PrepareFrameReload(desc);
    SetupLocalFrames(desc, mask);
    FinishFrameReload(desc, mask);
    m_Joint->loadFromDesc(desc);
}

void Joint::SetBreakForce(float force)
{
    SetDirty();
    m_BreakForce = force;
    if (m_Joint != nullptr)
        m_Joint->setBreakable(KitBreakLimit(m_BreakForce), KitBreakLimit(m_BreakTorque));
}

void Joint::SetBreakTorque(float torque)
{
    SetDirty();
    m_BreakTorque = torque;
    if (m_Joint != nullptr)
        m_Joint->setBreakable(KitBreakLimit(m_BreakForce), KitBreakLimit(m_BreakTorque));
}

void Joint::SetConnectedBody(SInt32 instanceID)
{
    if (instanceID != m_ConnectedBody.GetInstanceID())
    {
        m_ConnectedBody.SetInstanceID(instanceID);
        SetDirty();
    }
    // Runs for an unchanged ID too. If the connected actor turns out different, FinalizeDesc
    // releases the old joint and a new one is made.
    if (IsActive())
        Create();
}

Rigidbody* Joint::GetActiveConnectedBody() const
{
    Rigidbody* body = m_ConnectedBody.Resolve();
    if (body == nullptr || body->GetGameObject() == nullptr || !body->GetGameObject()->IsActive())
        return nullptr;
    return body;
}

void Joint::CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    Vector3f localAxis = m_Axis;
    if (SqrMagnitude(localAxis) < 0.00001f)
        localAxis = Vector3f(1.0f, 0.0f, 0.0f);
    Transform* transform = GetTransform();
    if (transform == nullptr)
    {
        anchor = m_Anchor;
        axis = localAxis;
        normal = Vector3f::zero;
    }
    else
    {
        anchor = transform->TransformPoint(m_Anchor);
        axis = transform->TransformDirection(localAxis);
        // Perpendicular to the axis, but zero when the anchor lies at the transform's position or
        // straight along the axis from it.
        normal = Cross(transform->GetPosition() - anchor, axis);
    }
    OrthoNormalize(&axis, &normal);
}

void Joint::SetupLocalFrames(NxJointDesc& desc, int mask) const
{
    Vector3f anchor, axis, normal;
    CalculateGlobalFrame(anchor, axis, normal);
    Transform* own = GetTransform();
    // A connected body whose game object is inactive is no actor of the joint: its side is
    // the world, so its frame is too.
    Rigidbody* connected = GetActiveConnectedBody();
    Transform* other = connected != nullptr ? connected->GetTransform() : nullptr;
    Transform* transforms[2] = {own, other};
    for (int slot = 0; slot < 2; slot++)
    {
        Transform* t = transforms[slot];
        // The offset is turned but not scaled: for an unrotated body at (2, 0, 0) with scale 2, an
        // anchor at (5, 0, 0) gives (3, 0, 0), not (1.5, 0, 0).
        if ((mask & kAnchorFrames) != 0)
            desc.localAnchor[slot] = t != nullptr ? t->InverseTransformDirection(anchor - t->GetPosition()) : anchor;
        if ((mask & kAxisFrames) != 0)
        {
            desc.localAxis[slot] = t != nullptr ? t->InverseTransformDirection(axis) : axis;
            desc.localNormal[slot] = t != nullptr ? t->InverseTransformDirection(normal) : normal;
        }
    }
}

bool Joint::FinalizeDesc(NxJointDesc& desc, bool swapBodies)
{
    desc.maxForce = KitBreakLimit(m_BreakForce);
    desc.maxTorque = KitBreakLimit(m_BreakTorque);
    // The kit's field does not keep the type, so whoever reads it back must cast to Object*, the
    // type stored here.
    desc.userData = static_cast<Object*>(this);

    GameObject* gameObject = GetGameObject();
    Rigidbody* body = gameObject != nullptr ? gameObject->QueryComponent<Rigidbody>() : nullptr;
    if (body == nullptr)
    {
        ReleaseJoint();
        return false;
    }
    // The actor is brought to the transform's pose because the frames below are worked out from
    // the transforms.
    body->CreateActor(true);
    body->SetPoseFromTransform();

    const int own = swapBodies ? 1 : 0;
    const int other = 1 - own;
    bool changed = false;
    if (desc.actor[own] != body->GetActor())
    {
        desc.actor[own] = body->GetActor();
        changed = true;
    }
    NxActor* otherActor = nullptr;
    if (Rigidbody* connected = GetActiveConnectedBody())
    {
        connected->CreateActor(true);
        connected->SetPoseFromTransform();
        otherActor = connected->GetActor();
    }
    if (desc.actor[other] != otherActor)
    {
        desc.actor[other] = otherActor;
        changed = true;
    }
    // With different actors the old frames no longer apply; releasing the joint makes the test
    // below compute new ones and CommitDesc create a new joint.
    if (changed && m_Joint != nullptr)
        ReleaseJoint();
    // A joint that survives keeps the frames it already has, so a repeated Create does not take
    // the bodies' present pose as the new rest pose.
    if (!m_FramesComputed || m_Joint == nullptr)
    {
        SetupLocalFrames(desc, kAllFrames);
        m_FramesComputed = true;
    }
    return true;
}

bool Joint::ReadBackLive(NxJointDesc& desc) const
{
    if (m_Joint == nullptr || m_Joint->getState() != NX_JS_SIMULATING)
        return false;
    m_Joint->saveToDesc(desc);
    return true;
}

void Joint::CommitDesc(const NxJointDesc& desc)
{
    if (m_Joint != nullptr)
    {
        m_Joint->loadFromDesc(desc);
        return;
    }
    NxScene* scene = GetDynamicsScene();
    if (scene != nullptr)
        m_Joint = scene->createJoint(desc);
}
} // namespace Zorva

// Only the limit value can be an angle; restitution, spring and damping pass unconverted for
// linear and angular limits alike.
void ToKitSoftLimit(const SoftJointLimit& limit, bool angle, NxJointLimitSoftDesc& out)
{
    out.value = angle ? JointDegreesToRadians(limit.limit) : limit.limit;
    out.restitution = limit.bouncyness;
    out.spring = limit.spring;
    out.damping = limit.damper;
}

void ToKitDrive(const JointDrive& drive, NxJointDriveDesc& out)
{
    out.driveType = (UInt32)drive.mode;
    out.spring = drive.positionSpring;
    out.damping = drive.positionDamper;
    out.forceLimit = drive.maximumForce;
}
