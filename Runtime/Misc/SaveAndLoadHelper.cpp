/*
 * Starts and stops the engine, and fills the shared manager table as data files are loaded.
 * InitializeEngine registers the classes and InitializeEngineGraphics brings up the device. Global
 * managers are found in their file by slot number, while LoadSceneDataFile rebinds the whole table
 * before it reads a scene. Objects of a scene are told from assets by not being persistent:
 * loading detaches them from their file, and both DestroyCurrentScene and
 * DestroyUnreferencedAssets select by that state. CleanupEngine destroys the objects first and the
 * graphics device last.
 */
#include "Runtime/Misc/SaveAndLoadHelper.h"

#include "Runtime/Misc/Player.h"

#include <map>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StartupTimeline.h"

namespace
{
const char* kSaveAndLoadSource = "Runtime/Misc/SaveAndLoadHelper";

// Each flag is set as the last step of its start-up phase, so a phase that stops early can be
// called again.
bool gEngineInitialized = false;
bool gEngineGraphicsInitialized = false;

// Creates a manager with default values, as the loaders do for a manager the file lacks.
GameManager* CreateDefaultManager(int classID)
{
    // Null when the class cannot be instantiated; callers put the result straight into the table,
    // so the slot is then empty.
    Object* object = Object::CreateInstanceOfClass(classID, 0);
    if (object == nullptr)
        return nullptr;
    object->ResetToDefaults();
    object->SetName(Object::LookupClassName(classID));
    return dynamic_object_cast<GameManager>(object);
}

// Marks every object it is shown, and queues the references it has not seen.
class GarbageCollector : public GenerateIDFunctor
{
public:
    // Called for each reference an object transfers. Returning the ID unchanged makes the remap
    // transfer a pure walk that alters no object.
    SInt32 GenerateInstanceID(SInt32 oldInstanceID, int) override
    {
        if (oldInstanceID != 0 && m_Visited.count(oldInstanceID) == 0)
            m_Pending.insert(oldInstanceID);
        return oldInstanceID;
    }
    virtual ~GarbageCollector() = default;

    // IDs whose objects have been walked. An ID found here is not queued again, which ends the
    // walk on circular references.
    std::set<SInt32> m_Visited;
    // IDs still to be walked, seeded with the roots. As a set it holds an ID once, however many
    // objects refer to it.
    std::set<SInt32> m_Pending;
};

// Works from IDs rather than pointers because deleting one object may take others with it; each ID
// is looked up again just before use, and those already gone are passed over.
void DeleteAllOf(const std::vector<SInt32>& ids, bool (*select)(Object&))
{
    for (SInt32 id : ids)
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && select(*object))
            delete object;
    }
}

std::vector<SInt32> AllLiveObjects()
{
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(ClassID_Object, &ids);
    return ids;
}
} // namespace

bool IsEngineInitialized()
{
    return gEngineInitialized;
}

bool IsEngineGraphicsInitialized()
{
    return gEngineGraphicsInitialized;
}

// A repeated call does nothing and reports success.
bool InitializeEngine()
{
    if (gEngineInitialized)
        return true;
    Object::RegisterAllClasses();
    GetMessageHandler().InitializeMessageIdentifiers();
    InitializeManagerClassIDs(GetManagerTable());
    TagManager::ResetToBuiltins();
    GetEngineServices().initializePlatformInput();
    gEngineInitialized = true;
    return true;
}

bool InitializeEngineGraphics(bool batchMode)
{
    if (gEngineGraphicsInitialized)
        return true;
    const EngineServices& services = GetEngineServices();
    services.setGfxBatchMode(batchMode);
    // On failure the flag stays false and none of the later steps run, so a later call tries the
    // device again.
    if (!services.initializeGfxDevice())
        return false;
    StartupTimeline::Mark("graphics device created");
    services.initializeShaderGlobals();
    StartupTimeline::Mark("shader globals ready");
    Object::InitializeAllClasses();
    GetMessageHandler().BuildMessageTables();
    RegisterBuiltinResources(GetBuiltinResources());
    StartupTimeline::Mark("classes initialised");
    gEngineGraphicsInitialized = true;
    return true;
}

