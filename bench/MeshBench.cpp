// Mesh geometry helpers on a 64k-vertex grid: smooth normals against a bare loop that sums
// the same face normals into a plain array, and strip-to-list conversion against a bare loop
// doing the same conversion into a buffer sized once. Compare the paired rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Runtime/Filters/Mesh/MeshUtility.h"

namespace
{
// Also caps the index width: the highest vertex index is 256 * 256 - 1 = 65,535, the last value a
// UInt16 strip entry can hold. A larger side needs a shorter strip or wider indices.
constexpr int kSide = 256; // 65,536 vertices

struct Grid
{
    std::vector<Vector3f> positions;
    std::vector<SInt32> triangles;
    std::vector<UInt16> strip;

    Grid()
    {
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                positions.push_back(Vector3f((float)x, std::sin((float)(x + y) * 0.1f), (float)y));
        for (int y = 0; y + 1 < kSide; y++)
            for (int x = 0; x + 1 < kSide; x++)
            {
                // For x = y = 0 the cell gives (0, 256, 1) and (1, 256, 257), both wound the same
                // way so that neighbouring face normals add up instead of cancelling.
                const SInt32 a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
        // One strip over the rows, joined by repeated indices.
        for (int y = 0; y + 1 < kSide / 2; y++)
        {
            // With the repeat that ends the previous band, this makes four degenerate windows at
            // the join. Each later band adds 514 indices, an even number, so its first real
            // triangle stays on an even window and keeps its winding.
            if (y > 0)
                strip.push_back((UInt16)(y * kSide));
            for (int x = 0; x < kSide; x++)
            {
                strip.push_back((UInt16)(y * kSide + x));
                strip.push_back((UInt16)((y + 1) * kSide + x));
            }
            strip.push_back((UInt16)((y + 1) * kSide + kSide - 1));
        }
    }
};

const Grid& GetGrid()
{
    // Built on the first call and shared afterwards; the benchmarks call this before their timed
    // loops, so construction is not measured.
    static const Grid grid;
    return grid;
}

void BM_CalculateNormals(benchmark::State& state)
{
    const Grid& grid = GetGrid();
    std::vector<Tangent> out(grid.positions.size());
    for (auto _ : state)
    {
        CalculateNormals(grid.positions.data(), grid.triangles.data(), (int)grid.positions.size(),
                         (int)(grid.triangles.size() / 3), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("baseline BM_BareNormalLoop");
    state.SetItemsProcessed(state.iterations() * (int64_t)grid.positions.size());
}
BENCHMARK(BM_CalculateNormals);

void BM_BareNormalLoop(benchmark::State& state)
{
    const Grid& grid = GetGrid();
    std::vector<Vector3f> out(grid.positions.size());
    for (auto _ : state)
    {
        // The sums accumulate with +=, so the previous iteration's normals must be cleared first.
        for (Vector3f& n : out)
            n = Vector3f(0, 0, 0);
        const Vector3f* p = grid.positions.data();
        for (size_t t = 0; t < grid.triangles.size(); t += 3)
        {
            const SInt32 i0 = grid.triangles[t], i1 = grid.triangles[t + 1], i2 = grid.triangles[t + 2];
            // Left unnormalised: its length is twice the triangle's area, so larger faces weigh
            // more in the vertex sum.
            const Vector3f n = Cross(p[i1] - p[i0], p[i2] - p[i0]);
            out[(size_t)i0] += n;
            out[(size_t)i1] += n;
            out[(size_t)i2] += n;
        }
        for (Vector3f& n : out)
        {
            const float sqr = SqrMagnitude(n);
            // A zero sum stays zero rather than being divided by zero.
            if (sqr != 0.0f)
                n /= std::sqrt(sqr);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)grid.positions.size());
}
BENCHMARK(BM_BareNormalLoop);

void BM_ConvertStripToTriangles(benchmark::State& state)
{
    const Grid& grid = GetGrid();
    std::vector<SInt32> out;
    for (auto _ : state)
    {
        // Keeps the capacity, so later iterations can reuse the storage.
        out.clear();
        ConvertStripToTriangles(grid.strip.data(), (int)grid.strip.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("baseline BM_BareStripToTriangles");
    state.SetItemsProcessed(state.iterations() * (int64_t)grid.strip.size());
}
BENCHMARK(BM_ConvertStripToTriangles);

// Baseline: the same conversion written the plainest way: every window of three strip indices,
// degenerate windows skipped and odd windows flipped, written into a buffer sized once.
void BM_BareStripToTriangles(benchmark::State& state)
{
    const Grid& grid = GetGrid();
    // The size is unsigned, so subtracting 2 from a shorter strip would wrap around.
    const size_t windows = grid.strip.size() >= 3 ? grid.strip.size() - 2 : 0;
    std::vector<SInt32> out(windows * 3);
    for (auto _ : state)
    {
        const UInt16* s = grid.strip.data();
        SInt32* o = out.data();
        for (size_t k = 0; k < windows; k++)
        {
            const SInt32 a = s[k], b = s[k + 1], c = s[k + 2];
            if (a == b || b == c || a == c)
                continue;
            // Parity follows the window position k, not the number of triangles written, so
            // skipped windows still count.
            const bool odd = (k & 1) != 0;
            o[0] = odd ? b : a;
            o[1] = odd ? a : b;
            o[2] = c;
            o += 3;
        }
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the stored indices as read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)grid.strip.size());
}
BENCHMARK(BM_BareStripToTriangles);
} // namespace
