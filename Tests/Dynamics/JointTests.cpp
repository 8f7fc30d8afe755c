// Joints and constant forces in small scenes whose outcome is a number (where a body hangs,
// how fast it turns, which frames the kit holds), their break report, and their stored forms.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::PhysicsWorldTest;
using physicstest::ReceivedReports;
using namespace Zorva;

// The largest finite float. The kit is given it where a joint has no usable limit, so it stands
// for "does not break".
const float kLargest = 3.4028235e38f;

// Fixture for joints. Most tests set values through the component and read them back from the live
// kit joint, which shows that a setter reached the kit and was not only stored.
class JointTest : public PhysicsWorldTest
{
protected:
    // Finds the component by its exact type of interest; the result is used unchecked, so the
    // object must have been made with that component.
    template <class T> static T* Of(GameObject* go) { return go->QueryComponent<T>(); }

    // The live kit joint's description.
    template <class Desc> static Desc Saved(const Joint& joint) { return physicstest::SavedJointDesc<Desc>(joint); }
};

// With no connected body the joint ties its own body to the world, so the second slot's frame has
// to be in world coordinates.
TEST_F(JointTest, WorldFrameOfAJointWithoutConnectedBody)
{
    GameObject* go = Make("hinge", {"Rigidbody", "HingeJoint"});
    HingeJoint* hinge = Of<HingeJoint>(go);
    hinge->SetAnchor(Vector3f(0.0f, 1.0f, 0.0f));
    hinge->SetAxis(Vector3f(1.0f, 0.0f, 0.0f));
    Vector3f anchor, axis, normal;
    // The normal is not set by the user: it is derived from the axis, and for an axis along x it
    // comes out as z.
    hinge->CalculateGlobalFrame(anchor, axis, normal);
    EXPECT_EQ(anchor, Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(axis, Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(normal, Vector3f(0.0f, 0.0f, 1.0f));

    // Re-created with the frames of now: both slots hold the same three vectors, the second
    // (the world) in world space, and no second actor.
    hinge->Deactivate(0);
    // Deactivating and activating makes a new kit joint from the anchor and axis as they are now,
    // instead of from those it was first made with.
    hinge->Activate();
    const NxRevoluteJointDesc desc = Saved<NxRevoluteJointDesc>(*hinge);
    EXPECT_EQ(desc.actor[0], Body(go)->GetActor());
    // A null actor is how the kit is told that this end is the world.
    EXPECT_EQ(desc.actor[1], nullptr);
    // The body stands at the origin without rotation, so local and world coordinates agree and one
    // set of vectors fits both slots.
    for (int slot = 0; slot < 2; slot++)
    {
        EXPECT_EQ(desc.localAnchor[slot], Vector3f(0.0f, 1.0f, 0.0f)) << slot;
        EXPECT_EQ(desc.localAxis[slot], Vector3f(1.0f, 0.0f, 0.0f)) << slot;
        EXPECT_EQ(desc.localNormal[slot], Vector3f(0.0f, 0.0f, 1.0f)) << slot;
    }
    // New joints are unbreakable; the kit gets the largest float. A zero axis acts as x and
    // reads back as stored.
    EXPECT_EQ(desc.maxForce, kLargest);
    EXPECT_EQ(desc.maxTorque, kLargest);
    hinge->SetAxis(Vector3f::zero);
    EXPECT_EQ(hinge->GetAxis(), Vector3f::zero);
    EXPECT_EQ(Saved<NxRevoluteJointDesc>(*hinge).localAxis[0], Vector3f(1.0f, 0.0f, 0.0f));
}

// When the lower limit is above the upper one, the two records are exchanged as a whole: bounce,
// hardness, spring and damping travel with their angle. The component's own values stay as they
// were given.
TEST_F(JointTest, LimitsGivenTheOtherWayRoundTradePlacesWhole)
{
    const float rad30 = 0.5235988f;
    GameObject* go = Make("joints", {"Rigidbody", "HingeJoint"});
    HingeJoint* hinge = Of<HingeJoint>(go);
    // The order is min, its bounce and hardness, then max with the same. Here min is 30 and max is
    // -30, so the kit's low limit must take -30 together with 0.2 and 0.8.
    hinge->SetLimits({30.0f, 0.1f, 0.7f, -30.0f, 0.2f, 0.8f});
    NxRevoluteJointDesc revolute = Saved<NxRevoluteJointDesc>(*hinge);
    EXPECT_FLOAT_EQ(revolute.limit.low.value, -rad30);
    EXPECT_FLOAT_EQ(revolute.limit.low.restitution, 0.2f);
    EXPECT_FLOAT_EQ(revolute.limit.low.hardness, 0.8f);
    EXPECT_FLOAT_EQ(revolute.limit.high.value, rad30);
    EXPECT_FLOAT_EQ(revolute.limit.high.restitution, 0.1f);
    // The exchange is made only in what the kit gets; the getter still returns the 30 that was
    // set.
    EXPECT_EQ(hinge->GetLimits().min, 30.0f);
    // A new hinge's flags are all off; turning the motor on touches only its bit.
    EXPECT_EQ(revolute.flags, 0u);
    // Spring goes on before the motor and off after it. Only the motor's bit may be left, so each
    // switch must keep the other's bit as it finds it.
    hinge->SetUseSpring(true);
    hinge->SetUseMotor(true);
    hinge->SetUseSpring(false);
    EXPECT_EQ(hinge->GetKitJoint()->isRevoluteJoint()->getFlags(), (UInt32)NX_RJF_MOTOR_ENABLED);
    hinge->SetMotor({90.0f, 5.0f, 0});
    // The component speaks in degrees per second and the kit in radians: 90 becomes pi / 2.
    EXPECT_FLOAT_EQ(Saved<NxRevoluteJointDesc>(*hinge).motor.velTarget, 1.5707964f);

    GameObject* other = Make("character", {"Rigidbody", "CharacterJoint"});
    CharacterJoint* character = Of<CharacterJoint>(other);
    // The order is limit, bounce, spring, damper. The low record holds 30 with damper 2, the high
    // one -30 with spring 3, so the kit's low end is expected with spring 3 and its high end with
    // damping 2.
    character->SetLowTwistLimit({30.0f, 0.1f, 1.0f, 2.0f});
    character->SetHighTwistLimit({-30.0f, 0.2f, 3.0f, 4.0f});
    NxD6JointDesc d6 = Saved<NxD6JointDesc>(*character);
    EXPECT_FLOAT_EQ(d6.twistLimit.low.value, -rad30);
    EXPECT_FLOAT_EQ(d6.twistLimit.low.spring, 3.0f);
    EXPECT_FLOAT_EQ(d6.twistLimit.high.value, rad30);
    EXPECT_FLOAT_EQ(d6.twistLimit.high.damping, 2.0f);
    // A character joint holds its two bodies together at the anchor, so sliding is locked and
    // twisting is limited.
    EXPECT_EQ(d6.xMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(d6.twistMotion, NX_D6JOINT_MOTION_LIMITED);

    GameObject* third = Make("configurable", {"Rigidbody", "ConfigurableJoint"});
    ConfigurableJoint* configurable = Of<ConfigurableJoint>(third);
    // The same exchange in the third joint type: 30 with bounce 0.5 is set as low and ends up as
    // the kit's high limit.
    configurable->SetLimit(ConfigurableJoint::kLowAngularXLimit, {30.0f, 0.5f, 0.0f, 0.0f});
    configurable->SetLimit(ConfigurableJoint::kHighAngularXLimit, {-30.0f, 0.25f, 0.0f, 0.0f});
    configurable->SetProjectionAngle(5.0f);
    d6 = Saved<NxD6JointDesc>(*configurable);
    EXPECT_FLOAT_EQ(d6.twistLimit.low.value, -rad30);
    EXPECT_FLOAT_EQ(d6.twistLimit.low.restitution, 0.25f);
    // Also changed to radians: 5 degrees are about 0.0873.
    EXPECT_FLOAT_EQ(d6.projectionAngle, 0.08726647f);
}

// Telling the two cases apart matters: making the joint again takes new frames from where the
// bodies are now, while reloading keeps the old ones.
TEST_F(JointTest, ANewConnectedBodyRecreatesTheJointAndTheSameOneReloadsIt)
{
    GameObject* a = Make("a", {"BoxCollider", "Rigidbody", "FixedJoint"}, Vector3f(0.0f, 2.0f, 0.0f));
    GameObject* b = Make("b", {"BoxCollider", "Rigidbody"}, Vector3f(0.0f, 4.0f, 0.0f));
    FixedJoint* joint = Of<FixedJoint>(a);
    NxJoint* first = joint->GetKitJoint();
    ASSERT_NE(first, nullptr);
    // The connected body is given by instance ID, not by pointer.
    joint->SetConnectedBody(Body(b)->GetInstanceID());
    NxJoint* second = joint->GetKitJoint();
    ASSERT_NE(second, nullptr);
    NxActor* actors[2] = {nullptr, nullptr};
    // Asks the kit joint for its two ends; the joint's own body is the first, the connected one
    // the second.
    second->getActors(&actors[0], &actors[1]);
    EXPECT_EQ(actors[1], Body(b)->GetActor());

    // The same body again: reloaded with the frames it was made with, although b moved.
    Trans(b)->SetPosition(Vector3f(0.0f, 6.0f, 0.0f));
    // Read after b was moved and before the call, so the comparison below shows whether the call
    // itself changed the frame.
    const Vector3f frameBefore = Saved<NxD6JointDesc>(*joint).localAnchor[1];
    joint->SetConnectedBody(Body(b)->GetInstanceID());
    // The same kit joint pointer means it was reloaded in place and not released and made anew.
    EXPECT_EQ(joint->GetKitJoint(), second);
    EXPECT_EQ(Saved<NxD6JointDesc>(*joint).localAnchor[1], frameBefore);

    // Deactivation releases it; the next activation fixes the pose of that moment.
    a->Deactivate();
    // An inactive game object holds no kit joint, so code that uses GetKitJoint has to be ready
    // for null.
    EXPECT_EQ(joint->GetKitJoint(), nullptr);
    a->Activate();
    EXPECT_NE(joint->GetKitJoint(), nullptr);
    // b is now 4 above a instead of 2, so the point that joins them lies elsewhere in b's frame.
    EXPECT_NE(Saved<NxD6JointDesc>(*joint).localAnchor[1], frameBefore);
}

// A body on an inactive object cannot take part in the simulation, so the joint treats it as
// absent. Frame and actor must change together: an anchor in b's coordinates paired with the world
// would pull a to a wrong place.
TEST_F(JointTest, AConnectedBodyOnAnInactiveGameObjectIsTheWorldWithWorldFrames)
{
    GameObject* a = Make("a", {"Rigidbody", "HingeJoint"}, Vector3f(0.0f, 2.0f, 0.0f));
    GameObject* b = Make("b", {"Rigidbody"}, Vector3f(3.0f, 2.0f, 0.0f));
    // Turning b makes its frame differ from the world's, so an axis expressed in b's coordinates
    // would not pass as (1, 0, 0).
    Trans(b)->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.0f));
    b->Deactivate();
    HingeJoint* hinge = Of<HingeJoint>(a);
    hinge->SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
    hinge->SetConnectedBody(Body(b)->GetInstanceID());
    // Only the kit's description shows this, as the component still has b as its connected body.
    const NxRevoluteJointDesc desc = Saved<NxRevoluteJointDesc>(*hinge);
    EXPECT_EQ(desc.actor[1], nullptr);
    // The second slot's frame is where the world holds it.
    EXPECT_TRUE(NearVec(desc.localAnchor[1], Vector3f(0.0f, 2.5f, 0.0f), 1e-5f));
    // a has no rotation, so its x axis is the world's x axis.
    EXPECT_TRUE(NearVec(desc.localAxis[1], Vector3f(1.0f, 0.0f, 0.0f), 1e-5f));
    // And it holds the body where it is.
    Body(a)->SetUseGravity(true);
    // Under gravity the middle of the body hangs straight below the anchor, where it is at rest.
    // Held by a wrong frame it would be dragged away within these steps.
    Steps(50);
    EXPECT_NEAR(Body(a)->GetPosition().y, 2.0f, 0.02f);
}

TEST_F(JointTest, FixedJointHoldsUntilItBreaksThenReportsOnceAndIsGone)
{
    GameObject* go = Make("box", {"Halo", "BoxCollider", "Rigidbody", "FixedJoint"}, Vector3f(0.0f, 3.0f, 0.0f));
    FixedJoint* joint = Of<FixedJoint>(go);
    // The ID is kept because the joint is destroyed when it breaks; afterwards the pointer is
    // dangling and only a lookup by ID can be asked.
    const SInt32 jointID = joint->GetInstanceID();
    Steps(50);
    EXPECT_NEAR(Body(go)->GetPosition().y, 3.0f, 0.01f);
    // Holding a body's ordinary weight does not count as a break.
    EXPECT_TRUE(ReceivedReports().empty());

    // A limit that is not a number never breaks: the kit is given the largest float.
    joint->SetBreakForce(std::numeric_limits<float>::quiet_NaN());
    // At 1000 the weight is about 9810, so a finite limit of ordinary size would give way here.
    Body(go)->SetMass(1000.0f);
    Steps(10);
    float force = 0.0f, torque = 0.0f;
    joint->GetKitJoint()->getBreakable(force, torque);
    EXPECT_EQ(force, kLargest);
    // As with a zero axis, the stored value is returned unchanged; only the kit gets the
    // replacement.
    EXPECT_TRUE(std::isnan(joint->GetBreakForce()));
    EXPECT_TRUE(ReceivedReports().empty());
    EXPECT_NEAR(Body(go)->GetPosition().y, 3.0f, 0.05f);

    // Weaker than the weight: one report with the force, and the component is destroyed.
    joint->SetBreakForce(100.0f);
    // 100 is far below the weight of 9810, so the joint gives way within a few steps.
    Steps(5);
    // Stops the test when nothing was reported, because the first entry is read next.
    ASSERT_EQ(ReceivedReports().size(), 1u);
    EXPECT_EQ(ReceivedReports()[0].message, "OnJointBreak");
    // The force reported is the load carried at the break, 1000 * 9.81, and not the limit of 100.
    EXPECT_NEAR(ReceivedReports()[0].force, 9810.0f, 1000.0f);
    // The lookup by ID gives null, so the component was really destroyed and not just detached
    // from its game object.
    EXPECT_EQ(InstanceIDToObject(jointID), nullptr);
    EXPECT_EQ(go->QueryComponent<FixedJoint>(), nullptr);
    // The kit's joint must go with the component; one left in the scene would still be counted
    // here.
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
    Steps(10);
    EXPECT_LT(Body(go)->GetPosition().y, 2.9f);
    // More steps after the break bring no second report.
    EXPECT_EQ(ReceivedReports().size(), 1u);
}

TEST_F(JointTest, HingeMotorSpringAndAngleInDegrees)
{
    GameObject* go = Make("wheel", {"BoxCollider", "Rigidbody", "HingeJoint"}, Vector3f(0.0f, 2.0f, 0.0f));
    // Without gravity the only turning comes from the motor, the spring and the speed set by the
    // test.
    Body(go)->SetUseGravity(false);
    HingeJoint* hinge = Of<HingeJoint>(go);
    hinge->SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
    // The angle is measured from the pose in which the joint was made, so it starts at 0.
    EXPECT_EQ(hinge->GetAngle(), 0.0f);

    // A free-spinning motor does not brake a wheel that turns faster than its target.
    for (int freeSpin : {0, 1})
    {
        SCOPED_TRACE(freeSpin);
        // The order is target speed, force, free spin. Only the last value differs between the two
        // rounds.
        hinge->SetMotor({90.0f, 50.0f, freeSpin});
        hinge->SetUseMotor(true);
        // 6 radians per second are about 344 degrees per second, well above the target of 90. With
        // free spin the wheel stays over 300, without it the motor brakes it to 90.
        Body(go)->SetAngularVelocity(Vector3f(0.0f, 0.0f, 6.0f));
        Steps(10);
        if (freeSpin)
            EXPECT_GT(hinge->GetVelocity(), 300.0f);
        else
            EXPECT_NEAR(hinge->GetVelocity(), 90.0f, 5.0f);
    }

    // A spring towards 45 degrees settles there.
    hinge->SetUseMotor(false);
    // Motor and speed from the rounds above are removed first, so that the spring alone decides
    // where the wheel stops.
    Body(go)->SetAngularVelocity(Vector3f::zero);
    // The order is spring, damper, target angle in degrees.
    hinge->SetSpring({20.0f, 2.0f, 45.0f});
    hinge->SetUseSpring(true);
    Steps(400);
    // The wheel may come to rest on either side of the wrap: -315 + 360 and 45 + 360 both give 45
    // after the remainder.
    const float angle = std::fmod(hinge->GetAngle() + 360.0f, 360.0f);
    EXPECT_NEAR(angle, 45.0f, 2.0f);

    // Without a kit joint: 0.
    go->Deactivate();
    // Angle and speed are read from the kit, which has no joint while the object is inactive; the
    // getters answer 0 instead of failing.
    EXPECT_EQ(hinge->GetAngle(), 0.0f);
    EXPECT_EQ(hinge->GetVelocity(), 0.0f);
}

TEST_F(JointTest, CharacterJointDriveHonoursItsModeAndTargetsFollowTheKitJoint)
{
    GameObject* go = Make("arm", {"Rigidbody", "CharacterJoint"});
    CharacterJoint* joint = Of<CharacterJoint>(go);
    joint->ResetToDefaults();
    // With identity rotation and axes x and y the joint frame is the identity.
    joint->SetAxis(Vector3f(1.0f, 0.0f, 0.0f));
    // The round trip makes the kit joint again, so the joint frame is built from the axis just
    // set.
    go->Deactivate();
    go->Activate();
    EXPECT_TRUE(NearQuat(joint->GetJointFrame(), Quaternionf::identity, 1e-6f));
    // With no drive set, the kit's drive type is 0.
    EXPECT_EQ(Saved<NxD6JointDesc>(*joint).slerpDrive.driveType, 0u);

    // The order is mode, spring, damper, force limit.
    JointDrive drive = {1, 50.0f, 5.0f, 20.0f};
    joint->SetRotationDrive(drive);
    NxD6JointDesc desc = Saved<NxD6JointDesc>(*joint);
    // One rotation drive is written to the slerp, swing and twist drives alike; the flag checked
    // below says that the kit uses slerp.
    for (const NxJointDriveDesc* d : {&desc.slerpDrive, &desc.swingDrive, &desc.twistDrive})
    {
        EXPECT_EQ(d->driveType, 1u);
        EXPECT_EQ(d->spring, 50.0f);
        EXPECT_EQ(d->forceLimit, 20.0f);
    }
    EXPECT_EQ(desc.flags, (UInt32)NX_D6JOINT_SLERP_DRIVE);

    // A target of length 0 is the identity; the drive gets the conjugate of a unit target.
    joint->SetTargetRotation(Quaternionf(0.0f, 0.0f, 0.0f, 0.0f));
    // A quaternion of length 0 cannot be made into a rotation, so the identity takes its place.
    EXPECT_EQ(joint->GetTargetRotation(), Quaternionf::identity);
    const Quaternionf q = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.5f);
    joint->SetTargetRotation(q);
    // The component returns the target as it was given, while the kit measures the rotation the
    // opposite way. Dropping the conjugate would drive the joint to the mirrored pose.
    EXPECT_TRUE(NearQuat(Saved<NxD6JointDesc>(*joint).driveOrientation, Conjugate(q), 1e-6f));

    // Without a kit joint the target is not stored.
    go->Deactivate();
    joint->SetTargetRotation(Quaternionf(0.0f, 0.0f, 1.0f, 0.0f));
    // The call while inactive had no effect: the earlier q is still there. The configurable joint
    // differs, as its targets are kept while it is inactive.
    EXPECT_TRUE(NearQuat(joint->GetTargetRotation(), q, 1e-6f));
}

