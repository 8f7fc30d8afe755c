// The screen manager's mode logic over a fake window system.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// Runs the screen manager against a fake display and checks how it picks a mode, falls back,
// places windows and handles the cursor. The fixture owns both objects, and UseBackend joins them.
// A test then sets what the fake should refuse, calls the manager, and compares the recorded
// calls, the stored preferences and the number of resolution callbacks. Preferences and the
// callback counter outlive a single test, so SetUp resets them each time. The two ScreenModes
// tests need no fixture, because they call the free functions for nearest mode and window position
// directly.
typedef ScreenManager::Resolution Res;

// A display with a list of modes; full-screen modes and window sizes listed as refused
// fail to open. Records every call that would reach a display.
class FakeBackend : public WindowBackend
{
public:
    std::vector<DisplayModeInfo> modes;
    bool hasModeList = true;
    DisplayModeInfo current{1280, 1024, 60, 32};
    DisplayRect display{0, 0, 1280, 1024};
    // Refusals are keyed by width and height alone, so a refused size fails at whatever refresh
    // rate or position it is tried.
    std::set<std::pair<int, int>> refusedFullScreen;
    std::set<std::pair<int, int>> refusedWindows;
    std::vector<std::string> calls;
    // Stands for the one window a display can have here. A refused open also clears it, so after a
    // failure the fake reports no native window.
    bool open = false;
    bool cursorVisible = true;
    bool mouseMovesCursor = true;

    bool GetDisplayModes(std::vector<DisplayModeInfo>& out) override
    {
        out = modes;
        return hasModeList;
    }
    DisplayModeInfo GetCurrentDisplayMode() override { return current; }
    DisplayRect GetDisplayBounds() override { return display; }
    bool OpenFullScreen(int w, int h, int refresh) override
    {
        calls.push_back("full " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(refresh));
        open = refusedFullScreen.count({w, h}) == 0;
        return open;
    }
    bool OpenWindow(int x, int y, int w, int h, const std::string&) override
    {
        calls.push_back("window " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," +
                        std::to_string(y));
        open = refusedWindows.count({w, h}) == 0;
        return open;
    }
    void CloseWindow() override
    {
        // Only a close that ends an open window is recorded. A repeated close, or one after a
        // refused open, leaves no entry in the expected lists.
        if (open)
            calls.push_back("close");
        open = false;
    }
    // The fake's own address serves as a non-null handle while a window is open.
    void* GetNativeWindow() override { return open ? this : nullptr; }
    // A fixed frame, independent of the size opened. The cursor test's lock point is worked out
    // from it.
    DisplayRect GetWindowFrame() override { return DisplayRect{100, 50, 640, 480}; }
    std::string GetLastError() override { return "refused"; }
    void SetCursorVisible(bool visible) override { cursorVisible = visible; }
    void WarpCursor(float x, float y) override
    {
        calls.push_back("warp " + std::to_string((int)x) + "," + std::to_string((int)y));
    }
    void SetMouseMovesCursor(bool moves) override { mouseMovesCursor = moves; }
    void PrepareWindowFormat(bool fullScreen) override
    {
        // Recording is off by default, so the other tests can list opens and closes without an
        // entry for the format before each one.
        if (recordPrepares)
            calls.push_back(fullScreen ? "prepare full" : "prepare window");
    }
    // Failing here leaves the window open in the fake, unlike a refused open. The count goes up
    // before the result is decided, so it includes failed attaches.
    bool AttachWindowContext(int, int, bool fullScreen) override
    {
        attaches++;
        return !(fullScreen && contextOnlyInAWindow);
    }

    bool recordPrepares = false;
    bool contextOnlyInAWindow = false;
    int attaches = 0;
};

DisplayModeInfo Mode(int w, int h, int refresh = 60, int bits = 32)
{
    return DisplayModeInfo{w, h, refresh, bits};
}

// A global because the callback is a plain function pointer and can carry no state of its own.
int gResolutionChanges = 0;
void CountResolutionChange()
{
    gResolutionChanges++;
}

class ScreenManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPreferencesFile("");
        ClearPreferencesInMemory();
        gResolutionChanges = 0;
        screen.SetResolutionChangeCallback(&CountResolutionChange);
    }
    void TearDown() override { ClearPreferencesInMemory(); }

    // Kept apart from SetUp so that the batch mode test can begin with no backend. The modes are
    // listed out of size order, which leaves the ordering to the manager.
    void UseBackend()
    {
        backend.modes = {Mode(1280, 1024), Mode(800, 600), Mode(1024, 768)};
        backend.current = Mode(1280, 1024);
        screen.SetBackend(&backend);
    }

    // Declared before the screen, which holds a pointer to it. Members are destroyed in reverse
    // order, so the backend outlives the screen.
    FakeBackend backend;
    ScreenManager screen;
};

