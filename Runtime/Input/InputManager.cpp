/*
 * Turns device state into named axes and buttons, and names key codes for storage and display.
 * Setters such as SetKeyState and SetJoystickAxis record what the devices report, UpdateAxes then
 * lets each InputAxis pull its sources from the manager, and the name-based queries read the
 * results. ResetPerFrameState clears presses, releases, deltas and typed text, so it has to come
 * after UpdateAxes and the frame's queries. The last two methods save and restore a frame for the
 * reproduction log, and their field order must stay in step.
 */
#include "Runtime/Input/InputManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <map>
#include <ostream>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/InputReproduction.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

// ---------------------------------------------------------------------------------------
// Key names

namespace
{
// The two directions of one table, filled once by InitializeKeyNames. A code without a name has an
// empty string in codeToName and no entry in nameToCode.
struct KeyNameMaps
{
    bool built = false;
    std::string codeToName[kKeyCodeCount];
    std::map<std::string, int> nameToCode;
};

// A function-local static is constructed on first use, so key names can be looked up even while
// other globals are still being initialised.
KeyNameMaps& GetKeyNameMaps()
{
    static KeyNameMaps maps;
    return maps;
}

// The previous sampled origin of the player window is shared by the whole process.
float gPreviousWindowPosition[2] = {0.0f, 0.0f};
} // namespace

// Fills both tables on the first call and returns at once on later ones, so the lookup functions
// can call it each time. The names are also the stored form of axis buttons, so changing one here
// makes data saved with the old name read as code 0.
void InitializeKeyNames()
{
    KeyNameMaps& maps = GetKeyNameMaps();
    if (maps.built)
        return;
    maps.built = true;

    std::string* names = maps.codeToName;
    names[8] = "backspace";
    names[9] = "tab";
    names[12] = "clear";
    names[13] = "return";
    names[19] = "pause";
    names[27] = "escape";
    names[32] = "space";
    // Printable characters name themselves, so code 48 is "0". Code 37 is skipped and stays
    // without a name.
    for (int c = 33; c <= 64; c++)
        if (c != 37)
            names[c] = std::string(1, (char)c);
    for (int c = 91; c <= 96; c++)
        names[c] = std::string(1, (char)c);
    for (int c = 'a'; c <= 'z'; c++)
        names[c] = std::string(1, (char)c);
    names[127] = "delete";
    // Fills codes 160 to 255 with "world 0" to "world 95".
    for (int i = 0; i <= 95; i++)
        names[160 + i] = FormatToString("world %d", i);
    for (int i = 0; i <= 9; i++)
        names[256 + i] = FormatToString("[%d]", i);
    const char* const keypad[] = {"[.]", "[/]", "[*]", "[-]", "[+]", "enter", "equals", "up", "down", "right",
                                  "left", "insert", "home", "end", "page up", "page down"};
    // These sixteen names run from code 266 to 281, and the function keys follow directly: "f1" is
    // 282 and "f15" is 296.
    for (int i = 0; i < 16; i++)
        names[266 + i] = keypad[i];
    for (int i = 1; i <= 15; i++)
        names[281 + i] = FormatToString("f%d", i);
    const char* const named300[] = {"numlock",     "caps lock",    "scroll lock", "right shift", "left shift",
                                    "right ctrl",  "left ctrl",    "right alt",   "left alt",    "right cmd",
                                    "left cmd",    "left super",   "right super", "alt gr",      "compose",
                                    "help",        "print screen", "sys req",     "break",       "menu",
                                    "power",       "euro",         "undo"};
    // The bound must match the 23 names above, which take codes 300 to 322.
    for (int i = 0; i < 23; i++)
        names[300 + i] = named300[i];
    for (int i = 0; i <= 6; i++)
        names[kMouseButtonKeyCode + i] = FormatToString("mouse %d", i);
    // Each joystick has a block of 20 codes. Block 0 stands for any joystick and leaves the number
    // out of the name; button 3 of joystick 2 lies at offset 43 and is called "joystick 2 button
    // 3".
    for (int joystick = 0; joystick < kJoystickRowCount; joystick++)
    {
        for (int button = 0; button < 20; button++)
        {
            const int code = kAnyJoystickButtonKeyCode + 20 * joystick + button;
            names[code] = joystick == 0 ? FormatToString("joystick button %d", button)
                                        : FormatToString("joystick %d button %d", joystick, button);
        }
    }

    // Ascending code order: a name met again takes the later code.
    maps.nameToCode.clear();
    for (int c = 0; c < kKeyCodeCount; c++)
        if (!names[c].empty())
            maps.nameToCode[names[c]] = c;
}

