#include "PlatformDependent/Linux/PlatformClock.h"

#include <time.h>

#include "Runtime/Utilities/RealtimeClock.h"

namespace
{
double gFakeSeconds = 0.0;

double ReadFakeClock()
{
    return gFakeSeconds;
}
} // namespace

double GetMonotonicClockSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void InstallPlatformClock()
{
    SetRealtimeClockSource(&GetMonotonicClockSeconds);
}

namespace FakeClock
{
void Install()
{
    gFakeSeconds = 0.0;
    SetRealtimeClockSource(&ReadFakeClock);
}

void Set(double seconds)
{
    gFakeSeconds = seconds;
}

void Advance(double seconds)
{
    gFakeSeconds += seconds;
}
} // namespace FakeClock
