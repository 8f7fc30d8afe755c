#pragma once
// A script world for the script-behaviour tests: the message tables as at start-up, a script
// manager with the engine assembly and one game assembly in a fresh domain, and the managers
// a frame needs in their slots; a fixture of it with the test's game objects and scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoComponentHooks.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptBehaviourPass.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"

namespace monotest
{
// As at start-up: every class registers its message callbacks (the script behaviour its
// general one, renderers their visibility handlers ...) before the message tables are built
// (other suites may have built them already), once per process; and the script runtime's
// sides of the lower libraries' hooks, as the player's wiring fills them.
inline void InitializeScriptMessages()
{
    InstallSeam<ScriptComponentHooks>() = GetScriptRuntimeComponentHooks();
    InstallSeam<BehaviourPassRunner>() = GetScriptBehaviourPassRunner();
    InstallSeam<ScriptMessageServices>().sendTextToScripts = &SendTextToScripts;
    static const bool initialized = [] {
        if (GetMessageHandler().GetMessageCount() == 0)
            GetMessageHandler().InitializeMessageIdentifiers();
        Object::InitializeAllClasses();
        MonoBehaviour::InitializeClass();
        GetMessageHandler().BuildMessageTables();
        return true;
    }();
    (void)initialized;
}

// Makes a script manager with the engine assembly and the game assembly at `path` (relative
// to the data folder) and loads them into a fresh domain; true when they loaded. The manager
// is handed out either way and installed only on success.
inline bool LoadScriptManager(MonoManager*& manager, const char* path, const char* identifier)
{
    manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
    manager->SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), kEngineAssemblyIdentifier);
    manager->SetAssemblyName(2, path, identifier);
    {
        LogCapture quiet;
        if (manager->ReloadAssemblies(0x5) != 0)
            return false;
    }
    SetManagerByIndex(ManagerTable::kMonoManager, manager);
    return true;
}

// The time, delayed-call and behaviour managers a frame needs, in their slots.
inline void InstallFrameManagers()
{
    SetManagerByIndex(ManagerTable::kTimeManager, new TimeManager());
    SetManagerByIndex(ManagerTable::kDelayedCallManager, new DelayedCallManager());
    SetManagerByIndex(ManagerTable::kBehaviourManager, new BehaviourManager());
    SetManagerByIndex(ManagerTable::kFixedBehaviourManager, new FixedBehaviourManager());
    SetManagerByIndex(ManagerTable::kLateBehaviourManager, new LateBehaviourManager());
}

// Takes the frame managers and the script manager out of their slots and destroys them.
inline void RemoveWorldManagers()
{
    const int slots[] = {ManagerTable::kTimeManager,          ManagerTable::kDelayedCallManager,
                         ManagerTable::kBehaviourManager,     ManagerTable::kFixedBehaviourManager,
                         ManagerTable::kLateBehaviourManager, ManagerTable::kMonoManager};
    for (int slot : slots)
    {
        GameManager* manager = GetManagerByIndex(slot);
        SetManagerByIndex(slot, nullptr);
        UnpersistAndDeleteObject(manager);
    }
}
// The entries the game assembly's scripts wrote to their Journal class since the last call;
// "<no journal>" when the assembly has none.
inline std::string TakeJournal(MonoImage* image)
{
    MonoClass* journal = mono_class_from_name(image, "", "Journal");
    MonoMethod* take = journal != nullptr ? mono_class_get_method_from_name(journal, "Take", 0) : nullptr;
    if (take == nullptr)
        return "<no journal>";
    MonoObject* result = mono_runtime_invoke(take, nullptr, nullptr, nullptr);
    return ManagedStringToString(reinterpret_cast<MonoString*>(result));
}

// A test in a script world: a fixture's SetUp starts it on one game assembly; the game objects
// and scripts the test makes go with it, then the managers.
class ScriptWorldTest : public ::testing::Test
{
protected:
    // The message tables, the engine assembly and the game assembly at `path` in a fresh domain
    // and the frame managers in their slots; a fatal failure when the assemblies do not load.
    // The journal starts empty.
    void StartWorld(const char* path, const char* identifier)
    {
        InitializeScriptMessages();
        m_Identifier = identifier;
        ASSERT_TRUE(LoadScriptManager(m_Manager, path, identifier));
        InstallFrameManagers();
        m_Time = static_cast<TimeManager*>(GetManagerByIndex(ManagerTable::kTimeManager));
        m_Calls = static_cast<DelayedCallManager*>(GetManagerByIndex(ManagerTable::kDelayedCallManager));
        m_Update = static_cast<BehaviourManager*>(GetManagerByIndex(ManagerTable::kBehaviourManager));
        m_Fixed = static_cast<FixedBehaviourManager*>(GetManagerByIndex(ManagerTable::kFixedBehaviourManager));
        m_Late = static_cast<LateBehaviourManager*>(GetManagerByIndex(ManagerTable::kLateBehaviourManager));
        Journal();
    }

    void TearDown() override
    {
        if (m_Manager == nullptr)
            return;
        for (SInt32 id : m_GameObjects)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        // By instance ID: a level switch destroys the scripts nothing kept.
        for (SInt32 id : m_Scripts)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        Journal();
        RemoveWorldManagers();
    }

    // A script of the game assembly's class, known to the script manager.
    MonoScript* Script(const std::string& className)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), className, m_Identifier, false);
        script->OnAfterLoad(0);
        m_Scripts.push_back(script->GetInstanceID());
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        return script;
    }

    // An active game object with a transform.
    GameObject* MakeGameObject(const std::string& name)
    {
        GameObject* go = new GameObject();
        go->SetName(name);
        m_GameObjects.push_back(go->GetInstanceID());
        go->AddComponentInternal(new Transform());
        return go;
    }

    // A script behaviour of the class on the game object, added as a script adds a component:
    // bound to its script first, then attached.
    MonoBehaviour* AddScriptBehaviour(GameObject& go, const std::string& className, bool enabled = true)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(Script(className)->GetInstanceID());
        EXPECT_NE(behaviour->GetInstance(), nullptr) << className;
        behaviour->SetEnabled(enabled);
        go.AddComponentInternal(behaviour);
        return behaviour;
    }

    // One player frame: start-up calls, a fixed step, Update, LateUpdate, each followed by the
    // delayed calls of its pass. The update managers are taken from their slots: a level
    // switch replaces them.
    void Frame()
    {
        m_Time->Update();
        m_Calls->Update(DelayedCallManager::kRunStartupFrame);
        UpdateSlot(ManagerTable::kFixedBehaviourManager);
        m_Calls->Update(DelayedCallManager::kRunFixedFrameRate);
        UpdateSlot(ManagerTable::kBehaviourManager);
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
        UpdateSlot(ManagerTable::kLateBehaviourManager);
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    // The entries the scripts wrote since the last call.
    std::string Journal() { return TakeJournal(m_Manager->GetAssemblyImage(2)); }

    MonoManager* m_Manager = nullptr;
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    BehaviourManager* m_Update = nullptr;
    FixedBehaviourManager* m_Fixed = nullptr;
    LateBehaviourManager* m_Late = nullptr;
    std::vector<SInt32> m_GameObjects;
    std::vector<SInt32> m_Scripts;

private:
    static void UpdateSlot(int slot)
    {
        if (BaseBehaviourManager* manager = dynamic_object_cast<BaseBehaviourManager>(GetManagerByIndex(slot)))
            manager->Update();
    }

    const char* m_Identifier = nullptr;
};
} // namespace monotest
