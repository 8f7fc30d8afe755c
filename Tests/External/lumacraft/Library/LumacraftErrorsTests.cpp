/*
 * Checks how LumacraftErrors logs, stores and flags the errors passed to AddError. The store and
 * the flag are static and outlive a test, so the tests clear what they are about to measure.
 * LogCapture stands between AddError and the log, so a test can count messages that the store has
 * dropped as duplicates or for lack of room.
 */
#include <gtest/gtest.h>

#include <string>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Tests/Common/LogCapture.h"

namespace
{
TEST(LumacraftErrors, SameErrorIsLoggedEveryTimeButStoredOnce)
{
    LumacraftErrors::ClearStoredErrors();
    LogCapture capture;
    LumacraftErrors::AddError("Syntax error in S: x at line 3", 3, 0);
    // Same message and line with other flags: flags take no part in the comparison, so this logs
    // again but inserts nothing.
    LumacraftErrors::AddError("Syntax error in S: x at line 3", 3, 6);
    LumacraftErrors::AddError("Another", 1, 0);
    EXPECT_EQ(capture.Count("Lumacraft error: Syntax error in S: x at line 3 (Filename: "
                            "External/lumacraft/Library/LumacraftErrors Line: 3)\n"),
              2u);
    const std::set<LumacraftErrors::Entry>& errors = LumacraftErrors::GetErrors();
    ASSERT_EQ(errors.size(), 2u);
    // Ordered by line, then message; the first entry's flags stay.
    EXPECT_EQ(errors.begin()->message, "Another");
    EXPECT_EQ(std::next(errors.begin())->flags, 0);
    LumacraftErrors::ClearStoredErrors();
}

TEST(LumacraftErrors, FlagIsSetByEveryErrorUntilReset)
{
    LogCapture capture;
    LumacraftErrors::ResetErrorFlag();
    EXPECT_FALSE(LumacraftErrors::HasErrors());
    LumacraftErrors::AddError("e", -1, 0);
    EXPECT_TRUE(LumacraftErrors::HasErrors());
    LumacraftErrors::ResetErrorFlag();
    EXPECT_FALSE(LumacraftErrors::HasErrors());
}

TEST(LumacraftErrors, StoredSetIsCapped)
{
    LumacraftErrors::ClearStoredErrors();
    LogCapture capture;
    // Ten more than the cap, each with its own message and line, so that none is dropped as a
    // duplicate.
    const int count = (int)LumacraftErrors::kMaxStoredErrors + 10;
    for (int i = 0; i < count; i++)
        LumacraftErrors::AddError("e" + std::to_string(i), i, 0);
    EXPECT_EQ(LumacraftErrors::GetErrors().size(), LumacraftErrors::kMaxStoredErrors);
    // Past the cap, errors are still reported.
    EXPECT_TRUE(capture.Contains("Lumacraft error: e" + std::to_string(count - 1)));
    LumacraftErrors::ResetErrorFlag();
    LumacraftErrors::ClearStoredErrors();
}
} // namespace
