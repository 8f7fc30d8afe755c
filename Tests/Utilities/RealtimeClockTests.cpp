/*
 * Drives the realtime clock from a settable test source and checks that time starts at zero on the
 * first reading and never runs backwards.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Runtime/Utilities/RealtimeClock.h"
#include "Tests/Common/TestClock.h"

namespace
{
TEST(RealtimeClock, CountsFromFirstReadingAndNeverGoesBack)
{
    TestClock clock(100.0);
    EXPECT_EQ(GetRealtimeSinceStartup(), 0.0);
    clock.Set(101.5);
    EXPECT_EQ(GetRealtimeSinceStartup(), 1.5);
    clock.Set(100.5);
    EXPECT_EQ(GetRealtimeSinceStartup(), 1.5);
    // NaN must not be kept as the latest time either, or the reading at 102.0 could not give 2.0.
    clock.Set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(GetRealtimeSinceStartup(), 1.5);
    clock.Set(102.0);
    EXPECT_EQ(GetRealtimeSinceStartup(), 2.0);

    // The system clock is the default.
    EXPECT_EQ(SetRealtimeClockSource(nullptr), &TestClock::Read);
    const double a = GetRealtimeSinceStartup();
    const double b = GetRealtimeSinceStartup();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
}
} // namespace
