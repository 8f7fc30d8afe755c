#pragma once
// A fixture for the physics script calls as game scripts make them: a test assembly of probes
// loaded beside the engine's, a physics world with its manager, and the game objects a test
// makes, all gone again at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

class ScriptPhysicsTest : public ::testing::Test
{
protected:
    // Call from SetUp after MONO_MAIN_RUN_ONLY; false when the assembly would not load.
    bool StartScriptsAndPhysics(const char* assemblyPath, const char* assemblyName)
    {
        monotest::InitializeScriptMessages();
        m_AssemblyName = assemblyName;
        if (!monotest::LoadScriptManager(m_Manager, assemblyPath, assemblyName))
            return false;
        monotest::InstallFrameManagers();
        if (GetDynamicsScene() == nullptr)
        {
            PhysicsManager::InitializeClass();
            m_OwnWorld = true;
        }
        if (GetDynamicsScene() == nullptr)
            return false;
        m_Physics = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
        SetManagerByIndex(ManagerTable::kPhysicsManager, m_Physics);
        return true;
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
        if (m_OwnWorld)
            PhysicsManager::CleanupClass();
        if (m_Manager != nullptr)
            monotest::RemoveWorldManagers();
    }

    // A static method of a probe class of the test assembly with wrapper or value arguments:
    // its text, "<escaped>" when an exception left it, "<no probe ...>" when there is none.
    std::string CallProbe(const char* probeClass, const char* name, std::vector<void*> arguments = {})
    {
        return monotest::RunProbe(m_Manager->GetAssemblyImage(2), probeClass, name, arguments.data(),
                                  (int)arguments.size());
    }

    // A behaviour of a script class of the test assembly on the game object; the script asset
    // goes with the test.
    MonoBehaviour* AddScript(GameObject& go, const char* scriptClass)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), scriptClass, m_AssemblyName, false);
        script->OnAfterLoad(0);
        m_Objects.insert(m_Objects.begin(), script->GetInstanceID());
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(script->GetInstanceID());
        EXPECT_NE(behaviour->GetInstance(), nullptr) << scriptClass;
        go.AddComponentInternal(behaviour);
        return behaviour;
    }

    MonoManager* m_Manager = nullptr;
    std::string m_AssemblyName;
    PhysicsManager* m_Physics = nullptr;
    bool m_OwnWorld = false;
    std::vector<SInt32> m_Objects;
};
