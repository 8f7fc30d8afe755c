#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Misc/PlayerLoopTestSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// A game folder with the bundle layout under root: "mainData" holds every global manager (at
// path ID slot + 1) and a scene with a "Starter" behaviour; "level0" holds a "Finisher".
void WriteGameBundle(const std::string& root)
{
    const std::string data = JoinPath(root, "Game.app/Contents/Data");
    std::filesystem::create_directories(data);

    auto addScene = [](DataFileWriter& writer, const char* label, SInt32 pathID, std::vector<SInt32>& made)
    {
        GameObject* go = new GameObject();
        go->SetName(label);
        PlayerLoopTestBehaviour* behaviour = new PlayerLoopTestBehaviour();
        behaviour->m_Label = label;
        go->AddComponentInternal(behaviour);
        writer.AddObject(*go, pathID);
        writer.AddObject(*behaviour, pathID + 1);
        made.push_back(go->GetInstanceID());
    };
    std::vector<SInt32> made;
    DataFileWriter main;
    for (int slot = 0; slot < ManagerTable::kGlobalManagerCount; slot++)
    {
        Object* manager = Object::CreateInstanceOfClass(Object::LookupClassIDByName(GetManagerClassName(slot)), 0);
        if (manager == nullptr)
            continue;
        manager->ResetToDefaults();
        if (BuildSettings* build = dynamic_object_cast<BuildSettings>(manager))
            build->SetLevels({"Assets/Start.scene", "Assets/Finish.scene"});
        made.push_back(manager->GetInstanceID());
        main.AddObject(*manager, slot + 1);
    }
    addScene(main, "Starter", 100, made);
    main.WriteToFile(JoinPath(data, "mainData"));
    DataFileWriter level;
    addScene(level, "Finisher", 1, made);
    level.WriteToFile(JoinPath(data, "level0"));
    for (SInt32 id : made)
        UnpersistAndDeleteObject(InstanceIDToObject(id));
}

std::string gShellRoot;

// The shell's loop in a child process; the exit status says what went wrong.
void RunShellAndExit()
{
    InstallSeam<PlayerLoopServices>().getApplicationBundlePath = [] { return JoinPath(gShellRoot, "Game.app"); };
    // The start-up makes the persistent manager; the object core reaches it as in the player.
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    PlayerLoopTestBehaviour::s_OnUpdate = [](PlayerLoopTestBehaviour& self)
    {
        if (self.m_Label == "Starter")
            PlayerLoadLevelByName("finish");
        else
            GetInputManager()->SetShouldQuit(true);
    };
    std::string line;
    if (!PlayerRunStartup(true, kReproductionLogRecord, line))
    {
        fprintf(stderr, "start-up failed: %s\n", line.c_str());
        _exit(1);
    }
    int frames = 0;
    for (;;)
    {
        PlayerStepFrame(true);
        frames++;
        if (PlayerIsQuitRequested() && PlayerCleanUpAndQuit(true, false))
            break;
        if (frames == 10)
            _exit(2);
    }
    const std::vector<std::string> expected = {"Starter:Update",  "Starter:LateUpdate",  "Finisher:OnLevelWasLoaded:1",
                                               "Finisher:Update", "Finisher:LateUpdate", "Finisher:OnApplicationQuit"};
    std::vector<std::string> seen;
    for (const std::string& e : PlayerTestEvents())
        if (e.find("FixedUpdate") == std::string::npos)
            seen.push_back(e);
    int status = 0;
    if (frames != 2)
        status |= 4;
    if (seen != expected)
        status |= 8;
    if (Object::FindAllDerivedObjects(ClassID_Object, nullptr) != 0 || GetPersistentManagerPtr() != nullptr)
        status |= 16;
    // Batch mode never records a reproduction log.
    if (PlayerIsRecordingReproduction())
        status |= 32;
    for (const std::string& e : seen)
        fprintf(stderr, "%s\n", e.c_str());
    _exit(status);
}

// The shell's whole life in batch mode: start-up from the bundle, frames until a script
// asks to quit (after a script's level request), then shutdown. It ends the engine for good,
// so it runs in a child process and reports through its exit status.
TEST(PlayerShellDeathTest, BatchModeRunsFromStartupThroughALevelRequestToShutdown)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder root("shell");
    gShellRoot = root.Path();
    WriteGameBundle(gShellRoot);
    EXPECT_EXIT(RunShellAndExit(), testing::ExitedWithCode(0), "");
}
} // namespace
