// The player's one-call start-up on a single folder: the folder is the data folder and holds
// the built-in resource file; it needs no "mainData" and loads no manager.
#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"

namespace
{
std::vector<GameManager*> ManagerSlots()
{
    std::vector<GameManager*> slots;
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        slots.push_back(GetManagerByIndex(slot));
    return slots;
}

TEST(PlayerStartupFromFolder, StartsOnAFolderWithoutMainDataAndLoadsNoManager)
{
    TempFolder folder("from-folder");
    ASSERT_FALSE(FileExistsAtPath(folder / "mainData"));
    InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
    const std::vector<GameManager*> slotsBefore = ManagerSlots();
    PersistentManager* before = GetPersistentManagerPtr();

    LogCapture log;
    ASSERT_TRUE(PlayerInitEngineFromFolder(folder.Path()));
    EXPECT_EQ(log.Text(), "");
    PersistentManager* manager = GetPersistentManagerPtr();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager, before);
    EXPECT_EQ(manager->GetBasePath(), folder.Path());
    EXPECT_EQ(GetPlayerDataFolder(), folder.Path());
    EXPECT_EQ(manager->GetBuiltinResourcesPath(), folder / "Resources/zorva default resources");
    EXPECT_TRUE(IsEngineInitialized());
    EXPECT_TRUE(IsEngineGraphicsInitialized());
    EXPECT_EQ(ManagerSlots(), slotsBefore);

    // The extra built-in resources: the engine's two special scripts, in memory at their path
    // IDs of the built-in file.
    const struct
    {
        SInt32 pathID;
        const char* className;
    } scripts[] = {{12000, "Terrain"}, {12001, "GUISkin"}};
    for (const auto& s : scripts)
    {
        Object* object = ResolveInstanceID(manager->FindOrAllocateInstanceID(kBuiltinResourcesFileName, s.pathID));
        MonoScript* script = dynamic_object_cast<MonoScript>(object);
        ASSERT_NE(script, nullptr) << s.className;
        EXPECT_EQ(script->GetName(), s.className);
        UnpersistAndDeleteObject(script);
    }

    InstallSeam<BuiltinScriptServices>() = GetDefaultBuiltinScriptServices();
    delete manager;
    SetPlayerDataFolder("");
}

// A graphics device that does not start fails the start-up with the second phase's line. It
// needs an engine whose graphics never started: a fresh process.
TEST(PlayerStartupFromFolderDeathTest, AFailingGraphicsDeviceFailsWithTheGraphicsPhasesLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (IsEngineGraphicsInitialized())
                _exit(1);
            InstallSeam<EngineServices>().initializeGfxDevice = [] { return false; };
            LogCapture log;
            // Nothing is read from the folder before the device starts: it need not exist.
            if (PlayerInitEngineFromFolder("Data"))
                _exit(2);
            if (log.Text() != "PlayerInitEngineGraphics: InitializeEngineGraphics failed\n")
                _exit(3);
            if (IsEngineGraphicsInitialized())
                _exit(4);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}
} // namespace
