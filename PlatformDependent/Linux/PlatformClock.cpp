#include "PlatformDependent/Linux/PlatformClock.h"

#include <time.h>

#include "Runtime/Utilities/RealtimeClock.h"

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
