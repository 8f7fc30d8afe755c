// The configuration dialog's model: the input table's rows, what Save stores, the saved key
// assignments and when the dialog step applies them, the key windows' waits (their passes
// scripted here), the display a dialog chooses and the recording prompt's chord. SDL's video is never started here, so
// the dialog itself never opens: the step must return at once.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenSelector.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Misc/PlayerSettings.h"

namespace
{
// Checks the model behind the configuration dialog: table rows mapped to input axes, key
// assignments written to and read from preferences, the saved screen choice, and the waits for a
// key or joystick axis. The fixture creates an input manager with four axes and registers it,
// because LoadKeyConfiguration and RunScreenSelector take no manager and have to find it there.
// Tests change the axes or the preferences, call one step, and look at the other side. The key
// windows are driven by a KeyWindowPass, whose scripted steps feed input into the same manager one
// pass at a time.
InputAxis KeyAxis(const std::string& name, const char* positive, const char* negative)
{
    InputAxis axis(name);
    axis.type = 0;
    axis.positiveButton = KeyNameToKeyCode(positive);
    axis.negativeButton = negative ? KeyNameToKeyCode(negative) : 0;
    return axis;
}

// Builds an axis read from a device rather than from keys. Joystick 1 and axis 2 are the starting
// values that later tests expect to find untouched when nothing was chosen.
InputAxis TypedAxis(const std::string& name, int type)
{
    InputAxis axis(name);
    axis.type = type;
    axis.joyNum = 1;
    axis.axis = 2;
    return axis;
}

class ScreenSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPreferencesFile("");
        input = dynamic_object_cast<InputManager>(Object::CreateInstanceOfClass(13));
        ASSERT_NE(input, nullptr);
        // Registration is what lets code without an input manager argument reach these axes.
        SetManagerByIndex(ManagerTable::kInputManager, input);
        // Four axes give four rows, but not one each: Horizontal takes two, for its positive and
        // negative keys, and the mouse axis takes none. Steer and Fire therefore have the same
        // number as row and as axis index, while Horizontal's negative row 1 does not mean axis 1.
        input->GetAxes() = {KeyAxis("Horizontal", "right", "left"), TypedAxis("Mouse X", 1),
                            TypedAxis("Steer", 2), KeyAxis("Fire", "space", nullptr)};
    }
    void TearDown() override
    {
        // Cleared before the object is deleted, so the manager table never points at a deleted
        // manager.
        SetManagerByIndex(ManagerTable::kInputManager, nullptr);
        UnpersistAndDeleteObject(input);
        SetPreferencesFile("");
    }
    // Takes an index into the axis list, not a row of the table.
    InputAxis& Axis(int index) { return input->GetAxes()[index]; }

    InputManager* input = nullptr;
};

TEST_F(ScreenSelectorTest, RowsListKeyAndJoystickAxesWithNegativeSideAfterPositive)
{
    struct Row
    {
        int row;
        const char* axis;
        bool negative;
    };
    const Row rows[] = {{0, "Horizontal", false}, {1, "Horizontal", true}, {2, "Steer", false}, {3, "Fire", false}};
    EXPECT_EQ(CountInputRows(input->GetAxes()), 4);
    for (const Row& r : rows)
    {
        InputAxis* axis = nullptr;
        // Starts as true so that a positive row passes only if the function really writes false.
        bool negative = true;
        ASSERT_TRUE(InputRowToAxis(input->GetAxes(), r.row, axis, negative)) << r.row;
        EXPECT_EQ(axis->m_Name, r.axis) << r.row;
        EXPECT_EQ(negative, r.negative) << r.row;
    }
    // Starts at a real axis, so the null expected below must have been written by the failed
    // lookup.
    InputAxis* axis = &Axis(0);
    bool negative = false;
    // Rows run from 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(InputRowToAxis(input->GetAxes(), 4, axis, negative));
    EXPECT_EQ(axis, nullptr);
    EXPECT_FALSE(InputRowToAxis(input->GetAxes(), -1, axis, negative));
}

