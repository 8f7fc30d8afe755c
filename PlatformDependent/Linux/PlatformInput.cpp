/*
 * Turns SDL events into engine input in two stages. As events are handled, GUI events go to the
 * event sink and typed characters and mouse buttons to the InputManager at once, while key and
 * joystick changes are queued on their device and mouse motion and wheel are summed. The Update
 * functions later pass those queues and sums to the InputManager, with a latch that keeps short
 * presses visible. A key press is held back for the text that may follow it, so keyboard, mouse
 * and window events send it out first. All of this shares one PlatformInputState.
 */
#include "PlatformDependent/Linux/PlatformInput.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <vector>

#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Input/KeyTables.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
enum ElementKind
{
    kKeyElement,
    kAxisElement,
    kButtonElement,
    kHatElement,
};

// Hat positions as a HID hat switch reports them: 0 north, clockwise to 7 north-west,
// 8 centred.
const int kHatCentred = 8;
// Horizontal, then vertical, with north negative: position 1 gives 1 and -1. The ninth row is the
// centre, so letting go of a hat sets both of its axes back to zero.
const float kHatAxes[9][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, 0}};

// SDL scancodes follow the USB HID keyboard usages, so one number serves as both. Scancodes from
// 256 up are not tracked as key state.
const int kUsageCount = 256;
const int kNumberedButtons = kJoystickButtonsPerJoystick;
const int kLastAxisNumber = kJoystickAxisCount - 1;

struct Element
{
    ElementKind kind;
    int index; // the SDL axis, button or hat index; the usage for keys
    // The engine's axis number, for a hat the first of its two; -1 when the element has none.
    int axis;
    // The engine's button number, or -1 for other elements and for buttons beyond the numbered
    // ones.
    int button;
    // Set when a key or button change has been passed on. Until it is cleared, further changes
    // update the value alone.
    bool latched;
    int value;
    int minimum;
    int maximum;
};

struct QueuedChange
{
    // A position in the device's element list, not an SDL index.
    int element;
    int value;
};

struct Device
{
    // Null once the joystick is unplugged. The entry itself stays, so its number and name can
    // still be looked up.
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
    std::string productName;
    int joystickNumber = -1;
    std::vector<Element> elements;
    // Element positions by SDL index, for the events.
    std::vector<int> axisElements, buttonElements, hatElements;
    std::vector<QueuedChange> queue;
};

struct PlatformInputState
{
    bool initialized = false;
    bool joystickLayerStarted = false;
    Device keyboard;
    std::vector<Device> joysticks;
    // Starts at 1 and goes up until shutdown; numbers of unplugged joysticks are not given out
    // again.
    int nextJoystickNumber = 1;
    float accumulatedDelta[2] = {0.0f, 0.0f};
    float wheel = 0.0f;
    bool quitRequested = false;
    bool dialogMode = false;
    bool hasPendingKeyDown = false;
    // Meaningful only while hasPendingKeyDown is set.
    SDL_KeyboardEvent pendingKeyDown{};
};

PlatformInputState& State()
{
    static PlatformInputState state;
    return state;
}

// Elements are added in scancode order, so a scancode is also its element's position. HandleKey
// queues scancodes as positions and depends on this.
Device MakeKeyboardDevice()
{
    Device keyboard;
    keyboard.productName = "Keyboard";
    for (int usage = 0; usage < kUsageCount; usage++)
        keyboard.elements.push_back(Element{kKeyElement, usage, -1, -1, false, 0, 0, 1});
    return keyboard;
}

