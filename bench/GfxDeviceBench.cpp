// Redundant render-state requests, the common case of a frame (most passes ask for the state
// the previous one set): each must cost a compare against the device's cache and no GL call.
// Ten million setter calls over the recording GL table, which would note any call that got
// through, against a bare loop of the same length. Times are per setter call.
#include <benchmark/benchmark.h>

#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
const int64_t kCalls = 10000000;
const int kSettersPerRound = 8;

void BM_EmptyLoop(benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int64_t i = 0; i < kCalls; i++)
        {
            int v = static_cast<int>(i);
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

void BM_RedundantStateSetters(benchmark::State& state)
{
    GLRecorder gl;
    ScopedGLFunctions table(gl.Functions());
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTexUnits = 4;
    caps.hasBlendColor = true;
    caps.hasMultiSample = true;
    GfxDevice device;
    const float blend[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    auto round = [&] {
        device.SetDepthState(kFuncLEqual, kDepthWriteOn);
        device.SetBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
        device.SetAlphaTest(kFuncGreater, 0.5f, false);
        device.SetCullMode(kCullBack);
        device.SetColorMask(kColorWriteAll);
        device.SetPolygonOffset(0.0f, 0.0f);
        device.SetScissorEnabled(false);
        device.SetBlendColor(blend);
    };
    round();
    gl.Clear();
    for (auto _ : state)
    {
        for (int64_t i = 0; i < kCalls / kSettersPerRound; i++)
            round();
        benchmark::ClobberMemory();
    }
    if (gl.CallCount() != 0)
        state.SkipWithError("a redundant request reached GL");
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.SetLabel("baseline BM_EmptyLoop");
}
BENCHMARK(BM_RedundantStateSetters)->Unit(benchmark::kMillisecond);
} // namespace