// Loads a fixed handful of managers ahead of the full load. It stops at the first one that is
// absent or of the wrong class; the slots before it stay bound, the failing slot becomes null.
std::string PreloadGlobalManagers(const std::string& path)
{
    static const int kPreloadSlots[] = {ManagerTable::kPlayerSettings, ManagerTable::kInputManager,
                                        ManagerTable::kBuildSettings, ManagerTable::kRenderManager,
                                        ManagerTable::kQualitySettings};
    ManagerTable& table = GetManagerTable();
    for (int slot : kPreloadSlots)
    {
        // Objects in the file are numbered from 1 and slots from 0, so slot 3 is read from object
        // 4.
        const SInt32 instanceID = GetPersistentManager().FindOrAllocateInstanceID(path, slot + 1);
        Object* object = ResolveInstanceID(instanceID);
        GameManager* manager = dynamic_object_cast<GameManager>(object);
        const bool right = object != nullptr && table.classIDs[slot] != -1 && object->IsDerivedFrom(table.classIDs[slot]);
        SetManagerByIndex(slot, right ? manager : nullptr);
        if (!right)
            return "Could not preload global game manager!\nRebuild the player!\n";
    }
    return std::string();
}

// Settles every global slot in one of three ways: null when the slot has no class, the stored
// object when the file holds a global manager there, or a default manager otherwise. The table is
// then checked against the live objects.
std::string PlayerLoadGlobalManagers(const std::string& path)
{
    ManagerTable& table = GetManagerTable();
    PersistentManager& persistent = GetPersistentManager();
    for (int slot = 0; slot < ManagerTable::kGlobalManagerCount; slot++)
    {
        const SInt32 instanceID = persistent.FindOrAllocateInstanceID(path, slot + 1);
        const SInt32 storedClass = persistent.GetStoredClassID(instanceID);
        const int slotClass = table.classIDs[slot];
        if (slotClass == -1)
        {
            SetManagerByIndex(slot, nullptr);
            continue;
        }
        // Only the recorded class is examined here, so an entry that is missing, of an unknown
        // class or not a global manager falls through to a default one instead of failing the
        // load.
        if (storedClass != -1 && Object::FindClassTypeInfo(storedClass) != nullptr &&
            Object::IsDerivedFromClassID(storedClass, ClassID_GlobalGameManager))
        {
            Object* object = instanceID != 0 ? ResolveInstanceID(instanceID) : nullptr;
            // The file promised a global manager, so failing to load it, or getting one that
            // belongs to another slot, is an error and not a case for defaults.
            if (object == nullptr || !object->IsDerivedFrom(slotClass))
                return "Could not load global game manager!\nRebuild the player!\n";
            SetManagerByIndex(slot, static_cast<GameManager*>(object));
        }
        else
            SetManagerByIndex(slot, CreateDefaultManager(slotClass));
    }
    // Also catches a default manager that could not be created: its slot was left null, and with
    // no live instance the class is reported as missing.
    std::string report = CheckGlobalManagerTable();
    if (!report.empty())
        return FormatToString("PlayerLoadGlobalManagers: %s\n", report.c_str());
    return std::string();
}

// Rebuilds the table from the live objects, so it changes the bindings as well as checking them. A
// slot is bound only when exactly one live object derives from its class.
std::string CheckGlobalManagerTable()
{
    ManagerTable& table = GetManagerTable();
    std::string report;
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
    {
        SetManagerByIndex(slot, nullptr);
        const int classID = table.classIDs[slot];
        if (classID == -1)
            continue;
        std::vector<Object*> objects;
        const int count = Object::FindAllDerivedObjectPointers(classID, &objects);
        // With two live instances the slot stays null and the report gains " Too many instances of
        // " and the class name. Slots from kGlobalManagerCount on are left null without a report,
        // since level managers need not exist yet.
        if (count == 1)
            SetManagerByIndex(slot, static_cast<GameManager*>(objects.front()));
        else if (slot < ManagerTable::kGlobalManagerCount)
            report += (count > 1 ? " Too many instances of " : " Missing ") + Object::LookupClassName(classID);
    }
    return report;
}

bool BindManagersAndLoadFile(const std::string& path)
{
    GetEngineServices().setShadersNeedScreenTexture(false);
    ManagerTable& table = GetManagerTable();
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        SetManagerByIndex(slot, nullptr);

    PersistentManager& persistent = GetPersistentManager();
    // Candidate managers by exact class, from the file and from memory. The sets drop an ID that
    // turns up in both.
    std::map<int, std::set<SInt32>> byClass;
    std::vector<SInt32> pathIDs;
    persistent.ListObjectsInFile(path, pathIDs);
    for (SInt32 pathID : pathIDs)
    {
        const SInt32 instanceID = persistent.FindOrAllocateInstanceID(path, pathID);
        const SInt32 classID = persistent.GetStoredClassID(instanceID);
        // The scan ends at the first object that is not a manager, so only managers at the front
        // of the file's list become candidates.
        if (!Object::IsDerivedFromClassID(classID, ClassID_GameManager))
            break;
        byClass[classID].insert(instanceID);
    }
    // Managers already in memory are added so that global managers from an earlier file get their
    // slots back after the table was cleared.
    std::vector<Object*> live;
    Object::FindAllDerivedObjectPointers(ClassID_GameManager, &live);
    for (Object* object : live)
        byClass[object->GetClassID()].insert(object->GetInstanceID());

    // Binding comes before the full read, so the managers are in place while the remaining objects
    // load.
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
    {
        const int classID = table.classIDs[slot];
        if (classID == -1)
            continue;
        auto found = byClass.find(classID);
        if (found == byClass.end() || found->second.empty())
            SetManagerByIndex(slot, CreateDefaultManager(classID));
        else
            SetManagerByIndex(slot, dynamic_object_cast<GameManager>(ResolveInstanceID(*found->second.begin())));
    }
    return persistent.LoadAllObjectsOfFile(path);
}

