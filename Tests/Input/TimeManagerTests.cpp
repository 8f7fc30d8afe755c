#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Common/TestClock.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// A time manager on a clock that moves only when the test says so. The clock starts at 0,
// so its readings are the fake values themselves.
class TimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Time = new TimeManager(); }
    void TearDown() override { UnpersistAndDeleteObject(m_Time); }

    // Resets with a time scale and runs the two frames that do not follow real time.
    void ResetAndSkipStartFrames(float timeScale)
    {
        m_Time->SetStoredSettings(0.02f, timeScale);
        m_Time->ResetClocks();
        m_Time->Update();
        m_Time->Update();
    }
    void Frame(double realSeconds)
    {
        m_Clock.Advance(realSeconds);
        m_Time->Update();
    }

    TestClock m_Clock;
    TimeManager* m_Time = nullptr;
};

TEST_F(TimeManagerTest, FirstFramesAfterResetIgnoreRealTime)
{
    for (float scale : {1.0f, 2.5f})
    {
        SCOPED_TRACE(scale);
        m_Time->SetStoredSettings(0.02f, scale);
        m_Time->ResetClocks();
        m_Clock.Advance(5.0);

        m_Time->Update();
        EXPECT_EQ(m_Time->GetCurTime(), 0.0);
        EXPECT_EQ(m_Time->GetDeltaTime(), 0.02f);
        EXPECT_EQ(m_Time->GetInvDeltaTime(), 50.0f);
        EXPECT_EQ(m_Time->GetFrameCount(), 1);

        m_Clock.Advance(5.0);
        m_Time->Update();
        const float step = 0.02f * scale;
        EXPECT_EQ(m_Time->GetCurTime(), (double)step);
        EXPECT_EQ(m_Time->GetDeltaTime(), step);
        // The smoothed delta starts from 0, so it takes the first delta whole.
        EXPECT_EQ(m_Time->GetSmoothDeltaTime(), step);
        EXPECT_EQ(m_Time->GetFrameCount(), 2);
        EXPECT_EQ(m_Time->GetRenderFrameCount(), 2);

        // From here on real time counts, measured from the previous frame.
        const double before = m_Time->GetCurTime();
        Frame(0.05);
        EXPECT_NEAR(m_Time->GetCurTime() - before, 0.05 * scale, 1e-6);
        EXPECT_EQ(m_Time->GetSmoothDeltaTime(), 0.2f * m_Time->GetDeltaTime() + 0.8f * step);
    }
}

TEST_F(TimeManagerTest, PauseChangeGivesOneDefaultStep)
{
    ResetAndSkipStartFrames(3.0f);
    const double before = m_Time->GetCurTime();
    m_Time->UseDefaultStepNextFrame();
    Frame(100.0); // the paused time does not count
    EXPECT_EQ(m_Time->GetCurTime(), before + (double)(0.02f * 3.0f));
    const double after = m_Time->GetCurTime();
    Frame(0.1);
    EXPECT_NEAR(m_Time->GetCurTime() - after, 0.3, 1e-6);
}

