// A real X key press, sent with xdotool to the player window on a virtual X server, reaches
// the input manager in the frame whose event pump takes it. Runs only from the ctest entry
// that starts the X server (ZORVA_XVFB_TEST=1); skipped in the plain test run.
#include <gtest/gtest.h>

#include "PlatformDependent/Linux/LinuxPlatformServices.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/Xdotool.h"

namespace
{
std::vector<InputEvent> gFrameEvents;
void CollectFrameEvent(const InputEvent& event)
{
    gFrameEvents.push_back(event);
}

class XvfbInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* flag = getenv("ZORVA_XVFB_TEST");
        if (flag == nullptr || std::string(flag) != "1")
            GTEST_SKIP() << "needs the virtual X server of its ctest entry";
        SetPreferencesFile("");
        input = dynamic_object_cast<InputManager>(Object::CreateInstanceOfClass(13));
        ASSERT_NE(input, nullptr);
        SetManagerByIndex(ManagerTable::kInputManager, input);
        ASSERT_TRUE(backend.Initialize()) << backend.GetLastError();
        GetScreenManager().SetBackend(&backend);
        ASSERT_TRUE(GetScreenManager().SetResolution(320, 240, false, 0));
        GetScreenManager().SetActive(true);
        InitializePlatformInput();
        InstallSeam<InputEventSink>().queueEvent = &CollectFrameEvent;
    }
    void TearDown() override
    {
        if (input == nullptr)
            return;
        InstallSeam<InputEventSink>() = GetDefaultInputEventSink();
        ShutdownPlatformInput();
        GetScreenManager().ReleaseWindow();
        GetScreenManager().SetBackend(nullptr);
        UnpersistAndDeleteObject(input);
        ClearPreferencesInMemory();
    }

    // One frame of the windowed player's input: the pump, then the polls; the caller
    // inspects the frame, then ends it.
    void Frame()
    {
        gFrameEvents.clear();
        PumpPlatformEvents();
        UpdateMouseDeltaFromHID();
        UpdateMousePosition();
        GetScreenManager().UpdateCursorLockPoint();
        UpdateKeyboardsFromHID();
        UpdateJoysticks();
    }
    void EndFrame()
    {
        input->ResetPerFrameState();
        SDL_Delay(5);
    }
    const InputEvent* FrameKeyEvent(int type, int keyCode) const
    {
        for (const InputEvent& e : gFrameEvents)
            if (e.type == type && e.keyCode == keyCode)
                return &e;
        return nullptr;
    }
    std::string WindowID()
    {
        const unsigned long id = backend.GetX11WindowID();
        return id != 0 ? std::to_string(id) : std::string();
    }

    SDLWindowBackend backend;
    InputManager* input = nullptr;
};

TEST_F(XvfbInput, KeyReachesGetKeyDownInTheFrameThatPumpsIt)
{
    const std::string window = WindowID();
    ASSERT_FALSE(window.empty()) << "the player window is no X11 window";
    for (int i = 0; i < 10; i++)
    {
        Frame();
        EndFrame();
    }
    ASSERT_TRUE(RunXdotool({"windowfocus", "--sync", window}));
    for (int i = 0; i < 10; i++)
    {
        Frame();
        EndFrame();
    }
    ASSERT_FALSE(input->GetKey(kKeyLeftArrow));

    ASSERT_TRUE(RunXdotool({"key", "Left", "a"}));
    int downFrame = -1, upEventFrame = -1, typedFrame = -1;
    for (int frame = 0; frame < 400 && (upEventFrame < 0 || frame <= upEventFrame + 1 || typedFrame < 0); frame++)
    {
        Frame();
        if (const InputEvent* e = FrameKeyEvent(InputEvent::kKeyDown, kKeyLeftArrow))
        {
            // The GUI's event: the key's code, no character, a function key.
            EXPECT_EQ(e->character, 0);
            EXPECT_EQ(e->modifiers, InputEvent::kFunctionKey);
            EXPECT_EQ(downFrame, -1);
            downFrame = frame;
        }
        // The script state goes down in the very frame whose pump took the press.
        EXPECT_EQ(input->GetKeyDown(kKeyLeftArrow), frame == downFrame) << "frame " << frame;
        if (FrameKeyEvent(InputEvent::kKeyUp, kKeyLeftArrow) != nullptr)
        {
            upEventFrame = frame;
        }
        // A release is applied one poll after the one that took it.
        if (upEventFrame >= 0 && frame == upEventFrame + 1)
        {
            EXPECT_TRUE(input->GetKeyUp(kKeyLeftArrow));
            EXPECT_FALSE(input->GetKey(kKeyLeftArrow));
        }
        else if (downFrame >= 0 && (upEventFrame < 0 || frame <= upEventFrame))
        {
            EXPECT_TRUE(input->GetKey(kKeyLeftArrow)) << "frame " << frame;
        }
        if (input->GetInputString() == "a")
        {
            EXPECT_TRUE(input->GetKeyDown('a'));
            typedFrame = frame;
        }
        EndFrame();
    }
    EXPECT_GE(downFrame, 0) << "the key press never arrived";
    EXPECT_GE(upEventFrame, downFrame);
    EXPECT_GE(typedFrame, downFrame) << "the typed 'a' never arrived";
}
} // namespace

// With the window system up the scripts' copy buffer is the desktop's clipboard: what the
// player puts there is the text's bytes alone, and what another program puts there is read.
TEST_F(XvfbInput, ClipboardIsTheDesktopsWithoutATerminatingZero)
{
    Clipboard* clipboard = GetLinuxPlatformServices().clipboard;
    clipboard->SetText("from the game");
    char* desktop = SDL_GetClipboardText();
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(std::string(desktop), "from the game");
    SDL_free(desktop);
    ASSERT_EQ(SDL_SetClipboardText("from the desktop"), 0);
    const std::string text = clipboard->GetText();
    EXPECT_EQ(text, "from the desktop");
    EXPECT_EQ(text.size(), strlen("from the desktop"));
}
