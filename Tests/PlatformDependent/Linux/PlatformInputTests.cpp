// SDL events and joysticks into the input manager. Joysticks are SDL virtual joysticks;
// keyboard and mouse events are fed the way the pump hands them over. No display is used.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <vector>

#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/ScreenSelector.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"

namespace
{
// Global because the sink's callback is a plain function with no place for a fixture pointer.
// SetUp empties it, so no test sees another's events.
std::vector<InputEvent> gEvents;
void CollectEvent(const InputEvent& event)
{
    gEvents.push_back(event);
}

// What a pad is attached with. In the input manager's numbering a hat takes two further axes after
// the ordinary ones.
struct VirtualPad
{
    int axes, buttons, hats;
};

// Gives each test a new input manager and diverts the GUI events into gEvents, so a test can check
// both the polled key and axis state and the events sent on. Tests that need pads call Attach; the
// others call InitializePlatformInput themselves.
class PlatformInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        input = dynamic_object_cast<InputManager>(Object::CreateInstanceOfClass(13));
        ASSERT_NE(input, nullptr);
        SetManagerByIndex(ManagerTable::kInputManager, input);
        gEvents.clear();
        // Replaces the engine's event queue until TearDown puts the default sink back.
        InstallSeam<InputEventSink>().queueEvent = &CollectEvent;
    }
    void TearDown() override
    {
        InstallSeam<InputEventSink>() = GetDefaultInputEventSink();
        // The platform layer lets go of its devices before the pads' own handles are closed and
        // the virtual devices detached.
        ShutdownPlatformInput();
        for (SDL_Joystick* j : pads)
            SDL_JoystickClose(j);
        // Counts down because detaching a device shifts the indices after it: going up, removing 0
        // would turn 1 into 0 and the loop would step past it. Real joysticks on the machine are
        // left alone.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        UnpersistAndDeleteObject(input);
    }

    // Attaches the pads, then builds the device list as start-up does. Answers each pad's
    // joystick number through the pads' handles.
    void Attach(const std::vector<VirtualPad>& list)
    {
        for (const VirtualPad& p : list)
        {
            SDL_VirtualJoystickDesc desc;
            // Zeroing leaves the optional callbacks null; the pad's state is set only through the
            // SDL_JoystickSetVirtual calls.
            std::memset(&desc, 0, sizeof(desc));
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
            desc.naxes = (Uint16)p.axes;
            desc.nbuttons = (Uint16)p.buttons;
            desc.nhats = (Uint16)p.hats;
            desc.name = "Test Pad";
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            ASSERT_GE(index, 0) << SDL_GetError();
            // The device index can change as devices come and go, so the open handle is kept and
            // the tests drive the pad through it.
            SDL_Joystick* j = SDL_JoystickOpen(index);
            ASSERT_NE(j, nullptr) << SDL_GetError();
            pads.push_back(j);
        }
        InitializePlatformInput();
        // The device-added notices of the pads come through the first pump.
        Frame();
        // Clears what the first pump left behind, so that a test's own first frame starts clean.
        EndFrame();
    }
    // Goes from the handle to SDL's instance ID to the engine's number, which counts from 1;
    // joystick 0 means any joystick. The argument is the pad's place in the attached list.
    int Number(int pad) { return GetJoystickNumberOfInstance(SDL_JoystickInstanceID(pads[pad])); }

    // One frame's input as the player takes it: the pump, then the polls.
    void Frame()
    {
        PumpPlatformEvents();
        UpdateMouseDeltaFromHID();
        UpdateKeyboardsFromHID();
        UpdateJoysticks();
    }
    // Forgets the down and up edges and the typed text. Keys that are held stay held.
    void EndFrame() { input->ResetPerFrameState(); }

    InputManager* input = nullptr;
    std::vector<SDL_Joystick*> pads;
};

// Builds a key event as SDL would deliver it. The pressed or released state follows from the type,
// and a non-zero repeat marks an auto-repeat.
SDL_Event KeyEvent(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event TextEvent(const char* text)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    // Copies at most one byte less than the buffer holds, so the zeroed last byte always ends the
    // string.
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return e;
}

