#pragma once
// The physics benchmarks' common start: the message tables of the physics components (once
// per process), the kit's world with the time and physics managers in their slots, and
// objects that go away with the world.
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Input/TimeManager.h"

class BenchPhysicsWorld
{
public:
    BenchPhysicsWorld()
    {
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            Object::RegisterAllClasses();
            MessageHandler& handler = GetMessageHandler();
            handler.InitializeMessageIdentifiers();
            Rigidbody::InitializeClass();
            Collider::InitializeClass();
            BoxCollider::InitializeClass();
            MeshCollider::InitializeClass();
            handler.BuildMessageTables();
        }
        PhysicsManager::InitializeClass();
        m_Time = new TimeManager();
        SetManagerByIndex(ManagerTable::kTimeManager, m_Time);
        m_Manager = new PhysicsManager();
        SetManagerByIndex(ManagerTable::kPhysicsManager, m_Manager);
    }
    ~BenchPhysicsWorld()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            UnpersistAndDeleteObject(*it);
        SetManagerByIndex(ManagerTable::kPhysicsManager, nullptr);
        UnpersistAndDeleteObject(m_Manager);
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(m_Time);
        PhysicsManager::CleanupClass();
    }
    BenchPhysicsWorld(const BenchPhysicsWorld&) = delete;
    BenchPhysicsWorld& operator=(const BenchPhysicsWorld&) = delete;

    PhysicsManager& Manager() { return *m_Manager; }
    // Destroyed with the world, after the objects kept before it.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }

private:
    TimeManager* m_Time = nullptr;
    PhysicsManager* m_Manager = nullptr;
    std::vector<Object*> m_Objects;
};
