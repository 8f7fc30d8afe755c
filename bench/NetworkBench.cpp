// The networking hot paths against memcpy of the same bytes in the same program:
//  - delta state: one million Vector3 write+read pairs through the delta state serializer,
//    every component changed (a moving object), against copying the 12 bytes out and back;
//  - the bit writer: a state message's mix of fields (a change bit, 32-bit floats, a packed
//    14-bit ID, a byte) written at every bit offset, against copying as many bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/DeltaStateSerializer.h"

namespace
{
constexpr int kPairs = 1000000;
constexpr int kBitWriterBytes = 1 << 20;

void BM_MemcpyVector3Pairs(benchmark::State& state)
{
    std::vector<UInt8> wire(12), image(12);
    Vector3f position(0.0f, 1.0f, 2.0f), received;
    for (auto _ : state)
    {
        for (int i = 0; i < kPairs; i++)
        {
            position.x += 0.01f;
            memcpy(wire.data(), &position, 12);
            benchmark::ClobberMemory();
            memcpy(&received, wire.data(), 12);
            memcpy(image.data(), &received, 12);
        }
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MemcpyVector3Pairs)->Unit(benchmark::kMillisecond);

void BM_DeltaVector3WriteRead(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyVector3Pairs");
    BitStream stream(64);
    std::vector<UInt8> senderImage(12, 0), receiverImage(12, 0), newSender, newReceiver;
    newSender.reserve(12);
    newReceiver.reserve(12);
    Vector3f position(0.0f, 1.0f, 2.0f), received;
    DeltaStateSerializer writer, reader;
    for (auto _ : state)
    {
        for (int i = 0; i < kPairs; i++)
        {
            position.x += 0.01f;
            position.y -= 0.01f;
            position.z += 0.02f;
            stream.Reset();
            writer.InitDelta(&stream, &newSender, senderImage.data(), 12, false);
            writer.SerializeVector3(position, 0.00001f);
            reader.InitDelta(&stream, &newReceiver, receiverImage.data(), 12, true);
            reader.SerializeVector3(received, 0.00001f);
            senderImage.swap(newSender);
            receiverImage.swap(newReceiver);
        }
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_DeltaVector3WriteRead)->Unit(benchmark::kMillisecond);

void BM_MemcpyBitWriterBytes(benchmark::State& state)
{
    std::vector<UInt8> source(kBitWriterBytes, 0x5A), target(kBitWriterBytes + 64);
    for (auto _ : state)
    {
        // In message-sized chunks, as the writer is used.
        for (int at = 0; at < kBitWriterBytes; at += 13)
            memcpy(target.data() + at, source.data() + at, 13);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kBitWriterBytes);
}
BENCHMARK(BM_MemcpyBitWriterBytes)->Unit(benchmark::kMicrosecond);

void BM_BitWriterThroughput(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyBitWriterBytes");
    BitStream stream(kBitWriterBytes + 64);
    float value = 1.5f;
    for (auto _ : state)
    {
        stream.Reset();
        // 1 + 32 + 32 + 14 + 8 + 17 bits = 104 bits, 13 bytes per round.
        while (stream.GetNumberOfBitsUsed() < (UInt32)kBitWriterBytes * 8)
        {
            stream.Write1();
            stream.WriteFloat(value);
            stream.WriteFloat(-value);
            stream.WriteUInt(0x1234, 14);
            stream.WriteUInt8(0x47);
            stream.WriteUInt(0x1ABCD, 17);
            value += 0.25f;
        }
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kBitWriterBytes);
}
BENCHMARK(BM_BitWriterThroughput)->Unit(benchmark::kMicrosecond);
} // namespace
