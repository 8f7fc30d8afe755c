/*
 * Checks what one player frame does and in which order, together with pausing, screen set-up, the
 * reproduction log and quitting. Service tables are replaced through InstallSeam; tracers put
 * there write their names into the same list that the test behaviours use, so engine stages and
 * script callbacks appear in one sequence. Time comes from TestClock, which a test advances before
 * it calls PlayerStepFrame, so the number of fixed steps can be worked out by hand. Tables, clock
 * source and queued calls are global: a test that traces several frames has to set them back in
 * between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>
#include <unistd.h>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/PlayerLoopTestSupport.h"

namespace
{
// Service tracers and test behaviours share this list, which is what makes their relative order
// visible.
std::vector<std::string>& Trace()
{
    return PlayerTestEvents();
}

// Replaces one service entry with one that appends its name (and an int argument) to the
// trace and then calls the entry it replaced, so the engine's own stages still run.
template <auto Member> struct Tracer;
// Takes the member pointer apart into table, result and argument types, so that Call has exactly
// the signature of the entry. Every entry gets its own instantiation and with it its own
// s_Original and s_Name; a plain function pointer has no other place to keep them.
template <class Table, class R, class... A, R (*Table::*Member)(A...)> struct Tracer<Member>
{
    static inline R (*s_Original)(A...) = nullptr;
    static inline const char* s_Name = nullptr;

    static R Call(A... args)
    {
        std::string entry = s_Name;
        // Only a single argument of type int is added: an entry called with 3 shows as "name(3)".
        // A bool does not count, so setMouseInsideWindow shows as its bare name.
        if constexpr (sizeof...(A) == 1 && (std::is_same_v<A, int> && ...))
            ((entry += "(" + std::to_string(args) + ")"), ...);
        // Written down before the call, so whatever the original records comes after it.
        Trace().push_back(entry);
        return s_Original(args...);
    }
    // The table must hold an untraced entry at this point. Installing twice in a row would save
    // Call as its own original, and the next call would recurse without end.
    static void Install(Table& table, const char* name)
    {
        s_Name = name;
        s_Original = table.*Member;
        table.*Member = &Call;
    }
};
// The entry name is also turned into the traced text, so the expected lists spell the stages just
// as the tables do.
#define TRACE_PLAYER(entry) Tracer<&PlayerLoopServices::entry>::Install(InstallSeam<PlayerLoopServices>(), #entry)
#define TRACE_ENGINE(entry) Tracer<&EngineServices::entry>::Install(InstallSeam<EngineServices>(), #entry)

// Wraps whatever the tables hold at the moment of the call. Defaults and overrides have to be in
// place before it; an entry replaced afterwards would no longer be traced.
void TraceEveryStage()
{
    TRACE_PLAYER(getScreenSize);
    TRACE_PLAYER(setMouseInsideWindow);
    TRACE_PLAYER(setShowCursor);
    TRACE_PLAYER(gfxBeginFrame);
    TRACE_PLAYER(gfxEndFrame);
    TRACE_PLAYER(gfxPresentFrame);
    TRACE_PLAYER(resetGfxDeviceStats);
    TRACE_PLAYER(garbageCollectRenderBuffers);
    TRACE_PLAYER(renderOffscreenCameras);
    TRACE_PLAYER(renderCameras);
    TRACE_PLAYER(updateAllSkins);
    TRACE_PLAYER(updateAllMovies);
    TRACE_PLAYER(garbageCollectCachedTextMeshes);
    TRACE_PLAYER(dispatchQueuedGUIEvents);
    TRACE_PLAYER(dispatchGUIRepaintEvent);
    TRACE_PLAYER(sendMouseEvents);
    TRACE_PLAYER(writeBackRigidbodyPoses);
    TRACE_PLAYER(physicsFixedUpdate);
    TRACE_PLAYER(physicsUpdate);
    TRACE_PLAYER(characterControllerUpdate);
    TRACE_PLAYER(animationUpdate);
    TRACE_PLAYER(audioFixedUpdate);
    TRACE_PLAYER(audioUpdate);
    TRACE_PLAYER(networkUpdate);
    TRACE_PLAYER(masterServerUpdate);
    TRACE_ENGINE(updateAllParticleEmitters);
    TRACE_ENGINE(updateAllRenderers);
}

// The player module's own stages show by what they do: the time manager reads the clock,
// the behaviour passes call the "fixed" behaviour, a delayed call of each pass writes its
// mask down and queues itself again, an event in the queue writes itself down when it runs,
// and a pending screenshot reads the window's rectangle.
double TracingClock()
{
    // Each reading leaves an entry, so the single "clock" in the expected frame also says that a
    // frame reads the clock once.
    Trace().push_back("clock");
    return TestClock::Now();
}

// One event is posted for each traced frame, so "event" marks the place where the queue is
// emptied.
class TracingEvent : public EventQueueEvent
{
public:
    bool Execute() override
    {
        Trace().push_back("event");
        return true;
    }
};

// Declared ahead because TraceOwnStages queues it; the definition stands after the first test.
void RecordPassAndRequeue(Object* object, void* userData);

void TraceOwnStages(Object& behaviour)
{
    // The mask goes in twice: as the last argument it selects the pass, and packed into the user
    // data pointer it tells RecordPassAndRequeue what to write down.
    for (int mask : {DelayedCallManager::kRunStartupFrame, DelayedCallManager::kRunFixedFrameRate,
                     DelayedCallManager::kRunDynamicFrameRate, DelayedCallManager::kEndOfFrame})
        GetDelayedCallManager()->ScheduleCall(RecordPassAndRequeue, behaviour.GetInstanceID(), 0.0f,
                                              (void*)(intptr_t)mask, 0.0f, nullptr, mask);
    GetEventQueue().PostEvent(new TracingEvent());
    // Back to the defaults first, since this runs for every traced frame and the tracer must not
    // wrap itself.
    InstallSeam<ScreenshotServices>() = GetDefaultScreenshotServices();
    Tracer<&ScreenshotServices::getWindowRect>::Install(InstallSeam<ScreenshotServices>(), "screenshot");
}

// One windowed frame with two fixed steps, in the order every subsystem's work must run.
const std::vector<std::string> kWindowedFrame = {
    // cursor tracking
    "getScreenSize", "setMouseInsideWindow", "setShowCursor",
    // begin frame, time, ageing of render buffers and text meshes
    "gfxBeginFrame", "clock", "garbageCollectRenderBuffers", "garbageCollectCachedTextMeshes",
    // frame-start delayed calls
    "mask4",
    // fixed steps: pose write-back before the first only
    "writeBackRigidbodyPoses", "audioFixedUpdate", "fixed:FixedUpdate", "animationUpdate", "physicsFixedUpdate",
    "mask1", "audioFixedUpdate", "fixed:FixedUpdate", "animationUpdate", "physicsFixedUpdate", "mask1",
    // interpolation, GUI events, mouse events, Update
    "physicsUpdate", "dispatchQueuedGUIEvents", "sendMouseEvents", "fixed:Update", "mask2", "animationUpdate",
    "characterControllerUpdate", "networkUpdate", "masterServerUpdate",
    // LateUpdate and what follows it
    "fixed:LateUpdate", "mask2", "audioUpdate", "updateAllParticleEmitters", "updateAllRenderers", "updateAllSkins",
    "event", "updateAllMovies",
    // rendering
    "renderOffscreenCameras", "renderCameras", "dispatchGUIRepaintEvent", "mask32",
    // end of frame
    "resetGfxDeviceStats", "screenshot", "gfxEndFrame", "gfxPresentFrame"};

// Removes every occurrence of the given names and keeps the order of the rest. The frame is taken
// by value, so kWindowedFrame stays whole for the next case.
std::vector<std::string> Without(std::vector<std::string> frame, const std::set<std::string>& left)
{
    frame.erase(std::remove_if(frame.begin(), frame.end(), [&](const std::string& s) { return left.count(s) != 0; }),
                frame.end());
    return frame;
}

// Two frames from a clock reset: the first keeps time 0, the second takes the default step.
void RunFirstTwoFrames(bool batchMode)
{
    PlayerStepFrame(batchMode);
    // Leaves current time and fixed time both at 0.02, the starting point for the step counts of
    // the frames that follow.
    TestClock::Advance(0.02);
    PlayerStepFrame(batchMode);
}

// Adds nothing to PlayerWorldTest; it gives these tests a suite name of their own.
class PlayerStepTest : public PlayerWorldTest
{
};

// Compares the complete trace of one frame for each case, so a stage that is missing, extra,
// repeated or out of place fails. The expected lists are all cut from kWindowedFrame, which keeps
// the order in a single place.
TEST_F(PlayerStepTest, FrameStagesRunInTheFrameOrderAndBatchModeLeavesOutRendering)
{
    // The label appears in the trace, as in "fixed:FixedUpdate".
    PlayerLoopTestBehaviour* fixed = MakeBehaviour("fixed");
    struct Case
    {
        bool batchMode;
        bool mayRender;
        std::vector<std::string> expected;
    };
    const std::set<std::string> rendering = {"renderOffscreenCameras", "renderCameras", "dispatchGUIRepaintEvent",
                                             "mask32"};
    // No screenshot pending: the capture reads nothing.
    std::set<std::string> batchLeavesOut = rendering;
    // Batch mode also drops the cursor tracking and the presenting, but still begins and ends the
    // frame.
    batchLeavesOut.insert({"getScreenSize", "setMouseInsideWindow", "setShowCursor", "gfxPresentFrame", "screenshot"});
    // A pending capture brings the rendering stages and the screenshot back into a batch frame,
    // while cursor tracking and presenting stay out.
    std::set<std::string> batchWithCaptureLeavesOut = batchLeavesOut;
    for (const std::string& stage : rendering)
        batchWithCaptureLeavesOut.erase(stage);
    batchWithCaptureLeavesOut.erase("screenshot");
    // "screenshot" is traced only when a capture is pending, which is not so in the three cases
    // below.
    const std::vector<std::string> withoutScreenshot = Without(kWindowedFrame, {"screenshot"});
    const Case cases[] = {
        {false, true, withoutScreenshot},
        {true, true, Without(kWindowedFrame, batchLeavesOut)},
        // A device that cannot render this frame still ends and presents it.
        {false, false, Without(withoutScreenshot, rendering)},
    };
    // The frames run on a clock that writes its readings down.
    const RealtimeClockSource previousClock = SetRealtimeClockSource(&TracingClock);
    // The trace is cleared after the tracers are in, so only the frame itself is recorded.
    // Advancing by 0.045 takes the time from 0.02 to 0.065, which allows the fixed steps at 0.04
    // and 0.06 but not 0.08: the two steps of kWindowedFrame.
    const auto stepTracedFrame = [&](bool batchMode) {
        TraceEveryStage();
        TraceOwnStages(*fixed);
        Trace().clear();
        TestClock::Advance(0.045);
        return PlayerStepFrame(batchMode);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "batch " << c.batchMode << " may render " << c.mayRender);
        // Removes the tracers of the previous case, which would otherwise be wrapped a second
        // time.
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
        InstallSeam<EngineServices>() = GetDefaultEngineServices();
        // The calls of the previous case queued themselves again. Left in place they would run
        // beside the new ones, and each mask would show twice.
        GetDelayedCallManager()->CancelCalls(fixed->GetInstanceID(), RecordPassAndRequeue);
        GetTimeManager()->ResetClocks();
        RunFirstTwoFrames(c.batchMode);

        // Set after the two lead-in frames and before the tracers, so the traced entry wraps this
        // one and "gfxBeginFrame" still appears.
        if (!c.mayRender)
            InstallSeam<PlayerLoopServices>().gfxBeginFrame = [] { return false; };
        // The step also reports true for the frame that cannot render.
        EXPECT_TRUE(stepTracedFrame(c.batchMode));
        EXPECT_EQ(Trace(), c.expected);
    }

    // A batch frame that a script asked to capture is drawn first.
    InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    InstallSeam<EngineServices>() = GetDefaultEngineServices();
    GetDelayedCallManager()->CancelCalls(fixed->GetInstanceID(), RecordPassAndRequeue);
    GetTimeManager()->ResetClocks();
    RunFirstTwoFrames(true);
    // Requested only after the lead-in frames, so that the traced frame is the one that serves it.
    SetPendingScreenshotPath("unused.png");
    EXPECT_TRUE(stepTracedFrame(true));
    EXPECT_EQ(Trace(), Without(kWindowedFrame, batchWithCaptureLeavesOut));
    // The request, the screenshot table and the clock source are global, so they are put back
    // here.
    SetPendingScreenshotPath("");
    InstallSeam<ScreenshotServices>() = GetDefaultScreenshotServices();
    SetRealtimeClockSource(previousClock);
}

// A delayed call that records its pass and queues itself again, so that every pass of its
// mask shows in the trace (a call queued during a pass waits for the next one).
void RecordPassAndRequeue(Object* object, void* userData)
{
    // Undoes the packing of the mask into the pointer.
    const int mask = (int)(intptr_t)userData;
    Trace().push_back("mask" + std::to_string(mask));
    GetDelayedCallManager()->ScheduleCall(RecordPassAndRequeue, object->GetInstanceID(), 0.0f, userData, 0.0f, nullptr,
                                          mask);
}

// The same calls as in the stage test, but without the service tracers, so only the passes and the
// script callbacks around them show.
TEST_F(PlayerStepTest, DelayedCallsRunInThePassesOfTheirMaskAndEndOfFrameOnlyWhenRendering)
{
    PlayerLoopTestBehaviour* target = MakeBehaviour("target");
    for (int mask : {DelayedCallManager::kRunStartupFrame, DelayedCallManager::kRunFixedFrameRate,
                     DelayedCallManager::kRunDynamicFrameRate, DelayedCallManager::kEndOfFrame})
        GetDelayedCallManager()->ScheduleCall(RecordPassAndRequeue, target->GetInstanceID(), 0.0f,
                                              (void*)(intptr_t)mask, 0.0f, nullptr, mask);
    RunFirstTwoFrames(true);

    // Windowed first: the end-of-frame call runs there and queues itself again. In the batch frame
    // it then stays waiting, and the call after the loop needs it.
    for (bool batchMode : {false, true})
    {
        SCOPED_TRACE(batchMode ? "batch" : "windowed");
        Trace().clear();
        TestClock::Advance(0.045);
        PlayerStepFrame(batchMode);
        // The dynamic pass runs after Update and again after LateUpdate. The call queued again in
        // the first is already due in the second, hence two "mask2" in one frame.
        std::vector<std::string> expected = {"mask4", "target:FixedUpdate", "mask1", "target:FixedUpdate",
                                             "mask1", "target:Update",      "mask2", "target:LateUpdate",
                                             "mask2"};
        if (!batchMode)
            expected.push_back("mask32");
        EXPECT_EQ(Trace(), expected);
    }
    // Runs the pass without a frame; the call that the batch frame left waiting shows that it was
    // held back and not lost.
    PlayerRunEndOfFrameCalls();
    EXPECT_EQ(Trace().back(), "mask32");
}

TEST_F(PlayerStepTest, FixedStepsPerFrameFollowTheTimeManager)
{
    PlayerLoopTestBehaviour* behaviour = MakeBehaviour("b");
    (void)behaviour;
    int writeBacks = 0;
    // The service lambda captures nothing, so it reaches the local counter through a static
    // pointer, which is valid only while this test runs.
    static int* s_WriteBacks = nullptr;
    s_WriteBacks = &writeBacks;
    InstallSeam<PlayerLoopServices>().writeBackRigidbodyPoses = [] { (*s_WriteBacks)++; };

    // One step of the clock and the fixed steps it must give. The rows build on each other: after
    // 0.11 the time is 0.13, reached by fixed steps at 0.04, 0.06, 0.08, 0.10 and 0.12. The
    // clamped frame goes from 0.14 to 0.46, which makes 17, and the last one adds 0.48 and 0.50.
    struct Frame
    {
        double clockAdvance;
        int fixedSteps;
    };
    const Frame frames[] = {
        {0.0, 1},   // after a clock reset: one step at fixed time 0
        {0.02, 1},  // the default step
        {0.11, 5},  // 0.02 -> 0.13
        {0.005, 0}, // shorter than what the fixed time lags
        {3.0, 17},  // the frame delta is clamped to 1/3 s: 0.135 -> 0.468
        {0.04, 2},
    };
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE(testing::Message() << "clock advance " << frame.clockAdvance);
        TestClock::Advance(frame.clockAdvance);
        Trace().clear();
        writeBacks = 0;
        PlayerStepFrame(true);
        EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "b:FixedUpdate"), frame.fixedSteps);
        // Poses are written back once for a frame with fixed steps, however many there are, and
        // not at all for a frame without.
        EXPECT_EQ(writeBacks, frame.fixedSteps > 0 ? 1 : 0);
        // Exactly as many steps as the time manager allowed.
        TimeManager& time = *GetTimeManager();
        // After a frame the fixed time has not passed the current time, and one more step would
        // pass it. The two checks together rule out both a step too many and a step too few.
        EXPECT_LE(time.GetFixedCurTime(), time.GetCurTime());
        EXPECT_GT(time.GetFixedCurTime() + time.GetFixedDeltaTime(), time.GetCurTime());
        // Update runs once whatever the number of fixed steps, even when there are none.
        EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "b:Update"), 1);
    }
}

TEST_F(PlayerStepTest, PausingIsSentOnceAndTheFirstFrameAfterResumeTakesTheDefaultStep)
{
    MakeBehaviour("b");
    static int s_AudioPauses = 0, s_Resumes = 0;
    // Statics outlive the test, so the counters start again from zero here.
    s_AudioPauses = s_Resumes = 0;
    InstallSeam<PlayerLoopServices>().audioSetPause = [](bool) { s_AudioPauses++; };
    InstallSeam<PlayerLoopServices>().resumePlatformInput = [] { s_Resumes++; };
    // A scale other than 1 shows that the default step after resuming is scaled as well.
    GetTimeManager()->SetTimeScale(0.5f);
    RunFirstTwoFrames(true);
    Trace().clear();

    PlayerSetPaused(true);
    // The repeated call must do nothing: the two audio calls counted below are one for pausing and
    // one for resuming.
    PlayerSetPaused(true);
    EXPECT_TRUE(PlayerIsPaused());
    // These 100 seconds pass during the pause and must not reach the game time.
    TestClock::Advance(100.0);
    PlayerSetPaused(false);
    EXPECT_FALSE(PlayerIsPaused());
    EXPECT_EQ(s_AudioPauses, 2);
    EXPECT_EQ(s_Resumes, 1);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"b:OnApplicationPause:true", "b:OnApplicationPause:false"}));

    const double before = GetTimeManager()->GetCurTime();
    PlayerStepFrame(true);
    // The default step of 0.02 at half speed moves the time by 0.01.
    EXPECT_NEAR(GetTimeManager()->GetCurTime() - before, 0.02 * 0.5, 1e-6);
}

TEST_F(PlayerStepTest, PausesWhenInactiveUnlessRunningInBackgroundOrReplaying)
{
    EXPECT_TRUE(PlayerPausesWhenInactive());
    GetPlayerSettings().runInBackground = true;
    EXPECT_FALSE(PlayerPausesWhenInactive());
    GetPlayerSettings().runInBackground = false;

    // The log is opened without a path and found in the working directory, so the test moves into
    // its own folder and goes back at the end.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_Folder);
    // Enough text for a replay to open; no frame is read from it here.
    std::ofstream(JoinPath(m_Folder, "Reproduction.log")) << "\nTime";
    PlayerOpenReproductionLog(kReproductionLogReplay);
    EXPECT_FALSE(PlayerPausesWhenInactive());
    PlayerCloseReproductionLog();
    std::filesystem::current_path(previous);
}

TEST_F(PlayerStepTest, CursorInsideWindowUsesInclusiveBounds)
{
    static bool s_Inside = false;
    static std::vector<bool> s_Shown;
    s_Shown.clear();
    PlayerLoopServices& services = InstallSeam<PlayerLoopServices>();
    services.getScreenSize = [](int& w, int& h) { w = 640, h = 480; };
    services.setMouseInsideWindow = [](bool inside) { s_Inside = inside; };
    // A request to hide the cursor, so that every visibility applied below has to be false.
    services.getCursorShowRequest = [] { return false; };
    services.setShowCursor = [](bool show) { s_Shown.push_back(show); };
    // On the 640 by 480 screen both 0 and the full width or height still count as inside. Half a
    // pixel beyond, as in -0.5 or 480.5, is outside.
    const struct
    {
        float x, y;
        bool inside;
    } cases[] = {{0, 0, true},       {640, 480, true}, {320, 200, true},
                 {-0.5f, 10, false}, {641, 10, false}, {10, 480.5f, false}};
    for (const auto& c : cases)
    {
        GetInputManager()->SetMousePosition(c.x, c.y);
        // Each call applies the visibility once, also when the flag equals that of the position
        // before, so six positions give six entries.
        PlayerUpdateCursorInsideWindow();
        EXPECT_EQ(s_Inside, c.inside) << c.x << ", " << c.y;
    }
    // The requested visibility is applied again after every change of the flag.
    EXPECT_EQ(s_Shown, std::vector<bool>(std::size(cases), false));
}

TEST_F(PlayerStepTest, SetupScreenReadsThePreferencesAndFallsBackToFullScreen640x480)
{
    static std::vector<std::string> s_Calls;
    s_Calls.clear();
    PlayerLoopServices& services = InstallSeam<PlayerLoopServices>();
    services.applyQualitySettings = [] { s_Calls.push_back("quality"); };
    // Width 1 stands for a resolution that the device refuses; any other width is accepted.
    services.setResolution = [](int w, int h, bool full, int refresh)
    {
        s_Calls.push_back(FormatToString("resolution %d %d %d %d", w, h, (int)full, refresh));
        return w != 1;
    };
    services.setShowCursor = [](bool show) { s_Calls.push_back(show ? "show" : "hide"); };
    services.setupBatchModeScreen = []
    {
        s_Calls.push_back("batch screen");
        return true;
    };

    // Run before the preferences are replaced, so the values are the fallbacks: 640 by 480, full
    // screen, refresh rate 0.
    EXPECT_TRUE(PlayerSetupScreen());
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"quality", "resolution 640 480 1 0", "show"}));

    static std::map<std::string, int> s_Prefs;
    s_Prefs = {{"Screenmanager Is Fullscreen mode", 0},
               {"Screenmanager Resolution Width", 1},
               {"Screenmanager Resolution Height", 600}};
    // A missing key has to give the caller's fallback, as the real lookup is expected to do.
    services.getPlayerPrefsInt = [](const char* key, int fallback)
    {
        auto found = s_Prefs.find(key);
        return found != s_Prefs.end() ? found->second : fallback;
    };
    s_Calls.clear();
    // The stored width of 1 makes setResolution fail. The failure is returned, yet the cursor is
    // still shown afterwards.
    EXPECT_FALSE(PlayerSetupScreen());
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"quality", "resolution 1 600 0 0", "show"}));

    s_Calls.clear();
    // Batch mode applies the quality settings too but touches neither resolution nor cursor.
    EXPECT_TRUE(PlayerSetupBatchModeScreen());
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"quality", "batch screen"}));
}

// ---------------------------------------------------------------------------
// The reproduction log

class PlayerReproductionTest : public PlayerWorldTest
{
protected:
    // The log is opened in the working directory, so the test folder is made the current one and
    // each test gets a log of its own.
    void SetUp() override
    {
        PlayerWorldTest::SetUp();
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
    }
    // Also runs after a test that stopped at an ASSERT, so an open log is closed here, before the
    // working directory changes back and the base cleans up.
    void TearDown() override
    {
        PlayerCloseReproductionLog();
        std::filesystem::current_path(m_Previous);
        PlayerWorldTest::TearDown();
    }
    // Call it only after the log is closed, so that everything written has reached the file. A
    // file that is not there gives an empty string.
    std::string LogText() const
    {
        std::ifstream in(JoinPath(m_Folder, "Reproduction.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path m_Previous;
};

TEST_F(PlayerReproductionTest, RecordedFramesReplayTheSameTimeAndInput)
{
    // Starts at -1 so that the seed 0 set by opening the log can be told from no call at all.
    static int s_Seed = -1;
    InstallSeam<PlayerLoopServices>().setScriptRandomSeed = [](int seed) { s_Seed = seed; };
    // Recording has to replace an existing file, not append to it.
    std::ofstream(JoinPath(m_Folder, "Reproduction.log")) << "stale text of an earlier run";

    PlayerOpenReproductionLog(kReproductionLogRecord);
    EXPECT_EQ(s_Seed, 0);
    EXPECT_TRUE(GetTimeManager()->IsReproductionMode());
    std::vector<double> recordedTimes;
    std::vector<bool> recordedKeys;
    const double advances[] = {0.0, 0.02, 0.031, 0.017};
    for (size_t i = 0; i < std::size(advances); i++)
    {
        TestClock::Advance(advances[i]);
        // The key alternates: up, down, up, down. A replay that is off by one frame would
        // therefore show the wrong state.
        GetInputManager()->SetKeyState('a', i % 2 == 1);
        PlayerStepFrame(true);
        recordedTimes.push_back(GetTimeManager()->GetCurTime());
        recordedKeys.push_back(GetInputManager()->GetKey('a'));
    }
    PlayerCloseReproductionLog();
    const std::string text = LogText();
    EXPECT_EQ(text.find("stale"), std::string::npos);
    EXPECT_EQ(text.substr(0, 5), "\nTime");
    // "EndOfFrame" has ten letters; the log must end with it and nothing after it.
    EXPECT_EQ(text.substr(text.size() - 10), "EndOfFrame");
    size_t frames = 0;
    // Every frame begins with this marker, so counting it counts the frames, four here.
    for (size_t at = text.find("\nTime"); at != std::string::npos; at = text.find("\nTime", at + 1))
        frames++;
    EXPECT_EQ(frames, std::size(advances));

    // A replay with a very different clock sees the recorded times; at the end of the log
    // live time takes over again.
    s_Seed = -1;
    // The last recorded frame left the key held, and without this reset the replay could show it
    // without reading it.
    GetInputManager()->ResetInputState();
    GetTimeManager()->ResetClocks();
    TestClock::Set(500.0);
    PlayerOpenReproductionLog(kReproductionLogReplay);
    EXPECT_EQ(s_Seed, 0);
    {
        LogCapture log;
        for (size_t i = 0; i < std::size(advances); i++)
        {
            // Still replaying before each recorded frame, and no longer after the last: the frame
            // that uses up the log also ends the replay.
            EXPECT_TRUE(PlayerIsReplayingReproduction());
            // Live time would move by a third of a second here because of the clamp, so the
            // recorded times can only come from the log.
            TestClock::Advance(3.0);
            PlayerStepFrame(true);
            EXPECT_NEAR(GetTimeManager()->GetCurTime(), recordedTimes[i], 1e-6) << "frame " << i;
            EXPECT_EQ(GetInputManager()->GetKey('a'), recordedKeys[i]) << "frame " << i;
        }
        // Reaching the end of the log is no error and must stay silent.
        EXPECT_EQ(log.Text(), "");
    }
    EXPECT_FALSE(PlayerIsReplayingReproduction());
}

TEST_F(PlayerReproductionTest, AFrameThatDoesNotEndWithEndOfFrameIsReportedAndReplayGoesOn)
{
    PlayerOpenReproductionLog(kReproductionLogRecord);
    PlayerStepFrame(true);
    TestClock::Advance(0.02);
    PlayerStepFrame(true);
    PlayerCloseReproductionLog();
    std::string text = LogText();
    const size_t first = text.find("EndOfFrame");
    ASSERT_NE(first, std::string::npos);
    // The replacement is ten characters long as well, so the second frame stays where it was.
    text.replace(first, 10, "NotTheEnd!");
    std::ofstream(JoinPath(m_Folder, "Reproduction.log"), std::ios::trunc) << text;

    GetTimeManager()->ResetClocks();
    PlayerOpenReproductionLog(kReproductionLogReplay);
    LogCapture log;
    PlayerStepFrame(true);
    EXPECT_TRUE(log.Contains("Error reading reproduce log. character "));
    EXPECT_TRUE(PlayerIsReplayingReproduction());
    // Cleared so that the silence of the second, intact frame can be checked by itself.
    log.Clear();
    PlayerStepFrame(true);
    EXPECT_EQ(log.Text(), "");
    EXPECT_FALSE(PlayerIsReplayingReproduction());
}

// The text stops within the first frame. Unlike a wrong end marker, this ends the replay at once,
// and the next frame runs on live time without a further message.
TEST_F(PlayerReproductionTest, ALogThatBreaksOffStopsTheReplay)
{
    std::ofstream(JoinPath(m_Folder, "Reproduction.log")) << "\nTime 0 0 0.02";
    PlayerOpenReproductionLog(kReproductionLogReplay);
    LogCapture log;
    PlayerStepFrame(true);
    EXPECT_TRUE(log.Contains("Error reading reproduce log"));
    EXPECT_FALSE(PlayerIsReplayingReproduction());
    log.Clear();
    PlayerStepFrame(true);
    EXPECT_EQ(log.Text(), "");
}

// ---------------------------------------------------------------------------
// Quitting

class PlayerQuitTest : public PlayerWorldTest
{
};

TEST_F(PlayerQuitTest, AQuitCancelledByAScriptKeepsTheGameRunningButStopsMoviesAndNetworking)
{
    MakeBehaviour("quitter");
    // Tracing the frame stages as well shows that quitting runs none of them.
    TraceEveryStage();
    TRACE_PLAYER(stopAllMovies);
    TRACE_PLAYER(networkDisconnect);
    TRACE_PLAYER(masterServerDisconnect);
    // Traced only to prove its absence: a cancelled quit must leave the platform input running.
    TRACE_PLAYER(shutdownPlatformInput);
    // Runs while the quit message is being sent, which is after the movies were stopped and before
    // the network is disconnected.
    PlayerLoopTestBehaviour::s_OnApplicationQuit = [](PlayerLoopTestBehaviour&)
    {
        GetInputManager()->SetShouldQuit(false); // Application.CancelQuit
    };
    Trace().clear();
    LogCapture log;
    // False tells the shell to go on with its loop.
    EXPECT_FALSE(PlayerCleanUpAndQuit(true, false));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"stopAllMovies", "quitter:OnApplicationQuit", "networkDisconnect",
                                                 "masterServerDisconnect"}));
    EXPECT_FALSE(PlayerIsPaused());
    EXPECT_FALSE(PlayerIsQuitRequested());
    EXPECT_NE(GetPersistentManagerPtr(), nullptr);
    EXPECT_FALSE(log.Contains("Cleanup player"));
}

TEST_F(PlayerQuitTest, AQuitRequestEndsTheLoopAfterTheCurrentFrameAndShutsDown)
{
    MakeBehaviour("game");
    PlayerLoopTestBehaviour::s_OnUpdate = [](PlayerLoopTestBehaviour&)
    {
        // Asked for in the third frame, which matches the count of three frames checked after the
        // loop.
        if (GetTimeManager()->GetFrameCount() == 3)
            GetInputManager()->SetShouldQuit(true); // Application.Quit
    };
    static bool s_InputShutDown = false;
    s_InputShutDown = false;
    InstallSeam<PlayerLoopServices>().shutdownPlatformInput = [] { s_InputShutDown = true; };

    // The shell's loop, without destroying the world (that ends the process's engine).
    LogCapture log;
    int frames = 0;
    for (;;)
    {
        TestClock::Advance(0.02);
        PlayerStepFrame(true);
        frames++;
        // The request is looked at only between frames, so the frame that made it runs to its end.
        if (PlayerIsQuitRequested() && PlayerCleanUpAndQuit(false, false))
            break;
        // Ends the test with a failure if the request is never seen, where the loop would
        // otherwise run forever.
        ASSERT_LT(frames, 10);
    }
    EXPECT_EQ(frames, 3);
    // The frame that asked to quit ran to its end; nothing ran after the quit message.
    std::vector<std::string> tail(Trace().end() - 3, Trace().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"game:Update", "game:LateUpdate", "game:OnApplicationQuit"}));
    EXPECT_TRUE(log.Contains("Cleanup player\n"));
    EXPECT_TRUE(s_InputShutDown);
    // The persistent manager is gone even though the world was left standing.
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
    EXPECT_TRUE(PlayerIsPaused());
}

TEST_F(PlayerQuitTest, QuittingBeforeTheEngineStartedSendsNothing)
{
    MakeBehaviour("early");
    // Without the player settings the engine counts as not started. Preparing to quit then
    // succeeds but neither sets the quit flag nor sends a message.
    UnpersistAndDeleteObject(GetManagerByIndex(ManagerTable::kPlayerSettings));
    EXPECT_TRUE(PlayerPrepareQuit());
    EXPECT_FALSE(GetInputManager()->ShouldQuit());
    EXPECT_TRUE(Trace().empty());
}

using PlayerQuitDeathTest = PlayerQuitTest;

// Destroying the world ends the engine for good, so it runs in a child process that
// reports what it saw through its exit status.
TEST_F(PlayerQuitDeathTest, ShutdownDestroysEveryObjectAndClosesTheDataFiles)
{
    // The "fast" style forks without starting the program anew, so the child goes on with the
    // objects made here.
    GTEST_FLAG_SET(death_test_style, "fast");
    MakeBehaviour("a");
    // Inactive, so it must be destroyed like the other but hear nothing of the quit.
    MakeBehaviour("b")->GetGameObject()->Deactivate();
    // Each check owns one bit of the exit status, so a failure tells which ones went wrong: 6
    // would mean that objects were left (2) and that the persistent manager still existed (4). The
    // child leaves through _exit, which skips exit handlers and static destructors that would run
    // after the engine is gone.
    EXPECT_EXIT(
        {
            static int s_ScriptRuntimeCleanups = 0;
            InstallSeam<PlayerLoopServices>().cleanupScriptRuntime = [] { s_ScriptRuntimeCleanups++; };
            const bool quit = PlayerCleanUpAndQuit(true, false);
            int status = 0;
            if (!quit)
                status |= 1;
            if (Object::FindAllDerivedObjects(ClassID_Object, nullptr) != 0)
                status |= 2;
            if (GetPersistentManagerPtr() != nullptr)
                status |= 4;
            if (s_ScriptRuntimeCleanups != 1)
                status |= 8;
            // Only the active game object heard of the quit.
            if (PlayerTestEvents() != std::vector<std::string>{"a:OnApplicationQuit"})
                status |= 16;
            _exit(status);
        },
        testing::ExitedWithCode(0), "");
}
} // namespace
