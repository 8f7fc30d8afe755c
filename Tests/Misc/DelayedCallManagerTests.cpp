#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TestClock.h"

namespace
{
typedef DelayedCallManager DCM;

// What the callbacks saw, in order.
std::vector<std::string> gRan;

// User data of a test call: a name and how often it was released.
struct Call
{
    std::string name;
    int cleanups = 0;
    // What the callback does besides recording itself.
    void (*action)(Call& self, Object* object) = nullptr;
    Call* other = nullptr;
};

void Record(Object* object, void* userData)
{
    Call& call = *static_cast<Call*>(userData);
    gRan.push_back(call.name);
    if (call.action != nullptr)
        call.action(call, object);
}
void Release(void* userData)
{
    static_cast<Call*>(userData)->cleanups++;
}
void OtherCallback(Object*, void* userData)
{
    gRan.push_back("other:" + static_cast<Call*>(userData)->name);
}

// A delayed-call manager over a time manager whose frames last exactly 0.1 s.
class DelayedCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gRan.clear();
        m_Time = new TimeManager();
        m_Time->SetCaptureFramerate(10);
        SetManagerByIndex(ManagerTable::kTimeManager, m_Time);
        m_Calls = new DelayedCallManager();
        SetManagerByIndex(ManagerTable::kDelayedCallManager, m_Calls);
        m_Target = new EditorExtension();
    }
    void TearDown() override
    {
        if (m_Calls != nullptr)
            UnpersistAndDeleteObject(m_Calls);
        if (m_Target != nullptr)
            UnpersistAndDeleteObject(m_Target);
        UnpersistAndDeleteObject(m_Time);
    }

    void Schedule(Call& call, float delay, int mode, float rate = 0.0f)
    {
        m_Calls->ScheduleCall(&Record, m_Target->GetInstanceID(), delay, &call, rate, &Release, mode);
    }
    // One pass; answers what ran in it.
    std::vector<std::string> Pass(int mask)
    {
        gRan.clear();
        m_Calls->Update(mask);
        return gRan;
    }
    typedef std::vector<std::string> Names;

    TestClock m_Clock;
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    EditorExtension* m_Target = nullptr;
};

TEST_F(DelayedCallTest, StartUpCallsRunInDueOrderInTheRightPasses)
{
    Call start{"Start"}, awake{"Awake"}, zero{"zero"}, later{"later"};
    m_Time->Update();
    Schedule(later, 0.15f, 7);
    Schedule(zero, 0.0f, 7);
    Schedule(start, -10.0f, 7);
    Schedule(awake, -1000.0f, 7);

    EXPECT_EQ(Pass(DCM::kAfterLoadingCompleted), Names{});
    EXPECT_EQ(Pass(DCM::kEndOfFrame), Names{});
    EXPECT_EQ(Pass(DCM::kRunStartupFrame), (Names{"Awake", "Start", "zero"}));
    for (Call* c : {&start, &awake, &zero})
        EXPECT_EQ(c->cleanups, 1);

    m_Time->Update();
    EXPECT_EQ(Pass(DCM::kRunFixedFrameRate), Names{});
    m_Time->Update();
    EXPECT_EQ(Pass(DCM::kRunDynamicFrameRate), Names{"later"});
    EXPECT_EQ(later.cleanups, 1);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u);
}

TEST_F(DelayedCallTest, EqualDueTimesKeepQueueOrder)
{
    Call a{"a"}, b{"b"}, c{"c"};
    Schedule(a, 0.25f, 2);
    Schedule(b, 0.25f, 2);
    Schedule(c, 0.25f, 2);
    for (int i = 0; i < 3; i++)
        m_Time->Update();
    EXPECT_EQ(Pass(2), (Names{"a", "b", "c"}));
}

TEST_F(DelayedCallTest, WaitForNextFrame)
{
    Call now{"now"}, next{"next"};
    m_Time->Update();
    Schedule(now, 0.0f, DCM::kRunDynamicFrameRate);
    Schedule(next, 0.0f, DCM::kRunDynamicFrameRate | DCM::kWaitForNextFrame);
    EXPECT_EQ(Pass(2), Names{"now"});
    EXPECT_EQ(Pass(2), Names{});
    m_Time->Update();
    EXPECT_EQ(Pass(2), Names{"next"});
}