TEST_F(ScreenManagerTest, FullScreenFallsBackThroughEveryModeThenAWindow)
{
    UseBackend();
    // Every listed mode is refused. Against 1000x700 the distances are 24 + 68 = 92 for 1024x768,
    // 200 + 100 = 300 for 800x600 and 280 + 324 = 604 for 1280x1024, which is the order of the
    // attempts.
    backend.refusedFullScreen = {{1024, 768}, {800, 600}, {1280, 1024}};
    LogCapture log;
    EXPECT_TRUE(screen.SetResolution(1000, 700, true, 0));
    EXPECT_EQ(log.Text(), "Switching to 1024, 768, \n"
                          "refused\n"
                          "Switching to 1024 x768 failed! Trying second best guess.\n"
                          "Switching to 800, 600, \n"
                          "refused\n"
                          "Switching to 800 x600 failed! Trying second best guess.\n"
                          "Switching to 1280, 1024, \n"
                          "refused\n"
                          "Switching to 1280 x1024 failed! Trying second best guess.\n");
    // The closing window takes the size of the first mode tried, not the requested 1000x700. It is
    // centred at (1280 - 1024) / 2 = 128.
    const std::vector<std::string> expected = {"full 1024x768@60", "full 800x600@60", "full 1280x1024@60",
                                               "window 1024x768 at 128,50"};
    EXPECT_EQ(backend.calls, expected);
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ(screen.GetWidth(), 1024);
    EXPECT_EQ(screen.GetHeight(), 768);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 1024);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height"), 768);
    // The fallback of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1), 0);
    // The three failed attempts do not notify; only the mode that finally opened does.
    EXPECT_EQ(gResolutionChanges, 1);
}

TEST_F(ScreenManagerTest, FullScreenTakesTheNearestModeAndKeepsIt)
{
    UseBackend();
    EXPECT_TRUE(screen.SetResolution(1000, 700, true, 0));
    EXPECT_EQ(backend.calls, std::vector<std::string>{"full 1024x768@60"});
    EXPECT_TRUE(screen.IsFullScreen());
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 1024);

    // Same flag: nothing happens and the flag comes back.
    backend.calls.clear();
    EXPECT_TRUE(screen.SetFullscreen(true));
    EXPECT_TRUE(backend.calls.empty());
    // The other flag: the current size in a window, after the full-screen window closed.
    EXPECT_TRUE(screen.SetFullscreen(false));
    const std::vector<std::string> expected = {"close", "window 1024x768 at 128,50"};
    EXPECT_EQ(backend.calls, expected);
    // False is the unchanged flag handed back, not a failure: the call that really switched to a
    // window returned true. The count below stays at 2 for the same reason.
    EXPECT_FALSE(screen.SetFullscreen(false));
    EXPECT_EQ(gResolutionChanges, 2);
}

TEST_F(ScreenManagerTest, FailedWindowKeepsThePreviousMode)
{
    UseBackend();
    ASSERT_TRUE(screen.SetResolution(800, 600, false, 0));
    backend.calls.clear();
    // Set only after the 800x600 window has opened, so there is an earlier mode to return to.
    backend.refusedWindows = {{1000, 700}};
    LogCapture log;
    EXPECT_FALSE(screen.SetResolution(1000, 700, false, 0));
    EXPECT_TRUE(log.Contains("Switching to 1000 x700 failed!\n"));
    // The old window is closed before the new one is tried, so going back means opening 800x600
    // again, at (1280 - 800) / 2 = 240. The refused open left nothing to close, hence no second
    // close.
    const std::vector<std::string> expected = {"close", "window 1000x700 at 140,50", "window 800x600 at 240,50"};
    EXPECT_EQ(backend.calls, expected);
    EXPECT_TRUE(screen.HasWindow());
    EXPECT_EQ(screen.GetWidth(), 800);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 800);

    // The first mode of a run has nothing to go back to.
    ScreenManager fresh;
    fresh.SetBackend(&backend);
    backend.calls.clear();
    backend.refusedWindows = {{1000, 700}};
    EXPECT_FALSE(fresh.SetResolution(1000, 700, false, 0));
    // The fake is still open from the first manager, yet no close is recorded: a manager without a
    // window of its own does not close one.
    EXPECT_EQ(backend.calls, std::vector<std::string>{"window 1000x700 at 140,50"});
    EXPECT_FALSE(fresh.HasWindow());
}

