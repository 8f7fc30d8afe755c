#pragma once
// The configuration dialog the windowed player shows before its game window: the screen
// resolution, windowed or full screen, the quality level, whether the dialog waits for Alt,
// and the keys and joystick axes of the game's input axes. Every choice goes to the
// preferences, where the start-up, the screen manager, the quality settings and the input
// axes read it.
#include <functional>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/ScreenManager.h"

class InputAxis;

// Asked between the passes of a dialog: true when the process was asked to quit (a signal).
typedef bool (*DialogQuitCheck)();

// The dialog step of the windowed start-up. Registers the game's screen defaults, applies the
// saved key assignments and shows the dialog as the player settings ask: never when their
// dialog setting is 0 (then nothing else happens either), only with Alt held when the
// preference "Screenmanager Press alt to display" is set. Without a real display (no X or
// Wayland video driver) there is no dialog and no wait. Quit (Escape, or a quit asked for
// while the dialog waits) ends the process with status 1 without saving; Save and Quit saves
// first; Play (Return, or closing the window) saves the choices and returns.
void RunScreenSelector(DialogQuitCheck quitRequested = nullptr);

// The "Record Input Log" prompt of the windowed start-up: 0 continue (also Return, Escape,
// closing the window or a quit asked for while it waits), 1 record, 2 replay (offered only
// when the log exists). Without a real display it answers 0 at once.
int RunReproductionLogPrompt(bool logExists, DialogQuitCheck quitRequested = nullptr);

// The chord that brings the prompt up without a log, so that a new recording can start:
// Control, Alt and Super held together, and no Shift. Takes the modifier keys held
// (HeldModifierKey bits).
bool IsRecordingPromptChord(int heldModifiers);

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

// The display a dialog on a screen chooses for the player: the one display under the centre
// of that screen's frame; -1 when none or several are there (mirrored displays).
int ChooseDialogDisplay(const DisplayRect& screen, const std::vector<DisplayRect>& displays);

// Stores a key chosen for one side of a type-0 axis (primary or alternative) and writes all
// four of the axis's key preferences.
void AssignAxisKey(InputAxis& axis, bool negative, bool alternative, int keyCode);

// ---- The key windows ----

// One pass of a dialog's modal loop: the window system's events and one drawn frame. False
// once the dialog is ending (closed, or the process asked to quit): a key window then stops
// without a choice.
typedef std::function<bool()> DialogPass;

// Polls the input the key windows read, as a frame would: the input manager's per-frame
// state is cleared, then the mouse, the keyboards and the joysticks are read.
void PollInputForDialog();

// Waits for a key, mouse button or joystick button to go down and returns its key code (a
// joystick button as the button of that joystick); 0 when the dialog ended first. A press
// already under way when the window opens (the click that opened it) is never taken.
int ChooseKey(const std::string& label, const DialogPass& pass);

// Waits for an axis of a joystick to move 0.3 or more from where it was when the window
// opened (an axis whose value is no longer a number counts as moved); false when Escape or
// the left mouse button went down first, or the dialog ended.
bool ChooseJoystickAxis(const std::string& label, const DialogPass& pass, int& joystick, int& axis);

// The input table's edit of one row (the primary or the alternative column): a key row waits
// for a key, a joystick-axis row for an axis; the choice is stored in the axis and in its
// preferences. Nothing changes when the wait ends without a choice.
struct InputRowChoosers
{
    std::function<int(const std::string& label)> chooseKey;
    std::function<bool(const std::string& label, int& joystick, int& axis)> chooseJoystickAxis;
};
void EditInputRow(std::vector<InputAxis>& axes, int row, bool alternative, const InputRowChoosers& choosers);
