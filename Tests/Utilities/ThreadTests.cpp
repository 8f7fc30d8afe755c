/*
 * Runs real threads to check how a Thread starts, stops and is destroyed, and how a recursive
 * mutex is released. Stopping is cooperative: the owner sets a request, the thread function polls
 * for it, and the join waits until the function returns. The tests share state with their workers
 * through atomic flags and wait on a flag before going on. The captured log must stay empty in the
 * orderly cases, and failures are expected to leave their message there.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <climits>

#include "Runtime/Utilities/Mutex.h"
#include "Runtime/Utilities/Thread.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// Polls once a millisecond without a time limit, so use it only for a flag that a running thread
// is sure to set.
void WaitUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        Thread::SleepSeconds(0.001);
}

// Owner and argument of the thread in one object. The thread function reaches its own Thread
// through it, so a Worker must stay alive until the join.
struct Worker
{
    Thread thread;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // A plain long is enough because the test reads it only after the join, when the worker no
    // longer writes.
    long iterations = 0;

    // Works until asked to stop, then does a little more: the join must wait for that.
    static void* RunUntilStopped(void* data)
    {
        Worker* self = static_cast<Worker*>(data);
        self->started = true;
        while (!self->thread.IsStopRequested())
        {
            self->iterations++;
            Thread::SleepSeconds(0.0005);
        }
        // Widens the gap between the stop request and the return. A join that did not wait would
        // find the finished flag still false.
        Thread::SleepSeconds(0.01);
        self->iterations++;
        self->finished = true;
        return nullptr;
    }
    static void* ReturnAtOnce(void* data)
    {
        static_cast<Worker*>(data)->finished = true;
        return nullptr;
    }
};

TEST(Thread, NeverStartedThreadDoesNothing)
{
    // The inner scope makes the Thread's destructor run while the capture is still there to see a
    // message from it.
    LogCapture capture;
    {
        Thread thread;
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_FALSE(thread.IsStopRequested());
        thread.RequestStopAndJoin();
        thread.Cancel();
        EXPECT_FALSE(thread.IsRunning());
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST(Thread, StartRequestStopAndJoin)
{
    LogCapture capture;
    Worker worker;
    ASSERT_EQ(worker.thread.Start(Worker::RunUntilStopped, &worker), 0);
    EXPECT_TRUE(worker.thread.IsRunning());
    EXPECT_FALSE(worker.thread.IsStopRequested());
    WaitUntil(worker.started);

    worker.thread.RequestStopAndJoin();
    EXPECT_TRUE(worker.finished); // the join waited for the function to return
    EXPECT_FALSE(worker.thread.IsRunning());
    // The request stays set after the join; the next Start clears it.
    EXPECT_TRUE(worker.thread.IsStopRequested());
    EXPECT_GE(worker.iterations, 1);

    // Started again: the stop request of the previous run is gone.
    worker.started = false;
    // Both flags still hold the values of the first run. Left set, the wait below would pass at
    // once and the finished check would prove nothing.
    worker.finished = false;
    ASSERT_EQ(worker.thread.Start(Worker::RunUntilStopped, &worker), 0);
    EXPECT_FALSE(worker.thread.IsStopRequested());
    WaitUntil(worker.started);
    worker.thread.Cancel(); // cooperative as well: waits for the function
    EXPECT_TRUE(worker.finished);
    EXPECT_FALSE(worker.thread.IsRunning());
    EXPECT_EQ(capture.Text(), "");
}

TEST(Thread, FunctionThatReturnedClearsRunning)
{
    LogCapture capture;
    Worker worker;
    ASSERT_EQ(worker.thread.Start(Worker::ReturnAtOnce, &worker), 0);
    // Nobody asks for a stop here: the running state has to clear by itself once the function
    // returns.
    while (worker.thread.IsRunning())
        Thread::SleepSeconds(0.001);
    EXPECT_TRUE(worker.finished);
    worker.thread.RequestStopAndJoin(); // not running: returns at once
    // Asking an idle thread to stop leaves no request behind.
    EXPECT_FALSE(worker.thread.IsStopRequested());
    EXPECT_EQ(capture.Text(), "");
}

// The worker keeps writing into its owner until told to stop; destroying the owner
// while it runs must not let it touch freed memory (AddressSanitizer watches).
TEST(Thread, DestroyingARunningThreadStopsAndJoinsIt)
{
    LogCapture capture;
    Worker* worker = new Worker();
    ASSERT_EQ(worker->thread.Start(Worker::RunUntilStopped, worker), 0);
    WaitUntil(worker->started);
    // The Thread member's destructor joins before the Worker's memory is released, so the last
    // writes of the function still land in live memory. The message is logged because no one had
    // stopped the thread.
    delete worker;
    EXPECT_EQ(capture.Text(), "***Thread was not cleaned up!***");
}

// Lives outside the owner because it is set after the owner has been deleted.
std::atomic<bool> gSelfDestroyed{false};

struct SelfOwned
{
    Thread thread;
    int payload = 7;
    static void* DestroyOwner(void* data)
    {
        SelfOwned* self = static_cast<SelfOwned*>(data);
        // Must come before the delete. With the running state still set, the destructor would try
        // to join the thread it is running on and would log the cleanup message.
        self->thread.ClearRunning();
        delete self;
        gSelfDestroyed = true;
        return nullptr;
    }
};

TEST(Thread, FunctionMayDestroyItsOwnOwner)
{
    LogCapture capture;
    SelfOwned* owner = new SelfOwned();
    ASSERT_EQ(owner->thread.Start(SelfOwned::DestroyOwner, owner), 0);
    WaitUntil(gSelfDestroyed);
    // Give the worker time to leave its entry; a write into the freed Thread would be
    // reported by AddressSanitizer.
    Thread::SleepSeconds(0.05);
    EXPECT_EQ(capture.Text(), "");
}

TEST(Thread, FailedCreationLeavesTheThreadIdle)
{
    // Make every default-attribute thread ask for an impossible stack.
    pthread_attr_t saved, huge;
    // The default attributes belong to the whole process, so they are saved here and put back as
    // soon as Start has returned.
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 46);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

    LogCapture capture;
    Worker worker;
    const int result = worker.thread.Start(Worker::ReturnAtOnce, &worker);
    // Restored before the result is examined, since the skip below leaves the test early.
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    if (result == 0)
    {
        worker.thread.RequestStopAndJoin();
        GTEST_SKIP() << "this system created a thread with a 64 TB stack";
    }

    EXPECT_FALSE(worker.thread.IsRunning());
    EXPECT_TRUE(capture.Contains("Creating a thread failed with error: "));
    capture.Clear();
    worker.thread.RequestStopAndJoin(); // nothing to wait for, nothing to report
    EXPECT_EQ(capture.Text(), "");
}

TEST(Thread, SleepIntervalHasMicrosecondResolution)
{
    // Fractions of a microsecond are dropped: 0.0928798 s is 92879.8 microseconds and gives
    // 92879000 ns. A value within rounding distance of a full second carries into the whole part,
    // and negative times become zero.
    struct Case
    {
        double seconds;
        long whole;
        long nanoseconds;
    } cases[] = {
        {0.0928798, 0, 92879000}, {1.5, 1, 500000000}, {0.0, 0, 0},        {-1.0, 0, 0},
        {2.0, 2, 0},              {0.99999999, 1, 0},  {4096.0 / 44100.0, 0, 92879000},
    };
    for (const Case& c : cases)
    {
        // Starts at -1 so that an output the call fails to set cannot pass for a zero.
        long whole = -1, nanoseconds = -1;
        Thread::SplitSleepInterval(c.seconds, whole, nanoseconds);
        EXPECT_EQ(whole, c.whole) << c.seconds;
        EXPECT_EQ(nanoseconds, c.nanoseconds) << c.seconds;
    }
}

TEST(RecursiveMutex, ReleasedOnlyAfterAsManyUnlocksAsLocks)
{
    RecursiveMutex mutex;
    std::atomic<bool> acquired{false};
    std::atomic<bool> attempt{false};

    mutex.Lock();
    mutex.Lock();
    Thread other;
    // The lambda has no captures, which lets it convert to a plain function pointer; what it needs
    // travels through this struct instead.
    struct Shared
    {
        RecursiveMutex* mutex;
        std::atomic<bool>* acquired;
        std::atomic<bool>* attempt;
    } shared{&mutex, &acquired, &attempt};
    other.Start(
        [](void* data) -> void* {
            Shared* s = static_cast<Shared*>(data);
            s->attempt->store(true);
            s->mutex->Lock();
            s->acquired->store(true);
            s->mutex->Unlock();
            return nullptr;
        },
        &shared);
    WaitUntil(attempt);
    mutex.Unlock();
    // The other thread has announced its attempt, and this pause gives it time to get in if one
    // unlock were wrongly enough.
    Thread::SleepSeconds(0.02);
    EXPECT_FALSE(acquired); // still held once
    mutex.Unlock();
    WaitUntil(acquired);
    // The worker uses objects on this stack frame, so it has to be finished before they go out of
    // scope.
    other.RequestStopAndJoin();
}
} // namespace
