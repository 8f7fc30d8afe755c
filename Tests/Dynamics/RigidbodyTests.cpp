// Rigid bodies in small scenes whose outcome is a number: where a body rests or is shown,
// how fast it moves, what survives deactivation and storing, and the fixed step's write-back
// and interpolation between steps.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::PhysicsWorldTest;

const char* const kInvalid = "Invalid parameter because it was infinity or nan.";

class RigidbodyTest : public PhysicsWorldTest
{
protected:
    // A unit box body at the position, gravity off unless asked for.
    GameObject* BoxBody(const Vector3f& position, bool gravity = false, GameObject* parent = nullptr)
    {
        GameObject* go = Make("body", {"BoxCollider", "Rigidbody"}, position, parent);
        Body(go)->SetUseGravity(gravity);
        return go;
    }
};

TEST_F(RigidbodyTest, FallingBoxRestsOnTheFloorAndItsTransformFollows)
{
    Floor();
    GameObject* box = BoxBody(Vector3f(0.0f, 3.0f, 0.0f), true);
    Rigidbody* body = Body(box);
    ASSERT_NE(body->GetActor(), nullptr);
    EXPECT_EQ(body->GetActor()->getNbShapes(), 1u);
    double frame = 0.0;
    for (int i = 0; i < 150; i++)
        RunFrame(frame += 0.02);
    EXPECT_NEAR(Trans(box)->GetPosition().y, 0.5f, 0.02f);
    EXPECT_NEAR(body->GetPosition().y, Trans(box)->GetPosition().y, 1e-5f);
    EXPECT_TRUE(body->IsSleeping());
}

TEST_F(RigidbodyTest, DefaultsAndPropertiesLiveInTheActor)
{
    GameObject* go = Make("body", {"Rigidbody"});
    Rigidbody* body = Body(go);
    NxActor* actor = body->GetActor();
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(body->GetMass(), 1.0f);
    EXPECT_EQ(body->GetDrag(), 0.0f);
    EXPECT_FLOAT_EQ(body->GetAngularDrag(), 0.05f);
    EXPECT_TRUE(body->GetUseGravity());
    EXPECT_FALSE(body->GetIsKinematic());
    EXPECT_FALSE(body->GetFreezeRotation());
    EXPECT_EQ(body->GetInterpolation(), 0);
    EXPECT_EQ(body->GetSolverIterationCount(), 6);
    EXPECT_TRUE(body->GetDetectCollisions());
    EXPECT_TRUE(body->GetUseConeFriction());

    body->SetFreezeRotation(true);
    EXPECT_TRUE(actor->readBodyFlag(NX_BF_FROZEN_ROT_X) && actor->readBodyFlag(NX_BF_FROZEN_ROT_Z));
    body->SetUseGravity(false);
    EXPECT_TRUE(actor->readBodyFlag(NX_BF_DISABLE_GRAVITY));
    body->SetDetectCollisions(false);
    EXPECT_TRUE(actor->readActorFlag(NX_AF_DISABLE_COLLISION));
    body->SetUseConeFriction(false);
    EXPECT_TRUE(actor->readActorFlag(NX_AF_FORCE_CONE_FRICTION));

    // A body without an actor answers as a fresh one would.
    Rigidbody* loose = Keep(static_cast<Rigidbody*>(Object::CreateInstanceOfClass(ClassID_Rigidbody)));
    EXPECT_EQ(loose->GetActor(), nullptr);
    EXPECT_TRUE(loose->GetDetectCollisions());
    EXPECT_EQ(loose->GetVelocity(), Vector3f::zero);
}

