/*
 * A static listener copies each log entry into one static list, which the getters read and which a
 * new recorder empties first. Leaving scope clears the listener rather than restoring an earlier
 * one.
 */
#pragma once
// Records every log entry (message, location, mode, context object, identifier) while in
// scope, and keeps the console quiet.
#include <string>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/LogCapture.h"

struct LoggedEntry
{
    std::string message;
    std::string file;
    int line;
    int mode;
    Object* context;
    int identifier;
};

class LogEntryRecorder
{
public:
    LogEntryRecorder()
    {
        Entries().clear();
        SetLogEntryListener(&Record);
    }
    ~LogEntryRecorder() { SetLogEntryListener(nullptr); }
    LogEntryRecorder(const LogEntryRecorder&) = delete;
    LogEntryRecorder& operator=(const LogEntryRecorder&) = delete;

    // Refers to the live list: a later entry may reallocate it, so hold no element references
    // across logging.
    const std::vector<LoggedEntry>& Get() const { return Entries(); }
    void Clear() { Entries().clear(); }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const LoggedEntry& entry : Entries())
            messages.push_back(entry.message);
        return messages;
    }

private:
    static std::vector<LoggedEntry>& Entries()
    {
        static std::vector<LoggedEntry> entries;
        return entries;
    }
    static void Record(const std::string& message, int, const char* file, int line, int mode, Object* context,
                       int identifier)
    {
        // A null file is stored as an empty string; context stays a bare pointer.
        Entries().push_back({message, file != nullptr ? file : "", line, mode, context, identifier});
    }

    // Being a member, it is built before the listener is set and destroyed after it is removed.
    LogCapture m_Quiet;
};
