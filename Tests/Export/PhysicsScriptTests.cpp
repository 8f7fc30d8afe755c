// Collision messages as game scripts receive them: the ZorvaEngine.Collision each side's
// OnCollisionEnter gets, and a script that destroys the other side inside its handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptCollisionHook.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{
class PhysicsScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        ASSERT_TRUE(monotest::LoadScriptManager(m_Manager, "Managed/BindingScripts.dll", "Assembly - Bindings"));
        monotest::InstallFrameManagers();
        if (GetDynamicsScene() == nullptr)
        {
            PhysicsManager::InitializeClass();
            m_OwnWorld = true;
        }
        ASSERT_NE(GetDynamicsScene(), nullptr);
        m_Physics = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
        SetManagerByIndex(ManagerTable::kPhysicsManager, m_Physics);
        SetCollisionToManaged(&CollisionToManaged);
        Probe("Clear");
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* object = InstanceIDToObject(*it))
                UnpersistAndDeleteObject(object);
        if (m_Physics != nullptr)
        {
            SetManagerByIndex(ManagerTable::kPhysicsManager, nullptr);
            UnpersistAndDeleteObject(m_Physics);
        }
        SetCollisionToManaged(nullptr);
        if (m_OwnWorld)
            PhysicsManager::CleanupClass();
        if (m_Manager != nullptr)
            monotest::RemoveWorldManagers();
    }

    std::string Probe(const char* name)
    {
        MonoClass* probe = mono_class_from_name(m_Manager->GetAssemblyImage(2), "", "PhysicsProbe");
        MonoMethod* method = probe != nullptr ? mono_class_get_method_from_name(probe, name, 0) : nullptr;
        if (method == nullptr)
            return std::string("<no probe ") + name + ">";
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, nullptr, &exception);
        if (exception != nullptr)
            return "<escaped>";
        return result != nullptr ? ManagedStringToString(reinterpret_cast<MonoString*>(result)) : std::string();
    }

    // A game object at the position with a script behaviour of the class, then the components.
    GameObject* Make(const char* name, const Vector3f& position, const char* scriptClass,
                     const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        go->QueryComponent<Transform>()->SetPosition(position);
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), scriptClass, "Assembly - Bindings", false);
        script->OnAfterLoad(0);
        m_Objects.insert(m_Objects.begin(), script->GetInstanceID());
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(script->GetInstanceID());
        EXPECT_NE(behaviour->GetInstance(), nullptr) << scriptClass;
        go->AddComponentInternal(behaviour);
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }
    // A floor (its top at y = 0) and a ball just above it, falling. The body comes first: this
    // program's message tables lack the colliders' own handlers, which would move a shape
    // made before its body onto it.
    void Scene(const char* scriptClass)
    {
        GameObject* floor = Make("Floor", Vector3f(0.0f, -0.5f, 0.0f), scriptClass, {"BoxCollider"});
        floor->QueryComponent<BoxCollider>()->SetSize(Vector3f(20.0f, 1.0f, 20.0f));
        GameObject* ball = Make("Ball", Vector3f(0.0f, 0.52f, 0.0f), scriptClass, {"Rigidbody", "SphereCollider"});
        ball->QueryComponent<Rigidbody>()->SetVelocity(Vector3f(0.0f, -1.0f, 0.0f));
    }

    MonoManager* m_Manager = nullptr;
    PhysicsManager* m_Physics = nullptr;
    bool m_OwnWorld = false;
    std::vector<SInt32> m_Objects;
};

TEST_F(PhysicsScripts, EachSideGetsTheOtherSideAndOppositeNormals)
{
    Scene("CollisionListener");
    for (int i = 0; i < 5 && Probe("CollisionLog") == "|"; i++)
        m_Physics->FixedUpdate();
    const std::string log = Probe("CollisionLog");
    // Each side names the other as collider, the ball's body as the floor's other body, its
    // own collider first in the contacts, and opposite contact normals.
    const bool ballFirst = log.rfind("Ball", 0) == 0;
    const std::string ball = "Ball enter Floor body none normal ";
    const std::string floor = "Floor enter Ball body Ball normal ";
    // The normal of a contact points at the side that reads it.
    const std::string ballLine = ball + "+ own True other True; ";
    const std::string floorLine = floor + "- own True other True; ";
    EXPECT_EQ(log, (ballFirst ? ballLine + floorLine : floorLine + ballLine) + "|");
}

TEST_F(PhysicsScripts, AScriptDestroyingTheOtherSideInItsHandlerIsSafe)
{
    Scene("DestroyingListener");
    for (int i = 0; i < 5 && Probe("CollisionLog") == "|"; i++)
        m_Physics->FixedUpdate();
    const std::string log = Probe("CollisionLog");
    // Whoever hears first destroys the other: the other side hears nothing, the first side's
    // stay of the same step finds its other collider gone.
    const bool ballFirst = log.find("|Ball") != std::string::npos;
    EXPECT_EQ(log, ballFirst ? "|Ball destroys Floor; Ball stay gone; " : "|Floor destroys Ball; Floor stay gone; ");
    for (int i = 0; i < 3; i++)
        m_Physics->FixedUpdate();
    EXPECT_EQ(Probe("CollisionLog"), log);
}
} // namespace