TEST_F(PlatformInputTest, JoystickButtonsSetTheirOwnAndTheAnyJoystickCodes)
{
    Attach({{2, 4, 1}, {2, 4, 1}});
    ASSERT_EQ(Number(0), 1);
    ASSERT_EQ(Number(1), 2);

    SDL_JoystickSetVirtualButton(pads[1], 3, SDL_PRESSED);
    Frame();
    // A button's code is 330 + 20 * joystick + button. Button 3 of joystick 2 is 330 + 40 + 3 =
    // 373, the any-joystick code is 333, and 353 is the same button on joystick 1, which must stay
    // up.
    EXPECT_TRUE(input->GetKeyDown(373));
    EXPECT_TRUE(input->GetKeyDown(333));
    EXPECT_EQ(KeyCodeToKeyName(373), "joystick 2 button 3");
    EXPECT_FALSE(input->GetKey(353));
    EndFrame();

    // North-east on the hat: axes 2 and 3 come after the two ordinary axes.
    SDL_JoystickSetVirtualHat(pads[1], 0, SDL_HAT_RIGHTUP);
    // The two ends of SDL's signed 16-bit range must come out as exactly 1 and -1, although the
    // negative side is one step longer.
    SDL_JoystickSetVirtualAxis(pads[1], 0, 32767);
    SDL_JoystickSetVirtualAxis(pads[1], 1, -32768);
    Frame();
    EXPECT_EQ(input->GetJoystickAxis(2, 2), 1.0f);
    // Up on a hat is -1, the same direction as an ordinary y axis. Joystick 0 below reports the
    // value although only the second pad moved.
    EXPECT_EQ(input->GetJoystickAxis(2, 3), -1.0f);
    EXPECT_EQ(input->GetJoystickAxis(0, 3), -1.0f);
    EXPECT_EQ(input->GetJoystickAxis(2, 0), 1.0f);
    EXPECT_EQ(input->GetJoystickAxis(2, 1), -1.0f);
    EXPECT_EQ(input->GetJoystickAxis(1, 0), 0.0f);
    EndFrame();

    // The hat is back at 0 in the same frame, while the button released with it still reads as
    // held.
    SDL_JoystickSetVirtualHat(pads[1], 0, SDL_HAT_CENTERED);
    SDL_JoystickSetVirtualButton(pads[1], 3, SDL_RELEASED);
    Frame();
    EXPECT_EQ(input->GetJoystickAxis(2, 2), 0.0f);
    EXPECT_EQ(input->GetJoystickAxis(2, 3), 0.0f);
    EndFrame();
    // The release is applied one poll later.
    EXPECT_TRUE(input->GetKey(373));
    Frame();
    EXPECT_FALSE(input->GetKey(373));
    // The any-joystick code is released together with the joystick's own code.
    EXPECT_TRUE(input->GetKeyUp(333));
}

TEST_F(PlatformInputTest, TapBetweenPollsIsHeldForOneFrame)
{
    Attach({{0, 2, 0}});
    const int code = JoystickButtonKeyCode(Number(0), 1);

    SDL_JoystickSetVirtualButton(pads[0], 1, SDL_PRESSED);
    // Setting a virtual button only stores its state; this update makes SDL see the press. Without
    // it the release would overwrite the press and there would be no tap to find.
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualButton(pads[0], 1, SDL_RELEASED);
    const SDL_Event down = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w, 0);
    const SDL_Event up = KeyEvent(SDL_KEYUP, SDL_SCANCODE_W, SDLK_w, 0);
    // SDL_PushEvent takes a non-const pointer but copies the event into its queue. Both key events
    // thus wait for the same pump.
    SDL_PushEvent(const_cast<SDL_Event*>(&down));
    SDL_PushEvent(const_cast<SDL_Event*>(&up));

    Frame();
    // Press and release arrived before this one poll, yet both the button and the key must show as
    // pressed for a whole frame.
    for (int key : {code, (int)'w'})
    {
        EXPECT_TRUE(input->GetKeyDown(key)) << key;
        EXPECT_TRUE(input->GetKey(key)) << key;
    }
    EndFrame();
    // Nothing new is fed here: the release held back from the last frame is applied now.
    Frame();
    for (int key : {code, (int)'w'})
    {
        EXPECT_FALSE(input->GetKey(key)) << key;
        EXPECT_TRUE(input->GetKeyUp(key)) << key;
    }
    EndFrame();

    // Auto-repeat never reaches the key state; a key held across frames goes down once.
    SDL_Event held = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w, 0);
    SDL_PushEvent(&held);
    Frame();
    EXPECT_TRUE(input->GetKeyDown('w'));
    EndFrame();
    // The last argument marks the event as an auto-repeat. The key stays held but gets no second
    // down edge.
    SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w, 0, 1);
    SDL_PushEvent(&repeat);
    Frame();
    EXPECT_TRUE(input->GetKey('w'));
    EXPECT_FALSE(input->GetKeyDown('w'));
    EndFrame();

    // A reset drops the pending state; the key answers its next press.
    ResetPlatformInput();
    EXPECT_FALSE(input->GetKey('w'));
    // No key-up was ever sent for this key. The press counts as new only because the reset forgot
    // that it was held.
    SDL_PushEvent(&held);
    Frame();
    EXPECT_TRUE(input->GetKeyDown('w'));
}

