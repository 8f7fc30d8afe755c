/*
 * Checks how log entries are laid out, passed through hooks and printed. Most tests send an entry
 * through ReportLogEntry and compare the text a LogCapture collected, while LogEntryRecorder is
 * used where the entry's own fields matter. The pre-process hook, listener and removal callback
 * are shared by the whole process, so a test that installs one takes it out again before it ends.
 * Later tests also cover threads, length limits and the file names that entries carry.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/LogEntryRecorder.h"

namespace
{
struct FormatCase
{
    const char* message;
    int error;
    const char* expected;
};

TEST(LogAssert, PrintsTheFourLayouts)
{
    // The error number appears only when it is not zero, negative ones included. A line break
    // inside the message moves the location to a line of its own and adds an empty line after it.
    const FormatCase cases[] = {
        {"Hello", 0, "Hello (Filename: Runtime/Foo/Bar Line: 12)\n"},
        {"Hello", 5, "Hello (Error: 5 Filename: Runtime/Foo/Bar Line: 12)\n"},
        {"Hello", -3, "Hello (Error: -3 Filename: Runtime/Foo/Bar Line: 12)\n"},
        {"two\nlines", 0, "two\nlines \n(Filename: Runtime/Foo/Bar Line: 12)\n\n"},
        {"two\nlines", 7, "two\nlines \n(Error: 7 Filename: Runtime/Foo/Bar Line: 12)\n\n"},
        {"", 0, " (Filename: Runtime/Foo/Bar Line: 12)\n"},
    };
    for (const FormatCase& c : cases)
    {
        // A new capture per case, so each comparison sees one entry only.
        LogCapture capture;
        ReportLogEntry(c.message, c.error, "Runtime/Foo/Bar", 12, kLogError);
        EXPECT_EQ(capture.Text(), c.expected) << c.message << " / " << c.error;
    }
}

TEST(LogAssert, LongMessageIsNotCut)
{
    LogCapture capture;
    // Well over the 10239 characters at which FormatToString cuts, so a ready-made string must not
    // go through that limit.
    std::string message(20000, 'x');
    ReportLogEntryString(message, 0, "F", 1, kLogPlain);
    EXPECT_EQ(capture.Text(), message + " (Filename: F Line: 1)\n");
}

// Counters are globals because the hooks are plain functions with nowhere else to keep state. The
// test resets them first.
int gPreprocessCalls;
int gListenerCalls;
int gListenerLine;

// Changes message, file and line through its references, and reports from inside the hook. That
// inner entry has to be dropped, or the hook would call itself without end.
void ReportingPreprocess(std::string& message, int, std::string& file, int& line, int, Object*)
{
    gPreprocessCalls++;
    ReportLogEntry("nested from hook", 0, "X", 1, kLogError);
    message += " [trace]";
    file = "Assets/Script.cs";
    line = 42;
}

// Notes the line it was given, which shows that the listener runs on the rewritten entry, and also
// tries a nested report.
void ReportingListener(const std::string&, int, const char*, int line, int, Object*, int)
{
    gListenerCalls++;
    gListenerLine = line;
    ReportLogEntry("nested from listener", 0, "X", 1, kLogError);
}

TEST(LogAssert, HooksRewriteAndNestedReportsAreDropped)
{
    gPreprocessCalls = gListenerCalls = gListenerLine = 0;
    LogCapture capture;
    InstallSeam<LogPreprocessing>().preprocessEntry = ReportingPreprocess;
    SetLogEntryListener(ReportingListener);

    ReportLogEntry("msg", 0, "Runtime/A", 3, kLogError);
    // One line only: the rewritten entry, with neither of the two nested ones.
    EXPECT_EQ(capture.Text(), "msg [trace] (Filename: Assets/Script.cs Line: 42)\n");
    EXPECT_EQ(gPreprocessCalls, 1);
    EXPECT_EQ(gListenerCalls, 1);
    EXPECT_EQ(gListenerLine, 42);

    // 0x20 skips the pre-process hook; 8 hides the entry from the console while a listener is installed.
    capture.Clear();
    // 0x124 contains 0x20, so the text, file and line come out unchanged and the pre-process count
    // stays at 1.
    ReportLogEntry("raw", 0, "Runtime/A", 3, 0x124);
    EXPECT_EQ(capture.Text(), "raw (Filename: Runtime/A Line: 3)\n");
    EXPECT_EQ(gPreprocessCalls, 1);
    capture.Clear();
    ReportLogEntry("quiet", 0, "Runtime/A", 3, 8 | kLogError | kLogDontPreprocess);
    EXPECT_EQ(capture.Text(), "");
    // The listener has seen msg, raw and quiet: an entry hidden from the console still reaches it.
    EXPECT_EQ(gListenerCalls, 3);

    // Both hooks are removed before the last report, which now prints in spite of bit 8 because no
    // listener is left to receive it.
    InstallSeam<LogPreprocessing>() = GetDefaultLogPreprocessing();
    SetLogEntryListener(nullptr);
    capture.Clear();
    ReportLogEntry("quiet", 0, "Runtime/A", 3, 8 | kLogError);
    EXPECT_EQ(capture.Text(), "quiet (Filename: Runtime/A Line: 3)\n");
}

TEST(LogAssert, ConcurrentReportsPrintWholeLines)
{
    LogCapture capture;
    auto worker = [](const char* text) {
        for (int i = 0; i < 500; i++)
            ReportLogEntry(text, 0, "Runtime/T", i, kLogPlain);
    };
    std::thread a(worker, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    std::thread b(worker, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    a.join();
    b.join();
    std::string text = capture.Text();
    size_t lines = 0, start = 0;
    // Cuts the text at each line break. Every line must begin with one worker's whole message and
    // location, so output mixed from both threads fails the check.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        std::string line = text.substr(start, end - start);
        EXPECT_TRUE(line.rfind("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa (Filename: Runtime/T Line: ", 0) == 0 ||
                    line.rfind("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb (Filename: Runtime/T Line: ", 0) == 0)
            << line;
        lines++;
        start = end + 1;
    }
    // Two workers with 500 reports each; a lost or split line changes the count.
    EXPECT_EQ(lines, 1000u);
}

TEST(LogAssert, FormatToStringCutsAt10239)
{
    std::string big(20000, 'y');
    std::string result = FormatToString("%s", big.c_str());
    // 20000 characters go in and exactly the first 10239 come back, with no mark for the cut.
    EXPECT_EQ(result.size(), 10239u);
    EXPECT_EQ(result, big.substr(0, 10239));
    EXPECT_EQ(FormatToString("%d-%s", 7, "z"), "7-z");
}

int gRemoved;
TEST(LogAssert, RemoveEntriesCallsTheInstalledCallbackOnly)
{
    gRemoved = 0;
    // No callback is installed yet, so the call must do nothing and gRemoved stays 0.
    RemoveLogEntriesWithIdentifier(5);
    EXPECT_EQ(gRemoved, 0);
    SetLogRemoveEntriesCallback([](int id) { gRemoved = id; });
    RemoveLogEntriesWithIdentifier(5);
    EXPECT_EQ(gRemoved, 5);
    SetLogRemoveEntriesCallback(nullptr);
}

// A report of our own names its file as the fixed locations do, by its path from the source
// root, however the build named the file to the compiler (ccache hands it paths relative to
// the build folder: "../../Runtime/...").
TEST(LogAssert, ReportsOfOurOwnNameTheirFileFromTheSourceRoot)
{
    LogEntryRecorder recorder;
    File unopened;
    char byte = 0;
    // Reading without an open file is an easy way to get a report from inside FileUtilities.cpp.
    // It becomes entry 0, and the one raised here entry 1.
    EXPECT_EQ(unopened.Read(0, &byte, 1), 0);
    ErrorString("a report of this test file");
    ASSERT_EQ(recorder.Get().size(), 2u);
    EXPECT_EQ(recorder.Get()[0].file, "Runtime/Utilities/FileUtilities.cpp");
    EXPECT_EQ(recorder.Get()[1].file, "Tests/Utilities/LogAssertTests.cpp");
}

// And every test fails on an entry that names a source from outside the root, wherever it is
// printed (Tests/Common/CheckReports.h); other names pass.
TEST(LogAssert, AnEntryNamingASourceOutsideTheRootFailsTheTest)
{
    // The four ways of being misplaced: a leading "..", an absolute path into a source tree, a
    // ".." in the middle, and a leading "./".
    for (const char* file : {"../../Runtime/Misc/CaptureScreenshot.cpp", "/work/zorva/Runtime/Misc/Player.cpp",
                             "Runtime/Filters/../Misc/Player.h", "./Tests/Utilities/LogAssertTests.cpp"})
    {
        LogCapture capture;
        // Passes only if the report causes exactly one non-fatal failure containing this text. The
        // failure is caught here and does not count against this test.
        EXPECT_NONFATAL_FAILURE(ReportLogEntry("misplaced", 0, file, 1, kLogError), "from outside the source root");
    }
    // Names that must pass include one without an extension, a bare file name and an absolute path
    // to a script, so being absolute is not enough to fail.
    for (const char* file : {"Runtime/Misc/CaptureScreenshot", "Runtime/Misc/CaptureScreenshot.cpp",
                             "/home/player/Game/Assets/Script.cs", "", "kit.cpp"})
    {
        LogCapture capture;
        ReportLogEntry("in place", 0, file, 1, kLogError);
        EXPECT_TRUE(capture.Contains("in place")) << file;
    }
}

TEST(LogAssert, ConsolePrintfHasNoLocation)
{
    LogCapture capture;
    // Only the formatted text is printed: no location is added, and the line break is the caller's
    // own.
    ConsolePrintf("Player: %s\n", "init engine");
    EXPECT_EQ(capture.Text(), "Player: init engine\n");
}
} // namespace
