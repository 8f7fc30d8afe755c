// What a step reports reaches the game objects as messages after the step: collisions on
// both sides with each side's view, triggers to the trigger and to the other collider's body,
// and handlers that destroy what later reports name.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::PhysicsWorldTest;
using physicstest::ReceivedReport;
using physicstest::ReceivedReports;

class PhysicsReportTest : public PhysicsWorldTest
{
protected:
    // A ball with a receiver, in the actor group that hears enter, exit and every touching
    // step (what a script with OnCollisionStay asks for).
    GameObject* Ball(const Vector3f& position)
    {
        GameObject* ball = Make("ball", {"SphereCollider", "Rigidbody", "Halo"}, position);
        Body(ball)->GetActor()->setGroup(2);
        return ball;
    }
    static std::vector<ReceivedReport> Of(GameObject* go, const std::string& message)
    {
        std::vector<ReceivedReport> found;
        for (const ReceivedReport& r : ReceivedReports())
            if (r.receiver == go->GetInstanceID() && r.message == message)
                found.push_back(r);
        return found;
    }
    static size_t Count(const std::string& message)
    {
        return (size_t)std::count_if(ReceivedReports().begin(), ReceivedReports().end(),
                                     [&](const ReceivedReport& r) { return r.message == message; });
    }
};

TEST_F(PhysicsReportTest, BothSidesGetEnterOnceStayWhileTouchingAndExitOnce)
{
    GameObject* floor = Floor();
    GameObjectUtility::AddComponentByName(*floor, "Halo", nullptr);
    GameObject* ball = Ball(Vector3f(0.0f, 0.52f, 0.0f));
    Body(ball)->SetVelocity(Vector3f(0.0f, -1.0f, 0.0f));
    for (int i = 0; i < 5 && Count("OnCollisionEnter") == 0; i++)
        Steps(1);
    // Reports are delivered after the step: the queues are empty again.
    EXPECT_TRUE(manager->GetReportQueues().collisions.empty());
    EXPECT_TRUE(manager->GetReportQueues().contactShapes.empty());

    const std::vector<ReceivedReport> ballEnter = Of(ball, "OnCollisionEnter");
    const std::vector<ReceivedReport> floorEnter = Of(floor, "OnCollisionEnter");
    ASSERT_EQ(ballEnter.size(), 1u);
    ASSERT_EQ(floorEnter.size(), 1u);
    // Each side sees the other, and the two normals and relative velocities are opposite.
    EXPECT_EQ(ballEnter[0].other, floor->QueryComponent<Collider>());
    EXPECT_EQ(ballEnter[0].otherBody, nullptr);
    EXPECT_EQ(floorEnter[0].other, ball->QueryComponent<Collider>());
    EXPECT_EQ(floorEnter[0].otherBody, Body(ball));
    ASSERT_GT(ballEnter[0].contacts, 0u);
    EXPECT_EQ(ballEnter[0].contacts, floorEnter[0].contacts);
    EXPECT_TRUE(NearVec(ballEnter[0].firstNormal, -floorEnter[0].firstNormal));
    EXPECT_NEAR(std::fabs(ballEnter[0].firstNormal.y), 1.0f, 1e-3f);
    EXPECT_TRUE(NearVec(ballEnter[0].relativeVelocity, -floorEnter[0].relativeVelocity));

    // Resting: stay on both sides every step, no second enter.
    ReceivedReports().clear();
    Steps(5);
    EXPECT_EQ(Of(ball, "OnCollisionStay").size(), 5u);
    EXPECT_EQ(Of(floor, "OnCollisionStay").size(), 5u);
    EXPECT_EQ(Count("OnCollisionEnter"), 0u);

    // Thrown up and away: one exit each, then nothing.
    ReceivedReports().clear();
    Trans(ball)->SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    Body(ball)->SetVelocity(Vector3f(0.0f, 5.0f, 0.0f));
    Steps(3);
    EXPECT_EQ(Of(ball, "OnCollisionExit").size(), 1u);
    EXPECT_EQ(Of(floor, "OnCollisionExit").size(), 1u);
    EXPECT_EQ(Count("OnCollisionStay"), 0u);
    EXPECT_EQ(Count("OnCollisionEnter"), 0u);
}

