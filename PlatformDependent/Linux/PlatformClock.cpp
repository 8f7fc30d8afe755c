/*
 * Reads the monotonic clock and joins seconds and nanoseconds into one double.
 */
#include "PlatformDependent/Linux/PlatformClock.h"

#include <time.h>


double GetMonotonicClockSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
