#pragma once
// A real-time clock the test moves by hand. While one is alive, GetRealtimeSinceStartup reads
// it (starting at 0); the previous source comes back when it goes.
#include "Runtime/Utilities/RealtimeClock.h"

class TestClock
{
public:
    explicit TestClock(double start = 0.0)
    {
        s_Seconds = start;
        m_Previous = SetRealtimeClockSource(&Read);
    }
    ~TestClock() { SetRealtimeClockSource(m_Previous); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    static void Set(double seconds) { s_Seconds = seconds; }
    static void Advance(double seconds) { s_Seconds += seconds; }
    static double Now() { return s_Seconds; }
    // The source itself, as SetRealtimeClockSource sees it.
    static double Read() { return s_Seconds; }

private:
    RealtimeClockSource m_Previous = nullptr;
    static inline double s_Seconds = 0.0;
};
