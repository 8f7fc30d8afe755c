#include <gtest/gtest.h>

#include <limits>

#include "Runtime/Utilities/RealtimeClock.h"

namespace
{
double gSteppingClock = 0.0;
double SteppingClock()
{
    return gSteppingClock;
}

TEST(RealtimeClock, CountsFromFirstReadingAndNeverGoesBack)
{
    gSteppingClock = 100.0;
    RealtimeClockSource previous = SetRealtimeClockSource(&SteppingClock);
    EXPECT_EQ(GetRealtimeSinceStartup(), 0.0);
    gSteppingClock = 101.5;
    EXPECT_EQ(GetRealtimeSinceStartup(), 1.5);
    gSteppingClock = 100.5;
    EXPECT_EQ(GetRealtimeSinceStartup(), 1.5);
    gSteppingClock = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(GetRealtimeSinceStartup(), 1.5);
    gSteppingClock = 102.0;
    EXPECT_EQ(GetRealtimeSinceStartup(), 2.0);

    // The system clock is the default.
    EXPECT_EQ(SetRealtimeClockSource(nullptr), &SteppingClock);
    const double a = GetRealtimeSinceStartup();
    const double b = GetRealtimeSinceStartup();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
    SetRealtimeClockSource(previous);
}
} // namespace
