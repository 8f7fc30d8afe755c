// The character controller's and the wheel collider's script calls as game scripts make them:
// settings, moves with the hits their scripts hear before Move returns (one per collider,
// none for another controller), pushes asked for by a handler, a handler destroying what it
// touched, a destroyed controller, and a car's wheels from steering to ground hits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/PhysicsKit/NxController.h"
#include "External/PhysicsKit/NxWheelShape.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/Export/ScriptPhysicsSupport.h"

namespace
{
class CharacterPhysicsScripts : public ScriptPhysicsTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        ASSERT_TRUE(StartScriptsAndPhysics("Managed/CharacterPhysicsScripts.dll", "Assembly - Characters"));
        // Frames of 0.02 s.
        TimeManager* time = GetTimeManager();
        TimeManager::TimeHolder frame = time->GetDynamicTimeState();
        frame.m_LastFrameTime = frame.m_CurFrameTime;
        frame.m_CurFrameTime += 0.02;
        frame.m_DeltaTime = 0.02f;
        time->SetReplayedFrameTime(frame, frame.m_CurFrameTime);
        Probe("Clear");
    }

    std::string Probe(const char* name) { return CallProbe("CharacterProbe", name); }

    GameObject* Make(const char* name, const Vector3f& position, const std::vector<std::string>& components,
                     const char* scriptClass = nullptr, GameObject* parent = nullptr)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        if (parent != nullptr)
            go->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        go->QueryComponent<Transform>()->SetPosition(position);
        if (scriptClass != nullptr)
            AddScript(*go, scriptClass);
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }
    GameObject* Box(const char* name, const Vector3f& position, const Vector3f& size,
                    const std::vector<std::string>& components = {"BoxCollider"})
    {
        GameObject* go = Make(name, position, components);
        go->QueryComponent<BoxCollider>()->SetSize(size);
        return go;
    }
    // A floor whose top is at y = 0 and a listening walker, standing on it at the origin
    // unless placed elsewhere.
    CharacterController* FloorAndWalker(const Vector3f& feet = Vector3f::zero)
    {
        Box("Floor", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(40.0f, 1.0f, 40.0f));
        GameObject* walker = Make("Walker", feet, {"CharacterController"}, "HitListener");
        CharacterController* controller = walker->QueryComponent<CharacterController>();
        controller->SetRadius(0.5f);
        controller->SetHeight(2.0f);
        controller->SetCenter(Vector3f(0.0f, 1.0f + controller->GetSkinWidth() + 0.01f, 0.0f));
        return controller;
    }

};

TEST_F(CharacterPhysicsScripts, SettingsReadBackAsStored)
{
    CharacterController* controller = FloorAndWalker();
    EXPECT_EQ(Probe("Settings"), "0.4 1.8 50 0.2 False 0,1,0 True");
    EXPECT_FLOAT_EQ(controller->GetRadius(), 0.4f);
    ASSERT_NE(controller->GetKitController(), nullptr);
    EXPECT_TRUE(controller->GetKitController()->getCollision());
}

TEST_F(CharacterPhysicsScripts, HitsArriveBeforeMoveReturnsOncePerColliderAndNotForControllers)
{
    FloorAndWalker();
    Box("Crate", Vector3f(1.5f, 1.0f, 0.0f), Vector3f(1.0f, 2.0f, 1.0f));
    // Another controller beside the walker's path touches it without a message.
    GameObject* other = Make("Other", Vector3f(0.0f, 0.0f, 1.05f), {"CharacterController"});
    other->QueryComponent<CharacterController>()->SetCenter(Vector3f(0.0f, 1.2f, 0.0f));
    const std::string log = Probe("MoveOnce");
    // The crate is met on the way, the floor at the end of the move.
    EXPECT_EQ(log, "Crate by Walker own True up False len 1.00; Floor by Walker own True up True len 1.00; "
                   "| flags 5 grounded True same True");
    EXPECT_EQ(log.find("Other"), std::string::npos);
}

TEST_F(CharacterPhysicsScripts, AHandlerAsksForAPushOrDestroysWhatItTouched)
{
    FloorAndWalker();
    GameObject* crate = Box("Crate", Vector3f(1.5f, 0.5f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), {"Rigidbody", "BoxCollider"});
    Rigidbody* body = crate->QueryComponent<Rigidbody>();
    Probe("MoveOnce");
    EXPECT_EQ(body->GetVelocity().x, 0.0f);
    Probe("Clear");
    Probe("SetPush");
    Probe("MoveOnce");
    EXPECT_GT(body->GetVelocity().x, 1.0f);

    // Destroying the touched colliders inside the handler: the later hits of the move find
    // nothing and the move still reports what happened.
    Probe("Clear");
    Probe("SetDestroy");
    const SInt32 crateID = crate->GetInstanceID();
    const std::string log = Probe("MoveOnce");
    EXPECT_NE(log.find("| flags"), std::string::npos) << log;
    EXPECT_EQ(InstanceIDToObject(crateID), nullptr);
}

TEST_F(CharacterPhysicsScripts, MovesGiveVelocityAndKeepAirSpeedAndADeadControllerThrows)
{
    FloorAndWalker(Vector3f(0.0f, 20.0f, 0.0f));
    EXPECT_EQ(Probe("FreeMove"), "0 50,0,0 False");
    // The move before was in the air: both calls keep the horizontal speed of the last
    // grounded one (none yet).
    EXPECT_EQ(Probe("AirMoves"), "False False 0 0");
    EXPECT_EQ(Probe("DeadController"), "NullReferenceException");
}

TEST_F(CharacterPhysicsScripts, WheelsSteerRestOnTheGroundAndSpin)
{
    Box("Floor", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(40.0f, 1.0f, 40.0f));
    GameObject* car = Box("Car", Vector3f(0.0f, 1.0f, 0.0f), Vector3f(2.0f, 0.5f, 4.0f), {"Rigidbody", "BoxCollider"});
    car->QueryComponent<Rigidbody>()->SetMass(100.0f);
    WheelCollider* wheels[4];
    for (int i = 0; i < 4; i++)
    {
        const std::string name = "Wheel" + std::to_string(i);
        GameObject* go = Make(name.c_str(), Vector3f(i % 2 ? 0.9f : -0.9f, 0.75f, i / 2 ? 1.5f : -1.5f),
                              {"WheelCollider"}, nullptr, car);
        wheels[i] = go->QueryComponent<WheelCollider>();
        wheels[i]->SetRadius(0.3f);
        wheels[i]->SetSuspensionDistance(0.2f);
        JointSpring spring;
        spring.spring = 20000.0f;
        spring.damper = 1500.0f;
        wheels[i]->SetSuspensionSpring(spring);
        wheels[i]->SetMass(20.0f);
    }
    // In the air: no ground hit; steering reaches the kit in radians.
    EXPECT_EQ(Probe("WheelSettings"), "90 0.00001 1500 0.25 20000 False False");
    ASSERT_NE(wheels[0]->GetWheelShape(), nullptr);
    EXPECT_EQ(wheels[0]->GetWheelShape()->getSteerAngle(), 1.5707964f);
    for (int i = 0; i < 200; i++)
        m_Physics->FixedUpdate();
    EXPECT_EQ(Probe("Drive"), "20");
    for (int i = 0; i < 50; i++)
        m_Physics->FixedUpdate();
    EXPECT_EQ(Probe("Ground"), "True Floor up True rpm True load True");
}
} // namespace