TEST_F(RigidbodyTest, VelocityMassAndDragSurviveDeactivationAndTheActorGoesWithTheGameObject)
{
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetVelocity(Vector3f(1.0f, 2.0f, 3.0f));
    body->SetMass(5.0f);
    body->SetDrag(0.25f);

    go->Deactivate();
    ASSERT_NE(body->GetActor(), nullptr);
    EXPECT_EQ(&body->GetActor()->getScene(), GetInactiveDynamicsScene());
    EXPECT_FALSE(body->GetDepthListNode().IsInList());
    // The collider of an inactive game object has no shape.
    EXPECT_EQ(go->QueryComponent<BoxCollider>()->GetShape(), nullptr);
    Steps(5);
    EXPECT_EQ(body->GetVelocity(), Vector3f(1.0f, 2.0f, 3.0f));

    go->Activate();
    EXPECT_EQ(&body->GetActor()->getScene(), GetDynamicsScene());
    EXPECT_EQ(body->GetVelocity(), Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(body->GetMass(), 5.0f);
    EXPECT_FLOAT_EQ(body->GetDrag(), 0.25f);
    EXPECT_EQ(body->GetActor()->getNbShapes(), 1u);
    EXPECT_TRUE(body->GetDepthListNode().IsInList());

    const UInt32 actors = GetDynamicsScene()->getNbActors();
    UnpersistAndDeleteObject(go);
    EXPECT_EQ(GetDynamicsScene()->getNbActors(), actors - 1);
    EXPECT_EQ(GetDynamicsScene()->getNbStaticShapes(), 0u);
}

TEST_F(RigidbodyTest, NonFiniteInputIsRefusedWithOneLogLineAndChangesNothing)
{
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    const float nan = std::nanf("");
    const Vector3f bad(0.0f, nan, 0.0f);
    const Vector3f endless(INFINITY, 0.0f, 0.0f);
    struct Case
    {
        const char* name;
        void (*call)(Rigidbody&, const Vector3f&);
    };
    const Case cases[] = {
        {"AddForce", [](Rigidbody& b, const Vector3f& v) { b.AddForce(v, 1); }},
        {"AddRelativeForce", [](Rigidbody& b, const Vector3f& v) { b.AddRelativeForce(v, 1); }},
        {"AddTorque", [](Rigidbody& b, const Vector3f& v) { b.AddTorque(v, 1); }},
        {"AddRelativeTorque", [](Rigidbody& b, const Vector3f& v) { b.AddRelativeTorque(v, 1); }},
        {"AddForceAtPosition force",
         [](Rigidbody& b, const Vector3f& v) { b.AddForceAtPosition(v, Vector3f::zero, 1); }},
        {"AddForceAtPosition position",
         [](Rigidbody& b, const Vector3f& v) { b.AddForceAtPosition(Vector3f(1.0f, 0.0f, 0.0f), v, 1); }},
        {"velocity", [](Rigidbody& b, const Vector3f& v) { b.SetVelocity(v); }},
        {"angularVelocity", [](Rigidbody& b, const Vector3f& v) { b.SetAngularVelocity(v); }},
        {"position", [](Rigidbody& b, const Vector3f& v) { b.SetPosition(v); }},
        {"MovePosition", [](Rigidbody& b, const Vector3f& v) { b.MovePosition(v); }},
        {"rotation", [](Rigidbody& b, const Vector3f& v) { b.SetRotation(Quaternionf(v.x, v.y, v.z, 1.0f)); }},
        {"centerOfMass", [](Rigidbody& b, const Vector3f& v) { b.SetCenterOfMass(v); }},
    };
    for (const Case& c : cases)
        for (const Vector3f& value : {bad, endless})
        {
            LogCapture log;
            c.call(*body, value);
            EXPECT_EQ(log.Count(kInvalid), 1u) << c.name;
            EXPECT_TRUE(log.Contains("Runtime/Dynamics/Rigidbody")) << c.name;
            EXPECT_EQ(body->GetVelocity(), Vector3f(1.0f, 0.0f, 0.0f)) << c.name;
            EXPECT_EQ(body->GetAngularVelocity(), Vector3f::zero) << c.name;
            EXPECT_EQ(body->GetPosition(), Vector3f::zero) << c.name;
        }

    // A kinematic body refuses bad input the same way, and ignores good forces silently.
    body->SetIsKinematic(true);
    LogCapture log;
    body->AddForce(bad);
    EXPECT_EQ(log.Count(kInvalid), 1u);
    log.Clear();
    body->AddForce(Vector3f(0.0f, 100.0f, 0.0f), 1);
    EXPECT_EQ(log.Text(), "");
}

// A rotation too large to be normalised (its squared length overflows) is refused like a
// non-finite one: the body keeps its pose, in the steps after too, and one line says why.
TEST_F(RigidbodyTest, RotationsTooLargeToNormaliseAreRefusedAndThePoseKept)
{
    const float big = 1e38f;
    const Quaternionf huge[] = {Quaternionf(big, big, big, big), Quaternionf(-big, big, -big, big),
                                Quaternionf(big, 0.0f, 0.0f, 0.0f)};
    struct Case
    {
        const char* name;
        bool kinematic;
        void (*call)(Rigidbody&, const Quaternionf&);
    };
    const Case cases[] = {
        {"rotation", false, [](Rigidbody& b, const Quaternionf& q) { b.SetRotation(q); }},
        {"MoveRotation", false, [](Rigidbody& b, const Quaternionf& q) { b.MoveRotation(q); }},
        {"kinematic rotation", true, [](Rigidbody& b, const Quaternionf& q) { b.SetRotation(q); }},
        {"kinematic MoveRotation", true, [](Rigidbody& b, const Quaternionf& q) { b.MoveRotation(q); }},
        {"inertiaTensorRotation", false, [](Rigidbody& b, const Quaternionf& q) { b.SetInertiaTensorRotation(q); }},
    };
    const Quaternionf turned = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.5f);
    float x = 0.0f;
    for (const Case& c : cases)
        for (const Quaternionf& q : huge)
        {
            // Each body apart from the others.
            const Vector3f at(x += 5.0f, 2.0f, 3.0f);
            GameObject* go = BoxBody(at);
            Rigidbody* body = Body(go);
            body->SetIsKinematic(c.kinematic);
            body->SetRotation(turned);
            Steps(1);
            LogCapture log;
            c.call(*body, q);
            Steps(3);
            EXPECT_EQ(log.Count(kInvalid), 1u) << c.name;
            EXPECT_EQ(log.Count("Filename:"), 1u) << c.name << ": " << log.Text();
            EXPECT_TRUE(NearVec(body->GetPosition(), at, 1e-4f)) << c.name;
            EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), at, 1e-4f)) << c.name;
            EXPECT_NEAR(std::fabs(Dot(body->GetRotation(), turned)), 1.0f, 1e-5f) << c.name;
        }
}