// A failed load is logged and recorded, yet the remaining steps still run, so the services are
// reset and updated either way. Only the return value tells the caller.
bool LoadSceneDataFile(const std::string& path, std::set<SInt32>& loadedIDs, bool afterLevelSwitch)
{
    const bool failed = BindManagersAndLoadFile(path);
    if (failed)
    {
        ReportLogEntryString("couldn't load scene: " + path, 0, kSaveAndLoadSource, 542, kLogError);
        PlayerRecordFatalLoadFailure("The game cannot go on: its scene '" + path + "' could not be loaded.");
    }

    PersistentManager& persistent = GetPersistentManager();
    persistent.CollectInstanceIDsOfFile(path, loadedIDs);
    // Global managers stay tied to their file; everything else is detached. This must precede
    // DestroyUnreferencedAssets, which takes non-persistent objects as the roots of its walk.
    for (SInt32 id : loadedIDs)
    {
        Object* object = ResolveInstanceID(id);
        if (object == nullptr || !object->IsDerivedFrom(ClassID_GlobalGameManager))
            persistent.DetachObjectFromFile(id, PersistentManager::kDetachKeepRecord);
    }

    const EngineServices& services = GetEngineServices();
    services.resetPlatformInput();
    // Assets of the previous level can be dropped only now, when the new scene's references show
    // which of them are still used.
    if (afterLevelSwitch)
    {
        DestroyUnreferencedAssets();
        services.clearGUITextMeshCache();
        services.releaseAllRenderTextures();
        services.invalidateGfxDeviceState();
        services.collectManagedGarbage();
        services.updateAllParticleEmitters();
        services.updateAllRenderers();
    }
    services.physicsManagerAfterLoad();
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->Update(16);
    services.applyQualityTextureSettings();
    return !failed;
}

// Adds to the set without clearing it. Assets (persistent), objects marked to survive and managers
// are left out.
void CollectSceneObjects(std::set<SInt32>& ids)
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID_EditorExtension, &objects);
    for (Object* object : objects)
        if (!object->IsPersistent() && !HasKeepMark(*object) && !object->IsDerivedFrom(ClassID_GameManager))
            ids.insert(object->GetInstanceID());
}

// Reads the manager table, not the live objects, so a level manager that is bound to no slot is
// not collected.
void CollectLevelManagers(std::set<SInt32>& ids)
{
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
    {
        GameManager* manager = GetManagerByIndex(slot);
        if (manager != nullptr && manager->IsDerivedFrom(ClassID_LevelGameManager))
            ids.insert(manager->GetInstanceID());
    }
}

void DestroyCurrentScene()
{
    GetEngineServices().flushAllCullers();

    // IDs are gathered before anything is deleted, because deleting a game object can remove other
    // objects in the set.
    std::set<SInt32> scene;
    CollectSceneObjects(scene);
    for (SInt32 id : scene)
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->IsDerivedFrom(ClassID_GameObject))
            UnpersistAndDeleteObject(object);
    }
    // Second pass for what did not go with a game object. IDs already deleted give null here, and
    // that null is passed on to UnpersistAndDeleteObject.
    for (SInt32 id : scene)
        UnpersistAndDeleteObject(InstanceIDToObject(id));

    std::set<SInt32> levelManagers;
    CollectLevelManagers(levelManagers);
    for (SInt32 id : levelManagers)
        UnpersistAndDeleteObject(InstanceIDToObject(id));

    GetEngineServices().recreatePhysicsSceneIfEmpty();

    // Leftovers are only logged; nothing more is deleted and the caller is not told.
    std::set<SInt32> left;
    CollectSceneObjects(left);
    if (!left.empty())
        ReportLogEntry("!objects.empty ()", 0, kSaveAndLoadSource, 123, kLogError);
    if (Object::FindAllDerivedObjects(ClassID_LevelGameManager, nullptr) != 0)
        ReportLogEntry("Object::FindAllDerivedObjects (ClassID (LevelGameManager), NULL)", 0, kSaveAndLoadSource, 124,
                       kLogError);
}