void NumberElements(Device& device)
{
    // Buttons by their order on the device, the first twenty only.
    int buttons = 0;
    // A button past the limit keeps -1: its changes are still queued, but UpdateJoysticks passes
    // none of them on.
    for (Element& e : device.elements)
        if (e.kind == kButtonElement && buttons < kNumberedButtons)
            e.button = buttons++;

    // Axes first, hat switches last, each hat on two consecutive axes (horizontal then
    // vertical) while both fit. A hat that does not fit gets no axis at all: parking it on a
    // fixed axis would overwrite an ordinary axis of that number.
    std::stable_sort(device.elements.begin(), device.elements.end(), [](const Element& a, const Element& b) {
        // Keys and buttons rank first, though they take no axis. The sort is stable, so axes keep
        // their SDL order among themselves, and so do hats.
        auto rank = [](const Element& e) { return e.kind == kAxisElement ? 1 : e.kind == kHatElement ? 2 : 0; };
        return rank(a) < rank(b);
    });
    // Given room for them, four axes and one hat make the axes 0 to 3 and the hat 4 and 5.
    int next = 0;
    for (Element& e : device.elements)
    {
        if (e.kind == kAxisElement && next <= kLastAxisNumber)
            e.axis = next++;
        else if (e.kind == kHatElement && next + 1 <= kLastAxisNumber)
        {
            e.axis = next;
            next += 2;
        }
    }

    // Must come after the sort, which moves elements; positions noted earlier would lead events to
    // the wrong element.
    for (size_t i = 0; i < device.elements.size(); i++)
    {
        const Element& e = device.elements[i];
        std::vector<int>* byIndex = e.kind == kAxisElement     ? &device.axisElements
                                    : e.kind == kButtonElement ? &device.buttonElements
                                    : e.kind == kHatElement    ? &device.hatElements
                                                               : nullptr;
        if (byIndex == nullptr)
            continue;
        // Indices not yet seen are filled with -1, which Queue ignores.
        if ((int)byIndex->size() <= e.index)
            byIndex->resize(e.index + 1, -1);
        (*byIndex)[e.index] = (int)i;
    }
}

// The pointer leads into the joystick vector, so it is good only until AddJoystick adds another
// device.
Device* FindJoystickByInstance(SDL_JoystickID instance)
{
    for (Device& d : State().joysticks)
        if (d.instance == instance)
            return &d;
    return nullptr;
}

void AddJoystick(int deviceIndex)
{
    PlatformInputState& s = State();
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // SDL also sends added events for joysticks present at the start, which
    // BuildJoystickDeviceList has already opened. The instance check keeps such a joystick from
    // being listed twice.
    if (instance < 0 || FindJoystickByInstance(instance) != nullptr)
        return;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr)
        return;
    Device device;
    device.joystick = joystick;
    device.instance = instance;
    const char* name = SDL_JoystickName(joystick);
    device.productName = name != nullptr ? name : "";
    const int axes = std::max(0, SDL_JoystickNumAxes(joystick));
    const int buttons = std::max(0, SDL_JoystickNumButtons(joystick));
    const int hats = std::max(0, SDL_JoystickNumHats(joystick));
    for (int i = 0; i < axes; i++)
        device.elements.push_back(Element{kAxisElement, i, -1, -1, false, 0, -32768, 32767});
    for (int i = 0; i < buttons; i++)
        device.elements.push_back(Element{kButtonElement, i, -1, -1, false, 0, 0, 1});
    // A hat starts centred, at 8, because 0 would mean north.
    for (int i = 0; i < hats; i++)
        device.elements.push_back(Element{kHatElement, i, -1, -1, false, kHatCentred, 0, 7});
    NumberElements(device);
    // Taken only after the joystick has opened, so a failed open uses up no number.
    device.joystickNumber = s.nextJoystickNumber++;
    s.joysticks.push_back(std::move(device));
}

void BuildJoystickDeviceList()
{
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++)
        AddJoystick(i);
}

int LayoutCharacter(int usage)
{
    const SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)usage);
    // Keycodes with the scancode bit belong to keys without a character, such as the arrows, and
    // give -1 just as unknown keys do.
    if (key == SDLK_UNKNOWN || (key & SDLK_SCANCODE_MASK) != 0)
        return -1;
    return (int)key;
}

void Queue(Device& device, int elementPosition, int value)
{
    // ElementAt gives -1 for an index the device did not report when it was opened. Dropping it
    // here spares the callers a check.
    if (elementPosition >= 0)
        device.queue.push_back(QueuedChange{elementPosition, value});
}

