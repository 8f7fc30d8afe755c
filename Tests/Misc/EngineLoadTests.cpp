// Engine start-up, scene loading, level switches and shutdown over data files written by
// the data-file writer. These tests share the process-wide engine state, so they run in a
// process of their own (see Tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// The Transform is the first component added, so callers can fetch it as component index 0. The
// caller has to see to the object's destruction.
GameObject* MakeGameObject(const std::string& name)
{
    GameObject* go = new GameObject();
    go->SetName(name);
    go->AddComponentInternal(new Transform());
    return go;
}

// Writes "mainData" (the global managers at path IDs slot + 1, then a scene) and "level0"
// (the file of level 1).
struct GameFolder
{
    // Has to stay ahead of folder: members are initialised in declaration order, and folder takes
    // its value from temp.Path().
    TempFolder temp{"engine"};
    const std::string& folder = temp.Path();

    // Global managers by slot, created for writing and destroyed afterwards.
    void WriteMainData(const std::vector<int>& slots, const std::map<int, int>& classAtSlot = {})
    {
        // Keeps the managers until the file is written; they are destroyed at the end of the
        // function.
        std::vector<Object*> made;
        DataFileWriter writer;
        for (int slot : slots)
        {
            auto replaced = classAtSlot.find(slot);
            // classAtSlot puts an object of another class at a slot's path ID. Without an entry
            // the slot gets the class that its manager name stands for.
            const int classID =
                replaced != classAtSlot.end() ? replaced->second : Object::LookupClassIDByName(GetManagerClassName(slot));
            Object* manager = Object::CreateInstanceOfClass(classID, 0);
            ASSERT_NE(manager, nullptr) << GetManagerClassName(slot);
            manager->ResetToDefaults();
            // Gives the build two levels, so that index 1 is valid for GetLevelFileName and the
            // level switch. Index 0 is the scene inside "mainData" itself.
            if (BuildSettings* build = dynamic_object_cast<BuildSettings>(manager))
                build->SetLevels({"Assets/First.scene", "Assets/Second.scene"});
            made.push_back(manager);
            writer.AddObject(*manager, slot + 1);
        }
        GameObject* old = MakeGameObject("Old");
        // The scene's path IDs must not meet those of the managers, which take slot + 1; slot 11,
        // for example, is written at 12.
        writer.AddObject(*old, 100);
        writer.AddObject(*old->GetComponentAtIndex(0), 101);
        ASSERT_TRUE(writer.WriteToFile(folder + "/mainData"));
        // The originals must be gone before a test loads the file. Otherwise FindGameObject("Old")
        // could find the written object instead of the loaded one, and the count of TimeManagers
        // after a preload would not be 0.
        UnpersistAndDeleteObject(old);
        for (Object* o : made)
            UnpersistAndDeleteObject(o);
    }

    void WriteFirstLevel()
    {
        // No managers go into this file, only one game object and its Transform, so path IDs can
        // start at 1.
        DataFileWriter writer;
        GameObject* fresh = MakeGameObject("New");
        writer.AddObject(*fresh, 1);
        writer.AddObject(*fresh->GetComponentAtIndex(0), 2);
        ASSERT_TRUE(writer.WriteToFile(folder + "/level0"));
        UnpersistAndDeleteObject(fresh);
    }
};

// Ascending from 0 without gaps, so the position in the vector equals the slot. The test of
// missing managers relies on this when it erases by slot number.
std::vector<int> AllGlobalSlots()
{
    std::vector<int> slots;
    for (int slot = 0; slot < ManagerTable::kGlobalManagerCount; slot++)
        slots.push_back(slot);
    return slots;
}

// Answers the first object with that name, or null. The cast holds because the search returns only
// GameObject and classes derived from it.
GameObject* FindGameObject(const std::string& name)
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID_GameObject, &objects);
    for (Object* object : objects)
        if (object->GetName() == name)
            return static_cast<GameObject*>(object);
    return nullptr;
}

// A persistent manager and a started engine for one test; the engine's objects are
// destroyed when the test ends so the next test starts from the same empty state.
class EngineLoad : public testing::Test
{
protected:
    void SetUp() override { InitializeEngine(); }
    // Objects go first, while the persistent manager behind the installed hooks still exists. A
    // test that never called OpenGame leaves m_Persistent null, and deleting null does nothing.
    void TearDown() override
    {
        DestroyAllObjects();
        delete m_Persistent;
    }
    // Called after the data files are written and before the first preload. The hooks connect the
    // object system to this persistent manager.
    void OpenGame(const std::string& folder)
    {
        m_Persistent = new PathNamePersistentManager(folder, 0, 2);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    }
    PathNamePersistentManager* m_Persistent = nullptr;
};

