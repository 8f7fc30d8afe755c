// Feeds arbitrary bytes to scene loading as a level file: the persistent manager reads the
// whole file, resolves references between its objects (lazily, nested, across classes),
// detaches the scene, collects unreferenced assets, then the scene is destroyed.
//
// With ZORVA_MONO_TEST_ROOT naming the test bundles (Tests/MonoTest of a build), the script
// runtime runs with the field-script assembly loaded: script assets in the input that name
// its classes ("AllFields", "ChainHolder", "Reporter" ...) give their behaviour records
// script fields, read by name against the records' own type trees; the built-in scripts the
// player makes in memory ("Terrain", "GUISkin") are there too, so that a level's GUI skin
// reads its fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"

namespace
{
void Quiet(const char*, size_t)
{
}

// The harness's own script manager, by instance ID: an input may bring a manager of its own
// and replace it.
SInt32 gScriptManagerID = 0;

MonoDomain* gScriptDomain = nullptr;

void ReloadScriptManager()
{
    if (MonoManager* manager = GetMonoManagerPtr())
        manager->ReloadAssemblies(0x5);
    gScriptDomain = mono_domain_get();
}

void InstallScriptManager()
{
    if (gScriptManagerID != 0)
        if (MonoManager* manager = dynamic_object_cast<MonoManager>(InstanceIDToObject(gScriptManagerID)))
        {
            SetManagerByIndex(ManagerTable::kMonoManager, manager);
            return;
        }
    MonoManager* manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
    manager->SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), kEngineAssemblyIdentifier);
    manager->SetAssemblyName(2, "Managed/FieldScripts.dll", "FieldScripts.dll");
    gScriptManagerID = manager->GetInstanceID();
    SetManagerByIndex(ManagerTable::kMonoManager, manager);
    ReloadScriptManager();
}

void StartScripts()
{
    const char* root = getenv("ZORVA_MONO_TEST_ROOT");
    if (root == nullptr)
        return;
    const std::string bundle = JoinPath(root, "TestGame.app");
    SetPlayerDataFolder(JoinPath(bundle, "Contents/Data"));
    if (!InitializeMono(JoinPath(bundle, "Contents/Frameworks/Mono.framework"), JoinPath(bundle, "Contents/Resources")))
        return;
    MonoBehaviour::InitializeClass();
    InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
    InstallScriptManager();
}

// Deletes every object the input left except the harness's script manager, in the engine's
// order (game objects with their components, other objects, then managers), so that an input
// costs a scene load and not a fresh assembly load.
void DestroyInputObjects()
{
    const auto deleteAll = [](bool (*select)(Object&)) {
        std::vector<SInt32> ids;
        Object::FindAllDerivedObjects(ClassID_Object, &ids);
        for (SInt32 id : ids)
        {
            Object* object = id == gScriptManagerID ? nullptr : InstanceIDToObject(id);
            if (object != nullptr && select(*object))
                delete object;
        }
    };
    deleteAll([](Object& o) { return o.IsDerivedFrom(ClassID_GameObject); });
    deleteAll([](Object& o) { return !o.IsDerivedFrom(ClassID_GameManager); });
    PersistentManager* persistent = GetPersistentManagerPtr();
    for (int slot = ManagerTable::kManagerCount - 1; slot >= 1; slot--)
    {
        GameManager* manager = GetManagerByIndex(slot);
        if (manager == nullptr || manager->GetInstanceID() == gScriptManagerID)
            continue;
        if (persistent != nullptr)
            persistent->DetachObjectFromFile(manager->GetInstanceID(), PersistentManager::kDetachKeepRecord);
        SetManagerByIndex(slot, nullptr);
        delete manager;
    }
    deleteAll([](Object&) { return true; });
}

bool Initialize()
{
    SetLogOutputSink(Quiet);
    InitializeEngine();
    InitializeEngineGraphics(true);
    StartScripts();
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = Initialize();
    (void)initialized;
    if (size > 0x7FFFFFFF)
        return 0;
    PathNamePersistentManager* persistent = new PathNamePersistentManager("/nonexistent-zorva-fuzz", 0, 2);
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    if (gScriptManagerID != 0)
    {
        // As the player starts; the scripts go with the input's other objects.
        BuiltinResources names;
        RegisterExtraBuiltinResources(names);
    }
    if (persistent->OpenStreamFromMemory("level0", data, (SInt32)size))
    {
        std::set<SInt32> ids;
        LoadSceneDataFile("level0", ids, true);
        DestroyCurrentScene();
    }
    if (gScriptManagerID == 0)
    {
        DestroyAllObjects();
    }
    else
    {
        // A manager of the input loads assemblies into a domain of its own: the harness's
        // manager then loads its own again.
        const bool replaced = GetMonoManagerPtr() == nullptr ||
                              GetMonoManagerPtr()->GetInstanceID() != gScriptManagerID ||
                              mono_domain_get() != gScriptDomain;
        DestroyInputObjects();
        InstallScriptManager();
        if (replaced)
            ReloadScriptManager();
    }
    delete persistent;
    return 0;
}
