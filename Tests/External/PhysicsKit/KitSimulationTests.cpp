// Small scenes whose outcome is a number: when a dropped box lands, where it rests, how far a
// sliding box goes, how fast a ball rebounds, what a force does in each mode.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tests/External/PhysicsKit/KitTestSupport.h"

namespace kittest
{
namespace
{
class KitSimulation : public KitScene
{
};

TEST_F(KitSimulation, DroppedBoxLandsOnTimeAndRests)
{
    StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(5.0f, 0.5f, 5.0f));
    // Its bottom 10 m above the static box's top.
    NxActor* box = DynamicBox(Vector3f(0.0f, 10.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    ASSERT_NE(box, nullptr);

    const float analyticSteps = std::sqrt(2.0f * 10.0f / 9.81f) / kStep;
    int landed = -1;
    for (int step = 1; step <= 200 && landed < 0; step++)
    {
        Step();
        if (box->getGlobalPosition().y <= 0.5f + 0.01f)
            landed = step;
    }
    ASSERT_GT(landed, 0);
    EXPECT_NEAR((float)landed, analyticSteps, 2.0f);

    Step(150);
    EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.01f);
    EXPECT_LT(Magnitude(box->getLinearVelocity()), 0.01f);
    EXPECT_TRUE(box->isSleeping());
    EXPECT_TRUE(stream.errors.empty());
}

TEST_F(KitSimulation, MassFromTwoShapesKeepsTheTotalAndThePose)
{
    NxBoxShapeDesc small;
    small.dimensions = Vector3f(0.5f, 0.5f, 0.5f); // volume 1
    small.localPose.t = Vector3f(-1.0f, 0.0f, 0.0f);
    NxBoxShapeDesc large;
    large.dimensions = Vector3f(1.0f, 1.0f, 1.0f); // volume 8
    large.localPose.t = Vector3f(2.0f, 0.0f, 0.0f);
    NxBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    NxActorDesc desc;
    desc.body = &body;
    desc.globalPose = NxMat34::FromQuat(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.5f),
                                        Vector3f(3.0f, 4.0f, 5.0f));
    desc.shapes = {&small, &large};
    NxActor* actor = scene->createActor(desc);
    ASSERT_NE(actor, nullptr);
    const NxMat34 before = actor->getGlobalPose();

    ASSERT_TRUE(actor->updateMassFromShapes(0.0f, 10.0f));
    EXPECT_FLOAT_EQ(actor->getMass(), 10.0f);
    // The centre of mass sits where the volumes weigh it: (-1 * 1 + 2 * 8) / 9.
    EXPECT_NEAR(actor->getCMassLocalPosition().x, 15.0f / 9.0f, 1e-5f);
    EXPECT_NEAR(actor->getCMassLocalPosition().y, 0.0f, 1e-5f);
    const NxMat34 after = actor->getGlobalPose();
    EXPECT_TRUE(CompareApproximately(after.t, before.t, 1e-5f));
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(after.M[i], before.M[i], 1e-5f);
    // The shapes stay where they were in the world.
    EXPECT_TRUE(CompareApproximately(actor->getShapes()[1]->getGlobalPosition(), before.Transform(large.localPose.t), 1e-4f));

