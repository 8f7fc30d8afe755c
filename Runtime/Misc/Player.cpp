/*
 * Takes the player from locating its data through engine start-up, the per-frame loop and pausing
 * to shutdown. Start-up runs in two phases, without and then with graphics, and stops at the first
 * failure. Each frame then passes through one fixed sequence in PlayerStepFrame, with the
 * reproduction log recording or replaying time and input along the way. One PlayerState holds the
 * pause flag, the fatal-load bookkeeping and the log streams for all of these functions. Work
 * outside the player module goes through the service tables, and managers are looked up when
 * needed because they may be absent.
 */
#include "Runtime/Misc/Player.h"

#include <fstream>
#include <memory>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/InputReproduction.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/StartupTimeline.h"

const char* const kFailedToLocateDataFolder = "Failed to locate data folder";
const char* const kFailedToInitializeEngine = "Failed to initialize engine";
const char* const kFailedToInitializeEngineGraphics = "Failed to initialize engine graphics";
const char* const kFailedToSwitchResolution = "Zorva could switch resolutions";

namespace
{
const char* kMainData = "mainData";
const char* kReproductionLogName = "Reproduction.log";
// The persistent manager of the player: no load options, two cached blocks per file.
const UInt32 kPlayerLoadFlags = 0;
const SInt32 kPlayerCacheBlockCount = 2;

// At most one of the two streams is set, because opening either resets the other. A non-null
// stream is itself the record or replay mode; there is no separate flag.
struct PlayerState
{
    bool paused = false;
    std::string fatalLoadFailure;
    // Baseline for PlayerGetFatalLoadFailure, which compares it with the current count.
    unsigned fatalReportsAtStart = 0;
    std::unique_ptr<std::ifstream> replay;
    std::unique_ptr<std::ofstream> record;
};

PlayerState& CurrentPlayerState()
{
    // Built on first use, so it does not depend on the initialisation order of other globals.
    static PlayerState state;
    return state;
}

std::string BuiltinResourcesPath(const std::string& contentsFolder)
{
    return JoinPath(contentsFolder, "Resources/zorva default resources");
}

void CreatePersistentManager(const std::string& dataFolder)
{
    // It registers itself as the process's persistent manager.
    new PathNamePersistentManager(dataFolder, kPlayerLoadFlags, kPlayerCacheBlockCount);
}

// Re-applies the requested cursor visibility after the mouse-inside flag changed.
void ReapplyCursorVisibility()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    services.setShowCursor(services.getCursorShowRequest());
}

// Step 4 of the frame: the time record. Answers whether a replayed record was read.
bool ReproductionTimeRecord()
{
    // The result matters only to a replay, where ReproductionInputRecords combines it with its own
    // reads. Without a log, or while recording, it is true.
    PlayerState& state = CurrentPlayerState();
    TimeManager* time = GetTimeManager();
    if (state.replay)
        return time != nullptr && ReadReproductionTime(*state.replay, *time);
    if (state.record)
    {
        // Written even when there is no time manager, so each recorded frame still has its
        // opening.
        BeginRecordedReproductionFrame(*state.record);
        if (time != nullptr)
            WriteReproductionTime(*state.record, *time);
    }
    return true;
}

// Step 9 of the frame: the input and GUI event records, then the frame's closing word.
void ReproductionInputRecords(bool timeRecordRead)
{
    PlayerState& state = CurrentPlayerState();
    const PlayerLoopServices& services = GetPlayerLoopServices();
    InputManager* input = GetInputManager();
    if (state.replay)
    {
        std::istream& in = *state.replay;
        // Taken after the time record and before the input records, so it marks where this frame's
        // input begins.
        const SInt64 replayPosition = (SInt64)in.tellg();
        const bool inputRead = input != nullptr && input->ReadReproductionState(in);
        // A separate statement rather than part of the condition above, so the events are read
        // even when the input state could not be.
        const bool eventsRead = services.readReproductionEvents(in);
        const ReplayFrameResult result =
            EndReplayedReproductionFrame(in, replayPosition, timeRecordRead && inputRead && eventsRead);
        // At the end of the log (or when it cannot be read any further) live input takes
        // over from the next frame; the time manager stays in log mode.
        if (result != kReplayGoesOn)
            state.replay.reset();
    }
    else if (state.record)
    {
        std::ostream& out = *state.record;
        if (input != nullptr)
            input->WriteReproductionState(out);
        // Must keep the order of the replay branch, input state first and GUI events second, since
        // the log is read back sequentially.
        services.writeReproductionEvents(out);
        EndRecordedReproductionFrame(out);
    }
}

