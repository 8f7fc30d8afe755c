#pragma once
// The single log and error entry point. Every report names its source file and line;
// where the system fixes those, report sites pass the literals.
#include <cstdarg>
#include <cstddef>
#include <string>

#include "Runtime/Utilities/Seam.h"

class Object;

enum LogMode
{
    kLogError = 1,
    kLogAssert = 2,
    kLogPlain = 4,
    kLogDontShowOnConsoleWithListener = 8,
    kLogFatalBit = 0x10,
    kLogDontPreprocess = 0x20,
    kLogScriptingError = 0x100,
    kLogScriptingWarning = 0x200,
    kLogScriptingLog = 0x400,
    kLogFromScript = 0x4000,
    kLogFatalFlag = 0x8000,

    kLogFatal = 0x8011,
    kLogScriptError = 0x4100,
    kLogScriptWarning = 0x4200,
    kLogScriptLog = 0x4400,
};

typedef void (*LogEntryListener)(const std::string& message, int errorNum, const char* file, int line, int mode,
                                 Object* context, int identifier);
typedef void (*LogRemoveEntriesCallback)(int identifier);

// What the script runtime, far above, adds to an entry before it is printed: the managed stack
// and the script's own file and line. The composition root fills it; until then an entry is
// printed as reported. Entries with kLogDontPreprocess skip it.
#define ZORVA_LOG_PREPROCESSING(ENTRY) \
    ENTRY(void, preprocessEntry,       \
          (std::string& message, int errorNum, std::string& file, int& line, int mode, Object* context))

struct LogPreprocessing
{
    ZORVA_LOG_PREPROCESSING(ZORVA_SEAM_FIELD)
};
const LogPreprocessing& GetLogPreprocessing();
LogPreprocessing GetDefaultLogPreprocessing();
ZORVA_SEAM_DECLARE(LogPreprocessing)

// Receives every byte the log and ConsolePrintf print, one whole entry per call.
// The default writes to standard output and flushes it.
typedef void (*LogOutputSink)(const char* text, size_t length);

void ReportLogEntry(const char* message, int errorNum, const char* file, int line, int mode, Object* context = nullptr,
                    int identifier = 0);
void ReportLogEntryString(const std::string& message, int errorNum, const char* file, int line, int mode,
                          Object* context = nullptr, int identifier = 0);
void ReportAssertion(const char* message, const char* file, int line);
// How many fatal reports (kLogFatalFlag: damaged data above all) the process has made.
// Reporting never stops anything; callers that must stop on them compare counts.
unsigned GetFatalReportCount();

void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatToString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatToStringVA(const char* format, va_list args);

void SetLogEntryListener(LogEntryListener listener);
void SetLogRemoveEntriesCallback(LogRemoveEntriesCallback callback);
void RemoveLogEntriesWithIdentifier(int identifier);

// Returns the previous sink. Passing null restores standard output.
LogOutputSink SetLogOutputSink(LogOutputSink sink);

// Report helpers for sites whose file and line are the system's own literals.
inline void ErrorStringAt(const std::string& message, const char* file, int line, Object* context = nullptr)
{
    ReportLogEntryString(message, 0, file, line, kLogError, context);
}
inline void WarningStringAt(const std::string& message, const char* file, int line, Object* context = nullptr)
{
    ReportLogEntryString(message, 0, file, line, kLogPlain, context);
}
inline void LogStringAt(const std::string& message, const char* file, int line, Object* context = nullptr)
{
    ReportLogEntryString(message, 0, file, line, kLogPlain, context);
}
inline void FatalErrorStringAt(const std::string& message, const char* file, int line, Object* context = nullptr)
{
    ReportLogEntryString(message, 0, file, line, kLogFatal, context);
}

// For reports of our own, where no fixed location exists: the path of this source file
// relative to the repository root (the build maps the prefix away).
#define ErrorString(msg) ErrorStringAt((msg), __FILE__, __LINE__)
#define WarningString(msg) WarningStringAt((msg), __FILE__, __LINE__)
#define LogString(msg) LogStringAt((msg), __FILE__, __LINE__)
#define ErrorStringObject(msg, obj) ErrorStringAt((msg), __FILE__, __LINE__, (obj))
#define AssertIf(cond)                                                                                                \
    do                                                                                                                \
    {                                                                                                                 \
        if (cond)                                                                                                     \
            ReportAssertion("Assertion failed on expression: '" #cond "'", __FILE__, __LINE__);                        \
    } while (0)
#define Assert(cond) AssertIf(!(cond))
