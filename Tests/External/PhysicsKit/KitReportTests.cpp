// What a step reports: trigger enter, stay and leave; contact start, touch and end by actor
// group; the contact stream of compound actors; broken joints.
#include <cmath>

#include "Tests/External/PhysicsKit/KitTestSupport.h"

namespace kittest
{
namespace
{
// Runs scenes step by step and compares what was reported with what the setup should cause.
// KitReports::Step runs one base step at a time and copies the scene's events into three lists
// before the next step replaces them. The lists keep growing through a test, so tests clear them
// between cases or compare sizes before and after. The logged actors, shapes and joints are bare
// pointers that are compared, not followed, because some of them are released while the log still
// holds them.
struct TriggerEvent
{
    NxShape* trigger;
    NxShape* other;
    NxTriggerFlag status;
};

struct ContactEvent
{
    NxActor* actors[2];
    UInt32 events;
    // Kept in the order of the actors: even places belong to actors[0], odd ones to actors[1].
    std::vector<NxShape*> shapes; // both shapes of every shape pair
    std::vector<Vector3f> normals;
    // The sum over the event's shape pairs, so it matches the length of normals.
    UInt32 points;
    Vector3f normalForce;
};

struct BreakEvent
{
    NxJoint* joint;
    float force;
};

// Steps that write down what each step reported.
class KitReports : public KitScene
{
protected:
    // Hides the base Step on purpose: running several base steps in one go would leave just the
    // last step's events to read.
    void Step(int steps = 1)
    {
        for (int i = 0; i < steps; i++)
        {
            KitScene::Step();
            const NxStepEvents& e = scene->getStepEvents();
            for (UInt32 t = 0; t < e.triggerCount; t++)
                triggers.push_back({e.triggers[t].triggerShape, e.triggers[t].otherShape, e.triggers[t].status});
            for (UInt32 c = 0; c < e.contactCount; c++)
            {
                const NxContactEvent& event = e.contacts[c];
                ContactEvent logged{{event.actors[0], event.actors[1]}, event.events, {}, {}, 0, event.sumNormalForce};
                // Events, pairs and points are flat arrays that refer to each other by ranges: an
                // event owns shapePairCount pairs from firstShapePair on, and a pair owns its
                // points the same way. First 4 and count 2 means entries 4 and 5; a count of 0
                // adds nothing.
                for (UInt32 p = event.firstShapePair; p < event.firstShapePair + event.shapePairCount; p++)
                {
                    const NxContactShapePair& pair = e.shapePairs[p];
                    logged.shapes.push_back(pair.shapes[0]);
                    logged.shapes.push_back(pair.shapes[1]);
                    for (UInt32 q = pair.firstPoint; q < pair.firstPoint + pair.pointCount; q++)
                        logged.normals.push_back(e.points[q].normal);
                    logged.points += pair.pointCount;
                }
                contacts.push_back(logged);
            }
            for (UInt32 b = 0; b < e.jointBreakCount; b++)
                breaks.push_back({e.jointBreaks[b].joint, e.jointBreaks[b].breakingForce});
        }
    }
    NxActor* FloatingSphere(const Vector3f& at, float radius)
    {
        NxActor* sphere = DynamicSphere(at, radius);
        // Without gravity the sphere stays where a test puts it, so entering and leaving happen in
        // known steps.
        sphere->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        return sphere;
    }
    std::vector<TriggerEvent> triggers;
    std::vector<ContactEvent> contacts;
    std::vector<BreakEvent> breaks;
};

TEST_F(KitReports, TriggerReportsEnterStayAndLeaveOnceEach)
{
    NxActor* zone = StaticBox(Vector3f::zero, Vector3f(1.0f, 1.0f, 1.0f), NX_TRIGGER_ENABLE);
    NxActor* sphere = FloatingSphere(Vector3f(5.0f, 0.0f, 0.0f), 0.25f);
    Step();
    // The sphere reaches in to x = 4.75 and the zone ends at 1, so nothing is due yet.
    EXPECT_TRUE(triggers.empty());

    sphere->setGlobalPosition(Vector3f::zero);
    Step();
    // Still well inside: 0.1 + 0.25 is less than 1.
    sphere->setGlobalPosition(Vector3f(0.1f, 0.0f, 0.0f));
    Step();
    sphere->setGlobalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    // The first of these steps reports the leaving; the other two show that it is not repeated.
    Step(3);
    ASSERT_EQ(triggers.size(), 3u);
    const NxTriggerFlag expected[] = {NX_TRIGGER_ON_ENTER, NX_TRIGGER_ON_STAY, NX_TRIGGER_ON_LEAVE};
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(triggers[i].status, expected[i]) << i;
        EXPECT_EQ(triggers[i].trigger, zone->getShapes()[0]);
        EXPECT_EQ(triggers[i].other, sphere->getShapes()[0]);
    }
    // A trigger shape is still counted among the static shapes.
    EXPECT_EQ(scene->getNbStaticShapes(), 1u);
    EXPECT_EQ(scene->getNbDynamicShapes(), 1u);
}

TEST_F(KitReports, TriggerFlagsChooseTheReportsAndTriggersDoNotCollide)
{
    struct Case
    {
        UInt32 flags;
        size_t reports; // over enter, two stays and leave
    };
    // Three steps inside give enter, stay, stay, and the fourth, outside, gives leave;
    // NX_TRIGGER_ENABLE asks for all of them, 4 in total.
    const Case cases[] = {{NX_TRIGGER_ON_ENTER, 1}, {NX_TRIGGER_ON_STAY, 2}, {NX_TRIGGER_ON_LEAVE, 1},
                          {NX_TRIGGER_ENABLE, 4}};
    for (const Case& c : cases)
    {
        triggers.clear();
        NxActor* zone = StaticBox(Vector3f::zero, Vector3f(1.0f, 1.0f, 1.0f), c.flags);
        NxActor* sphere = FloatingSphere(Vector3f::zero, 0.25f);
        Step(3);
        sphere->setGlobalPosition(Vector3f(5.0f, 0.0f, 0.0f));
        Step();
        EXPECT_EQ(triggers.size(), c.reports) << c.flags;
        // The scene is shared by all rounds, so both actors go before the next zone is built in
        // the same place.
        scene->releaseActor(*sphere);
        scene->releaseActor(*zone);
    }

    // A trigger floor lets a box fall through; a box that is released inside a trigger
    // leaves silently.
    triggers.clear();
    StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(5.0f, 0.5f, 5.0f), NX_TRIGGER_ENABLE);
    NxActor* box = DynamicBox(Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    Step(40);
    EXPECT_LT(box->getGlobalPosition().y, -1.0f);
    ASSERT_FALSE(triggers.empty());
    EXPECT_EQ(triggers.front().status, NX_TRIGGER_ON_ENTER);
    // The box has fallen out below, so it is put back inside, with gravity off and its speed
    // cleared to keep it there until it is released.
    box->setGlobalPosition(Vector3f(0.0f, -0.5f, 0.0f));
    box->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    box->setLinearVelocity(Vector3f::zero);
    Step();
    // Counted after a step with the box inside, so a leave report caused by the release would be
    // the one thing to change it.
    const size_t before = triggers.size();
    scene->releaseActor(*box);
    Step(2);
    EXPECT_EQ(triggers.size(), before);
}

// Actor groups as the engine sets them up: group 0 wants nothing, 1 start and end, 2 also
// every step of touching; a pair gets what either side wants.
TEST_F(KitReports, ContactNotificationFollowsTheActorGroupsOfThePair)
{
    const UInt32 wants[3] = {0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH, NX_NOTIFY_ALL};
    // Both orders of each pair are set, and the flags are the union of the two sides: groups 1 and
    // 2 together get NX_NOTIFY_ALL.
    for (NxActorGroup i = 0; i < 3; i++)
        for (NxActorGroup j = 0; j < 3; j++)
            scene->setActorGroupPairFlags(i, j, wants[i] | wants[j]);
    struct Case
    {
        NxActorGroup ball;
        NxActorGroup floor;
        size_t starts, touches, ends;
    };
    const int kRestingSteps = 10;
    // Columns are ball group, floor group, starts, touches, ends. Groups 1 and 0 are tried both
    // ways round to show that either side's wish is enough.
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, {0, 1, 1, 0, 1}, {2, 0, 1, kRestingSteps, 1}, {1, 2, 1, kRestingSteps, 1},
    };
    for (const Case& c : cases)
    {
        contacts.clear();
        NxActor* floor = Ground();
        floor->setGroup(c.floor);
        // The ball's lowest point is exactly at the ground, so contact begins in the first step
        // and not after a fall.
        NxActor* ball = DynamicSphere(Vector3f(0.0f, 0.5f, 0.0f), 0.5f);
        ball->setGroup(c.ball);
        Step(kRestingSteps);
        // Lifting the ball clear makes the following step the one that reports the end.
        ball->setGlobalPosition(Vector3f(0.0f, 5.0f, 0.0f));
        Step();
        size_t starts = 0, touches = 0, ends = 0;
        for (const ContactEvent& e : contacts)
        {
            starts += (e.events & NX_NOTIFY_ON_START_TOUCH) != 0;
            touches += (e.events & NX_NOTIFY_ON_TOUCH) != 0;
            ends += (e.events & NX_NOTIFY_ON_END_TOUCH) != 0;
        }
        EXPECT_EQ(starts, c.starts) << c.ball << " " << c.floor;
        // Ten touches over ten resting steps mean that the step that starts the contact reports a
        // touch too.
        EXPECT_EQ(touches, c.touches) << c.ball << " " << c.floor;
        EXPECT_EQ(ends, c.ends) << c.ball << " " << c.floor;
        // Groups 0 and 0 report nothing, and front() or back() on an empty list is undefined.
        if (!contacts.empty())
        {
            // Masked, because the first event may carry the touch flag as well; the last one is
            // compared whole, since an end comes alone and without points.
            EXPECT_EQ(contacts.front().events & NX_NOTIFY_ON_START_TOUCH, (UInt32)NX_NOTIFY_ON_START_TOUCH);
            EXPECT_EQ(contacts.back().events, (UInt32)NX_NOTIFY_ON_END_TOUCH);
            EXPECT_EQ(contacts.back().points, 0u);
        }
        scene->releaseActor(*ball);
        scene->releaseActor(*floor);
    }
}