TEST_F(TimeManagerTest, FrameTimeIsClamped)
{
    struct Case
    {
        float scale;
        double realSeconds;
        double expectedAdvance;
    };
    const Case cases[] = {
        {1.0f, 2.0, (double)0.33333334f},
        {3.0f, 2.0, (double)(0.33333334f * 3.0f)},
        // The lower clamp is not scaled.
        {1.0f, 0.000001, (double)0.00001f},
        {5.0f, 0.0, (double)0.00001f},
        {2.0f, 0.05, (double)((float)0.05 * 2.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " real " << c.realSeconds);
        ResetAndSkipStartFrames(c.scale);
        Frame(0.05);
        const double before = m_Time->GetCurTime();
        Frame(c.realSeconds);
        EXPECT_NEAR(m_Time->GetCurTime() - before, c.expectedAdvance, 1e-9);
        EXPECT_EQ(m_Time->GetDeltaTime(), (float)(m_Time->GetCurTime() - before));

        // The next frame measures from the end of the clamped one: time lost is not made up.
        const double afterClamp = m_Time->GetCurTime();
        Frame(0.04);
        EXPECT_NEAR(m_Time->GetCurTime() - afterClamp, 0.04 * c.scale, 1e-6);
    }
}

TEST_F(TimeManagerTest, UnscaledFrameTakesTheClockItself)
{
    ResetAndSkipStartFrames(1.0f);
    Frame(0.05);
    Frame(0.0173);
    // Game time is the clock minus the zero reference, exactly. The reference was last set
    // by the default-step frame, which ended at game time 0.02 with the clock at 0.
    const double zeroReference = 0.0 - (double)0.02f;
    EXPECT_EQ(m_Time->GetCurTime(), m_Clock.Now() - zeroReference);
    EXPECT_EQ(m_Time->GetInvDeltaTime(), 1.0f / m_Time->GetDeltaTime());
}

TEST_F(TimeManagerTest, CaptureFramerateReplacesRealTime)
{
    m_Time->SetStoredSettings(0.02f, 2.0f);
    m_Time->ResetClocks();
    m_Time->SetCaptureFramerate(25);
    const float step = (1.0f / 25.0f) * 2.0f;
    // It wins over the first-frame flag, which stays set for later.
    double expected = 0.0;
    for (double real : {0.0, 3.0, 0.001})
    {
        Frame(real);
        expected += (double)step;
        EXPECT_NEAR(m_Time->GetCurTime(), expected, 1e-12);
    }
    EXPECT_NEAR(m_Time->GetDeltaTime(), 0.08f, 1e-7);

    m_Time->SetCaptureFramerate(0);
    const double held = m_Time->GetCurTime();
    Frame(1.0);
    EXPECT_EQ(m_Time->GetCurTime(), held);
}

TEST_F(TimeManagerTest, FixedStepsCatchUpWithTheFrame)
{
    // The first frame after a reset (time 0) runs exactly one step, at fixed time 0.
    m_Time->Update();
    ASSERT_TRUE(m_Time->AdvanceFixedStep());
    EXPECT_EQ(m_Time->GetFixedCurTime(), 0.0);
    EXPECT_TRUE(m_Time->IsUsingFixedTimeStep());
    EXPECT_FALSE(m_Time->AdvanceFixedStep());
    EXPECT_FALSE(m_Time->IsUsingFixedTimeStep());

    // A 0.05 s frame at a 0.02 s fixed step: steps at 0.02 and 0.04, the fixed time stays
    // at 0.04 for the next frame. While a step runs, readers see fixed time.
    m_Time->SetCaptureFramerate(20);
    m_Time->Update();
    ASSERT_NEAR(m_Time->GetCurTime(), 0.05, 1e-9);
    std::vector<double> stepTimes;
    while (m_Time->AdvanceFixedStep())
    {
        stepTimes.push_back(m_Time->GetFixedCurTime());
        EXPECT_EQ(m_Time->GetCurTime(), m_Time->GetFixedCurTime());
        EXPECT_EQ(m_Time->GetDeltaTime(), 0.02f);
        EXPECT_EQ(m_Time->GetInvDeltaTime(), 1.0f / 0.02f);
        ASSERT_LT(stepTimes.size(), 10u);
    }
    ASSERT_EQ(stepTimes.size(), 2u);
    EXPECT_NEAR(stepTimes[0], 0.02, 1e-9);
    EXPECT_NEAR(stepTimes[1], 0.04, 1e-9);
    EXPECT_EQ(m_Time->GetFixedCurTime(), stepTimes[1]);
    EXPECT_NEAR(m_Time->GetCurTime(), 0.05, 1e-9);
    EXPECT_EQ(m_Time->GetFixedTimeState().m_LastFrameTime, stepTimes[0]);
}

// A step that is not finite, not positive, or absurdly small or large is refused with an
// error and the step in use stays: +inf would stop FixedUpdate and physics for good, 1e-6
// would run over a million steps in one frame.
TEST_F(TimeManagerTest, FixedStepOutsideItsRangeIsRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        bool accepted;
    };
    const Case cases[] = {{0.0f, false},   {-0.02f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
                          {inf, false},    {-inf, false},   {1e30f, false},
                          {1e-6f, false},  {1e-5f, false},  {10.5f, false},
                          {0.0001f, true}, {10.0f, true},   {0.005f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        LogCapture log;
        ASSERT_TRUE(m_Time->SetFixedDeltaTime(0.01f));
        EXPECT_EQ(m_Time->SetFixedDeltaTime(c.value), c.accepted);
        const float expected = c.accepted ? c.value : 0.01f;
        EXPECT_EQ(m_Time->GetFixedDeltaTime(), expected);
        EXPECT_EQ(m_Time->GetFixedTimeState().m_InvDeltaTime, 1.0f / expected);
        EXPECT_EQ(log.Count("Fixed time step must be between 0.0001 and 10 seconds"), c.accepted ? 0u : 1u)
            << log.Text();
    }

    // A stored value goes through the same check when applied.
    LogCapture log;
    m_Time->SetStoredSettings(-1.0f, 1.0f);
    m_Time->OnAfterLoad(1);
    m_Time->ResetClocks();
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 0.005f);
    EXPECT_EQ(log.Count("Fixed time step must be between"), 2u);

    // So the fixed-step loop always ends, after the steps the frame needs.
    ASSERT_TRUE(m_Time->SetFixedDeltaTime(0.01f));
    m_Time->SetCaptureFramerate(1);
    m_Time->Update();
    int steps = 0;
    while (m_Time->AdvanceFixedStep() && steps < 1000)
        steps++;
    EXPECT_EQ(steps, 101);
}

// The time manager of a data file with a step that would stop or swamp the fixed steps:
// the file loads, the step is reported once and the default step drives the fixed updates.
TEST_F(TimeManagerTest, DataFileWithABadFixedStepKeepsTheDefaultStep)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float stored : {inf, 1e-6f, std::numeric_limits<float>::quiet_NaN(), 1e30f})
    {
        SCOPED_TRACE(stored);
        TempFolder folder("time-data");
        {
            TimeManager* authored = new TimeManager();
            authored->SetStoredSettings(stored, 1.0f);
            DataFileWriter writer;
            writer.AddObject(*authored, 1);
            ASSERT_TRUE(writer.WriteToFile(folder / "mainData"));
            UnpersistAndDeleteObject(authored);
        }
        PersistentManager* files = new PathNamePersistentManager(folder.Path(), 0, 2);
        LogCapture log;
        TimeManager* loaded =
            dynamic_object_cast<TimeManager>(ResolveInstanceID(files->FindOrAllocateInstanceID("mainData", 1)));
        ASSERT_NE(loaded, nullptr);
        loaded->ResetClocks();
        EXPECT_EQ(log.Count("Fixed time step must be between"), 2u) << log.Text(); // after load and at reset
        EXPECT_FALSE(log.Contains("is corrupted"));
        EXPECT_EQ(loaded->GetFixedDeltaTime(), 0.02f);

        // Frame 1 (time 0) runs one step, frame 2 (the default 0.02 s) one more, a 0.1 s frame five.
        int steps = 0;
        for (double real : {0.0, 0.0, 0.1})
        {
            m_Clock.Advance(real);
            loaded->Update();
            while (loaded->AdvanceFixedStep() && steps < 100)
                steps++;
        }
        EXPECT_EQ(steps, 7);
        UnpersistAndDeleteObject(loaded);
        delete files;
    }
}

