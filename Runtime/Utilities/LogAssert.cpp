/*
 * Turns log reports into text for an output sink and hands them to an optional listener.
 * ReportLogEntry is the path for reports and assertions: it counts fatal ones, drops nested ones,
 * passes message and file through the preprocessing hook, then writes the text and calls the
 * listener. ConsolePrintf skips all that and writes straight to the sink. Sink, listener and
 * remove callback are shared by all threads; the nesting mark is per thread.
 */
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
LogEntryListener gListener = nullptr;
LogRemoveEntriesCallback gRemoveEntries = nullptr;

void StdoutSink(const char* text, size_t length)
{
    fwrite(text, 1, length, stdout);
    // Flushed at once so that the text is out even if the process dies right after.
    fflush(stdout);
}

LogOutputSink gSink = StdoutSink;

// Per thread, so that a worker's report never swallows one made by the main thread
// at the same moment, while a report made from inside a report (from a hook, or
// from the console write) is still dropped.
thread_local int tNesting = 0;

std::atomic<unsigned> gFatalReports{0};

// The message is copied as is; only the location suffix goes through the formatter,
// so a long message is never cut.
std::string FormatEntry(const char* message, int errorNum, const char* file, int line)
{
    const bool multiLine = strchr(message, '\n') != nullptr;
    std::string text = message;
    if (errorNum == 0)
        text += FormatToString(multiLine ? " \n(Filename: %s Line: %li)\n\n" : " (Filename: %s Line: %li)\n", file,
                               (long)line);
    else
        text += FormatToString(multiLine ? " \n(Error: %li Filename: %s Line: %li)\n\n"
                                         : " (Error: %li Filename: %s Line: %li)\n",
                               (long)errorNum, file, (long)line);
    return text;
}

std::string FormatUnbounded(const char* format, va_list args)
{
    // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    char small[1024];
    int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the terminating zero: 1023 characters fit the small buffer, 1024 need the
    // second pass.
    if ((size_t)n < sizeof(small))
        return std::string(small, (size_t)n);
    std::vector<char> big((size_t)n + 1);
    vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), (size_t)n);
}
} // namespace

void ReportLogEntry(const char* message, int errorNum, const char* file, int line, int mode, Object* context,
                    int identifier)
{
    // Counted even when a nested report is not shown: it happened all the same.
    if ((mode & kLogFatalFlag) != 0)
        gFatalReports.fetch_add(1, std::memory_order_relaxed);
    if (tNesting == 1)
        return;
    tNesting++;

    if (message == nullptr)
        message = "";
    if (file == nullptr)
        file = "";

    // Declared outside the block because message and file may point into them until the listener
    // has returned.
    std::string processedMessage;
    std::string processedFile;
    if ((mode & kLogDontPreprocess) == 0)
    {
        processedMessage = message;
        processedFile = file;
        GetLogPreprocessing().preprocessEntry(processedMessage, errorNum, processedFile, line, mode, context);
        message = processedMessage.c_str();
        file = processedFile.c_str();
    }

    // The flag mutes the console only while a listener is set, so without one the report is still
    // written.
    if (!((mode & kLogDontShowOnConsoleWithListener) && gListener != nullptr))
    {
        std::string text = FormatEntry(message, errorNum, file, line);
        gSink(text.data(), text.size());
    }

    if (gListener != nullptr)
        gListener(std::string(message), errorNum, file, line, mode, context, identifier);

    tNesting--;
}

void ReportLogEntryString(const std::string& message, int errorNum, const char* file, int line, int mode,
                          Object* context, int identifier)
{
    ReportLogEntry(message.c_str(), errorNum, file, line, mode, context, identifier);
}

unsigned GetFatalReportCount()
{
    return gFatalReports.load(std::memory_order_relaxed);
}

void ReportAssertion(const char* message, const char* file, int line)
{
    ReportLogEntry(message, 0, file, line, kLogAssert, nullptr, 0);
}

void ConsolePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatUnbounded(format, args);
    va_end(args);
    gSink(text.data(), text.size());
}

std::string FormatToStringVA(const char* format, va_list args)
{
    // The result is cut at 10239 characters, the buffer less its terminating zero; FormatUnbounded
    // has no such limit.
    char buffer[10240];
    int n = vsnprintf(buffer, sizeof(buffer), format, args);
    if (n < 0)
        return std::string();
    return std::string(buffer);
}

std::string FormatToString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = FormatToStringVA(format, args);
    va_end(args);
    return result;
}

LogPreprocessing GetDefaultLogPreprocessing()
{
    LogPreprocessing table;
    ZORVA_LOG_PREPROCESSING(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(LogPreprocessing)

void SetLogEntryListener(LogEntryListener listener)
{
    gListener = listener;
}

void SetLogRemoveEntriesCallback(LogRemoveEntriesCallback callback)
{
    gRemoveEntries = callback;
}

void RemoveLogEntriesWithIdentifier(int identifier)
{
    if (gRemoveEntries != nullptr)
        gRemoveEntries(identifier);
}

LogOutputSink SetLogOutputSink(LogOutputSink sink)
{
    LogOutputSink previous = gSink;
    // Null brings back stdout, so gSink can be called without a check; the returned previous sink
    // lets a caller restore it.
    gSink = sink != nullptr ? sink : StdoutSink;
    return previous;
}
