#pragma once
// The engine's key codes: the bit positions of the input manager's key sets, the key codes
// of keyboard input events and the codes behind the script key names. Every code with a
// name has one in the key-name map (InputManager.h).
//
// Printable keys use the code of their ASCII character: 33 to 36, 38 to 64 and 91 to 122,
// the letters as lower case 97 to 122 (CharacterKeyCode). Codes 65 to 90, 37, 128 to 159
// and 297 to 299 name no key.
enum KeyCode
{
    kKeyNone = 0,

    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyClear = 12,
    kKeyReturn = 13,
    kKeyPause = 19,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyDelete = 127,

    // Keys whose layout character is not ASCII, numbered in the order the layout gives them.
    kKeyWorld0 = 160,
    kKeyWorld95 = 255,

    kKeyKeypad0 = 256,
    kKeyKeypad9 = 265,
    kKeyKeypadPeriod = 266,
    kKeyKeypadDivide = 267,
    kKeyKeypadMultiply = 268,
    kKeyKeypadMinus = 269,
    kKeyKeypadPlus = 270,
    kKeyKeypadEnter = 271,
    kKeyKeypadEquals = 272,

    kKeyUpArrow = 273,
    kKeyDownArrow = 274,
    kKeyRightArrow = 275,
    kKeyLeftArrow = 276,
    kKeyInsert = 277,
    kKeyHome = 278,
    kKeyEnd = 279,
    kKeyPageUp = 280,
    kKeyPageDown = 281,

    kKeyF1 = 282,
    kKeyF15 = 296,

    kKeyNumLock = 300,
    kKeyCapsLock = 301,
    kKeyScrollLock = 302,
    kKeyRightShift = 303,
    kKeyLeftShift = 304,
    kKeyRightControl = 305,
    kKeyLeftControl = 306,
    kKeyRightAlt = 307,
    kKeyLeftAlt = 308,
    kKeyRightCommand = 309,
    kKeyLeftCommand = 310,
    kKeyLeftSuper = 311,
    kKeyRightSuper = 312,
    kKeyAltGr = 313,
    kKeyCompose = 314,
    kKeyHelp = 315,
    kKeyPrintScreen = 316,
    kKeySysReq = 317,
    kKeyBreak = 318,
    kKeyMenu = 319,
    kKeyPower = 320,
    kKeyEuro = 321,
    kKeyUndo = 322,

    // Mouse button b is kKeyMouse0 + b.
    kKeyMouse0 = 323,
    kKeyMouse6 = 329,

    // Button b (0 to 19) of any joystick, then of joystick j (1 to 9): JoystickButtonKeyCode.
    kKeyJoystickButton0 = 330,
    kKeyLastJoystickButton = 529,
};

enum
{
    kJoystickButtonsPerJoystick = 20,
    kLastJoystickNumber = 9,
};

// The key of a printable ASCII character; 0 for a character no key has (upper-case letters
// map to their key).
constexpr int CharacterKeyCode(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    if ((c >= 33 && c <= 36) || (c >= 38 && c <= 64) || (c >= 91 && c <= 122))
        return c;
    return kKeyNone;
}
constexpr int KeypadKeyCode(int digit)
{
    return kKeyKeypad0 + digit;
}
constexpr int FunctionKeyCode(int n)
{
    return kKeyF1 + n - 1;
}
constexpr int WorldKeyCode(int n)
{
    return kKeyWorld0 + n;
}
constexpr int MouseButtonKeyCode(int button)
{
    return kKeyMouse0 + button;
}
// Joystick 0 means any joystick.
constexpr int JoystickButtonKeyCode(int joystick, int button)
{
    return kKeyJoystickButton0 + kJoystickButtonsPerJoystick * joystick + button;
}