TEST_F(ScreenSelectorTest, AssigningTheNegativeRowChangesTheNegativeKeyAndStoresAllFour)
{
    InputAxis* axis = nullptr;
    bool negative = false;
    ASSERT_TRUE(InputRowToAxis(input->GetAxes(), 1, axis, negative));
    // The third argument picks the alternative key and the second the side, so this call changes
    // the main negative key only.
    AssignAxisKey(*axis, negative, false, KeyNameToKeyCode("a"));
    EXPECT_EQ(Axis(0).negativeButton, KeyNameToKeyCode("a"));
    EXPECT_EQ(Axis(0).positiveButton, KeyNameToKeyCode("right"));
    EXPECT_EQ(PlayerPrefs::GetString("__Input Key NegHorizontal"), "a");
    EXPECT_EQ(PlayerPrefs::GetString("__Input Key PosHorizontal"), "right");
    // The alternative keys were never assigned, but their entries exist as well: one assignment
    // writes the whole set for the axis.
    EXPECT_TRUE(PlayerPrefs::HasKey("__Input Key Alt PosHorizontal"));
    EXPECT_TRUE(PlayerPrefs::HasKey("__Input Key Alt NegHorizontal"));

    AssignAxisKey(*axis, negative, true, KeyNameToKeyCode("b"));
    EXPECT_EQ(Axis(0).altNegativeButton, KeyNameToKeyCode("b"));
    EXPECT_EQ(PlayerPrefs::GetString("__Input Key Alt NegHorizontal"), "b");
}

TEST_F(ScreenSelectorTest, SavedAssignmentsReplaceOnlyWhatTheyName)
{
    struct Case
    {
        const char* stored;
        int expected;
    };
    // Only the leading whole number counts, so "3.7" gives 3 and "4,2" gives 4. Text without a
    // number, and a negative number, leave the axis at 2.
    const Case joystickAxes[] = {{"3.7", 3}, {"4,2", 4}, {"letters", 2}, {"", 2}, {"-1", 2}};
    for (const Case& c : joystickAxes)
    {
        // Put back each round; otherwise a value kept by mistake from the row before could pass
        // for an unchanged one.
        input->GetAxes()[2].axis = 2;
        PlayerPrefs::SetString("__Input Joystick Axis Steer", c.stored);
        LoadKeyConfiguration();
        EXPECT_EQ(Axis(2).axis, c.expected) << "'" << c.stored << "'";
    }
    PlayerPrefs::SetString("__Input Joystick Number Steer", "3");
    PlayerPrefs::SetString("__Input Key PosHorizontal", "d");
    // A name that matches no key leaves the current assignment alone, so the negative side is
    // still "left" afterwards.
    PlayerPrefs::SetString("__Input Key NegHorizontal", "no such key");
    PlayerPrefs::SetString("__Input Key Alt PosFire", "");
    LoadKeyConfiguration();
    EXPECT_EQ(Axis(2).joyNum, 3);
    EXPECT_EQ(Axis(0).positiveButton, KeyNameToKeyCode("d"));
    EXPECT_EQ(Axis(0).negativeButton, KeyNameToKeyCode("left"));
    EXPECT_EQ(Axis(3).altPositiveButton, 0);
    // The mouse axis has no keys to configure.
    PlayerPrefs::SetString("__Input Key PosMouse X", "x");
    LoadKeyConfiguration();
    EXPECT_EQ(Axis(1).positiveButton, 0);
}

TEST_F(ScreenSelectorTest, SaveWithoutASelectedRowKeepsTheStoredMode)
{
    const std::vector<ScreenManager::Resolution> modes = {{640, 480, 60}, {1024, 768, 60}};
    PlayerPrefs::SetInt("Screenmanager Resolution Width", 800);
    PlayerPrefs::SetInt("Screenmanager Resolution Height", 600);
    // With two modes, -1 is no selection and 2 is the first row past the end. Both must leave
    // 800x600 alone while the other settings are still saved.
    for (int row : {-1, 2})
    {
        ScreenSelectorChoice choice;
        choice.selectedRow = row;
        choice.windowed = true;
        choice.quality = 5;
        choice.pressAltToDisplay = true;
        SaveScreenSelectorChoice(modes, choice);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 800) << row;
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height"), 600) << row;
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1), 0);
        EXPECT_EQ(PlayerPrefs::GetInt("ZorvaGraphicsQuality"), 5);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Press alt to display"), 1);
    }
    // Apart from the row, this choice keeps its defaults, which save as full screen and no Alt
    // prompt. The loop above stored the opposite of both, so these values must have been
    // overwritten.
    ScreenSelectorChoice choice;
    choice.selectedRow = 1;
    SaveScreenSelectorChoice(modes, choice);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 1024);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height"), 768);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Press alt to display", -1), 0);
}