// A resting pair whose groups start or stop wanting notifications while it touches: the next
// step starts it, and leaving the groups ends it once. Groups below 8 and above are kept apart
// by the scene.
TEST_F(KitReports, APairThatChangesGroupsWhileTouchingStartsAndEndsOnce)
{
    for (NxActorGroup group : {NxActorGroup(1), NxActorGroup(300)})
    {
        SCOPED_TRACE(group);
        contacts.clear();
        scene->setActorGroupPairFlags(group, 0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH);
        NxActor* floor = Ground();
        NxActor* ball = DynamicSphere(Vector3f(0.0f, 0.5f, 0.0f), 0.5f);
        Step(5);
        // Ball and floor are both still in group 0, a pair that wants nothing, although they
        // already touch.
        EXPECT_TRUE(contacts.empty());

        ball->setGroup(group);
        Step(3);
        // Three steps but one event: the pair asks for start and end, not for touches in between.
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(contacts[0].events, (UInt32)NX_NOTIFY_ON_START_TOUCH);

        // The ball goes on resting, so the end that follows comes from the change of group and not
        // from parting.
        ball->setGroup(0);
        Step(3);
        ASSERT_EQ(contacts.size(), 2u);
        EXPECT_EQ(contacts[1].events, (UInt32)NX_NOTIFY_ON_END_TOUCH);
        scene->releaseActor(*ball);
        scene->releaseActor(*floor);
        // Pair flags belong to the scene and would otherwise outlast this round.
        scene->setActorGroupPairFlags(group, 0, 0);
    }
}