// Limits are brought into -180 to 180 degrees by ValidateAfterLoad, so stored values beyond a half
// turn cannot reach the kit after loading.
TEST_F(JointTest, CharacterLimitsAreClampedAfterLoading)
{
    GameObject* go = Make("arm", {"Rigidbody", "CharacterJoint"});
    CharacterJoint* joint = Of<CharacterJoint>(go);
    joint->SetSwing1Limit({200.0f, 0.0f, 0.0f, 0.0f});
    joint->SetLowTwistLimit({-270.0f, 0.0f, 0.0f, 0.0f});
    joint->SetSwing2Limit({std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f});
    joint->ValidateAfterLoad();
    EXPECT_EQ(joint->GetSwing1Limit().limit, 180.0f);
    EXPECT_EQ(joint->GetLowTwistLimit().limit, -180.0f);
    // NaN compares false with both bounds, so it passes through the clamp unchanged.
    EXPECT_TRUE(std::isnan(joint->GetSwing2Limit().limit));
}

// Settings made on an inactive joint must wait in the component and go into the kit joint made at
// activation. The setters must not build one early.
TEST_F(JointTest, ConfigurableDriveSetWhileInactiveActsOnceActive)
{
    GameObject* go = Make("slider", {"BoxCollider", "Rigidbody", "ConfigurableJoint"}, Vector3f(0.0f, 2.0f, 0.0f));
    ConfigurableJoint* joint = Of<ConfigurableJoint>(go);
    joint->ResetToDefaults();
    // Made at run time: local space.
    EXPECT_FALSE(joint->GetConfiguredInWorldSpace());
    Body(go)->SetUseGravity(false);
    go->Deactivate();
    EXPECT_EQ(joint->GetKitJoint(), nullptr);
    // Goes from kY to kAngularZ by number, so it relies on these values following each other. Mode
    // 0 locks an axis; x is left out and stays free for the drive.
    for (int motion = ConfigurableJoint::kY; motion <= ConfigurableJoint::kAngularZ; motion++)
        joint->SetMotion(motion, 0);
    // Spring 100 and damper 20 suit a body of mass 1: 2 * sqrt(100 * 1) = 20 is critical damping,
    // so the slider arrives without swinging past.
    joint->SetDrive(ConfigurableJoint::kXDrive, {1, 100.0f, 20.0f, kLargest});
    joint->SetTargetPosition(Vector3f(0.5f, 0.0f, 0.0f));
    // Switching the space of an inactive joint builds nothing either.
    joint->SetConfiguredInWorldSpace(true);
    joint->SetConfiguredInWorldSpace(false);
    // A kit joint needs the bodies' actors in the simulated scene, so a setter that built one now
    // would work on a body that has been taken out.
    EXPECT_EQ(joint->GetKitJoint(), nullptr);
    EXPECT_FALSE(Body(go)->IsInMainScene());

    go->Activate();
    // Stops here if activation made no joint, since its description is read next.
    ASSERT_NE(joint->GetKitJoint(), nullptr);
    EXPECT_EQ(Saved<NxD6JointDesc>(*joint).xDrive.driveType, 1u);
    // Ample time to settle: the drive closes the half metre in well under a hundred steps.
    Steps(300);
    // Driven half a metre along the joint's x axis, held on the others.
    EXPECT_NEAR(Body(go)->GetPosition().x, 0.5f, 0.02f);
    EXPECT_NEAR(Body(go)->GetPosition().y, 2.0f, 0.01f);

    // World space swaps the actors and keeps each frame beside its own actor.
    GameObject* other = Make("other", {"Rigidbody"}, Vector3f(5.0f, 2.0f, 0.0f));
    joint->SetConnectedBody(Body(other)->GetInstanceID());
    // Which body comes first decides whose frame the drives and targets are measured in. In world
    // space the connected body takes slot 0 and the joint's own body slot 1.
    joint->SetConfiguredInWorldSpace(true);
    NxD6JointDesc desc = Saved<NxD6JointDesc>(*joint);
    EXPECT_EQ(desc.actor[0], Body(other)->GetActor());
    EXPECT_EQ(desc.actor[1], Body(go)->GetActor());
    // Kept so that the next change can be measured against it.
    const Vector3f anchorOfOther = desc.localAnchor[0];
    joint->SetAnchor(Vector3f(0.0f, 0.25f, 0.0f));
    desc = Saved<NxD6JointDesc>(*joint);
    // The anchor belongs to the joint's own body, which is now in slot 1. Written by slot number
    // without regard to the swap it would land in the other body's frame.
    EXPECT_NEAR(desc.localAnchor[1].y, 0.25f, 1e-5f);
    // The connected body's anchor follows by the same 0.25, since neither body is turned and both
    // anchors mark one point in the world.
    EXPECT_NEAR(desc.localAnchor[0].y, anchorOfOther.y + 0.25f, 1e-5f);
}

