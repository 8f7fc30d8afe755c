/*
 * Prints how long each stage of a start-up took to standard error, keeping all its figures in one
 * State. Mark and Finish share WriteMark, which prints the time since the first and the previous
 * mark, then the work AddWork has gathered in between. Finish goes on to print the totals and sets
 * the flag that turns later marks and work into no-ops.
 */
#include "Runtime/Utilities/StartupTimeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>

namespace StartupTimeline
{
namespace
{
struct Work
{
    const char* kind;
    int count;
    double seconds;
    // Since the last mark.
    int markCount;
    double markSeconds;
};
const int kMaxWorkKinds = 8;

struct State
{
    // Holds -1 until IsEnabled has read the environment, then 0 or 1; a later change of the
    // variable has no effect.
    int enabled = -1; // not read yet
    bool finished = false;
    double first = -1.0;
    double last = 0.0;
    Work work[kMaxWorkKinds] = {};
    int workKinds = 0;
};

// A function-local static is built on the first call, so static initializers in other files can
// already use the timeline.
State& GetState()
{
    static State state;
    return state;
}

void WriteMark(State& state, const char* stage)
{
    const double now = Now();
    // The first mark sets both origins and so prints 0.000 (+0.000). With marks at clock 10.0 and
    // 10.25, the second prints 250.000 (+250.000).
    if (state.first < 0.0)
        state.first = state.last = now;
    fprintf(stderr, "Start-up: %.3f ms (+%.3f) %s [clock %.6f]", (now - state.first) * 1e3,
            (now - state.last) * 1e3, stage, now);
    // The work of the stage that just ended.
    for (int i = 0; i < state.workKinds; i++)
    {
        Work& work = state.work[i];
        if (work.markCount != 0)
            fprintf(stderr, "; %s: %d in %.3f ms", work.kind, work.markCount, work.markSeconds * 1e3);
        // Restarts the per-stage sums; count and seconds keep growing for Finish.
        work.markCount = 0;
        work.markSeconds = 0.0;
    }
    fputc('\n', stderr);
    state.last = now;
}
} // namespace

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

bool IsEnabled()
{
    State& state = GetState();
    if (state.enabled < 0)
    {
        const char* value = getenv("ZORVA_STARTUP_TIMES");
        state.enabled = value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0 ? 1 : 0;
    }
    return state.enabled == 1;
}

bool IsFinished()
{
    return GetState().finished;
}

void Mark(const char* stage)
{
    State& state = GetState();
    if (!IsEnabled() || state.finished)
        return;
    WriteMark(state, stage);
}

void Finish(const char* stage)
{
    State& state = GetState();
    if (!IsEnabled() || state.finished)
        return;
    WriteMark(state, stage);
    for (int i = 0; i < state.workKinds; i++)
        fprintf(stderr, "Start-up work: %s: %d taking %.3f ms\n", state.work[i].kind, state.work[i].count,
                state.work[i].seconds * 1e3);
    fflush(stderr);
    state.finished = true;
}

void AddWork(const char* kind, double seconds)
{
    State& state = GetState();
    if (!IsEnabled() || state.finished)
        return;
    for (int i = 0; i < state.workKinds; i++)
        if (strcmp(state.work[i].kind, kind) == 0)
        {
            state.work[i].count++;
            state.work[i].seconds += seconds;
            state.work[i].markCount++;
            state.work[i].markSeconds += seconds;
            return;
        }
    // Keeps the pointer, not the text, so kind must outlive the timeline. Once kMaxWorkKinds kinds
    // are stored, a new kind is dropped.
    if (state.workKinds < kMaxWorkKinds)
        state.work[state.workKinds++] = Work{kind, 1, seconds, 1, seconds};
}
} // namespace StartupTimeline