TEST_F(ScreenSelectorTest, DialogStepRegistersTheGameDefaultsAndAppliesKeysUnlessTheSettingIsZero)
{
    PlayerSettings* settings = dynamic_object_cast<PlayerSettings>(Object::CreateInstanceOfClass(129));
    ASSERT_NE(settings, nullptr);
    SetManagerByIndex(ManagerTable::kPlayerSettings, settings);
    settings->defaultScreenWidth = 800;
    settings->defaultScreenHeight = 500;
    settings->defaultIsFullScreen = false;
    // Remembered so that each round can begin from the same assignment.
    const int rightKey = KeyNameToKeyCode("right");

    struct Case
    {
        int dialogSetting;
        int pressAlt;
        bool keysApplied;
    };
    // The Alt value registered is 0 for dialog setting 1 and 1 for settings 0 and 2. Saved keys
    // are applied for 1 and 2 but not for 0.
    for (const Case& c : {Case{0, 1, false}, Case{1, 0, true}, Case{2, 1, true}})
    {
        // Drops what the previous round stored. Its width of 1280 would otherwise win over the 800
        // registered in this round.
        SetPreferencesFile("");
        Axis(0).positiveButton = rightKey;
        PlayerPrefs::SetString("__Input Key PosHorizontal", "d");
        settings->displayResolutionDialog = c.dialogSetting;
        // No display here: whatever the setting, the step returns without waiting.
        RunScreenSelector();
        EXPECT_EQ(Axis(0).positiveButton, c.keysApplied ? KeyNameToKeyCode("d") : rightKey) << c.dialogSetting;
        // The fallbacks passed here differ from the registered values, so a result of 800, 500 or
        // 0 shows that registered defaults take precedence over the caller's fallback.
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 640), 800);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height", 480), 500);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", 1), 0);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Press alt to display", -1), c.pressAlt);
        // Registered values are defaults only: stored ones win, and none reaches the file.
        PlayerPrefs::SetInt("Screenmanager Resolution Width", 1280);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 640), 1280);
        // The height was read as 500 above, yet it does not count as a key: registering a default
        // is not storing a value.
        EXPECT_FALSE(PlayerPrefs::HasKey("Screenmanager Resolution Height"));
    }
    // Taken out of the table before deletion, as the fixture does with the input manager.
    SetManagerByIndex(ManagerTable::kPlayerSettings, nullptr);
    UnpersistAndDeleteObject(settings);
}
} // namespace

