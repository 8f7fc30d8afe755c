// The configuration dialog on a real (virtual) X server, in this process, its Input page
// driven with xdotool and an SDL virtual joystick: every row can be reassigned (keys, mouse
// buttons, joystick buttons, joystick axes), a joystick-axis window gives up on Escape, and
// the choices are in the preferences file afterwards. The dialog's lines on standard output
// say when it waits. Runs only from the ctest entry that starts the X server
// (ZORVA_XVFB_TEST=1); skipped in the plain test run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "PlatformDependent/Linux/ScreenSelector.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Common/Xdotool.h"

namespace
{
// Standard output while it lives goes through a pipe whose lines the test can wait for (and
// on to where it went before).
class StandardOutputWatch
{
public:
    // The flush sends text buffered so far to the old output, not into the pipe. Closing the spare
    // write end leaves standard output as this process's one write end, which the destructor
    // relies on to end the reader. If pipe fails, m_Saved stays -1, output goes on as before and
    // the destructor has nothing to undo.
    StandardOutputWatch()
    {
        fflush(stdout);
        if (pipe(m_Pipe) != 0)
            return;
        m_Saved = dup(STDOUT_FILENO);
        dup2(m_Pipe[1], STDOUT_FILENO);
        close(m_Pipe[1]);
        m_Reader = std::thread([this]() {
            char buffer[256];
            ssize_t n = 0;
            while ((n = read(m_Pipe[0], buffer, sizeof(buffer))) > 0)
            {
                // Count reads m_Text from another thread while this one appends, so both take the
                // lock.
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Text.append(buffer, (size_t)n);
                if (write(m_Saved, buffer, (size_t)n) < 0)
                {
                }
            }
        });
    }
    // Flushing first pushes the last buffered text into the pipe. Restoring standard output then
    // drops the pipe's write end, so read returns 0 and the thread can be joined. The two
    // descriptors are closed only after the join, because the reader uses both until it ends.
    ~StandardOutputWatch()
    {
        fflush(stdout);
        if (m_Saved >= 0)
        {
            dup2(m_Saved, STDOUT_FILENO);
            m_Reader.join();
            close(m_Pipe[0]);
            close(m_Saved);
        }
    }
    // Waits until the line has been written count times; false after the time.
    bool WaitFor(const std::string& line, int count, int seconds = 60)
    {
        // Polls every 20 ms against a steady clock. The count covers everything since the watch
        // began, so a caller waiting for the next occurrence must pass the total it expects, not
        // 1.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            if (Count(line) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int Count(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        int count = 0;
        // The newline is part of the search, so a line that has only partly arrived is not
        // counted. With "Key window: waiting", "Key window: closed" and "Key window: waiting"
        // captured, the count for the first text is 2.
        for (size_t at = m_Text.find(line + "\n"); at != std::string::npos; at = m_Text.find(line + "\n", at + 1))
            count++;
        return count;
    }

private:
    int m_Pipe[2] = {-1, -1};
    int m_Saved = -1;
    std::thread m_Reader;
    std::mutex m_Mutex;
    std::string m_Text;
};

// Builds a key axis from key names; a null negative name leaves the negative button at code 0, as
// for Fire, which has one direction.
InputAxis SelectorKeyAxis(const std::string& name, const char* positive, const char* negative)
{
    InputAxis axis(name);
    axis.type = InputAxis::kKeyOrMouseButton;
    axis.positiveButton = KeyNameToKeyCode(positive);
    axis.negativeButton = negative != nullptr ? KeyNameToKeyCode(negative) : 0;
    return axis;
}

// Sets up the input axes, player settings, virtual joystick and window backend the dialog works
// on, and takes them down again in roughly the reverse order.
class XvfbSelector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip comes before anything is created. TearDown still runs after it and recognises
        // the case by input being null.
        const char* flag = getenv("ZORVA_XVFB_TEST");
        if (flag == nullptr || std::string(flag) != "1")
            GTEST_SKIP() << "needs the virtual X server of its ctest entry";
        SetPreferencesFile(folder / "prefs");
        input = dynamic_object_cast<InputManager>(Object::CreateInstanceOfClass(13));
        ASSERT_NE(input, nullptr);
        SetManagerByIndex(ManagerTable::kInputManager, input);
        InputAxis steer("Steer");
        steer.type = InputAxis::kJoystickAxis;
        // The order is relied on below: Axis(0) is Horizontal, Axis(1) is Steer and Axis(2) is
        // Fire.
        input->GetAxes() = {SelectorKeyAxis("Horizontal", "right", "left"), steer,
                            SelectorKeyAxis("Fire", "space", nullptr)};
        settings = dynamic_object_cast<PlayerSettings>(Object::CreateInstanceOfClass(129));
        ASSERT_NE(settings, nullptr);
        SetManagerByIndex(ManagerTable::kPlayerSettings, settings);
        // The driver finds the dialog by its title, "Selector Test Configuration", so this name
        // and the search pattern must change together.
        settings->productName = "Selector Test";
        settings->displayResolutionDialog = 1;
        settings->defaultScreenWidth = 320;
        settings->defaultScreenHeight = 240;

        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Four axes, eight buttons and no hats: the test moves axis 3 and presses button 6, both
        // within these counts.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 8, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        pad = SDL_JoystickOpen(index);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        ASSERT_TRUE(backend.Initialize()) << backend.GetLastError();
        GetScreenManager().SetBackend(&backend);
        InitializePlatformInput();
    }
    void TearDown() override
    {
        if (input == nullptr)
            return;
        ShutdownPlatformInput();
        GetScreenManager().SetBackend(nullptr);
        if (pad != nullptr)
            SDL_JoystickClose(pad);
        // Runs from the last index down, because detaching a device shifts the indices of those
        // after it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        // Each manager slot is emptied before its object is deleted, so the table does not point
        // at a deleted object.
        SetManagerByIndex(ManagerTable::kPlayerSettings, nullptr);
        UnpersistAndDeleteObject(settings);
        SetManagerByIndex(ManagerTable::kInputManager, nullptr);
        UnpersistAndDeleteObject(input);
        ClearPreferencesInMemory();
        SetPreferencesFile("");
    }
    InputAxis& Axis(int index) { return input->GetAxes()[index]; }

    TempFolder folder{"selector"};
    InputManager* input = nullptr;
    PlayerSettings* settings = nullptr;
    SDL_Joystick* pad = nullptr;
    // The screen manager is given this member's address in SetUp, so TearDown must reset the
    // backend before the fixture is destroyed.
    SDLWindowBackend backend;
};

