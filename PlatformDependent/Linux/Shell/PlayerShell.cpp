#include "PlatformDependent/Linux/Shell/PlayerShell.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "PlatformDependent/Linux/CommandLine.h"
#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/PlatformPaths.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "PlatformDependent/Linux/ScreenSelector.h"
#include "PlatformDependent/Linux/WindowedServices.h"
#include "Runtime/Audio/OpenALAudioDevice.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Mono/MonoIncludes.h"
#include <mono/metadata/mono-debug.h>
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/StartupTimeline.h"

namespace
{
[[noreturn]] void ExitProcess(int status)
{
    // Like the system's own process exit: no static destructors run after the engine and
    // the script runtime have been torn down in their own order.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// How long a signalled quit may take before the process ends without it: a frame that never
// finishes must not keep a signalled player alive.
const unsigned kQuitSignalGraceSeconds = 20;

// Set by the quit signals, read by the frame loop and between the stages of start-up.
volatile sig_atomic_t gQuitSignalled = 0;

void OnQuitSignal(int)
{
    gQuitSignalled = 1;
    alarm(kQuitSignalGraceSeconds);
}

void OnQuitSignalOverdue(int)
{
    static const char line[] = "The quit asked for by a signal did not finish in time.\n";
    if (write(STDOUT_FILENO, line, sizeof(line) - 1) < 0)
    {
    }
    _exit(1);
}

// For the dialogs of the start-up, which answer a signal themselves: the flag stays set.
bool IsQuitSignalPending()
{
    return gQuitSignalled != 0;
}

// A quit that scripts cancelled has nothing left to wait for.
void QuitCancelled()
{
    alarm(0);
}

// The game cannot go on without its display: scripts hear OnApplicationQuit but cannot
// cancel, the preferences are written, and the status says the game did not end by choice.
[[noreturn]] void QuitAfterLostDisplay()
{
    ConsolePrintf("The connection to the display was lost: quitting.\n");
    PlayerCleanUpAndQuit(true, true);
    GetScreenManager().ReleaseWindow();
    PlayerPrefs::Synchronize();
    ExitProcess(1);
}

[[noreturn]] void FailStartup(const char* line)
{
    printf("%s\n", line);
    ExitProcess(1);
}

// A quit signal that came while the player was starting ends start-up after the stage in
// progress, as Application.Quit would end the game: before the first scene no script is
// there to hear OnApplicationQuit or to cancel, so the preferences are written and the
// status is 0, without tearing down an engine that never ran a frame.
void QuitIfSignalledDuringStartup()
{
    if (!TakeQuitSignal())
        return;
    ConsolePrintf("Quitting before the game started, as a signal asked.\n");
    PlayerPrefs::Synchronize();
    ExitProcess(0);
}

// Nothing in a batch game that cannot go on (a level, its data or its scripts failed to
// load) would ever ask to quit: it ends with its reason and status 1, keeping this run's
// preferences.
void EndBatchGameThatCannotGoOn()
{
    const std::string reason = PlayerGetFatalLoadFailure();
    if (reason.empty())
        return;
    printf("%s\n", reason.c_str());
    PlayerPrefs::Synchronize();
    ExitProcess(1);
}
} // namespace

bool StartPlayerServices(bool batchMode)
{
    // The wiring first: everything after it, the preferences' first read included, runs
    // on the mode's services.
    if (!ComposePlayer(batchMode ? PlayerMode::kBatch : PlayerMode::kWindowed))
    {
        printf("The player's services are not all wired (see the log).\n");
        return false;
    }
    SetPreferencesFile(GetDefaultPreferencesPath(GetApplicationName()));
    return true;
}

void PlayerInitialize(bool batchMode)
{
    const std::string bundle = GetApplicationBundlePath();
    // Relative paths of the game (a reproduction log, files scripts write) resolve next to
    // the bundle. The result is ignored: start-up goes on from wherever it is.
    if (chdir(GetApplicationContainerFolder().c_str()) != 0)
    {
    }

    // Script frames in log lines name their file and line.
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    InitializeMono(JoinPath(bundle, "Contents/Frameworks/Mono.framework"), JoinPath(bundle, "Contents/Resources"));
    StartupTimeline::Mark("script runtime started");
    QuitIfSignalledDuringStartup();

    // A machine without OpenAL plays the game silently; the loader says so once.
    LoadOpenAL();
    StartupTimeline::Mark("OpenAL loaded");

    const std::string dataFolder = PlayerFindDataFolder();
    if (dataFolder.empty())
        FailStartup(kFailedToLocateDataFolder);
    if (!PlayerInitEngineNoGraphics(dataFolder, JoinPath(bundle, "Contents")))
        FailStartup(kFailedToInitializeEngine);
    StartupTimeline::Mark("settings preloaded");
    QuitIfSignalledDuringStartup();

    // The screen-selection dialog belongs to the windowed player; batch mode has none.
    if (!batchMode)
    {
        // A signal while the dialog waits quits as its Quit does.
        RunScreenSelector(&IsQuitSignalPending);
        StartupTimeline::Mark("screen selector done");
        QuitIfSignalledDuringStartup();
    }
    if (!PlayerInitEngineGraphics(batchMode))
        FailStartup(kFailedToInitializeEngineGraphics);
    QuitIfSignalledDuringStartup();

    // A "Reproduction.log" beside the bundle asks whether to record or replay; Control, Alt and
    // Super held at start-up ask whether to record a new one. The prompt needs a display:
    // batch mode and a player without one go on without asking.
    const std::string logPath = JoinPath(GetApplicationContainerFolder(), "Reproduction.log");
    const bool logExists = access(logPath.c_str(), F_OK) == 0;
    if (!batchMode && (logExists || IsRecordingPromptChord(GetHeldModifierKeys())))
        if (const int mode = RunReproductionLogPrompt(logExists, &IsQuitSignalPending); mode != 0)
            PlayerOpenReproductionLog(mode);
    QuitIfSignalledDuringStartup();

    if (batchMode)
        PlayerSetupBatchModeScreen();
    else if (!PlayerSetupScreen())
        FailStartup(kFailedToSwitchResolution);
    StartupTimeline::Mark(batchMode ? "batch screen set up" : "window opened");
    QuitIfSignalledDuringStartup();

    GetPlayerLoopServices().setApplicationActive(true);
    PlayerLoadFirstScene();
    StartupTimeline::Mark("first scene loaded");
}

bool PlayerQuitApplication()
{
    if (!PlayerCleanUpAndQuit(true, false))
        return false;
    // Nothing to release in batch mode, which never has a window.
    GetScreenManager().ReleaseWindow();
    PlayerPrefs::Synchronize();
    ExitProcess(0);
}

void InstallQuitSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls resume: the frame in progress finishes normally. The first signal asks;
    // the handler is gone after it, so a second one ends the process at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    // A closed terminal (HUP) and the user signal nobody here listens for (USR1) ended the
    // player without its preferences; they quit as TERM does.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaction(signal, &action, nullptr);
    struct sigaction overdue = {};
    overdue.sa_handler = &OnQuitSignalOverdue;
    sigemptyset(&overdue.sa_mask);
    sigaction(SIGALRM, &overdue, nullptr);
}

