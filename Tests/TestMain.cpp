#include <gtest/gtest.h>

#include <cstdio>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/CheckReports.h"

namespace
{
// The log's default output, watched for the reports that fail a test.
void WatchedStdout(const char* text, size_t length)
{
    FailOnCheckReport(text, length);
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}
} // namespace

// The class registry is built once per process, as the engine does at start-up.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    Object::RegisterAllClasses();
    SetLogOutputSink(&WatchedStdout);
    return RUN_ALL_TESTS();
}
