/*
 * Checks input events from three sides: how they are built, how they are turned into text and
 * back, and how key codes pair with key names. Most tests run a table of cases through one loop,
 * so a new case is usually a new row. Two helpers fill events field by field without going through
 * the factory functions, which lets the text tests use field combinations the factories would
 * change. The factories have their own tests at the end. Failure messages stream the offending
 * code or text, since the loops would otherwise hide which row broke.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// Sets the fields directly, so nothing is normalised: a repaint event can carry a character, and a
// control character stays as given. Character and key code are cut to 16 bits by the casts, so
// table values have to stay within 0 to 65535.
InputEvent KeyEvent(int type, int character, int keyCode, int modifiers = 0)
{
    InputEvent event((InputEvent::Type)type);
    event.character = (UInt16)character;
    event.keyCode = (UInt16)keyCode;
    event.modifiers = modifiers;
    return event;
}

TEST(InputEvents, ConstructorsZeroEverythingButTheType)
{
    InputEvent zero;
    // The cast to void* keeps compilers from warning about memset on a class type.
    std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
    // The type has to be written after the wipe, because a type of 0 is kMouseDown, not kIgnore.
    zero.type = InputEvent::kIgnore;
    EXPECT_EQ(InputEvent(), zero);
    zero.type = InputEvent::kRepaint;
    EXPECT_EQ(InputEvent(InputEvent::kRepaint), zero);
}

TEST(InputEvents, DebugTextOfKeyAndMouseEvents)
{
    InputEvent mouse(InputEvent::kMouseDown);
    mouse.mousePosition = Vector3f(1.5f, 2.0f, 0.0f);
    mouse.delta = Vector3f(0.0f, -3.25f, 0.0f);
    mouse.button = 1;
    mouse.clickCount = 2;
    mouse.character = 65; // mouse events never print the key fields
    // The rows sit on the edges of the quoting rule: 31 and 128 print as "code N", while 32 and
    // 127 print as the character itself in quotes. The mask 0x7F sets seven modifier bits and
    // yields seven names in fixed order, each followed by a space; the trailing space also follows
    // "none". Types that are neither key nor mouse events use the key layout.
    const struct
    {
        InputEvent event;
        const char* text;
    } cases[] = {
        {KeyEvent(InputEvent::kKeyDown, 65, kKeyLeftShift),
         "Event: kKeyDown\n  character: 'A'\n  keycode: '304'\n  Mod: none \n"},
        {KeyEvent(InputEvent::kKeyDown, 13, kKeyReturn),
         "Event: kKeyDown\n  character: code 13\n  keycode: '13'\n  Mod: none \n"},
        {KeyEvent(InputEvent::kKeyUp, 31, 0), "Event: kKeyUp\n  character: code 31\n  keycode: '0'\n  Mod: none \n"},
        {KeyEvent(InputEvent::kKeyUp, 127, 0), "Event: kKeyUp\n  character: '\x7f'\n  keycode: '0'\n  Mod: none \n"},
        {KeyEvent(InputEvent::kKeyUp, 128, 0), "Event: kKeyUp\n  character: code 128\n  keycode: '0'\n  Mod: none \n"},
        {KeyEvent(InputEvent::kRepaint, 32, 0, InputEvent::kShift | InputEvent::kCommand),
         "Event: kRepaint\n  character: ' '\n  keycode: '0'\n  Mod: shift cmd \n"},
        {KeyEvent(InputEvent::kUsed, 0, 0, 0x7F),
         "Event: kUsed\n  character: code 0\n  keycode: '0'\n  Mod: shift ctrl alt cmd num capslock fkey \n"},
        {mouse, "Event: kMouseDown\n  Pos (1.500000, 2.000000, 0.000000) \t   Delta: (0.000000, -3.250000, 0.000000)\n"
                "  Button: 1  Click count: 2  Mod: none \n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.event.GetDebugText(), c.text);

    // The capture has to exist before DebugPrint runs, or the output is missed. The logged text
    // must equal the debug text exactly, with nothing added around it.
    LogCapture log;
    cases[0].event.DebugPrint();
    EXPECT_EQ(log.Text(), cases[0].text);
}

TEST(InputEvents, TypeNames)
{
    // Indexed by the numeric type, so the order must follow the enum. A type added to the enum
    // needs its name here too, otherwise the loop reads past the end of the array.
    const char* names[] = {"kMouseDown",   "kMouseUp",     "kMouseMove", "kMouseDrag", "kKeyDown",
                           "kKeyUp",       "kScrollWheel", "kRepaint",   "kLayout",    "kDragUpdated",
                           "kDragPerform", "kIgnore",      "kUsed"};
    for (int type = 0; type < InputEvent::kTypeCount; type++)
    {
        EXPECT_STREQ(InputEvent::GetTypeName(type), names[type]);
        // The mouse types are the first four values, 0 to 3. The scroll wheel, at 6, does not
        // count as one.
        EXPECT_EQ(InputEvent::IsMouseType(type), type <= InputEvent::kMouseDrag);
    }
    // 13 is one past kUsed. EXPECT_STREQ tells a null pointer from an empty string, so
    // out-of-range types must give a real empty string.
    EXPECT_STREQ(InputEvent::GetTypeName(13), "");
    EXPECT_STREQ(InputEvent::GetTypeName(-1), "");
}

// Gives the recorded fields values that are easy to lose in text: floats that need up to nine
// significant digits, a tiny exponent, a negative zero, a negative click count and a character
// above the signed 16-bit range. The z components stay 0 because the recorded form has no place
// for them.
InputEvent Recordable()
{
    InputEvent event(InputEvent::kMouseDrag);
    event.mousePosition = Vector3f(123.456789f, 0.1f, 0.0f);
    event.delta = Vector3f(-0.0f, 1e-7f, 0.0f);
    event.button = 2;
    event.modifiers = InputEvent::kAlt | InputEvent::kFunctionKey;
    event.pressure = 0.333333343f;
    event.clickCount = -1;
    event.character = 0xF700;
    event.keyCode = kKeyLastJoystickButton;
    return event;
}

TEST(InputEvents, ReproductionTextReadsBackToTheSameEvent)
{
    InputEvent simple(InputEvent::kKeyDown);
    simple.mousePosition = Vector3f(10.0f, 20.5f, 0.0f);
    simple.pressure = 1.0f;
    simple.character = 97;
    simple.keyCode = 97;
    std::ostringstream text;
    simple.WriteReproduction(text);
    // Eleven fields, each followed by a space: type 4 first, then the position 10 and 20.5,
    // pressure 1 in eighth place, and character and key code 97 at the end. Recorded text depends
    // on this order, so changing it makes existing recordings unreadable.
    EXPECT_EQ(text.str(), "4 10 20.5 0 0 0 0 1 0 97 97 ");

    for (const InputEvent& event : {simple, Recordable()})
    {
        std::ostringstream out;
        event.WriteReproduction(out);
        std::istringstream in(out.str());
        InputEvent read;
        ASSERT_TRUE(read.ReadReproduction(in)) << out.str();
        EXPECT_EQ(read, event) << out.str();
    }
}

TEST(InputEvents, EventsRecordRoundTripAndDamagedRecords)
{
    std::vector<InputEvent> events = {Recordable(), KeyEvent(InputEvent::kKeyUp, 0, kKeyLeftArrow, 0x40)};
    std::ostringstream out;
    WriteReproductionEvents(out, events);
    std::ostringstream empty;
    WriteReproductionEvents(empty, {});
    EXPECT_EQ(empty.str(), "Events\n0\n\n");

    // Starts with one event already in the list, so a reader that appended instead of replacing
    // would end up with three.
    std::vector<InputEvent> read = {InputEvent()};
    // The marker after the record shows that reading stops at the record's end and leaves the
    // stream usable for whatever follows.
    std::istringstream in(out.str() + "EndOfFrame\n");
    ASSERT_TRUE(ReadReproductionEvents(in, read));
    EXPECT_EQ(read, events);
    std::string next;
    in >> next;
    EXPECT_EQ(next, "EndOfFrame");

    // Each text breaks one rule. The third is the subtle one: its first event parses well and only
    // the second is absent, so success so far must not leak out. Reserving memory for the count of
    // 2000000000 up front would ask for many gigabytes. 70000 cut to 16 bits would quietly become
    // 4464, so it has to be rejected, not narrowed.
    const std::string damaged[] = {
        "Input\n0\n\n",                          // another record
        "Events\n-1\n\n",                        // negative count
        "Events\n2\n4 1 1 0 0 0 0 1 0 97 97 \n", // fewer events than counted
        "Events\n2000000000\n\n",                // a count the record does not hold
        "Events\n1\n4 1 x 0 0 0 0 1 0 97 97 \n",
        "Events\n1\n4 1 1 0 0 0 0 1 0 70000 97 \n", // character beyond 16 bits
    };
    for (const std::string& text : damaged)
    {
        // The list begins filled, because a failed read must leave the caller's events exactly as
        // they were.
        std::vector<InputEvent> kept = events;
        std::istringstream damagedIn(text);
        EXPECT_FALSE(ReadReproductionEvents(damagedIn, kept)) << text;
        EXPECT_EQ(kept, events) << text;
    }
}

// Every code the key-name map names has a constant or a helper here, and the other way round.
TEST(KeyCodes, TableMatchesTheKeyNames)
{
    InitializeKeyNames();
    // Each row is checked in both directions, so two rows may share a name only if their codes are
    // equal, as with WorldKeyCode(95) and kKeyWorld95. 'Z' gives the code of the lower-case
    // letter. Joystick index 0 has no number in its name, while 1 to 9 do.
    const struct
    {
        int code;
        const char* name;
    } named[] = {
        {kKeyBackspace, "backspace"},
        {kKeyTab, "tab"},
        {kKeyClear, "clear"},
        {kKeyReturn, "return"},
        {kKeyPause, "pause"},
        {kKeyEscape, "escape"},
        {kKeySpace, "space"},
        {kKeyDelete, "delete"},
        {CharacterKeyCode('!'), "!"},
        {CharacterKeyCode('$'), "$"},
        {CharacterKeyCode('&'), "&"},
        {CharacterKeyCode('@'), "@"},
        {CharacterKeyCode('['), "["},
        {CharacterKeyCode('`'), "`"},
        {CharacterKeyCode('a'), "a"},
        {CharacterKeyCode('Z'), "z"},
        {CharacterKeyCode('0'), "0"},
        {WorldKeyCode(0), "world 0"},
        {WorldKeyCode(95), "world 95"},
        {kKeyWorld95, "world 95"},
        {KeypadKeyCode(0), "[0]"},
        {KeypadKeyCode(5), "[5]"},
        {kKeyKeypad9, "[9]"},
        {kKeyKeypadPeriod, "[.]"},
        {kKeyKeypadDivide, "[/]"},
        {kKeyKeypadMultiply, "[*]"},
        {kKeyKeypadMinus, "[-]"},
        {kKeyKeypadPlus, "[+]"},
        {kKeyKeypadEnter, "enter"},
        {kKeyKeypadEquals, "equals"},
        {kKeyUpArrow, "up"},
        {kKeyDownArrow, "down"},
        {kKeyRightArrow, "right"},
        {kKeyLeftArrow, "left"},
        {kKeyInsert, "insert"},
        {kKeyHome, "home"},
        {kKeyEnd, "end"},
        {kKeyPageUp, "page up"},
        {kKeyPageDown, "page down"},
        {kKeyF1, "f1"},
        {FunctionKeyCode(12), "f12"},
        {kKeyF15, "f15"},
        {kKeyNumLock, "numlock"},
        {kKeyCapsLock, "caps lock"},
        {kKeyScrollLock, "scroll lock"},
        {kKeyRightShift, "right shift"},
        {kKeyLeftShift, "left shift"},
        {kKeyRightControl, "right ctrl"},
        {kKeyLeftControl, "left ctrl"},
        {kKeyRightAlt, "right alt"},
        {kKeyLeftAlt, "left alt"},
        {kKeyRightCommand, "right cmd"},
        {kKeyLeftCommand, "left cmd"},
        {kKeyLeftSuper, "left super"},
        {kKeyRightSuper, "right super"},
        {kKeyAltGr, "alt gr"},
        {kKeyCompose, "compose"},
        {kKeyHelp, "help"},
        {kKeyPrintScreen, "print screen"},
        {kKeySysReq, "sys req"},
        {kKeyBreak, "break"},
        {kKeyMenu, "menu"},
        {kKeyPower, "power"},
        {kKeyEuro, "euro"},
        {kKeyUndo, "undo"},
        {kKeyMouse0, "mouse 0"},
        {MouseButtonKeyCode(2), "mouse 2"},
        {kKeyMouse6, "mouse 6"},
        {JoystickButtonKeyCode(0, 0), "joystick button 0"},
        {JoystickButtonKeyCode(0, 19), "joystick button 19"},
        {JoystickButtonKeyCode(1, 0), "joystick 1 button 0"},
        {JoystickButtonKeyCode(9, 19), "joystick 9 button 19"},
        {kKeyLastJoystickButton, "joystick 9 button 19"},
    };
    for (const auto& key : named)
    {
        EXPECT_EQ(KeyCodeToKeyName(key.code), key.name) << key.code;
        EXPECT_EQ(KeyNameToKeyCode(key.name), key.code) << key.name;
    }

    // The codes with a name are exactly the documented ranges.
    auto documented = [](int c)
    {
        if (c == kKeyBackspace || c == kKeyTab || c == kKeyClear || c == kKeyReturn || c == kKeyPause ||
            c == kKeyEscape || c == kKeySpace || c == kKeyDelete)
            return true;
        // A character has its own key only if it maps to itself. 'A' maps to the code of 'a' and
        // '%' maps to kKeyNone, so neither 65 nor 37 counts as named.
        if (c > 32 && c < 127)
            return CharacterKeyCode((char)c) == c;
        // Codes between kKeyF15 and kKeyNumLock are a gap and must have no name.
        return (c >= kKeyWorld0 && c <= kKeyF15) || (c >= kKeyNumLock && c <= kKeyLastJoystickButton);
    };
    int count = 0;
    for (int c = 0; c < kKeyCodeCount; c++)
    {
        // Compares both ways: a name outside the ranges fails just as a missing name inside them
        // does.
        EXPECT_EQ(!KeyCodeToKeyName(c).empty(), documented(c)) << c;
        count += documented(c) ? 1 : 0;
    }
    // Pins the total, so a constant that moves a range boundary together with the names is still
    // noticed.
    EXPECT_EQ(count, 438);
    EXPECT_EQ(CharacterKeyCode('%'), kKeyNone);
    EXPECT_EQ(CharacterKeyCode('{'), kKeyNone);
    EXPECT_EQ(kKeyLastJoystickButton + 1, kKeyCodeCount);
}
} // namespace

namespace
{
TEST(InputEvents, MouseEventsCarryMovementOnlyWhenMovingAndClicksOnlyForButtons)
{
    // All rows get the same input, movement (3, -4) and click count 2, so the expected values show
    // which part is dropped: buttons lose the movement, moves and drags lose the clicks.
    const struct
    {
        InputEvent::Type type;
        float deltaX;
        int clickCount;
    } cases[] = {
        {InputEvent::kMouseDown, 0.0f, 2},
        {InputEvent::kMouseUp, 0.0f, 2},
        {InputEvent::kMouseMove, 3.0f, 0},
        {InputEvent::kMouseDrag, 3.0f, 0},
    };
    for (const auto& c : cases)
    {
        InputEvent event = InputEvent::MakeMouseEvent(c.type, 10.0f, 20.0f, 3.0f, -4.0f, 1, 2, InputEvent::kShift);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.mousePosition.x, 10.0f);
        EXPECT_EQ(event.mousePosition.y, 20.0f);
        EXPECT_EQ(event.delta.x, c.deltaX);
        // The expected y follows from x: 0 when movement is dropped, otherwise the -4 passed in.
        EXPECT_EQ(event.delta.y, c.deltaX == 0.0f ? 0.0f : -4.0f);
        EXPECT_EQ(event.clickCount, c.clickCount);
        EXPECT_EQ(event.button, 1);
        EXPECT_EQ(event.pressure, 1.0f);
        EXPECT_EQ(event.modifiers, InputEvent::kShift);
        EXPECT_EQ(event.mouseRay.GetDirection().z, 1.0f);
        EXPECT_EQ(event.lastMouseRay.GetDirection().z, 1.0f);
        EXPECT_EQ(event.character, 0);
        EXPECT_EQ(event.keyCode, 0);
    }
}

TEST(InputEvents, KeyEventsNormaliseCharactersAndTheFunctionKeyBit)
{
    const int fkey = InputEvent::kFunctionKey;
    // Control clears the character, return's 13 becomes 10, and delete's 127 becomes 0 while
    // backspace keeps its 8. 0xF702 and 0xF728 are cleared, but 0xF72A passes through. The
    // function-key bit follows the key code, not the caller: keypad 5 loses the bit it was given
    // and backspace gains one it was not.
    const struct
    {
        int character;
        int keyCode;
        int modifiers;
        int expectedCharacter;
        int expectedModifiers;
    } cases[] = {
        {'a', CharacterKeyCode('a'), 0, 'a', 0},
        {'A', CharacterKeyCode('a'), InputEvent::kShift, 'A', InputEvent::kShift},
        {'a', CharacterKeyCode('a'), InputEvent::kControl, 0, InputEvent::kControl},
        {13, kKeyReturn, 0, 10, 0},
        {127, kKeyDelete, fkey, 0, fkey},
        {0xF702, kKeyLeftArrow, fkey, 0, fkey},
        {0xF728, kKeyDelete, fkey, 0, fkey},
        {0xF72A, kKeyF1, fkey, 0xF72A, fkey}, // outside the function-key characters
        {'5', KeypadKeyCode(5), fkey, '5', 0},
        {8, kKeyBackspace, 0, 8, fkey},
        {0x00E9, WorldKeyCode(0), 0, 0x00E9, 0},
    };
    for (const auto& c : cases)
    {
        InputEvent event = InputEvent::MakeKeyEvent(InputEvent::kKeyDown, (UInt16)c.character, c.keyCode, c.modifiers);
        EXPECT_EQ(event.character, c.expectedCharacter) << c.character;
        EXPECT_EQ(event.modifiers, c.expectedModifiers) << c.character;
        EXPECT_EQ(event.keyCode, c.keyCode);
        EXPECT_EQ(event.delta.x, 0.0f);
        EXPECT_EQ(event.clickCount, 0);
        EXPECT_EQ(event.pressure, 0.0f);
    }
    // 600 fits in 16 bits, so the result of 0 comes from a check against the known key codes, not
    // from narrowing.
    EXPECT_EQ(InputEvent::MakeKeyEvent(InputEvent::kKeyUp, 0, 600, 0).keyCode, 0); // no such key
}
} // namespace