TEST_F(JointTest, SpringJointHoldsItsRangeInOrder)
{
    GameObject* go = Make("ball", {"SphereCollider", "Rigidbody", "SpringJoint"}, Vector3f(0.0f, 5.0f, 0.0f));
    SpringJoint* spring = Of<SpringJoint>(go);
    spring->ResetToDefaults();
    EXPECT_EQ(spring->GetSpring(), 2.0f);
    EXPECT_EQ(spring->GetDamper(), 0.2f);
    // Set the wrong way round, 1.0 as minimum and 0.5 as maximum; the kit must get them in order,
    // as it does with angle limits.
    spring->SetMinDistance(1.0f);
    spring->SetMaxDistance(0.5f);
    const NxDistanceJointDesc desc = Saved<NxDistanceJointDesc>(*spring);
    EXPECT_EQ(desc.minDistance, 0.5f);
    EXPECT_EQ(desc.maxDistance, 1.0f);
    EXPECT_EQ(desc.flags, 7u);

    // Stiff enough to hold the ball: it hangs below the world anchor by the range and its sag.
    spring->SetSpring(200.0f);
    spring->SetDamper(20.0f);
    // Long enough for the swinging to die out under the damper of 20.
    Steps(300);
    // The ball drops through the free range of 1, then stretches the spring until it carries the
    // weight: 9.81 / 200 = 0.049. That puts it at about 3.951.
    EXPECT_NEAR(Body(go)->GetPosition().y, 5.0f - 1.0f - 9.81f / 200.0f, 0.02f);
}