// Returns 0 for an unknown name. SetKeyState refuses code 0, so a button that failed to resolve
// does not become held through it.
int KeyNameToKeyCode(const std::string& name)
{
    InitializeKeyNames();
    const KeyNameMaps& maps = GetKeyNameMaps();
    std::map<std::string, int>::const_iterator it = maps.nameToCode.find(name);
    return it == maps.nameToCode.end() ? 0 : it->second;
}

// A code out of range gets entry 0, which InitializeKeyNames leaves empty. The reference points
// into the static table and stays valid after the call.
const std::string& KeyCodeToKeyName(int keyCode)
{
    InitializeKeyNames();
    if (keyCode < 0 || keyCode >= kKeyCodeCount)
        return GetKeyNameMaps().codeToName[0];
    return GetKeyNameMaps().codeToName[keyCode];
}

// Reduces a typed code to one byte of input text. Codes 3 and 13 both become a line feed (10),
// codes 8 and 127 both become a backspace (8), and 256 or more gives 0, which AppendTypedCharacter
// takes as nothing to add.
UInt8 TranslateTypedCharacter(int characterCode)
{
    if (characterCode >= 256)
        return 0;
    if (characterCode == 3 || characterCode == 13)
        return 10;
    if (characterCode == 8 || characterCode == 127)
        return 8;
    return (UInt8)characterCode;
}

// ---------------------------------------------------------------------------------------
// InputAxis

InputAxis::InputAxis()
    : negativeButton(0), positiveButton(0), altNegativeButton(0), altPositiveButton(0), gravity(0.0f), dead(0.001f),
      sensitivity(0.1f), snap(false), invert(false), type(kKeyOrMouseButton), axis(0), joyNum(0), m_Value(0.0f),
      m_RawValue(0.0f)
{
}

InputAxis::InputAxis(const std::string& name) : InputAxis()
{
    m_Name = name;
}

