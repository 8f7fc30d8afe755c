// Memory pool against the general heap: single allocate/free pairs, and a frame's worth
// of blocks allocated and then freed in a scattered order. malloc/free in the same
// program is the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "Runtime/Utilities/MemoryPool.h"

namespace
{
constexpr UInt32 kBlockSize = 48; // about one scene slot or set node
constexpr int kBatch = 4096;

void BM_MallocFreePair(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* p = malloc(kBlockSize);
        // Makes the compiler treat the pointer as used; otherwise it may drop the malloc/free pair
        // and time an empty loop.
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFreePair);

void BM_PoolAllocateDeallocatePair(benchmark::State& state)
{
    state.SetLabel("baseline BM_MallocFreePair");
    // Built before the timed loop, so constructing the pool is not part of the measured cost.
    MemoryPool pool(kBlockSize, 256, "bench");
    for (auto _ : state)
    {
        void* p = pool.Allocate(kBlockSize);
        benchmark::DoNotOptimize(p);
        pool.Deallocate(p);
    }
}
BENCHMARK(BM_PoolAllocateDeallocatePair);

// Returns a permutation of 0 to kBatch - 1, so freeing through it releases each block exactly
// once. The fixed seed gives both batch benchmarks the same order.
std::vector<int> ScatteredOrder()
{
    std::vector<int> order(kBatch);
    for (int i = 0; i < kBatch; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    return order;
}

void BM_MallocFreeBatch(benchmark::State& state)
{
    const std::vector<int> order = ScatteredOrder();
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; i++)
            blocks[i] = malloc(kBlockSize);
        // Forces the stored pointers out to memory, keeping the allocation phase apart from the
        // frees.
        benchmark::ClobberMemory();
        for (int i : order)
            free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFreeBatch);

void BM_PoolBatch(benchmark::State& state)
{
    // Plain text naming the benchmark to compare with; renaming that function means editing this
    // string too.
    state.SetLabel("baseline BM_MallocFreeBatch");
    MemoryPool pool(kBlockSize, 256, "bench");
    const std::vector<int> order = ScatteredOrder();
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; i++)
            blocks[i] = pool.AllocateBlock();
        benchmark::ClobberMemory();
        for (int i : order)
            pool.Deallocate(blocks[i]);
    }
    // One item is an allocation plus its free, so each iteration counts 4096 items.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PoolBatch);
} // namespace