int ElementAt(const std::vector<int>& byIndex, int index)
{
    return index >= 0 && index < (int)byIndex.size() ? byIndex[index] : -1;
}

int HatPosition(Uint8 hat)
{
    // SDL's centred value and any combination not listed, such as up with down, fall to the
    // centre.
    switch (hat)
    {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 1;
    case SDL_HAT_RIGHT: return 2;
    case SDL_HAT_RIGHTDOWN: return 3;
    case SDL_HAT_DOWN: return 4;
    case SDL_HAT_LEFTDOWN: return 5;
    case SDL_HAT_LEFT: return 6;
    case SDL_HAT_LEFTUP: return 7;
    default: return kHatCentred;
    }
}

int ModifiersOf(Uint16 mod)
{
    int m = 0;
    if (mod & KMOD_SHIFT)
        m |= InputEvent::kShift;
    if (mod & KMOD_CTRL)
        m |= InputEvent::kControl;
    if (mod & KMOD_ALT)
        m |= InputEvent::kAlt;
    if (mod & KMOD_GUI)
        m |= InputEvent::kCommand;
    if (mod & KMOD_CAPS)
        m |= InputEvent::kCapsLock;
    return m;
}

// SDL numbers the middle button before the right one; the engine has right as 1.
int EngineMouseButton(int sdlButton)
{
    // Further buttons move down by one, so SDL's button 4 becomes 3, right after the middle
    // button.
    switch (sdlButton)
    {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return sdlButton - 1;
    }
}

int LowestHeldButton(Uint32 state)
{
    // Lowest in SDL's numbering: with middle (2) and right (3) both held, the middle button is
    // reported, as engine button 2. With none held the answer is 0, the same as for the left
    // button, so HandleMouseMotion asks only during a drag.
    for (int b = 1; b <= 32; b++)
        if (state & SDL_BUTTON(b))
            return EngineMouseButton(b);
    return 0;
}

bool IsPlayerWindow(Uint32 windowID)
{
    ScreenManager& screen = GetScreenManager();
    void* player = screen.HasWindow() && screen.GetBackend() != nullptr ? screen.GetBackend()->GetNativeWindow() : nullptr;
    void* window = windowID != 0 ? SDL_GetWindowFromID(windowID) : nullptr;
    // Both sides can be null: while there is no player window, an event that names no known window
    // counts as the player's.
    return window == player;
}

bool IsFunctionKey(SDL_Keycode key)
{
    // Delete has a character of its own, 127, and so lacks the scancode bit; it has to be named
    // separately.
    return (key & SDLK_SCANCODE_MASK) != 0 || key == SDLK_DELETE;
}

// What a key types without the help of text input: control characters only.
UInt16 ControlCharacter(SDL_Keycode key)
{
    if ((key >= 0 && key < 32) || key == SDLK_DELETE)
        return (UInt16)key;
    if (key == SDLK_KP_ENTER)
        return 13;
    return 0;
}

// The character a released key stands for: its layout character, in capitals when shift
// or caps lock makes letters capitals.
UInt16 KeyUpCharacter(const SDL_Keysym& keysym)
{
    const SDL_Keycode key = keysym.sym;
    // Keys without a 16-bit layout character end here: keypad enter gives 13, an arrow key 0.
    if ((key & SDLK_SCANCODE_MASK) != 0 || key <= 0 || key > 0xFFFF)
        return ControlCharacter(key);
    // True when exactly one of the two is on: shift with caps lock gives small letters again.
    const bool capitals = ((keysym.mod & KMOD_SHIFT) != 0) != ((keysym.mod & KMOD_CAPS) != 0);
    if (capitals && key >= 'a' && key <= 'z')
        return (UInt16)(key - 'a' + 'A');
    return (UInt16)key;
}

void Emit(const InputEvent& event)
{
    // Dialog mode stops GUI events here, while the handlers go on queueing key and joystick
    // changes.
    if (!State().dialogMode)
        GetInputEventSink().queueEvent(event);
}

void AppendTyped(int character)
{
    if (State().dialogMode)
        return;
    if (InputManager* input = GetInputManager())
        input->AppendTypedCharacter(character);
}

