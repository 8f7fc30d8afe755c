#pragma once
// The input state of the current frame and the game's input axes. The platform layer
// writes key, mouse, window and joystick state as it arrives; the frame step evaluates the
// axes once per frame and clears the per-frame state at the end of the frame.
#include <bitset>
#include <iosfwd>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Utilities/BasicTypes.h"

// Key codes: 0 no key; 8..322 keyboard; 323..329 mouse buttons 0..6; 330..349 buttons
// 0..19 of any joystick; 350..529 button b of joystick j (1..9) = 330 + 20 j + b.
enum
{
    kKeyCodeCount = 530,
    kMouseButtonKeyCode = 323,
    kAnyJoystickButtonKeyCode = 330,
    kFirstJoystickButtonKeyCode = 350,
    kJoystickRowCount = 10,
    kJoystickAxisCount = 20,
};

class InputManager;

class InputAxis
{
    DECLARE_SERIALIZE(InputAxis)
    enum Type
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
        kWindowMovement = 3,
    };

    InputAxis();
    explicit InputAxis(const std::string& name);
    virtual ~InputAxis() = default;
    InputAxis(const InputAxis&) = default;
    InputAxis& operator=(const InputAxis&) = default;

    // Evaluates the axis from the frame's input state; deltaTime is the frame's scaled delta.
    virtual void Update(const InputManager& input, float deltaTime);

    // The label of one side of the axis in the key-configuration window.
    std::string GetDisplayName(bool negativeSide) const;

    float GetValue() const { return m_Value; }
    float GetRawValue() const { return m_RawValue; }
    void SetValues(float value, float rawValue)
    {
        m_Value = value;
        m_RawValue = rawValue;
    }
    bool HasNegativeButton() const { return negativeButton != 0 || altNegativeButton != 0; }

    // Serialized fields, in stored order. Buttons are key codes in memory and key names
    // in the file.
    std::string m_Name;
    std::string descriptiveName;
    std::string descriptiveNegativeName;
    SInt32 negativeButton;
    SInt32 positiveButton;
    SInt32 altNegativeButton;
    SInt32 altPositiveButton;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    SInt32 type;
    SInt32 axis;
    SInt32 joyNum;

private:
    void UpdateButtons(const InputManager& input, float deltaTime);
    void UpdateJoystick(const InputManager& input);

    float m_Value;
    float m_RawValue;
};

class InputManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(InputManager, GlobalGameManager, 13)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::bitset<kKeyCodeCount> KeySet;

    InputManager();

    // Empties the axes and appends the default table (runs before a tolerant read, so
    // stored data without axes keeps the defaults).
    void ResetToDefaults() override;
    // Post-load check: the input state starts clean.
    void ValidateAfterLoad() override { ResetInputState(); }

    static void MakeDefaultAxes(std::vector<InputAxis>& axes);

    std::vector<InputAxis>& GetAxes() { return m_Axes; }
    const std::vector<InputAxis>& GetAxes() const { return m_Axes; }

    // Frame step: evaluates every axis with the time manager's delta time (nothing
    // happens without a time manager).
    void UpdateAxes();
    void UpdateAxes(float deltaTime);
    void ResetPerFrameState();
    // Level loads, resume after pause, the script reset of the axes.
    void ResetInputState();

    // Platform layer. Codes outside 1..529 are ignored.
    void SetKeyState(int keyCode, bool down);
    void SetJoystickAxis(int joystick, int axisIndex, float value);
    float GetJoystickAxis(int joystick, int axisIndex) const;
    void SetMouseDelta(float x, float y, float wheel)
    {
        m_MouseDelta[0] = x;
        m_MouseDelta[1] = y;
        m_MouseDelta[2] = wheel;
    }
    void SetMousePosition(float x, float y)
    {
        m_MousePosition[0] = x;
        m_MousePosition[1] = y;
    }
    void SetWindowPosition(float x, float y);
    void AppendTypedCharacter(int characterCode);

    // Queries. Axis names match byte for byte; every axis with the name takes part.
    float GetAxis(const std::string& name) const;
    float GetAxisRaw(const std::string& name) const;
    bool GetButton(const std::string& name) const;
    bool GetButtonDown(const std::string& name) const;
    bool GetButtonUp(const std::string& name) const;

    bool GetKey(int keyCode) const;
    bool GetKeyDown(int keyCode) const;
    bool GetKeyUp(int keyCode) const;
    bool GetAnyKey() const { return m_CurrentKeyState.any() || m_ThisFrameKeyDown.any(); }
    bool GetAnyKeyDown() const { return m_ThisFrameKeyDown.any(); }
    // The lowest code that went down this frame, skipping the any-joystick codes.
    bool GetFirstKeyDownThisFrame(int& keyCode) const;

    float GetMouseDelta(int component) const { return m_MouseDelta[component]; }
    float GetMousePositionX() const { return m_MousePosition[0]; }
    float GetMousePositionY() const { return m_MousePosition[1]; }
    float GetWindowDelta(int component) const { return m_WindowDelta[component]; }
    const std::string& GetInputString() const { return m_InputString; }

    bool ShouldQuit() const { return m_ShouldQuit; }
    void SetShouldQuit(bool quit) { m_ShouldQuit = quit; }

    const KeySet& GetHeldKeys() const { return m_CurrentKeyState; }
    const KeySet& GetKeysDownThisFrame() const { return m_ThisFrameKeyDown; }
    const KeySet& GetKeysUpThisFrame() const { return m_ThisFrameKeyUp; }

    // The frame's record of the reproduction log. The reader answers false when the
    // record is missing or damaged; nothing is applied then.
    void WriteReproductionState(std::ostream& out) const;
    bool ReadReproductionState(std::istream& in);

private:
    bool IsPressed(int keyCode) const { return GetKey(keyCode); }

    std::vector<InputAxis> m_Axes;
    KeySet m_CurrentKeyState;
    KeySet m_ThisFrameKeyDown;
    KeySet m_ThisFrameKeyUp;
    float m_MouseDelta[3];
    float m_MousePosition[2];
    float m_WindowDelta[2];
    bool m_WindowSampled;
    float m_JoystickAxes[kJoystickRowCount][kJoystickAxisCount];
    std::string m_InputString;
    bool m_ShouldQuit;
};

// The manager of manager-table slot 1; null while none is loaded.
InputManager* GetInputManager();

// Maps a typed character to the byte stored in the typed text; 0 means "drop it".
UInt8 TranslateTypedCharacter(int characterCode);

// Builds both key-name maps once per process; later calls do nothing.
void InitializeKeyNames();
// 0 for a name the map does not hold (the empty name included).
int KeyNameToKeyCode(const std::string& name);
// Empty for a code without a name.
const std::string& KeyCodeToKeyName(int keyCode);
