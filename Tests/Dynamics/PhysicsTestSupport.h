#pragma once
// A small physics world for the rigid-body and collider tests: the physics kit with its
// scenes, the physics manager and the time manager in their slots, the player loop's physics
// entries installed, the engine's message tables, and game objects made from class names
// that go away with the world. Frames run the physics part of the player step through the
// same entries the player calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Tests/Common/MathMatchers.h"

namespace physicstest
{
// The engine's message tables with every class's handlers, once per process. The class
// initialisers also make a physics world; each test makes its own.
inline void BuildMessageTables()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    GetMessageHandler().InitializeMessageIdentifiers();
    Object::InitializeAllClasses();
    PhysicsManager::CleanupClass();
    GetMessageHandler().BuildMessageTables();
}

class PhysicsWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildMessageTables();
        PhysicsManager::InitializeClass();
        ASSERT_NE(GetDynamicsScene(), nullptr);
        time = static_cast<TimeManager*>(Object::CreateInstanceOfClass(ClassID_TimeManager));
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        manager = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
        SetManagerByIndex(ManagerTable::kPhysicsManager, manager);
        InstallPhysicsServices();
    }
    void TearDown() override
    {
        // Children before parents, objects before the world they live in.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* object = InstanceIDToObject(*it))
                UnpersistAndDeleteObject(object);
        SetManagerByIndex(ManagerTable::kPhysicsManager, nullptr);
        UnpersistAndDeleteObject(manager);
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(time);
        PhysicsManager::CleanupClass();
        ResetPlayerLoopServices();
        ResetEngineServices();
    }

    // An active game object at the position (world space), under the parent, with the
    // components added there in order, as a loaded scene would have them.
    GameObject* Make(const std::string& name, const std::vector<std::string>& components,
                     const Vector3f& position = Vector3f::zero, GameObject* parent = nullptr)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        if (parent != nullptr)
            Trans(go)->SetParent(Trans(parent));
        Trans(go)->SetPosition(position);
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }
    // A static floor: a box 20 x 1 x 20 whose top is at y = 0.
    GameObject* Floor()
    {
        GameObject* floor = Make("floor", {"BoxCollider"}, Vector3f(0.0f, -0.5f, 0.0f));
        floor->QueryComponent<BoxCollider>()->SetSize(Vector3f(20.0f, 1.0f, 20.0f));
        return floor;
    }
    // Objects made by the test outside Make that the world destroys with the rest.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    static Transform* Trans(GameObject* go) { return go->QueryComponent<Transform>(); }
    static Rigidbody* Body(GameObject* go) { return go->QueryComponent<Rigidbody>(); }

    // One frame's physics at the frame time: the fixed steps due, each preceded (the first
    // of them) by the interpolation reset, then the interpolation. Returns the steps run.
    int RunFrame(double frameTime)
    {
        TimeManager::TimeHolder frame = time->GetDynamicTimeState();
        frame.m_LastFrameTime = frame.m_CurFrameTime;
        frame.m_CurFrameTime = frameTime;
        frame.m_DeltaTime = (float)(frameTime - frame.m_LastFrameTime);
        time->SetReplayedFrameTime(frame, frameTime);
        PlayerLoopServices& loop = GetPlayerLoopServices();
        int steps = 0;
        while (time->AdvanceFixedStep())
        {
            if (steps++ == 0)
                loop.writeBackRigidbodyPoses();
            loop.physicsFixedUpdate();
        }
        loop.physicsUpdate();
        return steps;
    }
    // Fixed steps alone, without frames.
    void Steps(int count)
    {
        for (int i = 0; i < count; i++)
            manager->FixedUpdate();
    }

    TimeManager* time = nullptr;
    PhysicsManager* manager = nullptr;

private:
    std::vector<SInt32> m_Objects;
};
} // namespace physicstest
