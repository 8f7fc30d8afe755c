#pragma once
// The windowed player's window system. Batch mode never calls these: it touches no display.
#include <string>

class SDLWindowBackend;

// Starts SDL's video on the first display and makes it the screen manager's window system,
// whose windows get GL contexts that share the master's objects. False with the reason when
// no video driver works.
bool StartWindowSystem(std::string& error);
// The started window system, null before StartWindowSystem.
SDLWindowBackend* GetWindowSystem();

// The open window's rectangle in pixels (empty without a window): what screenshots read.
void GetPlayerWindowRect(float& x, float& y, float& width, float& height);