TEST_F(JointTest, ConstantForcePushesEveryFixedStepWhileEnabled)
{
    FixedBehaviourManager* fixed = Keep(new FixedBehaviourManager());
    // Constant forces are behaviours run by this manager, so it is put in the table before the
    // component is made.
    SetManagerByIndex(ManagerTable::kFixedBehaviourManager, fixed);
    GameObject* go = Make("rocket", {"Rigidbody", "ConstantForce"}, Vector3f(0.0f, 10.0f, 0.0f));
    ConstantForce* push = Of<ConstantForce>(go);
    // With mass 1 a force of 10 is an acceleration of 10, which keeps the sums below simple.
    Body(go)->SetMass(1.0f);
    push->m_Force = Vector3f(0.0f, 10.0f, 0.0f);
    auto step = [&](int count)
    {
        for (int i = 0; i < count; i++)
        {
            // The behaviours come first: they add the force, and the physics step after them uses
            // it up. In the other order each push would act one step late.
            fixed->Update();
            manager->FixedUpdate();
        }
    };
    step(1);
    // Measured after one step, so that whatever happens at the very start is not part of the
    // difference.
    const float v0 = Body(go)->GetVelocity().y;
    step(50);
    // 10 - 9.81 = 0.19 per second squared, over a second of fixed steps.
    EXPECT_NEAR(Body(go)->GetVelocity().y - v0, 0.19f, 0.01f);

    // A relative push on a body turned a quarter about y goes along world x.
    push->m_Force = Vector3f::zero;
    push->m_RelativeForce = Vector3f(0.0f, 0.0f, 1.0f);
    // Gravity goes off and the speed back to zero, so what is measured next comes from the
    // relative push alone.
    Body(go)->SetUseGravity(false);
    Body(go)->SetVelocity(Vector3f::zero);
    // A quarter turn about y carries the local z axis to world x. A push of 1 on mass 1 for a
    // second of steps gives a speed of 1 along x and none along z.
    Trans(go)->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f));
    step(50);
    EXPECT_NEAR(Body(go)->GetVelocity().x, 1.0f, 0.05f);
    EXPECT_NEAR(Body(go)->GetVelocity().z, 0.0f, 0.01f);

    // Disabled: nothing more.
    push->SetEnabled(false);
    const Vector3f before = Body(go)->GetVelocity();
    step(20);
    // With gravity off and the push disabled nothing acts on the body, so it keeps its speed
    // instead of stopping.
    EXPECT_TRUE(NearVec(Body(go)->GetVelocity(), before, 1e-4f));
    // The table is shared by the whole program; cleared here, it does not pass this test's manager
    // on to the next one.
    SetManagerByIndex(ManagerTable::kFixedBehaviourManager, nullptr);
}