TEST_F(RigidbodyTest, ForceModesActAsTheKitDefinesThem)
{
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetMass(2.0f);
    body->AddForce(Vector3f(4.0f, 0.0f, 0.0f), 1); // impulse: at once, through the mass
    EXPECT_TRUE(NearVec(body->GetVelocity(), Vector3f(2.0f, 0.0f, 0.0f)));
    body->AddForce(Vector3f(0.0f, 3.0f, 0.0f), 2); // velocity change: at once
    EXPECT_TRUE(NearVec(body->GetVelocity(), Vector3f(2.0f, 3.0f, 0.0f)));
    body->SetVelocity(Vector3f::zero);
    body->AddForce(Vector3f(0.0f, 0.0f, 10.0f), 0); // force: over the next step
    EXPECT_EQ(body->GetVelocity(), Vector3f::zero);
    Steps(1);
    EXPECT_NEAR(body->GetVelocity().z, 10.0f / 2.0f * 0.02f, 1e-5f);
    // A relative force follows the body's rotation.
    body->SetVelocity(Vector3f::zero);
    body->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f));
    body->AddRelativeForce(Vector3f(0.0f, 0.0f, 2.0f), 2);
    EXPECT_TRUE(NearVec(body->GetVelocity(), Vector3f(2.0f, 0.0f, 0.0f)));
}

