// The kit's joint kinds in small scenes whose outcome is an angle, a speed or a distance:
// hinges with limits, motors and springs, six-degrees-of-freedom joints with locked, limited
// and driven motions, and the distance spring.
#include <gtest/gtest.h>

#include <cmath>

#include "Tests/External/PhysicsKit/KitTestSupport.h"

namespace kittest
{
namespace
{
class KitJoints : public KitScene
{
protected:
    // A box hanging on a hinge about the world z axis through its centre, gravity off.
    NxRevoluteJoint* Hinge(NxActor*& box, UInt32 flags, const NxJointLimitPairDesc& limits = NxJointLimitPairDesc(),
                           const NxMotorDesc& motor = NxMotorDesc(), const NxSpringDesc& spring = NxSpringDesc())
    {
        box = DynamicBox(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
        box->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        NxRevoluteJointDesc desc;
        desc.actor[0] = box;
        desc.setGlobalAnchor(Vector3f(0.0f, 2.0f, 0.0f));
        desc.setGlobalAxis(Vector3f(0.0f, 0.0f, 1.0f));
        desc.flags = flags;
        desc.limit = limits;
        desc.motor = motor;
        desc.spring = spring;
        NxJoint* joint = scene->createJoint(desc);
        return joint != nullptr ? joint->isRevoluteJoint() : nullptr;
    }
};

TEST_F(KitJoints, HingeMotorTurnsTheFirstActorRightHandedAboutTheAxis)
{
    NxActor* box = nullptr;
    NxMotorDesc motor;
    motor.velTarget = 1.0f;
    motor.maxForce = 100.0f;
    NxRevoluteJoint* hinge = Hinge(box, NX_RJF_MOTOR_ENABLED, NxJointLimitPairDesc(), motor);
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->isD6Joint(), nullptr);
    Step(25);
    EXPECT_NEAR(hinge->getVelocity(), 1.0f, 0.02f);
    EXPECT_NEAR(box->getAngularVelocity().z, 1.0f, 0.02f);
    EXPECT_NEAR(hinge->getAngle(), 0.5f, 0.05f);
    // Nothing but the turn: the anchor stays.
    EXPECT_NEAR(box->getGlobalPosition().y, 2.0f, 1e-3f);

