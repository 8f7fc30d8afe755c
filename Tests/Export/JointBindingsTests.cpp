// The joint and constant-force calls as game scripts make them (the probes of
// JointBindingScripts.cs): what scripts read back, and what reaches the engine and the kit.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"
#include "Tests/Export/ManagedLayoutSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/Export/ScriptPhysicsSupport.h"

namespace
{
using namespace Zorva;

// Each test builds objects natively, hands their managed wrappers to a script probe, and compares
// the text the probe returns. Most tests then read the engine component or the live kit joint's
// description too, because text alone shows only what scripts get back: a hinge motor speed of 90
// reads as 90 in script while the kit must hold it in radians. The layout test runs no probe and
// checks the records that cross between both sides. Script and physics start-up comes from the
// base fixture, so it has to succeed before any test body runs.
class JointBindings : public ScriptPhysicsTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        // A fatal failure here keeps the test body from running, so no test uses a manager that
        // failed to load.
        ASSERT_TRUE(StartScriptsAndPhysics("Managed/JointScripts.dll", "Assembly - Joints"));
    }

    // Creates the object with a Transform first, then adds the components in list order; the lists
    // here name Rigidbody ahead of the joints. The instance ID is recorded before the components
    // are added.
    GameObject* Make(const char* name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }

    // Runs a probe with the objects (and plain values) as arguments; its text, or what
    // escaped it.
    std::string Probe(const char* name, std::vector<void*> arguments)
    {
        // Managed objects go in as the pointers ObjectToManaged gives, plain values as the address
        // of a native variable, as with &word below.
        return CallProbe("JointProbe", name, std::move(arguments));
    }

    // The live kit joint's description.
    template <class Desc> static Desc Saved(const Joint& joint) { return physicstest::SavedJointDesc<Desc>(joint); }
};

// The managed records are the native ones word for word.
TEST_F(JointBindings, RecordLayoutsMatchOnBothSides)
{
    // Each entry pairs a managed field name with the offset of its native member, plus the size of
    // the whole record. The names may differ between the sides: the managed m_FreeSpin stands for
    // the native freeSpin. A field added to or moved in one of these structs needs the same change
    // in managed code and in this table.
    const std::vector<layouttest::ValueLayout> cases = {
        {"JointSpring",
         sizeof(JointSpring),
         {{"spring", offsetof(JointSpring, spring)},
          {"damper", offsetof(JointSpring, damper)},
          {"targetPosition", offsetof(JointSpring, targetPosition)}}},
        {"JointMotor",
         sizeof(JointMotor),
         {{"targetVelocity", offsetof(JointMotor, targetVelocity)},
          {"force", offsetof(JointMotor, force)},
          {"m_FreeSpin", offsetof(JointMotor, freeSpin)}}},
        {"JointLimits",
         sizeof(JointLimits),
         {{"min", offsetof(JointLimits, min)},
          {"minBounce", offsetof(JointLimits, minBounce)},
          {"minHardness", offsetof(JointLimits, minHardness)},
          {"max", offsetof(JointLimits, max)},
          {"maxBounce", offsetof(JointLimits, maxBounce)},
          {"maxHardness", offsetof(JointLimits, maxHardness)}}},
        {"SoftJointLimit",
         sizeof(SoftJointLimit),
         {{"limit", offsetof(SoftJointLimit, limit)},
          {"bouncyness", offsetof(SoftJointLimit, bouncyness)},
          {"spring", offsetof(SoftJointLimit, spring)},
          {"damper", offsetof(SoftJointLimit, damper)}}},
        {"JointDrive",
         sizeof(JointDrive),
         {{"mode", offsetof(JointDrive, mode)},
          {"positionSpring", offsetof(JointDrive, positionSpring)},
          {"positionDamper", offsetof(JointDrive, positionDamper)},
          {"maximumForce", offsetof(JointDrive, maximumForce)}}},
    };
    MonoImage* engine = m_Manager->GetAssemblyImage(kEngineAssemblyIndex);
    ASSERT_NE(engine, nullptr);
    layouttest::ExpectManagedLayouts(engine, cases);
}