// Computes this frame's value from the manager's current state. A type outside the known range
// returns before the sign is touched, so its stored values stay as they were.
void InputAxis::Update(const InputManager& input, float deltaTime)
{
    if (type < kKeyOrMouseButton || type > kWindowMovement)
        return;

    // The smoothing runs on the uninverted value from frame to frame.
    if (invert)
        m_Value = -m_Value;

    switch (type)
    {
    case kKeyOrMouseButton:
        UpdateButtons(input, deltaTime);
        break;
    case kMouseMovement:
        // Movement axes replace the value with this frame's delta times the sensitivity; deltaTime
        // plays no part. Axis numbers other than 0 and 1 all read the third delta.
        m_RawValue = input.GetMouseDelta(axis == 0 ? 0 : axis == 1 ? 1 : 2);
        m_Value = m_RawValue * sensitivity;
        break;
    case kWindowMovement:
        m_RawValue = input.GetWindowDelta(axis == 0 ? 0 : 1);
        m_Value = m_RawValue * sensitivity;
        break;
    case kJoystickAxis:
        UpdateJoystick(input);
        break;
    }

    // The stored value carries the inverted sign, which the flip at the top undoes on the next
    // frame. The raw value is computed afresh in each case, so it needs only this one flip.
    if (invert)
    {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

// Moves the value towards 1 or -1 while a button is held and back towards 0 after release. With a
// sensitivity of 3 and frames of 0.02 seconds, a held key adds 0.06 per frame and reaches 1 on the
// 17th frame from rest.
void InputAxis::UpdateButtons(const InputManager& input, float deltaTime)
{
    const bool positive = input.GetKey(positiveButton) || input.GetKey(altPositiveButton);
    const bool negative = input.GetKey(negativeButton) || input.GetKey(altNegativeButton);
    m_RawValue = 0.0f;

    // Opposite buttons cancel out: the raw value is already 0, and the smoothed value stays where
    // it was, without falling back.
    if (positive && negative)
        return;

    if (positive)
    {
        // With snap, a change of direction spends this frame going to exactly 0, and the climb
        // starts on the next one.
        if (snap && m_Value < 0.0f)
            m_Value = 0.0f;
        else
            m_Value += deltaTime * sensitivity;
        // Without snap, a value still on the other side gets the gravity step as well. With both
        // rates at 3 and a frame of 0.02 seconds, -0.5 goes to -0.44 and then to -0.38.
        if (m_Value < 0.0f)
            m_Value += deltaTime * gravity;
        m_Value = std::min(m_Value, 1.0f);
        m_RawValue = 1.0f;
    }
    else if (negative)
    {
        if (snap && m_Value > 0.0f)
            m_Value = 0.0f;
        else
            m_Value -= deltaTime * sensitivity;
        if (m_Value > 0.0f)
            m_Value -= deltaTime * gravity;
        m_Value = std::max(m_Value, -1.0f);
        // The raw value jumps straight to the full amount, whatever the smoothed value has
        // reached.
        m_RawValue = -1.0f;
    }
    else if (gravity != 0.0f)
    {
        // The fall stops at 0 instead of crossing it: 0.05 minus a step of 0.06 gives 0, not
        // -0.01. With a gravity of 0 this branch is not entered and the value holds after release.
        if (m_Value > 0.0f)
        {
            m_Value -= gravity * deltaTime;
            if (m_Value < 0.0f)
                m_Value = 0.0f;
        }
        else if (m_Value < 0.0f)
        {
            m_Value += gravity * deltaTime;
            if (m_Value > 0.0f)
                m_Value = 0.0f;
        }
    }
}

// Scales the stick, limits it to -1 to 1 and stretches what lies outside the dead zone over the
// full range, so the output starts from 0 at the zone's edge without a jump. With a dead zone of
// 0.19, a scaled 0.595 gives 0.405 / 0.81 = 0.5. The raw value is kept from before the sensitivity
// is applied.
void InputAxis::UpdateJoystick(const InputManager& input)
{
    m_RawValue = input.GetJoystickAxis(joyNum, axis);
    const float v = m_RawValue * sensitivity;
    if (v > 1.0f)
        m_Value = 1.0f;
    else if (v < -1.0f)
        m_Value = -1.0f;
    else if (-dead < v && v < dead)
        m_Value = 0.0f;
    else if (dead >= 1.0f)
        // Everything inside the stick's range is dead zone; the scaling below would divide
        // by zero (or flip sign) here.
        m_Value = 0.0f;
    else if (v > 0.0f)
        m_Value = (v - dead) / (1.0f - dead);
    else
        m_Value = -((-v - dead) / (1.0f - dead));
}

namespace
{
// Buttons are key codes in memory and key names in the file. A name the map does not
// hold reads as code 0; a field the stored data lacks keeps the code it had.
template <class TransferFunction>
void TransferKeyName(TransferFunction& transfer, SInt32& keyCode, const char* name, int metaFlags)
{
    // The string starts as the current code's name, so if the transfer leaves it alone, the lookup
    // below leads back to the same key.
    std::string keyName = KeyCodeToKeyName(keyCode);
    transfer.Transfer(keyName, name, metaFlags);
    if (transfer.IsReading())
        keyCode = KeyNameToKeyCode(keyName);
}
} // namespace

// Kept out of line: inlined into the axis array's transfer for every transfer function, its four
// key-name look-ups made one function so large that the sanitizer build spent nearly three
// minutes of compile time in its points-to analysis (a few seconds out of line).
template <class TransferFunction> __attribute__((noinline)) void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER(m_Name);
    TRANSFER(descriptiveName);
    TRANSFER(descriptiveNegativeName);
    TransferKeyName(transfer, negativeButton, "negativeButton", 0x800);
    TransferKeyName(transfer, positiveButton, "positiveButton", 0x800);
    TransferKeyName(transfer, altNegativeButton, "altNegativeButton", 0);
    TransferKeyName(transfer, altPositiveButton, "altPositiveButton", 0);
    TRANSFER(gravity);
    TRANSFER(dead);
    transfer.Transfer(sensitivity, "sensitivity", 0x800);
    TRANSFER(snap);
    TRANSFER(invert);
    transfer.TransferWithTypeString(type, "type", "int", 0x800);
    transfer.TransferWithTypeString(axis, "axis", "int");
    transfer.TransferWithTypeString(joyNum, "joyNum", "int");
}

// Adds a sign only where the text would not tell the two directions apart. An axis named
// "Horizontal" with a negative button and no descriptions gives "Horizontal (-)" and "Horizontal
// (+)"; once the negative side has its own description, the positive description stands without a
// sign.
std::string InputAxis::GetDisplayName(bool negativeSide) const
{
    if (negativeSide)
    {
        if (!descriptiveNegativeName.empty())
            return descriptiveNegativeName;
        return (descriptiveName.empty() ? m_Name : descriptiveName) + " (-)";
    }
    if (!descriptiveName.empty())
    {
        if (HasNegativeButton() && descriptiveNegativeName.empty())
            return descriptiveName + " (+)";
        return descriptiveName;
    }
    if (HasNegativeButton())
        return m_Name + " (+)";
    return m_Name;
}

// ---------------------------------------------------------------------------------------
// InputManager

namespace
{
// Buttons are given by key name and resolved here. joyNum keeps the constructor's 0, so a joystick
// axis made this way reads row 0, the row for any joystick.
InputAxis MakeAxis(const char* name, int type, const char* negative, const char* positive, const char* altNegative,
                   const char* altPositive, float gravity, float dead, float sensitivity, bool snap, bool invert,
                   int axis)
{
    InputAxis a(name);
    a.type = type;
    a.negativeButton = KeyNameToKeyCode(negative);
    a.positiveButton = KeyNameToKeyCode(positive);
    a.altNegativeButton = KeyNameToKeyCode(altNegative);
    a.altPositiveButton = KeyNameToKeyCode(altPositive);
    a.gravity = gravity;
    a.dead = dead;
    a.sensitivity = sensitivity;
    a.snap = snap;
    a.invert = invert;
    a.axis = axis;
    return a;
}
} // namespace

// Appends without clearing, so the caller must pass an empty list to get just the defaults.
// Several names occur twice on purpose of lookup: GetAxis and GetButton search all entries of a
// name, which lets keyboard and joystick serve the same one.
void InputManager::MakeDefaultAxes(std::vector<InputAxis>& axes)
{
    // "" names no key (code 0).
    axes.push_back(MakeAxis("Horizontal", 0, "left", "right", "a", "d", 3, 0.001f, 3, true, false, 0));
    axes.push_back(MakeAxis("Vertical", 0, "down", "up", "s", "w", 3, 0.001f, 3, true, false, 0));
    // At a rate of 1000 per second the value covers the whole range in a millisecond, so in
    // ordinary frames these axes act as plain on/off switches.
    axes.push_back(MakeAxis("Fire1", 0, "", "left ctrl", "", "mouse 0", 1000, 0.001f, 1000, false, false, 0));
    axes.push_back(MakeAxis("Fire2", 0, "", "left alt", "", "mouse 1", 1000, 0.001f, 1000, false, false, 0));
    axes.push_back(MakeAxis("Fire3", 0, "", "left cmd", "", "mouse 2", 1000, 0.001f, 1000, false, false, 0));
    axes.push_back(MakeAxis("Jump", 0, "", "space", "", "", 1000, 0.001f, 1000, false, false, 0));
    axes.push_back(MakeAxis("Mouse X", 1, "", "", "", "", 0, 0, 0.1f, false, false, 0));
    axes.push_back(MakeAxis("Mouse Y", 1, "", "", "", "", 0, 0, 0.1f, false, false, 1));
    axes.push_back(MakeAxis("Mouse ScrollWheel", 1, "", "", "", "", 0, 0, 0.1f, false, false, 2));
    axes.push_back(MakeAxis("Window Shake X", 3, "", "", "", "", 0, 0, 0.1f, false, false, 0));
    axes.push_back(MakeAxis("Window Shake Y", 3, "", "", "", "", 0, 0, 0.1f, false, false, 1));
    // The joystick entries use a dead zone of 0.19 and a sensitivity of 1, so the stick's own
    // range maps to the output without further scaling.
    axes.push_back(MakeAxis("Horizontal", 2, "", "", "", "", 0, 0.19f, 1, false, false, 0));
    axes.push_back(MakeAxis("Vertical", 2, "", "", "", "", 0, 0.19f, 1, false, true, 1));
    axes.push_back(MakeAxis("Fire1", 0, "", "joystick button 0", "", "", 1000, 0.001f, 1000, false, false, 0));
    axes.push_back(MakeAxis("Fire2", 0, "", "joystick button 1", "", "", 1000, 0.001f, 1000, false, false, 0));
    axes.push_back(MakeAxis("Fire3", 0, "", "joystick button 2", "", "", 1000, 0.001f, 1000, false, false, 0));
    axes.push_back(MakeAxis("Jump", 0, "", "joystick button 3", "", "", 1000, 0.001f, 1000, false, false, 0));
}

IMPLEMENT_CLASS(InputManager)
IMPLEMENT_OBJECT_SERIALIZE(InputManager)

template <class TransferFunction> void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Axes, "m_Axes", 0x800);
}

