/*
 * Checks the player's level switching and start-up by running whole batch-mode frames on small
 * scene files that the tests write themselves. A load request is only recorded when it is made;
 * the next PlayerStepFrame carries it out, so the tests ask, step once and then look at the world.
 * Test behaviours write their callbacks as "label:event" into the list behind PlayerTestEvents,
 * which scene writing, loading and stepping share, so it is cleared before a part whose events
 * count. The start-up tests need no scenes: they replace the bundle path service and check which
 * folder is found and what is logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/PlayerLoopTestSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// Describes one object for WriteScene. The default arguments allow short brace lists: {"Plain"} is
// an active root and {"Sleeper", false} an inactive one.
struct SceneObject
{
    SceneObject(const char* objectName, bool isActive = true, const char* parentName = "")
        : name(objectName), active(isActive), parent(parentName)
    {
    }
    std::string name;
    bool active;
    std::string parent; // name of an earlier object of the scene, or none
};

// Compares whole entries, so "Keeper:Update" is not satisfied by "Keeper:LateUpdate" or
// "KeeperChild:Update".
bool Has(const std::vector<std::string>& events, const std::string& event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Level index 0 is read from mainData and a higher index n from the file level(n-1): index 2 loads
// level1, which holds Third. The object names therefore tell which file was read.
class LevelSwitchTest : public PlayerWorldTest
{
protected:
    void SetUp() override
    {
        PlayerWorldTest::SetUp();
        // The fourth scene is listed but gets no file below, which gives the tests an index inside
        // the list that still cannot be loaded.
        GetBuildSettings().SetLevels({"Assets/Scenes/Start.scene", "Assets/Scenes/Second.scene",
                                      "Assets/Scenes/Third.scene", "Assets/Scenes/NotBuilt.scene"});
        GetBuildSettings().OnAfterLoad(0);
        // A parent has to stand before its child, because WriteScene looks it up among the objects
        // already made.
        WriteScene("mainData", {{"Keeper"}, {"KeeperChild", true, "Keeper"}, {"Sleeper", false}, {"Plain"}});
        WriteScene("level0", {{"Second"}});
        WriteScene("level1", {{"Third"}});
    }

    // A scene file of game objects, each with a transform and a test behaviour labelled with
    // its name, written from live objects that are destroyed again.
    void WriteScene(const std::string& file, const std::vector<SceneObject>& objects)
    {
        DataFileWriter writer;
        std::vector<GameObject*> made;
        // Path IDs run on through the whole file, three for each object: the first object takes 1,
        // 2 and 3, the second 4, 5 and 6.
        SInt32 pathID = 1;
        for (const SceneObject& o : objects)
        {
            GameObject* go = new GameObject();
            go->SetName(o.name);
            Transform* transform = new Transform();
            go->AddComponentInternal(transform);
            PlayerLoopTestBehaviour* behaviour = new PlayerLoopTestBehaviour();
            behaviour->m_Label = o.name;
            go->AddComponentInternal(behaviour);
            if (!o.parent.empty())
            {
                // With no match the object stays a root. The loop does not stop at a match, so of
                // two objects with the same name the later one becomes the parent.
                for (GameObject* parent : made)
                    if (parent->GetName() == o.parent)
                        transform->SetParent(parent->QueryComponent<Transform>());
            }
            if (!o.active)
                go->Deactivate();
            made.push_back(go);
            writer.AddObject(*go, pathID++);
            writer.AddObject(*transform, pathID++);
            writer.AddObject(*behaviour, pathID++);
        }
        // ASSERT_TRUE returns from the function it stands in, so WriteScene has to return void.
        ASSERT_TRUE(writer.WriteToFile(JoinPath(m_Folder, file)));
        // A transform takes its children with it.
        std::vector<SInt32> ids;
        // Deleting Keeper also deletes KeeperChild, which would leave a stale pointer in made. The
        // IDs are therefore collected while all objects still live, and each is looked up again
        // just before its deletion.
        for (GameObject* go : made)
            ids.push_back(go->GetInstanceID());
        for (SInt32 id : ids)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        // Events left by making and deleting the live objects must not be taken for those of the
        // test.
        PlayerTestEvents().clear();
    }

    // Hands a null game object on as null, so callers have to make sure the object was found
    // before they use the result.
    static PlayerLoopTestBehaviour* BehaviourOf(GameObject* go)
    {
        return go != nullptr ? go->QueryComponent<PlayerLoopTestBehaviour>() : nullptr;
    }
};

TEST_F(LevelSwitchTest, TwoRequestsInOneFrameLoadOnlyTheSecondAndKeptObjectsSurviveWithWhatTheyOwn)
{
    PlayerLoadFirstScene();
    GameObject* keeper = FindGameObject("Keeper");
    GameObject* child = FindGameObject("KeeperChild");
    GameObject* sleeper = FindGameObject("Sleeper");
    ASSERT_NE(keeper, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(sleeper, nullptr);
    ASSERT_NE(FindGameObject("Plain"), nullptr);
    // The IDs allow a check in both directions after the switch: the name must lead to the old
    // address, and so must the old ID.
    const SInt32 keeperID = keeper->GetInstanceID();
    const SInt32 childBehaviourID = BehaviourOf(child)->GetInstanceID();
    const SInt32 sleeperID = sleeper->GetInstanceID();

    // KeeperChild gets no mark, so that its survival can only come from Keeper. The null call
    // checks that having nothing to keep is accepted.
    MarkDontDestroyOnLoad(keeper);
    MarkDontDestroyOnLoad(sleeper);
    MarkDontDestroyOnLoad(nullptr);
    // Something that carried the keep mark before the switch keeps it afterwards.
    BehaviourOf(child)->Object::SetHideFlags(Object::kDontUnloadHideFlag);

    // The later request replaces the earlier one. Until a frame runs, level 0 stays the loaded
    // level in both index and name.
    PlayerLoadLevelByIndex(1);
    PlayerLoadLevelByIndex(2);
    EXPECT_TRUE(PlayerIsLevelLoadPending());
    EXPECT_EQ(PlayerGetLoadedLevel(), 0);
    EXPECT_EQ(PlayerGetLoadedLevelName(), "Start");

    PlayerStepFrame(true);
    const std::vector<std::string> events = PlayerTestEvents();

    EXPECT_FALSE(PlayerIsLevelLoadPending());
    EXPECT_EQ(PlayerGetLoadedLevel(), 2);
    EXPECT_EQ(PlayerGetLoadedLevelName(), "Third");
    // Second would be here if level 1 had been loaded on the way to level 2; Plain was in the old
    // level without a mark.
    EXPECT_EQ(FindGameObject("Second"), nullptr);
    EXPECT_EQ(FindGameObject("Plain"), nullptr);
    ASSERT_NE(FindGameObject("Third"), nullptr);

    // The kept objects are the same objects; the child survives through its parent.
    ASSERT_EQ(FindGameObject("Keeper"), keeper);
    ASSERT_EQ(InstanceIDToObject(keeperID), keeper);
    ASSERT_EQ(FindGameObject("KeeperChild"), child);
    ASSERT_EQ(InstanceIDToObject(sleeperID), sleeper);
    EXPECT_EQ(child->QueryComponent<Transform>()->GetParent(), keeper->QueryComponent<Transform>());
    EXPECT_TRUE(keeper->IsActive());
    EXPECT_TRUE(child->IsActive());
    EXPECT_FALSE(sleeper->IsActive());

    // The marks of this switch are gone; the earlier one stays.
    EXPECT_EQ(keeper->GetHideFlags() & Object::kDontUnloadHideFlag, 0);
    EXPECT_EQ(BehaviourOf(keeper)->GetHideFlags() & Object::kDontUnloadHideFlag, 0);
    EXPECT_NE(InstanceIDToObject(childBehaviourID)->GetHideFlags() & Object::kDontUnloadHideFlag, 0);

    // Every active game object of the new scene and of the survivors hears of level 2 before
    // the frame's first Update; the inactive survivor does not.
    const std::vector<std::string> messages = {"Keeper:OnLevelWasLoaded:2", "KeeperChild:OnLevelWasLoaded:2",
                                               "Third:OnLevelWasLoaded:2"};
    for (const std::string& message : messages)
        EXPECT_TRUE(Has(events, message)) << message;
    // Exactly three such entries: Sleeper got none, and no object heard of the level twice.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.find("OnLevelWasLoaded") != std::string::npos; }),
              3);
    // The colon matters: ":Update" does not match "Keeper:LateUpdate" or "Keeper:FixedUpdate".
    const auto firstUpdate = std::find_if(events.begin(), events.end(),
                                          [](const std::string& e) { return e.find(":Update") != std::string::npos; });
    // A missing message yields end(), which is not before firstUpdate, so it fails here as well.
    for (const std::string& message : messages)
        EXPECT_LT(std::find(events.begin(), events.end(), message), firstUpdate);

    // The survivors left the old level's managers and joined the new ones.
    for (const char* update : {"Keeper:Update", "KeeperChild:Update", "Third:Update", "Keeper:LateUpdate"})
        EXPECT_TRUE(Has(events, update)) << update;
    for (const char* gone : {"Plain:Update", "Second:Update", "Sleeper:Update"})
        EXPECT_FALSE(Has(events, gone)) << gone;
}

// Level names are matched without regard to case, so "START" finds Start.scene. That it is already
// loaded does not make the request void.
TEST_F(LevelSwitchTest, RequestingTheLoadedLevelReloadsItAndAKeptObjectIsKeptAgain)
{
    PlayerLoadFirstScene();
    GameObject* keeper = FindGameObject("Keeper");
    // The old Plain is destroyed by the reload, so only its ID is kept for the comparison.
    const SInt32 plainBefore = FindGameObject("Plain")->GetInstanceID();
    MarkDontDestroyOnLoad(keeper);

    PlayerLoadLevelByName("START");
    PlayerStepFrame(true);
    // The scene was destroyed and read again: a new Plain, and the file's Keeper next to the
    // kept one.
    ASSERT_NE(FindGameObject("Plain"), nullptr);
    EXPECT_NE(FindGameObject("Plain")->GetInstanceID(), plainBefore);
    EXPECT_EQ(InstanceIDToObject(keeper->GetInstanceID()), keeper);
    // FindGameObject gives a single object for a name, so the two Keepers are counted over all
    // game objects.
    std::vector<Object*> all;
    Object::FindAllDerivedObjectPointers(ClassID_GameObject, &all);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](Object* o) { return o->GetName() == "Keeper"; }), 2);

    PlayerTestEvents().clear();
    // There is no new call to MarkDontDestroyOnLoad: the first one has to hold for this second
    // switch too, although the hide flag is dropped after a switch.
    PlayerLoadLevelByIndex(1);
    PlayerStepFrame(true);
    EXPECT_EQ(InstanceIDToObject(keeper->GetInstanceID()), keeper);
    EXPECT_TRUE(Has(PlayerTestEvents(), "Keeper:OnLevelWasLoaded:1"));
    EXPECT_TRUE(Has(PlayerTestEvents(), "Second:OnLevelWasLoaded:1"));
    EXPECT_EQ(FindGameObject("Plain"), nullptr);
}

// A valid request for Second is made first. Each bad request after it has to be reported without
// replacing it.
TEST_F(LevelSwitchTest, RequestsForLevelsThatWereNotBuiltAreReportedAndLeaveThePendingRequest)
{
    PlayerLoadFirstScene();
    PlayerLoadLevelByName("second");
    ASSERT_TRUE(PlayerIsLevelLoadPending());

    const std::string advice = " couldn't be loaded because it is not added to the build settings.\nTo add a level to "
                               "the build settings use the menu File->Build Settings...";
    struct Case
    {
        // Not used when name is set.
        int index;
        const char* name; // by name when set
        std::string message;
    };
    const Case cases[] = {
        {4, nullptr, "Level 4" + advice}, // past the end
        {-1, nullptr, "Level -1" + advice},
        {3, nullptr, "Level 3" + advice}, // listed, but its file was never built
        {0, "Nowhere", "Level Nowhere" + advice},
        {0, "", "Level " + advice},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so a message from an earlier case cannot satisfy this one.
        LogCapture log;
        if (c.name != nullptr)
            PlayerLoadLevelByName(c.name);
        else
            PlayerLoadLevelByIndex(c.index);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(log.Contains("Runtime/Misc/Player")) << log.Text();
    }
    // The level without a file still counts, so index 3 lies inside the list and fails only for
    // want of its file.
    EXPECT_EQ(PlayerGetLevelCount(), 4);
    PlayerStepFrame(true);
    EXPECT_EQ(PlayerGetLoadedLevel(), 1);
    EXPECT_NE(FindGameObject("Second"), nullptr);
}

// The request comes from Second's Update in the very frame that loaded level 1. The switch of that
// frame is over by then, so level 2 has to wait for the next step.
TEST_F(LevelSwitchTest, ARequestFromOnLevelWasLoadedRunsAtTheNextFrame)
{
    PlayerLoadFirstScene();
    PlayerLoadLevelByIndex(1);
    // Static so that the hook can reach it without a capture, and set again below because a static
    // keeps its value when the test is repeated in one process.
    static bool s_Requested = false;
    s_Requested = false;
    PlayerLoopTestBehaviour::s_OnUpdate = [](PlayerLoopTestBehaviour& self)
    {
        if (self.m_Label == "Second" && !s_Requested)
        {
            s_Requested = true;
            PlayerLoadLevelByIndex(2);
        }
    };
    PlayerStepFrame(true);
    EXPECT_EQ(PlayerGetLoadedLevel(), 1);
    EXPECT_TRUE(PlayerIsLevelLoadPending());
    PlayerStepFrame(true);
    EXPECT_EQ(PlayerGetLoadedLevel(), 2);
    EXPECT_NE(FindGameObject("Third"), nullptr);
    EXPECT_EQ(FindGameObject("Second"), nullptr);
}

// Input held across a level switch is dropped: the new level's scripts see resting axes, no
// held keys and no joystick deflection. A frame without a switch keeps it.
TEST_F(LevelSwitchTest, TheSwitchResetsInputBeforeTheScriptsSeeIt)
{
    PlayerLoadFirstScene();
    struct Seen
    {
        float horizontal;
        bool keyHeld;
        float joystick;
        float mouseX;
    };
    // What the first behaviour to update sees, once per frame.
    static std::vector<Seen> s_Seen;
    static int s_LastFrame;
    s_Seen.clear();
    // Differs from any frame number the hook can meet first, so the first frame is recorded.
    s_LastFrame = -1;
    PlayerLoopTestBehaviour::s_OnUpdate = [](PlayerLoopTestBehaviour&)
    {
        const int frame = GetTimeManager()->GetFrameCount();
        // The hook runs for every updating behaviour, three of them in the first level. Only the
        // first in a frame adds an entry, so two frames give two entries.
        if (frame == s_LastFrame)
            return;
        s_LastFrame = frame;
        InputManager& input = *GetInputManager();
        s_Seen.push_back({input.GetAxis("Horizontal"), input.GetKey(KeyNameToKeyCode("a")),
                          input.GetJoystickAxis(1, 0), input.GetMouseDelta(0)});
    };
    const auto hold = []
    {
        InputManager& input = *GetInputManager();
        // By reference, so that the manager's own axis is changed and not a copy.
        for (InputAxis& axis : input.GetAxes())
            if (axis.m_Name == "Horizontal")
                axis.SetValues(0.75f, 1.0f);
        input.SetKeyState(KeyNameToKeyCode("a"), true);
        input.SetJoystickAxis(1, 0, 0.5f);
        input.SetMouseDelta(3.0f, 0.0f, 0.0f);
    };

    hold();
    PlayerStepFrame(true);
    // Input is set again right before the switch frame. Otherwise the zeros seen there could come
    // from the passing of a frame and not from the switch.
    hold();
    PlayerLoadLevelByIndex(1);
    PlayerStepFrame(true);
    ASSERT_EQ(PlayerGetLoadedLevel(), 1);

    ASSERT_EQ(s_Seen.size(), 2u);
    // Only a value other than zero is asked for, since the exact axis value after a frame is not
    // what this test is about.
    EXPECT_NE(s_Seen[0].horizontal, 0.0f);
    EXPECT_TRUE(s_Seen[0].keyHeld);
    EXPECT_EQ(s_Seen[0].joystick, 0.5f);
    EXPECT_EQ(s_Seen[0].mouseX, 3.0f);

    EXPECT_EQ(s_Seen[1].horizontal, 0.0f);
    EXPECT_FALSE(s_Seen[1].keyHeld);
    EXPECT_EQ(s_Seen[1].joystick, 0.0f);
    EXPECT_EQ(s_Seen[1].mouseX, 0.0f);
}

// ---------------------------------------------------------------------------
// Start-up

class PlayerStartupTest : public PlayerWorldTest
{
protected:
    void SetUp() override
    {
        PlayerWorldTest::SetUp();
        // Nothing is created at this path here, so the bundle has no data until a test puts some
        // there. The path is static because the service lambda captures nothing.
        s_Bundle = JoinPath(m_Folder, "Game.app");
        InstallSeam<PlayerLoopServices>().getApplicationBundlePath = [] { return s_Bundle; };
    }
    // The content is no real scene; the folder lookup is satisfied by a regular file with this
    // name.
    void MakeMainData(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(JoinPath(folder, "mainData")) << "data";
    }
    static inline std::string s_Bundle;
};

TEST_F(PlayerStartupTest, TheDataFolderInsideTheBundleWinsOverTheOneBesideIt)
{
    const std::string inside = JoinPath(s_Bundle, "Contents/Data");
    const std::string beside = JoinPath(m_Folder, "Data");
    EXPECT_EQ(PlayerFindDataFolder(), "");
    MakeMainData(beside);
    EXPECT_EQ(PlayerFindDataFolder(), beside);
    MakeMainData(inside);
    EXPECT_EQ(PlayerFindDataFolder(), inside);
    // With the outer folder gone, the inner one has to be found on its own, not just preferred.
    std::filesystem::remove_all(beside);
    EXPECT_EQ(PlayerFindDataFolder(), inside);
    // A folder named "mainData" is no data file.
    std::filesystem::remove_all(inside);
    std::filesystem::create_directories(JoinPath(inside, "mainData"));
    EXPECT_EQ(PlayerFindDataFolder(), "");
}

TEST_F(PlayerStartupTest, StartupStopsWithTheShellsLineWhenNoDataFolderOrNoMainDataIsFound)
{
    std::string line;
    // The reason for the failure comes back in line, ready for the shell to show.
    EXPECT_FALSE(PlayerRunStartup(true, kReproductionLogNone, line));
    EXPECT_EQ(line, "Failed to locate data folder");

    LogCapture log;
    // A failed start must not create or replace the persistent manager, so the pointer is compared
    // before and after.
    PersistentManager* before = GetPersistentManagerPtr();
    EXPECT_FALSE(PlayerInitEngineNoGraphics(JoinPath(m_Folder, "Empty"), JoinPath(s_Bundle, "Contents")));
    // The whole text is compared, so the start may log nothing beyond these two lines.
    EXPECT_EQ(log.Text(), "Player: init engine\nNo mainData file was found, quitting player!\n");
    EXPECT_EQ(GetPersistentManagerPtr(), before);
}
} // namespace
