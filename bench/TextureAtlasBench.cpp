// Atlas packing of 256 inputs of 64 x 64 (size choice, sort, split tree, rectangles) against
// the textbook packer of the same inputs written plainly: a binary split tree searched
// recursively, the atlas grown the same way (the narrower side doubled, the height when both
// are equal) until everything fits, then the rectangles in atlas units.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Graphics/TextureAtlas.h"

namespace
{
const int kInputs = 256;
const int kSize = 64;

struct BareNode
{
    BareNode(float left, float top, float w, float h) : x(left), y(top), width(w), height(h) {}
    float x, y, width, height;
    bool used = false;
    std::unique_ptr<BareNode> first, second;
};

// The classic recursive insert: the first child before the second, a free leaf split along
// its longer leftover side.
BareNode* BareInsert(BareNode& node, float w, float h, float padding)
{
    if (node.first)
    {
        if (BareNode* placed = BareInsert(*node.first, w, h, padding))
            return placed;
        return BareInsert(*node.second, w, h, padding);
    }
    if (node.used || node.width < w || node.height < h)
        return nullptr;
    const float dw = node.width - w, dh = node.height - h;
    if (dw <= 2.0f * padding && dh <= 2.0f * padding)
    {
        node.used = true;
        return &node;
    }
    if (dw > dh)
    {
        node.first.reset(new BareNode(node.x, node.y, w + padding, node.height));
        node.second.reset(new BareNode(node.x + std::floor(w + padding), node.y, node.width - std::floor(w + padding),
                                       node.height));
    }
    else
    {
        node.first.reset(new BareNode(node.x, node.y, node.width, h + padding));
        node.second.reset(new BareNode(node.x, node.y + std::floor(h + padding), node.width,
                                       node.height - std::floor(h + padding)));
    }
    return BareInsert(*node.first, w, h, padding);
}

void BM_BareSplitTreePack(benchmark::State& state)
{
    const float padding = static_cast<float>(state.range(0));
    std::vector<Rectf> rects(kInputs);
    for (auto _ : state)
    {
        // All inputs are one size: the sort keeps their order.
        std::vector<int> order(kInputs);
        for (int i = 0; i < kInputs; i++)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [](int, int) { return false; });
        const double area = static_cast<double>(kInputs) * kSize * kSize;
        int width = 1;
        while (width < static_cast<int>(std::sqrt(area)))
            width *= 2;
        int height = std::max(1, static_cast<int>(area) / width);
        for (;;)
        {
            BareNode root(0, 0, static_cast<float>(width), static_cast<float>(height));
            bool fits = true;
            std::vector<const BareNode*> placed(kInputs);
            for (int index : order)
            {
                placed[index] = BareInsert(root, kSize, kSize, padding);
                if (placed[index] == nullptr)
                {
                    fits = false;
                    break;
                }
            }
            if (fits)
            {
                for (int i = 0; i < kInputs; i++)
                    rects[i] = Rectf(placed[i]->x / width, placed[i]->y / height, kSize / static_cast<float>(width),
                                     kSize / static_cast<float>(height));
                break;
            }
            if (width < height)
                width *= 2;
            else
                height *= 2;
        }
        benchmark::DoNotOptimize(rects.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
}
BENCHMARK(BM_BareSplitTreePack)->Arg(0)->Arg(2);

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
    state.SetLabel("baseline BM_BareSplitTreePack/" + std::to_string(padding));
}
// Padding 0 fits the first atlas; padding 2 makes it grow once.
BENCHMARK(BM_PackAtlas256)->Arg(0)->Arg(2);
} // namespace
