/*
 * Runs script coroutines through a hand-driven frame loop and checks when they resume, what ends
 * them and that their native records go away. A test makes a behaviour by class name, calls Frame
 * to move the clock and run the passes, then compares the text the scripts wrote to the journal.
 * Reading the journal also empties it, so an expectation covers just what ran since the last read.
 * Record counts are static and shared by the tests, so a coroutine left running by one would
 * disturb the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{
const char* const kCoroutineScriptsIdentifier = "Assembly - Coroutines";

// The engine assembly and the coroutine scripts in a fresh domain, the managers a frame
// needs, a clock the test moves, and a frame loop in the player's pass order.
class CoroutineWorld : public monotest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        m_Clock = std::make_unique<TestClock>(0.0);
        StartWorld("Managed/CoroutineScripts.dll", kCoroutineScriptsIdentifier);
        // The counts outlive a test's world, so checking before anything starts puts the failure
        // down to an earlier test instead of this one.
        ASSERT_EQ(InUse(), 0u) << "an earlier test left a coroutine running";
    }

    // A game object of the class's name with a transform and one script behaviour.
    MonoBehaviour* Make(const std::string& className) { return AddScriptBehaviour(*MakeGameObject(className), className); }

    // One player frame, the clock moved by step first; the end-of-frame pass last.
    void Frame(double step = 0.02)
    {
        // The time moves before the passes run, so a wait that falls due within this step can
        // resume in this very frame.
        TestClock::Advance(step);
        ScriptWorldTest::Frame();
        // Has to come after the base frame, as an end-of-frame wait must resume later than Update
        // in the same frame.
        m_Calls->Update(DelayedCallManager::kEndOfFrame);
    }

    // The runtime copies as many bytes as the managed field has, with no check against T, so T
    // must match the field's size. That is why destroySelf is set with an explicit UInt8: its int
    // literals would otherwise make T an int. A missing field fails the test but leaves only this
    // helper, and the caller goes on.
    template <class T> void SetField(MonoBehaviour* behaviour, const char* name, T value)
    {
        MonoClassField* field = mono_class_get_field_from_name(behaviour->GetClass(), name);
        ASSERT_NE(field, nullptr) << name;
        mono_field_set_value(behaviour->GetInstance(), field, &value);
    }

    // For fields of reference type only: the runtime then writes an object pointer into value,
    // where a value type would write its raw bytes. Null means either that there is no such field
    // or that the field holds null.
    MonoObject* GetObjectField(MonoBehaviour* behaviour, const char* name)
    {
        MonoClassField* field = mono_class_get_field_from_name(behaviour->GetClass(), name);
        MonoObject* value = nullptr;
        if (field != nullptr)
            mono_field_get_value(behaviour->GetInstance(), field, &value);
        return value;
    }

    // Records of coroutines not yet over. Those that are over but named by a managed
    // Coroutine object wait for the collector, which runs when it likes.
    static size_t InUse()
    {
        // Awaiting records are still counted as live, so they are taken off: 3 live with 2
        // awaiting gives 1 in use.
        return CoroutineRecord::GetLiveCount() - CoroutineRecord::GetAwaitingManagedReleaseCount();
    }

    std::unique_ptr<TestClock> m_Clock;
};

// Checks the three places a finished coroutine could linger: the behaviour's active list, the
// record count and the delayed call queue.
TEST_F(CoroutineWorld, YieldNullResumesAfterTheNextFramesUpdate)
{
    MonoBehaviour* behaviour = Make("YieldsNull");
    Frame();
    EXPECT_EQ(Journal(), "start Update") << "a coroutine Start runs its first step at once";
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 1u);
    Frame();
    EXPECT_EQ(Journal(), "Update resumed");
    Frame();
    EXPECT_EQ(Journal(), "Update end");
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 0u);
    EXPECT_EQ(InUse(), 0u);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u);
}

// Finds the first frame that resumes the wait and checks both sides of it: that frame's time has
// reached the due time, and the frame before had not.
TEST_F(CoroutineWorld, WaitForSecondsResumesAtTheFirstFrameAtOrAfterItsTime)
{
    struct Case
    {
        float seconds;
        double step;
    };
    // Due times met exactly and overshot: 0.5 s in steps of 0.25 is reached on the second frame
    // after the start, in steps of 0.2 on the third, at 0.6. Zero seconds is due from the outset.
    const Case cases[] = {{0.5f, 0.25}, {0.5f, 0.2}, {0.5f, 0.125}, {0.0f, 0.1}, {1.0f, 0.3}};
    for (const Case& c : cases)
    {
        // Past the reset's first frame and default step: from here the clock decides.
        m_Time->ResetClocks();
        Frame(0.0);
        Frame(0.0);
        MonoBehaviour* behaviour = Make("WaitsSeconds");
        // Must be set before the next frame, which starts the wait and whose time is taken as its
        // beginning.
        SetField(behaviour, "seconds", c.seconds);
        Frame(c.step);
        const double started = m_Time->GetCurTime();
        const double due = started + (double)c.seconds;
        double before = started;
        std::string journal;
        int frames = 0;
        // Ends at the first journal text. The limit of 20 frames keeps a coroutine that never
        // resumes from hanging the test; the empty journal then fails below.
        for (; frames < 20 && journal.empty(); frames++)
        {
            before = m_Time->GetCurTime();
            Frame(c.step);
            journal = Journal();
        }
        SCOPED_TRACE(testing::Message() << c.seconds << " s in steps of " << c.step << ": " << journal);
        ASSERT_FALSE(journal.empty());
        EXPECT_GE(m_Time->GetCurTime(), due);
        // With zero seconds the wait ends after one frame, and before is still the start time,
        // which equals due. The strict comparison only makes sense once a frame has passed without
        // a resume.
        if (frames > 1)
        {
            EXPECT_LT(before, due) << "not resumed in the frame it was first due";
        }
        EXPECT_EQ(InUse(), 0u);
    }
}

TEST_F(CoroutineWorld, FixedStepAndEndOfFrameWaitsResumeInTheirPasses)
{
    Make("WaitsForPasses");
    Frame();
    const std::string first = Journal();
    EXPECT_NE(first.find("fixed"), std::string::npos) << first;
    // Each wait resumes in the pass after what it waits for.
    const size_t fixedStep = first.find("FixedUpdate");
    // A frame need not contain a fixed step, so the order is checked only when one was logged. The
    // search is case sensitive: "FixedUpdate" and "fixed Update" are different entries.
    if (fixedStep != std::string::npos)
    {
        EXPECT_LT(fixedStep, first.find("fixed Update")) << first;
    }
    // Only the tail is compared, so the number of fixed steps logged before it does not matter.
    EXPECT_EQ(first.substr(first.size() - std::string("Update endOfFrame").size()), "Update endOfFrame") << first;
    Frame();
    const std::string second = Journal();
    EXPECT_NE(second.find("Update next"), std::string::npos) << second;
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(CoroutineWorld, OneCoroutineMayWaitForAnotherAndLaterAsksGoOnNextFrame)
{
    MonoBehaviour* behaviour = Make("Waiters");
    // In place before the first frame, because the second waiter is turned away during that frame.
    LogCapture capture;
    Frame();
    EXPECT_EQ(Journal(), "");
    EXPECT_TRUE(capture.Contains("Another coroutine is already waiting for this coroutine!\nCurrently only one "
                                 "coroutine can wait for another coroutine!"));
    Frame();
    EXPECT_EQ(Journal(), "inner done first resumed") << "the waiter resumes inside the last step it waits for";
    Frame();
    EXPECT_EQ(Journal(), "late asks") << "Inner is over: waiting for it ends next frame";
    Frame();
    EXPECT_EQ(Journal(), "late resumed");
    Frame();
    EXPECT_EQ(Journal(), "") << "the turned-away waiter never resumes";
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 0u);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u);
    // The script still holds Inner's Coroutine: that record stays until it is released.
    EXPECT_EQ(InUse(), 0u);
    MonoObject* inner = GetObjectField(behaviour, "inner");
    ASSERT_NE(inner, nullptr);
    // Views the managed object's memory through a native struct, which is valid only while both
    // layouts agree; ManagedLayoutsMatchTheNativeViews checks that.
    CoroutineRecord* record = reinterpret_cast<ManagedCoroutine*>(inner)->record;
    ASSERT_NE(record, nullptr);
    // The reference count and the managed hold are separate: at a count of zero, heldByManaged
    // alone keeps the record alive.
    EXPECT_EQ(record->refCount, 0);
    EXPECT_TRUE(record->heldByManaged);
    EXPECT_EQ(record->enumeratorHandle, 0u) << "the enumerator is let go at once";
}

TEST_F(CoroutineWorld, ReleaseFromTheFinaliserThreadIsCompletedOnTheMainThread)
{
    MonoBehaviour* behaviour = Make("Waiters");
    {
        LogCapture quiet;
        // Enough frames to play the Waiters script to its end, leaving a finished coroutine that
        // the script's field still holds.
        for (int i = 0; i < 5; i++)
            Frame();
    }
    Journal();
    ASSERT_EQ(InUse(), 0u);
    MonoObject* inner = GetObjectField(behaviour, "inner");
    ASSERT_NE(inner, nullptr);
    // Calling the release method directly avoids having to wait for a garbage collection.
    MonoMethod* release = mono_class_get_method_from_name(mono_object_get_class(inner), "ReleaseCoroutine", 0);
    ASSERT_NE(release, nullptr);
    // A strong handle keeps the object alive and can be passed between threads; the object is
    // looked up from it at each use instead of keeping a raw pointer.
    const UInt32 handle = mono_gchandle_new(inner, false);
    const size_t live = CoroutineRecord::GetLiveCount();
    const size_t awaiting = CoroutineRecord::GetAwaitingManagedReleaseCount();
    ASSERT_GE(awaiting, 1u);
    // As the finaliser does, on a thread of the runtime other than the main one.
    std::thread finaliser([handle, release] {
        // A native thread must be attached to the runtime before it runs managed code, and
        // detached before it ends.
        MonoThread* thread = mono_thread_attach(mono_get_root_domain());
        mono_runtime_invoke(release, mono_gchandle_get_target(handle), nullptr, nullptr);
        mono_thread_detach(thread);
    });
    finaliser.join();
    EXPECT_EQ(CoroutineRecord::GetLiveCount(), live) << "nothing is freed on the finaliser thread";
    EXPECT_EQ(CoroutineRecord::GetAwaitingManagedReleaseCount(), awaiting);
    // The managed side has already let go of the record although both counts are unchanged: the
    // release is only noted until the main thread drains it.
    EXPECT_EQ(reinterpret_cast<ManagedCoroutine*>(mono_gchandle_get_target(handle))->record, nullptr);
    mono_gchandle_free(handle);
    CoroutineRecord::DrainManagedReleases();
    // Less than, not exactly one less, since the same drain may free records released by other
    // objects.
    EXPECT_LT(CoroutineRecord::GetLiveCount(), live) << "the main thread frees it";
    EXPECT_LT(CoroutineRecord::GetAwaitingManagedReleaseCount(), awaiting);
}

TEST_F(CoroutineWorld, StoppingByNameSparesCoroutinesStartedFromAnEnumerator)
{
    MonoBehaviour* behaviour = Make("Tickers");
    Frame();
    EXPECT_EQ(Journal(), "named enumerator");
    MonoMethod* stopNamed = mono_class_get_method_from_name(behaviour->GetClass(), "StopNamed", 0);
    ASSERT_NE(stopNamed, nullptr);
    // Goes through the script's own method, so the stop by name is made from managed code. Of the
    // two tickers only the one started by name falls silent; StopAllCoroutines below ends the
    // other.
    mono_runtime_invoke(stopNamed, behaviour->GetInstance(), nullptr, nullptr);
    Frame();
    EXPECT_EQ(Journal(), "enumerator");
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 1u);
    behaviour->StopAllCoroutines();
    Frame();
    EXPECT_EQ(Journal(), "");
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 0u);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u);
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(CoroutineWorld, AnEngineMessageHandledByACoroutineStartsIt)
{
    MonoBehaviour* behaviour = Make("MessageCoroutine");
    Frame();
    MessageHandler& handler = GetMessageHandler();
    const int levelLoaded = handler.GetMessageIDForName("OnLevelWasLoaded");
    ASSERT_GE(levelLoaded, 0);
    // The payload reaches the coroutine as its argument, hence the 3 in "level 3", and the first
    // step runs inside the send, before another frame.
    behaviour->GetGameObject()->SendMessageToComponents(handler.GetMessageIdentifier(levelLoaded),
                                                        MessagePayload::FromInt(3));
    EXPECT_EQ(Journal(), "level 3");
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 1u);
    Frame();
    EXPECT_EQ(Journal(), "after level");
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(CoroutineWorld, ACoroutineStoppingItsOwnBehavioursCoroutinesEndsAllOfThem)
{
    MonoBehaviour* behaviour = Make("StopsItself");
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "other stopping") << "resumed in order of queueing";
    // Two more frames give either coroutine the chance to show that it was still queued.
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "");
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 0u);
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(CoroutineWorld, DestroyingTheBehaviourOrItsGameObjectEndsItsCoroutinesWithoutAnotherStep)
{
    enum How
    {
        kBehaviour,
        kGameObject,
        kFromInside,
        kDeactivate
    };
    for (How how : {kBehaviour, kGameObject, kFromInside, kDeactivate})
    {
        MonoBehaviour* behaviour = Make("LongRunning");
        // Set before the first frame so that the script can destroy itself from within a coroutine
        // step.
        SetField<UInt8>(behaviour, "destroySelf", how == kFromInside ? 1 : 0);
        Frame();
        EXPECT_EQ(InUse(), 2u) << how;
        EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 2u) << how;
        // Fetched while the behaviour still exists; after the deletions below, only the journal
        // and the counts are consulted.
        GameObject* go = behaviour->GetGameObject();
        if (how == kBehaviour)
        {
            // Detached first, so the game object does not keep a pointer to a deleted component.
            go->RemoveComponent(behaviour);
            UnpersistAndDeleteObject(behaviour);
        }
        else if (how == kGameObject)
            UnpersistAndDeleteObject(go);
        else if (how == kDeactivate)
            go->Deactivate();
        Frame();
        // A jump of 11 seconds brings any shorter timed wait that was left queued past its due
        // time, where it would write "never".
        Frame(11.0);
        Frame();
        const std::string journal = Journal();
        EXPECT_EQ(journal.find("never"), std::string::npos) << how << ": " << journal;
        if (how == kFromInside)
        {
            // The step that destroyed its own behaviour still runs to its end, and nothing follows
            // it.
            EXPECT_EQ(journal, "step destroyed");
        }
        EXPECT_EQ(InUse(), 0u) << how;
        EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u) << how;
    }
}

TEST_F(CoroutineWorld, FailedAndImmediateCoroutinesLeaveNothingBehind)
{
    MonoBehaviour* behaviour = Make("CoroutineFailures");
    LogCapture capture;
    Frame();
    Frame();
    EXPECT_TRUE(capture.Contains("broken step"));
    Frame();
    EXPECT_EQ(behaviour->GetActiveCoroutineCount(), 0u);

    MonoMethod* start = mono_class_get_method_from_name(behaviour->GetClass(), "StartThem", 0);
    ASSERT_NE(start, nullptr);
    mono_runtime_invoke(start, behaviour->GetInstance(), nullptr, nullptr);
    // Each word is written after a start attempt, so the script carried on past the null
    // enumerator and the missing method.
    EXPECT_EQ(Journal(), "ran through null missing");
    EXPECT_TRUE(capture.Contains("Coroutine 'NoSuchMethod' couldn't be started!"));
    EXPECT_EQ(InUse(), 0u);

    // Starting on an inactive game object is refused with the object's name.
    behaviour->GetGameObject()->Deactivate();
    // Emptied so that the message checked next can only come from the refused start.
    capture.Clear();
    EXPECT_EQ(behaviour->StartCoroutine("Immediate", nullptr), nullptr);
    EXPECT_TRUE(capture.Contains("Coroutine 'Immediate' couldn't be started because the the game object "
                                 "'CoroutineFailures' is inactive!"));
}

TEST_F(CoroutineWorld, ManagedLayoutsMatchTheNativeViews)
{
    const CommonClassCache& classes = m_Manager->GetCommonClasses();
    ASSERT_NE(classes.coroutine, nullptr);
    ASSERT_NE(classes.waitForSeconds, nullptr);
    MonoClassField* record = mono_class_get_field_from_name(classes.coroutine, "m_Ptr");
    MonoClassField* seconds = mono_class_get_field_from_name(classes.waitForSeconds, "m_Seconds");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(seconds, nullptr);
    // The runtime's offsets for a class count the object header, so the native structs must begin
    // with that header too. Adding or moving a managed field without changing the struct would
    // make the casts read the wrong memory.
    EXPECT_EQ(mono_field_get_offset(record), offsetof(ManagedCoroutine, record));
    EXPECT_EQ(mono_field_get_offset(seconds), offsetof(ManagedWaitForSeconds, seconds));
}
} // namespace
