/*
 * Diverts log output into one static string for the object's lifetime, then puts the previous sink
 * back. Sink appends under a mutex, and Contains and Count search a copy that Text takes under the
 * same mutex. Buffer, mutex and saved sink are static, so keep only one capture alive at a time.
 */
#pragma once
// Captures everything the log prints while in scope (a report of the engine's own checks
// still fails the test).
#include <mutex>
#include <string>

#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/CheckReports.h"

class LogCapture
{
public:
    LogCapture() { s_Previous = SetLogOutputSink(&Sink), Buffer().clear(); }
    ~LogCapture() { SetLogOutputSink(s_Previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Buffer();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Buffer().clear();
    }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
    size_t Count(const std::string& part) const
    {
        std::string text = Text();
        size_t n = 0;
        // Resumes after the whole match, so overlapping hits count once: "aa" in "aaa" gives 1.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            n++;
        return n;
    }

private:
    static void Sink(const char* text, size_t length)
    {
        // Called before locking, because the mutex is not recursive.
        FailOnCheckReport(text, length);
        std::lock_guard<std::mutex> lock(Mutex());
        Buffer().append(text, length);
    }
    static std::string& Buffer()
    {
        static std::string buffer;
        return buffer;
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static inline LogOutputSink s_Previous = nullptr;
};