TEST_F(ScreenManagerTest, ContextThatCannotAttachFailsTheAttempt)
{
    UseBackend();
    // The device takes only the window; the pixel format is chosen before every attempt,
    // told which kind it is.
    backend.contextOnlyInAWindow = true;
    backend.recordPrepares = true;
    EXPECT_TRUE(screen.SetResolution(1024, 768, true, 0));
    EXPECT_FALSE(screen.IsFullScreen());
    // Three full-screen modes and the final window each reach the attach step, so an open that
    // succeeds is not enough to end the search.
    EXPECT_EQ(backend.attaches, 4);
    int opens = 0;
    for (size_t i = 0; i < backend.calls.size(); i++)
    {
        const std::string& call = backend.calls[i];
        // The call must begin with the word and a space, so the prepare entries are not counted as
        // opens.
        const bool full = call.rfind("full ", 0) == 0;
        if (!full && call.rfind("window ", 0) != 0)
            continue;
        opens++;
        // The index is unsigned, so i - 1 would wrap round if the first entry were an open.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(backend.calls[i - 1], full ? "prepare full" : "prepare window") << call;
    }
    EXPECT_EQ(opens, 4);
}

TEST_F(ScreenManagerTest, NoModeListIsReportedWithoutEndingTheProcess)
{
    UseBackend();
    backend.hasModeList = false;
    LogCapture log;
    EXPECT_TRUE(screen.GetDisplayModes(0).empty());
    EXPECT_TRUE(log.Contains("Display is invalid\n"));
    // Full screen with nothing listed ends in a window of the requested size.
    EXPECT_TRUE(screen.SetResolution(1000, 700, true, 0));
    // With no mode to borrow a size from, the window keeps the requested one, centred at (1280 -
    // 1000) / 2 = 140.
    EXPECT_EQ(backend.calls.back(), "window 1000x700 at 140,50");
}

TEST_F(ScreenManagerTest, ModeListMergesSizesAndSorts)
{
    UseBackend();
    // The 16-bit 640x480 entry and the empty 0x0 entry must both be dropped; neither shows up in
    // the expected lists.
    backend.modes = {Mode(1024, 768, 60), Mode(800, 600, 75), Mode(1024, 768, 85), Mode(800, 600, 60),
                     Mode(640, 480, 60, 16), Mode(0, 0, 0), Mode(1280, 1024, 60)};
    // A rate of 70 is offered by no listed 1024x768 mode, so finding it in the result proves it
    // came from the current mode.
    backend.current = Mode(1024, 768, 70);
    // No requested rate: each size once with its highest rate, except that the current
    // mode's size takes the current rate.
    std::vector<Res> expectedAny = {{800, 600, 75}, {1024, 768, 70}, {1280, 1024, 60}};
    EXPECT_EQ(screen.GetDisplayModes(0), expectedAny);
    // A requested rate: sizes offering it carry it; others keep their first rate.
    std::vector<Res> expected60 = {{800, 600, 60}, {1024, 768, 70}, {1280, 1024, 60}};
    EXPECT_EQ(screen.GetDisplayModes(60), expected60);
    // This size is not in the list at all. The current mode is added even so, and sorts last as
    // the largest.
    backend.current = Mode(1600, 1200, 0);
    EXPECT_EQ(screen.GetDisplayModes(0).back(), (Res{1600, 1200, 0}));
}

TEST(ScreenModes, NearestModeByWidthPlusHeight)
{
    const std::vector<Res> modes = {{800, 600, 0}, {1024, 768, 0}, {1280, 1024, 0}};
    // Distance is the difference in width plus the difference in height: 92 for 1024x768 against
    // 300 and 604 for its neighbours.
    EXPECT_EQ(FindNearestDisplayMode(modes, 1000, 700), 1);
    EXPECT_EQ(FindNearestDisplayMode(modes, 100, 100), 0);
    EXPECT_EQ(FindNearestDisplayMode(modes, 5000, 5000), 2);
    // 912 x 684 is 112 + 84 from both neighbours: the first wins.
    EXPECT_EQ(FindNearestDisplayMode(modes, 912, 684), 0);
    EXPECT_EQ(FindNearestDisplayMode({}, 640, 480), -1);
}