TEST_F(KitReports, ContactStreamNamesTheTouchingShapesOfACompound)
{
    // Sets the pairs (0, 1) and (1, 1); the bench is in group 1 and the floor stays in group 0.
    for (NxActorGroup i = 0; i < 2; i++)
        scene->setActorGroupPairFlags(i, 1, NX_NOTIFY_ALL);
    NxActor* floor = Ground();
    NxBoxShapeDesc left, right, top;
    left.dimensions = right.dimensions = top.dimensions = Vector3f(0.5f, 0.5f, 0.5f);
    left.localPose.t = Vector3f(-1.0f, 0.0f, 0.0f);
    right.localPose.t = Vector3f(1.0f, 0.0f, 0.0f);
    top.localPose.t = Vector3f(0.0f, 1.0f, 0.0f);
    NxBodyDesc body;
    body.mass = 3.0f;
    NxActorDesc desc;
    desc.body = &body;
    desc.group = 1;
    // At this height the bottoms of the two feet are at y = 0 and that of the top box at y = 1.
    desc.globalPose.t = Vector3f(0.0f, 0.5f, 0.0f);
    desc.shapes = {&left, &right, &top};
    NxActor* bench = scene->createActor(desc);
    ASSERT_NE(bench, nullptr);
    Step(20);
    ASSERT_FALSE(contacts.empty());
    const ContactEvent& last = contacts.back();
    // After twenty steps the bench has long been resting, so its latest event is a plain touch.
    EXPECT_EQ(last.events, (UInt32)NX_NOTIFY_ON_TOUCH);
    // Both feet touch the floor; the top box touches nothing.
    const bool benchFirst = last.actors[0] == bench;
    // Either actor may come first in the event, so the order is read from it rather than assumed.
    ASSERT_EQ(last.actors[benchFirst ? 1 : 0], floor);
    std::vector<NxShape*> benchShapes;
    // Takes every second shape, starting at 0 or 1 depending on which side the bench is.
    for (size_t i = benchFirst ? 0 : 1; i < last.shapes.size(); i += 2)
        benchShapes.push_back(last.shapes[i]);
    EXPECT_NE(std::find(benchShapes.begin(), benchShapes.end(), bench->getShapes()[0]), benchShapes.end());
    EXPECT_NE(std::find(benchShapes.begin(), benchShapes.end(), bench->getShapes()[1]), benchShapes.end());
    EXPECT_EQ(std::find(benchShapes.begin(), benchShapes.end(), bench->getShapes()[2]), benchShapes.end());
    // The normal points from the second actor towards the first; the floor carries the
    // bench's weight.
    const float up = benchFirst ? 1.0f : -1.0f;
    for (const Vector3f& n : last.normals)
        EXPECT_NEAR(n.y, up, 1e-3f);
    // 3 * 9.81 = 29.43, with the same sign as the normal, since the force is the one on the first
    // actor.
    EXPECT_NEAR(last.normalForce.y, up * 3.0f * 9.81f, 0.5f);
}