TEST_F(DelayedCallTest, CallQueuedDuringAPassWaitsForTheNextPass)
{
    // Like a coroutine that yields every pass: it queues itself again with delay 0.
    // The copy lands ahead of the walk (after "fixed", due at the same time), so only the
    // pass stamp keeps it from running again at once.
    Call self{"self"}, fixed{"fixed"};
    self.action = [](Call& me, Object* object) {
        if (gRan.size() < 10)
            GetDelayedCallManager()->ScheduleCall(&Record, object->GetInstanceID(), 0.0f, &me, 0.0f, &Release, 2);
    };
    Schedule(self, -2.0f, 2);
    Schedule(fixed, -1.0f, DCM::kRunFixedFrameRate);
    for (int pass = 0; pass < 3; pass++)
        EXPECT_EQ(Pass(2), Names{"self"});
    EXPECT_EQ(self.cleanups, 3);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 2u);
    m_Calls->ClearAll();
    EXPECT_EQ(self.cleanups, 4);
}

TEST_F(DelayedCallTest, RepeatingCallRunsOncePerPassAndAdvancesByItsRate)
{
    Call tick{"tick"};
    Schedule(tick, 0.5f, 3, 0.5f);
    for (int i = 0; i < 22; i++)
        m_Time->Update(); // 2.2 s: four runs are due at once
    std::vector<size_t> runsPerPass;
    for (int pass = 0; pass < 5; pass++)
        runsPerPass.push_back(Pass(1).size());
    EXPECT_EQ(runsPerPass, (std::vector<size_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(tick.cleanups, 0);
    EXPECT_TRUE(m_Calls->IsCallQueued(m_Target->GetInstanceID(), &Record));
    // Now due at 2.5.
    for (int i = 0; i < 3; i++)
        m_Time->Update();
    EXPECT_EQ(Pass(1).size(), 1u);
    m_Calls->ClearAll();
    EXPECT_EQ(tick.cleanups, 1);
}

TEST_F(DelayedCallTest, RepeatCopyAheadOfTheCursorRunsAgain)
{
    // tick (due 0.5, rate 0.5) runs, and its copy (due 1.0) goes behind "b" (also due 1.0),
    // which the cursor points at: the walk reaches the copy again in the same pass.
    Call tick{"tick"}, b{"b"};
    Schedule(tick, 0.5f, 2, 0.5f);
    Schedule(b, 1.0f, 2);
    for (int i = 0; i < 12; i++)
        m_Time->Update();
    EXPECT_EQ(Pass(2), (Names{"tick", "b", "tick"}));
    m_Calls->ClearAll();
}

TEST_F(DelayedCallTest, GoneTargetIsDroppedAndReleased)
{
    Call call{"call"}, none{"none"};
    Schedule(call, 0.3f, 2);
    m_Calls->ScheduleCall(&Record, 0, 0.0f, &none, 0.0f, &Release, 2);
    UnpersistAndDeleteObject(m_Target);
    m_Target = nullptr;
    EXPECT_EQ(call.cleanups, 0);
    m_Time->Update();
    EXPECT_EQ(Pass(2), Names{});
    EXPECT_EQ(none.cleanups, 1); // no target at all
    EXPECT_EQ(call.cleanups, 0); // not due yet
    for (int i = 0; i < 3; i++)
        m_Time->Update();
    EXPECT_EQ(Pass(2), Names{});
    EXPECT_EQ(call.cleanups, 1);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u);
}

TEST_F(DelayedCallTest, CancellingTheRecordUnderTheCursorIsSafe)
{
    // "a" cancels "b", which the pass would visit next; the walk goes on with "c".
    Call a{"a"}, b{"b"}, c{"c"};
    a.other = &b;
    a.action = [](Call& me, Object* object) {
        GetDelayedCallManager()->CancelCalls(object->GetInstanceID(), &Record,
                                            [](void* data, void* arg) { return data == arg; }, me.other);
    };
    Schedule(a, -3.0f, 2);
    Schedule(b, -2.0f, 2);
    Schedule(c, -1.5f, 2);
    EXPECT_EQ(Pass(2), (Names{"a", "c"}));
    EXPECT_EQ(b.cleanups, 1);
    EXPECT_EQ(a.cleanups, 1);
    EXPECT_EQ(c.cleanups, 1);

    // Clearing everything from inside a pass ends the pass.
    Call clear{"clear"}, after{"after"};
    clear.action = [](Call&, Object*) { GetDelayedCallManager()->ClearAll(); };
    Schedule(clear, -2.0f, 2, 1.0f);
    Schedule(after, -1.5f, 2);
    EXPECT_EQ(Pass(2), Names{"clear"});
    EXPECT_EQ(clear.cleanups, 1);
    EXPECT_EQ(after.cleanups, 1);
}

TEST_F(DelayedCallTest, QueriesAndCancellation)
{
    const SInt32 id = m_Target->GetInstanceID();
    Call x{"x"}, y{"y"}, z{"z"};
    Schedule(x, 5.0f, 2);
    Schedule(y, 5.0f, 2);
    m_Calls->ScheduleCall(&OtherCallback, id, 5.0f, &z, 0.0f, &Release, 2);
    ShouldCancelCall* isArg = [](void* data, void* arg) { return data == arg; };
    ShouldCancelCall* nothing = [](void*, void*) { return false; };

    EXPECT_TRUE(m_Calls->IsCallQueued(id, &Record));
    EXPECT_TRUE(m_Calls->IsCallQueued(id, &Record, isArg, &y));
    EXPECT_FALSE(m_Calls->IsCallQueued(id, &Record, isArg, &z));
    EXPECT_FALSE(m_Calls->IsCallQueued(id - 2, &Record));

    m_Calls->CancelCalls(id, &Record, nothing, nullptr);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 3u);
    m_Calls->CancelCalls(id, &Record, isArg, &x);
    EXPECT_EQ(x.cleanups, 1);
    EXPECT_FALSE(m_Calls->IsCallQueued(id, &Record, isArg, &x));
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 2u);

    m_Calls->CancelCallsOfEither(id, &Record, &OtherCallback);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u);
    EXPECT_EQ(y.cleanups, 1);
    EXPECT_EQ(z.cleanups, 1);
    EXPECT_EQ(x.cleanups, 1);
}

