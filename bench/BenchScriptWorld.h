#pragma once
// The script benchmarks' common start: the runtime in the benchmarks' own bundle and a script
// manager with the engine assembly and one game assembly, installed in its slot.
#include <string>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"

// The installed manager, or null when the runtime or the assemblies did not load.
inline MonoManager* StartBenchScripts(const char* assemblyPath, const char* identifier)
{
    const std::string contents = ZORVA_BENCH_BUNDLE;
    SetPlayerDataFolder(JoinPath(contents, "Data"));
    if (!InitializeMono(JoinPath(contents, "Frameworks/Mono.framework"), JoinPath(contents, "Resources")))
        return nullptr;
    MonoManager* manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
    manager->SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), kEngineAssemblyIdentifier);
    manager->SetAssemblyName(2, assemblyPath, identifier);
    if (manager->ReloadAssemblies(0x5) != 0)
        return nullptr;
    SetManagerByIndex(ManagerTable::kMonoManager, manager);
    return manager;
}

// The test player's wiring and the message tables with the script components, then the
// scripts as StartBenchScripts starts them.
inline MonoManager* StartBenchScriptWorld(const char* assemblyPath, const char* identifier)
{
    ComposeTestPlayer(TestServices());
    Object::RegisterAllClasses();
    MonoBehaviour::InitializeClass();
    GetMessageHandler().InitializeMessageIdentifiers();
    GetMessageHandler().BuildMessageTables();
    return StartBenchScripts(assemblyPath, identifier);
}