InputEvent MakeKeyEvent(const SDL_KeyboardEvent& key, UInt16 character)
{
    const InputEvent::Type type = key.type == SDL_KEYDOWN ? InputEvent::kKeyDown : InputEvent::kKeyUp;
    int modifiers = ModifiersOf(key.keysym.mod);
    if (IsFunctionKey(key.keysym.sym))
        modifiers |= InputEvent::kFunctionKey;
    InputEvent event = InputEvent::MakeKeyEvent(type, character, VirtualKeyToKeyCode(key.keysym.scancode), modifiers);
    // Key events carry where the mouse was when the frame began, y from the top.
    if (InputManager* input = GetInputManager())
        event.mousePosition =
            Vector3f(input->GetMousePositionX(), GetScreenManager().GetHeight() - input->GetMousePositionY(), 0.0f);
    return event;
}

void FlushPendingKeyDown(UInt16 character)
{
    PlatformInputState& s = State();
    // With nothing waiting this does nothing, so handlers call it without checking. A character of
    // 0 means that the key typed none.
    if (!s.hasPendingKeyDown)
        return;
    s.hasPendingKeyDown = false;
    Emit(MakeKeyEvent(s.pendingKeyDown, character));
}

// UTF-8 to code points; a broken sequence gives U+FFFD for its first byte.
std::vector<int> DecodeUTF8(const char* text)
{
    std::vector<int> out;
    const unsigned char* p = (const unsigned char*)text;
    while (*p != 0)
    {
        // The first byte tells the length. A stray continuation byte matches no pattern, gets
        // length 0 and counts as broken.
        int length = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
        // For the bytes C3 A9 the mask leaves 3, and the loop below makes (3 << 6) | 0x29, which
        // is U+00E9.
        int code = length == 1 ? *p : length == 2 ? (*p & 0x1F) : length == 3 ? (*p & 0x0F) : (*p & 0x07);
        bool valid = length != 0;
        // The terminating zero is no continuation byte, so a sequence cut short by the end of the
        // text fails there and nothing past the end is read.
        for (int i = 1; valid && i < length; i++)
        {
            if ((p[i] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (p[i] & 0x3F);
        }
        if (!valid)
        {
            out.push_back(0xFFFD);
            p++;
            continue;
        }
        out.push_back(code);
        p += length;
    }
    return out;
}

void HandleKey(const SDL_KeyboardEvent& key)
{
    PlatformInputState& s = State();
    // A press still waiting got no text. It has to go out before this event, or the GUI would see
    // the keys out of order.
    FlushPendingKeyDown(0);
    const int usage = key.keysym.scancode;
    // The device state sees physical presses only; auto-repeat is for the GUI and text.
    if (key.repeat == 0 && usage >= 0 && usage < kUsageCount)
        Queue(s.keyboard, usage, key.type == SDL_KEYDOWN ? 1 : 0);

    if (key.type == SDL_KEYUP)
    {
        Emit(MakeKeyEvent(key, KeyUpCharacter(key.keysym)));
        return;
    }
    // Keys that type control characters (return, backspace, tab, escape, delete) send no
    // text input: their character is typed here.
    const UInt16 control = ControlCharacter(key.keysym.sym);
    if (control != 0)
    {
        AppendTyped(control);
        Emit(MakeKeyEvent(key, control));
        return;
    }
    // Text input for this key, if any, follows at once; it gives the event its character.
    s.pendingKeyDown = key;
    s.hasPendingKeyDown = true;
}

void HandleText(const SDL_TextInputEvent& text)
{
    const std::vector<int> codes = DecodeUTF8(text.text);
    // The key event has room for one 16-bit unit, so a code point above 0xFFFF gives its high
    // surrogate: U+1F600 becomes 0xD83D. The typed text below still receives whole code points,
    // and all of them when the event brings several.
    UInt16 first = 0;
    if (!codes.empty())
        first = codes[0] > 0xFFFF ? (UInt16)(0xD800 + ((codes[0] - 0x10000) >> 10)) : (UInt16)codes[0];
    FlushPendingKeyDown(first);
    for (int c : codes)
        AppendTyped(c);
}

// Outside dialog mode the GUI event goes out whichever window was clicked. The mouse key is set at
// once, without the queue and latch that keyboard keys go through.
void HandleMouseButton(const SDL_MouseButtonEvent& b)
{
    FlushPendingKeyDown(0);
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    const int button = EngineMouseButton(b.button);
    Emit(InputEvent::MakeMouseEvent(down ? InputEvent::kMouseDown : InputEvent::kMouseUp, (float)b.x, (float)b.y,
                                    0.0f, 0.0f, button, b.clicks, ModifiersOf(SDL_GetModState())));
    // Clicks in other windows never change the mouse keys, except in a dialog's, whose key
    // window waits for them.
    if (State().dialogMode || IsPlayerWindow(b.windowID))
        if (InputManager* input = GetInputManager())
            if (button >= 0 && button <= kKeyMouse6 - kKeyMouse0)
                input->SetKeyState(MouseButtonKeyCode(button), down);
}

void HandleMouseMotion(const SDL_MouseMotionEvent& m)
{
    PlatformInputState& s = State();
    FlushPendingKeyDown(0);
    const bool drag = m.state != 0;
    // The position keeps SDL's y, counted from the top, while the movement is given with up as
    // positive, hence the minus. A plain move reports button 0.
    Emit(InputEvent::MakeMouseEvent(drag ? InputEvent::kMouseDrag : InputEvent::kMouseMove, (float)m.x, (float)m.y,
                                    (float)m.xrel, (float)-m.yrel, drag ? LowestHeldButton(m.state) : 0, 0,
                                    ModifiersOf(SDL_GetModState())));
    // Summed until UpdateMouseDeltaFromHID takes it: a move of 8 right and 4 down adds 2 and -1.
    s.accumulatedDelta[0] += m.xrel * 0.25f;
    s.accumulatedDelta[1] += m.yrel * -0.25f;
}

void HandleWindowEvent(const SDL_WindowEvent& w)
{
    PlatformInputState& s = State();
    if (!IsPlayerWindow(w.windowID))
        return;
    switch (w.event)
    {
    case SDL_WINDOWEVENT_SIZE_CHANGED: GetScreenManager().WindowResized(w.data1, w.data2); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: GetScreenManager().WindowFocusChanged(w.event == SDL_WINDOWEVENT_FOCUS_GAINED); break;
    // Raises the same flag as SDL_QUIT, so if both arrive for one close they make one request
    // until it is taken.
    case SDL_WINDOWEVENT_CLOSE: s.quitRequested = true; break;
    default: break;
    }
}

void ApplyJoystickButton(int joystickNumber, int button, bool down)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    // A button drives two keys, its own joystick's and the one that names no joystick: button 3 of
    // joystick 2 sets "joystick 2 button 3" and "joystick button 3".
    input->SetKeyState(KeyNameToKeyCode(FormatToString("joystick %d button %d", joystickNumber, button)), down);
    input->SetKeyState(KeyNameToKeyCode(FormatToString("joystick button %d", button)), down);
}

std::string UsageName(const Element& e)
{
    static const char* const kAxisNames[] = {"X-Axis", "Y-Axis", "Z-Axis", "Rx-Axis", "Ry-Axis",
                                             "Rz-Axis", "Slider", "Dial",   "Wheel"};
    switch (e.kind)
    {
    case kAxisElement:
        // Names count from 1 while SDL's indices count from 0, so index 9, the first without a
        // name in the table, is "Axis 10".
        return e.index < 9 ? kAxisNames[e.index] : FormatToString("Axis %d", e.index + 1);
    case kHatElement: return "Hatswitch";
    case kButtonElement: return FormatToString("Button #%d", e.index + 1);
    default: return "";
    }
}
} // namespace