// The stored forms: type trees, sizes (no padding after the bools) and the same values read
// back in either byte order.
TEST_F(JointTest, StoredJointsRoundTripInBothByteOrders)
{
    struct Case
    {
        const char* component;
        // Only the fields between the frames and the break limits. The rest is put around them
        // when the names are compared.
        const char* fields;
        size_t bytes;
    };
    // Each part ends in a space, so that the parts can be joined directly and match the text built
    // field by field.
    const std::string joint = "m_GameObject:PPtr<GameObject>:97 m_ConnectedBody:PPtr<Rigidbody>:2048 ";
    const std::string frames = "m_Anchor:Vector3f:10240 m_Axis:Vector3f:10240 ";
    const std::string limits = "m_BreakForce:float:0 m_BreakTorque:float:0 ";
    // Two references (16) and two break limits (8) are common. Anchor and axis add 24, except for
    // the fixed joint. For the hinge the three bools take 1 byte each and the limits 16, four
    // floats, which makes 91. The character joint adds an axis of 12 and four limits of 16, which
    // makes 124.
    const Case cases[] = {
        {"FixedJoint", "", 8 + 8 + 8},
        {"HingeJoint",
         "m_UseSpring:bool:0 m_Spring:JointSpring:0 m_UseMotor:bool:0 m_Motor:JointMotor:0 m_UseLimits:bool:0 "
         "m_Limits:JointLimits:0 ",
         8 + 8 + 24 + 1 + 12 + 1 + 12 + 1 + 16 + 8},
        {"CharacterJoint",
         "m_SwingAxis:Vector3f:8192 m_LowTwistLimit:SoftJointLimit:0 m_HighTwistLimit:SoftJointLimit:0 "
         "m_Swing1Limit:SoftJointLimit:0 m_Swing2Limit:SoftJointLimit:0 ",
         8 + 8 + 24 + 12 + 64 + 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.component);
        GameObject* go = Make(c.component, {"Rigidbody", c.component});
        // The table has the class only as text, so the component is found by the ID that belongs
        // to the name.
        Joint* original = static_cast<Joint*>(go->FindComponentOfClass(Object::LookupClassIDByName(c.component)));
        ASSERT_NE(original, nullptr);
        TypeTree tree;
        BuildClassTypeTree(*original, tree, 0);
        std::string names;
        for (const TypeTree& field : tree.m_Children)
            names += field.m_Name + ":" + field.m_Type + ":" + std::to_string(field.m_MetaFlag) + " ";
        // A fixed joint has no use for a user's anchor or axis and does not store them.
        const bool hasFrames = std::string(c.component) != "FixedJoint";
        EXPECT_EQ(names, joint + (hasFrames ? frames : "") + c.fields + limits);
        original->SetBreakForce(12.5f);
        // An infinite limit must come back infinite and not as the largest float that the kit is
        // given.
        original->SetBreakTorque(std::numeric_limits<float>::infinity());
        // The cast gives null for other joint types, so each joint goes only through the settings
        // of its own class.
        if (HingeJoint* hinge = dynamic_object_cast<HingeJoint>(original))
        {
            hinge->SetUseMotor(true);
            // The motor is switched on while the spring stays off. With single bytes between
            // larger fields, a reader that skips padding would get the numbers after them wrong.
            hinge->SetMotor({30.0f, 2.0f, 1});
            hinge->SetLimits({-10.0f, 0.5f, 0.25f, 20.0f, 0.75f, 0.125f});
            hinge->SetAnchor(Vector3f(1.0f, 2.0f, 3.0f));
        }
        if (CharacterJoint* character = dynamic_object_cast<CharacterJoint>(original))
        {
            character->SetSwingAxis(Vector3f(0.0f, 0.0f, 1.0f));
            character->SetSwing2Limit({15.0f, 0.1f, 0.2f, 0.3f});
        }
        for (bool swapped : {false, true})
        {
            std::vector<UInt8> bytes;
            if (swapped)
                SaveObjectToBytesSwapped(*original, bytes, 0);
            else
                SaveObjectToBytes(*original, bytes, 0);
            EXPECT_EQ(bytes.size(), c.bytes);
            Joint* copy = static_cast<Joint*>(Keep(Object::CreateInstanceOfClass(original->GetClassID())));
            // Besides the values the number of bytes used is checked, so a field missing at the
            // end is noticed as well.
            EXPECT_EQ(ReadPositional(*copy, bytes, swapped), (SInt32)bytes.size());
            EXPECT_EQ(copy->GetBreakForce(), 12.5f);
            EXPECT_EQ(copy->GetBreakTorque(), std::numeric_limits<float>::infinity());
            if (HingeJoint* hinge = dynamic_object_cast<HingeJoint>(copy))
            {
                EXPECT_TRUE(hinge->GetUseMotor());
                EXPECT_FALSE(hinge->GetUseSpring());
                EXPECT_EQ(hinge->GetMotor().freeSpin, 1);
                EXPECT_EQ(hinge->GetLimits().maxBounce, 0.75f);
                // Hardness is not stored.
                EXPECT_EQ(hinge->GetLimits().maxHardness, 0.0f);
                EXPECT_EQ(hinge->GetAnchor(), Vector3f(1.0f, 2.0f, 3.0f));
            }
            if (CharacterJoint* character = dynamic_object_cast<CharacterJoint>(copy))
            {
                EXPECT_EQ(character->GetSwingAxis(), Vector3f(0.0f, 0.0f, 1.0f));
                // The damper is the last of the four floats in the last of the four limits, so it
                // is right only if the ones before it were read at their full size.
                EXPECT_EQ(character->GetSwing2Limit().damper, 0.3f);
            }
        }
    }

    // The value records' own nodes.
    GameObject* go = Make("hinge", {"Rigidbody", "HingeJoint"});
    TypeTree tree;
    BuildClassTypeTree(*Of<HingeJoint>(go), tree, 0);
    // Counted from 0: game object, connected body, anchor, axis, use spring, spring, use motor,
    // then the motor at 7. A field added before it moves this number.
    EXPECT_EQ(DescribeTreeWithMetaFlags(*std::next(tree.m_Children.begin(), 7)),
              "m_Motor JointMotor 0\n  targetVelocity float 2048\n  force float 0\n  freeSpin int 256\n");
    // Two places after the motor, past the use-limits bool. The list has four floats and no
    // hardness.
    EXPECT_EQ(DescribeTreeWithMetaFlags(*std::next(tree.m_Children.begin(), 9)),
              "m_Limits JointLimits 0\n  min float 2048\n  max float 2048\n  minBounce float 2048\n"
              "  maxBounce float 2048\n");
}

