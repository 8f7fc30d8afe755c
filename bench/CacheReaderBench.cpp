// Sequential small reads (4-byte values, as the positional readers do) through the cache
// cursor, against memcpy from a plain buffer as the baseline. Each iteration reads the whole
// 1 MB stream; items/s compare directly, and the ratio to the baseline is what matters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/MemoryCacher.h"

namespace
{
constexpr SInt32 kStreamSize = 1 << 20;
constexpr SInt32 kValues = kStreamSize / 4;

const std::vector<UInt8>& Stream()
{
    static std::vector<UInt8> data = [] {
        std::vector<UInt8> d(kStreamSize);
        for (SInt32 i = 0; i < kStreamSize; i++)
            d[(size_t)i] = (UInt8)(i * 31);
        return d;
    }();
    return data;
}

void BM_MemcpyBaseline(benchmark::State& state)
{
    const UInt8* p = Stream().data();
    for (auto _ : state)
    {
        UInt32 sum = 0;
        for (SInt32 i = 0; i < kValues; i++)
        {
            UInt32 v;
            std::memcpy(&v, p + 4 * (size_t)i, 4);
            benchmark::DoNotOptimize(v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetBytesProcessed(state.iterations() * kStreamSize);
}
BENCHMARK(BM_MemcpyBaseline);

void ReadAll(benchmark::State& state, CacheBase& cacher)
{
    state.SetLabel("baseline BM_MemcpyBaseline");
    for (auto _ : state)
    {
        CacheWrapReader reader;
        reader.Init(cacher, 0, 0, true);
        UInt32 sum = 0;
        for (SInt32 i = 0; i < kValues; i++)
        {
            UInt32 v;
            reader.Read(&v, 4);
            benchmark::DoNotOptimize(v);
            sum += v;
        }
        reader.End();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetBytesProcessed(state.iterations() * kStreamSize);
}

void BM_CursorOverMemoryImage(benchmark::State& state)
{
    MemoryCacherRead cacher(Stream().data(), kStreamSize);
    ReadAll(state, cacher);
}
BENCHMARK(BM_CursorOverMemoryImage);

void BM_CursorOverMemoryStream(benchmark::State& state)
{
    std::vector<UInt8> buffer = Stream();
    MemoryCacher cacher(buffer);
    ReadAll(state, cacher);
}
BENCHMARK(BM_CursorOverMemoryStream);

// Reads through the player's file cache (16 KB blocks, 2 kept); the file stays in the page
// cache, so this measures the cursor and block handling rather than the disk.
void BM_CursorOverDataFile(benchmark::State& state)
{
    char path[] = "/tmp/zorva-cachebench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, Stream().data(), kStreamSize) != kStreamSize)
    {
        state.SkipWithError("cannot write the data file");
        return;
    }
    close(fd);
    {
        FileCacherRead cacher(path, 16384, 2);
        ReadAll(state, cacher);
    }
    unlink(path);
}
BENCHMARK(BM_CursorOverDataFile);

// Baseline of the bulk reads: memcpy of the same 64 KB blocks.
void BM_BulkMemcpyBaseline(benchmark::State& state)
{
    const UInt8* p = Stream().data();
    std::vector<UInt8> out(65536);
    for (auto _ : state)
    {
        for (SInt32 at = 100; at + 65536 <= kStreamSize; at += 65536)
        {
            std::memcpy(out.data(), p + at, 65536);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * (kStreamSize - 65536));
}
BENCHMARK(BM_BulkMemcpyBaseline);

// Bulk reads of 64 KB: whole blocks go straight from the source.
void BM_BulkReadOverMemoryImage(benchmark::State& state)
{
    state.SetLabel("baseline BM_BulkMemcpyBaseline");
    MemoryCacherRead cacher(Stream().data(), kStreamSize);
    std::vector<UInt8> out(65536);
    for (auto _ : state)
    {
        CacheWrapReader reader;
        reader.Init(cacher, 100, 0, true);
        for (SInt32 at = 100; at + 65536 <= kStreamSize; at += 65536)
            reader.ReadBytes(out.data(), 65536);
        reader.End();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * (kStreamSize - 65536));
}
BENCHMARK(BM_BulkReadOverMemoryImage);
} // namespace
