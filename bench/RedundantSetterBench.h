#pragma once
// The device's redundant-setter benchmarks: rounds of state requests that all repeat the state
// already set, over the recording GL table (which would note any call that got through),
// against a bare loop of the same number of steps. Times are per setter call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Tests/Common/GLRecorder.h"

// Elapsed time over `units` of work per iteration: the time per unit.
inline benchmark::Counter TimePerUnit(int64_t units)
{
    return benchmark::Counter(static_cast<double>(units),
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The baseline: `calls` steps of a loop that does nothing but keep its counter.
inline void RunBareLoop(benchmark::State& state, int64_t calls)
{
    for (auto _ : state)
    {
        for (int64_t i = 0; i < calls; i++)
        {
            int v = static_cast<int>(i);
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["per_call"] = TimePerUnit(calls);
}

// Sets the state once, then repeats `round` (settersPerRound calls) for `calls` calls an
// iteration; the benchmark fails when any of them reached GL.
template <class Round>
void RunRedundantSetters(benchmark::State& state, GLRecorder& gl, int64_t calls, int settersPerRound, Round round)
{
    round();
    gl.Clear();
    for (auto _ : state)
    {
        for (int64_t i = 0; i < calls / settersPerRound; i++)
            round();
        benchmark::ClobberMemory();
    }
    if (gl.CallCount() != 0)
        state.SkipWithError("a redundant request reached GL");
    state.counters["per_call"] = TimePerUnit(calls);
}