void InitializePlatformInput()
{
    PlatformInputState& s = State();
    // Repeated calls do nothing until ShutdownPlatformInput clears the flag; otherwise they would
    // replace the keyboard and lose its queue.
    if (s.initialized)
        return;
    s.initialized = true;
    InitializeKeyNames();
    s.keyboard = MakeKeyboardDevice();
    // No joystick layer leaves the list empty: keyboards and mice still work.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
    {
        s.joystickLayerStarted = true;
        BuildJoystickDeviceList();
    }
    // Layout characters are asked for only while video is running; without it the table is built
    // with no lookup function.
    BuildVirtualKeyTable(SDL_WasInit(SDL_INIT_VIDEO) != 0 ? &LayoutCharacter : nullptr);
    s.accumulatedDelta[0] = s.accumulatedDelta[1] = 0.0f;
    s.wheel = 0.0f;
    // From here on a resolution change clears the input state, until shutdown removes the
    // callback.
    GetScreenManager().SetResolutionChangeCallback(&ResetPlatformInput);
}

void ShutdownPlatformInput()
{
    PlatformInputState& s = State();
    // Handles are closed before the joystick layer that owns them is shut down. Those of unplugged
    // joysticks are already null.
    for (Device& d : s.joysticks)
        if (d.joystick != nullptr)
            SDL_JoystickClose(d.joystick);
    s.joysticks.clear();
    s.nextJoystickNumber = 1;
    s.keyboard = Device();
    // SDL counts the starts of a subsystem, so this quits it only if the start here succeeded; an
    // extra quit could end it for another user.
    if (s.joystickLayerStarted)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    s.joystickLayerStarted = false;
    s.hasPendingKeyDown = false;
    s.initialized = false;
    GetScreenManager().SetResolutionChangeCallback(nullptr);
}