TEST_F(PlatformInputTest, AxesAndHatsAreNumberedWithinTheTwentyAxes)
{
    // 18 axes leave room for the hat on 18 and 19; 19 axes leave none, and the hat must
    // not write over any ordinary axis. 25 buttons number only the first 20.
    Attach({{18, 0, 1}, {19, 25, 1}});
    // Left and down give -1 on axis 18 and 1 on axis 19, the last two of the twenty.
    SDL_JoystickSetVirtualHat(pads[0], 0, SDL_HAT_LEFTDOWN);
    SDL_JoystickSetVirtualAxis(pads[1], 10, 32767);
    Frame();
    EXPECT_EQ(input->GetJoystickAxis(Number(0), 18), -1.0f);
    EXPECT_EQ(input->GetJoystickAxis(Number(0), 19), 1.0f);
    EXPECT_EQ(input->GetJoystickAxis(Number(1), 10), 1.0f);
    EndFrame();

    // This hat would need axes 19 and 20, and 20 is past the end, so the push must show nowhere:
    // axis 10 keeps its earlier 1 and the others rest near 0. One device step is about 0.00003,
    // well inside the tolerance.
    SDL_JoystickSetVirtualHat(pads[1], 0, SDL_HAT_RIGHTUP);
    Frame();
    // Untouched axes rest at the middle of the device's range (within one step of 0).
    for (int axis = 0; axis < 20; axis++)
        EXPECT_NEAR(input->GetJoystickAxis(Number(1), axis), axis == 10 ? 1.0f : 0.0f, 1e-4f) << axis;
    EndFrame();

    // Index 19 is the last button that has a code.
    SDL_JoystickSetVirtualButton(pads[1], 19, SDL_PRESSED);
    Frame();
    EXPECT_TRUE(input->GetKeyDown(JoystickButtonKeyCode(Number(1), 19)));
    EndFrame();
    SDL_JoystickSetVirtualButton(pads[1], 20, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pads[1], 24, SDL_PRESSED);
    Frame();
    // By the formula, button 20 of joystick 2 would give 330 + 40 + 20 = 390, which is button 0 of
    // joystick 3. Asking for any key catches such a spill; button 19 is still held, but its down
    // edge went with EndFrame.
    EXPECT_FALSE(input->GetAnyKeyDown());
}

