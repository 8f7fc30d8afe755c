/*
 * Turns the kit's events of one step into records keyed by instance ID, then lets either side of a
 * contact read its record. Read fills the queues and releases broken joints; later a Collision
 * borrows a record and the queues, looks components up again on each call and swaps A and B when
 * flipped. Contact points are not copied, so GetContact can reach them only until the queues are
 * cleared or the kit steps again, whichever comes first.
 */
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

namespace
{
// Names only the first shape's collider, even when the actor has several shapes; the shapes that
// really touch are listed in contactShapes. Gives 0 for a missing actor or one without shapes.
SInt32 FirstShapeCollider(NxActor* actor)
{
    return actor != nullptr && actor->getNbShapes() > 0 ? InstanceIDOfUserData(actor->getShapes()[0]->userData) : 0;
}

Vector3f DynamicVelocity(NxActor* actor)
{
    return actor != nullptr && actor->isDynamic() ? actor->getLinearVelocity() : Vector3f::zero;
}
} // namespace

void PhysicsReportQueues::Read(NxScene& scene)
{
    Clear();
    const NxStepEvents& events = scene.getStepEvents();
    points = events.points;

    for (UInt32 i = 0; i < events.triggerCount; i++)
    {
        const NxTriggerEvent& e = events.triggers[i];
        triggers.push_back({(UInt32)e.status, InstanceIDOfUserData(e.triggerShape->userData),
                            InstanceIDOfUserData(e.otherShape->userData)});
    }

    for (UInt32 i = 0; i < events.contactCount; i++)
    {
        const NxContactEvent& e = events.contacts[i];
        PhysicsCollisionRecord record;
        record.events = e.events;
        record.flipped = false;
        record.bodyA = e.actors[0] != nullptr ? InstanceIDOfUserData(e.actors[0]->userData) : 0;
        record.bodyB = e.actors[1] != nullptr ? InstanceIDOfUserData(e.actors[1]->userData) : 0;
        record.colliderA = FirstShapeCollider(e.actors[0]);
        record.colliderB = FirstShapeCollider(e.actors[1]);
        record.normalForceSum = e.sumNormalForce;
        record.frictionForceSum = e.sumFrictionForce;
        // With A moving at (3, 0, 0) and B static this is (3, 0, 0); GetRelativeVelocity then
        // gives reader A (-3, 0, 0) and reader B (3, 0, 0).
        record.relativeVelocity = DynamicVelocity(e.actors[0]) - DynamicVelocity(e.actors[1]);
        // Taken before this contact's pairs are appended: with 3 pairs already queued and 2 in
        // this contact, the record covers entries 3 and 4.
        record.firstShapes = (UInt32)contactShapes.size();
        record.shapesCount = e.shapePairCount;
        record.contactCount = 0;
        for (UInt32 p = e.firstShapePair; p < e.firstShapePair + e.shapePairCount; p++)
        {
            const NxContactShapePair& pair = events.shapePairs[p];
            contactShapes.push_back({InstanceIDOfUserData(pair.shapes[0]->userData),
                                     InstanceIDOfUserData(pair.shapes[1]->userData), pair.firstPoint, pair.pointCount});
            record.contactCount += pair.pointCount;
        }
        collisions.push_back(record);
    }

    for (UInt32 i = 0; i < events.jointBreakCount; i++)
    {
        NxJoint& broken = *events.jointBreaks[i].joint;
        Object* component = static_cast<Object*>(broken.userData);
        jointBreaks.push_back({events.jointBreaks[i].breakingForce, InstanceIDOfUserData(component)});
        // The broken joint holds nothing any more: it goes, and its component must not
        // release it again.
        if (Zorva::Joint* joint = dynamic_object_cast<Zorva::Joint>(component))
            joint->ForgetKitJoint();
        scene.releaseJoint(broken);
    }
}

namespace
{
// Null for ID 0, for an object that is gone and for one of another type, so callers must check the
// result.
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
    // The point's shape pair: the points run pair after pair.
    UInt32 before = 0;
    for (UInt32 s = m_Record.firstShapes; s < m_Record.firstShapes + m_Record.shapesCount; s++)
    {
        if (s >= m_Queues.contactShapes.size() || m_Queues.points == nullptr)
            break;
        const PhysicsContactShapesRecord& shapes = m_Queues.contactShapes[s];
        // The index counts across all pairs of the record. With pairs of 2 and 3 points, index 3
        // skips the first pair (before becomes 2) and lands on the second pair's firstPoint + 1.
        if (index < before + shapes.pointCount)
        {
            const NxContactPoint& point = m_Queues.points[shapes.firstPoint + (index - before)];
            const SInt32 mine = m_Flipped ? shapes.colliderB : shapes.colliderA;
            const SInt32 other = m_Flipped ? shapes.colliderA : shapes.colliderB;
            // The normal is negated together with the collider swap, so that its direction
            // relative to the reader is the same for both sides.
            return Contact{Resolve<Collider>(mine), Resolve<Collider>(other), point.point,
                           m_Flipped ? -point.normal : point.normal};
        }
        before += shapes.pointCount;
    }
    // Reached for an index of GetContactCount() or more, or once the queues are cleared: no
    // colliders and zero vectors.
    return Contact{nullptr, nullptr, Vector3f::zero, Vector3f::zero};
}