// Collects the objects from which use is traced: whatever is not persistent, is marked to survive
// or is a MonoBehaviour. Despite the name, these are kept, not destroyed.
void CollectUnusedAssetRoots(std::set<SInt32>& ids)
{
    GameManager* scriptMapper = GetManagerByIndex(ManagerTable::kScriptMapper);
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID_Object, &objects);
    for (Object* object : objects)
    {
        // The script mapper's tables refer to every registered shader; as a root it would keep
        // alive all that those shaders reference.
        if (object == scriptMapper)
            continue;
        if (!object->IsPersistent() || HasKeepMark(*object) || object->IsDerivedFrom(ClassID_MonoBehaviour))
            ids.insert(object->GetInstanceID());
    }
}

// Mark and sweep: walks the references from the roots, then deletes persistent textures, materials
// and meshes that were not reached. Other classes are walked but never deleted here.
void DestroyUnreferencedAssets()
{
    GarbageCollector collector;
    CollectUnusedAssetRoots(collector.m_Pending);

    std::set<SInt32> reached;
    while (!collector.m_Pending.empty())
    {
        const SInt32 id = *collector.m_Pending.begin();
        collector.m_Pending.erase(collector.m_Pending.begin());
        // Resolving can load an object from its file, so the walk also follows references to
        // assets not yet in memory.
        Object* object = ResolveInstanceID(id);
        if (object == nullptr || collector.m_Visited.count(id) != 0)
            continue;
        // Marked before its fields are walked, so an object that refers to itself is not queued
        // again. If A and B refer to each other, A queues B, B finds A visited, and the loop ends.
        collector.m_Visited.insert(id);
        PPtrRemapTransfer transfer(0);
        transfer.SetGenerateIDFunctor(&collector);
        object->TransferFields(transfer);
        reached.insert(id);
    }

    static const char* const kCollected[] = {"Texture", "Material", "Mesh"};
    for (const char* className : kCollected)
    {
        const int classID = Object::LookupClassIDByName(className);
        if (classID == -1)
            continue;
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(classID, &objects);
        for (Object* object : objects)
        {
            // Deleted without detaching from its file: the next reference reads it again.
            if (reached.count(object->GetInstanceID()) == 0 && object->IsPersistent() && !HasKeepMark(*object))
                delete object;
        }
    }
}

// Deletes in stages: game objects, then other non-managers, each with unmarked objects before
// marked ones, then managers, then whatever is left. Each stage takes a fresh list, because the
// stage before may have removed more than it selected.
void DestroyAllObjects()
{
    DeleteAllOf(AllLiveObjects(),
                [](Object& o) { return o.IsDerivedFrom(ClassID_GameObject) && !HasKeepMark(o); });
    DeleteAllOf(AllLiveObjects(), [](Object& o) { return o.IsDerivedFrom(ClassID_GameObject); });
    DeleteAllOf(AllLiveObjects(),
                [](Object& o) { return !o.IsDerivedFrom(ClassID_GameManager) && !HasKeepMark(o); });
    DeleteAllOf(AllLiveObjects(), [](Object& o) { return !o.IsDerivedFrom(ClassID_GameManager); });

    const EngineServices& services = GetEngineServices();
    services.cleanupRenderBuffers();
    services.releasePassRenderTargets();
    services.cleanupCookieCubemaps();

    PersistentManager* persistent = GetPersistentManagerPtr();
    // Managers go in reverse slot order, down to slot 1; a manager in slot 0 is left to the final
    // sweep.
    for (int slot = ManagerTable::kManagerCount - 1; slot >= 1; slot--)
    {
        GameManager* manager = GetManagerByIndex(slot);
        if (manager == nullptr)
            continue;
        // Detaching needs the instance ID, so it comes before the delete. The persistent manager
        // may be absent, and then this step is skipped.
        if (persistent != nullptr)
            persistent->DetachObjectFromFile(manager->GetInstanceID(), PersistentManager::kDetachKeepRecord);
        delete manager;
        SetManagerByIndex(slot, nullptr);
    }
    DeleteAllOf(AllLiveObjects(), [](Object&) { return true; });
}

// Objects are destroyed while their classes, the shader system and the graphics device still
// exist; changing the order would leave destructors without them.
void CleanupEngine()
{
    DestroyAllObjects();
    ReleaseMessageIdentifierList();
    Object::CleanupAllClasses();
    GetEngineServices().cleanupShaderSystem();
    GetEngineServices().destroyGfxDevice();
}

bool HasKeepMark(const Object& object)
{
    return (object.GetHideFlags() & Object::kDontUnloadHideFlag) != 0;
}