// ---- The player module's own stages of the frame ----

void UpdateTime()
{
    if (TimeManager* time = GetTimeManager())
        time->Update();
}
void UpdateInputAxes()
{
    if (InputManager* input = GetInputManager())
        input->UpdateAxes();
}
void RunDelayedCalls(int modeMask)
{
    // The mask selects which delayed calls are due at this point of the frame; the callers pass
    // one mode at a time.
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->Update(modeMask);
}
void UpdateBehaviourManager(BaseBehaviourManager* manager)
{
    if (manager != nullptr)
        manager->Update();
}
void ResetInputPerFrameState()
{
    if (InputManager* input = GetInputManager())
        input->ResetPerFrameState();
}
} // namespace

std::string PlayerFindDataFolder()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    const std::string bundle = services.getApplicationBundlePath();
    // Without a bundle there is nothing to search, and the empty result makes PlayerRunStartup
    // fail.
    if (bundle.empty())
        return std::string();
    const std::string inside = JoinPath(bundle, "Contents/Data");
    // For a bundle /Games/My.app in the folder /Games, the candidates are
    // /Games/My.app/Contents/Data and then /Games/Data.
    const std::string beside = JoinPath(services.getApplicationContainerFolder(), "Data");
    // The test is for the mainData file, not the folder, so a Data folder without it inside the
    // bundle does not hide a complete one beside it.
    if (FileExistsAtPath(JoinPath(inside, kMainData)))
        return inside;
    if (FileExistsAtPath(JoinPath(beside, kMainData)))
        return beside;
    return std::string();
}