TEST(ScreenModes, WindowTopIs50BelowTheDisplayTopWhenThereIsRoom)
{
    struct Case
    {
        DisplayRect display;
        int w, h, x, y;
    };
    // The 50 is added only when the display is more than 60 taller than the window. Both
    // coordinates are offset by the display's corner: the last case gives x = (800 - 400) / 2 =
    // 200 and y = 100 + 50 = 150.
    const Case cases[] = {
        {{0, 0, 1280, 1024}, 640, 480, 320, 50},
        {{0, 0, 1280, 1024}, 640, 963, 320, 50},  // 61 spare
        {{0, 0, 1280, 1024}, 640, 964, 320, 0},   // 60 spare
        {{1280, 0, 1024, 768}, 1024, 768, 1280, 0},
        {{0, 100, 800, 600}, 400, 300, 200, 150},
    };
    for (const Case& c : cases)
    {
        int x = -1, y = -1;
        GetPlayerWindowPosition(c.display, c.w, c.h, x, y);
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
    }
}

TEST_F(ScreenManagerTest, CursorStaysVisibleOutsideAWindowAndLocksOnlyWhenActive)
{
    UseBackend();
    ASSERT_TRUE(screen.SetResolution(640, 480, false, 0));
    screen.SetMouseInsideWindow(false);
    screen.SetShowCursor(false);
    EXPECT_TRUE(backend.cursorVisible);
    // The wish to hide is remembered although the cursor is still shown, which lets the next step
    // pass it back in once the mouse is inside.
    EXPECT_FALSE(screen.GetShowCursor());
    screen.SetMouseInsideWindow(true);
    screen.SetShowCursor(screen.GetShowCursor());
    EXPECT_FALSE(backend.cursorVisible);

    // Inactive: no lock.
    screen.SetLockCursor(true);
    EXPECT_FALSE(screen.IsCursorLocked());
    EXPECT_TRUE(backend.mouseMovesCursor);

    screen.SetActive(true);
    screen.UpdateCursorLockPoint();
    // The centre of the fake's frame: 100 + 640 / 2 = 420 across and 50 + 480 / 2 = 290 down.
    // Locking then warps the cursor to this point.
    EXPECT_EQ(screen.GetLockPointX(), 420.0f);
    EXPECT_EQ(screen.GetLockPointY(), 290.0f);
    backend.calls.clear();
    screen.SetLockCursor(true);
    EXPECT_TRUE(screen.IsCursorLocked());
    EXPECT_EQ(backend.calls, std::vector<std::string>{"warp 420,290"});
    EXPECT_FALSE(backend.mouseMovesCursor);
    // Losing focus deactivates and unlocks.
    screen.WindowFocusChanged(false);
    EXPECT_FALSE(screen.IsActive());
    EXPECT_FALSE(screen.IsCursorLocked());
    EXPECT_TRUE(backend.mouseMovesCursor);
    // The cursor is shown again although hiding was requested earlier.
    EXPECT_TRUE(backend.cursorVisible);
}

TEST_F(ScreenManagerTest, BatchModeTouchesNoDisplay)
{
    // No backend at all: batch mode sets its size and tells the listeners, nothing else.
    EXPECT_TRUE(screen.SetupBatchModeScreen());
    EXPECT_EQ(screen.GetWidth(), 640);
    EXPECT_EQ(screen.GetHeight(), 480);
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ(gResolutionChanges, 1);
    EXPECT_TRUE(screen.GetDisplayModes(0).empty());
    // Without a backend a mode change fails and stores no preference, even for the size batch mode
    // already has.
    EXPECT_FALSE(screen.SetResolution(640, 480, false, 0));
    EXPECT_FALSE(PlayerPrefs::HasKey("Screenmanager Resolution Width"));

    // With a backend present, batch set-up still calls nothing of it.
    UseBackend();
    EXPECT_TRUE(screen.SetupBatchModeScreen());
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(ScreenManagerTest, ResizedWindowTakesTheNewSize)
{
    UseBackend();
    ASSERT_TRUE(screen.SetResolution(640, 480, false, 0));
    EXPECT_EQ(screen.GetWidth(), 640);
    // The getters follow the reported size rather than the one last requested.
    screen.WindowResized(700, 500);
    EXPECT_EQ(screen.GetWidth(), 700);
    EXPECT_EQ(screen.GetHeight(), 500);
}
} // namespace