TEST_F(JointBindings, JointBaseAndHingeCallsReachTheKit)
{
    GameObject* go = Make("door", {"Rigidbody", "HingeJoint"});
    GameObject* frame = Make("frame", {"Rigidbody"});
    HingeJoint* hinge = go->QueryComponent<HingeJoint>();
    Rigidbody* other = frame->QueryComponent<Rigidbody>();
    EXPECT_EQ(Probe("JointBase", {ObjectToManaged(hinge), ObjectToManaged(other)}),
              "True 0.000,0.500,0.000 0.000,0.000,2.000 True 250.000 | True");
    // The probe was given the frame's body, yet the hinge ends with no connection, which is stored
    // as instance ID 0.
    EXPECT_EQ(hinge->GetConnectedBodyInstanceID(), 0);
    float force = 0.0f, torque = 0.0f;
    hinge->GetKitJoint()->getBreakable(force, torque);
    // This is the largest finite float, so force practically never breaks the joint, while the
    // torque limit is the 250 seen in the text.
    EXPECT_EQ(force, 3.4028235e38f);
    EXPECT_EQ(torque, 250.0f);

    EXPECT_EQ(Probe("HingeSettings", {ObjectToManaged(hinge)}),
              "30.000 -30.000 0.200 0.500 | 90.000 5.000 True | 45.000 | True True False");
    const NxRevoluteJointDesc desc = Saved<NxRevoluteJointDesc>(*hinge);
    // Angles change unit on the way to the kit: -30 degrees * pi / 180 = -0.5235988, and the
    // motor's 90 degrees becomes 1.5707964. Restitution and hardness pass through unconverted.
    EXPECT_FLOAT_EQ(desc.limit.low.value, -0.5235988f);
    EXPECT_FLOAT_EQ(desc.limit.low.restitution, 0.2f);
    EXPECT_FLOAT_EQ(desc.limit.low.hardness, 0.5f);
    EXPECT_FLOAT_EQ(desc.motor.velTarget, 1.5707964f);
    EXPECT_TRUE(desc.motor.freeSpin);
    // Exact equality also fails if a further flag is set.
    EXPECT_EQ(desc.flags, (UInt32)(NX_RJF_MOTOR_ENABLED | NX_RJF_LIMIT_ENABLED));

    // Only the low half of the free-spin word counts.
    int word = 65536;
    // 65536 is 0x00010000: nonzero as a whole word, but its low 16 bits are zero, so it reads as
    // False.
    EXPECT_EQ(Probe("FreeSpinWord", {ObjectToManaged(hinge), &word}), "False");
    word = 1;
    EXPECT_EQ(Probe("FreeSpinWord", {ObjectToManaged(hinge), &word}), "True");

    // Angle and velocity of an inactive hinge read 0; a destroyed one raises.
    go->Deactivate();
    EXPECT_EQ(Probe("HingeMotion", {ObjectToManaged(hinge)}), "0.000 0.000");
    // The wrapper is fetched while the hinge still exists, since the pointer is no longer usable
    // after the deletion below.
    MonoObject* wrapper = ObjectToManaged(hinge);
    go->RemoveComponent(hinge);
    UnpersistAndDeleteObject(hinge);
    EXPECT_EQ(Probe("DeadJoint", {wrapper}), "null null");
}

TEST_F(JointBindings, SpringCharacterConfigurableAndConstantForceCalls)
{
    // One body carries all three joint kinds and the constant force, so the sections below share
    // this object.
    GameObject* go = Make("joints", {"Rigidbody", "SpringJoint", "CharacterJoint", "ConfigurableJoint", "ConstantForce"});
    SpringJoint* spring = go->QueryComponent<SpringJoint>();
    EXPECT_EQ(Probe("SpringSettings", {ObjectToManaged(spring)}), "7.000 0.500 1.000 0.250");
    NxDistanceJointDesc distance = Saved<NxDistanceJointDesc>(*spring);
    EXPECT_EQ(distance.minDistance, 0.25f);
    EXPECT_EQ(distance.maxDistance, 1.0f);
    EXPECT_EQ(distance.spring.spring, 7.0f);

    CharacterJoint* character = go->QueryComponent<CharacterJoint>();
    EXPECT_EQ(Probe("CharacterSettings", {ObjectToManaged(character)}),
              "0.000,0.000,1.000 30.000 2.000 45.000 Position 1.000,0.000,0.000 | 0.000,1.000");
    NxD6JointDesc d6 = Saved<NxD6JointDesc>(*character);
    // The low twist limit arrives as -30 degrees in radians, while its spring of 2 is unchanged.
    EXPECT_FLOAT_EQ(d6.twistLimit.low.value, -0.5235988f);
    EXPECT_FLOAT_EQ(d6.twistLimit.low.spring, 2.0f);
    // Position mode arrives as drive type 1; the configurable joint's Velocity mode below arrives
    // as 2.
    EXPECT_EQ(d6.slerpDrive.driveType, 1u);
    EXPECT_EQ(d6.driveAngularVelocity, Vector3f(1.0f, 0.0f, 0.0f));

    ConfigurableJoint* configurable = go->QueryComponent<ConfigurableJoint>();
    EXPECT_EQ(Probe("ConfigurableSettings", {ObjectToManaged(configurable)}),
              "False True 0 1 20.000 Velocity 1 1 0.500 10.000 1.000,2.000,3.000 2.000");
    // This overwrites the character joint's description, so checks on that joint belong above this
    // line.
    d6 = Saved<NxD6JointDesc>(*configurable);
    EXPECT_EQ(d6.xMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(d6.swing1Motion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_EQ(d6.flags, (UInt32)NX_D6JOINT_SLERP_DRIVE);
    EXPECT_EQ(d6.yDrive.driveType, 2u);
    // The target rotation reaches the kit as given, not normalised.
    EXPECT_EQ(d6.driveOrientation.w, 2.0f);
    EXPECT_EQ(d6.drivePosition, Vector3f(1.0f, 2.0f, 3.0f));

    ConstantForce* push = go->QueryComponent<ConstantForce>();
    EXPECT_EQ(Probe("ConstantForceSettings", {ObjectToManaged(push)}),
              "0.000,10.000,0.000 1.000,0.000,0.000 0.000,0.000,2.000 0.000,3.000,0.000 | True True");
    // The constant force is checked on the component's own field, against the third vector in the
    // text.
    EXPECT_EQ(push->m_Torque, Vector3f(0.0f, 0.0f, 2.0f));
}
} // namespace
