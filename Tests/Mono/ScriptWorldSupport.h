#pragma once
// A script world for the script-behaviour tests: the message tables as at start-up, a script
// manager with the engine assembly and one game assembly in a fresh domain, and the managers
// a frame needs in their slots.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoComponentHooks.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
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
} // namespace monotest
