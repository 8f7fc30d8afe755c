#include "Runtime/Mono/MonoManager.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/NativePlugins.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

template <> struct SerializeTraits<MonoScriptRef>
{
    static const char* GetTypeString(const MonoScriptRef* = nullptr) { return "PPtr<MonoScript>"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 8;
    template <class TransferFunction> static void Transfer(MonoScriptRef& data, TransferFunction& transfer)
    {
        SInt32 instanceID = transfer.IsReading() ? 0 : data.instanceID;
        transfer.TransferPPtrInstanceID(instanceID);
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
            data.instanceID = instanceID;
    }
};

template <class TransferFunction> void DateTime::Transfer(TransferFunction& transfer)
{
    TRANSFER(highSeconds);
    TRANSFER(fraction);
    TRANSFER(lowSeconds);
}

IMPLEMENT_CLASS(MonoManager)
IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

template <class TransferFunction> void MonoManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Scripts);
    TRANSFER(m_HasCompileErrors);
    TRANSFER(m_EngineDllModDate);
    TRANSFER(m_CustomDlls);
    TRANSFER(m_AssemblyNames);
    TRANSFER(m_AssemblyIdentifiers);
}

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