TEST_F(XvfbSelector, EveryInputRowCanBeReassignedAndTheChoicesAreStored)
{
    // Places in the dialog's window, fixed by its layout: the Input tab and, in the table,
    // the primary and alternative cells of a row.
    const std::string inputTab[] = {"95", "17"};
    // Row 0 is Horizontal's positive key, row 1 its negative key, row 2 the Steer axis and row 3
    // Fire's key. The alternative cell of row 3, for example, is at x 390 and y 56 + 17 * 3 = 107.
    auto cell = [](int row, bool alternative) {
        return std::vector<std::string>{alternative ? "390" : "240", std::to_string(56 + 17 * row)};
    };
    StandardOutputWatch watch;
    std::vector<std::string> failures;
    // The driver works on its own thread because RunScreenSelector occupies the test's thread
    // until the dialog ends. Only the driver writes failures, and the test reads them after the
    // join, so the vector needs no lock.
    std::thread driver([&]() {
        auto fail = [&](const std::string& what) { failures.push_back(what); };
        if (!watch.WaitFor("Screen selector: waiting", 1))
            return fail("no dialog");
        std::string window;
        if (!RunXdotool({"search", "--sync", "--onlyvisible", "--name", "^Selector Test Configuration$"}, &window))
            return fail("no dialog window");
        // The search prints one window id per line; the first is used.
        window = window.substr(0, window.find('\n'));
        RunXdotool({"windowfocus", "--sync", window});
        RunXdotool({"mousemove", "--window", window, inputTab[0], inputTab[1], "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // How many key windows should have opened so far. It is compared with the running counts
        // of the "waiting" and "closed" lines, so the third choice waits for the third of each.
        int windows = 0;
        // Clicks the cell until its key window shows (a click the dialog missed while it was
        // still drawing is repeated), does what answers it, and waits for it to close.
        auto choose = [&](int row, bool alternative, const std::function<void()>& answer, const std::string& what) {
            windows++;
            // Makes up to five clicks with up to five seconds of waiting after each. The count is
            // checked before every click, so no further click is sent once the window has reported
            // itself.
            for (int attempt = 0; attempt < 5 && watch.Count("Key window: waiting") < windows; attempt++)
            {
                const std::vector<std::string> at = cell(row, alternative);
                RunXdotool({"mousemove", "--window", window, at[0], at[1], "click", "1"});
                watch.WaitFor("Key window: waiting", windows, 5);
            }
            if (watch.Count("Key window: waiting") < windows)
                return fail(what + ": no key window");
            // The opening click is not taken.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Without this check, a window that closed on the opening click would look as if the
            // answer had closed it.
            if (watch.Count("Key window: closed") >= windows)
                return fail(what + ": the key window closed by itself");
            answer();
            if (!watch.WaitFor("Key window: closed", windows, 20))
                fail(what + ": the key window stayed");
        };
        choose(2, false, [] { RunXdotool({"key", "Escape"}); }, "escape on the axis row");
        // 32767 is the top of SDL's axis range. The axis is left there, so the rows after it must
        // still take their button, key or click while it is deflected.
        choose(2, true, [this] { SDL_JoystickSetVirtualAxis(pad, 3, 32767); }, "the axis row");
        choose(3, false, [this] { SDL_JoystickSetVirtualButton(pad, 6, SDL_PRESSED); }, "the fire row");
        // Released here so that the button is not still held when the next key windows open.
        SDL_JoystickSetVirtualButton(pad, 6, SDL_RELEASED);
        choose(1, true, [] { RunXdotool({"key", "n"}); }, "the negative row");
        // X button 3 is the right mouse button, expected below under the key name "mouse 1".
        choose(0, false, [] { RunXdotool({"click", "3"}); }, "the positive row");
        // Return has to end the dialog, so that RunScreenSelector returns and the driver can be
        // joined.
        RunXdotool({"key", "Return"});
    });
    RunScreenSelector();
    driver.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;

    // The number is looked up from the opened device, not assumed, and the same value is expected
    // in the axes and in the file.
    const int pad1 = GetJoystickNumberOfInstance(SDL_JoystickInstanceID(pad));
    EXPECT_EQ(Axis(1).joyNum, pad1);
    EXPECT_EQ(Axis(1).axis, 3);
    EXPECT_EQ(Axis(2).positiveButton, JoystickButtonKeyCode(pad1, 6));
    EXPECT_EQ(Axis(0).altNegativeButton, KeyNameToKeyCode("n"));
    EXPECT_EQ(Axis(0).positiveButton, KeyNameToKeyCode("mouse 1"));
    std::ifstream file(folder / "prefs");
    std::stringstream stored;
    stored << file.rdbuf();
    const std::string number = std::to_string(pad1);
    // Each stored line is a name, a tab and a value. The appended newline makes the value match to
    // its end, so axis 3 would not be found in a line ending in 30. The last entry, "left", was
    // not reassigned and must be stored all the same.
    for (const std::string& line :
         {"s __Input Joystick Number Steer\t" + number, std::string("s __Input Joystick Axis Steer\t3"),
          "s __Input Key PosFire\tjoystick " + number + " button 6", std::string("s __Input Key Alt NegHorizontal\tn"),
          std::string("s __Input Key PosHorizontal\tmouse 1"), std::string("s __Input Key NegHorizontal\tleft")})
        EXPECT_NE(stored.str().find(line + "\n"), std::string::npos) << line << "\n" << stored.str();
}
} // namespace
