#pragma once
// What a simulation step reports, as the physics manager queues it: trigger overlaps,
// contacts and broken joints, recorded by the three report objects the manager gives the
// kit's main scene. The kit calls them only inside the step's blocking fetch; they only
// record. Records name components by instance ID, so that a component destroyed before its
// record is dispatched is found missing instead of being used.
//
// The user data of a kit actor is its Rigidbody, of a kit shape its Collider and of a kit
// joint its Joint component, each stored as an Object pointer (null for none).
#include <vector>

#include "External/PhysicsKit/NxPhysicsCallbacks.h"
#include "Runtime/Math/Vector3.h"

struct PhysicsTriggerRecord
{
    // The kit's trigger flag: 1 enter, 2 leave, 4 stay.
    UInt32 status;
    SInt32 triggerCollider;
    SInt32 otherCollider;
};

struct PhysicsContactPointRecord
{
    SInt32 colliderA;
    SInt32 colliderB;
    Vector3f point;
    // The normal of the contact patch, from side B towards side A.
    Vector3f normal;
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
    // The record's contact points: this many in the queues' contact list from the first.
    UInt32 firstContact;
    UInt32 contactCount;
};

struct PhysicsJointBreakRecord
{
    float breakingForce;
    SInt32 joint;
};

// The manager's queues, filled during a step and emptied after it.
struct PhysicsReportQueues
{
    std::vector<PhysicsTriggerRecord> triggers;
    std::vector<PhysicsCollisionRecord> collisions;
    std::vector<PhysicsContactPointRecord> contacts;
    std::vector<PhysicsJointBreakRecord> jointBreaks;

    void Clear()
    {
        triggers.clear();
        collisions.clear();
        contacts.clear();
        jointBreaks.clear();
    }
};

class Collider;
class Rigidbody;

// What the collision messages carry: one contact record as one of its two sides reads it.
// Sides are looked up by instance ID on every call, so a collider or body destroyed by an
// earlier handler reads as none.
class Collision
{
public:
    Collision(const PhysicsCollisionRecord& record, const std::vector<PhysicsContactPointRecord>& contacts)
        : m_Record(record), m_Contacts(contacts)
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
    const std::vector<PhysicsContactPointRecord>& m_Contacts;
    bool m_Flipped = false;
};

// The instance ID of the component a kit object carries as user data, 0 for none.
SInt32 InstanceIDOfUserData(void* userData);

class TriggerMessage : public NxUserTriggerReport
{
public:
    explicit TriggerMessage(PhysicsReportQueues& queues) : m_Queues(queues) {}
    void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) override;
    ~TriggerMessage() override = default;

private:
    PhysicsReportQueues& m_Queues;
};

class ContactMessage : public NxUserContactReport
{
public:
    explicit ContactMessage(PhysicsReportQueues& queues) : m_Queues(queues) {}
    void onContactNotify(NxContactPair& pair, UInt32 events) override;
    ~ContactMessage() override = default;

private:
    PhysicsReportQueues& m_Queues;
};

class BrokenJointMessage : public NxUserNotify
{
public:
    explicit BrokenJointMessage(PhysicsReportQueues& queues) : m_Queues(queues) {}
    // Queues the break and lets the kit release the joint.
    bool onJointBreak(float breakingForce, NxJoint& brokenJoint) override;
    void onWake(NxActor**, UInt32) override {}
    void onSleep(NxActor**, UInt32) override {}
    ~BrokenJointMessage() override = default;

private:
    PhysicsReportQueues& m_Queues;
};
