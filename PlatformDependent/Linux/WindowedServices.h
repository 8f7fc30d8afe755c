#pragma once
// The windowed player's display and input behind the engine's service tables. Batch mode
// never calls these: it keeps the tables' headless defaults and touches no display.
#include <string>

class SDLWindowBackend;

// Starts SDL's video on the first display and makes it the screen manager's window system.
// False with the reason when no video driver works.
bool StartWindowSystem(std::string& error);
// The started window system, null before StartWindowSystem.
SDLWindowBackend* GetWindowSystem();

// Puts the screen manager (size, cursor, active flag, mode changes) and the platform input
// (start, reset, shutdown) behind the player's and the engine's service tables. Every window
// the screen manager opens gets a GL context that shares the master's objects and becomes
// the device's current context, so the frame's present swaps that window; screenshots read
// the window's size of pixels from it. Each window asks for the current quality level's
// anti-aliasing, and its context's swaps wait for the vertical blank when the level syncs.
void InstallWindowedServices();

// The player window gained or lost focus: the active flag follows, and losing focus unlocks
// the cursor.
void OnPlayerWindowFocus(bool focused);
