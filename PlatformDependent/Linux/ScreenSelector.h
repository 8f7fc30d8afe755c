#pragma once
// The configuration dialog the windowed player shows before its game window: the screen
// resolution, windowed or full screen, the quality level, whether the dialog waits for Alt,
// and the keys of the game's input axes. Every choice goes to the preferences, where the
// start-up, the screen manager, the quality settings and the input axes read it.
#include <string>
#include <vector>

#include "PlatformDependent/Linux/ScreenManager.h"

class InputAxis;

// The dialog step of the windowed start-up. Registers the game's screen defaults, applies the
// saved key assignments and shows the dialog as the player settings ask: never when their
// dialog setting is 0 (then nothing else happens either), only with Alt held when the
// preference "Screenmanager Press alt to display" is set. Without a real display (no X or
// Wayland video driver) there is no dialog and no wait. Quit in the dialog ends the process
// with status 1; Play (Return) saves the choices and returns.
void RunScreenSelector();

// The "Record Input Log" prompt of the windowed start-up: 0 continue (also Return, Escape or
// closing the window), 1 record, 2 replay (offered only when the log exists). Without a real
// display it answers 0 at once.
int RunReproductionLogPrompt(bool logExists);

// Applies the saved key and joystick assignments to the input manager's axes.
void LoadKeyConfiguration();

// The input table's rows: an axis of type 0 (keys) or 2 (joystick axis) has a row for its
// positive side and, with a negative key, one for its negative side right after it. False
// when no axis has that row.
bool InputRowToAxis(std::vector<InputAxis>& axes, int row, InputAxis*& axis, bool& negative);
int CountInputRows(const std::vector<InputAxis>& axes);

// What the dialog saves. The selected row of the resolution list may be -1 (nothing chosen,
// or an empty list): the stored width and height stay as they were.
struct ScreenSelectorChoice
{
    int selectedRow = -1;
    bool windowed = false;
    int quality = 0;
    bool pressAltToDisplay = false;
};
void SaveScreenSelectorChoice(const std::vector<ScreenManager::Resolution>& resolutions,
                              const ScreenSelectorChoice& choice);

// Stores a key chosen for one side of a type-0 axis (primary or alternative) and writes all
// four of the axis's key preferences.
void AssignAxisKey(InputAxis& axis, bool negative, bool alternative, int keyCode);