TEST_F(PhysicsReportTest, AHandlerThatDestroysTheOtherObjectIsSafeAndLaterReportsSkipIt)
{
    // Two balls land on one floor in the same step; the first receiver of an enter destroys
    // the other side's game object at once.
    GameObject* floor = Floor();
    GameObjectUtility::AddComponentByName(*floor, "Halo", nullptr);
    std::vector<GameObject*> balls = {Ball(Vector3f(-2.0f, 0.52f, 0.0f)), Ball(Vector3f(2.0f, 0.52f, 0.0f))};
    for (GameObject* ball : balls)
        Body(ball)->SetVelocity(Vector3f(0.0f, -1.0f, 0.0f));
    static SInt32 destroyed;
    static size_t destroyedAt;
    destroyed = 0;
    destroyedAt = 0;
    physicstest::ReportReaction() = [](const ReceivedReport& report)
    {
        if (destroyed != 0 || report.message != "OnCollisionEnter" || report.other == nullptr)
            return;
        GameObject* victim = report.other->GetGameObject();
        destroyed = victim->GetInstanceID();
        destroyedAt = ReceivedReports().size();
        UnpersistAndDeleteObject(victim);
    };
    for (int i = 0; i < 5 && destroyed == 0; i++)
        Steps(1);
    ASSERT_NE(destroyed, 0);
    EXPECT_EQ(InstanceIDToObject(destroyed), nullptr);
    // Nothing was delivered to the destroyed object after it went, in this step or later.
    Steps(3);
    for (size_t i = destroyedAt; i < ReceivedReports().size(); i++)
        EXPECT_NE(ReceivedReports()[i].receiver, destroyed) << ReceivedReports()[i].message;
    // Whatever survived goes on touching and hearing about it.
    EXPECT_GT(Count("OnCollisionStay"), 0u);
}

TEST_F(PhysicsReportTest, EachContactPointNamesTheCollidersOfItsShapePairOnBothSides)
{
    // A bench: one body with two feet on child objects, landing level on the floor, so that
    // one contact holds the points of two shape pairs. Read as it starts: the points of steps
    // before are no stand-in for this step's.
    GameObject* floor = Floor();
    GameObjectUtility::AddComponentByName(*floor, "Halo", nullptr);
    GameObject* bench = Make("bench", {"Rigidbody", "Halo"}, Vector3f(0.0f, 0.52f, 0.0f));
    Body(bench)->GetActor()->setGroup(2);
    GameObject* left = Make("left", {"BoxCollider"}, Vector3f(-1.0f, 0.52f, 0.0f), bench);
    GameObject* right = Make("right", {"BoxCollider"}, Vector3f(1.0f, 0.52f, 0.0f), bench);
    Body(bench)->SetVelocity(Vector3f(0.0f, -1.0f, 0.0f));
    for (int i = 0; i < 5 && Count("OnCollisionEnter") == 0; i++)
        Steps(1);

    Collider* const floorCollider = floor->QueryComponent<Collider>();
    const std::vector<ReceivedReport> benchEnter = Of(bench, "OnCollisionEnter");
    const std::vector<ReceivedReport> floorEnter = Of(floor, "OnCollisionEnter");
    ASSERT_EQ(benchEnter.size(), 1u);
    ASSERT_EQ(floorEnter.size(), 1u);
    struct Side
    {
        const char* name;
        const ReceivedReport& report;
        bool isFloor;
    };
    for (const Side& side : {Side{"bench", benchEnter[0], false}, Side{"floor", floorEnter[0], true}})
    {
        SCOPED_TRACE(side.name);
        const ReceivedReport& r = side.report;
        ASSERT_EQ(r.pointColliders.size(), r.contacts);
        size_t onLeft = 0, onRight = 0;
        for (size_t i = 0; i < r.contacts; i++)
        {
            Collider* foot = side.isFloor ? r.pointColliders[i].second : r.pointColliders[i].first;
            Collider* ground = side.isFloor ? r.pointColliders[i].first : r.pointColliders[i].second;
            EXPECT_EQ(ground, floorCollider) << i;
            // Each point lies under its own foot (1 wide, centred at x = -1 and 1).
            const bool isLeft = foot == left->QueryComponent<Collider>();
            const bool isRight = foot == right->QueryComponent<Collider>();
            EXPECT_TRUE(isLeft || isRight) << i;
            EXPECT_NEAR(r.points[i].x, isLeft ? -1.0f : 1.0f, 0.51f) << i;
            EXPECT_NEAR(r.points[i].y, 0.0f, 0.05f) << i;
            onLeft += isLeft;
            onRight += isRight;
            // The normal points towards the reader.
            EXPECT_NEAR(r.pointNormals[i].y, side.isFloor ? -1.0f : 1.0f, 1e-3f) << i;
        }
        EXPECT_GT(onLeft, 0u);
        EXPECT_GT(onRight, 0u);
        EXPECT_EQ(onLeft + onRight, r.contacts);
        EXPECT_EQ(r.pastLastCollider, nullptr);
    }
}