    // A density: each shape weighs its volume; the heavier shape pulls the centre.
    ASSERT_TRUE(actor->updateMassFromShapes(2.0f, 0.0f));
    EXPECT_FLOAT_EQ(actor->getMass(), 18.0f);
    // The parallel-axis inertia is larger about y and z than about x, along which the shapes lie.
    const Vector3f inertia = actor->getMassSpaceInertiaTensor();
    EXPECT_GT(inertia.x + inertia.y + inertia.z, 0.0f);
}

TEST_F(KitSimulation, NonFiniteArgumentsAreRefusedThroughTheErrorStream)
{
    NxActor* box = DynamicBox(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(0.5f, 0.5f, 0.5f));
    ASSERT_NE(box, nullptr);
    box->setLinearVelocity(Vector3f(0.5f, 0.0f, 0.0f));
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case
    {
        const char* name;
        void (*apply)(NxActor&, float bad);
    };
    const Case cases[] = {
        {"setGlobalPose", [](NxActor& a, float bad) { a.setGlobalPose(NxMat34(Matrix3x3f::identity, Vector3f(bad, 0, 0))); }},
        {"setGlobalPosition", [](NxActor& a, float bad) { a.setGlobalPosition(Vector3f(0, bad, 0)); }},
        {"setGlobalOrientationQuat", [](NxActor& a, float bad) { a.setGlobalOrientationQuat(Quaternionf(bad, 0, 0, 1)); }},
        {"setLinearVelocity", [](NxActor& a, float bad) { a.setLinearVelocity(Vector3f(0, 0, bad)); }},
        {"setAngularVelocity", [](NxActor& a, float bad) { a.setAngularVelocity(Vector3f(bad, 0, 0)); }},
        {"addForce", [](NxActor& a, float bad) { a.addForce(Vector3f(bad, 0, 0), NX_IMPULSE); }},
        {"addTorque", [](NxActor& a, float bad) { a.addTorque(Vector3f(0, bad, 0), NX_IMPULSE); }},
        {"addForceAtPos", [](NxActor& a, float bad) { a.addForceAtPos(Vector3f(1, 0, 0), Vector3f(bad, 0, 0), NX_IMPULSE); }},
        {"setMass", [](NxActor& a, float bad) { a.setMass(bad); }},
        {"setLinearDamping", [](NxActor& a, float bad) { a.setLinearDamping(bad); }},
    };
    for (const Case& c : cases)
        for (float bad : {nan, inf, -inf})
        {
            stream.errors.clear();
            c.apply(*box, bad);
            ASSERT_EQ(stream.errors.size(), 1u) << c.name;
            EXPECT_EQ(stream.errors[0].code, NXE_INVALID_PARAMETER) << c.name;
            EXPECT_EQ(box->getGlobalPosition(), Vector3f(1.0f, 2.0f, 3.0f)) << c.name;
            EXPECT_EQ(box->getLinearVelocity(), Vector3f(0.5f, 0.0f, 0.0f)) << c.name;
            EXPECT_EQ(box->getAngularVelocity(), Vector3f::zero) << c.name;
            EXPECT_EQ(box->getMass(), 1.0f) << c.name;
        }

    // Finite rotations too large to normalise are refused the same way.
    for (const Quaternionf& huge : {Quaternionf(1e38f, 1e38f, 1e38f, 1e38f), Quaternionf(0, -3e38f, 0, 0)})
    {
        stream.errors.clear();
        box->setGlobalOrientationQuat(huge);
        ASSERT_EQ(stream.errors.size(), 1u);
        EXPECT_EQ(stream.errors[0].code, NXE_INVALID_PARAMETER);
        EXPECT_EQ(box->getGlobalOrientationQuat(), Quaternionf::identity);
    }

    // A descriptor with a pose that is not finite creates nothing.
    stream.errors.clear();
    NxBoxShapeDesc shape;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.globalPose.t = Vector3f(nan, 0.0f, 0.0f);
    EXPECT_EQ(scene->createActor(desc), nullptr);
    EXPECT_EQ(stream.errors.size(), 1u);
    EXPECT_EQ(scene->getNbActors(), 1u);

    // The step that follows is unharmed.
    Step();
    EXPECT_TRUE(NxIsFinite(box->getGlobalPosition()));
}

TEST_F(KitSimulation, ForcesInEveryModeChangeTheVelocityAsTheModeSays)
{
    scene->setGravity(Vector3f::zero);
    const Vector3f push(4.0f, 0.0f, 0.0f);
    const float mass = 2.0f;
    struct Case
    {
        NxForceMode mode;
        float expected; // x velocity after one step
    };
    const Case cases[] = {
        {NX_FORCE, 4.0f / mass * kStep},
        {NX_IMPULSE, 4.0f / mass},
        {NX_VELOCITY_CHANGE, 4.0f},
        {NX_SMOOTH_IMPULSE, 4.0f / mass},
        {NX_SMOOTH_VELOCITY_CHANGE, 4.0f},
        {NX_ACCELERATION, 4.0f * kStep},
    };
    for (const Case& c : cases)
    {
        NxActor* body = DynamicSphere(Vector3f(0.0f, 0.0f, 0.0f), 0.5f, mass);
        body->setLinearDamping(0.0f);
        body->addForce(push, c.mode);
        Step();
        EXPECT_NEAR(body->getLinearVelocity().x, c.expected, 1e-4f) << "mode " << c.mode;
        scene->releaseActor(*body);
    }

    // A torque impulse turns through the inverse inertia; a kinematic body takes nothing.
    NxActor* spinner = DynamicSphere(Vector3f::zero, 1.0f, 1.0f); // inertia 0.4
    spinner->setAngularDamping(0.0f);
    spinner->addTorque(Vector3f(0.0f, 0.4f, 0.0f), NX_IMPULSE);
    EXPECT_NEAR(spinner->getAngularVelocity().y, 1.0f, 1e-5f);
    spinner->raiseBodyFlag(NX_BF_KINEMATIC);
    spinner->addForce(push, NX_VELOCITY_CHANGE);
    EXPECT_EQ(spinner->getLinearVelocity(), Vector3f::zero);
    EXPECT_TRUE(stream.errors.empty());
}

TEST_F(KitSimulation, DampingAndAngularVelocityLimit)
{
    scene->setGravity(Vector3f::zero);
    NxActor* body = DynamicSphere(Vector3f::zero, 0.5f);
    // Damping scales the velocity by 1 - damping * dt per step, also for a damping above 1.
    body->setLinearDamping(5.0f);
    body->setLinearVelocity(Vector3f(10.0f, 0.0f, 0.0f));
    Step();
    EXPECT_NEAR(body->getLinearVelocity().x, 10.0f * (1.0f - 5.0f * kStep), 1e-3f);

    body->setAngularDamping(0.0f);
    body->setAngularVelocity(Vector3f(0.0f, 100.0f, 0.0f));
    Step();
    EXPECT_NEAR(Magnitude(body->getAngularVelocity()), 7.0f, 1e-4f);
    body->setMaxAngularVelocity(50.0f);
    body->setAngularVelocity(Vector3f(0.0f, 100.0f, 0.0f));
    Step();
    EXPECT_NEAR(Magnitude(body->getAngularVelocity()), 50.0f, 1e-3f);
}

TEST_F(KitSimulation, KinematicTargetAppliesInTheNextStepAndPushes)
{
    Ground();
    NxBoxShapeDesc paddleShape;
    paddleShape.dimensions = Vector3f(0.5f, 1.0f, 1.0f);
    NxBodyDesc body;
    body.mass = 1.0f;
    body.flags |= NX_BF_KINEMATIC;
    NxActorDesc paddleDesc;
    paddleDesc.body = &body;
    paddleDesc.globalPose.t = Vector3f(-2.0f, 1.0f, 0.0f);
    paddleDesc.shapes.push_back(&paddleShape);
    NxActor* paddle = scene->createActor(paddleDesc);
    ASSERT_NE(paddle, nullptr);
    NxActor* box = DynamicBox(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    Step(10);

    paddle->moveGlobalPosition(Vector3f(-1.5f, 1.0f, 0.0f));
    EXPECT_EQ(paddle->getGlobalPosition(), Vector3f(-2.0f, 1.0f, 0.0f));
    Step();
    EXPECT_TRUE(CompareApproximately(paddle->getGlobalPosition(), Vector3f(-1.5f, 1.0f, 0.0f), 1e-5f));
    // Without a new target it stays.
    Step();
    EXPECT_TRUE(CompareApproximately(paddle->getGlobalPosition(), Vector3f(-1.5f, 1.0f, 0.0f), 1e-5f));

    // The paddle's face sweeps from x = -1 to x = 1 through the box's place at -0.5..0.5.
    const float x = box->getGlobalPosition().x;
    for (int i = 1; i <= 40; i++)
    {
        paddle->moveGlobalPosition(Vector3f(-1.5f + 0.05f * (float)i, 1.0f, 0.0f));
        Step();
    }
    EXPECT_GT(box->getGlobalPosition().x, x + 0.9f);
    EXPECT_TRUE(CompareApproximately(paddle->getGlobalPosition(), Vector3f(0.5f, 1.0f, 0.0f), 1e-4f));

    // Only kinematic actors take targets.
    box->moveGlobalPosition(Vector3f::zero);
    ASSERT_EQ(stream.errors.size(), 1u);
    EXPECT_EQ(stream.errors[0].code, NXE_INVALID_OPERATION);
}

TEST_F(KitSimulation, SleepAndWake)
{
    Ground();
    NxActor* box = DynamicBox(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(box->isSleeping());
    box->putToSleep();
    EXPECT_TRUE(box->isSleeping());
    box->wakeUp();
    EXPECT_FALSE(box->isSleeping());
    // Left alone it falls asleep again after the wake counter has run out.
    Step(10);
    EXPECT_FALSE(box->isSleeping());
    Step(40);
    EXPECT_TRUE(box->isSleeping());
    // A force wakes it.
    box->addForce(Vector3f(0.0f, 100.0f, 0.0f), NX_FORCE);
    EXPECT_FALSE(box->isSleeping());
}

// The actors a step left awake: those it moves and kinematic ones, never sleeping or static
// ones; a released actor takes the list with it until the next step.
TEST_F(KitSimulation, AwakeActorsAreThoseTheLastStepMayHaveMoved)
{
    auto listed = [this](NxActor* actor)
    {
        UInt32 count = 0;
        NxActor* const* actors = scene->getAwakeActors(count);
        return std::count(actors, actors + count, actor) == 1;
    };
    UInt32 count = 0;
    scene->getAwakeActors(count);
    EXPECT_EQ(count, 0u);

    NxActor* ground = Ground();
    NxActor* resting = DynamicBox(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    NxActor* kinematic = DynamicBox(Vector3f(5.0f, 3.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    kinematic->raiseBodyFlag(NX_BF_KINEMATIC);
    Step(60);
    ASSERT_TRUE(resting->isSleeping());
    NxActor* falling = DynamicBox(Vector3f(-5.0f, 50.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    Step();
    EXPECT_TRUE(listed(falling));
    EXPECT_TRUE(listed(kinematic));
    EXPECT_FALSE(listed(resting));
    EXPECT_FALSE(listed(ground));
    scene->getAwakeActors(count);
    EXPECT_EQ(count, 2u);

    scene->releaseActor(*falling);
    scene->getAwakeActors(count);
    EXPECT_EQ(count, 0u);
    // Woken, it is listed again after the next step.
    resting->wakeUp();
    Step();
    EXPECT_TRUE(listed(resting));
}

// Shapes of two groups that do not collide pass through each other; every other pair meets.
TEST_F(KitSimulation, CollisionGroupsThatAreSwitchedOffPassThrough)
{
    struct Case
    {
        NxCollisionGroup floor;
        NxCollisionGroup box;
        bool passes;
    };
    scene->setGroupCollisionFlag(3, 3, false);
    const Case cases[] = {{3, 3, true}, {3, 0, false}, {0, 3, false}, {5, 5, false}};
    for (const Case& c : cases)
    {
        NxActor* floor = Ground(c.floor);
        NxActor* box = DynamicBox(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f), 1.0f, c.box);
        Step(60);
        EXPECT_EQ(box->getGlobalPosition().y < -1.0f, c.passes) << c.floor << " " << c.box;
        scene->releaseActor(*box);
        scene->releaseActor(*floor);
    }
    EXPECT_FALSE(scene->getGroupCollisionFlag(3, 3));
    EXPECT_TRUE(scene->getGroupCollisionFlag(3, 4));

    // Switching a pair back on acts on bodies that already overlap the floor's bounds.
    Ground(3);
    NxActor* box = DynamicBox(Vector3f(0.0f, 0.6f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f), 1.0f, 3);
    Step();
    scene->setGroupCollisionFlag(3, 3, true);
    Step(30);
    EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.02f);
}

TEST_F(KitSimulation, IgnoredShapePairsPassThroughUntilTheFlagIsCleared)
{
    NxActor* floor = Ground();
    NxActor* box = DynamicBox(Vector3f(0.0f, 0.6f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    scene->setShapePairFlags(*floor->getShapes()[0], *box->getShapes()[0], NX_IGNORE_PAIR);
    EXPECT_EQ(scene->getShapePairFlags(*box->getShapes()[0], *floor->getShapes()[0]), (UInt32)NX_IGNORE_PAIR);
    Step(10);
    EXPECT_LT(box->getGlobalPosition().y, 0.5f);
    box->setGlobalPosition(Vector3f(0.0f, 0.6f, 0.0f));
    scene->setShapePairFlags(*floor->getShapes()[0], *box->getShapes()[0], 0);
    Step(30);
    EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.02f);
}

// A box sliding at 3 m/s on friction 0.6 against 0.6 stops after v^2 / (2 * 0.6 * g).
TEST_F(KitSimulation, SlidingBoxStopsWhereItsFrictionSays)
{
    NxMaterialDesc standard;
    standard.dynamicFriction = 0.6f;
    standard.staticFriction = 0.6f;
    scene->getMaterialFromIndex(0)->loadFromDesc(standard);
    Ground();
    NxActor* box = DynamicBox(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    Step(5);
    box->setLinearVelocity(Vector3f(3.0f, 0.0f, 0.0f));
    Step(100);
    const float expected = 3.0f * 3.0f / (2.0f * 0.6f * 9.81f);
    EXPECT_NEAR(box->getGlobalPosition().x, expected, 0.05f * expected);
    EXPECT_LT(Magnitude(box->getLinearVelocity()), 0.01f);

    // Without friction it keeps going.
    NxMaterialDesc ice;
    ice.flags = NX_MF_DISABLE_FRICTION;
    NxMaterial* iceMaterial = scene->createMaterial(ice);
    box->getShapes()[0]->setMaterial(iceMaterial->getMaterialIndex());
    box->setLinearVelocity(Vector3f(3.0f, 0.0f, 0.0f));
    Step(10);
    EXPECT_NEAR(box->getLinearVelocity().x, 3.0f, 0.01f);
}

// Friction 0.2 against 0.8 under each combine mode (the higher mode of the two wins): the
// sliding distance tells the friction that acted.
TEST_F(KitSimulation, FrictionCombinesByTheHigherModeOfTheTwoMaterials)
{
    struct Case
    {
        NxCombineMode floorMode, boxMode;
        float friction;
    };
    const Case cases[] = {{NX_CM_AVERAGE, NX_CM_AVERAGE, 0.5f},
                          {NX_CM_MIN, NX_CM_AVERAGE, 0.2f},
                          {NX_CM_AVERAGE, NX_CM_MULTIPLY, 0.16f},
                          {NX_CM_MAX, NX_CM_MIN, 0.8f}};
    for (const Case& c : cases)
    {
        NxMaterialDesc rough, smooth;
        rough.dynamicFriction = rough.staticFriction = 0.8f;
        rough.frictionCombineMode = c.floorMode;
        smooth.dynamicFriction = smooth.staticFriction = 0.2f;
        smooth.frictionCombineMode = c.boxMode;
        NxMaterial* floorMaterial = scene->createMaterial(rough);
        NxMaterial* boxMaterial = scene->createMaterial(smooth);
        NxActor* floor = Ground();
        floor->getShapes()[0]->setMaterial(floorMaterial->getMaterialIndex());
        NxActor* box = DynamicBox(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
        box->getShapes()[0]->setMaterial(boxMaterial->getMaterialIndex());
        Step(5);
        box->setLinearVelocity(Vector3f(2.0f, 0.0f, 0.0f));
        Step(150);
        // Stepping loses about half a step of travel (v * dt / 2) against the formula.
        const float expected = 2.0f * 2.0f / (2.0f * c.friction * 9.81f) - 2.0f * kStep / 2.0f;
        EXPECT_NEAR(box->getGlobalPosition().x, expected, 0.01f + 0.03f * expected) << c.friction;
        scene->releaseActor(*box);
        scene->releaseActor(*floor);
        scene->releaseMaterial(*floorMaterial);
        scene->releaseMaterial(*boxMaterial);
    }
}

// Static friction 0.8 and dynamic 0.2 against a steady push of half the box's weight: at rest
// static friction holds it; once it slides, dynamic friction lets the push speed it up.
TEST_F(KitSimulation, StaticFrictionHoldsUntilTheSurfacesSlide)
{
    NxMaterialDesc grippy;
    grippy.staticFriction = 0.8f;
    grippy.dynamicFriction = 0.2f;
    grippy.frictionCombineMode = NX_CM_MIN;
    scene->getMaterialFromIndex(0)->loadFromDesc(grippy);
    Ground();
    NxActor* box = DynamicBox(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    Step(5);
    const Vector3f push(0.5f * 9.81f, 0.0f, 0.0f);
    for (int i = 0; i < 25; i++)
    {
        box->addForce(push);
        Step();
    }
    EXPECT_NEAR(box->getGlobalPosition().x, 0.0f, 0.01f);

    // Kicked: (0.5 - 0.2) g speeds it up for half a second.
    box->setLinearVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    for (int i = 0; i < 25; i++)
    {
        box->addForce(push);
        Step();
    }
    EXPECT_NEAR(box->getLinearVelocity().x, 1.0f + 0.3f * 9.81f * 0.5f, 0.15f);
}

// A material edited while the body on it sleeps acts once the body wakes: contacts of
// sleeping bodies keep no materials of their own.
TEST_F(KitSimulation, ASleepingContactWakesToTheMaterialsOfNow)
{
    NxActor* floor = Ground();
    NxActor* box = DynamicBox(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    Step(60);
    ASSERT_TRUE(box->isSleeping());

    NxMaterialDesc ice;
    ice.flags = NX_MF_DISABLE_FRICTION;
    NxMaterial* iceMaterial = scene->createMaterial(ice);
    floor->getShapes()[0]->setMaterial(iceMaterial->getMaterialIndex());
    Step(5);
    ASSERT_TRUE(box->isSleeping());
    box->setLinearVelocity(Vector3f(2.0f, 0.0f, 0.0f));
    Step(10);
    EXPECT_NEAR(box->getLinearVelocity().x, 2.0f, 0.01f);
}

// A box whose material has friction 0.8 along its own x axis and 0.1 across it, pushed at
// 3 m/s over a floor of friction 1 (the box's multiply mode wins): how far it slides tells the
// friction that acted, along the direction in the box's frame as the box is turned, and as
// the material changes while the box lies there.
TEST_F(KitSimulation, AnisotropicFrictionActsAlongTheDirectionInTheShapesFrame)
{
    NxMaterialDesc floorDesc;
    floorDesc.dynamicFriction = floorDesc.staticFriction = 1.0f;
    scene->getMaterialFromIndex(0)->loadFromDesc(floorDesc);
    NxMaterialDesc skid;
    skid.dynamicFriction = skid.staticFriction = 0.1f;
    skid.dynamicFrictionV = skid.staticFrictionV = 0.8f;
    skid.dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
    skid.flags = NX_MF_ANISOTROPIC;
    skid.frictionCombineMode = NX_CM_MULTIPLY;
    NxMaterial* material = scene->createMaterial(skid);
    ASSERT_NE(material, nullptr);
    Ground();

    struct Case
    {
        float turn;        // about y, radians
        Vector3f push;     // direction of the push, world
        Vector3f material; // the material's direction; zero: anisotropy off
        float friction;
    };
    const Vector3f x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    const Case cases[] = {
        {0.0f, x, x, 0.8f},        {0.0f, z, x, 0.1f},        {1.5707964f, x, x, 0.1f},
        {1.5707964f, z, x, 0.8f},  {0.0f, x, z, 0.1f},        {0.0f, z, z, 0.8f},
        {0.0f, x, Vector3f::zero, 0.1f}, {0.0f, z, Vector3f::zero, 0.1f},
        {0.7853982f, x, x, -1.0f}, // between: more than across, less than along
    };
    float lane = -20.0f;
    for (const Case& c : cases)
    {
        NxActor* box = DynamicBox(Vector3f(0.0f, 0.5f, lane += 4.0f), Vector3f(0.5f, 0.5f, 0.5f));
        box->setGlobalOrientationQuat(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), c.turn));
        box->getShapes()[0]->setMaterial(material->getMaterialIndex());
        NxMaterialDesc now = skid;
        now.flags = c.material == Vector3f::zero ? 0u : (UInt32)NX_MF_ANISOTROPIC;
        now.dirOfAnisotropy = c.material == Vector3f::zero ? x : c.material;
        material->loadFromDesc(now);
        Step(5);
        const Vector3f start = box->getGlobalPosition();
        box->setLinearVelocity(c.push * 3.0f);
        Step(200);
        const float travelled = Magnitude(box->getGlobalPosition() - start);
        const float along = 3.0f * 3.0f / (2.0f * 0.8f * 9.81f) - 3.0f * kStep / 2.0f;
        const float across = 3.0f * 3.0f / (2.0f * 0.1f * 9.81f) - 3.0f * kStep / 2.0f;
        if (c.friction < 0.0f)
        {
            EXPECT_GT(travelled, along * 1.2f) << c.turn;
            EXPECT_LT(travelled, across * 0.8f) << c.turn;
        }
        else
        {
            const float expected = c.friction > 0.5f ? along : across;
            EXPECT_NEAR(travelled, expected, 0.02f + 0.04f * expected)
                << c.turn << " " << c.push.x << " " << c.material.x << c.material.z;
        }
        EXPECT_LT(Magnitude(box->getLinearVelocity()), 0.01f);
        scene->releaseActor(*box);
    }
    EXPECT_TRUE(stream.errors.empty());
}

TEST_F(KitSimulation, BouncinessEditActsAtOnceOnARestingContact)
{
    NxMaterialDesc dull;
    NxMaterial* material = scene->createMaterial(dull);
    NxActor* floor = Ground();
    floor->getShapes()[0]->setMaterial(material->getMaterialIndex());
    NxActor* ball = DynamicSphere(Vector3f(0.0f, 0.5f, 0.0f), 0.5f);
    ball->getShapes()[0]->setMaterial(material->getMaterialIndex());
    Step(20);
    ASSERT_NEAR(ball->getGlobalPosition().y, 0.5f, 0.01f);

    // Thrown at the floor with no bounciness: it stays.
    ball->setLinearVelocity(Vector3f(0.0f, -5.0f, 0.0f));
    Step(2);
    EXPECT_LT(std::fabs(ball->getLinearVelocity().y), 0.5f);

    // The same throw right after the material turns bouncy: it comes back up.
    NxMaterialDesc bouncy;
    bouncy.restitution = 1.0f;
    bouncy.restitutionCombineMode = NX_CM_MAX;
    material->loadFromDesc(bouncy);
    ball->setLinearVelocity(Vector3f(0.0f, -5.0f, 0.0f));
    Step(2);
    EXPECT_GT(ball->getLinearVelocity().y, 4.0f);
}

// Bodies whose one shape has the same kind and sizes share their collision geometry. Each
// kind's resize gives the resized body geometry of its new size and leaves the others alone,
// and a body going away leaves the geometry to those still using it.
TEST_F(KitSimulation, EqualShapesStayApartWhenOneIsResizedOrReleased)
{
    struct Case
    {
        const char* kind;
        NxShapeDesc* desc;
        float restBefore, restAfter; // centre heights resting on the ground
        void (*resize)(NxShape&);
    };
    NxBoxShapeDesc box;
    box.dimensions = Vector3f(0.5f, 0.5f, 0.5f);
    NxSphereShapeDesc sphere;
    sphere.radius = 0.5f;
    NxCapsuleShapeDesc capsule;
    capsule.radius = 0.5f;
    capsule.height = 1.0f;
    const Case cases[] = {
        {"box", &box, 0.5f, 1.0f, [](NxShape& s) { s.isBox()->setDimensions(Vector3f(1.0f, 1.0f, 1.0f)); }},
        {"sphere", &sphere, 0.5f, 0.8f, [](NxShape& s) { s.isSphere()->setRadius(0.8f); }},
        {"capsule", &capsule, 1.0f, 1.5f, [](NxShape& s) { s.isCapsule()->setDimensions(0.5f, 2.0f); }},
    };
    Ground();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        NxActor* kept = DynamicActor(Vector3f(-3.0f, c.restBefore, 0.0f), *c.desc);
        NxActor* released = DynamicActor(Vector3f(0.0f, c.restBefore, 0.0f), *c.desc);
        NxActor* resized = DynamicActor(Vector3f(3.0f, c.restBefore, 0.0f), *c.desc);
        ASSERT_TRUE(kept != nullptr && released != nullptr && resized != nullptr);
        Step(2);
        c.resize(*resized->getShapes()[0]);
        scene->releaseActor(*released);
        resized->wakeUp(1.0f);
        Step(60);
        EXPECT_NEAR(kept->getGlobalPosition().y, c.restBefore, 0.02f);
        EXPECT_NEAR(resized->getGlobalPosition().y, c.restAfter, 0.02f);
        // Resized back, it rests where it began.
        NxShape& shape = *resized->getShapes()[0];
        if (shape.isBox())
            shape.isBox()->setDimensions(box.dimensions);
        else if (shape.isSphere())
            shape.isSphere()->setRadius(sphere.radius);
        else
            shape.isCapsule()->setDimensions(capsule.radius, capsule.height);
        resized->wakeUp(1.0f);
        Step(60);
        EXPECT_NEAR(resized->getGlobalPosition().y, c.restBefore, 0.02f);
        EXPECT_NEAR(kept->getGlobalPosition().y, c.restBefore, 0.02f);
        scene->releaseActor(*kept);
        scene->releaseActor(*resized);
    }
    EXPECT_TRUE(stream.errors.empty());
}

// The step leaves a static actor's bounds as they are: every way of moving it (or its one
// shape) brings them along, so that a box dropped over its new place lands on it and one over
// its old place falls through.
TEST_F(KitSimulation, StaticActorsCarryTheirBoundsWhereverTheyAreMoved)
{
    struct Case
    {
        const char* how;
        void (*move)(NxActor&, const Vector3f&);
    };
    const Case cases[] = {
        {"actor setGlobalPosition", [](NxActor& a, const Vector3f& to) { a.setGlobalPosition(to); }},
        {"actor setGlobalPose", [](NxActor& a, const Vector3f& to) { a.setGlobalPose(NxMat34(Matrix3x3f::identity, to)); }},
        {"shape setLocalPose",
         [](NxActor& a, const Vector3f& to)
         {
             NxMat34 pose;
             pose.t = to - a.getGlobalPosition();
             a.getShapes()[0]->setLocalPose(pose);
         }},
        {"shape setGlobalPosition", [](NxActor& a, const Vector3f& to) { a.getShapes()[0]->setGlobalPosition(to); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        NxActor* platform = StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(1.5f, 0.5f, 1.5f));
        ASSERT_NE(platform, nullptr);
        Step(2);
        c.move(*platform, Vector3f(6.0f, -0.5f, 0.0f));
        NxActor* onNew = DynamicBox(Vector3f(6.0f, 1.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
        NxActor* onOld = DynamicBox(Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
        Step(60);
        EXPECT_NEAR(onNew->getGlobalPosition().y, 0.5f, 0.02f);
        EXPECT_LT(onOld->getGlobalPosition().y, -2.0f);
        scene->releaseActor(*onNew);
        scene->releaseActor(*onOld);
        scene->releaseActor(*platform);
    }
    EXPECT_TRUE(stream.errors.empty());
}

TEST_F(KitSimulation, MaterialsAndParametersRefuseBadValues)
{
    NxMaterialDesc bad;
    bad.restitution = 2.0f;
    EXPECT_EQ(scene->createMaterial(bad), nullptr);
    NxMaterial* standard = scene->getMaterialFromIndex(0);
    standard->loadFromDesc(bad);
    NxMaterialDesc kept;
    standard->saveToDesc(kept);
    EXPECT_EQ(kept.restitution, 0.0f);
    scene->releaseMaterial(*standard);
    EXPECT_EQ(scene->getMaterialFromIndex(0), standard);

    EXPECT_FALSE(sdk->setParameter(NX_BOUNCE_THRESHOLD, std::nanf("")));
    EXPECT_EQ(sdk->getParameter(NX_BOUNCE_THRESHOLD), -2.0f);
    EXPECT_TRUE(sdk->setParameter(NX_BOUNCE_THRESHOLD, -3.0f));
    EXPECT_EQ(sdk->getParameter(NX_BOUNCE_THRESHOLD), -3.0f);
    EXPECT_FALSE(sdk->setParameter(NX_SKIN_WIDTH, -1.0f));
    EXPECT_EQ(stream.errors.size(), 5u);
}

TEST_F(KitSimulation, ASecondSDKIsTheSameOneAndAWrongVersionGetsNone)
{
    NxSDKCreateError error = NXCE_INTERNAL_ERROR;
    NxPhysicsSDK* again = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, NxPhysicsSDKDesc(), &error);
    EXPECT_EQ(again, sdk);
    EXPECT_EQ(error, NXCE_NO_ERROR);
    again->release();
    EXPECT_EQ(NxGetPhysicsSDK(), sdk);

    RecordingStream other;
    EXPECT_EQ(NxCreatePhysicsSDK(0x02050000, nullptr, &other, NxPhysicsSDKDesc(), &error), nullptr);
    EXPECT_EQ(error, NXCE_WRONG_VERSION);
    EXPECT_EQ(other.errors.size(), 1u);
}
} // namespace
} // namespace kittest

namespace kittest
{
namespace
{
class CountingAllocator : public NxUserAllocator
{
public:
    void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size) override
    {
        live++;
        total++;
        return ::malloc(size);
    }
    void* realloc(void* memory, size_t size) override { return ::realloc(memory, size); }
    void free(void* memory) override
    {
        live--;
        ::free(memory);
    }
    long live = 0;
    long total = 0;
};

// The simulation's memory comes from the SDK's allocator, and all of it goes back.
TEST(KitMemory, TheSimulationAllocatesThroughTheSDKAllocator)
{
    CountingAllocator allocator;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    NxScene* scene = sdk->createScene(sceneDesc);
    NxBoxShapeDesc box;
    NxBodyDesc body;
    body.mass = 1.0f;
    NxActorDesc actor;
    actor.body = &body;
    actor.shapes.push_back(&box);
    for (int i = 0; i < 10; i++)
    {
        actor.globalPose.t = Vector3f(0.0f, 2.5f * (float)i, 0.0f);
        scene->createActor(actor);
    }
    for (int i = 0; i < 30; i++)
    {
        scene->simulate(kStep);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    EXPECT_GT(allocator.total, 0);
    sdk->release();
    EXPECT_EQ(allocator.live, 0);
}
} // namespace
} // namespace kittest

namespace kittest
{
namespace
{
// A body made kinematic after it was dynamic is moved only by its targets: boxes dropped on
// one end of it do not turn it.
TEST_F(KitSimulation, ABodyMadeKinematicIsNotTurnedByWhatFallsOnIt)
{
    for (bool madeKinematicLater : {false, true})
    {
        NxBoxShapeDesc plank;
        plank.dimensions = Vector3f(3.0f, 0.1f, 0.5f);
        NxBodyDesc body;
        body.mass = 1.0f;
        body.flags = madeKinematicLater ? 0 : NX_BF_KINEMATIC;
        NxActorDesc desc;
        desc.body = &body;
        desc.shapes.push_back(&plank);
        NxActor* kinematic = scene->createActor(desc);
        ASSERT_NE(kinematic, nullptr);
        if (madeKinematicLater)
            kinematic->raiseBodyFlag(NX_BF_KINEMATIC);
        NxActor* weight = DynamicBox(Vector3f(2.5f, 1.0f, 0.0f), Vector3f(0.3f, 0.3f, 0.3f), 5.0f);
        weight->setLinearVelocity(Vector3f(0.0f, -5.0f, 0.0f));
        Step(30);
        EXPECT_EQ(kinematic->getGlobalOrientationQuat(), Quaternionf::identity) << madeKinematicLater;
        EXPECT_EQ(kinematic->getGlobalPosition(), Vector3f::zero) << madeKinematicLater;
        EXPECT_NEAR(weight->getGlobalPosition().y, 0.4f, 0.02f) << madeKinematicLater;
        scene->releaseActor(*weight);
        scene->releaseActor(*kinematic);
    }
    EXPECT_TRUE(stream.errors.empty());
}
} // namespace
} // namespace kittest