namespace
{
// Fatal reports made before the engine started (a class registered twice) are not damage
// of this game's data.
void StartCountingFatalReports()
{
    // Both halves are reset together, so a reason left from an earlier start cannot condemn this
    // one.
    CurrentPlayerState().fatalReportsAtStart = GetFatalReportCount();
    CurrentPlayerState().fatalLoadFailure.clear();
}

// The persistent manager on the data folder, the built-in resource file of the contents
// folder and the engine without graphics; false after the first phase's line.
bool StartEngineOnDataFolder(const std::string& dataFolder, const std::string& contentsFolder)
{
    // Has to come first, because GetPersistentManager below returns this object. No pointer is
    // kept here; PlayerCleanUpAndQuit deletes it.
    CreatePersistentManager(dataFolder);
    SetPlayerDataFolder(dataFolder);
    // Set before InitializeEngine, so the path is already known while the engine starts.
    GetPersistentManager().SetBuiltinResourcesPath(BuiltinResourcesPath(contentsFolder));
    if (!InitializeEngine())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    return true;
}

// The graphics device and the built-in resources with the engine's special scripts; false
// after the second phase's line.
bool StartEngineGraphicsWithExtraResources(bool batchMode)
{
    if (!InitializeEngineGraphics(batchMode))
    {
        ConsolePrintf("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    // Reached only once graphics are up; a failed device leaves the extra resources unregistered.
    RegisterExtraBuiltinResources(GetBuiltinResources());
    return true;
}
} // namespace

std::string PlayerGetFatalLoadFailure()
{
    const PlayerState& state = CurrentPlayerState();
    // A recorded reason is more specific than the general message about damaged data, so it wins
    // when both apply.
    if (!state.fatalLoadFailure.empty())
        return state.fatalLoadFailure;
    // Only reports since the start count: with 2 at the start, a count of 2 is fine and 3 means
    // damage.
    if (GetFatalReportCount() != state.fatalReportsAtStart)
        return "The game cannot go on: its data is damaged.";
    return std::string();
}

void PlayerRecordFatalLoadFailure(const std::string& reason)
{
    // Later failures are often consequences of the first, so they do not overwrite it.
    if (CurrentPlayerState().fatalLoadFailure.empty())
        CurrentPlayerState().fatalLoadFailure = reason;
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& contentsFolder)
{
    ConsolePrintf("Player: init engine\n");
    // Comes before any loading, so that reports made by this start are counted.
    StartCountingFatalReports();
    // Checked before the engine is touched: a wrong folder fails without creating a persistent
    // manager.
    if (!FileExistsAtPath(JoinPath(dataFolder, kMainData)))
    {
        ConsolePrintf("No mainData file was found, quitting player!\n");
        return false;
    }
    if (!StartEngineOnDataFolder(dataFolder, contentsFolder))
        return false;
    StartupTimeline::Mark("engine initialised");
    // The loaders answer with an error text, and an empty one means success.
    const std::string error = PreloadGlobalManagers(kMainData);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool PlayerInitEngineGraphics(bool batchMode)
{
    if (!StartEngineGraphicsWithExtraResources(batchMode))
        return false;
    // Loads from the same mainData file that the first phase preloaded its settings from, so that
    // phase must have succeeded already.
    const std::string error = PlayerLoadGlobalManagers(kMainData);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    StartupTimeline::Mark("global managers loaded");
    GetEngineServices().registerBuiltinShaders();
    StartupTimeline::Mark("built-in shaders registered");
    return true;
}

bool PlayerInitEngineFromFolder(const std::string& folder)
{
    StartCountingFatalReports();
    // The one folder serves as both data and contents folder. The && keeps graphics from starting
    // when the engine did not.
    return StartEngineOnDataFolder(folder, folder) && StartEngineGraphicsWithExtraResources(false);
}

void PlayerOpenReproductionLog(int mode)
{
    PlayerState& state = CurrentPlayerState();
    if (mode == kReproductionLogRecord)
    {
        // Closed before the other stream opens, since both use the same file name.
        state.replay.reset();
        state.record = std::make_unique<std::ofstream>(kReproductionLogName, std::ios::out | std::ios::trunc);
    }
    else if (mode == kReproductionLogReplay)
    {
        state.record.reset();
        state.replay = std::make_unique<std::ifstream>(kReproductionLogName, std::ios::in);
    }
    else
        return;

    // Replays must see the recorded clock and draw the same random numbers.
    if (TimeManager* time = GetTimeManager())
        time->SetReproductionMode(true);
    // Done for recording as well as replay, so both runs start from the same seed.
    GetPlayerLoopServices().setScriptRandomSeed(0);
}

void PlayerCloseReproductionLog()
{
    // Destroying a stream closes its file, and for a recording that also writes out what was still
    // buffered.
    CurrentPlayerState().replay.reset();
    CurrentPlayerState().record.reset();
}

bool PlayerIsRecordingReproduction()
{
    return CurrentPlayerState().record != nullptr;
}

bool PlayerIsReplayingReproduction()
{
    return CurrentPlayerState().replay != nullptr;
}

bool PlayerSetupScreen()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    services.applyQualitySettings();
    // The defaults apply to each key separately: a stored width of 800 without a stored height
    // gives 800 x 480.
    const int fullScreen = services.getPlayerPrefsInt("Screenmanager Is Fullscreen mode", 1);
    const int height = services.getPlayerPrefsInt("Screenmanager Resolution Height", 480);
    const int width = services.getPlayerPrefsInt("Screenmanager Resolution Width", 640);
    const bool switched = services.setResolution(width, height, fullScreen != 0, 0);
    // Done whether or not the switch worked; only the resolution's result is returned.
    services.setShowCursor(true);
    return switched;
}

bool PlayerSetupBatchModeScreen()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    services.applyQualitySettings();
    return services.setupBatchModeScreen();
}

void PlayerLoadFirstScene()
{
    // Starts empty, so nothing counts as already loaded for the first scene.
    std::set<SInt32> loaded;
    LoadSceneDataFile(kMainData, loaded, false);
    // After the load, so that the clocks start from the finished scene and not from before it.
    if (TimeManager* time = GetTimeManager())
        time->ResetClocks();
}

// Each step relies on the ones before it, and the first failure ends the sequence. failureLine is
// written only on failure; on success it keeps the caller's value.
bool PlayerRunStartup(bool batchMode, int reproductionMode, std::string& failureLine)
{
    const std::string dataFolder = PlayerFindDataFolder();
    if (dataFolder.empty())
    {
        failureLine = kFailedToLocateDataFolder;
        return false;
    }
    // Taken from the bundle even when the data folder lies beside it, so the built-in resources
    // are looked for in Contents/Resources either way.
    const std::string contents = JoinPath(GetPlayerLoopServices().getApplicationBundlePath(), "Contents");
    if (!PlayerInitEngineNoGraphics(dataFolder, contents))
    {
        failureLine = kFailedToInitializeEngine;
        return false;
    }
    if (!PlayerInitEngineGraphics(batchMode))
    {
        failureLine = kFailedToInitializeEngineGraphics;
        return false;
    }
    // Batch mode never prompts for a reproduction log.
    if (!batchMode)
        PlayerOpenReproductionLog(reproductionMode);
    // Only the windowed set-up can end start-up; the result of the batch set-up is not consulted.
    if (batchMode)
        PlayerSetupBatchModeScreen();
    else if (!PlayerSetupScreen())
    {
        failureLine = kFailedToSwitchResolution;
        return false;
    }
    // Set before the scene loads, so its objects come up in an application already marked active.
    GetPlayerLoopServices().setApplicationActive(true);
    PlayerLoadFirstScene();
    return true;
}

bool PlayerStepFrame(bool batchMode)
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    const EngineServices& engine = GetEngineServices();

