#include "Runtime/Dynamics/PhysicsReports.h"

#include "External/PhysicsKit/NxPhysicsObjects.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/Rigidbody.h"

SInt32 InstanceIDOfUserData(void* userData)
{
    return userData != nullptr ? static_cast<Object*>(userData)->GetInstanceID() : 0;
}

void TriggerMessage::onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status)
{
    m_Queues.triggers.push_back(
        {(UInt32)status, InstanceIDOfUserData(triggerShape.userData), InstanceIDOfUserData(otherShape.userData)});
}

namespace
{
SInt32 FirstShapeCollider(NxActor* actor)
{
    return actor != nullptr && actor->getNbShapes() > 0 ? InstanceIDOfUserData(actor->getShapes()[0]->userData) : 0;
}

Vector3f DynamicVelocity(NxActor* actor)
{
    return actor != nullptr && actor->isDynamic() ? actor->getLinearVelocity() : Vector3f::zero;
}
} // namespace

void ContactMessage::onContactNotify(NxContactPair& pair, UInt32 events)
{
    PhysicsCollisionRecord record;
    record.events = events;
    record.flipped = false;
    record.bodyA = pair.actors[0] != nullptr ? InstanceIDOfUserData(pair.actors[0]->userData) : 0;
    record.bodyB = pair.actors[1] != nullptr ? InstanceIDOfUserData(pair.actors[1]->userData) : 0;
    record.colliderA = FirstShapeCollider(pair.actors[0]);
    record.colliderB = FirstShapeCollider(pair.actors[1]);
    record.normalForceSum = pair.sumNormalForce;
    record.frictionForceSum = pair.sumFrictionForce;
    record.relativeVelocity = DynamicVelocity(pair.actors[0]) - DynamicVelocity(pair.actors[1]);
    record.firstContact = (UInt32)m_Queues.contacts.size();

    NxContactStreamIterator it(pair.stream);
    while (it.goNextPair())
    {
        const SInt32 colliderA = InstanceIDOfUserData(it.getShape(0)->userData);
        const SInt32 colliderB = InstanceIDOfUserData(it.getShape(1)->userData);
        while (it.goNextPatch())
        {
            const Vector3f normal = it.getPatchNormal();
            while (it.goNextPoint())
                m_Queues.contacts.push_back({colliderA, colliderB, it.getPoint(), normal});
        }
    }
    record.contactCount = (UInt32)m_Queues.contacts.size() - record.firstContact;
    m_Queues.collisions.push_back(record);
}

bool BrokenJointMessage::onJointBreak(float breakingForce, NxJoint& brokenJoint)
{
    // The kit releases the joint on this answer: its component must not release it again.
    if (Zorva::Joint* joint = dynamic_object_cast<Zorva::Joint>(static_cast<Object*>(brokenJoint.userData)))
        joint->ForgetKitJoint();
    m_Queues.jointBreaks.push_back({breakingForce, InstanceIDOfUserData(brokenJoint.userData)});
    return true;
}

namespace
{
template <class T> T* Resolve(SInt32 instanceID)
{
    return instanceID != 0 ? dynamic_object_cast<T>(InstanceIDToObject(instanceID)) : nullptr;
}
} // namespace

Collider* Collision::GetCollider() const
{
    return Resolve<Collider>(m_Flipped ? m_Record.colliderB : m_Record.colliderA);
}

Collider* Collision::GetOtherCollider() const
{
    return Resolve<Collider>(m_Flipped ? m_Record.colliderA : m_Record.colliderB);
}

Rigidbody* Collision::GetRigidbody() const
{
    return Resolve<Rigidbody>(m_Flipped ? m_Record.bodyB : m_Record.bodyA);
}

Rigidbody* Collision::GetOtherRigidbody() const
{
    return Resolve<Rigidbody>(m_Flipped ? m_Record.bodyA : m_Record.bodyB);
}

Collision::Contact Collision::GetContact(UInt32 index) const
{
    const size_t at = (size_t)m_Record.firstContact + index;
    if (index >= m_Record.contactCount || at >= m_Contacts.size())
        return Contact{nullptr, nullptr, Vector3f::zero, Vector3f::zero};
    const PhysicsContactPointRecord& point = m_Contacts[at];
    const SInt32 mine = m_Flipped ? point.colliderB : point.colliderA;
    const SInt32 other = m_Flipped ? point.colliderA : point.colliderB;
    return Contact{Resolve<Collider>(mine), Resolve<Collider>(other), point.point,
                   m_Flipped ? -point.normal : point.normal};
}
