#pragma once
// Reports that fail the running test wherever they are printed: what the engine's own checks
// in debug builds find (a render loop replay that went stale). The tests' standard output and
// every capture of the log pass each printed entry through here; a test that provokes one on
// purpose expects it with EXPECT_NONFATAL_FAILURE.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

inline void FailOnCheckReport(const char* text, size_t length)
{
    static constexpr std::string_view kFailing[] = {"Stale render loop replay"};
    const std::string_view entry(text, length);
    for (std::string_view failing : kFailing)
        if (entry.find(failing) != std::string_view::npos)
            ADD_FAILURE() << entry;
}