// However far the frame time runs ahead, one frame runs at most 2000 fixed steps; the time
// they did not cover is dropped in whole steps, and the next frame steps as usual.
TEST_F(TimeManagerTest, FixedStepsPerFrameAreCapped)
{
    ASSERT_TRUE(m_Time->SetFixedDeltaTime(0.0001f));
    ResetAndSkipStartFrames(1.0f);
    ASSERT_TRUE(m_Time->SetFixedDeltaTime(0.0001f));
    while (m_Time->AdvanceFixedStep())
    {
    }
    m_Time->SetTimeScale(99.0f);
    Frame(0.3); // 29.7 s of game time: 297,000 steps of 0.1 ms
    int steps = 0;
    while (m_Time->AdvanceFixedStep() && steps < 1000000)
        steps++;
    EXPECT_EQ(steps, 2000);
    const double lag = m_Time->GetCurTime() - m_Time->GetFixedCurTime();
    EXPECT_GE(lag, 0.0);
    EXPECT_LT(lag, 0.0001 + 1e-9);
    EXPECT_FALSE(m_Time->IsUsingFixedTimeStep());

    m_Time->SetTimeScale(1.0f);
    Frame(0.01);
    steps = 0;
    while (m_Time->AdvanceFixedStep() && steps < 1000000)
        steps++;
    EXPECT_NEAR(steps, 100, 1);

    // The longest frame the clamp lets through at the default step runs its 16 or 17 steps.
    ASSERT_TRUE(m_Time->SetFixedDeltaTime(0.02f));
    Frame(5.0);
    steps = 0;
    while (m_Time->AdvanceFixedStep() && steps < 1000000)
        steps++;
    EXPECT_GE(steps, 16);
    EXPECT_LE(steps, 17);
}

// A stored scale that would poison or reverse the clock is refused when loaded, and the
// default scale stays; a stored 0 (a paused start) is taken.
TEST_F(TimeManagerTest, StoredTimeScaleMustBeFiniteAndNotNegative)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float stored;
        bool accepted;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), false},
                          {inf, false},
                          {-inf, false},
                          {-0.5f, false},
                          {0.0f, true},
                          {2.5f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        TimeManager* time = new TimeManager();
        LogCapture log;
        time->SetStoredSettings(0.02f, c.stored);
        time->OnAfterLoad(1);
        EXPECT_EQ(time->GetTimeScale(), c.accepted ? c.stored : 1.0f);
        EXPECT_EQ(log.Count("Stored time scale must be a finite value of 0 or more"), c.accepted ? 0u : 1u)
            << log.Text();

        // The clocks keep a usable scale: time still moves forward by finite steps.
        time->ResetClocks();
        time->Update();
        time->Update();
        EXPECT_TRUE(std::isfinite(time->GetCurTime()));
        EXPECT_NEAR(time->GetCurTime(), 0.02 * (c.accepted ? c.stored : 1.0f), 1e-6);
        UnpersistAndDeleteObject(time);
    }
}

