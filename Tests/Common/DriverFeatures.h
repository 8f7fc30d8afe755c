#pragma once
// GL tests that need a feature some drivers lack skip themselves on such a driver, and every
// such skip is counted: a line in the file that ZORVA_DRIVER_SKIP_LOG names (CTest sets it).
// scripts/test.sh sums the file up after the run and fails under CI, whose machine has to
// have every feature.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace drivertest
{
inline void CountDriverSkip(const char* feature)
{
    const char* path = std::getenv("ZORVA_DRIVER_SKIP_LOG");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (path == nullptr || *path == '\0' || test == nullptr)
        return;
    // One short line per append: lines of tests running at the same time do not mix.
    if (FILE* log = std::fopen(path, "a"))
    {
        std::fprintf(log, "%s.%s: the driver lacks %s\n", test->test_suite_name(), test->name(), feature);
        std::fclose(log);
    }
}
} // namespace drivertest

// SKIP_WITHOUT_DRIVER_FEATURE(<available>, "<feature>"); in a test body or a fixture's SetUp.
#define SKIP_WITHOUT_DRIVER_FEATURE(available, feature)                                                              \
    switch (0)                                                                                                         \
    case 0:                                                                                                            \
    default:                                                                                                           \
        if (available)                                                                                                 \
        {                                                                                                              \
        }                                                                                                              \
        else if (::drivertest::CountDriverSkip(feature), true)                                                         \
        GTEST_SKIP() << "the driver lacks " feature