TEST_F(RigidbodyTest, ExplosionPushesFromTheCentreWithLinearFalloff)
{
    struct Case
    {
        const char* name;
        Vector3f explosion;
        float radius;
        float upwards;
        Vector3f velocity; // of a unit-mass unit box at the origin after an impulse of 10
    };
    // The box's nearest face point is 0.5 away from the centre's side.
    const Case cases[] = {
        {"radius 0: the full force", Vector3f(-3.5f, 0.0f, 0.0f), 0.0f, 0.0f, Vector3f(10.0f, 0.0f, 0.0f)},
        {"half the radius away: half the force", Vector3f(-2.5f, 0.0f, 0.0f), 4.0f, 0.0f, Vector3f(5.0f, 0.0f, 0.0f)},
        {"beyond the radius: nothing", Vector3f(-6.5f, 0.0f, 0.0f), 4.0f, 0.0f, Vector3f::zero},
        {"inside the bounds: straight up", Vector3f(0.0f, 0.0f, 0.0f), 4.0f, 0.0f, Vector3f(0.0f, 10.0f, 0.0f)},
    };
    for (const Case& c : cases)
    {
        GameObject* go = BoxBody(Vector3f::zero);
        Rigidbody* body = Body(go);
        body->AddExplosionForce(10.0f, c.explosion, c.radius, c.upwards, 1);
        EXPECT_TRUE(NearVec(body->GetVelocity(), c.velocity, 1e-4f)) << c.name;
        UnpersistAndDeleteObject(go);
    }

    // An upwards modifier lowers the centre: the push tilts up, with the falloff still
    // measured from the true centre.
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->AddExplosionForce(10.0f, Vector3f(-2.5f, 0.0f, 0.0f), 4.0f, 2.0f, 1);
    const Vector3f v = body->GetVelocity();
    EXPECT_GT(v.y, 0.0f);
    EXPECT_GT(v.x, 0.0f);
    EXPECT_NEAR(Magnitude(v), 5.0f, 1e-3f);

    // Without shapes the body's centre of mass stands in for its bounds.
    GameObject* bare = Make("bare", {"Rigidbody"}, Vector3f(0.0f, 1.0f, 0.0f));
    float distance = 0.0f;
    EXPECT_TRUE(
        NearVec(Body(bare)->ClosestPointOnBounds(Vector3f(3.0f, 1.0f, 0.0f), &distance), Vector3f(0.0f, 1.0f, 0.0f)));
    EXPECT_FLOAT_EQ(distance, 9.0f);
}

TEST_F(RigidbodyTest, MassIsSpreadOverSolidShapesOnlyWhileTheDistributionIsAutomatic)
{
    // Only a trigger: the mass changes, the inertia does not.
    GameObject* triggerOnly = Make("trigger", {"BoxCollider", "Rigidbody"});
    triggerOnly->QueryComponent<BoxCollider>()->SetIsTrigger(true);
    Rigidbody* a = Body(triggerOnly);
    const Vector3f inertia = a->GetInertiaTensor();
    a->SetMass(5.0f);
    EXPECT_FLOAT_EQ(a->GetMass(), 5.0f);
    EXPECT_EQ(a->GetInertiaTensor(), inertia);

    // A solid unit box of mass 5: 5 * (1 + 1) / 12 about each axis.
    GameObject* solid = Make("solid", {"BoxCollider", "Rigidbody"});
    Rigidbody* b = Body(solid);
    b->SetMass(5.0f);
    EXPECT_TRUE(NearVec(b->GetInertiaTensor(), Vector3f(10.0f / 12.0f, 10.0f / 12.0f, 10.0f / 12.0f), 1e-4f));

    // A centre of mass set by hand ends the automatic distribution.
    b->SetCenterOfMass(Vector3f(0.0f, 0.25f, 0.0f));
    const Vector3f kept = b->GetInertiaTensor();
    b->SetMass(10.0f);
    EXPECT_FLOAT_EQ(b->GetMass(), 10.0f);
    EXPECT_EQ(b->GetInertiaTensor(), kept);
    EXPECT_TRUE(NearVec(b->GetCenterOfMass(), Vector3f(0.0f, 0.25f, 0.0f)));
}

TEST_F(RigidbodyTest, KinematicBodyMovesToItsTargetDuringTheStepAndPushesWhatIsInTheWay)
{
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetIsKinematic(true);
    GameObject* ball = BoxBody(Vector3f(1.5f, 0.0f, 0.0f));

    body->MovePosition(Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(body->GetPosition(), Vector3f::zero);
    Steps(1);
    EXPECT_TRUE(NearVec(body->GetPosition(), Vector3f(1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), Vector3f(1.0f, 0.0f, 0.0f)));
    EXPECT_GT(Body(ball)->GetVelocity().x, 0.0f);

    // Setting the position moves it at once.
    body->SetPosition(Vector3f(0.0f, 5.0f, 0.0f));
    EXPECT_EQ(body->GetPosition(), Vector3f(0.0f, 5.0f, 0.0f));

    // Moved by its transform, the body follows the transform, and the step does not write
    // the actor's pose back over it; after MovePosition it is written back again.
    Trans(go)->SetPosition(Vector3f(0.0f, 7.0f, 0.0f));
    EXPECT_TRUE(body->IsTransformDriven());
    EXPECT_EQ(body->GetPosition(), Vector3f(0.0f, 7.0f, 0.0f));
    Trans(go)->SetPositionSilently(Vector3f(0.0f, 8.0f, 0.0f));
    Steps(1);
    EXPECT_EQ(Trans(go)->GetPosition(), Vector3f(0.0f, 8.0f, 0.0f));
    body->MovePosition(Vector3f(0.0f, 9.0f, 0.0f));
    Steps(1);
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), Vector3f(0.0f, 9.0f, 0.0f)));
}