TEST_F(EngineLoad, PreloadBindsTheFiveManagersInOrder)
{
    GameFolder game;
    game.WriteMainData(AllGlobalSlots());
    OpenGame(game.folder);
    // An empty string means success; a failure comes back as the message text.
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "");
    for (int slot : {0, 1, 11, 6, 13})
    {
        ASSERT_NE(GetManagerByIndex(slot), nullptr) << slot;
        EXPECT_EQ(GetManagerByIndex(slot)->GetOwnClassName(), GetManagerClassName(slot));
    }
    // The preload reads nothing else.
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kTimeManager), nullptr);
    // The file does hold a TimeManager, so a count of 0 shows that it was not even read, rather
    // than read and left unbound.
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID_TimeManager, nullptr), 0);
}

TEST_F(EngineLoad, PreloadFailsOnAManagerOfTheWrongClass)
{
    GameFolder game;
    // Path ID 12 (slot 11, BuildSettings) holds an InputManager.
    game.WriteMainData(AllGlobalSlots(), {{ManagerTable::kBuildSettings, ClassID_InputManager}});
    OpenGame(game.folder);
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "Could not preload global game manager!\nRebuild the player!\n");
    // A failed preload does not clear the table: PlayerSettings stays bound while the slot with
    // the wrong class stays empty.
    EXPECT_NE(GetManagerByIndex(ManagerTable::kPlayerSettings), nullptr);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kBuildSettings), nullptr);
}

TEST_F(EngineLoad, MissingManagersGetDefaultsAndDuplicatesAreReported)
{
    GameFolder game;
    std::vector<int> slots = AllGlobalSlots();
    // Leaves a hole at the PhysicsManager's path ID; the other managers keep theirs, because each
    // ID comes from the slot and not from the position in the list.
    slots.erase(slots.begin() + ManagerTable::kPhysicsManager);
    game.WriteMainData(slots);
    OpenGame(game.folder);
    ASSERT_EQ(PreloadGlobalManagers("mainData"), "");
    ASSERT_TRUE(InitializeEngineGraphics(true));
    EXPECT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    GameManager* physics = GetManagerByIndex(ManagerTable::kPhysicsManager);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->GetName(), "PhysicsManager");
    EXPECT_FALSE(physics->IsPersistent());
    for (int slot = 0; slot < ManagerTable::kGlobalManagerCount; slot++)
        EXPECT_NE(GetManagerByIndex(slot), nullptr) << slot;

    // Creating a second instance is enough for the check to complain. It also empties the slot
    // instead of choosing one of the two, and passes again once a single instance is left.
    TimeManager* second = new TimeManager();
    EXPECT_EQ(CheckGlobalManagerTable(), " Too many instances of TimeManager");
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kTimeManager), nullptr);
    UnpersistAndDeleteObject(second);
    EXPECT_EQ(CheckGlobalManagerTable(), "");
}

// The callback is scheduled without user data, so it counts in a global. Each test that uses it
// sets it to 0 before scheduling.
int gAfterLoadCalls;
void CountAfterLoad(Object*, void*)
{
    gAfterLoadCalls++;
}

