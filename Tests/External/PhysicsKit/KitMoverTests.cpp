// The kit's movers: character controllers (steps, slopes, flags, hit reports, pushing) and
// wheel shapes (suspension rest, motor, steering, contact), in small scenes whose outcome is
// a position or a number.
#include <cmath>
#include <vector>

#include "External/PhysicsKit/NxController.h"
#include "External/PhysicsKit/NxWheelShape.h"
#include "Tests/External/PhysicsKit/KitTestSupport.h"

namespace kittest
{
namespace
{
const float kRadius = 0.4f;
const float kHeight = 1.0f; // between the hemisphere centres
const float kSkin = 0.01f;
// From the capsule's centre down to the ground it stands on.
const float kStand = kHeight * 0.5f + kRadius + kSkin;

// Records what the controllers touch. One log serves every controller a test makes, so entries
// from several can mix, and a test that counts hits per move has to clear the lists itself.
class HitLog : public NxUserControllerHitReport
{
public:
    NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override
    {
        shapes.push_back(hit.shape);
        // Overwritten by each shape hit, so only the newest stays; hits on other controllers do
        // not touch it.
        last = hit;
        // The answer decides whether the touched body is pushed, so a test chooses by setting push
        // before the move.
        return push ? NX_ACTION_PUSH : NX_ACTION_NONE;
    }
    NxControllerAction onControllerHit(const NxControllersHit& hit) override
    {
        controllers.push_back(hit.other);
        return NX_ACTION_NONE;
    }
    std::vector<NxShape*> shapes;
    std::vector<NxController*> controllers;
    NxControllerShapeHit last;
    bool push = false;
};

class KitControllers : public KitScene
{
protected:
    void SetUp() override
    {
        KitScene::SetUp();
        manager = NxCreateControllerManager();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the manager and its controllers go before
        // the base class takes down what they were built on.
        NxReleaseControllerManager(manager);
        KitScene::TearDown();
    }
    // Places a capsule by the point under its feet: feet at y = 0 put the centre at 0.91. Feet()
    // is the inverse, so tests can compare heights with the ground directly.
    NxController* Make(const Vector3f& feet, float stepOffset = 0.3f, float slopeDegrees = 45.0f)
    {
        NxCapsuleControllerDesc desc;
        desc.radius = kRadius;
        desc.height = kHeight;
        desc.skinWidth = kSkin;
        desc.stepOffset = stepOffset;
        // The limit is given as the cosine of the steepest walkable angle, so 45 degrees becomes
        // about 0.707 and a larger angle gives a smaller limit.
        desc.slopeLimit = std::cos(slopeDegrees / 180.0f * 3.1415927f);
        desc.callback = &log;
        desc.position = NxExtendedVec3(feet.x, feet.y + kStand, feet.z);
        return manager->createController(scene, desc);
    }
    static Vector3f Feet(const NxController& c)
    {
        const NxExtendedVec3 p = c.getPosition();
        return Vector3f((float)p.x, (float)p.y - kStand, (float)p.z);
    }
    // Walks along x in small moves with a little gravity, as a game would.
    UInt32 Walk(NxController& c, int moves, float dx = 0.1f)
    {
        // move() overwrites the flags on each call, so what Walk returns describes the last move
        // only, not everything touched on the way.
        UInt32 flags = 0;
        for (int i = 0; i < moves; i++)
            c.move(Vector3f(dx, -0.05f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
        return flags;
    }
    NxControllerManager* manager = nullptr;
    HitLog log;
};

// The default step offset is 0.3, and the heights 0.29 and 0.32 close in on it from both sides.
TEST_F(KitControllers, ClimbsStepsUpToTheStepOffsetOnly)
{
    struct Case
    {
        float step;
        bool climbs;
    };
    Ground();
    float z = -20.0f;
    // Each case in a lane of its own.
    for (const Case c : {Case{0.2f, true}, Case{0.29f, true}, Case{0.32f, false}, Case{0.6f, false}})
    {
        // The lanes are 5 apart and each box reaches 2 to either side, which leaves a gap of 1
        // between neighbours, so no controller touches another lane's step.
        z += 5.0f;
        // The step's face at x = 1.
        StaticBox(Vector3f(3.0f, c.step * 0.5f, z), Vector3f(2.0f, c.step * 0.5f, 2.0f));
        NxController* controller = Make(Vector3f(0.0f, 0.0f, z));
        ASSERT_NE(controller, nullptr);
        // Thirty moves of 0.1 ask for 3 units in all: a climber ends near x = 3, still on the box
        // that spans 1 to 5, and a blocked one has pressed against the face long enough for its
        // last flags to show it.
        const UInt32 flags = Walk(*controller, 30);
        const Vector3f feet = Feet(*controller);
        if (c.climbs)
        {
            EXPECT_GT(feet.x, 2.0f) << c.step;
            EXPECT_NEAR(feet.y, c.step, 0.01f) << c.step;
        }
        else
        {
            // The limit is 1 - 0.4 + 0.01 = 0.61. The 0.32 edge lies 0.09 below the lower
            // hemisphere's centre, so the capsule may come slightly nearer than its full radius.
            EXPECT_LT(feet.x, 1.0f - kRadius + 0.01f) << c.step; // the round bottom meets the edge
            EXPECT_NEAR(feet.y, 0.0f, 0.01f) << c.step;
            EXPECT_NE(flags & NXCC_COLLISION_SIDES, 0u) << c.step;
        }
        EXPECT_NE(flags & NXCC_COLLISION_DOWN, 0u) << c.step;
    }
    EXPECT_TRUE(stream.errors.empty());
}

// One ramp is below the 45 degree limit and one above it. The steep one may still lift the feet a
// little, so its bound of 0.35 lies just over the 0.3 step offset.
TEST_F(KitControllers, WalksSlopesUpToTheSlopeLimit)
{
    Ground();
    float z = -10.0f;
    for (const float degrees : {25.0f, 60.0f})
    {
        z += 5.0f;
        // A ramp rising along x from x = 1.
        const float angle = degrees / 180.0f * 3.1415927f;
        NxBoxShapeDesc ramp;
        ramp.dimensions = Vector3f(3.0f, 0.05f, 2.0f);
        NxActorDesc actor;
        // The box is 3 long on each side of its centre, so moving the centre 3 along the slope
        // from (1, 0) puts the lower end at x = 1 on the ground. At 25 degrees the centre is at
        // about (3.72, 1.27).
        actor.globalPose = NxMat34::FromQuat(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), angle),
                                             Vector3f(1.0f + 3.0f * std::cos(angle), 3.0f * std::sin(angle), z));
        actor.shapes.push_back(&ramp);
        ASSERT_NE(scene->createActor(actor), nullptr);
        NxController* controller = Make(Vector3f(0.0f, 0.0f, z), 0.3f, 45.0f);
        Walk(*controller, 40);
        if (degrees < 45.0f)
            EXPECT_GT(Feet(*controller).y, 0.5f) << degrees;
        else
            EXPECT_LT(Feet(*controller).y, 0.35f) << degrees;
    }
}

// Each move goes along one axis and the flags are compared whole, not masked, so a stray extra
// flag fails the test too. The moves build on one another: the sideways one starts from under the
// ceiling.
TEST_F(KitControllers, FlagsSayWhereTheCapsuleTouched)
{
    Ground();
    StaticBox(Vector3f(0.0f, kStand * 2.0f + 0.5f + 0.5f, 0.0f), Vector3f(2.0f, 0.5f, 2.0f)); // a ceiling 0.5 above
    StaticBox(Vector3f(1.5f, 1.0f, 0.0f), Vector3f(0.5f, 1.0f, 2.0f));                       // a wall at x = 1
    // The step offset is 0 here, which keeps stepping up out of the result.
    NxController* controller = Make(Vector3f(0.0f, 0.0f, 0.0f), 0.0f);
    UInt32 flags = 0;
    controller->move(Vector3f(0.0f, -0.1f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
    EXPECT_EQ(flags, (UInt32)NXCC_COLLISION_DOWN);
    EXPECT_NEAR(Feet(*controller).y, 0.0f, 0.005f);
    controller->move(Vector3f(0.0f, 1.0f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
    EXPECT_EQ(flags, (UInt32)NXCC_COLLISION_UP);
    EXPECT_NEAR(Feet(*controller).y, 0.5f, 0.005f);
    controller->move(Vector3f(1.0f, 0.0f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
    EXPECT_EQ(flags, (UInt32)NXCC_COLLISION_SIDES);
    // The side of the capsule stops a radius and a skin from the wall, at 1 - 0.4 - 0.01 = 0.59.
    EXPECT_NEAR(Feet(*controller).x, 1.0f - kRadius - kSkin, 0.005f);
    // Collision off: through the wall, no flags.
    controller->setCollision(false);
    // From 0.59 a move of 2 ends at about 2.59, beyond the wall's far face at x = 2.
    controller->move(Vector3f(2.0f, 0.0f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_GT(Feet(*controller).x, 2.0f);
}

TEST_F(KitControllers, FreeMovesTravelExactlyAndShortOnesStay)
{
    NxController* controller = Make(Vector3f(0.0f, 10.0f, 0.0f));
    // Starts with stale bits set, so the zero afterwards shows that move() clears the flags
    // itself.
    UInt32 flags = 7;
    controller->move(Vector3f(1.0f, 0.0f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
    EXPECT_EQ(flags, 0u);
    // Compared exactly, since an unobstructed move must add no rounding or skin correction. The
    // height only has to be near, because kStand is a float.
    EXPECT_EQ(controller->getPosition().x, 1.0);
    EXPECT_NEAR(controller->getPosition().y, 10.0 + kStand, 1e-6);
    // The exposed position waits for the manager's update; the actor follows at once.
    EXPECT_EQ(controller->getFilteredPosition().x, 0.0);
    EXPECT_NEAR(controller->getActor()->getGlobalPosition().x, 1.0f, 1e-6f);
    manager->updateControllers();
    EXPECT_EQ(controller->getFilteredPosition().x, 1.0);
    // The fourth argument is the shortest move that counts: 0.05 is below 0.1, so the controller
    // stays where it is.
    controller->move(Vector3f(0.05f, 0.0f, 0.0f), 0xFFFFFFFFu, 0.1f, flags);
    EXPECT_EQ(controller->getPosition().x, 1.0);
    // Refused values change nothing.
    controller->move(Vector3f(NAN, 0.0f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
    EXPECT_FALSE(static_cast<NxCapsuleController*>(controller)->setRadius(0.0f));
    EXPECT_EQ(controller->getPosition().x, 1.0);
    // One error for the NAN move and one for the zero radius; the too short move before them is
    // not an error.
    EXPECT_EQ(stream.errors.size(), 2u);
}

TEST_F(KitControllers, ReportsEachTouchedShapeOnceAndOtherControllersApart)
{
    NxActor* ground = Ground();
    NxController* controller = Make(Vector3f(0.0f, 0.0f, 0.0f));
    NxController* other = Make(Vector3f(1.5f, 0.0f, 0.0f));
    UInt32 flags = 0;
    for (int i = 0; i < 3; i++)
    {
        // Cleared before each move so that the count is per move. The controller list is left to
        // build up, since only some of the moves reach the other capsule.
        log.shapes.clear();
        controller->move(Vector3f(0.5f, -0.1f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
        ASSERT_EQ(log.shapes.size(), 1u) << i;
        EXPECT_EQ(log.shapes[0], ground->getShapes()[0]);
    }
    EXPECT_EQ(log.last.controller, controller);
    // The reported length is that of the whole requested move: the root of 0.5 squared plus 0.1
    // squared, about 0.51.
    EXPECT_NEAR(log.last.length, std::sqrt(0.26f), 1e-6f);
    EXPECT_TRUE(CompareApproximately(log.last.worldNormal, Vector3f(0.0f, 1.0f, 0.0f), 1e-3f));
    ASSERT_FALSE(log.controllers.empty());
    EXPECT_EQ(log.controllers[0], other);
    // The three moves ask for 1.5 in all, but two capsules of radius 0.4 cannot come closer than
    // 0.8, so the first is held before x = 0.7.
    EXPECT_LT(Feet(*controller).x, 1.5f - 2.0f * kRadius);
}

// Two equal boxes stand in lanes 5 apart, one for each answer of the report, so the first run
// cannot disturb the second.
TEST_F(KitControllers, PushesABodyOnlyWhenTheReportAsks)
{
    Ground();
    NxActor* boxes[2] = {DynamicBox(Vector3f(1.5f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f), 1.0f),
                         DynamicBox(Vector3f(1.5f, 0.5f, 5.0f), Vector3f(0.5f, 0.5f, 0.5f), 1.0f)};
    Step(20);
    for (const bool push : {false, true})
    {
        NxActor* box = boxes[push ? 1 : 0];
        NxController* controller = Make(Vector3f(0.0f, 0.0f, push ? 5.0f : 0.0f), 0.0f);
        log.push = push;
        UInt32 flags = 0;
        // The box face is at x = 1 and the capsule front starts at 0.4, so a move of 0.8 would run
        // 0.2 into it.
        controller->move(Vector3f(0.8f, 0.0f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
        EXPECT_NE(flags & NXCC_COLLISION_SIDES, 0u);
        // Read without a Step in between: the push has to change the body's velocity during move()
        // itself. The comparison also fails when a box moves without being asked.
        EXPECT_EQ(box->getLinearVelocity().x > 1.0f, push) << push;
    }
}

TEST_F(KitControllers, ReleasedSceneLeavesControllersInert)
{
    NxController* controller = Make(Vector3f(0.0f, 0.0f, 0.0f));
    sdk->releaseScene(*scene);
    // The pointer dangles once the scene is released, so it is cleared before the fixture's
    // teardown can use it.
    scene = nullptr;
    EXPECT_EQ(controller->getActor(), nullptr);
    UInt32 flags = 5;
    controller->move(Vector3f(1.0f, 0.0f, 0.0f), 0xFFFFFFFFu, 0.0f, flags);
    EXPECT_EQ(flags, 0u);
    // The controller outlives its scene and still belongs to the manager, so it has to be released
    // there before the count drops to 0.
    manager->releaseController(*controller);
    EXPECT_EQ(manager->getNbControllers(), 0u);
}

// ---- Wheels ----
class KitWheels : public KitScene
{
protected:
    // A 100 kg body (half extents 1, 0.25, 2) on four wheels at its lower corners.
    NxActor* Car(float y, float spring = 20000.0f, float damper = 1500.0f)
    {
        NxBoxShapeDesc body;
        body.dimensions = Vector3f(1.0f, 0.25f, 2.0f);
        // The actor description holds pointers to these local shapes, so they must stay alive
        // until createActor has run.
        NxWheelShapeDesc wheels[4];
        NxActorDesc actor;
        actor.shapes.push_back(&body);
        for (int i = 0; i < 4; i++)
        {
            // The low bit of i picks the side and the high bit the end: wheel 0 is at (-0.9, -1.5)
            // in x and z, wheel 3 at (0.9, 1.5).
            wheels[i].localPose.t = Vector3f(i % 2 ? 0.9f : -0.9f, -0.25f, i / 2 ? 1.5f : -1.5f);
            wheels[i].radius = kWheelRadius;
            wheels[i].suspensionTravel = kTravel;
            wheels[i].suspension.spring = spring;
            wheels[i].suspension.damper = damper;
            wheels[i].inverseWheelMass = 1.0f / 20.0f;
            NxTireFunctionDesc grip;
            grip.extremumValue = 20000.0f;
            grip.asymptoteValue = 10000.0f;
            grip.stiffnessFactor = 1.0f;
            wheels[i].longitudalTireForceFunction = grip;
            wheels[i].lateralTireForceFunction = grip;
            actor.shapes.push_back(&wheels[i]);
        }
        NxBodyDesc bodyDesc;
        bodyDesc.mass = kMass;
        // Close to a solid box of this size and mass, which has 100 / 3 * (0.0625 + 4) = 135 about
        // x, and about 167 and 35 about y and z.
        bodyDesc.massSpaceInertia = Vector3f(140.0f, 170.0f, 35.0f);
        actor.body = &bodyDesc;
        actor.globalPose.t = Vector3f(0.0f, y, 0.0f);
        return scene->createActor(actor);
    }
    // The body box was pushed first and is shape 0, so wheel i is shape 1 + i. Changing the order
    // in Car() breaks this.
    static NxWheelShape* Wheel(NxActor* car, int i) { return car->getShapes()[1 + i]->isWheel(); }
    static constexpr float kWheelRadius = 0.3f;
    static constexpr float kTravel = 0.2f;
    static constexpr float kMass = 100.0f;
};

TEST_F(KitWheels, BodyRestsOnItsSprungWheels)
{
    NxActor* ground = Ground();
    NxActor* car = Car(1.0f);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->getNbShapes(), 5u);
    // The wheels weigh nothing: the body's mass is the box's.
    EXPECT_EQ(scene->getNbDynamicShapes(), 5u);
    Step(200);
    // Each wheel carries a quarter of the weight on its spring.
    const float compression = kMass * 9.81f / 4.0f / 20000.0f;
    // Down from the body's centre: 0.25 to the wheel mount, the full travel of 0.2 and the radius
    // of 0.3, less a compression of 245.25 / 20000 = 0.012, which gives about 0.738.
    const float rest = 0.25f + kTravel + kWheelRadius - compression;
    EXPECT_NEAR(car->getGlobalPosition().y, rest, 0.01f);
    NxWheelContactData contact;
    for (int i = 0; i < 4; i++)
    {
        ASSERT_EQ(Wheel(car, i)->getContact(contact), ground->getShapes()[0]) << i;
        // A quarter of the 981 N weight is 245.25 N; the tolerance is about a tenth of it.
        EXPECT_NEAR(contact.contactForce, kMass * 9.81f / 4.0f, 25.0f) << i;
        EXPECT_NEAR(contact.contactPoint.y, 0.0f, 0.005f);
        EXPECT_TRUE(CompareApproximately(contact.longitudalDirection, Vector3f(0.0f, 0.0f, 1.0f), 1e-3f));
    }
    // Rays do not see the wheels; the body still lies where it should.
    NxRaycastHit hit;
    EXPECT_EQ(scene->raycastClosestShape(NxRay(Vector3f(0.9f, 5.0f, 1.5f), Vector3f(0.0f, -1.0f, 0.0f)),
                                         NX_DYNAMIC_SHAPES, hit),
              car->getShapes()[0]);
    EXPECT_TRUE(stream.errors.empty());
}

TEST_F(KitWheels, MotorSpinsTheWheelsAndDrivesTheCarBrakesStopThem)
{
    Ground();
    // Starts slightly above the resting height of about 0.74, so the car settles quickly before
    // the motor is tried.
    NxActor* car = Car(0.8f);
    Step(100);
    for (int i = 0; i < 4; i++)
        Wheel(car, i)->setMotorTorque(20.0f);
    // The car may have fallen asleep while settling, so it is woken to make sure the torque acts
    // on it.
    car->wakeUp(NX_SLEEP_INTERVAL);
    Step(50);
    EXPECT_GT(Wheel(car, 0)->getAxleSpeed(), 1.0f);
    EXPECT_GT(car->getLinearVelocity().z, 0.3f);
    // Rolling without much slip: the rim moves with the ground.
    EXPECT_NEAR(Wheel(car, 0)->getAxleSpeed() * kWheelRadius, car->getLinearVelocity().z,
                0.1f * car->getLinearVelocity().z);
    for (int i = 0; i < 4; i++)
    {
        // The motor is switched off first, so that the brakes have only the car's motion to stop.
        Wheel(car, i)->setMotorTorque(0.0f);
        Wheel(car, i)->setBrakeTorque(100.0f);
    }
    Step(100);
    EXPECT_NEAR(Wheel(car, 0)->getAxleSpeed(), 0.0f, 0.05f);
    EXPECT_NEAR(car->getLinearVelocity().z, 0.0f, 0.05f);
}

TEST_F(KitWheels, InTheAirThereIsNoContactAndMotorSpinsFreely)
{
    NxActor* car = Car(10.0f);
    NxWheelShape* wheel = Wheel(car, 0);
    wheel->setMotorTorque(10.0f);
    wheel->setSteerAngle(1.5707964f);
    // Five steps are 0.1 s. The wheel's inertia is 0.5 * 20 * 0.09 = 0.9, so a torque of 10 brings
    // it to about 1.11 rad/s, and the quarter turn of steering does not change that.
    Step(5);
    NxWheelContactData contact;
    // An impossible force as a marker: without a contact, getContact returns null and must leave
    // the caller's data as it was.
    contact.contactForce = -3.0f;
    EXPECT_EQ(wheel->getContact(contact), nullptr);
    EXPECT_EQ(contact.contactForce, -3.0f);
    // Torque over the wheel's inertia (mass 20, radius 0.3) for five steps.
    EXPECT_NEAR(wheel->getAxleSpeed(), 10.0f / (0.5f * 20.0f * 0.09f) * 0.1f, 1e-3f);
    EXPECT_EQ(wheel->getSteerAngle(), 1.5707964f);
}

// Each setter must keep the old value and report one error, hence four errors for four calls. The
// count is taken before the bad wheel description is tried, so that refusal is not part of it.
TEST_F(KitWheels, RefusesUnusableValues)
{
    NxActor* car = Car(10.0f);
    NxWheelShape* wheel = Wheel(car, 0);
    wheel->setRadius(-1.0f);
    wheel->setInverseWheelMass(0.0f);
    wheel->setMotorTorque(INFINITY);
    NxSpringDesc spring;
    spring.spring = -1.0f;
    wheel->setSuspension(spring);
    EXPECT_EQ(wheel->getRadius(), kWheelRadius);
    EXPECT_EQ(wheel->getInverseWheelMass(), 1.0f / 20.0f);
    EXPECT_EQ(wheel->getMotorTorque(), 0.0f);
    EXPECT_EQ(wheel->getSuspension().spring, 20000.0f);
    EXPECT_EQ(stream.errors.size(), 4u);
    NxWheelShapeDesc bad;
    bad.radius = 0.0f;
    EXPECT_EQ(car->createShape(bad), nullptr);
    // A tire function: up to the extremum, down to the asymptote, then flat.
    NxTireFunctionDesc f;
    f.extremumSlip = 1.0f;
    f.extremumValue = 2.0f;
    f.asymptoteSlip = 3.0f;
    f.asymptoteValue = 1.0f;
    f.stiffnessFactor = 10.0f;
    // Rising part: half the extremum slip gives half of 2, times the stiffness of 10. The next
    // line shows that the sign of the slip is dropped. Slip 2 is midway between the two points, so
    // 1.5 * 10 = 15, and beyond slip 3 the value stays at 1 * 10.
    EXPECT_FLOAT_EQ(f.Force(0.5f), 10.0f);
    EXPECT_FLOAT_EQ(f.Force(-1.0f), 20.0f);
    EXPECT_FLOAT_EQ(f.Force(2.0f), 15.0f);
    EXPECT_FLOAT_EQ(f.Force(9.0f), 10.0f);
}
} // namespace
} // namespace kittest