TEST_F(RigidbodyTest, ScriptsMovingTheTransformTeleportTheBodyButTheWriteBackDoesNot)
{
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetVelocity(Vector3f(0.0f, 1.0f, 0.0f));
    Trans(go)->SetPosition(Vector3f(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(body->GetPosition(), Vector3f(2.0f, 0.0f, 0.0f));
    Trans(go)->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 0.5f));
    EXPECT_TRUE(NearRotation(body->GetRotation(), AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 0.5f)));

    Steps(1);
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), Vector3f(2.0f, 0.02f, 0.0f)));
    // The write-back leaves the transform messages as they were.
    const int message = kTransformChanged.messageID;
    for (int classID : {ClassID_Rigidbody, ClassID_BoxCollider, ClassID_SphereCollider, ClassID_CapsuleCollider,
                        ClassID_MeshCollider})
        EXPECT_TRUE(GetMessageHandler().HasMessageCallback(classID, message)) << classID;
    // The write-back moved the transform while no receiver was switched on; a script's move
    // after it reaches the body again.
    Trans(go)->SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(body->GetPosition(), Vector3f(5.0f, 0.0f, 0.0f));
}

TEST_F(RigidbodyTest, ParentsAreWrittenBeforeChildren)
{
    // The child body is made after its parent, so that it is the most recent in any single
    // list: only an order by depth writes the parent first.
    GameObject* parent = BoxBody(Vector3f::zero);
    GameObject* child = BoxBody(Vector3f(0.0f, 3.0f, 0.0f), false, parent);
    Body(parent)->SetVelocity(Vector3f(5.0f, 0.0f, 0.0f));
    Body(child)->SetVelocity(Vector3f(0.0f, 0.0f, 5.0f));
    Steps(2);
    EXPECT_TRUE(NearVec(Trans(parent)->GetPosition(), Vector3f(0.2f, 0.0f, 0.0f)));
    EXPECT_TRUE(NearVec(Trans(child)->GetPosition(), Vector3f(0.0f, 3.0f, 0.2f)));
}

TEST_F(RigidbodyTest, BodiesNestedDeeperThanTheListsAreReportedAndStillSimulated)
{
    GameObject* parent = nullptr;
    for (int depth = 0; depth < 70; depth++)
        parent = Make("link", {}, Vector3f::zero, parent);
    LogCapture log;
    GameObject* deep = BoxBody(Vector3f::zero, false, parent);
    EXPECT_EQ(log.Count("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange"), 1u);
    Body(deep)->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    Steps(1);
    EXPECT_TRUE(NearVec(Trans(deep)->GetPosition(), Vector3f(0.02f, 0.0f, 0.0f)));
}

TEST_F(RigidbodyTest, InterpolationShowsTheBodyBetweenItsLastTwoSteps)
{
    ASSERT_TRUE(time->SetFixedDeltaTime(0.02f));
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetInterpolation(Rigidbody::kInterpolate);
    body->SetAngularDrag(0.0f);
    body->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    body->SetAngularVelocity(Vector3f(0.0f, 2.0f, 0.0f));

    EXPECT_EQ(RunFrame(0.0), 1); // the first step of a clock runs at once
    EXPECT_EQ(RunFrame(0.02), 1);
    const double lastStep = time->GetFixedCurTime();
    EXPECT_EQ(RunFrame(lastStep + 0.01), 0);
    // Halfway between the poses of the last two steps, 0.02 and 0.04 along x.
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), Vector3f(0.03f, 0.0f, 0.0f), 1e-5f));
    const Quaternionf turned = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.06f);
    EXPECT_TRUE(NearRotation(Trans(go)->GetRotation(), turned, 1e-5f));
    // The actor itself stays where it was simulated.
    EXPECT_TRUE(NearVec(body->GetPosition(), Vector3f(0.04f, 0.0f, 0.0f), 1e-5f));

    // A frame without a step goes on from the same two poses.
    EXPECT_EQ(RunFrame(lastStep + 0.015), 0);
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), Vector3f(0.035f, 0.0f, 0.0f), 1e-5f));

    // Before the next step the transform holds the simulated pose again.
    PhysicsResetInterpolatedTransforms();
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), body->GetPosition(), 1e-6f));
}

