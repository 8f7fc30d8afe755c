// Joints: a Bullet constraint between two actors (or an actor and the world) with break
// limits read from the constraint's feedback after each step.
#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
// The joint frame in an actor's frame (or the world's): x the normal, z the axis.
btTransform JointFrame(const Vector3f& anchor, const Vector3f& axis, const Vector3f& normal)
{
    btVector3 z = ToBt(axis);
    if (z.fuzzyZero())
        z = btVector3(0.0f, 0.0f, 1.0f);
    z.normalize();
    btVector3 x = ToBt(normal) - z * z.dot(ToBt(normal));
    if (x.fuzzyZero())
    {
        btVector3 unused;
        btPlaneSpace1(z, x, unused);
    }
    x.normalize();
    const btVector3 y = z.cross(x);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(anchor));
}
} // namespace

KitJoint::KitJoint(KitScene& scene, const NxJointDesc& desc) : m_Scene(scene), m_Type(desc.type)
{
    for (int i = 0; i < 2; i++)
    {
        m_Actor[i] = desc.actor[i] != nullptr ? &KitActor::From(*desc.actor[i]) : nullptr;
        m_LocalAnchor[i] = desc.localAnchor[i];
        m_LocalAxis[i] = desc.localAxis[i];
        m_LocalNormal[i] = desc.localNormal[i];
        if (m_Actor[i] != nullptr)
            m_Actor[i]->AddJoint(this);
    }
    m_MaxForce = desc.maxForce;
    m_MaxTorque = desc.maxTorque;
    userData = desc.userData;
}

KitJoint::~KitJoint()
{
    RemoveConstraint();
    for (KitActor* actor : m_Actor)
        if (actor != nullptr)
            actor->RemoveJoint(this);
}

NxScene& KitJoint::getScene() const
{
    return m_Scene;
}

void KitJoint::getActors(NxActor** actor0, NxActor** actor1) const
{
    if (actor0 != nullptr)
        *actor0 = m_Actor[0];
    if (actor1 != nullptr)
        *actor1 = m_Actor[1];
}

void KitJoint::RemoveConstraint()
{
    if (m_Constraint == nullptr)
        return;
    m_Scene.World()->removeConstraint(m_Constraint);
    delete m_Constraint;
    m_Constraint = nullptr;
    // What the joint held may have fallen asleep there: it moves on its own again.
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
}

bool KitJoint::Build()
{
    RemoveConstraint();
    KitActor* a = m_Actor[0];
    KitActor* b = m_Actor[1];
    if (!(a != nullptr && a->isDynamic()) && !(b != nullptr && b->isDynamic()))
    {
        m_State = NX_JS_UNBOUND;
        return false;
    }
    btRigidBody& bodyA = a != nullptr ? *a->Body() : m_Scene.WorldAnchor();
    btRigidBody& bodyB = b != nullptr ? *b->Body() : m_Scene.WorldAnchor();
    // Bullet's frames are in the bodies' centre-of-mass frames; the world's is the world.
    const btTransform worldA = a != nullptr ? a->ActorTransform() : btTransform::getIdentity();
    const btTransform frameA = bodyA.getWorldTransform().inverse() * worldA *
                               JointFrame(m_LocalAnchor[0], m_LocalAxis[0], m_LocalNormal[0]);
    // A fixed joint holds the bodies as they are now.
    const btTransform frameB = bodyB.getWorldTransform().inverse() * bodyA.getWorldTransform() * frameA;
    m_Constraint = new btFixedConstraint(bodyA, bodyB, frameA, frameB);
    m_Constraint->setJointFeedback(&m_Feedback);
    m_Constraint->enableFeedback(true);
    m_Scene.World()->addConstraint(m_Constraint, true);
    m_State = NX_JS_SIMULATING;
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
    return true;
}

void KitJoint::Unbind()
{
    RemoveConstraint();
    for (KitActor*& actor : m_Actor)
        if (actor != nullptr)
        {
            actor->RemoveJoint(this);
            actor = nullptr;
        }
    m_State = NX_JS_UNBOUND;
}