void ResetPlatformInput()
{
    PlatformInputState& s = State();
    s.accumulatedDelta[0] = s.accumulatedDelta[1] = 0.0f;
    s.wheel = 0.0f;
    // The waiting press is dropped, not sent, like everything else still on its way.
    s.hasPendingKeyDown = false;
    // Dropping the queues drops pending releases too, so the latches go with them: a key
    // latched now would otherwise never see its release and stay deaf to later presses.
    auto clear = [](Device& d) {
        d.queue.clear();
        for (Element& e : d.elements)
        {
            e.latched = false;
            e.value = e.kind == kHatElement ? kHatCentred : 0;
        }
    };
    clear(s.keyboard);
    for (Device& d : s.joysticks)
        clear(d);
    if (InputManager* input = GetInputManager())
        input->ResetInputState();
}

void HandlePlatformEvent(const SDL_Event& event)
{
    PlatformInputState& s = State();
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP: HandleKey(event.key); break;
    case SDL_TEXTINPUT: HandleText(event.text); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: HandleMouseButton(event.button); break;
    case SDL_MOUSEMOTION: HandleMouseMotion(event.motion); break;
    case SDL_MOUSEWHEEL:
        // The wheel reaches the wheel axis only, never the GUI queue.
        FlushPendingKeyDown(0);
        // Summed as a fraction, so the small steps of a smooth wheel are not lost to rounding.
        s.wheel += event.wheel.preciseY;
        break;
    case SDL_WINDOWEVENT:
        FlushPendingKeyDown(0);
        HandleWindowEvent(event.window);
        break;
    case SDL_QUIT:
        FlushPendingKeyDown(0);
        // A dialog answers its own close.
        if (!s.dialogMode)
            s.quitRequested = true;
        break;
    case SDL_JOYDEVICEADDED:
        // In this event "which" is a device index; in the other joystick events it is an instance
        // ID.
        if (s.joystickLayerStarted)
            AddJoystick(event.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        if (Device* d = FindJoystickByInstance(event.jdevice.which))
        {
            // The number stays taken, so the other joysticks keep theirs.
            if (d->joystick != nullptr)
                SDL_JoystickClose(d->joystick);
            // Keeps ShutdownPlatformInput from closing the handle a second time.
            d->joystick = nullptr;
        }
        break;
    case SDL_JOYAXISMOTION:
        if (Device* d = FindJoystickByInstance(event.jaxis.which))
            Queue(*d, ElementAt(d->axisElements, event.jaxis.axis), event.jaxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (Device* d = FindJoystickByInstance(event.jbutton.which))
            Queue(*d, ElementAt(d->buttonElements, event.jbutton.button), event.jbutton.state == SDL_PRESSED ? 1 : 0);
        break;
    case SDL_JOYHATMOTION:
        if (Device* d = FindJoystickByInstance(event.jhat.which))
            Queue(*d, ElementAt(d->hatElements, event.jhat.hat), HatPosition(event.jhat.value));
        break;
    default: break;
    }
}

void FinishPlatformEvents()
{
    // Without this, a last press that types nothing, such as an arrow key, would wait until a
    // later event.
    FlushPendingKeyDown(0);
}

void PumpPlatformEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
        HandlePlatformEvent(event);
    FinishPlatformEvents();
}

