/*
 * Swaps the global table gGL for one whose entries each add to a counter and then call the saved
 * driver entry. Begin saves the driver's table and zeroes the counts, End puts the table back, and
 * the counts stay readable until the next Begin. The saved table and the counts are static, shared
 * by all instances, so only one counter may be active at a time. A function pointer copied out of
 * gGL before Begin bypasses the counting.
 */
#pragma once
// Counts the GL calls made between Begin and End, per entry point, by putting a table of
// counting forwarders in place of the driver's: what a frame costs in calls, and which calls
// they are, without a tracer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GLFunctions.h"

class GLCallCounter
{
public:
    GLCallCounter() = default;
    ~GLCallCounter() { End(); }
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    void Begin()
    {
        // Restores the driver's table if this counter is still active; otherwise the forwarders
        // would be saved as the driver and call themselves without end.
        End();
        std::fill(std::begin(Counts()), std::end(Counts()), 0L);
        Driver() = gGL;
        gGL = CountingTable();
        m_Active = true;
    }
    void End()
    {
        if (!m_Active)
            return;
        gGL = Driver();
        m_Active = false;
    }

    long Total() const
    {
        long total = 0;
        for (long count : Counts())
            total += count;
        return total;
    }
    // Answers 0 both for an entry point that was not called and for a name the table does not
    // have.
    long Count(const std::string& name) const
    {
        for (size_t i = 0; i < kEntryCount; i++)
            if (Names()[i] == name)
                return Counts()[i];
        return 0;
    }
    // The entry points called most, most first: "glName count" lines.
    std::string Table(size_t rows) const
    {
        std::vector<std::pair<long, size_t>> order;
        for (size_t i = 0; i < kEntryCount; i++)
            if (Counts()[i] != 0)
                order.emplace_back(Counts()[i], i);
        // Reverse iterators sort in descending order; equal counts put the higher index first, so
        // (3, 5), (7, 2), (3, 9) becomes (7, 2), (3, 9), (3, 5).
        std::sort(order.rbegin(), order.rend());
        std::string text;
        for (size_t r = 0; r < order.size() && r < rows; r++)
            text += std::string(Names()[order[r].second]) + " " + std::to_string(order[r].first) + "\n";
        return text;
    }

private:
    // Expanded from the same list as Names(), so each k_ index matches its name and its count.
    enum : size_t
    {
#define ZORVA_GL_COUNTER_INDEX(group, ret, name, params) k_##name,
        ZORVA_GL_FUNCTIONS(ZORVA_GL_COUNTER_INDEX)
#undef ZORVA_GL_COUNTER_INDEX
            kEntryCount
    };

    static GLFunctions& Driver()
    {
        static GLFunctions driver;
        return driver;
    }
    static long (&Counts())[kEntryCount]
    {
        static long counts[kEntryCount];
        return counts;
    }
    static const char* const (&Names())[kEntryCount]
    {
        static const char* const names[kEntryCount] = {
#define ZORVA_GL_COUNTER_NAME(group, ret, name, params) #name,
            ZORVA_GL_FUNCTIONS(ZORVA_GL_COUNTER_NAME)
#undef ZORVA_GL_COUNTER_NAME
        };
        return names;
    }

    template <size_t Index, auto Member, typename F> struct Forward;
    // A GL entry is a plain function pointer and cannot carry state, so the index and the table
    // member are template arguments and Call is static.
    template <size_t Index, auto Member, typename R, typename... A> struct Forward<Index, Member, R (*)(A...)>
    {
        static R Call(A... args)
        {
            Counts()[Index]++;
            return (Driver().*Member)(args...);
        }
    };

    static GLFunctions CountingTable()
    {
        GLFunctions table = Driver();
// Entries the driver lacks stay null, so code that tests for them behaves as it would uncounted.
#define ZORVA_GL_COUNTER_ENTRY(group, ret, name, params)                                                              \
    if (table.name != nullptr)                                                                                         \
        table.name = &Forward<k_##name, &GLFunctions::name, decltype(table.name)>::Call;
        ZORVA_GL_FUNCTIONS(ZORVA_GL_COUNTER_ENTRY)
#undef ZORVA_GL_COUNTER_ENTRY
        return table;
    }

    bool m_Active = false;
};

// The GL calls of one frame; with ZORVA_BENCH_GL_CALLS set, the entry points called are listed
// on stderr under the given name.
inline long CountFrameGLCalls(const std::string& name, const std::function<void()>& frame)
{
    GLCallCounter counter;
    counter.Begin();
    frame();
    counter.End();
    if (std::getenv("ZORVA_BENCH_GL_CALLS") != nullptr)
        std::fprintf(stderr, "%s: %ld GL calls\n%s", name.c_str(), counter.Total(), counter.Table(64).c_str());
    return counter.Total();
}
