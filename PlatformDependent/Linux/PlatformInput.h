#pragma once
// Input from the window system into the engine, over SDL2.
//
// Events: every SDL event of a frame is taken in one pump before the frame's polls. Keyboard
// and mouse events become the GUI's input events (key codes through the virtual-key table),
// typed text goes to the input manager's typed characters, mouse buttons to their key states
// and mouse movement to the movement accumulators.
//
// Device state: keyboard keys and joystick axes, buttons and hats are read the way a HID
// device queue is read: the pump queues each element change, and the per-frame polls apply
// the queue to the input manager. A press is applied at once and a release one poll later,
// so a key or button tapped between two polls still reads as held for one frame.
// Main thread only.
#include <string>

#include "Runtime/Utilities/Seam.h"

struct InputEvent;
union SDL_Event;

// ---- Set-up (windowed player only; batch mode never calls these) ----

// Starts SDL's joystick layer, builds the device list and the key tables, and installs
// ResetPlatformInput as the screen manager's resolution-change callback.
void InitializePlatformInput();
// Closes the devices, forgets the list and clears the screen manager's callback.
void ShutdownPlatformInput();
// Clears all platform input state and what the input manager holds, and drops every queued
// change: after a mode change, on resume, on a script's reset of the axes, after a level load.
void ResetPlatformInput();

// ---- Per frame ----

// Takes every pending SDL event (pumping the joystick layer as well).
void PumpPlatformEvents();
// Handles one event as the pump does; tests feed events through it.
void HandlePlatformEvent(const SDL_Event& event);
// Ends a pump: a key-down still waiting for its text goes out without it.
void FinishPlatformEvents();
// Sleeps until an event is pending or the time has passed (a paused player uses no
// processor time on frames).
void WaitForPlatformEvents(int milliseconds);

void UpdateMouseDeltaFromHID();
void UpdateMousePosition();
void UpdateKeyboardsFromHID();
void UpdateJoysticks();

// ---- Where events go ----

// Receives every translated GUI input event: the GUI's queue, which the composition root
// installs in the windowed player; until then the events are dropped.
#define ZORVA_INPUT_EVENT_SINK(ENTRY) ENTRY(void, queueEvent, (const InputEvent& event))

struct InputEventSink
{
    ZORVA_INPUT_EVENT_SINK(ZORVA_SEAM_FIELD)
};
const InputEventSink& GetInputEventSink();
InputEventSink GetDefaultInputEventSink();
ZORVA_SEAM_DECLARE(InputEventSink)
// The window system asked the player to close (the window's close button, a session end).
bool TakePlatformQuitRequest();

// While a configuration dialog runs before the game's window: events still reach the device
// state (mouse buttons in any window reach the mouse keys, keys and joysticks their queues),
// but nothing goes to the GUI, to the typed text or to the player's close request, so the
// dialog's own clicks and keys never become the game's input.
void SetDialogInputMode(bool on);

// ---- Names for the key-configuration window ----

// The device's own name for an axis of a joystick, or "joystick %d axis %d".
std::string GetJoystickAxisName(int joystick, int axis);
// "Left Mouse" and friends, joystick buttons by their device, else the key's name.
std::string GetKeyDisplayName(int keyCode);

// The joystick number a joystick of the list has, by SDL's instance ID; -1 when unknown.
int GetJoystickNumberOfInstance(int instanceID);
