// Redundant render-state requests, the common case of a frame (most passes ask for the state
// the previous one set): each must cost a compare against the device's cache and no GL call.
// Ten million setter calls (bench/RedundantSetterBench.h).
#include <benchmark/benchmark.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "bench/RedundantSetterBench.h"

namespace
{
const int64_t kCalls = 10000000;
const int kSettersPerRound = 8;

void BM_EmptyLoop(benchmark::State& state)
{
    RunBareLoop(state, kCalls);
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
    RunRedundantSetters(state, gl, kCalls, kSettersPerRound, round);
    state.SetLabel("baseline BM_EmptyLoop");
}
BENCHMARK(BM_RedundantStateSetters)->Unit(benchmark::kMillisecond);
} // namespace