    if (!batchMode)
        PlayerUpdateCursorInsideWindow();
    // A false answer skips only the drawing further down. Simulation, scripts and the closing
    // gfxEndFrame run regardless.
    const bool mayRender = services.gfxBeginFrame();
    // The live clock advances before the time record, so a recording stores this frame's time and
    // a replay can replace it before anything uses it.
    UpdateTime();
    const bool timeRecordRead = ReproductionTimeRecord();

    // A level switch runs before anything of the frame sees the old scene.
    PlayerExecutePendingLevelLoad();
    services.garbageCollectRenderBuffers();
    services.garbageCollectCachedTextMeshes();

    // Live axes come first for the same reason: a recording captures this frame's values, and
    // replayed ones are read in over them.
    UpdateInputAxes();
    ReproductionInputRecords(timeRecordRead);
    RunDelayedCalls(DelayedCallManager::kRunStartupFrame);

    // As many fixed steps as the fixed time lags the frame time; the time manager's clamp
    // of the frame delta bounds their number.
    bool firstFixedStep = true;
    // The manager is looked up again after every step, because behaviours and delayed calls run
    // inside the loop and a pointer held across them could go stale. A frame may take no step at
    // all, or several.
    for (TimeManager* time = GetTimeManager(); time != nullptr && time->AdvanceFixedStep(); time = GetTimeManager())
    {
        // The poses are written back once, ahead of the first step, and not at all in a frame
        // without steps.
        if (firstFixedStep)
        {
            services.writeBackRigidbodyPoses();
            firstFixedStep = false;
        }
        services.audioFixedUpdate();
        // Fixed behaviours run before the physics step, so the forces or movements they set take
        // effect in the same step.
        UpdateBehaviourManager(GetFixedBehaviourManager());
        services.animationUpdate();
        services.physicsFixedUpdate();
        RunDelayedCalls(DelayedCallManager::kRunFixedFrameRate);
    }

    // Once per frame, however many fixed steps ran above.
    services.physicsUpdate();
    services.dispatchQueuedGUIEvents();
    services.sendMouseEvents();

    UpdateBehaviourManager(GetBehaviourManager());
    // This mode runs again after the late behaviours, which gives calls that became due in between
    // a turn in the same frame.
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);

    // Placed between the normal and the late behaviours, so that late scripts see this frame's
    // animated poses.
    services.animationUpdate();
    services.characterControllerUpdate();
    services.networkUpdate();
    services.masterServerUpdate();

    UpdateBehaviourManager(GetLateBehaviourManager());
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);

    services.audioUpdate();
    // Emitters, renderers and skins are brought up to date after all script stages, so drawing
    // uses the final positions of the frame.
    engine.updateAllParticleEmitters();
    engine.updateAllRenderers();
    services.updateAllSkins();
    UpdateBehaviourManager(GetUpdateManager());
    GetEventQueue().ProcessEvents();
    services.updateAllMovies();

    // The batch player has no window to show: it draws its cameras only for a frame that
    // will be read back (a screenshot requested by a script).
    const bool renderRequested = !batchMode || !GetPendingScreenshotPath().empty();
    if (renderRequested && mayRender)
    {
        // Offscreen cameras go first, so the on-screen ones can use their images from this same
        // frame. The GUI is painted on top, and the end-of-frame calls see the completed picture.
        services.renderOffscreenCameras();
        services.renderCameras();
        services.dispatchGUIRepaintEvent();
        RunDelayedCalls(DelayedCallManager::kEndOfFrame);
    }

    services.resetGfxDeviceStats();
    // After drawing but before the frame is ended and presented, while the finished image is still
    // there to read.
    CaptureScreenshotIfRequested();
    services.gfxEndFrame();
    if (!batchMode)
        services.gfxPresentFrame();
    // Last, so that every stage of the frame sees the same per-frame input, and it is gone before
    // the next frame.
    ResetInputPerFrameState();
    return true;
}

bool PlayerIsQuitRequested()
{
    InputManager* input = GetInputManager();
    // Without an input manager there is nowhere to hold a request, so the answer is false.
    return input != nullptr && input->ShouldQuit();
}

