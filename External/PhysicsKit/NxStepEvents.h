#pragma once
// What a simulation step reports, handed back by the scene after NxScene::fetchResults and kept
// until the next simulate: trigger overlaps, contacts of actor pairs and broken joints. The kit
// never calls out for them; its user reads them once after the step.
//
// The events name the kit's objects as they were at the end of the step. Releasing an object
// afterwards does not change the events, so its pointers there then dangle: a user that may
// release objects while it goes through the events takes what it needs of them first.
#include "External/PhysicsKit/NxPhysicsTypes.h"

class NxActor;
class NxJoint;
class NxShape;

// A shape entered (NX_TRIGGER_ON_ENTER), stayed in (NX_TRIGGER_ON_STAY) or left
// (NX_TRIGGER_ON_LEAVE) a trigger shape, as far as the trigger shape's flags ask for it.
struct NxTriggerEvent
{
    NxShape* triggerShape;
    NxShape* otherShape;
    NxTriggerFlag status;
};

// One point of a contact. The normal points from the second actor's shape towards the first's;
// points of a shape pair whose normals (nearly) agree share the normal of the first of them.
struct NxContactPoint
{
    Vector3f point;
    Vector3f normal;
    float separation;  // negative when the shapes overlap
    float normalForce; // of the step
};

// The points where two shapes of a contact touch: this many from the first in the points.
struct NxContactShapePair
{
    NxShape* shapes[2];
    UInt32 firstPoint;
    UInt32 pointCount;
};

// A pair of actors touching, with the notifications their actor groups ask for
// (NxScene::setActorGroupPairFlags): NX_NOTIFY_ON_START_TOUCH and NX_NOTIFY_ON_TOUCH with the
// points of the step grouped by the pairs of shapes that touch, NX_NOTIFY_ON_END_TOUCH alone
// without any.
struct NxContactEvent
{
    NxActor* actors[2];
    UInt32 events;
    // Over the step's points: the force on the first actor.
    Vector3f sumNormalForce;
    Vector3f sumFrictionForce;
    UInt32 firstShapePair;
    UInt32 shapePairCount;
};

// A joint broke under the force or torque it exceeded (its state is NX_JS_BROKEN); it holds
// nothing any more and stays until it is released.
struct NxJointBreakEvent
{
    NxJoint* joint;
    float breakingForce;
};

struct NxStepEvents
{
    const NxTriggerEvent* triggers = nullptr;
    UInt32 triggerCount = 0;
    const NxContactEvent* contacts = nullptr;
    UInt32 contactCount = 0;
    const NxContactShapePair* shapePairs = nullptr;
    const NxContactPoint* points = nullptr;
    const NxJointBreakEvent* jointBreaks = nullptr;
    UInt32 jointBreakCount = 0;
};