float KitJoint::BreakingForce() const
{
    if (m_Constraint == nullptr)
        return 0.0f;
    const bool onA = m_Actor[0] != nullptr;
    const float force = (onA ? m_Feedback.m_appliedForceBodyA : m_Feedback.m_appliedForceBodyB).length();
    const float torque = (onA ? m_Feedback.m_appliedTorqueBodyA : m_Feedback.m_appliedTorqueBodyB).length();
    // A limit that is not a number never compares greater: such a joint does not break.
    if (force > m_MaxForce)
        return force;
    if (torque > m_MaxTorque)
        return torque;
    return 0.0f;
}

void KitJoint::MarkBroken()
{
    if (m_Constraint != nullptr)
        m_Constraint->setEnabled(false);
    m_State = NX_JS_BROKEN;
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
}

void KitJoint::setBreakable(float maxForce, float maxTorque)
{
    if (maxForce < 0.0f || maxTorque < 0.0f)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxJoint::setBreakable: negative limits");
        return;
    }
    m_MaxForce = maxForce;
    m_MaxTorque = maxTorque;
}

void KitJoint::getBreakable(float& maxForce, float& maxTorque) const
{
    maxForce = m_MaxForce;
    maxTorque = m_MaxTorque;
}

void KitJoint::setGlobalAnchor(const Vector3f& worldAnchor)
{
    if (!KIT_FINITE(worldAnchor, "NxJoint::setGlobalAnchor"))
        return;
    for (int i = 0; i < 2; i++)
        m_LocalAnchor[i] = m_Actor[i] != nullptr ? FromBt(m_Actor[i]->ActorTransform().inverse() * ToBt(worldAnchor))
                                                 : worldAnchor;
    if (m_State == NX_JS_SIMULATING)
        Build();
}

Vector3f KitJoint::getGlobalAnchor() const
{
    return m_Actor[0] != nullptr ? FromBt(m_Actor[0]->ActorTransform() * ToBt(m_LocalAnchor[0])) : m_LocalAnchor[0];
}

void KitJoint::setGlobalAxis(const Vector3f& worldAxis)
{
    if (!KIT_FINITE(worldAxis, "NxJoint::setGlobalAxis"))
        return;
    for (int i = 0; i < 2; i++)
        m_LocalAxis[i] = m_Actor[i] != nullptr
                             ? FromBt(m_Actor[i]->ActorTransform().getBasis().transpose() * ToBt(worldAxis))
                             : worldAxis;
    if (m_State == NX_JS_SIMULATING)
        Build();
}

Vector3f KitJoint::getGlobalAxis() const
{
    return m_Actor[0] != nullptr ? FromBt(m_Actor[0]->ActorTransform().getBasis() * ToBt(m_LocalAxis[0]))
                                 : m_LocalAxis[0];
}

void KitJoint::saveToDesc(NxJointDesc& desc) const
{
    if (desc.type != m_Type)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxJoint::saveToDesc: the descriptor is of another joint type");
        return;
    }
    for (int i = 0; i < 2; i++)
    {
        desc.actor[i] = m_Actor[i];
        desc.localAnchor[i] = m_LocalAnchor[i];
        desc.localAxis[i] = m_LocalAxis[i];
        desc.localNormal[i] = m_LocalNormal[i];
    }
    desc.maxForce = m_MaxForce;
    desc.maxTorque = m_MaxTorque;
    desc.userData = userData;
}

bool KitJoint::loadFromDesc(const NxJointDesc& desc)
{
    if (desc.type != m_Type || !desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxJoint::loadFromDesc: joint descriptor invalid");
        return false;
    }
    for (int i = 0; i < 2; i++)
    {
        KitActor* actor = desc.actor[i] != nullptr ? &KitActor::From(*desc.actor[i]) : nullptr;
        if (actor != m_Actor[i])
        {
            if (m_Actor[i] != nullptr)
                m_Actor[i]->RemoveJoint(this);
            m_Actor[i] = actor;
            if (actor != nullptr)
                actor->AddJoint(this);
        }
        m_LocalAnchor[i] = desc.localAnchor[i];
        m_LocalAxis[i] = desc.localAxis[i];
        m_LocalNormal[i] = desc.localNormal[i];
    }
    m_MaxForce = desc.maxForce;
    m_MaxTorque = desc.maxTorque;
    userData = desc.userData;
    return Build();
}
} // namespace physkit