TEST_F(RigidbodyTest, ExtrapolationShowsTheBodyAheadByItsVelocity)
{
    ASSERT_TRUE(time->SetFixedDeltaTime(0.05f));
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetInterpolation(Rigidbody::kExtrapolate);
    body->SetAngularDrag(0.0f);
    body->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    body->SetAngularVelocity(Vector3f(0.0f, 3.1415927f, 0.0f));
    RunFrame(0.0);
    const Vector3f simulated = body->GetPosition();
    const Quaternionf turned = body->GetRotation();
    EXPECT_EQ(RunFrame(time->GetFixedCurTime() + 0.02), 0);
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), simulated + Vector3f(0.02f, 0.0f, 0.0f), 1e-5f));
    const Quaternionf ahead = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 3.1415927f * 0.02f) * turned;
    EXPECT_TRUE(NearRotation(Trans(go)->GetRotation(), ahead, 1e-5f));
}

TEST_F(RigidbodyTest, BodiesAreNotShownBetweenStepsWhenTheyCannotBe)
{
    ASSERT_TRUE(time->SetFixedDeltaTime(0.02f));
    struct Case
    {
        const char* name;
        int interpolation;
        void (*change)(Rigidbody&, Transform&); // between the last step and the frame
        bool shown;
    };
    const Case cases[] = {
        {"interpolating", 1, [](Rigidbody&, Transform&) {}, true},
        // Interpolation starts from the next step: the record is new.
        {"set after the step", 0, [](Rigidbody& b, Transform&) { b.SetInterpolation(1); }, false},
        // Teleported: shown where it was until the next step starts from the new place.
        {"teleported", 1, [](Rigidbody& b, Transform&) { b.SetPosition(Vector3f(5.0f, 0, 0)); }, false},
        {"moved by its transform", 1, [](Rigidbody&, Transform& t) { t.SetPosition(Vector3f(5.0f, 0, 0)); }, false},
        {"asleep", 1, [](Rigidbody& b, Transform&) { b.Sleep(); }, false},
        // Any other value keeps a record, but shows nothing between steps.
        {"value 3", 3, [](Rigidbody&, Transform&) {}, false},
    };
    RunFrame(0.0);
    for (const Case& c : cases)
    {
        GameObject* go = BoxBody(Vector3f::zero);
        Rigidbody* body = Body(go);
        body->SetInterpolation(c.interpolation);
        EXPECT_EQ(body->GetInterpolationRecord() != nullptr, c.interpolation != 0) << c.name;
        body->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
        const double start = time->GetFixedCurTime();
        RunFrame(start + 0.02);
        RunFrame(start + 0.04);
        c.change(*body, *Trans(go));
        const Vector3f before = Trans(go)->GetPosition();
        RunFrame(start + 0.05);
        EXPECT_EQ(!NearVec(Trans(go)->GetPosition(), before, 1e-4f), c.shown) << c.name;
        UnpersistAndDeleteObject(go);
    }
}

// Time differences are taken in double: after ten hours of play a float would hold the
// frame time to about 4 ms, and steps per second and the interpolation would drift.
TEST_F(RigidbodyTest, TenHoursOfPlayKeepStepsPerSecondAndInterpolationExact)
{
    ASSERT_TRUE(time->SetFixedDeltaTime(0.02f));
    GameObject* go = BoxBody(Vector3f::zero);
    Rigidbody* body = Body(go);
    body->SetInterpolation(Rigidbody::kInterpolate);

    // Ten hours of frames without physics: the fixed time catches up with the frame time.
    RunFrame(0.0);
    TimeManager::TimeHolder frame = time->GetDynamicTimeState();
    frame.m_CurFrameTime = 36000.0;
    time->SetReplayedFrameTime(frame, 36000.0);
    while (time->AdvanceFixedStep())
    {
    }

    // Three seconds at 60 frames a second: 50 steps each.
    body->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    double now = 36000.0;
    for (int second = 0; second < 3; second++)
    {
        int steps = 0;
        for (int i = 0; i < 60; i++)
            steps += RunFrame(now += 1.0 / 60.0);
        EXPECT_EQ(steps, 50) << second;
    }
    // A frame 10 ms after a step shows the body halfway.
    while (RunFrame(now += 0.005) == 0)
    {
    }
    const Vector3f simulated = body->GetPosition();
    RunFrame(time->GetFixedCurTime() + 0.01);
    EXPECT_TRUE(NearVec(Trans(go)->GetPosition(), simulated - Vector3f(0.01f, 0.0f, 0.0f), 1e-4f));
}