namespace
{
// The input table's edit of a row, with the waits answered by the test: what each wait is
// told, what is stored in the axis and in its preferences, and that a wait without a choice
// changes nothing.
TEST_F(ScreenSelectorTest, EditingARowStoresTheChoiceInTheAxisAndItsPreferences)
{
    std::vector<std::string> labels;
    int nextKey = 0;
    bool axisFound = false;
    // Both answers capture the test's variables by reference, so changing nextKey or axisFound
    // later changes what the next wait returns. Each call also notes its label, which gives the
    // order of the waits.
    const InputRowChoosers choosers = {[&](const std::string& label) {
                                           labels.push_back("key:" + label);
                                           return nextKey;
                                       },
                                       [&](const std::string& label, int& joystick, int& axis) {
                                           labels.push_back("axis:" + label);
                                           // Written even when the answer is false. The first
                                           // Steer edit must therefore ignore 3 and 7 and keep
                                           // joystick 1 and axis 2.
                                           joystick = 3;
                                           axis = 7;
                                           return axisFound;
                                       }};
    // Nothing chosen: no axis changes and no preference is written.
    EditInputRow(input->GetAxes(), 1, true, choosers);
    EditInputRow(input->GetAxes(), 2, false, choosers);
    EXPECT_EQ(Axis(0).altNegativeButton, 0);
    EXPECT_EQ(Axis(2).joyNum, 1);
    EXPECT_EQ(Axis(2).axis, 2);
    EXPECT_FALSE(PlayerPrefs::HasKey("__Input Key Alt NegHorizontal"));
    EXPECT_FALSE(PlayerPrefs::HasKey("__Input Joystick Number Steer"));

    struct Case
    {
        int row;
        bool alternative;
        const char* key;
        const char* preference;
    };
    // The table covers a main and an alternative column, both sides of Horizontal, and keyboard,
    // mouse and joystick keys. Each name must come back from the preferences exactly as it was
    // given.
    const Case keys[] = {{0, false, "j", "__Input Key PosHorizontal"},
                         {1, true, "mouse 1", "__Input Key Alt NegHorizontal"},
                         {3, true, "joystick 2 button 5", "__Input Key Alt PosFire"}};
    for (const Case& c : keys)
    {
        nextKey = KeyNameToKeyCode(c.key);
        // Guards the table itself: an unknown name would give 0 and turn the case into one without
        // a choice.
        ASSERT_NE(nextKey, 0) << c.key;
        EditInputRow(input->GetAxes(), c.row, c.alternative, choosers);
        EXPECT_EQ(PlayerPrefs::GetString(c.preference), c.key) << c.row;
    }
    EXPECT_EQ(Axis(0).positiveButton, KeyNameToKeyCode("j"));
    EXPECT_EQ(Axis(0).negativeButton, KeyNameToKeyCode("left"));
    EXPECT_EQ(Axis(0).altNegativeButton, KeyNameToKeyCode("mouse 1"));
    EXPECT_EQ(Axis(3).altPositiveButton, KeyNameToKeyCode("joystick 2 button 5"));

    // Either column of a joystick-axis row waits for an axis.
    axisFound = true;
    EditInputRow(input->GetAxes(), 2, true, choosers);
    EXPECT_EQ(Axis(2).joyNum, 3);
    EXPECT_EQ(Axis(2).axis, 7);
    EXPECT_EQ(PlayerPrefs::GetString("__Input Joystick Number Steer"), "3");
    EXPECT_EQ(PlayerPrefs::GetString("__Input Joystick Axis Steer"), "7");

    // The first two entries come from the edits that chose nothing, since the wait is opened
    // before the outcome is known. The argument of GetDisplayName selects the negative side, so
    // rows 0 and 1 wait under different names.
    const std::vector<std::string> expected = {"key:" + Axis(0).GetDisplayName(true), "axis:Steer",
                                               "key:" + Axis(0).GetDisplayName(false),
                                               "key:" + Axis(0).GetDisplayName(true),
                                               "key:" + Axis(3).GetDisplayName(false), "axis:Steer"};
    EXPECT_EQ(labels, expected);
}

// What one pass of a key window's dialog does in these tests: the input it brings, by pass
// number; after the last scripted pass the dialog ends (the pass answers false).
struct KeyWindowPass
{
    InputManager* input;
    std::vector<std::function<void(InputManager&)>> steps;
    // Index of the next step, which is also the number of steps already run.
    size_t passes = 0;
    // The step runs before true is returned, so the caller finds its input on coming back. A
    // script of two steps answers true twice and false from the third call on.
    bool operator()()
    {
        if (passes >= steps.size())
            return false;
        steps[passes++](*input);
        return true;
    }
};

// Marks the key as held and leaves it so. It stays down through later passes until a ReleaseKey
// step or a reset of the input state.
std::function<void(InputManager&)> PressKey(const char* key)
{
    return [key](InputManager& input) { input.SetKeyState(KeyNameToKeyCode(key), true); };
}
std::function<void(InputManager&)> ReleaseKey(const char* key)
{
    return [key](InputManager& input) { input.SetKeyState(KeyNameToKeyCode(key), false); };
}
// Sets the position the axis is at, not the distance it moves: 0.75 on an axis that was at 0.5 is
// a move of 0.25.
std::function<void(InputManager&)> MoveAxis(int joystick, int axis, float value)
{
    return [=](InputManager& input) { input.SetJoystickAxis(joystick, axis, value); };
}
const std::function<void(InputManager&)> kNoInput = [](InputManager&) {};

// A key window takes the first key, mouse button or joystick button that goes down while it
// is up, the particular joystick's button rather than the any-joystick one; never the click
// still held from opening it; nothing when the dialog ends first.
TEST_F(ScreenSelectorTest, ChooseKeyTakesTheFirstNewPress)
{
    struct Case
    {
        const char* what;
        bool clickHeldAtOpening;
        std::vector<std::function<void(InputManager&)>> steps;
        const char* expected;
    };
    // In the two opening click cases the button is already down. Holding it counts for nothing,
    // but once released it can be pressed again and chosen like any other key.
    const Case cases[] = {
        {"a key", false, {kNoInput, PressKey("j"), PressKey("k")}, "j"},
        {"escape is a key too", false, {PressKey("escape")}, "escape"},
        {"the opening click, still held", true, {kNoInput, ReleaseKey("mouse 0"), PressKey("x")}, "x"},
        {"a click after the opening one", true, {ReleaseKey("mouse 0"), PressKey("mouse 0")}, "mouse 0"},
        {"the right button", false, {PressKey("mouse 1")}, "mouse 1"},
        {"a joystick button",
         false,
         {[](InputManager& input) {
             // The any-joystick button is set first, in the same pass, so the result cannot depend
             // on which one arrived earlier.
             input.SetKeyState(JoystickButtonKeyCode(0, 4), true);
             input.SetKeyState(JoystickButtonKeyCode(2, 4), true);
         }},
         "joystick 2 button 4"},
        {"the dialog ends", false, {kNoInput, kNoInput}, ""},
    };
    for (const Case& c : cases)
    {
        // Keys pressed in the previous case would still be held and would no longer count as new
        // presses.
        input->ResetInputState();
        // Done before ChooseKey starts, so the window finds the button already down when it opens.
        if (c.clickHeldAtOpening)
            input->SetKeyState(KeyNameToKeyCode("mouse 0"), true);
        KeyWindowPass pass{input, c.steps};
        // std::ref hands over this very object instead of a copy, so the count of passes advances
        // in the one declared above.
        EXPECT_EQ(KeyCodeToKeyName(ChooseKey("Fire", std::ref(pass))), c.expected) << c.what;
    }
}

// A joystick-axis window takes the first axis of a particular joystick that moved 0.3 or more
// (or whose value is no longer a number) from where it was when the window opened; Escape and
// the left mouse button cancel, and so does the end of the dialog.
TEST_F(ScreenSelectorTest, ChooseJoystickAxisTakesAMoveOfAtLeastThreeTenths)
{
    struct Case
    {
        const char* what;
        std::vector<std::function<void(InputManager&)>> steps;
        bool found;
        int joystick, axis;
    };
    // Each ordered comparison with NaN is false, so a plain test for a move of 0.3 or more would
    // never notice such a value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The size of the move counts, not its direction, so -0.5 qualifies. In the third case axis 1
    // of joystick 1 goes from 0.5 to 0.75: past 0.3 as a position, but only 0.25 as a move, so
    // joystick 4 wins. A value set for joystick -1 is ignored even at 1.0.
    const Case cases[] = {
        {"a move of 0.3", {kNoInput, MoveAxis(2, 5, 0.3f)}, true, 2, 5},
        {"a move down", {MoveAxis(1, 19, -0.5f)}, true, 1, 19},
        {"from where it was", {MoveAxis(1, 1, 0.75f), MoveAxis(4, 2, 0.4f)}, true, 4, 2},
        {"no longer a number", {MoveAxis(9, 0, nan)}, true, 9, 0},
        {"too small, then escape", {MoveAxis(2, 5, 0.29f), kNoInput, PressKey("escape")}, false, 0, 0},
        {"any joystick's row only, then a click",
         {[](InputManager& input) { input.SetJoystickAxis(-1, 3, 1.0f); }, PressKey("mouse 0")},
         false,
         0,
         0},
        {"another key does not cancel", {PressKey("space"), MoveAxis(4, 2, 1.0f)}, true, 4, 2},
        {"the dialog ends", {kNoInput}, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Must come before the starting position is set, or the reset would wipe it out.
        input->ResetInputState();
        // Where an axis was when the window opened.
        input->SetJoystickAxis(1, 1, 0.5f);
        KeyWindowPass pass{input, c.steps};
        // The cases without a result expect 0 and 0, so a cancelled wait must not leave half-found
        // numbers here.
        int joystick = 0, axis = 0;
        EXPECT_EQ(ChooseJoystickAxis("Steer", std::ref(pass), joystick, axis), c.found) << c.what;
        EXPECT_EQ(joystick, c.joystick) << c.what;
        EXPECT_EQ(axis, c.axis) << c.what;
    }
}

TEST(ScreenSelectorRules, DialogDisplayAndRecordingChord)
{
    const std::vector<DisplayRect> sideBySide = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
    const std::vector<DisplayRect> mirrored = {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}};
    // The answer is an index into the list, and only when exactly one display fits. The mirrored
    // pair fits twice and the rectangle at 5000 not at all; both give -1.
    EXPECT_EQ(ChooseDialogDisplay({1280, 0, 1920, 1080}, sideBySide), 1);
    EXPECT_EQ(ChooseDialogDisplay({0, 0, 1280, 1024}, sideBySide), 0);
    EXPECT_EQ(ChooseDialogDisplay({0, 0, 1280, 1024}, mirrored), -1);
    EXPECT_EQ(ChooseDialogDisplay({5000, 0, 100, 100}, sideBySide), -1);

    struct Chord
    {
        int held;
        bool prompts;
    };
    // Control, Alt and Super must all be held, and adding Shift spoils the chord, so testing only
    // that the three bits are present would not be enough.
    const Chord chords[] = {{kHeldControl | kHeldAlt | kHeldSuper, true},
                            {kHeldControl | kHeldAlt | kHeldSuper | kHeldShift, false},
                            {kHeldControl | kHeldAlt, false},
                            {kHeldAlt | kHeldSuper, false},
                            {0, false}};
    for (const Chord& c : chords)
        EXPECT_EQ(IsRecordingPromptChord(c.held), c.prompts) << c.held;
}
} // namespace
