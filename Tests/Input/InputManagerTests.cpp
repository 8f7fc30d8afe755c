/*
 * Drives an InputManager by hand and checks what its key, button and axis queries return. A frame
 * runs in a fixed order: input is set, UpdateAxes turns it into axis values, and
 * ResetPerFrameState then drops what belonged to that frame alone. Key and button queries see new
 * input at once, while axis values wait for an update unless a test sets them directly. Further
 * tests cover key names, typed characters and display names. Most tests build their own manager;
 * the last one puts a manager into the global slot and must empty it again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Input/InputManager.h"

namespace
{
// Seconds per frame. With a sensitivity or gravity of 3 this makes the step of 0.06 that the ramp
// test counts in.
const float kFrame = 0.02f;

// The name alone is not enough, because the default table has for example one "Horizontal" of type
// 0 for keys and one of type 2 for the joystick. Returns the first match, or null if there is
// none. The pointer leads into the manager's vector and is lost when that vector is cleared or
// grows.
InputAxis* FindAxis(InputManager& input, const char* name, int type)
{
    for (InputAxis& a : input.GetAxes())
        if (a.m_Name == name && a.type == type)
            return &a;
    return nullptr;
}

// One frame as the frame step runs it: platform input arrives, the axes are evaluated,
// the per-frame state is cleared at the end.
void Frame(InputManager& input)
{
    input.UpdateAxes(kFrame);
}
// Kept apart from Frame so that a test can look at values and down or up flags before they are
// cleared.
void EndFrame(InputManager& input)
{
    input.ResetPerFrameState();
}

// Samples the ends of each block of codes in both directions. Joystick codes follow 330 + 20 *
// joystick + button, where the names without a number use joystick 0: joystick 9 button 19 is 330
// + 180 + 19 = 529, the last code with a name.
TEST(KeyNames, MapBothWays)
{
    struct Case
    {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"backspace", 8},           {"tab", 9},
        {"return", 13},             {"space", 32},
        {"!", 33},                  {"$", 36},
        {"&", 38},                  {"0", 48},
        {"@", 64},                  {"[", 91},
        {"`", 96},                  {"a", 97},
        {"z", 122},                 {"delete", 127},
        {"world 0", 160},           {"world 95", 255},
        {"[0]", 256},               {"[9]", 265},
        {"[.]", 266},               {"[+]", 270},
        {"enter", 271},             {"left", 276},
        {"page down", 281},         {"f1", 282},
        {"f15", 296},               {"numlock", 300},
        {"left shift", 304},        {"left cmd", 310},
        {"left super", 311},        {"undo", 322},
        {"mouse 0", 323},           {"mouse 6", 329},
        {"joystick button 0", 330}, {"joystick button 19", 349},
        {"joystick 1 button 0", 350}, {"joystick 1 button 3", 353},
        {"joystick 9 button 19", 529},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(KeyNameToKeyCode(c.name), c.code) << c.name;
        EXPECT_EQ(KeyCodeToKeyName(c.code), c.name) << c.code;
    }
    // Codes without a name, names not in the map.
    for (int code : {0, 1, 37, 128, 297, 299, -1, 530, 100000})
        EXPECT_EQ(KeyCodeToKeyName(code), "") << code;
    // Lookup is case-sensitive, so "Left" is not found. Joystick numbers in names run from 1 to 9,
    // and function keys end at f15. A name that is not found gives 0, which axes also use for an
    // unassigned button.
    for (const char* name : {"", "%", "Left", "joystick 0 button 0", "joystick 10 button 0", "f16"})
        EXPECT_EQ(KeyNameToKeyCode(name), 0) << name;
}

// Pins the order as well as the content, because other tests pick default axes by index. Keyboard,
// mouse and window entries come first; the joystick entries then repeat names used earlier.
TEST(InputManager, DefaultAxisTable)
{
    InputManager input;
    const std::vector<InputAxis>& axes = input.GetAxes();
    ASSERT_EQ(axes.size(), 17u);
    const char* names[] = {"Horizontal", "Vertical",       "Fire1",          "Fire2",      "Fire3",    "Jump",
                           "Mouse X",    "Mouse Y",        "Mouse ScrollWheel", "Window Shake X", "Window Shake Y",
                           "Horizontal", "Vertical",       "Fire1",          "Fire2",      "Fire3",    "Jump"};
    // Type 0 is driven by buttons, 1 by mouse movement, 2 by a joystick axis and 3 by movement of
    // the window.
    const int types[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 3, 3, 2, 2, 0, 0, 0, 0};
    for (size_t i = 0; i < axes.size(); i++)
    {
        EXPECT_EQ(axes[i].m_Name, names[i]) << i;
        EXPECT_EQ(axes[i].type, types[i]) << i;
        EXPECT_EQ(axes[i].joyNum, 0) << i;
        EXPECT_EQ(axes[i].GetValue(), 0.0f) << i;
    }
    EXPECT_EQ(axes[0].negativeButton, 276);
    EXPECT_EQ(axes[0].positiveButton, 275);
    EXPECT_EQ(axes[0].altNegativeButton, 'a');
    EXPECT_EQ(axes[0].altPositiveButton, 'd');
    EXPECT_TRUE(axes[0].snap);
    // 323 is "mouse 0", while 330 and 333 further down are buttons 0 and 3 of any joystick. A code
    // of 0 means that no button is assigned.
    EXPECT_EQ(axes[2].altPositiveButton, 323);
    EXPECT_EQ(axes[2].negativeButton, 0);
    EXPECT_EQ(axes[5].altPositiveButton, 0);
    EXPECT_EQ(axes[8].axis, 2);
    EXPECT_EQ(axes[12].dead, 0.19f);
    EXPECT_TRUE(axes[12].invert);
    EXPECT_EQ(axes[13].positiveButton, 330);
    EXPECT_EQ(axes[16].positiveButton, 333);

    // Emptied first, so the 17 axes can only come from ResetToDefaults.
    input.GetAxes().clear();
    input.ResetToDefaults();
    EXPECT_EQ(input.GetAxes().size(), 17u);
}

// A tap that starts and ends within one frame must not be lost. The key therefore counts as held,
// pressed and released all at once until the frame ends.
TEST(InputManager, KeyDownAndUpInOneFrame)
{
    InputManager input;
    const int a = KeyNameToKeyCode("a");
    input.SetKeyState(a, true);
    input.SetKeyState(a, false);
    EXPECT_TRUE(input.GetKey(a));
    EXPECT_TRUE(input.GetKeyDown(a));
    EXPECT_TRUE(input.GetKeyUp(a));
    EXPECT_TRUE(input.GetAnyKey());
    EXPECT_TRUE(input.GetAnyKeyDown());
    EndFrame(input);
    EXPECT_FALSE(input.GetKey(a));
    EXPECT_FALSE(input.GetKeyDown(a));
    EXPECT_FALSE(input.GetKeyUp(a));
    EXPECT_FALSE(input.GetAnyKey());

    // Held across frames: down only in the first one.
    input.SetKeyState(a, true);
    // A repeated press of a key that is already down, which must leave it simply held.
    input.SetKeyState(a, true);
    EndFrame(input);
    EXPECT_TRUE(input.GetKey(a));
    EXPECT_FALSE(input.GetKeyDown(a));
    EXPECT_TRUE(input.GetAnyKey());
    EXPECT_FALSE(input.GetAnyKeyDown());

    // Codes outside the table are neither stored nor reported.
    for (int code : {0, -1, 530, 1 << 30})
    {
        // 530 is one past the last named code. 0 must be ignored as well, because unassigned
        // buttons carry it and would otherwise all read as pressed.
        input.SetKeyState(code, true);
        EXPECT_FALSE(input.GetKey(code)) << code;
        EXPECT_FALSE(input.GetKeyDown(code)) << code;
        EXPECT_FALSE(input.GetKeyUp(code)) << code;
    }
}

// Follows one axis through rise, fall, change of direction and both sides held. At 0.06 per frame
// it reaches 0.96 after 16 frames and is cut off at 1 in the seventeenth, so 20 frames also show
// that it stays there.
TEST(InputAxis, HorizontalRampsWithSensitivityAndGravity)
{
    InputManager input;
    InputAxis& h = *FindAxis(input, "Horizontal", 0);
    const int right = KeyNameToKeyCode("right");
    const int left = KeyNameToKeyCode("left");

    // Held: +0.06 per frame up to 1, where it stays.
    input.SetKeyState(right, true);
    // Advanced with the same float steps as the axis, so that rounding builds up alike on both
    // sides.
    float expected = 0.0f;
    for (int frame = 0; frame < 20; frame++)
    {
        Frame(input);
        expected = std::min(expected + kFrame * 3.0f, 1.0f);
        EXPECT_FLOAT_EQ(h.GetValue(), expected) << frame;
        EXPECT_EQ(h.GetRawValue(), 1.0f);
        EndFrame(input);
    }
    EXPECT_EQ(h.GetValue(), 1.0f);
    EXPECT_EQ(input.GetAxis("Horizontal"), 1.0f);
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1.0f);

    // Released: gravity 3 brings it down by 0.06 per frame to exactly 0.
    input.SetKeyState(right, false);
    for (int frame = 0; frame < 20; frame++)
    {
        Frame(input);
        expected = std::max(expected - 3.0f * kFrame, 0.0f);
        // Uses a fixed tolerance because close to 0 a comparison in units of the last digit would
        // be too strict. After 16 frames about 0.04 is left, and the next step is cut off at 0.
        EXPECT_NEAR(h.GetValue(), expected, 1e-6f) << frame;
        EXPECT_EQ(h.GetRawValue(), 0.0f);
        EndFrame(input);
    }
    EXPECT_EQ(h.GetValue(), 0.0f);

    // "left" while the value is positive snaps to 0 first.
    input.SetKeyState(right, true);
    for (int frame = 0; frame < 5; frame++)
        Frame(input), EndFrame(input);
    EXPECT_GT(h.GetValue(), 0.25f);
    // "right" went down in an earlier frame, so its release counts at once and "left" is the one
    // side held.
    input.SetKeyState(right, false);
    input.SetKeyState(left, true);
    Frame(input);
    // The snap uses up this whole frame: the value goes to 0 and not on to -0.06, which it reaches
    // with the next update. The raw value changes side immediately.
    EXPECT_EQ(h.GetValue(), 0.0f);
    EXPECT_EQ(h.GetRawValue(), -1.0f);
    Frame(input);
    EXPECT_FLOAT_EQ(h.GetValue(), -0.06f);

    // Both sides held: the value stays, the raw value is 0.
    input.SetKeyState(KeyNameToKeyCode("d"), true);
    Frame(input);
    EXPECT_FLOAT_EQ(h.GetValue(), -0.06f);
    EXPECT_EQ(h.GetRawValue(), 0.0f);
}

// The axis here is not part of the manager's table. Update asks the manager for key states and
// keeps the smoothed value in the axis itself.
TEST(InputAxis, ButtonAxisWithoutSnapAndInverted)
{
    InputManager input;
    InputAxis axis("Test");
    axis.positiveButton = 'p';
    axis.negativeButton = 'n';
    axis.sensitivity = 2.0f;
    axis.gravity = 1.0f;
    axis.invert = true;

    input.SetKeyState('p', true);
    for (int i = 0; i < 12; i++)
        axis.Update(input, 0.1f);
    // Smoothing runs on the uninverted value: +0.2 per frame up to 1, read as -1.
    EXPECT_FLOAT_EQ(axis.GetValue(), -1.0f);
    EXPECT_EQ(axis.GetRawValue(), -1.0f);

    // Without snap, the opposite side subtracts sensitivity and gravity while positive.
    input.ResetPerFrameState();
    // The reset before this line ends the frame in which "p" went down. Released within that same
    // frame, "p" would still count as held and both sides would be active.
    input.SetKeyState('p', false);
    input.SetKeyState('n', true);
    axis.Update(input, 0.1f);
    // The inner value falls from 1 by 2 * 0.1 for sensitivity and 1 * 0.1 for gravity to 0.7,
    // which is read as -0.7 because the axis is inverted.
    EXPECT_FLOAT_EQ(axis.GetValue(), -(1.0f - 0.2f - 0.1f));
    EXPECT_EQ(axis.GetRawValue(), 1.0f);
}

// The part outside the dead zone is stretched back to the full range: (0.5 - 0.19) / (1 - 0.19) =
// 0.382716, and inversion makes it negative. The raw value is inverted too, but skips the dead
// zone and the limit.
TEST(InputAxis, JoystickVerticalMapsThroughDeadZoneAndSensitivity)
{
    InputManager input;
    InputAxis& v = *FindAxis(input, "Vertical", 2);

    // The default entry listens to joystick 0, which stands for any joystick, so a value set for
    // joystick 1 reaches it.
    input.SetJoystickAxis(1, 1, 0.5f);
    input.UpdateAxes(kFrame);
    EXPECT_EQ(v.GetValue(), -0.38271606f);
    EXPECT_EQ(v.GetRawValue(), -0.5f);
    // The keyboard "Vertical" is 0, so the joystick one wins in both queries.
    EXPECT_EQ(input.GetAxis("Vertical"), -0.38271606f);
    EXPECT_EQ(input.GetAxisRaw("Vertical"), -0.38271606f);

    struct Case
    {
        float stick;
        float value;
    };
    // 0.18 lies just inside the dead zone of 0.19 and gives 0. 3.0 is limited to full deflection,
    // while its raw value stays -3.
    const Case cases[] = {
        {0.0f, 0.0f}, {0.18f, 0.0f}, {-0.18f, 0.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {3.0f, -1.0f}, {-0.5f, 0.38271606f},
    };
    for (const Case& c : cases)
    {
        input.SetJoystickAxis(2, 1, c.stick);
        input.UpdateAxes(kFrame);
        EXPECT_FLOAT_EQ(v.GetValue(), c.value) << c.stick;
        EXPECT_EQ(v.GetRawValue(), -c.stick) << c.stick;
    }
}

// Stretching by 1 - dead breaks down when dead is 1: a stick at 1.0 would give 0 / 0.
TEST(InputAxis, DeadZoneOfOneOrMoreNeverDividesByZero)
{
    InputManager input;
    InputAxis axis("Stick");
    axis.type = InputAxis::kJoystickAxis;
    axis.sensitivity = 1.0f;
    axis.axis = 4;

    const float deadZones[] = {1.0f, 1.5f};
    const float sticks[] = {1.0f, -1.0f, 0.999f, 0.0f, 1.5f, -2.0f};
    // Sticks up to full deflection read 0 with both dead zones, and those beyond it read a full 1
    // or -1. Even 1.5 against a dead zone of 1.5 gives 1.
    const float expected[] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f};
    for (float dead : deadZones)
    {
        axis.dead = dead;
        for (int i = 0; i < 6; i++)
        {
            input.SetJoystickAxis(0, 4, sticks[i]);
            axis.Update(input, kFrame);
            // The comparison below would also fail on NaN; this check names the cause.
            EXPECT_FALSE(std::isnan(axis.GetValue())) << dead << " " << sticks[i];
            EXPECT_EQ(axis.GetValue(), expected[i]) << dead << " " << sticks[i];
        }
    }
}

// Row 0 stands for any joystick and holds whatever was written last. That is why it shows 0.7 and
// then 0.2, while row 2 keeps its own 0.7.
TEST(InputManager, JoystickTableRowsAndRanges)
{
    InputManager input;
    input.SetJoystickAxis(2, 3, 0.7f);
    EXPECT_EQ(input.GetJoystickAxis(2, 3), 0.7f);
    EXPECT_EQ(input.GetJoystickAxis(0, 3), 0.7f);
    input.SetJoystickAxis(1, 3, 0.2f);
    EXPECT_EQ(input.GetJoystickAxis(0, 3), 0.2f);
    EXPECT_EQ(input.GetJoystickAxis(2, 3), 0.7f);

    // Out-of-range rows and columns write nowhere outside the table. A bad row still
    // updates the "any joystick" row of a valid column.
    input.SetJoystickAxis(-1, 3, 0.4f);
    input.SetJoystickAxis(10, 3, 0.4f);
    EXPECT_EQ(input.GetJoystickAxis(0, 3), 0.4f);
    EXPECT_EQ(input.GetJoystickAxis(2, 3), 0.7f);
    // The column needs its own check. In a table with rows of 20, column 20 of row 2 would land on
    // column 0 of row 3, and column -20 on row 1. The loops below search every cell for the 9.0.
    for (int column : {-1, -20, 20, 1000})
        input.SetJoystickAxis(2, column, 9.0f);
    for (int row = 0; row < kJoystickRowCount; row++)
        for (int column = 0; column < kJoystickAxisCount; column++)
            EXPECT_NE(input.GetJoystickAxis(row, column), 9.0f) << row << " " << column;
    for (int row : {-1, 10})
        EXPECT_EQ(input.GetJoystickAxis(row, 3), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(2, 20), 0.0f);

    // An axis that names a joystick outside the table reads 0.
    InputAxis axis("Stick");
    axis.type = InputAxis::kJoystickAxis;
    axis.dead = 0.0f;
    axis.sensitivity = 1.0f;
    axis.axis = 3;
    // Row 0 still holds 0.4 in this column, so an axis that fell back to any joystick would read
    // 0.4 instead of 0.
    axis.joyNum = 12;
    axis.Update(input, kFrame);
    EXPECT_EQ(axis.GetRawValue(), 0.0f);
    axis.joyNum = -1;
    axis.Update(input, kFrame);
    EXPECT_EQ(axis.GetRawValue(), 0.0f);
}

// Codes 330 to 349 stand for a button on any joystick. With both 333 and 353 down, the query names
// the second, which tells which joystick was used.
TEST(InputManager, FirstKeyDownSkipsAnyJoystickCodes)
{
    InputManager input;
    int code = -1;
    EXPECT_FALSE(input.GetFirstKeyDownThisFrame(code));
    input.SetKeyState(333, true);
    input.SetKeyState(353, true);
    ASSERT_TRUE(input.GetFirstKeyDownThisFrame(code));
    EXPECT_EQ(code, 353);
    // Pressed last but reported first: the search goes by code and not by the time of the press.
    input.SetKeyState(324, true);
    ASSERT_TRUE(input.GetFirstKeyDownThisFrame(code));
    EXPECT_EQ(code, 324);
    EndFrame(input);
    EXPECT_FALSE(input.GetFirstKeyDownThisFrame(code));
    // An any-joystick code on its own is not enough for a result.
    input.SetKeyState(340, true);
    EXPECT_FALSE(input.GetFirstKeyDownThisFrame(code));
}

TEST(InputManager, AxisQueriesOverAxesOfOneName)
{
    InputManager input;
    InputAxis& keyboard = *FindAxis(input, "Horizontal", 0);
    InputAxis& stick = *FindAxis(input, "Horizontal", 2);

    // Sets value and raw value directly. No UpdateAxes may follow before the queries, because it
    // would compute both anew from the input.
    keyboard.SetValues(0.5f, 1.0f);
    stick.SetValues(-0.5f, -0.25f);
    EXPECT_EQ(input.GetAxis("Horizontal"), 0.5f); // a tie keeps the earlier axis
    stick.SetValues(-0.75f, -0.25f);
    EXPECT_EQ(input.GetAxis("Horizontal"), -0.75f);
    // Raw: the raw value of button axes, the value of the others.
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1.0f);
    // Axis names are case-sensitive, and an unknown name gives 0 instead of an error.
    EXPECT_EQ(input.GetAxis("horizontal"), 0.0f);
    EXPECT_EQ(input.GetAxis("Nothing"), 0.0f);

    // Buttons: "Fire1" through "mouse 0" (keyboard axis) and "joystick button 0".
    input.SetKeyState(KeyNameToKeyCode("mouse 0"), true);
    // Button queries look at key states and need no UpdateAxes. "mouse 0" is the alternative
    // button of the first "Fire1", while code 330 below belongs to the second, so both entries are
    // searched.
    EXPECT_TRUE(input.GetButton("Fire1"));
    EXPECT_TRUE(input.GetButtonDown("Fire1"));
    EXPECT_FALSE(input.GetButtonUp("Fire1"));
    EXPECT_FALSE(input.GetButton("Fire2"));
    EndFrame(input);
    input.SetKeyState(KeyNameToKeyCode("mouse 0"), false);
    EXPECT_FALSE(input.GetButton("Fire1"));
    EXPECT_TRUE(input.GetButtonUp("Fire1"));
    EndFrame(input);
    input.SetKeyState(330, true);
    EXPECT_TRUE(input.GetButtonDown("Fire1"));
    // Unassigned buttons (code 0) never count as pressed.
    EXPECT_FALSE(input.GetButton("Mouse X"));
}

// These axes pass movement on without smoothing, scaled by 0.1: 10, -4 and 2 become 1, -0.4 and
// 0.2. The third part of the mouse delta is the wheel.
TEST(InputManager, MouseAndWindowAxes)
{
    InputManager input;
    input.SetMouseDelta(10.0f, -4.0f, 2.0f);
    input.SetWindowPosition(100.0f, 50.0f); // first sample only remembers the point
    input.UpdateAxes(kFrame);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 1.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse Y"), -0.4f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse ScrollWheel"), 0.2f);
    EXPECT_FLOAT_EQ(input.GetAxisRaw("Mouse X"), 1.0f);
    EXPECT_EQ(input.GetAxis("Window Shake X"), 0.0f);
    // Clears the mouse movement, so "Mouse X" reads 0 after the next update. The remembered window
    // position has to survive for the difference below.
    EndFrame(input);

    input.SetWindowPosition(103.0f, 40.0f);
    // Movement since the last sample: 103 - 100 and 40 - 50. The axes scale it by 0.1 to 0.3 and
    // -1.
    EXPECT_EQ(input.GetWindowDelta(0), 3.0f);
    EXPECT_EQ(input.GetWindowDelta(1), -10.0f);
    input.UpdateAxes(kFrame);
    EXPECT_FLOAT_EQ(input.GetAxis("Window Shake X"), 0.3f);
    EXPECT_FLOAT_EQ(input.GetAxis("Window Shake Y"), -1.0f);
    EXPECT_EQ(input.GetAxis("Mouse X"), 0.0f);

    // After a reset the next sample only remembers the point again.
    input.ResetInputState();
    // Had the old point been kept, this would look like a jump of 500 - 103 = 397.
    input.SetWindowPosition(500.0f, 500.0f);
    EXPECT_EQ(input.GetWindowDelta(0), 0.0f);
}

// Compares the two resets. ResetPerFrameState drops what happened during the frame, while
// ResetInputState also releases held keys and zeroes joysticks and axis values.
TEST(InputManager, ResetsClearWhatTheyOwn)
{
    InputManager input;
    input.SetKeyState('a', true);
    input.SetKeyState('b', true);
    input.SetKeyState('b', false);
    input.SetMouseDelta(1, 2, 3);
    input.SetMousePosition(30, 40);
    input.SetJoystickAxis(3, 5, 0.9f);
    input.AppendTypedCharacter('x');
    input.SetShouldQuit(true);
    input.GetAxes()[0].SetValues(0.5f, 1.0f);

    input.ResetPerFrameState();
    EXPECT_TRUE(input.GetKey('a'));
    EXPECT_FALSE(input.GetKeyDown('a'));
    EXPECT_FALSE(input.GetKeyUp('b'));
    EXPECT_EQ(input.GetMouseDelta(0), 0.0f);
    EXPECT_EQ(input.GetMouseDelta(2), 0.0f);
    EXPECT_EQ(input.GetMousePositionX(), 30.0f);
    EXPECT_EQ(input.GetJoystickAxis(3, 5), 0.9f);
    EXPECT_EQ(input.GetInputString(), "");
    // Must outlast the frame, because the next update continues smoothing from it.
    EXPECT_EQ(input.GetAxes()[0].GetValue(), 0.5f);

    // Text and mouse movement are set again because the first reset took them. Only then can the
    // second show that it clears the movement but leaves the text.
    input.AppendTypedCharacter('y');
    input.SetMouseDelta(1, 2, 3);
    input.ResetInputState();
    EXPECT_FALSE(input.GetAnyKey());
    EXPECT_EQ(input.GetJoystickAxis(3, 5), 0.0f);
    EXPECT_EQ(input.GetJoystickAxis(0, 5), 0.0f);
    EXPECT_EQ(input.GetMouseDelta(1), 0.0f);
    EXPECT_EQ(input.GetAxes()[0].GetValue(), 0.0f);
    EXPECT_EQ(input.GetAxes()[0].GetRawValue(), 0.0f);
    // Pointer position, typed text and the quit request survive.
    EXPECT_EQ(input.GetMousePositionY(), 40.0f);
    EXPECT_EQ(input.GetInputString(), "y");
    EXPECT_TRUE(input.ShouldQuit());
}

TEST(InputManager, TypedCharactersAreTranslated)
{
    // Codes 3 and 13 both become a newline (10), and 127 becomes a backspace (8). Anything above
    // 255 has no translation and gives 0.
    const int in[] = {'a', 3, 13, 8, 127, 10, 255, 256, 0x20AC, 0};
    const int out[] = {'a', 10, 10, 8, 8, 10, 255, 0, 0, 0};
    for (size_t i = 0; i < sizeof(in) / sizeof(in[0]); i++)
        EXPECT_EQ(TranslateTypedCharacter(in[i]), out[i]) << in[i];

    InputManager input;
    for (int c : {(int)'h', (int)'i', 13, 0x20AC, 127})
        input.AppendTypedCharacter(c);
    // 0x20AC translates to 0 and is left out entirely, so five calls add four characters.
    EXPECT_EQ(input.GetInputString(), "hi\n\b");
}

// The base text is the descriptive name, or the axis name when that is empty. The negative side
// uses its own descriptive name or else the base with "(-)", even without a negative button. The
// positive side gets "(+)" when a negative button exists, unless both descriptive names are set.
TEST(InputAxis, DisplayNames)
{
    struct Case
    {
        const char* descriptive;
        const char* descriptiveNegative;
        bool hasNegative;
        const char* negativeSide;
        const char* positiveSide;
    };
    const Case cases[] = {
        {"", "", true, "Thrust (-)", "Thrust (+)"},
        {"", "", false, "Thrust (-)", "Thrust"},
        {"Forward", "", true, "Forward (-)", "Forward (+)"},
        {"Forward", "", false, "Forward (-)", "Forward"},
        {"Forward", "Back", true, "Back", "Forward"},
        {"", "Back", true, "Back", "Thrust (+)"},
    };
    for (const Case& c : cases)
    {
        InputAxis axis("Thrust");
        axis.descriptiveName = c.descriptive;
        axis.descriptiveNegativeName = c.descriptiveNegative;
        axis.positiveButton = 'w';
        axis.negativeButton = c.hasNegative ? 's' : 0;
        EXPECT_EQ(axis.GetDisplayName(true), c.negativeSide) << c.descriptive << "/" << c.descriptiveNegative;
        EXPECT_EQ(axis.GetDisplayName(false), c.positiveSide) << c.descriptive << "/" << c.descriptiveNegative;
    }
}
} // namespace

namespace
{
// Takes the manager through its life as a global object: created by class number, put into its
// slot, checked after loading and deleted.
TEST(InputManager, IsTheGlobalManagerOfSlotOne)
{
    EXPECT_EQ(Object::FindBaseClassID(13), 6);
    EXPECT_EQ(Object::LookupClassName(13), "InputManager");
    Object* object = Object::CreateInstanceOfClass(13);
    InputManager* input = dynamic_object_cast<InputManager>(object);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetAxes().size(), 17u);
    EXPECT_EQ(input->GetName(), "InputManager");

    // The slot has to be empty at the start, so a test that installs an input manager must also
    // remove it.
    EXPECT_EQ(GetInputManager(), nullptr);
    SetManagerByIndex(ManagerTable::kInputManager, input);
    EXPECT_EQ(GetInputManager(), input);

    // The post-load check starts the input state clean.
    input->SetKeyState('x', true);
    // Set directly, so that the check has both a held key and a non-zero axis to clear.
    input->GetAxes()[0].SetValues(1.0f, 1.0f);
    object->ValidateAfterLoad();
    EXPECT_FALSE(input->GetAnyKey());
    EXPECT_EQ(input->GetAxes()[0].GetValue(), 0.0f);

    // Deleting the object must also empty the slot, or GetInputManager would go on returning a
    // pointer to freed memory.
    UnpersistAndDeleteObject(object);
    EXPECT_EQ(GetInputManager(), nullptr);
}
} // namespace