// The cast is unchecked, so this slot of the manager table must hold nothing but an InputManager.
InputManager* GetInputManager()
{
    return static_cast<InputManager*>(GetManagerByIndex(ManagerTable::kInputManager));
}

// m_WindowSampled starts false, so the first window position only sets the reference point and
// yields no movement.
InputManager::InputManager()
    : m_MouseDelta{0.0f, 0.0f, 0.0f}, m_MousePosition{0.0f, 0.0f}, m_WindowDelta{0.0f, 0.0f}, m_WindowSampled(false),
      m_JoystickAxes{}, m_ShouldQuit(false)
{
    InitializeKeyNames();
    MakeDefaultAxes(m_Axes);
}

void InputManager::ResetToDefaults()
{
    // MakeDefaultAxes only appends, so without this the defaults would be added after the existing
    // axes.
    m_Axes.clear();
    MakeDefaultAxes(m_Axes);
}

// Without a time manager the axes are not updated and keep their last values.
void InputManager::UpdateAxes()
{
    if (TimeManager* time = GetTimeManager())
        UpdateAxes(time->GetDeltaTime());
}

void InputManager::UpdateAxes(float deltaTime)
{
    for (InputAxis& a : m_Axes)
        a.Update(*this, deltaTime);
}

// Held keys, joystick axes and the mouse position survive, because they describe a lasting state
// and not something that happened in this frame.
void InputManager::ResetPerFrameState()
{
    m_ThisFrameKeyDown.reset();
    m_ThisFrameKeyUp.reset();
    m_MouseDelta[0] = m_MouseDelta[1] = m_MouseDelta[2] = 0.0f;
    m_WindowDelta[0] = m_WindowDelta[1] = 0.0f;
    m_InputString.clear();
}

