#pragma once
// The windowed player's window system and the graphics context of its window. Batch mode
// never calls these: it touches no display.
#include <string>

class SDLWindowBackend;

// Starts SDL's video on the first display and makes it the screen manager's window system.
// False with the reason when no video driver works.
bool StartWindowSystem(std::string& error);
// The started window system, null before StartWindowSystem.
SDLWindowBackend* GetWindowSystem();

// ---- The context on the player window ----
// Every window the screen manager opens gets a GL context that shares the master's objects
// and becomes the device's current context, so the frame's present swaps that window. Each
// window asks for the current quality level's anti-aliasing, and its context's swaps wait for
// the vertical blank when the level syncs; both are read when the window opens.

// Right before a window opens: the pixel format it asks for.
void PrepareWindowFormat(bool fullScreen);
// Right after: its context, made current and cleared to black. False when no context could
// be made for the window.
bool AttachWindowContext(void* nativeWindow, int width, int height, bool fullScreen);
// Before the window closes; the master is current afterwards.
void DetachWindowContext(void* nativeWindow);
// The screen's size changed: the device's viewport follows.
void WindowSizeChanged(int width, int height);
// The open window's rectangle in pixels (empty without a window): what screenshots read.
void GetPlayerWindowRect(float& x, float& y, float& width, float& height);
