#include "Runtime/Utilities/RealtimeClock.h"

#include <time.h>

namespace
{
double SystemMonotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

RealtimeClockSource gSource = &SystemMonotonicSeconds;
bool gHaveOrigin = false;
double gOrigin = 0.0;
double gLast = 0.0;
} // namespace

double GetRealtimeSinceStartup()
{
    const double now = gSource();
    if (!gHaveOrigin)
    {
        gHaveOrigin = true;
        gOrigin = now;
        gLast = 0.0;
    }
    const double elapsed = now - gOrigin;
    // Frame timing divides by differences of these readings: a backward step or a NaN
    // from a source must not reach it.
    if (elapsed > gLast)
        gLast = elapsed;
    return gLast;
}

RealtimeClockSource SetRealtimeClockSource(RealtimeClockSource source)
{
    RealtimeClockSource previous = gSource;
    gSource = source != nullptr ? source : &SystemMonotonicSeconds;
    gHaveOrigin = false;
    return previous;
}
