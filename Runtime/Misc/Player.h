#pragma once
// The player module: the operations through which the application shell starts the engine,
// runs it one frame at a time, pauses it in the background and shuts it down.
// PlayerStepFrame alone fixes the order of all per-frame work.
//
// The shell's sequence: PlayerFindDataFolder, PlayerInitEngineNoGraphics, [screen dialog],
// PlayerInitEngineGraphics, PlayerOpenReproductionLog, PlayerSetupBatchModeScreen or
// PlayerSetupScreen, PlayerLoadFirstScene (PlayerRunStartup does all of these for a shell
// without dialogs); then PlayerStepFrame until PlayerIsQuitRequested, then
// PlayerCleanUpAndQuit(true, false). Main thread only.
#include <string>

#include "Runtime/Misc/LevelLoad.h"

// The data folder: "Contents/Data" inside the application bundle when it holds "mainData",
// else "Data" beside the bundle when that does; empty when neither does.
std::string PlayerFindDataFolder();

// First start-up phase: the persistent manager on the data folder, the engine without
// graphics and the preloaded settings managers. False (after printing why) when the folder
// has no "mainData" or a phase fails.
bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& contentsFolder);
// Second phase: the graphics device, the built-in resources and the global managers.
bool PlayerInitEngineGraphics(bool batchMode);
// Both phases in one call on one folder that holds the data and the built-in resources
// ("Resources/zorva default resources" inside it), without the "mainData" check and without
// loading any manager; windowed graphics. False (after printing why) when a phase fails.
bool PlayerInitEngineFromFolder(const std::string& folder);

enum ReproductionLogMode
{
    kReproductionLogNone = 0,
    kReproductionLogRecord = 1,
    kReproductionLogReplay = 2,
};
// Opens "Reproduction.log" in the working directory for recording (truncated) or replay;
// any other mode does nothing.
void PlayerOpenReproductionLog(int mode);
// Closes either stream. The time manager stays in log mode.
void PlayerCloseReproductionLog();
bool PlayerIsRecordingReproduction();
bool PlayerIsReplayingReproduction();

// The quality level and the saved resolution (full screen 640 x 480 without preferences).
bool PlayerSetupScreen();
bool PlayerSetupBatchModeScreen();
void PlayerLoadFirstScene();

// What the shell prints before exiting with status 1 when start-up fails.
extern const char* const kFailedToLocateDataFolder;
extern const char* const kFailedToInitializeEngine;
extern const char* const kFailedToInitializeEngineGraphics;
extern const char* const kFailedToSwitchResolution;
// The start-up sequence of a shell without a screen-selection dialog, from locating the
// data folder to the first scene. On failure returns false with the shell's exit line.
bool PlayerRunStartup(bool batchMode, int reproductionMode, std::string& failureLine);

// Why the game cannot go on, once something it needs failed to load: a level ("couldn't
// load scene"), data reported as damaged (a fatal report since the engine started), or its
// script assemblies. Empty while it can. Nothing in a batch game that cannot go on would
// ever ask to quit: the batch player ends on it; the windowed player only logs.
std::string PlayerGetFatalLoadFailure();
// Kept by the loaders; the first one stands.
void PlayerRecordFatalLoadFailure(const std::string& reason);

// One frame. Batch mode leaves out cursor tracking, rendering, the GUI repaint, the
// end-of-frame delayed calls and the buffer swap. Always true.
bool PlayerStepFrame(bool batchMode);

// Whether a script (or the quit request itself) asked the player to quit.
bool PlayerIsQuitRequested();

void PlayerSetPaused(bool paused);
bool PlayerIsPaused();
// True unless the game runs in the background or a reproduction log is being replayed.
bool PlayerPausesWhenInactive();

// Asks the game to quit: scripts get OnApplicationQuit and may cancel. True when the quit
// stands (or the engine never started).
bool PlayerPrepareQuit();
// Quits unless the game cancels (or regardless, with force): destroys the world when asked,
// shuts input down and closes the data files. False when the quit was cancelled.
bool PlayerCleanUpAndQuit(bool destroyObjects, bool force);

// The screen manager's mouse-inside flag follows the mouse position.
void PlayerUpdateCursorInsideWindow();
// The end-of-frame delayed calls.
void PlayerRunEndOfFrameCalls();