    // Without the motor flag the box keeps turning at the speed it had.
    hinge->setFlags(0);
    box->setAngularVelocity(Vector3f(0.0f, 0.0f, 3.0f));
    Step(5);
    EXPECT_NEAR(hinge->getVelocity(), 3.0f, 0.1f);
}

TEST_F(KitJoints, AFreeSpinningMotorNeverBrakes)
{
    for (bool freeSpin : {false, true})
    {
        SCOPED_TRACE(freeSpin);
        NxActor* box = nullptr;
        NxMotorDesc motor;
        motor.velTarget = 1.0f;
        motor.maxForce = 100.0f;
        motor.freeSpin = freeSpin;
        NxRevoluteJoint* hinge = Hinge(box, NX_RJF_MOTOR_ENABLED, NxJointLimitPairDesc(), motor);
        ASSERT_NE(hinge, nullptr);
        box->setAngularVelocity(Vector3f(0.0f, 0.0f, 5.0f));
        Step(10);
        if (freeSpin)
            EXPECT_GT(hinge->getVelocity(), 4.5f);
        else
            EXPECT_NEAR(hinge->getVelocity(), 1.0f, 0.05f);
        scene->releaseJoint(*hinge);
        scene->releaseActor(*box);
    }
}

TEST_F(KitJoints, HingeLimitsStopTheTurnAtEitherEnd)
{
    for (float target : {3.0f, -3.0f})
    {
        SCOPED_TRACE(target);
        NxActor* box = nullptr;
        NxJointLimitPairDesc limits;
        limits.low.value = -0.5f;
        limits.high.value = 0.25f;
        NxMotorDesc motor;
        motor.velTarget = target;
        motor.maxForce = 5.0f;
        NxRevoluteJoint* hinge = Hinge(box, NX_RJF_MOTOR_ENABLED | NX_RJF_LIMIT_ENABLED, limits, motor);
        ASSERT_NE(hinge, nullptr);
        Step(100);
        EXPECT_NEAR(hinge->getAngle(), target > 0.0f ? 0.25f : -0.5f, 0.05f);
        scene->releaseJoint(*hinge);
        scene->releaseActor(*box);
    }
}

TEST_F(KitJoints, HingeSpringSettlesAtItsTarget)
{
    NxActor* box = nullptr;
    NxSpringDesc spring;
    spring.spring = 20.0f;
    spring.damper = 3.0f;
    spring.targetValue = 0.7f;
    NxRevoluteJoint* hinge = Hinge(box, NX_RJF_SPRING_ENABLED, NxJointLimitPairDesc(), NxMotorDesc(), spring);
    ASSERT_NE(hinge, nullptr);
    Step(300);
    EXPECT_NEAR(hinge->getAngle(), 0.7f, 0.02f);

    NxRevoluteJointDesc saved;
    hinge->saveToDesc(saved);
    EXPECT_EQ(saved.flags, (UInt32)NX_RJF_SPRING_ENABLED);
    EXPECT_FLOAT_EQ(saved.spring.targetValue, 0.7f);
    EXPECT_EQ(saved.actor[0], box);
}

TEST_F(KitJoints, SixDofLockedLimitedAndDrivenMotions)
{
    NxActor* box = DynamicBox(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    NxD6JointDesc desc;
    desc.actor[0] = box;
    desc.setGlobalAnchor(Vector3f(0.0f, 2.5f, 0.0f));
    desc.setGlobalAxis(Vector3f(1.0f, 0.0f, 0.0f));
    desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = NX_D6JOINT_MOTION_LOCKED;
    NxJoint* joint = scene->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    ASSERT_NE(joint->isD6Joint(), nullptr);
    // All locked: it holds the box under gravity as a fixed joint does.
    Step(50);
    EXPECT_NEAR(box->getGlobalPosition().y, 2.0f, 0.01f);

    // A free vertical motion with a position drive hangs the box below its target by its
    // weight over the spring.
    desc.yMotion = NX_D6JOINT_MOTION_FREE;
    desc.yDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
    desc.yDrive.spring = 98.1f;
    desc.yDrive.damping = 20.0f;
    NxD6JointDesc live;
    joint->saveToDesc(live);
    live.yMotion = desc.yMotion;
    live.yDrive = desc.yDrive;
    ASSERT_TRUE(joint->loadFromDesc(live));
    joint->isD6Joint()->setDrivePosition(Vector3f(0.0f, 0.5f, 0.0f));
    Step(300);
    // Target 0.5 above the anchor's rest, less 9.81 / 98.1.
    EXPECT_NEAR(box->getGlobalPosition().y, 2.4f, 0.05f);
    EXPECT_NEAR(box->getGlobalPosition().x, 0.0f, 0.01f);
}

TEST_F(KitJoints, DistanceSpringPullsBackOnlyOutsideItsRange)
{
    NxActor* ball = DynamicSphere(Vector3f(0.0f, 5.0f, 0.0f), 0.25f);
    NxDistanceJointDesc desc;
    desc.actor[0] = ball;
    desc.setGlobalAnchor(Vector3f(0.0f, 5.0f, 0.0f));
    // The world anchor 1 above the ball.
    desc.localAnchor[1] = Vector3f(0.0f, 6.0f, 0.0f);
    desc.minDistance = 0.5f;
    desc.maxDistance = 1.5f;
    desc.spring.spring = 100.0f;
    desc.spring.damper = 10.0f;
    desc.flags = NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_SPRING_ENABLED;
    NxJoint* joint = scene->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    ASSERT_NE(joint->isDistanceJoint(), nullptr);
    Step(300);
    // Hangs below the range's end by its weight over the spring.
    EXPECT_NEAR(ball->getGlobalPosition().y, 6.0f - 1.5f - 9.81f / 100.0f, 0.01f);

    NxDistanceJointDesc saved;
    joint->saveToDesc(saved);
    EXPECT_FLOAT_EQ(saved.maxDistance, 1.5f);
    EXPECT_EQ(saved.flags, 7u);

    // A break limit below the weight breaks it (kept: no notify releases it).
    joint->setBreakable(5.0f, 3.402823466e+38f);
    Step(3);
    EXPECT_EQ(joint->getState(), NX_JS_BROKEN);
}
} // namespace
} // namespace kittest