TEST_F(KitReports, FixedJointHoldsUntilItsBreakForceIsExceeded)
{
    NxActor* box = DynamicBox(Vector3f(0.0f, 5.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    NxFixedJointDesc desc;
    // The second actor stays null, which ties the box to the world.
    desc.actor[0] = box;
    // Comes after the actor is set, because the anchor is converted into the actors' own frames.
    desc.setGlobalAnchor(Vector3f(0.0f, 5.5f, 0.0f));
    NxJoint* holding = scene->createJoint(desc);
    ASSERT_NE(holding, nullptr);
    EXPECT_EQ(holding->getState(), NX_JS_SIMULATING);
    Step(50);
    EXPECT_NEAR(box->getGlobalPosition().y, 5.0f, 0.01f);
    EXPECT_TRUE(breaks.empty());

    // Weaker than the box's weight: it breaks in the next step, once; it stays, broken and
    // holding nothing, until it is released.
    holding->setBreakable(5.0f, 3.402823466e+38f);
    Step(3);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].joint, holding);
    // The joint was carrying the box's weight, about 9.81, which is over the limit of 5.
    EXPECT_NEAR(breaks[0].force, 9.81f, 1.0f);
    EXPECT_EQ(holding->getState(), NX_JS_BROKEN);
    // Breaking does not remove the joint from the scene; releaseJoint below does.
    EXPECT_EQ(scene->getNbJoints(), 1u);
    Step(10);
    // The box falls once the joint no longer holds it.
    EXPECT_LT(box->getGlobalPosition().y, 4.8f);
    EXPECT_EQ(breaks.size(), 1u);
    scene->releaseJoint(*holding);
    EXPECT_EQ(scene->getNbJoints(), 0u);
    // The events of a step are gone with the next.
    EXPECT_EQ(scene->getStepEvents().jointBreakCount, 0u);

    // An actor released under a joint leaves it unbound, and the joint can still go.
    box->setGlobalPosition(Vector3f(0.0f, 5.0f, 0.0f));
    box->setLinearVelocity(Vector3f::zero);
    // The description is used again with the anchor worked out for the box at y = 5, which is why
    // the box was moved back there first.
    NxJoint* kept = scene->createJoint(desc);
    ASSERT_NE(kept, nullptr);
    scene->releaseActor(*box);
    EXPECT_EQ(kept->getState(), NX_JS_UNBOUND);
    // A step with an unbound joint in the scene has to run through before the joint is released.
    Step();
    scene->releaseJoint(*kept);
    EXPECT_EQ(scene->getNbJoints(), 0u);
}
} // namespace
} // namespace kittest
