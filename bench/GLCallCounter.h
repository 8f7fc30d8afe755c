#pragma once
// Counts the GL calls of a stretch of frames by entry point while passing each on to the
// driver, so the counted frames draw normally: GL calls per frame and per object drawn for the
// whole-frame benchmarks, and, by name, which calls those are.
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

    // Zeroes the counts and puts the counting table in place of the current (driver's) one.
    void Begin();
    // Puts the driver's table back.
    void End();

    long Total() const
    {
        long total = 0;
        for (long count : Counts())
            total += count;
        return total;
    }
    // The entry points called, most called first.
    std::vector<std::pair<std::string, long>> ByName() const
    {
        std::vector<std::pair<std::string, long>> named;
        for (int i = 0; i < GetGLFunctionCount(); i++)
            if (Counts()[(size_t)i] != 0)
                named.emplace_back(GetGLFunctionName(i), Counts()[(size_t)i]);
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return named;
    }

private:
    template <int I, auto Member, typename F> friend struct GLCountEntry;
    static std::vector<long>& Counts()
    {
        static std::vector<long> counts((size_t)GetGLFunctionCount());
        return counts;
    }
    static GLFunctions& Driver()
    {
        static GLFunctions driver;
        return driver;
    }

    bool m_Counting = false;
};

namespace glcount
{
enum Index
{
#define ZORVA_GL_COUNT_INDEX(group, ret, name, params) k_##name,
    ZORVA_GL_FUNCTIONS(ZORVA_GL_COUNT_INDEX)
#undef ZORVA_GL_COUNT_INDEX
};
} // namespace glcount

template <int I, auto Member, typename F> struct GLCountEntry;

template <int I, auto Member, typename R, typename... A> struct GLCountEntry<I, Member, R (*)(A...)>
{
    static R Call(A... args)
    {
        GLCallCounter::Counts()[(size_t)I]++;
        return (GLCallCounter::Driver().*Member)(args...);
    }
};

inline void GLCallCounter::Begin()
{
    End();
    std::fill(Counts().begin(), Counts().end(), 0L);
    Driver() = gGL;
    GLFunctions counting = gGL;
#define ZORVA_GL_COUNT_ENTRY(group, ret, name, params)                                                                \
    if (gGL.name != nullptr)                                                                                          \
        counting.name = &GLCountEntry<glcount::k_##name, &GLFunctions::name, decltype(counting.name)>::Call;
    ZORVA_GL_FUNCTIONS(ZORVA_GL_COUNT_ENTRY)
#undef ZORVA_GL_COUNT_ENTRY
    gGL = counting;
    m_Counting = true;
}

inline void GLCallCounter::End()
{
    if (!m_Counting)
        return;
    gGL = Driver();
    m_Counting = false;
}

// The GL calls of one frame; with ZORVA_BENCH_GL_CALLS set, listed by entry point on stderr
// under the given name.
inline long CountFrameGLCalls(const std::string& name, const std::function<void()>& frame)
{
    GLCallCounter counter;
    counter.Begin();
    frame();
    counter.End();
    if (std::getenv("ZORVA_BENCH_GL_CALLS") != nullptr)
    {
        std::fprintf(stderr, "%s: %ld GL calls\n", name.c_str(), counter.Total());
        for (const auto& [entry, count] : counter.ByName())
            std::fprintf(stderr, "  %-32s %ld\n", entry.c_str(), count);
    }
    return counter.Total();
}
