#include "Runtime/Mono/MonoManager.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/NativePlugins.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(MonoManager)

MonoManager::MonoManager() : m_HasCompileErrors(false)
{
    // Scripts' native calls resolve to the bundle's plug-ins.
    if (IsMonoRuntimeStarted())
        InstallNativePluginLookup(GetPluginFolderForResourcesFolder(GetMonoResourcesFolder()));
}

MonoManager::~MonoManager()
{
    SetLogPreprocessCallback(nullptr);
}

void MonoManager::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), "Zorva Engine Special");
    ReloadAssemblies(GetAssemblyMaskToLoad());
}

SInt32 MonoManager::ReloadAssemblies(UInt32 mask)
{
    return ScriptAssemblies::ReloadAssemblies(mask, GetInstanceID());
}

MonoManager& GetMonoManager()
{
    return *static_cast<MonoManager*>(GetManagerByIndex(ManagerTable::kMonoManager));
}

MonoManager* GetMonoManagerPtr()
{
    return static_cast<MonoManager*>(GetManagerByIndexIfPresent(ManagerTable::kMonoManager));
}
