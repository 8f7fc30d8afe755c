#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "PlatformDependent/Linux/Composition/PlayerSeams.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Mono/ScriptRenderCalls.h"
#include "Runtime/Shaders/MaterialDestroyedCheck.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/PassScriptCalls.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"

namespace
{
class PlayerComposition : public ::testing::Test
{
protected:
    ~PlayerComposition() override { ResetPlayerComposition(); }
};

const PlayerMode kModes[] = {PlayerMode::kWindowed, PlayerMode::kBatch, PlayerMode::kHeadless};

// The player's three modes start through the root and pass its check: every entry whose real
// side is linked is filled.
TEST_F(PlayerComposition, EveryModeWiresEveryLinkedService)
{
    for (PlayerMode mode : kModes)
    {
        SCOPED_TRACE(static_cast<int>(mode));
        LogCapture log;
        EXPECT_TRUE(ComposePlayer(mode));
        EXPECT_EQ(FindServicesLeftOnDefault(mode), std::vector<std::string>());
        EXPECT_EQ(log.Text(), "");
    }
}

// Every entry of every seam in the player's list, each with a way to put it back on its
// default.
struct SeamEntry
{
    std::string name;
    void (*leaveOut)();
};
std::vector<SeamEntry> AllSeamEntries()
{
    std::vector<SeamEntry> entries;
#define ZORVA_TEST_ENTRY(Type, name, ...)                                                                              \
    entries.push_back({std::string(table) + "." #name, [] { Seam::Installed().name = Seam::Defaults().name; }});
#define ZORVA_TEST_SEAM(Table, ENTRIES)                                                                                \
    {                                                                                                                  \
        struct Seam                                                                                                    \
        {                                                                                                              \
            static Table& Installed() { return InstallSeam<Table>(); }                                                \
            static Table Defaults() { return GetDefault##Table(); }                                                    \
        };                                                                                                             \
        const char* const table = #Table;                                                                              \
        ENTRIES(ZORVA_TEST_ENTRY)                                                                                      \
    }
    ZORVA_PLAYER_SEAMS(ZORVA_TEST_SEAM)
#undef ZORVA_TEST_SEAM
#undef ZORVA_TEST_ENTRY
    return entries;
}

// Any one entry of any seam left on its default, single hooks as much as whole tables: the
// check names it, and the start-up check that a debug start runs fails on it.
TEST_F(PlayerComposition, AnyOneSeamEntryLeftOnItsDefaultIsNamedAndFailsTheStartupCheck)
{
    const std::vector<SeamEntry> entries = AllSeamEntries();
    // The hooks that once installed themselves, or escaped the check, are in the list.
    for (const char* name : {"ScriptCollisionCalls.collisionToManaged", "ObjectPersistenceHooks.loadObjectByInstanceID",
                             "NotificationServices.deliverNotification", "LogPreprocessing.preprocessEntry",
                             "ScriptRPCRegistry.registerRPCName", "PlatformServices.preferences",
                             "AudioDeviceServices.startDevice", "MachineAddressQueries.hasPublicAddress"})
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const SeamEntry& e) { return e.name == name; }))
            << name;
    for (const SeamEntry& entry : entries)
    {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(ComposePlayer(PlayerMode::kWindowed));
        entry.leaveOut();
        EXPECT_EQ(FindServicesLeftOnDefault(PlayerMode::kWindowed), std::vector<std::string>{entry.name});
        LogCapture log;
        EXPECT_FALSE(CheckPlayerComposition(PlayerMode::kWindowed));
        EXPECT_TRUE(log.Contains("left " + entry.name + " on its do-nothing default")) << log.Text();
    }
}

// Resetting the composition puts every entry of every seam back on its default.
TEST_F(PlayerComposition, ResetPutsEverySeamBackOnItsDefaults)
{
    ASSERT_TRUE(ComposePlayer(PlayerMode::kWindowed));
    ResetPlayerComposition();
    std::vector<std::string> all;
    for (const SeamEntry& entry : AllSeamEntries())
        all.push_back(entry.name);
    EXPECT_EQ(FindServicesLeftOnDefault(PlayerMode::kWindowed), all);
}

// Subsystems not in this build keep their defaults without failing the check; batch mode has
// no display, so its window, cursor and input answers stay headless (its screen does not).
TEST_F(PlayerComposition, EntriesWithoutARealSideAndWhatAModeGoesWithoutPass)
{
    ASSERT_TRUE(ComposePlayer(PlayerMode::kBatch));
    const PlayerLoopServices defaults = GetDefaultPlayerLoopServices();
    EXPECT_NE(GetPlayerLoopServices().masterServerUpdate, defaults.masterServerUpdate);
    EXPECT_NE(GetPlayerLoopServices().networkUpdate, defaults.networkUpdate);
    EXPECT_TRUE(CheckPlayerComposition(PlayerMode::kBatch));
    // The same entry in the windowed player is a service left out.
    EXPECT_EQ(FindServicesLeftOnDefault(PlayerMode::kWindowed),
              (std::vector<std::string>{"PlayerLoopServices.getCursorShowRequest",
                                        "PlayerLoopServices.setMouseInsideWindow", "PlayerLoopServices.setShowCursor",
                                        "PlayerLoopServices.setLockCursor", "PlayerLoopServices.setApplicationActive",
                                        "PlayerLoopServices.setResolution", "PlayerLoopServices.resumePlatformInput",
                                        "PlayerLoopServices.shutdownPlatformInput",
                                        "EngineServices.initializePlatformInput", "EngineServices.resetPlatformInput",
                                        "OpenURLHandler.openURL", "InputEventSink.queueEvent"}));
}

double gTestSeconds = 0.0;
double TestSeconds()
{
    return gTestSeconds;
}

// Tests and benchmarks swap whole services through the root: the clock and the screen.
TEST_F(PlayerComposition, TestsSwapTheClockAndTheScreen)
{
    TestServices services;
    services.clock = &TestSeconds;
    services.screenWidth = 96;
    services.screenHeight = 54;
    gTestSeconds = 10.0;
    ASSERT_TRUE(ComposeTestPlayer(services));
    EXPECT_EQ(GetRealtimeSinceStartup(), 0.0);
    gTestSeconds = 12.5;
    EXPECT_EQ(GetRealtimeSinceStartup(), 2.5);

    int width = 0, height = 0;
    GetPlayerLoopServices().getScreenSize(width, height);
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 54);
    float x = -1, y = -1, w = 0, h = 0;
    GetScreenshotServices().getWindowRect(x, y, w, h);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(w, 96.0f);
    EXPECT_EQ(h, 54.0f);
}

// The windowed player answers the frame step's screen questions from the screen manager.
TEST_F(PlayerComposition, TheWindowedScreenIsTheScreenManagers)
{
    ASSERT_TRUE(ComposePlayer(PlayerMode::kWindowed));
    ASSERT_TRUE(GetPlayerLoopServices().setupBatchModeScreen());
    int width = 0, height = 0;
    GetPlayerLoopServices().getScreenSize(width, height);
    EXPECT_EQ(width, GetScreenManager().GetWidth());
    EXPECT_EQ(height, GetScreenManager().GetHeight());
    EXPECT_GT(width, 0);
}
} // namespace
