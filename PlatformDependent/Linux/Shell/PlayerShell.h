#pragma once
// The application shell of the Linux player: start-up, the frame loops and quit.
// Batch mode never touches a display and never prompts.

// The mode's services from the composition root, then the preference file of this
// application. Call once the bundle is known. False (with a line on standard output) when a
// debug build finds a real service left out of the wiring.
bool StartPlayerServices(bool batchMode);

// The start-up sequence. Returns only on success; every failure prints its line to
// standard output and ends the process with status 1. A quit signal ends it after the
// stage in progress, as a quit would.
void PlayerInitialize(bool batchMode);

// Quits unless a script cancels: false when cancelled, otherwise the preferences are
// written and the process ends with status 0.
bool PlayerQuitApplication();

// SIGTERM, SIGINT, SIGHUP and SIGUSR1 ask the player to quit after the current frame (or,
// while it starts, after the current stage of start-up), as a script's Application.Quit
// does. The handlers only set a flag. A second signal of the same kind ends the process at
// once, and so does a signalled quit that has not finished 20 seconds later (status 1); a
// quit that scripts cancel stops that clock.
void InstallQuitSignalHandlers();
// Whether a quit signal arrived since the last call (and forgets it).
bool TakeQuitSignal();

// Steps frames back to back until a script (or a quit signal) asks to quit; never returns.
[[noreturn]] void RunBatchModeLoop();

// The windowed player's frames: the window system's events, the input polls, one frame
// step; paused (no frames) while the window is inactive unless the game runs in the
// background. The window's close button and quit signals ask to quit as the menu would.
// A lost display quits the game (scripts cannot cancel) with status 1.
[[noreturn]] void RunWindowedLoop();

// The process entry: the command line decides the mode and the bundle.
int PlayerMain(int argc, char** argv);