TEST_F(PhysicsReportTest, TriggersTellTheTriggerAndTheBodyOfTheColliderThatEntered)
{
    GameObject* trigger = Make("trigger", {"BoxCollider", "Halo"}, Vector3f(0.0f, 0.0f, 0.0f));
    trigger->QueryComponent<BoxCollider>()->SetIsTrigger(true);
    trigger->QueryComponent<BoxCollider>()->SetSize(Vector3f(2.0f, 1.0f, 2.0f));
    // A body whose collider sits on a child, falling through the trigger.
    GameObject* parent = Make("parent", {"Rigidbody", "Halo"}, Vector3f(0.0f, 1.2f, 0.0f));
    GameObject* child = Make("child", {"SphereCollider"}, Vector3f(0.0f, 1.2f, 0.0f), parent);
    child->QueryComponent<SphereCollider>()->SetRadius(0.25f);
    Body(parent)->SetVelocity(Vector3f(0.0f, -5.0f, 0.0f));
    Steps(40);

    const std::vector<ReceivedReport> triggerEnter = Of(trigger, "OnTriggerEnter");
    const std::vector<ReceivedReport> parentEnter = Of(parent, "OnTriggerEnter");
    ASSERT_EQ(triggerEnter.size(), 1u);
    ASSERT_EQ(parentEnter.size(), 1u);
    EXPECT_EQ(triggerEnter[0].other, child->QueryComponent<Collider>());
    EXPECT_EQ(parentEnter[0].other, trigger->QueryComponent<Collider>());
    EXPECT_GT(Of(trigger, "OnTriggerStay").size(), 0u);
    EXPECT_EQ(Of(trigger, "OnTriggerExit").size(), 1u);
    EXPECT_EQ(Of(parent, "OnTriggerExit").size(), 1u);
    EXPECT_TRUE(Of(child, "OnTriggerEnter").empty());
    // A trigger never collides: no collision messages.
    EXPECT_EQ(Count("OnCollisionEnter"), 0u);
}
TEST_F(PhysicsReportTest, ABrokenJointIsToldItsForceAndGoesUnlessItsObjectIsInactive)
{
    // Kit joints whose user data is a component of a hanging body's game object (the joint
    // component's place); weaker than the body's weight, they break in the first step.
    struct Case
    {
        const char* name;
        bool active;
    };
    for (const Case& c : {Case{"active", true}, Case{"inactive", false}})
    {
        SCOPED_TRACE(c.name);
        ReceivedReports().clear();
        GameObject* hanging = Make("hanging", {"BoxCollider", "Rigidbody", "Halo"}, Vector3f(0.0f, 5.0f, 0.0f));
        GameObject* holder = Make("holder", {"Halo"});
        Component* joint = holder->FindComponentOfClass(ClassID_Halo);
        const SInt32 jointID = joint->GetInstanceID();
        NxFixedJointDesc desc;
        desc.actor[0] = Body(hanging)->GetActor();
        desc.setGlobalAnchor(Vector3f(0.0f, 5.5f, 0.0f));
        desc.maxForce = 5.0f;
        desc.userData = static_cast<Object*>(joint);
        ASSERT_NE(GetDynamicsScene()->createJoint(desc), nullptr);
        if (!c.active)
            holder->Deactivate();
        Steps(2);
        const std::vector<ReceivedReport> breaks = Of(holder, "OnJointBreak");
        ASSERT_EQ(breaks.size(), c.active ? 1u : 0u);
        if (c.active)
        {
            EXPECT_NEAR(breaks[0].force, 9.81f, 1.0f);
        }
        EXPECT_TRUE(Of(hanging, "OnJointBreak").empty());
        EXPECT_EQ(InstanceIDToObject(jointID), nullptr);
        EXPECT_EQ(holder->FindComponentOfClass(ClassID_Halo), nullptr);
        EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
    }
}
} // namespace