TEST_F(JointTest, SpringConfigurableAndConstantForceStoredForms)
{
    GameObject* go = Make("all", {"Rigidbody", "SpringJoint", "ConstantForce"});
    SpringJoint* spring = Of<SpringJoint>(go);
    spring->SetSpring(7.0f);
    spring->SetMaxDistance(3.0f);
    ConstantForce* push = Of<ConstantForce>(go);
    push->m_RelativeTorque = Vector3f(1.0f, 2.0f, 3.0f);
    GameObject* other = Make("configurable", {"Rigidbody", "ConfigurableJoint"});
    ConfigurableJoint* configurable = Of<ConfigurableJoint>(other);
    // The values set here differ from one another, so a field read from its neighbour's place
    // gives a wrong number in the checks below.
    configurable->SetMotion(ConfigurableJoint::kAngularY, 1);
    configurable->SetDrive(ConfigurableJoint::kSlerpDrive, {3, 1.0f, 2.0f, 4.0f});
    // A target that is not of length 1: it must be saved and read as given, without being
    // normalised on the way.
    configurable->SetTargetRotation(Quaternionf(0.0f, 0.0f, 0.0f, 2.0f));
    configurable->SetConfiguredInWorldSpace(true);

    struct Case
    {
        Object* object;
        // Sums of the field sizes: 52 bytes for the spring joint, 329 for the configurable joint
        // and 57 for the constant force, whose 48 are four vectors of 12.
        size_t bytes;
    };
    const Case cases[] = {
        {spring, 8 + 8 + 12 + 16 + 8},
        {configurable, 8 + 8 + 36 + 24 + 80 + 24 + 48 + 16 + 12 + 4 + 48 + 12 + 1 + 8},
        {push, 8 + 1 + 48},
    };
    for (const Case& c : cases)
    {
        for (bool swapped : {false, true})
        {
            SCOPED_TRACE(Object::LookupClassName(c.object->GetClassID()));
            std::vector<UInt8> bytes;
            if (swapped)
                SaveObjectToBytesSwapped(*c.object, bytes, 0);
            else
                SaveObjectToBytes(*c.object, bytes, 0);
            EXPECT_EQ(bytes.size(), c.bytes);
            // Made from the class ID alone, without a game object, so loading must not depend on a
            // body or a kit joint.
            Object* copy = Keep(Object::CreateInstanceOfClass(c.object->GetClassID()));
            EXPECT_EQ(ReadPositional(*copy, bytes, swapped), (SInt32)bytes.size());
            // The three casts sort the copies by class; the two that do not fit give null and are
            // skipped.
            if (SpringJoint* s = dynamic_object_cast<SpringJoint>(copy))
            {
                EXPECT_EQ(s->GetSpring(), 7.0f);
                EXPECT_EQ(s->GetMaxDistance(), 3.0f);
            }
            if (ConfigurableJoint* j = dynamic_object_cast<ConfigurableJoint>(copy))
            {
                EXPECT_EQ(j->GetMotion(ConfigurableJoint::kAngularY), 1);
                EXPECT_EQ(j->GetDrive(ConfigurableJoint::kSlerpDrive).mode, 3);
                EXPECT_EQ(j->GetTargetRotation().w, 2.0f);
                // The bool sits behind the large fields of the joint, so a wrong size earlier in
                // the data would spoil it.
                EXPECT_TRUE(j->GetConfiguredInWorldSpace());
            }
            if (ConstantForce* f = dynamic_object_cast<ConstantForce>(copy))
            {
                EXPECT_EQ(f->m_RelativeTorque, Vector3f(1.0f, 2.0f, 3.0f));
            }
        }
    }
}

