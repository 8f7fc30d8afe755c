#pragma once
// A worker thread owned by the object whose work it does (audio streaming, a download,
// the ping thread). The owner starts it, makes its stop condition true and joins it.
//
// Stopping is cooperative: a thread function that can block must wake up regularly
// (bounded waits, timeouts) and return once IsStopRequested() is true, because
// RequestStopAndJoin, Cancel and the destructor all wait for the function to return.
// Nothing of the Thread object is touched by the worker after its function returns, so
// a function may destroy its own owner (call ClearRunning() first).
#include <pthread.h>

#include "Runtime/Utilities/Mutex.h"

struct ThreadRun;

class Thread
{
public:
    typedef void* (*ThreadFunction)(void* userData);

    Thread();
    // A thread still running prints "***Thread was not cleaned up!***", then is asked to
    // stop and joined so that it never outlives the memory it works on.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Returns the pthread_create result; on failure the thread stays idle (not running).
    // Starting again first asks a previous run to stop and joins it.
    int Start(ThreadFunction function, void* userData);
    // Nothing when not running; otherwise requests a stop and waits for the function
    // to return.
    void RequestStopAndJoin();
    // Abandons a worker: the same cooperative stop and join as RequestStopAndJoin
    // (never an asynchronous cancellation, which could leave locks held and memory
    // half-written).
    void Cancel();

    bool IsRunning() const;
    bool IsStopRequested() const;
    // For a thread function about to destroy its own owner.
    void ClearRunning();

    static void SleepSeconds(double seconds);
    // Whole seconds from the value taken as a float, the rest at microsecond resolution.
    static void SplitSleepInterval(double seconds, long& wholeSeconds, long& nanoseconds);

    // Free for the owner and the thread function to guard the data they share.
    RecursiveMutex m_Mutex;

private:
    void StopAndJoin();
    void ReleaseHandle();

    pthread_t m_Thread;
    bool m_Joinable;
    void* m_UserData;
    ThreadFunction m_Function;
    // State shared with the worker of the latest run; outlives this object when the
    // worker destroys its own owner.
    ThreadRun* m_Run;
};