bool TakeQuitSignal()
{
    if (gQuitSignalled == 0)
        return false;
    gQuitSignalled = 0;
    return true;
}

void RunBatchModeLoop()
{
    for (;;)
    {
        EndBatchGameThatCannotGoOn();
        PlayerStepFrame(true);
        StartupTimeline::Finish("first frame done");
        // A signal asks exactly what a script's Application.Quit asks: scripts get
        // OnApplicationQuit (and may cancel), the preferences are written, the status is 0.
        if (TakeQuitSignal())
            if (InputManager* input = GetInputManager())
                input->SetShouldQuit(true);
        if (PlayerIsQuitRequested() && !PlayerQuitApplication())
            QuitCancelled();
    }
}

void RunWindowedLoop()
{
    ScreenManager& screen = GetScreenManager();
    for (;;)
    {
        PumpPlatformEvents();
        if (IsDisplayLost())
            QuitAfterLostDisplay();
        // Both answer to the quit sequence; a script may cancel it.
        const bool closeRequested = TakePlatformQuitRequest();
        if ((TakeQuitSignal() || closeRequested) && !PlayerQuitApplication())
            QuitCancelled();
        if (!PlayerIsPaused())
        {
            UpdateMouseDeltaFromHID();
            UpdateMousePosition();
            screen.UpdateCursorLockPoint();
            if (screen.IsActive())
            {
                UpdateKeyboardsFromHID();
                UpdateJoysticks();
            }
            PlayerStepFrame(false);
            StartupTimeline::Finish("first frame done");
            if (IsDisplayLost())
                QuitAfterLostDisplay();
            if (PlayerIsQuitRequested() && !PlayerQuitApplication())
                QuitCancelled();
        }
        const bool wantPaused = !screen.IsActive() && PlayerPausesWhenInactive();
        if (PlayerIsPaused() != wantPaused)
            PlayerSetPaused(wantPaused);
        if (PlayerIsPaused())
            WaitForPlatformEvents(100);
    }
}

int PlayerMain(int argc, char** argv)
{
    StartupTimeline::Mark("main entered");
    const bool batchMode = HasBatchModeArgument(argc, argv);
    if (const char* bundle = FindBundleArgument(argc, argv))
        SetApplicationBundlePath(bundle);
    if (!StartPlayerServices(batchMode))
        return 1;
    StartupTimeline::Mark("services composed");

    if (!batchMode)
    {
        std::string error;
        if (!StartWindowSystem(error))
        {
            printf("No display could be opened: %s\n", error.c_str());
            return 1;
        }
        StartupTimeline::Mark("window system started");
        InstallQuitSignalHandlers();
        PlayerInitialize(false);
        RunWindowedLoop();
    }
    // Before start-up: a signal during start-up ends it after the stage in progress.
    InstallQuitSignalHandlers();
    PlayerInitialize(true);
    RunBatchModeLoop();
}
