// Interleaving a mesh's separate channel arrays into one vertex array, as every vertex upload
// and CPU skinning do: one million vertices, against a plain memcpy of the same number of bytes
// (the least any upload of that data costs). Three channel sets: position, normal and texture
// coordinate (the common mesh); all six channels; and position, normal, colour and tangent,
// which has no copy loop of its own and goes through the general one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/VBO.h"

namespace
{
const int kVertices = 1000000;

struct Channels
{
    std::vector<UInt8> arrays[kVertexChannelCount];
    VertexStreamSource source;

    explicit Channels(UInt32 mask)
    {
        source.vertexCount = kVertices;
        for (int c = 0; c < kVertexChannelCount; c++)
            if ((mask & (1u << c)) != 0)
            {
                arrays[c].assign(static_cast<size_t>(GetVertexChannelSize(c)) * kVertices, static_cast<UInt8>(c + 1));
                source.channelData[c] = arrays[c].data();
            }
    }
};

int VertexSize(UInt32 mask)
{
    int size = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if ((mask & (1u << c)) != 0)
            size += GetVertexChannelSize(c);
    return size;
}

// Argument: bytes per vertex.
void BM_MemcpyVertexBytes(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) * kVertices;
    std::vector<UInt8> from(bytes, 1), to(bytes);
    for (auto _ : state)
    {
        memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyVertexBytes)->Arg(32)->Arg(60)->Arg(44)->Unit(benchmark::kMillisecond);

// Argument: the channel mask.
void BM_InterleaveVertices(benchmark::State& state)
{
    const UInt32 mask = static_cast<UInt32>(state.range(0));
    const int vertexSize = VertexSize(mask);
    state.SetLabel("baseline BM_MemcpyVertexBytes/" + std::to_string(vertexSize));
    Channels channels(mask);
    std::vector<UInt8> out(static_cast<size_t>(vertexSize) * kVertices);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(InterleaveVertexChannels(channels.source, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_InterleaveVertices)->Arg(11)->Arg(63)->Arg(39)->Unit(benchmark::kMillisecond);
} // namespace