TEST_F(EngineLoad, FirstSceneAndLevelSwitch)
{
    GameFolder game;
    game.WriteMainData(AllGlobalSlots());
    game.WriteFirstLevel();
    OpenGame(game.folder);
    ASSERT_EQ(PreloadGlobalManagers("mainData"), "");
    ASSERT_TRUE(InitializeEngineGraphics(true));
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");

    std::set<SInt32> ids;
    EXPECT_TRUE(LoadSceneDataFile("mainData", ids, false));
    GameObject* old = FindGameObject("Old");
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->IsPersistent()); // scene objects become run-time objects
    EXPECT_TRUE(GetManagerByIndex(ManagerTable::kTimeManager)->IsPersistent());
    ASSERT_NE(GetManagerByIndex(ManagerTable::kBehaviourManager), nullptr);
    // Remembered as an ID because the object is about to be destroyed. An ID can still be looked
    // up afterwards, where a stale pointer could not be used.
    const SInt32 oldLevelManager = GetManagerByIndex(ManagerTable::kBehaviourManager)->GetInstanceID();

    GameObject* kept = MakeGameObject("Kept");
    kept->SetHideFlags(Object::kDontUnloadHideFlag);
    const SInt32 oldID = old->GetInstanceID();
    const SInt32 oldTransformID = old->GetComponentAtIndex(0)->GetInstanceID();

    // Takes the scene's objects and the level's BehaviourManager, whose slot becomes null, but
    // leaves global managers such as the TimeManager and objects with the keep flag.
    DestroyCurrentScene();
    EXPECT_EQ(InstanceIDToObject(oldID), nullptr);
    EXPECT_EQ(InstanceIDToObject(oldTransformID), nullptr);
    EXPECT_EQ(FindGameObject("Kept"), kept);
    EXPECT_EQ(InstanceIDToObject(oldLevelManager), nullptr);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kBehaviourManager), nullptr);
    EXPECT_NE(GetManagerByIndex(ManagerTable::kTimeManager), nullptr);
    // With the flag gone "Kept" is an ordinary object, and it still exists after the load below:
    // removing old objects is the work of DestroyCurrentScene, not of LoadSceneDataFile.
    kept->SetHideFlags(0);

    gAfterLoadCalls = 0;
    // The target has to outlive the scene, since a call whose target is gone is dropped without
    // running; the TimeManager does. The test never runs a pass itself, so a count of 1 means that
    // the load ran it.
    GetDelayedCallManager()->ScheduleCall(CountAfterLoad, GetManagerByIndex(ManagerTable::kTimeManager)->GetInstanceID(), 0.0f, nullptr, 0.0f, nullptr, 16);
    std::set<SInt32> levelIDs;
    EXPECT_TRUE(LoadSceneDataFile(GetBuildSettings().GetLevelFileName(1), levelIDs, true));
    EXPECT_EQ(gAfterLoadCalls, 1);
    EXPECT_NE(FindGameObject("New"), nullptr);
    EXPECT_EQ(FindGameObject("Kept"), kept);
    ASSERT_NE(GetManagerByIndex(ManagerTable::kBehaviourManager), nullptr);
    EXPECT_NE(GetManagerByIndex(ManagerTable::kBehaviourManager)->GetInstanceID(), oldLevelManager);
}

// Renderers kept through a level switch, by a request to keep them or by their hide flag
// alone, held nodes of the old level's scene: moved or disabled afterwards they must not
// reach those, and they are drawn in the new level's scene.
TEST_F(EngineLoad, RenderersKeptThroughALevelSwitchJoinTheNewScene)
{
    GameFolder game;
    game.WriteMainData(AllGlobalSlots());
    game.WriteFirstLevel();
    OpenGame(game.folder);
    // This test switches levels through the player functions, which keep their own process-wide
    // folder and level state. Both are set here and put back at the end, so that later tests do
    // not inherit them.
    SetPlayerDataFolder(game.folder);
    ResetPlayerLevelState();
    ASSERT_EQ(PreloadGlobalManagers("mainData"), "");
    ASSERT_TRUE(InitializeEngineGraphics(true));
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    std::set<SInt32> ids;
    ASSERT_TRUE(LoadSceneDataFile("mainData", ids, false));

    std::vector<MeshRenderer*> kept;
    for (const char* name : {"requested", "flagged"})
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform", "MeshRenderer"});
        kept.push_back(go->QueryComponent<MeshRenderer>());
    }
    // One renderer for each way of being kept: the first by request, the second by its hide flag
    // alone.
    MarkDontDestroyOnLoad(kept[0]->GetGameObject());
    kept[1]->GetGameObject()->SetHideFlags(Object::kDontUnloadHideFlag);
    Renderer::UpdateAllRenderers();
    const Zorva::Scene* oldScene = GetScene();
    ASSERT_NE(oldScene, nullptr);
    // The baseline: the update gave each of the two renderers a node. "Old" has only a Transform
    // and adds none.
    ASSERT_EQ(oldScene->GetNodeCount(), 2);

    PlayerLoadLevelByIndex(1);
    PlayerExecutePendingLevelLoad();
    ASSERT_NE(FindGameObject("New"), nullptr);
    // Fetched again after the switch; oldScene belongs to the level that was left and is not
    // touched from here on.
    Zorva::Scene* scene = GetScene();
    ASSERT_NE(scene, nullptr);
    for (MeshRenderer* renderer : kept)
    {
        SCOPED_TRACE(renderer->GetName());
        // Moving comes before the update on purpose: at this point a renderer still holding a node
        // of the old scene would reach into it.
        renderer->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
    }
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(scene->GetNodeCount(), 2);
    for (MeshRenderer* renderer : kept)
    {
        SCOPED_TRACE(renderer->GetName());
        ASSERT_NE(renderer->GetSceneNode(), nullptr);
        // Both directions must agree: the node the renderer holds is the one the new scene finds
        // under its instance ID. The bounds centre at y = 3 shows that the node also follows the
        // move made above.
        EXPECT_EQ(scene->FindNode(renderer->GetInstanceID()), renderer->GetSceneNode());
        EXPECT_EQ(renderer->GetSceneNode()->bounds.m_Center.y, 3.0f);
        // Disabling takes the node out at once, without another update, so the count goes from 2
        // to 0 over this loop.
        renderer->SetEnabled(false);
        EXPECT_EQ(scene->FindNode(renderer->GetInstanceID()), nullptr);
    }
    EXPECT_EQ(scene->GetNodeCount(), 0);
    SetPlayerDataFolder("");
    ResetPlayerLevelState();
}

