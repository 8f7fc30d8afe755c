/*
 * Runs a function on a pthread and lets its owner ask it to stop and wait for it. The flags both
 * sides need live in a separately allocated, reference-counted ThreadRun, since the worker may
 * destroy the Thread object while its function is still running. Start creates the run, launches
 * ThreadEntry and then publishes the handle, which lets the function begin. StopAndJoin, a new
 * Start and the destructor set the stop flag and join, leaving it to the function to notice the
 * flag and return.
 */
#include "Runtime/Utilities/Thread.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Runtime/Utilities/LogAssert.h"

struct ThreadRun
{
    // Starts at 1 for the owner's m_Run; Start adds the worker's reference and its own.
    std::atomic<int> references{1};
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    // Set once Start has stored the handle; the function waits for it, because it may
    // destroy the Thread (and with it the handle) as soon as it runs.
    std::atomic<bool> published{false};
    Thread::ThreadFunction function = nullptr;
    void* userData = nullptr;
};

namespace
{
// Whoever drops the last reference deletes the run; the acquire-release order makes the other
// side's writes visible before the delete.
void ReleaseRun(ThreadRun* run)
{
    if (run != nullptr && run->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete run;
}

void* ThreadEntry(void* argument)
{
    ThreadRun* run = static_cast<ThreadRun*>(argument);
    run->published.wait(false, std::memory_order_acquire);
    void* result = run->function(run->userData);
    // Has to precede ReleaseRun, which may free the run. The Thread object may be gone by now, so
    // only run is used.
    run->running.store(false, std::memory_order_release);
    ReleaseRun(run);
    return result;
}
} // namespace

Thread::Thread() : m_Thread(), m_Joinable(false), m_UserData(nullptr), m_Function(nullptr), m_Run(nullptr)
{
}

Thread::~Thread()
{
    if (IsRunning())
        ConsolePrintf("***Thread was not cleaned up!***");
    ReleaseHandle();
    ReleaseRun(m_Run);
}

void Thread::ReleaseHandle()
{
    if (!m_Joinable)
        return;
    if (pthread_equal(pthread_self(), m_Thread))
    {
        // The worker is ending the life of its own owner: it cannot wait for itself.
        pthread_detach(m_Thread);
    }
    else
    {
        m_Run->stopRequested.store(true, std::memory_order_release);
        pthread_join(m_Thread, nullptr);
    }
    m_Joinable = false;
}

int Thread::Start(ThreadFunction function, void* userData)
{
    // Must come before ReleaseRun, because joining still writes to the old run's stop flag.
    ReleaseHandle();
    ReleaseRun(m_Run);

    m_UserData = userData;
    m_Function = function;
    m_Run = new ThreadRun();
    m_Run->function = function;
    m_Run->userData = userData;
    // Set before the thread exists, so that the worker's own store of false cannot be overwritten
    // by this one.
    m_Run->running.store(true, std::memory_order_release);

    // One reference for the worker, one held here until the worker has been released.
    ThreadRun* run = m_Run;
    run->references.fetch_add(2, std::memory_order_relaxed);
    pthread_t handle;
    const int result = pthread_create(&handle, nullptr, ThreadEntry, run);
    if (result != 0)
    {
        // No worker took its reference, so both added ones go back and the owner's remains.
        run->references.fetch_sub(2, std::memory_order_relaxed);
        run->running.store(false, std::memory_order_release);
        ErrorString(FormatToString("Creating a thread failed with error: %s", strerror(result)));
        return result;
    }
    m_Thread = handle;
    m_Joinable = true;
    // From here on this object may be destroyed by the worker at any time.
    run->published.store(true, std::memory_order_release);
    run->published.notify_one();
    // The reference held here kept the run alive through notify_one, even if the worker had
    // already finished and the owner was destroyed.
    ReleaseRun(run);
    return result;
}

void Thread::StopAndJoin()
{
    // A function that has returned by itself also ends here; its handle stays joinable until
    // ReleaseHandle joins it on the next Start or in the destructor.
    if (!IsRunning())
        return;
    m_Run->stopRequested.store(true, std::memory_order_release);
    if (m_Joinable && pthread_join(m_Thread, nullptr) == 0)
    {
        m_Joinable = false;
        if (m_Run->running.load(std::memory_order_acquire))
            ErrorString("Thread shouldn't be running anymore");
    }
    else
        ErrorString("Error joining threads");
    m_Run->running.store(false, std::memory_order_release);
}

void Thread::RequestStopAndJoin()
{
    StopAndJoin();
}

void Thread::Cancel()
{
    StopAndJoin();
}

bool Thread::IsRunning() const
{
    return m_Run != nullptr && m_Run->running.load(std::memory_order_acquire);
}

bool Thread::IsStopRequested() const
{
    return m_Run != nullptr && m_Run->stopRequested.load(std::memory_order_acquire);
}

// Keeps the destructor from printing its message when the worker destroys its owner. The handle is
// left joinable, so ReleaseHandle can still detach it.
void Thread::ClearRunning()
{
    if (m_Run != nullptr)
        m_Run->running.store(false, std::memory_order_release);
}

void Thread::SplitSleepInterval(double seconds, long& wholeSeconds, long& nanoseconds)
{
    wholeSeconds = 0;
    nanoseconds = 0;
    // Written as a negation so that NaN also gives a zero interval.
    if (!(seconds > 0.0))
        return;
    if (seconds > 1.0e9)
        seconds = 1.0e9;
    const double whole = std::floor(static_cast<float>(seconds));
    long micro = static_cast<long>((seconds - whole) * 1000000.0);
    // The float may round up past the value (0.99999999 becomes 1.0f).
    if (micro < 0)
        micro = 0;
    // Far above 2^24 the float may also round down by more than a second: 33554433.9 becomes
    // 33554432, leaving 1900000 microseconds. nanosleep refuses a nanosecond part of a full second
    // or more.
    if (micro > 999999)
        micro = 999999;
    wholeSeconds = static_cast<long>(whole);
    nanoseconds = micro * 1000;
}

void Thread::SleepSeconds(double seconds)
{
    long wholeSeconds, nanoseconds;
    SplitSleepInterval(seconds, wholeSeconds, nanoseconds);
    timespec request;
    request.tv_sec = wholeSeconds;
    request.tv_nsec = nanoseconds;
    timespec remaining;
    // A signal cuts the sleep short; the loop goes on with the time left.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}
