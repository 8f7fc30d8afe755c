// The Application calls that need no script runtime: quit requests and level queries.
// (The string calls and the preference calls run from scripts in the sample game's test.)
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/Common/LogCapture.h"

namespace
{
template <class T> T* MakeManager(int slot)
{
    T* manager = dynamic_object_cast<T>(Object::CreateInstanceOfClass(T::kClassID));
    manager->ResetToDefaults();
    SetManagerByIndex(slot, manager);
    return manager;
}
} // namespace

TEST(ApplicationBindings, QuitAndCancelQuitOnlyFlipTheFlag)
{
    // Without an input manager both do nothing.
    Application_Quit();
    Application_CancelQuit();

    InputManager* input = MakeManager<InputManager>(ManagerTable::kInputManager);
    Application_Quit();
    EXPECT_TRUE(input->ShouldQuit());
    // A cancel in the same frame means the shell never sees the request.
    Application_CancelQuit();
    EXPECT_FALSE(input->ShouldQuit());
    UnpersistAndDeleteObject(input);
}

TEST(ApplicationBindings, LevelQueriesFollowBuildSettings)
{
    BuildSettings* build = MakeManager<BuildSettings>(ManagerTable::kBuildSettings);
    build->SetLevels({"Assets/A.scene", "Assets/B.scene"});
    struct Case
    {
        int index;
        bool loadable;
    };
    for (Case c : {Case{-1, false}, Case{0, true}, Case{1, true}, Case{2, false}})
    {
        EXPECT_EQ((bool)Application_CanStreamedLevelBeLoaded(c.index), c.loadable) << c.index;
        EXPECT_EQ(Application_GetStreamProgressForLevel(c.index), c.loadable ? 1.0f : 0.0f) << c.index;
    }
    // By scene name every level is complete: the name is not looked up, so one the build does
    // not list answers the same, quietly.
    for (const char* name : {"A", "b", "C", "", "Assets/A.scene"})
    {
        LogCapture log;
        EXPECT_EQ(PlayerGetStreamProgressForLevel(std::string(name)), 1.0f) << name;
        EXPECT_EQ(log.Text(), "") << name;
    }
    EXPECT_EQ(Application_get_levelCount(), 2);
    EXPECT_TRUE(Application_get_isPlayer());
    EXPECT_EQ(Application_get_platform(), 1);
    EXPECT_EQ(Application_get_streamedBytes(), 0);
    UnpersistAndDeleteObject(build);
    EXPECT_EQ(Application_get_levelCount(), 0);
    EXPECT_EQ(PlayerGetStreamProgressForLevel(std::string("A")), 1.0f);
}

TEST(ApplicationBindings, RunInBackgroundMarksTheSettingsChanged)
{
    EXPECT_FALSE(Application_get_runInBackground());
    Application_set_runInBackground(true); // no settings: nothing happens

    PlayerSettings* settings = MakeManager<PlayerSettings>(ManagerTable::kPlayerSettings);
    settings->runInBackground = false;
    settings->ClearLoadedDirtyBit();
    Application_set_runInBackground(true);
    EXPECT_TRUE(Application_get_runInBackground());
    EXPECT_TRUE(settings->IsDirty());
    Application_set_runInBackground(false);
    EXPECT_FALSE(settings->runInBackground);
    UnpersistAndDeleteObject(settings);
}