TEST_F(PlatformInputTest, KeyEventsCarryCodeCharacterAndModifiers)
{
    InitializePlatformInput();
    struct Case
    {
        const char* what;
        std::vector<SDL_Event> events;
        // The keyCode names the key and the character is what it produces; they differ for return,
        // 13 and 10. In modifiers, 0x40 comes with the arrow, backspace, delete and F5 but not
        // with return or keypad 5.
        int type, keyCode, character, modifiers;
        const char* typed;
    };
    // Text comes from SDL as UTF-8 and is typed as one byte per character: C3 A9 gives (3 << 6) |
    // 0x29 = 0xE9. Backspace, delete and return type a character without a text event, and forward
    // delete types a backspace although its event's character is 0.
    const Case cases[] = {
        {"left arrow", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, 0)}, InputEvent::kKeyDown, 276, 0, 0x40, ""},
        {"keypad 5", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM), TextEvent("5")},
         InputEvent::kKeyDown, 261, '5', 0, "5"},
        {"shift a", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), TextEvent("A")},
         InputEvent::kKeyDown, 'a', 'A', InputEvent::kShift, "A"},
        {"shift a up", {KeyEvent(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT)}, InputEvent::kKeyUp, 'a', 'A',
         InputEvent::kShift, ""},
        {"return", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, 0)}, InputEvent::kKeyDown, 13, 10, 0,
         "\n"},
        {"backspace", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0)}, InputEvent::kKeyDown, 8, 8,
         0x40, "\b"},
        {"forward delete", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_DELETE, SDLK_DELETE, 0)}, InputEvent::kKeyDown, 127, 0,
         0x40, "\b"},
        {"ctrl c", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL)}, InputEvent::kKeyDown, 'c', 0,
         InputEvent::kControl, ""},
        {"alt cmd caps", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_F5, SDLK_F5, KMOD_RALT | KMOD_LGUI | KMOD_CAPS)},
         InputEvent::kKeyDown, 286, 0, 0x4 | 0x8 | 0x20 | 0x40, ""},
        {"e acute", {KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_2, SDLK_2, 0), TextEvent("\xC3\xA9")}, InputEvent::kKeyDown,
         '2', 0xE9, 0, "\xE9"},
    };
    for (const Case& c : cases)
    {
        gEvents.clear();
        // Empties the typed text, which would otherwise pile up from case to case.
        input->ResetPerFrameState();
        for (const SDL_Event& e : c.events)
            HandlePlatformEvent(e);
        // A key-down waits for the text that may follow it, so that both leave as one event. This
        // call ends the batch and sends a key-down that got no text.
        FinishPlatformEvents();
        ASSERT_EQ(gEvents.size(), 1u) << c.what;
        const InputEvent& e = gEvents[0];
        EXPECT_EQ(e.type, c.type) << c.what;
        EXPECT_EQ(e.keyCode, c.keyCode) << c.what;
        EXPECT_EQ(e.character, c.character) << c.what;
        EXPECT_EQ(e.modifiers, c.modifiers) << c.what;
        EXPECT_EQ(input->GetInputString(), c.typed) << c.what;
    }

    // Text without a key (an input method) only types; a key-down whose text never comes
    // still goes out.
    gEvents.clear();
    input->ResetPerFrameState();
    HandlePlatformEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_X, SDLK_x, 0));
    HandlePlatformEvent(KeyEvent(SDL_KEYUP, SDL_SCANCODE_X, SDLK_x, 0));
    HandlePlatformEvent(TextEvent("ok"));
    FinishPlatformEvents();
    // The key-up sends the waiting key-down with character 0, so the later text belongs to no key:
    // it is typed but adds no third event.
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].type, InputEvent::kKeyDown);
    EXPECT_EQ(gEvents[0].character, 0);
    EXPECT_EQ(gEvents[1].type, InputEvent::kKeyUp);
    EXPECT_EQ(gEvents[1].character, 'x');
    EXPECT_EQ(input->GetInputString(), "ok");
}

TEST_F(PlatformInputTest, MouseEventsButtonsAndMovement)
{
    InitializePlatformInput();
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.clicks = 2;
    e.button.x = 10;
    e.button.y = 20;
    HandlePlatformEvent(e);
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEMOTION;
    // The button mask on the motion decides between drag and move. The second motion has an empty
    // mask and becomes a move, although no button-up was sent.
    e.motion.state = SDL_BUTTON_RMASK;
    e.motion.x = 13;
    e.motion.y = 24;
    e.motion.xrel = 3;
    e.motion.yrel = 4;
    HandlePlatformEvent(e);
    e.motion.state = 0;
    e.motion.xrel = 1;
    e.motion.yrel = -2;
    HandlePlatformEvent(e);
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    e.wheel.preciseY = 2.0f;
    HandlePlatformEvent(e);
    FinishPlatformEvents();

    // Four SDL events make three GUI events: the wheel shows only in the mouse delta.
    ASSERT_EQ(gEvents.size(), 3u);
    EXPECT_EQ(gEvents[0].type, InputEvent::kMouseDown);
    // SDL numbers the right button 3, the engine 1. Its key code is 323 + 1 = 324.
    EXPECT_EQ(gEvents[0].button, 1);
    EXPECT_EQ(gEvents[0].clickCount, 2);
    EXPECT_EQ(gEvents[0].mousePosition.x, 10.0f);
    EXPECT_EQ(gEvents[0].mousePosition.y, 20.0f);
    EXPECT_EQ(gEvents[0].delta.x, 0.0f);
    EXPECT_EQ(gEvents[1].type, InputEvent::kMouseDrag);
    EXPECT_EQ(gEvents[1].button, 1);
    EXPECT_EQ(gEvents[1].delta.x, 3.0f);
    // The vertical delta changes sign, 4 to -4, while the position keeps SDL's downward y.
    EXPECT_EQ(gEvents[1].delta.y, -4.0f);
    EXPECT_EQ(gEvents[1].clickCount, 0);
    EXPECT_EQ(gEvents[2].type, InputEvent::kMouseMove);
    EXPECT_TRUE(input->GetKeyDown(324));

    UpdateMouseDeltaFromHID();
    // Movement adds up over the frame and is scaled by a quarter: x is (3 + 1) / 4 = 1 and y is
    // -(4 - 2) / 4 = -0.5. The wheel's 2 passes unscaled.
    EXPECT_EQ(input->GetMouseDelta(0), 1.0f);
    EXPECT_EQ(input->GetMouseDelta(1), -0.5f);
    EXPECT_EQ(input->GetMouseDelta(2), 2.0f);
    // Consumed: the next frame without movement has none.
    UpdateMouseDeltaFromHID();
    EXPECT_EQ(input->GetMouseDelta(0), 0.0f);
    EXPECT_EQ(input->GetMouseDelta(2), 0.0f);
}