// Drops held keys without recording a release, so GetKeyUp does not report them. A key reported
// down again afterwards counts as a new press. The mouse position, the typed text and the quit
// flag are left alone.
void InputManager::ResetInputState()
{
    for (InputAxis& a : m_Axes)
        a.SetValues(0.0f, 0.0f);
    m_CurrentKeyState.reset();
    m_ThisFrameKeyDown.reset();
    m_ThisFrameKeyUp.reset();
    for (auto& row : m_JoystickAxes)
        for (float& v : row)
            v = 0.0f;
    m_MouseDelta[0] = m_MouseDelta[1] = m_MouseDelta[2] = 0.0f;
    m_WindowDelta[0] = m_WindowDelta[1] = 0.0f;
    m_WindowSampled = false;
}

// Records a press or release only when the state changes, so repeated down reports give one press.
// A key pressed and released within a frame sets both per-frame bits. Code 0 is refused because it
// stands for an unassigned button.
void InputManager::SetKeyState(int keyCode, bool down)
{
    if (keyCode < 1 || keyCode >= kKeyCodeCount)
        return;
    if (down && !m_CurrentKeyState[keyCode])
        m_ThisFrameKeyDown[keyCode] = true;
    if (!down && m_CurrentKeyState[keyCode])
        m_ThisFrameKeyUp[keyCode] = true;
    m_CurrentKeyState[keyCode] = down;
}

void InputManager::SetJoystickAxis(int joystick, int axisIndex, float value)
{
    if (axisIndex < 0 || axisIndex >= kJoystickAxisCount)
        return;
    // A joystick number out of range gets no row of its own, but its value still reaches row 0.
    if (joystick >= 0 && joystick < kJoystickRowCount)
        m_JoystickAxes[joystick][axisIndex] = value;
    // Row 0 answers for "any joystick": the most recent value of that axis.
    m_JoystickAxes[0][axisIndex] = value;
}

float InputManager::GetJoystickAxis(int joystick, int axisIndex) const
{
    if (joystick < 0 || joystick >= kJoystickRowCount || axisIndex < 0 || axisIndex >= kJoystickAxisCount)
        return 0.0f;
    return m_JoystickAxes[joystick][axisIndex];
}

