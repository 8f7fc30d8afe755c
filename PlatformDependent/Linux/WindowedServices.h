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
// (start, reset, shutdown) behind the player's and the engine's service tables.
void InstallWindowedServices();

// The player window gained or lost focus: the active flag follows, and losing focus unlocks
// the cursor.
void OnPlayerWindowFocus(bool focused);