// While a dialog runs, keys, clicks and text reach the device state and nothing else: no GUI
// event, no typed text, no quit request. The key windows read that state: a joystick's axis
// and button from an SDL virtual pad are what they choose.
TEST_F(PlatformInputTest, DialogInputReachesOnlyTheDeviceStateAndTheKeyWindows)
{
    Attach({{4, 6, 0}});
    SetDialogInputMode(true);
    HandlePlatformEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_J, SDLK_j, 0));
    HandlePlatformEvent(TextEvent("j"));
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    HandlePlatformEvent(e);
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_QUIT;
    HandlePlatformEvent(e);
    FinishPlatformEvents();
    // Takes the place of the per-frame polls while a dialog runs; the key state is read after it.
    PollInputForDialog();
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(input->GetInputString(), "");
    EXPECT_FALSE(TakePlatformQuitRequest());
    EXPECT_TRUE(input->GetKeyDown(KeyNameToKeyCode("j")));
    EXPECT_TRUE(input->GetKey(KeyNameToKeyCode("mouse 0")));

    // The key windows, each pass pumping the pad's changes.
    int passes = 0;
    // Builds the callback a key window runs on each pass. The change comes on the third pass,
    // after the window has seen the pad at rest, and before the pump so that it is noticed at
    // once. From pass 20 it returns false, so a window that misses the change still ends. The
    // change is captured by value because the callback outlives this call.
    auto pass = [&](std::function<void()> change) {
        return [&passes, change]() {
            if (++passes == 3)
                change();
            PumpPlatformEvents();
            return passes < 20;
        };
    };
    int joystick = 0, axis = 0;
    ASSERT_TRUE(ChooseJoystickAxis(
        "Steer", pass([this]() { SDL_JoystickSetVirtualAxis(pads[0], 2, -32768); }), joystick, axis));
    EXPECT_EQ(joystick, Number(0));
    EXPECT_EQ(axis, 2);
    // The counter is shared by both callbacks; left above 3, the second change would never be
    // made.
    passes = 0;
    EXPECT_EQ(ChooseKey("Fire", pass([this]() { SDL_JoystickSetVirtualButton(pads[0], 5, SDL_PRESSED); })),
              JoystickButtonKeyCode(Number(0), 5));

    // Out of the dialog the same events are the game's again.
    SetDialogInputMode(false);
    HandlePlatformEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_K, SDLK_k, 0));
    HandlePlatformEvent(TextEvent("k"));
    FinishPlatformEvents();
    // The list was not cleared since the dialog, so a single event and the text "k" also show that
    // nothing typed there is delivered late.
    EXPECT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(input->GetInputString(), "k");
}

TEST_F(PlatformInputTest, NamesForTheKeyConfiguration)
{
    Attach({{3, 2, 1}});
    const int j = Number(0);
    EXPECT_EQ(GetJoystickAxisName(j, 1), "Y-Axis Test Pad");
    // The pad's own axes are 0 to 2, so its hat has 3 and 4. Axis 9 does not exist on it and gets
    // the generic name.
    EXPECT_EQ(GetJoystickAxisName(j, 3), "Hatswitch Test Pad");
    EXPECT_EQ(GetJoystickAxisName(j, 9), FormatToString("joystick %d axis 9", j));
    EXPECT_EQ(GetJoystickAxisName(0, 2), "joystick axis 2");
    EXPECT_EQ(GetKeyDisplayName(323), "Left Mouse");
    EXPECT_EQ(GetKeyDisplayName(325), "Middle Mouse");
    // Shown names count buttons from 1, so index 1 is "Button #2". The generic name used for a
    // button the pad lacks keeps the index as it is.
    EXPECT_EQ(GetKeyDisplayName(JoystickButtonKeyCode(j, 1)), "Button #2 Test Pad");
    EXPECT_EQ(GetKeyDisplayName(JoystickButtonKeyCode(j, 5)), FormatToString("joystick %d button 5", j));
    EXPECT_EQ(GetKeyDisplayName('q'), "q");
}
} // namespace
