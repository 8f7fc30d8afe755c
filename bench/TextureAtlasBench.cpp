// Atlas packing of 256 inputs of 64 x 64 (size choice, sort, split tree, rectangles) against
// a bare loop that writes the same 256 rectangles of a known grid.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Graphics/TextureAtlas.h"

namespace
{
const int kInputs = 256;
const int kSize = 64;

void BM_WriteAtlasRectsBaseline(benchmark::State& state)
{
    std::vector<Rectf> rects(kInputs);
    const float atlas = 1024.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < kInputs; i++)
        {
            const float x = static_cast<float>((i % 16) * kSize), y = static_cast<float>((i / 16) * kSize);
            rects[i] = Rectf(x / atlas, y / atlas, kSize / atlas, kSize / atlas);
        }
        benchmark::DoNotOptimize(rects.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
}
BENCHMARK(BM_WriteAtlasRectsBaseline);

void BM_PackAtlas256(benchmark::State& state)
{
    const std::vector<AtlasInput> inputs(kInputs, AtlasInput{kSize, kSize, kTexFormatARGB32, false});
    const int padding = static_cast<int>(state.range(0));
    AtlasLayout layout;
    for (auto _ : state)
    {
        const bool packed = PackAtlasLayout(inputs, 2048, padding, layout);
        benchmark::DoNotOptimize(packed);
        benchmark::DoNotOptimize(layout.rects.data());
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
    state.SetLabel("baseline BM_WriteAtlasRectsBaseline");
}
// Padding 0 fits the first atlas; padding 2 makes it grow once.
BENCHMARK(BM_PackAtlas256)->Arg(0)->Arg(2);
} // namespace
