#pragma once
// What a simulation step reports, as the physics manager queues it: trigger overlaps,
// contacts and broken joints, read once from the kit's step events right after the step.
// Records name components by instance ID, so that a component destroyed before its record is
// dispatched is found missing instead of being used. The points of a contact stay in the
// kit's events, which the kit keeps until its next step; the records hold where they are.
//
// The user data of a kit actor is its Rigidbody, of a kit shape its Collider and of a kit
// joint its Joint component, each stored as an Object pointer (null for none).
#include <vector>

#include "External/PhysicsKit/NxStepEvents.h"
#include "Runtime/Math/Vector3.h"

class NxScene;

struct PhysicsTriggerRecord
{
    // The kit's trigger flag: 1 enter, 2 leave, 4 stay.
    UInt32 status;
    SInt32 triggerCollider;
    SInt32 otherCollider;
};

// The colliders of two shapes that touch, and where their points are among the step's.
struct PhysicsContactShapesRecord
{
    SInt32 colliderA;
    SInt32 colliderB;
    UInt32 firstPoint;
    UInt32 pointCount;
};

// A pair of actors in contact; the receiving side is chosen at dispatch.
struct PhysicsCollisionRecord
{
    // The kit's contact-pair events: 2 start touch, 4 end touch, 8 touch.
    UInt32 events;
    bool flipped;
    SInt32 bodyA;
    SInt32 bodyB;
    SInt32 colliderA;
    SInt32 colliderB;
    Vector3f normalForceSum;
    Vector3f frictionForceSum;
    // A's linear velocity (0 for a static actor) minus B's.
    Vector3f relativeVelocity;
    // The record's shape pairs: this many in the queues' list from the first, holding
    // contactCount points in all.
    UInt32 firstShapes;
    UInt32 shapesCount;
    UInt32 contactCount;
};

struct PhysicsJointBreakRecord
{
    float breakingForce;
    SInt32 joint;
};

// The manager's queues, filled from a step's events and emptied after they are dispatched.
struct PhysicsReportQueues
{
    std::vector<PhysicsTriggerRecord> triggers;
    std::vector<PhysicsCollisionRecord> collisions;
    std::vector<PhysicsContactShapesRecord> contactShapes;
    std::vector<PhysicsJointBreakRecord> jointBreaks;
    // The step's contact points, the kit's own.
    const NxContactPoint* points = nullptr;

    void Clear()
    {
        triggers.clear();
        collisions.clear();
        contactShapes.clear();
        jointBreaks.clear();
        points = nullptr;
    }
    // The queues anew from what the scene's last step reported; a broken joint's component
    // forgets its kit joint, which is released.
    void Read(NxScene& scene);
};

class Collider;
class Rigidbody;

// What the collision messages carry: one contact record as one of its two sides reads it.
// Sides are looked up by instance ID on every call, so a collider or body destroyed by an
// earlier handler reads as none.
class Collision
{
public:
    Collision(const PhysicsCollisionRecord& record, const PhysicsReportQueues& queues)
        : m_Record(record), m_Queues(queues)
    {
    }
    // False: side A reads; true: side B.
    void SetFlipped(bool flipped) { m_Flipped = flipped; }
    bool IsFlipped() const { return m_Flipped; }
    UInt32 GetEvents() const { return m_Record.events; }

    Collider* GetCollider() const;
    Collider* GetOtherCollider() const;
    // None for a static side.
    Rigidbody* GetRigidbody() const;
    Rigidbody* GetOtherRigidbody() const;
    // The other side's velocity minus the reader's.
    Vector3f GetRelativeVelocity() const { return m_Flipped ? m_Record.relativeVelocity : -m_Record.relativeVelocity; }

    struct Contact
    {
        Collider* thisCollider;
        Collider* otherCollider;
        Vector3f point;
        Vector3f normal;
    };
    UInt32 GetContactCount() const { return m_Record.contactCount; }
    Contact GetContact(UInt32 index) const;

private:
    const PhysicsCollisionRecord& m_Record;
    const PhysicsReportQueues& m_Queues;
    bool m_Flipped = false;
};

// The instance ID of the component a kit object carries as user data, 0 for none.
SInt32 InstanceIDOfUserData(void* userData);