TEST_F(EngineLoad, ASceneFileThatCannotBeOpenedIsReportedAndLeavesAnEmptyScene)
{
    GameFolder game;
    game.WriteMainData(AllGlobalSlots());
    OpenGame(game.folder);
    ASSERT_EQ(PreloadGlobalManagers("mainData"), "");
    ASSERT_TRUE(InitializeEngineGraphics(true));
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");

    gAfterLoadCalls = 0;
    GetDelayedCallManager()->ScheduleCall(CountAfterLoad, GetManagerByIndex(ManagerTable::kTimeManager)->GetInstanceID(), 0.0f, nullptr, 0.0f, nullptr, 16);
    LogCapture capture;
    // Same order as in a real switch: the old scene is gone before the new file is tried, so a
    // failed load has nothing to fall back on.
    DestroyCurrentScene();
    std::set<SInt32> ids;
    EXPECT_FALSE(LoadSceneDataFile("level7", ids, true));
    EXPECT_TRUE(capture.Contains("couldn't load scene: level7 (Filename: Runtime/Misc/SaveAndLoadHelper Line: 542)"));
    // The failed load still finishes its last steps: the after-load call runs once and the level's
    // BehaviourManager is created, leaving a usable scene without game objects.
    EXPECT_EQ(gAfterLoadCalls, 1);
    EXPECT_NE(GetManagerByIndex(ManagerTable::kBehaviourManager), nullptr);
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID_GameObject, nullptr), 0);
}

} // namespace

// Shutdown destroys every object, PlayerSettings last, and runs the clean-up callbacks. It
// tears the class registry down, so it runs in a process of its own.
TEST(EngineShutdown, DestroysEverythingWithPlayerSettingsLast)
{
    GameFolder game;
    game.WriteMainData(AllGlobalSlots());
    // Set up by hand instead of through the EngineLoad fixture, whose TearDown would call
    // DestroyAllObjects again after CleanupEngine.
    PathNamePersistentManager* persistent = new PathNamePersistentManager(game.folder, 0, 2);
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    InitializeEngine();
    ASSERT_EQ(PreloadGlobalManagers("mainData"), "");
    ASSERT_TRUE(InitializeEngineGraphics(true));
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    std::set<SInt32> ids;
    ASSERT_TRUE(LoadSceneDataFile("mainData", ids, false));
    // Makes sure that there is something to destroy; without it the count of 0 below would also
    // hold for an engine that loaded nothing.
    EXPECT_GT(Object::FindAllDerivedObjects(ClassID_Object, nullptr), 20);

    const SInt32 playerSettings = GetManagerByIndex(ManagerTable::kPlayerSettings)->GetInstanceID();
    DestroyAllObjects();
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID_Object, nullptr), 0);
    EXPECT_EQ(InstanceIDToObject(playerSettings), nullptr);
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        EXPECT_EQ(GetManagerByIndex(slot), nullptr);
    // Comes after the checks, because they still look up classes and slots, and before the
    // persistent manager is deleted.
    CleanupEngine();
    delete persistent;
}