TEST_F(DelayedCallTest, DestructionReleasesEveryCallOnce)
{
    Call a{"a"}, b{"b"};
    Schedule(a, 1.0f, 32);
    Schedule(b, 1.0f, 2, 0.5f);
    m_Calls->ScheduleCall(&Record, m_Target->GetInstanceID(), 1.0f, nullptr, 0.0f, &Release, 2);
    m_Calls->ScheduleCall(&Record, m_Target->GetInstanceID(), 1.0f, &a, 0.0f, nullptr, 2);
    UnpersistAndDeleteObject(m_Calls);
    m_Calls = nullptr;
    EXPECT_EQ(GetDelayedCallManager(), nullptr);
    EXPECT_EQ(a.cleanups, 1);
    EXPECT_EQ(b.cleanups, 1);
}

TEST_F(DelayedCallTest, NotANumberIsRefused)
{
    LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Call a{"a"}, b{"b"}, c{"c"}, ok{"ok"}, never{"never"};
    Schedule(a, nan, 2);
    Schedule(b, 0.0f, 2, nan);
    Schedule(c, -inf, 2, inf); // would be due at -inf + inf after its first run
    Schedule(ok, -inf, 2);
    Schedule(never, inf, 2);
    EXPECT_EQ(log.Count("Delayed call refused"), 3u);
    // The queue owns the user data from the call on, so a refused call releases it at once.
    EXPECT_EQ(a.cleanups, 1);
    EXPECT_EQ(b.cleanups, 1);
    EXPECT_EQ(c.cleanups, 1);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 2u);
    EXPECT_EQ(Pass(2), Names{"ok"});
    m_Calls->ClearAll();
    EXPECT_EQ(never.cleanups, 1);
}

TEST_F(DelayedCallTest, DueTimesKeepPrecisionLateInTheGame)
{
    // Ten hours in, a float due time would round a 1 ms delay to "now".
    TimeManager::TimeHolder late = m_Time->GetDynamicTimeState();
    late.m_CurFrameTime = 36000.0;
    m_Time->SetReplayedFrameTime(late, 36000.0);
    Call soon{"soon"};
    Schedule(soon, 0.001f, 2);
    EXPECT_EQ(Pass(2), Names{});
    late.m_CurFrameTime = 36000.002;
    m_Time->SetReplayedFrameTime(late, 36000.002);
    EXPECT_EQ(Pass(2), Names{"soon"});
}
} // namespace

namespace
{
TEST_F(DelayedCallTest, FixedStepPassesSeeFixedTime)
{
    // A 0.05 s frame after a first frame at time 0: fixed steps at 0, 0.02 and 0.04. A call
    // due at 0.03 runs after the step at 0.04, not after the one at 0.02, although the frame
    // time is already 0.05.
    m_Time->SetCaptureFramerate(0);
    m_Time->Update();
    while (m_Time->AdvanceFixedStep())
        m_Calls->Update(DCM::kRunFixedFrameRate);
    Call call{"call"};
    Schedule(call, 0.03f, DCM::kRunFixedFrameRate);
    m_Time->SetCaptureFramerate(20);
    m_Time->Update();
    std::vector<float> ranAt;
    while (m_Time->AdvanceFixedStep())
    {
        if (!Pass(DCM::kRunFixedFrameRate).empty())
            ranAt.push_back(m_Time->GetFixedTime());
    }
    ASSERT_EQ(ranAt.size(), 1u);
    EXPECT_NEAR(ranAt[0], 0.04f, 1e-6f);
}
} // namespace
