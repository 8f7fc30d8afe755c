// Two costs of the fixed-function path of the device.
// - Redundant material, fog, lighting and texture requests (most objects of a frame share
//   them): each must cost a compare against the cache and no GL call. Ten million setter
//   calls (bench/RedundantSetterBench.h).
// - Immediate-mode quads (GUI, image filters, scripts): begin, four coloured and textured
//   vertices, end, through the device against the same GL calls made straight to the table.
//   Both run on the null GL table, so only the device's own work differs. Times are per quad.
#include <benchmark/benchmark.h>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "bench/RedundantSetterBench.h"

namespace
{
const int64_t kCalls = 10000000;
const int kSettersPerRound = 10;
const int64_t kQuads = 1000000;

void BM_BareLoop(benchmark::State& state)
{
    RunBareLoop(state, kCalls);
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

void BM_RedundantFixedFunctionSetters(benchmark::State& state)
{
    GLRecorder gl;
    ScopedGLFunctions table(gl.Functions());
    GraphicsCaps& caps = GetGraphicsCaps();
    caps = GraphicsCaps();
    caps.maxTexUnits = 4;
    caps.hasMultiTexture = true;
    caps.hasSeparateSpecular = true;
    caps.hasRescaleNormal = true;
    caps.hasMipLevelBias = true;
    GfxDevice device;
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float diffuse[4] = {0.8f, 0.7f, 0.6f, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float fog[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    auto round = [&] {
        device.SetMaterial(ambient, diffuse, black, black, 0.3f);
        device.SetColorMaterial(kColorMatDisabled);
        device.SetAmbient(ambient);
        device.SetLighting(true, true);
        device.SetNormalizationMode(kNormalizationScale);
        device.SetFog(kFogLinear, 1.0f, 100.0f, 0.01f, fog);
        device.EnableLight(0);
        device.DisableLight(1);
        device.SetTextureLodBias(0, -0.5f);
        device.SetTextureLodBias(1, 0.0f);
    };
    RunRedundantSetters(state, gl, kCalls, kSettersPerRound, round);
    state.SetLabel("baseline BM_BareLoop");
}
BENCHMARK(BM_RedundantFixedFunctionSetters)->Unit(benchmark::kMillisecond);

const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void BM_RawQuadCalls(benchmark::State& state)
{
    ScopedGLFunctions table(MakeNullGLFunctions());
    for (auto _ : state)
    {
        for (int64_t q = 0; q < kQuads; q++)
        {
            gGL.glBegin(GL_QUADS);
            for (const auto& c : kCorners)
            {
                gGL.glColor4f(1, 1, 1, 1);
                gGL.glMultiTexCoord3fARB(GL_TEXTURE0_ARB, c[0], c[1], 0);
                gGL.glVertex3f(c[0], c[1], 0);
            }
            gGL.glEnd();
        }
        benchmark::ClobberMemory();
    }
    state.counters["per_quad"] = TimePerUnit(kQuads);
}
BENCHMARK(BM_RawQuadCalls)->Unit(benchmark::kMillisecond);

void BM_ImmediateQuads(benchmark::State& state)
{
    ScopedGLFunctions table(MakeNullGLFunctions());
    GraphicsCaps& caps = GetGraphicsCaps();
    caps = GraphicsCaps();
    caps.maxTexUnits = 4;
    caps.maxTexCoords = 4;
    caps.hasMultiTexture = true;
    caps.hasVBO = true;
    GfxDevice device;
    for (auto _ : state)
    {
        for (int64_t q = 0; q < kQuads; q++)
        {
            device.ImmediateBegin(kPrimitiveQuads);
            for (const auto& c : kCorners)
            {
                device.ImmediateColor(1, 1, 1, 1);
                device.ImmediateTexCoord(0, c[0], c[1], 0);
                device.ImmediateVertex(c[0], c[1], 0);
            }
            device.ImmediateEnd();
        }
        benchmark::ClobberMemory();
    }
    state.counters["per_quad"] = TimePerUnit(kQuads);
    state.SetLabel("baseline BM_RawQuadCalls");
}
BENCHMARK(BM_ImmediateQuads)->Unit(benchmark::kMillisecond);
} // namespace