TEST_F(RigidbodyTest, StoredRigidBodyRoundTripsInBothByteOrders)
{
    GameObject* go = Make("body", {"Rigidbody"});
    Rigidbody* body = Body(go);
    TypeTree tree;
    BuildClassTypeTree(*body, tree, 0);
    std::string names;
    for (const TypeTree& field : tree.m_Children)
        names += field.m_Name + ":" + field.m_Type + ":" + std::to_string(field.m_MetaFlag) + " ";
    EXPECT_EQ(names, "m_GameObject:PPtr<GameObject>:97 m_Mass:float:2048 m_Drag:float:2048 m_AngularDrag:float:2048 "
                     "m_UseGravity:bool:2048 m_IsKinematic:bool:0 m_Interpolate:UInt8:0 m_FreezeRotation:bool:0 ");

    body->SetMass(3.5f);
    body->SetDrag(0.5f);
    body->SetAngularDrag(0.75f);
    body->SetUseGravity(false);
    body->SetIsKinematic(true);
    body->SetInterpolation(Rigidbody::kExtrapolate);
    body->SetFreezeRotation(true);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*body, bytes, 0);
        else
            SaveObjectToBytes(*body, bytes, 0);
        // The game object reference, three floats, four bytes: nothing padded.
        EXPECT_EQ(bytes.size(), 8u + 12u + 4u);

        GameObject* other = Make("copy", {});
        // Owned by the game object it joins below.
        Rigidbody* copy = static_cast<Rigidbody*>(Object::CreateInstanceOfClass(ClassID_Rigidbody));
        EXPECT_EQ(ReadPositional(*copy, bytes, swapped), (SInt32)bytes.size());
        // Read without its game object in memory: parked until the after-load step.
        ASSERT_NE(copy->GetActor(), nullptr);
        EXPECT_FLOAT_EQ(copy->GetMass(), 3.5f);
        EXPECT_FLOAT_EQ(copy->GetDrag(), 0.5f);
        EXPECT_FLOAT_EQ(copy->GetAngularDrag(), 0.75f);
        EXPECT_FALSE(copy->GetUseGravity());
        EXPECT_TRUE(copy->GetIsKinematic());
        EXPECT_EQ(copy->GetInterpolation(), 2);
        EXPECT_TRUE(copy->GetFreezeRotation());
        other->AddComponentInternal(copy);
        EXPECT_TRUE(copy->IsInMainScene());
        EXPECT_FLOAT_EQ(copy->GetMass(), 3.5f);
        EXPECT_NE(copy->GetInterpolationRecord(), nullptr);
    }
}

// Fields an older writer left out keep the values the actor has.
struct PartialRigidbody
{
    float mass = 7.0f;
    bool isKinematic = true;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(mass, "m_Mass");
        transfer.Transfer(isKinematic, "m_IsKinematic");
    }
};

TEST_F(RigidbodyTest, FieldsMissingFromDataReadByNameKeepTheActorsValues)
{
    GameObject* go = Make("body", {"Rigidbody"});
    Rigidbody* body = Body(go);
    body->SetDrag(0.3f);
    PartialRigidbody partial;
    for (bool swapped : {false, true})
    {
        const scenetest::StoredForm form = scenetest::WriteStoredForm(partial, "Rigidbody", 1, swapped);
        scenetest::LoadStoredForm(*body, form);
        EXPECT_FLOAT_EQ(body->GetMass(), 7.0f);
        EXPECT_TRUE(body->GetIsKinematic());
        EXPECT_FLOAT_EQ(body->GetDrag(), 0.3f);
        body->SetIsKinematic(false);
    }
}
} // namespace