// The first sample has nothing to be compared with and leaves the delta alone. After that, moving
// from x = 100 to x = 104 gives a delta of 4. The flag belongs to the manager while the previous
// position is shared, so a new manager does not measure from a position it never sampled.
void InputManager::SetWindowPosition(float x, float y)
{
    if (m_WindowSampled)
    {
        m_WindowDelta[0] = x - gPreviousWindowPosition[0];
        m_WindowDelta[1] = y - gPreviousWindowPosition[1];
    }
    m_WindowSampled = true;
    gPreviousWindowPosition[0] = x;
    gPreviousWindowPosition[1] = y;
}

void InputManager::AppendTypedCharacter(int characterCode)
{
    const UInt8 c = TranslateTypedCharacter(characterCode);
    if (c != 0)
        m_InputString.push_back((char)c);
}

// The press bit is included so that a key tapped and released between two frames still reads as
// held for one frame.
bool InputManager::GetKey(int keyCode) const
{
    if (keyCode < 0 || keyCode >= kKeyCodeCount)
        return false;
    return m_CurrentKeyState[keyCode] || m_ThisFrameKeyDown[keyCode];
}

bool InputManager::GetKeyDown(int keyCode) const
{
    if (keyCode < 0 || keyCode >= kKeyCodeCount)
        return false;
    return m_ThisFrameKeyDown[keyCode];
}

bool InputManager::GetKeyUp(int keyCode) const
{
    if (keyCode < 0 || keyCode >= kKeyCodeCount)
        return false;
    return m_ThisFrameKeyUp[keyCode];
}

// Returns the lowest matching code and leaves keyCode untouched when nothing was pressed.
bool InputManager::GetFirstKeyDownThisFrame(int& keyCode) const
{
    for (int c = 0; c < kAnyJoystickButtonKeyCode; c++)
    {
        if (m_ThisFrameKeyDown[c])
        {
            keyCode = c;
            return true;
        }
    }
    // The any-joystick codes are skipped: the key-configuration window wants the button
    // of a particular joystick.
    for (int c = kFirstJoystickButtonKeyCode; c < kKeyCodeCount; c++)
    {
        if (m_ThisFrameKeyDown[c])
        {
            keyCode = c;
            return true;
        }
    }
    return false;
}

// Among axes sharing the name, the value furthest from 0 wins with its sign: 0.3 from the keyboard
// and -0.8 from a stick give -0.8. On a tie the earlier axis wins, and an unknown name gives 0.
float InputManager::GetAxis(const std::string& name) const
{
    float result = 0.0f;
    for (const InputAxis& a : m_Axes)
        if (a.m_Name == name && std::fabs(a.GetValue()) > std::fabs(result))
            result = a.GetValue();
    return result;
}

float InputManager::GetAxisRaw(const std::string& name) const
{
    float result = 0.0f;
    for (const InputAxis& a : m_Axes)
    {
        if (a.m_Name != name)
            continue;
        // Only button axes have smoothing to bypass; other types answer with their processed
        // value, including sensitivity and, for joysticks, the dead zone.
        const float v = a.type == InputAxis::kKeyOrMouseButton ? a.GetRawValue() : a.GetValue();
        if (std::fabs(v) > std::fabs(result))
            result = v;
    }
    return result;
}

// Checks the four buttons of each axis with this name, negative ones included, and ignores the
// axis type, unlike GetButtonDown and GetButtonUp.
bool InputManager::GetButton(const std::string& name) const
{
    for (const InputAxis& a : m_Axes)
        if (a.m_Name == name && (GetKey(a.positiveButton) || GetKey(a.negativeButton) ||
                                 GetKey(a.altPositiveButton) || GetKey(a.altNegativeButton)))
            return true;
    return false;
}

// Each button counts on its own: pressing a second button of the same name reports a new press
// even while the first is held.
bool InputManager::GetButtonDown(const std::string& name) const
{
    for (const InputAxis& a : m_Axes)
        if (a.m_Name == name && a.type == InputAxis::kKeyOrMouseButton &&
            (GetKeyDown(a.positiveButton) || GetKeyDown(a.negativeButton) || GetKeyDown(a.altPositiveButton) ||
             GetKeyDown(a.altNegativeButton)))
            return true;
    return false;
}