TEST_F(JointTest, ClassesAreRegisteredUnderTheirNames)
{
    struct Case
    {
        int classID;
        const char* name;
        int base;
        // For an abstract class the factory is expected to give null, for the others an object.
        bool isAbstract;
    };
    const Case cases[] = {{ClassID_Joint, "Joint", ClassID_Component, true},
                          {ClassID_FixedJoint, "FixedJoint", ClassID_Joint, false},
                          {ClassID_HingeJoint, "HingeJoint", ClassID_Joint, false},
                          {ClassID_CharacterJoint, "CharacterJoint", ClassID_Joint, false},
                          {ClassID_SpringJoint, "SpringJoint", ClassID_Joint, false},
                          {ClassID_ConfigurableJoint, "ConfigurableJoint", ClassID_Joint, false},
                          {ClassID_ConstantForce, "ConstantForce", ClassID_Behaviour, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(Object::LookupClassName(c.classID), c.name);
        EXPECT_EQ(Object::FindBaseClassID(c.classID), c.base) << c.name;
        Object* made = Object::CreateInstanceOfClass(c.classID);
        EXPECT_EQ(made == nullptr, c.isAbstract) << c.name;
        // Nothing else holds these objects, so each one is deleted here; the abstract class gave
        // none to delete.
        if (made != nullptr)
            UnpersistAndDeleteObject(made);
    }
}
} // namespace