TEST_F(TimeManagerTest, TimeScaleRange)
{
    struct Case
    {
        float value;
        bool accepted;
    };
    const Case cases[] = {{0.005f, false}, {0.01f, true}, {99.9f, true}, {100.0f, false},
                          {-1.0f, false},  {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        LogCapture log;
        m_Time->SetTimeScale(1.0f);
        m_Time->SetTimeScale(c.value);
        EXPECT_EQ(m_Time->GetTimeScale(), c.accepted ? c.value : 1.0f);
        EXPECT_EQ(log.Contains("Time.timeScale is out of range. Needs to be between 0.01 and 100."), !c.accepted);
        if (!c.accepted)
        {
            EXPECT_TRUE(log.Contains("Runtime/Input/TimeManager")) << log.Text();
        }
        // The stored setting is not the run-time scale.
        EXPECT_EQ(m_Time->GetTimeScaleSetting(), 1.0f);
    }
}

TEST_F(TimeManagerTest, StoredSettingsApplyAfterLoad)
{
    m_Time->SetStoredSettings(0.05f, 0.5f);
    EXPECT_EQ(m_Time->GetTimeScale(), 1.0f);
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 0.02f);
    m_Time->OnAfterLoad(1);
    EXPECT_EQ(m_Time->GetTimeScale(), 0.5f);
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 0.05f);
    EXPECT_EQ(m_Time->GetFixedTimeState().m_SmoothDeltaTime, 0.05f);
    EXPECT_EQ(m_Time->GetFixedTimeState().m_InvDeltaTime, 1.0f / 0.05f);
    // The setter changes the run-time step only.
    m_Time->SetFixedDeltaTime(0.01f);
    EXPECT_EQ(m_Time->GetFixedTimestepSetting(), 0.05f);
}

TEST_F(TimeManagerTest, RealtimeAndLevelLoadTime)
{
    m_Clock.Set(7.0);
    m_Time->ResetClocks();
    m_Clock.Set(9.5);
    EXPECT_EQ(m_Time->GetRealtimeSinceStartup(), 2.5);

    ResetAndSkipStartFrames(1.0f);
    Frame(0.1);
    m_Time->ResetLevelLoadTime();
    EXPECT_EQ(m_Time->GetTimeSinceLevelLoad(), 0.0f);
    Frame(0.1);
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.1f, 1e-6);

    // While a reproduction log runs, real time is the recorded value of the frame.
    m_Time->SetReproductionMode(true);
    const double recorded = m_Time->GetRecordedRealtime();
    m_Clock.Advance(3.0);
    EXPECT_EQ(m_Time->GetRealtimeSinceStartup(), recorded);
    EXPECT_EQ(m_Time->GetRealtimeSinceStartup(), recorded);
}

} // namespace

namespace
{
TEST_F(TimeManagerTest, StoredForm)
{
    TypeTree tree;
    BuildClassTypeTree(*m_Time, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "TimeManager");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    const char* names[] = {"Fixed Timestep", "m_TimeScale"};
    size_t i = 0;
    for (const TypeTree& field : tree.m_Children)
    {
        EXPECT_EQ(field.m_Name, names[i++]);
        EXPECT_EQ(field.m_Type, "float");
        EXPECT_EQ(field.m_ByteSize, 4);
        EXPECT_EQ(field.m_MetaFlag, 0x800);
    }

    // Eight bytes, in field order; reading fills the stored values and applies nothing.
    m_Time->SetStoredSettings(0.01f, 2.0f);
    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    m_Time->TransferFields(writer);
    ASSERT_EQ(writeCursor.End(), 8);
    float stored[2];
    std::memcpy(stored, bytes.data(), 8);
    EXPECT_EQ(stored[0], 0.01f);
    EXPECT_EQ(stored[1], 2.0f);

    TimeManager* loaded = new TimeManager();
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    loaded->TransferFields(reader);
    EXPECT_EQ(loaded->GetFixedTimestepSetting(), 0.01f);
    EXPECT_EQ(loaded->GetTimeScaleSetting(), 2.0f);
    EXPECT_EQ(loaded->GetFixedDeltaTime(), 0.02f);
    EXPECT_EQ(loaded->GetTimeScale(), 1.0f);
    loaded->OnAfterLoad(1);
    EXPECT_EQ(loaded->GetFixedDeltaTime(), 0.01f);
    EXPECT_EQ(loaded->GetTimeScale(), 2.0f);
    UnpersistAndDeleteObject(loaded);
}
} // namespace