// Likewise, releasing one button reports a release although another button of the same name may
// still be down.
bool InputManager::GetButtonUp(const std::string& name) const
{
    for (const InputAxis& a : m_Axes)
        if (a.m_Name == name && a.type == InputAxis::kKeyOrMouseButton &&
            (GetKeyUp(a.positiveButton) || GetKeyUp(a.negativeButton) || GetKeyUp(a.altPositiveButton) ||
             GetKeyUp(a.altNegativeButton)))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// Reproduction record

void InputManager::WriteReproductionState(std::ostream& out) const
{
    out << "Input" << std::endl;
    // Values are written by position without axis names, so the reader needs the same number of
    // axes in the same order.
    for (const InputAxis& a : m_Axes)
        out << a.GetValue() << " " << a.GetRawValue() << " ";
    out << std::endl;
    // to_string puts the highest key code first, which is why KeySetFromString indexes from the
    // end.
    out << m_CurrentKeyState.to_string() << std::endl;
    out << m_ThisFrameKeyDown.to_string() << std::endl;
    out << m_ThisFrameKeyUp.to_string() << std::endl;
    out << m_MouseDelta[0] << " " << m_MouseDelta[1] << " " << m_MousePosition[0] << " " << m_MousePosition[1] << " "
        << m_WindowDelta[0] << " " << m_WindowDelta[1] << std::endl;
    // Escaped so that a typed line break cannot split the record.
    out << EscapeReproductionText(m_InputString) << std::endl;
    out << m_ShouldQuit << std::endl;
}

namespace
{
// Character (length - 1 - c) gives key code c; a string of another length still leaves
// every code addressable, the codes it does not reach clear.
InputManager::KeySet KeySetFromString(const std::string& text)
{
    InputManager::KeySet set;
    const size_t length = text.size();
    // For the text "110", code 0 reads the last character and is clear, while codes 1 and 2 are
    // set.
    for (size_t c = 0; c < length && c < (size_t)kKeyCodeCount; c++)
        set[c] = text[length - 1 - c] == '1';
    return set;
}
} // namespace

// Reads the fields in the order WriteReproductionState writes them and applies them only when the
// whole record has been read. The joystick rows and the third mouse delta are not part of the
// record and keep their values.
bool InputManager::ReadReproductionState(std::istream& in)
{
    std::string token;
    in >> token;
    if (token != "Input")
    {
        ReportLogEntry("Error reading reproduce log", 0, "Runtime/Input/InputManager", 602, kLogError);
        return false;
    }

    // Everything is read into a scratch copy first: a record that breaks off halfway
    // must not leave half a frame applied.
    std::vector<float> values(m_Axes.size() * 2);
    for (float& v : values)
        in >> v;

    std::string keyStrings[3];
    static const int kLines[3] = {612, 613, 614};
    for (int i = 0; i < 3; i++)
    {
        in >> keyStrings[i];
        // A key string of another length is logged but does not end the read, since
        // KeySetFromString copes with any length.
        if (in && keyStrings[i].size() != m_CurrentKeyState.size())
            ReportLogEntry("keystate.size() != m_CurrentKeyState.size()", 0, "Runtime/Input/InputManager", kLines[i],
                           kLogError);
    }

    float numbers[6];
    for (float& v : numbers)
        in >> v;

    // The line break after the sixth number, then the rest of the line.
    in.ignore(1);
    std::string escaped;
    // The text may be empty, which getline reads as an empty line; a formatted read would skip
    // ahead and take the quit flag as the text.
    std::getline(in, escaped);
    std::string text;
    const bool textOK = UnescapeReproductionText(escaped, text);

    bool quit = false;
    in >> quit;

    // Testing the stream reports failed reads, not the end of input, so a record that ends right
    // after the quit flag is accepted.
    if (!in || !textOK)
        return false;

    // The recorded values are final results, signs included. Running UpdateAxes after this would
    // compute them anew from the key state and deltas.
    for (size_t i = 0; i < m_Axes.size(); i++)
        m_Axes[i].SetValues(values[2 * i], values[2 * i + 1]);
    m_CurrentKeyState = KeySetFromString(keyStrings[0]);
    m_ThisFrameKeyDown = KeySetFromString(keyStrings[1]);
    m_ThisFrameKeyUp = KeySetFromString(keyStrings[2]);
    m_MouseDelta[0] = numbers[0];
    m_MouseDelta[1] = numbers[1];
    m_MousePosition[0] = numbers[2];
    m_MousePosition[1] = numbers[3];
    m_WindowDelta[0] = numbers[4];
    m_WindowDelta[1] = numbers[5];
    m_InputString = text;
    m_ShouldQuit = quit;
    return true;
}
