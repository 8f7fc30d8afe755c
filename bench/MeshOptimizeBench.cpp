// Mesh::Optimize on a 256 x 256 grid of quads (131,072 triangles, 66,049 vertices, 32-bit
// indices): the triangle list becomes one strip. The baseline is the plain index copy the
// optimisation makes anyway: the same list read out of the sub-mesh and stored back (index
// range check and collision triangles included). Every iteration starts from the list, put
// back with the timer paused. BM_StripifyGrid is the strip builder alone on the same list.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshOptimization.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Filters/TriangleListSupport.h"

namespace
{
constexpr int kCells = 256;

void Quiet(const char*, size_t)
{
}

struct GridMesh
{
    Mesh* mesh;
    std::vector<SInt32> list;

    GridMesh()
    {
        SetLogOutputSink(Quiet);
        Object::RegisterAllClasses();
        mesh = new Mesh();
        meshtest::ReadGridMesh(*mesh, kCells, Vector3f(0, 0, 0));
        mesh->GetSubMeshTriangles(list, 0);
    }
    void RestoreList(benchmark::State& state)
    {
        state.PauseTiming();
        mesh->SetTriangles(list.data(), (int)list.size(), 0, false);
        state.ResumeTiming();
    }
};

GridMesh& GetGrid()
{
    static GridMesh grid;
    return grid;
}

void BM_MeshOptimizeGrid(benchmark::State& state)
{
    GridMesh& grid = GetGrid();
    for (auto _ : state)
    {
        grid.RestoreList(state);
        grid.mesh->Optimize();
        if (grid.mesh->GetSubMesh(0).isTriStrip == 0)
            state.SkipWithError("the grid did not become a strip");
    }
    state.SetLabel("baseline BM_MeshIndexCopy");
    state.SetItemsProcessed(state.iterations() * (int64_t)(grid.list.size() / 3));
}
BENCHMARK(BM_MeshOptimizeGrid)->Unit(benchmark::kMillisecond);

void BM_MeshIndexCopy(benchmark::State& state)
{
    GridMesh& grid = GetGrid();
    std::vector<SInt32> triangles;
    for (auto _ : state)
    {
        grid.RestoreList(state);
        grid.mesh->GetSubMeshTriangles(triangles, 0);
        grid.mesh->SetTriangles(triangles.data(), (int)triangles.size(), 0, false);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)(grid.list.size() / 3));
}
BENCHMARK(BM_MeshIndexCopy)->Unit(benchmark::kMillisecond);

void BM_StripifyGrid(benchmark::State& state)
{
    const std::vector<SInt32>& list = GetGrid().list;
    std::vector<UInt32> strip;
    for (auto _ : state)
    {
        if (!Stripify(list.data(), (int)list.size(), strip))
            state.SkipWithError("no single strip");
        benchmark::DoNotOptimize(strip.data());
    }
    state.SetLabel("baseline BM_MeshIndexCopy");
    state.SetItemsProcessed(state.iterations() * (int64_t)(list.size() / 3));
}
BENCHMARK(BM_StripifyGrid)->Unit(benchmark::kMillisecond);
} // namespace
