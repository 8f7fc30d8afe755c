// The per-object shader work of a frame.
// - Per-light built-ins: the six light vectors and three light matrices that the light set-up
//   writes for every lit object, 100k times through the sheet's cached entries, against the
//   same values (each matrix with its four rows) written into a plain struct, and by name (map
//   searches) against the cached path. Reports ns per light set-up and the name searches per
//   set-up, which must be 0 on the cached path.
// - SetPass: two materials' passes (different blending, depth and colour) applied in turn
//   100k times with no property changing between them, over a GL table that does nothing.
//   Baseline: the same device calls made directly with literal values, without the state
//   block. Before timing, one round over the recording table counts the GL calls that still
//   get through per SetPass (the vertex colour and the texture matrix are never cached).
#include <benchmark/benchmark.h>

#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Pass.h"

using namespace Lumacraft;

namespace
{
const int64_t kRounds = 100000;

Matrix4x4f MatrixFrom(float first)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; i++)
        m[i] = first + static_cast<float>(i);
    return m;
}

void ReportLookups(benchmark::State& state, long long before)
{
    state.counters["lookups_per_setup"] =
        benchmark::Counter(static_cast<double>(PropertySheet::s_NameLookups - before) /
                           static_cast<double>(kRounds * static_cast<int64_t>(state.iterations())));
    state.counters["ns_per_setup"] = benchmark::Counter(
        static_cast<double>(kRounds), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PerLightBuiltinsByName(benchmark::State& state)
{
    state.SetLabel("baseline BM_PlainLightValues");
    PropertySheet light;
    const int vectorSlots[] = {kBuiltinLightColor0,          kBuiltinLightHackedDiffuse0,
                               kBuiltinModelLightColor0,     kBuiltinSpecularLightColor0,
                               kBuiltinObjectSpaceLightPos0, kBuiltinObjectCenterModelLightColor0};
    const Matrix4x4f matrix = MatrixFrom(1);
    const long long before = PropertySheet::s_NameLookups;
    for (auto _ : state)
    {
        for (int64_t i = 0; i < kRounds; i++)
        {
            const float f = static_cast<float>(i & 7);
            for (int slot : vectorSlots)
                light.SetVectorComponents(GetBuiltinVectorName(slot), f, 0.5f, 0.25f, 1.0f);
            for (int m = kBuiltinMatrixObject2Light0; m <= kBuiltinMatrixSpotlightProjectionB0; m++)
                light.SetMatrix(GetBuiltinMatrixName(m), matrix);
        }
        benchmark::ClobberMemory();
    }
    ReportLookups(state, before);
}
BENCHMARK(BM_PerLightBuiltinsByName)->Unit(benchmark::kMillisecond);

void BM_PerLightBuiltinsCached(benchmark::State& state)
{
    state.SetLabel("baseline BM_PlainLightValues");
    PropertySheet light;
    const int vectorSlots[] = {kBuiltinLightColor0,          kBuiltinLightHackedDiffuse0,
                               kBuiltinModelLightColor0,     kBuiltinSpecularLightColor0,
                               kBuiltinObjectSpaceLightPos0, kBuiltinObjectCenterModelLightColor0};
    for (int slot : vectorSlots)
        light.CreateBuiltinVector(slot);
    for (int m = kBuiltinMatrixObject2Light0; m <= kBuiltinMatrixSpotlightProjectionB0; m++)
        light.CreateBuiltinMatrix(m);
    const Matrix4x4f matrix = MatrixFrom(1);
    const long long before = PropertySheet::s_NameLookups;
    for (auto _ : state)
    {
        for (int64_t i = 0; i < kRounds; i++)
        {
            const float f = static_cast<float>(i & 7);
            for (int slot : vectorSlots)
                light.GetBuiltinVector(slot) = Vector4{f, 0.5f, 0.25f, 1.0f};
            for (int m = kBuiltinMatrixObject2Light0; m <= kBuiltinMatrixSpotlightProjectionB0; m++)
                light.SetBuiltinMatrix(m, matrix);
            benchmark::ClobberMemory();
        }
    }
    ReportLookups(state, before);
}
BENCHMARK(BM_PerLightBuiltinsCached)->Unit(benchmark::kMillisecond);

// Baseline: the same six vectors and three matrices with their rows written into a plain
// struct, the floor of any per-light set-up.
void BM_PlainLightValues(benchmark::State& state)
{
    constexpr int kMatrices = kBuiltinMatrixSpotlightProjectionB0 - kBuiltinMatrixObject2Light0 + 1;
    struct PlainLight
    {
        Vector4 vectors[6];
        Matrix4x4f matrices[kMatrices];
        Vector4 rows[kMatrices][4];
    };
    PlainLight light{};
    const Matrix4x4f matrix = MatrixFrom(1);
    for (auto _ : state)
    {
        for (int64_t i = 0; i < kRounds; i++)
        {
            const float f = static_cast<float>(i & 7);
            for (Vector4& v : light.vectors)
                v = Vector4{f, 0.5f, 0.25f, 1.0f};
            for (int m = 0; m < kMatrices; m++)
            {
                for (int r = 0; r < 4; r++)
                    light.rows[m][r] = Vector4{matrix[r], matrix[4 + r], matrix[8 + r], matrix[12 + r]};
                light.matrices[m] = matrix;
            }
            benchmark::DoNotOptimize(&light);
            benchmark::ClobberMemory();
        }
    }
    state.counters["ns_per_setup"] = benchmark::Counter(
        static_cast<double>(kRounds), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainLightValues)->Unit(benchmark::kMillisecond);

// Two materials: an opaque lit one and an alpha-blended unlit one reading its colour from a
// property, each with one texture stage.
struct TwoMaterials
{
    ScopedGLFunctions table{MakeNullGLFunctions()};
    GraphicsCaps savedCaps = GetGraphicsCaps();
    std::unique_ptr<GfxDevice> device;
    PropertySheet engine;
    PropertySheet sheetA;
    PropertySheet sheetB;
    Pass passA;
    Pass passB;

    TwoMaterials()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.maxTexUnits = 4;
        caps.hasMultiTexture = true;
        caps.hasBlendColor = true;
        SetGfxDevice(new GfxDevice());
        SetGlobalPropertySheet(0, &engine);
        SetDefaultTextureForDimension(kTexDim2D, 77);
        engine.SetFloat(FastPropertyName("_FogMode"), 0);

        passA.lighting = true;
        passA.diffuse.SetPropertyName("_Color");
        sheetA.SetVectorComponents(FastPropertyName("_Color"), 1, 0.5f, 0.5f, 1);
        passB.srcBlend = kBlendSrcAlpha;
        passB.dstBlend = kBlendOneMinusSrcAlpha;
        passB.zWrite = kDepthWriteOff;
        passB.color.SetPropertyName("_TintColor");
        sheetB.SetVectorComponents(FastPropertyName("_TintColor"), 0.2f, 0.4f, 0.6f, 0.5f);
        for (Pass* pass : {&passA, &passB})
        {
            pass->fogMode = -1;
            pass->fogModeValue.SetProperty("_FogMode");
            std::vector<TextureStage*> stages = {new TextureStage()};
            stages[0]->textureProperty = FastPropertyName("_MainTex").index;
            pass->SetTextureStages(stages);
            pass->Prepare();
        }
        sheetA.GetOrCreateTexEnv(FastPropertyName("_MainTex"));
        sheetB.GetOrCreateTexEnv(FastPropertyName("_MainTex"));
    }
    ~TwoMaterials()
    {
        SetGlobalPropertySheet(0, nullptr);
        ClearCurrentShader();
        SetGfxDevice(nullptr);
        SetDefaultTextureForDimension(kTexDim2D, 0);
        GetGraphicsCaps() = savedCaps;
    }
};

// GL calls per SetPass of one warm round, over the recording table.
template <class SetPasses> void CountGLCalls(benchmark::State& state, SetPasses setPasses)
{
    GLRecorder gl;
    ScopedGLFunctions table(gl.Functions());
    setPasses();
    state.counters["gl_calls_per_setpass"] = static_cast<double>(gl.CallCount()) / 2.0;
}

void BM_DirectDeviceCalls(benchmark::State& state)
{
    TwoMaterials world;
    GfxDevice& device = *GetGfxDevice();
    const float black[4] = {0, 0, 0, 1};
    const float colorA[4] = {1, 0.5f, 0.5f, 1};
    const float tint[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    auto setPass = [&](bool blended) {
        device.SetGpuPrograms(-1, 0, -1, 0);
        device.DisableFog();
        device.SetDepthState(kFuncLEqual, blended ? kDepthWriteOff : kDepthWriteVariable);
        device.SetPolygonOffset(0, 0);
        device.SetColorMask(15);
        device.SetAlphaTest(kFuncDisabled, 0, false);
        device.SetCullMode(kCullBack);
        device.SetBlendFunc(blended ? kBlendSrcAlpha : kBlendOne, blended ? kBlendOneMinusSrcAlpha : kBlendZero);
        device.SetLighting(!blended, false);
        device.SetColorMaterial(0);
        if (!blended)
            device.SetMaterial(black, colorA, black, black, 0);
        device.SetColor(blended ? tint : black);
        device.SetBlendColor(black);
        world.sheetA.FindTexEnv(FastPropertyName("_MainTex"))->Apply(0);
        for (int unit = 1; unit < 4; unit++)
            device.DisableTextureUnit(unit);
    };
    setPass(false);
    setPass(true);
    CountGLCalls(state, [&] {
        setPass(false);
        setPass(true);
    });
    for (auto _ : state)
    {
        for (int64_t i = 0; i < kRounds; i++)
        {
            setPass(false);
            setPass(true);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_setpass"] = benchmark::Counter(
        static_cast<double>(2 * kRounds), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectDeviceCalls)->Unit(benchmark::kMillisecond);

void BM_AlternatingSetPass(benchmark::State& state)
{
    state.SetLabel("baseline BM_DirectDeviceCalls");
    TwoMaterials world;
    auto setPass = [&](Pass& pass, PropertySheet& sheet) {
        FinishPreviousPass();
        SetCurrentShaderSheet(&sheet);
        pass.Apply();
    };
    setPass(world.passA, world.sheetA);
    setPass(world.passB, world.sheetB);
    CountGLCalls(state, [&] {
        setPass(world.passA, world.sheetA);
        setPass(world.passB, world.sheetB);
    });
    for (auto _ : state)
    {
        for (int64_t i = 0; i < kRounds; i++)
        {
            setPass(world.passA, world.sheetA);
            setPass(world.passB, world.sheetB);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_setpass"] = benchmark::Counter(
        static_cast<double>(2 * kRounds), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlternatingSetPass)->Unit(benchmark::kMillisecond);
} // namespace