void WaitForPlatformEvents(int milliseconds)
{
    // Given a null event, SDL leaves what it found in its queue, so the next PumpPlatformEvents
    // still gets it.
    SDL_WaitEventTimeout(nullptr, milliseconds);
}

void UpdateMouseDeltaFromHID()
{
    PlatformInputState& s = State();
    if (InputManager* input = GetInputManager())
        input->SetMouseDelta(s.accumulatedDelta[0], s.accumulatedDelta[1], s.wheel);
    // Cleared even without an InputManager, so that old motion does not pile up and arrive as one
    // jump.
    s.accumulatedDelta[0] = s.accumulatedDelta[1] = 0.0f;
    s.wheel = 0.0f;
}

void UpdateMousePosition()
{
    InputManager* input = GetInputManager();
    if (input == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    ScreenManager& screen = GetScreenManager();
    // SDL counts y from the top, the InputManager from the bottom: y 150 on a screen 600 high
    // becomes 450.
    input->SetMousePosition((float)x, (float)(screen.GetHeight() - y));
    if (screen.HasWindow() && screen.GetBackend() != nullptr)
    {
        const DisplayRect frame = screen.GetBackend()->GetWindowFrame();
        // Here y is only negated, not measured against a height: a frame at y 40 gives -40.
        input->SetWindowPosition((float)frame.x, (float)-frame.y);
    }
}

void UpdateKeyboardsFromHID()
{
    Device& keyboard = State().keyboard;
    InputManager* input = GetInputManager();
    // Releases left over from earlier updates go out first, so that a new press of the same key in
    // this queue finds the latch open.
    for (Element& e : keyboard.elements)
    {
        if (!e.latched || e.value != 0)
            continue;
        e.latched = false;
        if (input != nullptr)
            input->SetKeyState(HIDUsageToKeyCode(e.index), false);
    }
    std::vector<QueuedChange> queue;
    // The swap empties the device's queue, so no change is applied twice.
    queue.swap(keyboard.queue);
    for (const QueuedChange& c : queue)
    {
        if (c.element < 0 || c.element >= (int)keyboard.elements.size())
            continue;
        Element& e = keyboard.elements[c.element];
        e.value = c.value;
        // With a press and release in one queue, the press sets the key down and latches it, and
        // the release just stores 0. The next update's first loop then lets the key up, so a tap
        // shorter than an update is still seen as held.
        if (e.latched)
            continue;
        if (input != nullptr)
            input->SetKeyState(HIDUsageToKeyCode(e.index), c.value != 0);
        e.latched = true;
    }
}

void UpdateJoysticks()
{
    InputManager* input = GetInputManager();
    for (Device& d : State().joysticks)
    {
        for (Element& e : d.elements)
        {
            // The same delayed release as for keys. Axes and hats do not latch, so buttons alone
            // are let up here.
            if (!e.latched || e.value != 0)
                continue;
            e.latched = false;
            if (e.button >= 0)
                ApplyJoystickButton(d.joystickNumber, e.button, false);
        }
        std::vector<QueuedChange> queue;
        queue.swap(d.queue);
        for (const QueuedChange& c : queue)
        {
            if (c.element < 0 || c.element >= (int)d.elements.size())
                continue;
            Element& e = d.elements[c.element];
            e.value = c.value;
            if (e.kind == kButtonElement)
            {
                if (e.button >= 0 && !e.latched)
                {
                    ApplyJoystickButton(d.joystickNumber, e.button, c.value != 0);
                    e.latched = true;
                }
                continue;
            }
            // Each axis change overwrites the one before, so the last in the queue is what
            // remains. An axis or hat that got no number is skipped.
            if (e.axis < 0 || input == nullptr)
                continue;
            if (e.kind == kHatElement)
            {
                // The centre, 8, is allowed although the element's maximum is 7; it has its own
                // row in kHatAxes.
                if (c.value < 0 || c.value > kHatCentred)
                    continue;
                input->SetJoystickAxis(d.joystickNumber, e.axis, kHatAxes[c.value][0]);
                input->SetJoystickAxis(d.joystickNumber, e.axis + 1, kHatAxes[c.value][1]);
            }
            else
            {
                // Maps the range onto -1 to 1: -32768 gives -1 and 32767 gives 1. As the range is
                // uneven, a raw 0 comes out slightly above zero, at about 0.000015.
                const float range = (float)(e.maximum - e.minimum);
                input->SetJoystickAxis(d.joystickNumber, e.axis, (c.value - e.minimum) / range * 2.0f - 1.0f);
            }
        }
    }
}

InputEventSink GetDefaultInputEventSink()
{
    InputEventSink table;
    ZORVA_INPUT_EVENT_SINK(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(InputEventSink)

void SetDialogInputMode(bool on)
{
    // The handlers look at the flag as each event arrives, so a change takes effect from the next
    // event on; events already sent are not recalled.
    State().dialogMode = on;
}

bool TakePlatformQuitRequest()
{
    // Taking the request clears it, so a second call answers false until another close or quit
    // arrives.
    const bool requested = State().quitRequested;
    State().quitRequested = false;
    return requested;
}

std::string GetJoystickAxisName(int joystick, int axis)
{
    for (const Device& d : State().joysticks)
    {
        if (d.joystickNumber != joystick)
            continue;
        // A hat answers to both of its axes: placed on 4, it also matches 5. The test for a
        // negative axis keeps a hat without a number, at -1, from matching axis 0.
        for (const Element& e : d.elements)
            if (e.axis == axis || (e.kind == kHatElement && e.axis >= 0 && e.axis + 1 == axis))
                return UsageName(e) + " " + d.productName;
    }
    // No device has number 0, since numbering starts at 1, so 0 gets the name without a joystick
    // number.
    if (joystick != 0)
        return FormatToString("joystick %d axis %d", joystick, axis);
    return FormatToString("joystick axis %d", axis);
}

std::string GetKeyDisplayName(int keyCode)
{
    if (keyCode == kKeyMouse0)
        return "Left Mouse";
    if (keyCode == kKeyMouse0 + 1)
        return "Right Mouse";
    if (keyCode == kKeyMouse0 + 2)
        return "Middle Mouse";
    if (keyCode >= kKeyJoystickButton0 && keyCode <= kKeyLastJoystickButton)
    {
        // Key codes run in blocks, one per joystick number. With twenty buttons to a block, offset
        // 43 is button 3 of joystick 2. Block 0 matches no device and falls through to the plain
        // key name.
        const int joystick = (keyCode - kKeyJoystickButton0) / kJoystickButtonsPerJoystick;
        const int button = (keyCode - kKeyJoystickButton0) % kJoystickButtonsPerJoystick;
        for (const Device& d : State().joysticks)
        {
            if (d.joystickNumber != joystick)
                continue;
            for (const Element& e : d.elements)
                if (e.button == button)
                    return UsageName(e) + " " + d.productName;
        }
    }
    return KeyCodeToKeyName(keyCode);
}

int GetJoystickNumberOfInstance(int instanceID)
{
    // An unplugged joystick still answers with its number, because its entry stays until shutdown.
    const Device* d = FindJoystickByInstance(instanceID);
    return d != nullptr ? d->joystickNumber : -1;
}
