// GUI text layout: 100 texts of 100 characters (10,000 characters) laid out per frame the way
// a GUI draw lays them out (the shared builder, a grid font, quads into one buffer), against a
// bare loop that writes the same four vertices and six indices per character from a fixed
// glyph rectangle (BM_BareQuadLoop). Reports characters per second and native allocations per
// frame after the first (warm-up) frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextGeometryBuilder.h"


namespace
{
// Lays out the same amount of text in two ways and reports both as characters per second. Scene
// owns the font, the texts and output buffers sized once; its Frame walks the texts and packs
// their quads one after another into those buffers. The layout benchmark runs Frame once untimed
// and then in the timed loop, while the bare loop fills buffers of the same size with no font or
// text objects.
constexpr int kTexts = 100;
constexpr int kCharacters = 100;

struct Scene
{
    Font font;
    std::vector<std::unique_ptr<GUIText>> texts;
    // Room for a quad per character, 40,000 vertices and 60,000 indices. Frame passes no capacity
    // to the builder, so raising the text length means raising these too.
    std::vector<TextVertex> vertices = std::vector<TextVertex>(kTexts * kCharacters * 4);
    std::vector<UInt16> indices = std::vector<UInt16>(kTexts * kCharacters * 6);

    Scene()
    {
        font.ResetToDefaults();
        font.SetAsciiStartOffset(32);
        font.SetLineSpacing(1.0f);
        font.OnAfterLoad(1);
        for (int t = 0; t < kTexts; t++)
        {
            std::string line;
            // Every tenth character is a space and the letters shift by one per text: text 0
            // starts "ABCDEFGHI KLM", text 1 starts "BCDEFGHIJ LMN". Text 26 repeats text 0.
            for (int c = 0; c < kCharacters; c++)
                line += c % 10 == 9 ? ' ' : (char)('A' + (t + c) % 26);
            texts.emplace_back(new GUIText());
            texts.back()->ResetToDefaults();
            texts.back()->SetText(line);
        }
    }

    int Frame()
    {
        int written = 0;
        TextVertex* v = vertices.data();
        UInt16* i = indices.data();
        for (const std::unique_ptr<GUIText>& text : texts)
        {
            // The builder is shared, so each text's geometry is written out before the next text
            // is prepared.
            const TextGeometryBuilder& builder = text->PrepareLayout(&font);
            int vertexCount = 0, indexCount = 0;
            AABB bounds;
            builder.GenerateGeometry(v, i, vertexCount, indexCount, bounds);
            v += vertexCount;
            i += indexCount;
            written += vertexCount;
        }
        return written;
    }
};

void BM_GUITextLayout(benchmark::State& state)
{
    Scene scene;
    scene.Frame();
    // Read after the warm-up frame, so first-use allocations stay out of the per-frame figure.
    const size_t before = g_Allocations.load(std::memory_order_relaxed);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Frame());
    const size_t allocations = g_Allocations.load(std::memory_order_relaxed) - before;
    state.counters["allocations_per_frame"] = benchmark::Counter((double)allocations / (double)state.iterations());
    state.SetItemsProcessed(state.iterations() * kTexts * kCharacters);
    state.SetLabel("baseline BM_BareQuadLoop");
}
BENCHMARK(BM_GUITextLayout)->Unit(benchmark::kMicrosecond);

void BM_BareQuadLoop(benchmark::State& state)
{
    std::vector<TextVertex> vertices(kTexts * kCharacters * 4);
    std::vector<UInt16> indices(kTexts * kCharacters * 6);
    const float u = 0.0625f, v = 0.8125f, w = 0.0625f;
    for (auto _ : state)
    {
        for (int t = 0; t < kTexts; t++)
        {
            float x = 0.0f;
            for (int c = 0; c < kCharacters; c++)
            {
                const int k = t * kCharacters + c;
                TextVertex* q = &vertices[(size_t)k * 4];
                q[0] = {x, 0, 0, u, v + w};
                q[1] = {x + 1, 0, 0, u + w, v + w};
                q[2] = {x + 1, -1, 0, u + w, v};
                q[3] = {x, -1, 0, u, v};
                // Indices restart at each text: the last character gives 396, and its corners end
                // at 399.
                const UInt16 n = (UInt16)(c * 4);
                UInt16* i = &indices[(size_t)k * 6];
                // Two triangles, 1-2-0 and 2-3-0, share the diagonal between corners 0 and 2.
                i[0] = (UInt16)(n + 1), i[1] = (UInt16)(n + 2), i[2] = n;
                i[3] = (UInt16)(n + 2), i[4] = (UInt16)(n + 3), i[5] = n;
                x += 1.0f;
            }
        }
        // Exposing the buffers keeps the compiler from dropping stores that are never read.
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * kTexts * kCharacters);
}
BENCHMARK(BM_BareQuadLoop)->Unit(benchmark::kMicrosecond);
} // namespace