void PlayerSetPaused(bool paused)
{
    PlayerState& state = CurrentPlayerState();
    // Only a real change goes further, so scripts get one message per transition and the cursor is
    // not reset by repeated calls.
    if (paused == state.paused)
        return;
    const PlayerLoopServices& services = GetPlayerLoopServices();
    services.audioSetPause(paused);
    // The time spent paused does not count: the next frame takes the default step.
    if (TimeManager* time = GetTimeManager())
        time->UseDefaultStepNextFrame();
    if (paused)
    {
        // The flag is cleared before visibility is reapplied, since the reapplication has to see
        // the mouse as outside.
        services.setMouseInsideWindow(false);
        ReapplyCursorVisibility();
        services.setApplicationActive(false);
        services.setLockCursor(false);
    }
    else
        services.resumePlatformInput();
    // Stored before the message goes out, so a script callback that leads to PlayerIsPaused gets
    // the new state.
    state.paused = paused;
    SendMessageToActiveGameObjects(kApplicationPause, MessagePayload::FromBool(paused));
}

bool PlayerIsPaused()
{
    return CurrentPlayerState().paused;
}

bool PlayerPausesWhenInactive()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    // Missing settings count as not running in the background, so the player pauses. A replay
    // overrides this and keeps going without focus.
    const bool runInBackground = settings != nullptr && settings->runInBackground;
    return !runInBackground && !PlayerIsReplayingReproduction();
}

bool PlayerPrepareQuit()
{
    // The settings manager is missing when the engine never started; there are no scripts to ask,
    // so the quit stands.
    if (GetPlayerSettingsPtr() == nullptr)
        return true;
    const PlayerLoopServices& services = GetPlayerLoopServices();
    InputManager* input = GetInputManager();
    // The request is raised before the message, because a script cancels by clearing this same
    // flag, which is read again below.
    if (input != nullptr)
        input->SetShouldQuit(true);

    services.stopAllMovies();
    // A script may cancel the quit here; movies and networking stop all the same.
    SendMessageToActiveGameObjects(kApplicationQuit, MessagePayload::Empty());
    services.networkDisconnect();
    services.masterServerDisconnect();

    // Fetched anew, since the scripts that just ran may have changed which managers exist.
    input = GetInputManager();
    const bool quit = input == nullptr || input->ShouldQuit();
    // Skipped after a cancel, so a game that goes on keeps its cursor and active state.
    if (quit)
    {
        // The cursor is left visible and free.
        services.setShowCursor(true);
        services.setMouseInsideWindow(false);
        ReapplyCursorVisibility();
        services.setLockCursor(false);
        services.setApplicationActive(false);
        services.setLockCursor(false);
    }
    return quit;
}

bool PlayerCleanUpAndQuit(bool destroyObjects, bool force)
{
    PlayerState& state = CurrentPlayerState();
    // No frame is stepped while the quit is under way.
    state.paused = true;
    // PlayerPrepareQuit stands first in the condition, so a forced quit also sends the quit
    // message and stops movies and networking. force only overrides the answer.
    if (!PlayerPrepareQuit() && !force)
    {
        state.paused = false;
        return false;
    }
    ConsolePrintf("Cleanup player\n");
    const PlayerLoopServices& services = GetPlayerLoopServices();
    if (destroyObjects)
    {
        // Objects go before the script runtime, since script components still need it while they
        // are destroyed.
        CleanupEngine();
        services.cleanupScriptRuntime();
    }
    services.shutdownPlatformInput();
    // Comes last, so the data files stay open while the engine cleans up. Deleting a null pointer
    // does nothing, so this also holds when the engine never started.
    delete GetPersistentManagerPtr();
    return true;
}

void PlayerUpdateCursorInsideWindow()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    int width = 0;
    int height = 0;
    services.getScreenSize(width, height);
    const float x = input->GetMousePositionX();
    const float y = input->GetMousePositionY();
    // The edges count as inside. For a 640 x 480 screen, (640, 480) is inside and (641, 10) is
    // outside.
    const bool inside = x >= 0.0f && x <= (float)width && y >= 0.0f && y <= (float)height;
    services.setMouseInsideWindow(inside);
    ReapplyCursorVisibility();
}

void PlayerRunEndOfFrameCalls()
{
    // The same calls that PlayerStepFrame makes after drawing, for a caller that needs them
    // outside that path.
    RunDelayedCalls(DelayedCallManager::kEndOfFrame);
}
