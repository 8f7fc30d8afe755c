// Positional reading of field visits through BinaryReadTransfer over a block cache, against
// memcpy of the same bytes from a plain buffer as the baseline: 64k records of (int, float,
// Vector3f) whose stream bytes are their memory bytes (the reader copies them in runs), the
// same fields stored in another order than memory's (each record really read field by field),
// the same read without the reader's bound check per field (what the check costs), and a
// vector of 64k Vector3f read in one bulk copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
constexpr int kCount = 1 << 16;

struct BenchRecord
{
    DECLARE_SERIALIZE(BenchRecord)
    int id = 0;
    float weight = 0;
    Vector3f position;
};
template <class TransferFunction> void BenchRecord::Transfer(TransferFunction& transfer)
{
    TRANSFER(id);
    TRANSFER(weight);
    TRANSFER(position);
}

// The same fields stored position first: the stream order is not the memory order, so no run
// of records is one copy.
struct ReorderedRecord
{
    DECLARE_SERIALIZE(ReorderedRecord)
    int id = 0;
    float weight = 0;
    Vector3f position;
};
template <class TransferFunction> void ReorderedRecord::Transfer(TransferFunction& transfer)
{
    TRANSFER(position);
    TRANSFER(weight);
    TRANSFER(id);
}

template <class T> std::vector<UInt8> Serialize(T& value)
{
    std::vector<UInt8> bytes;
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer writer(cursor, 0);
    writer.Transfer(value, "value");
    cursor.End();
    return bytes;
}

// Baselines: memcpy of the same serialized bytes.
template <class T> void MemcpyBaseline(benchmark::State& state)
{
    T value(kCount);
    std::vector<UInt8> bytes = Serialize(value);
    std::vector<UInt8> out(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_MemcpyRecords(benchmark::State& state)
{
    MemcpyBaseline<std::vector<BenchRecord>>(state);
}
BENCHMARK(BM_MemcpyRecords);

void BM_MemcpyReorderedRecords(benchmark::State& state)
{
    MemcpyBaseline<std::vector<ReorderedRecord>>(state);
}
BENCHMARK(BM_MemcpyReorderedRecords);

void BM_MemcpyVector3f(benchmark::State& state)
{
    MemcpyBaseline<std::vector<Vector3f>>(state);
}
BENCHMARK(BM_MemcpyVector3f);

template <class T> void ReadThroughCache(benchmark::State& state)
{
    T value(kCount);
    std::vector<UInt8> bytes = Serialize(value);
    MemoryCacherRead cacher(bytes.data(), (SInt32)bytes.size());
    for (auto _ : state)
    {
        CacheWrapReader cache;
        cache.Init(cacher, 0, (SInt32)bytes.size(), true);
        CacheReadCursor cursor(cache);
        BinaryReadTransfer reader(cursor, 0);
        reader.Transfer(value, "value");
        cursor.End();
        benchmark::DoNotOptimize(value.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_RecordsFieldByField(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyRecords");
    ReadThroughCache<std::vector<BenchRecord>>(state);
}
BENCHMARK(BM_RecordsFieldByField);

void BM_ReorderedRecordsFieldByField(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyReorderedRecords");
    ReadThroughCache<std::vector<ReorderedRecord>>(state);
}
BENCHMARK(BM_ReorderedRecordsFieldByField);

// What stands between the checked reader and memcpy: the same records read field by field
// through the same transfer body, the position in a register, but with no bound check per
// field (the reader checks one per field, since a body may read more fields than the probe
// saw). Only safe where the body's length cannot depend on the values.
class UncheckedFieldRead : public TransferFunctorBase
{
public:
    explicit UncheckedFieldRead(const UInt8* bytes) : m_Bytes(bytes) {}
    static constexpr bool IsReading() { return true; }
    int GetFlags() const { return 0; }
    const UInt8* GetPosition() const { return m_Bytes; }
    template <class T> void Transfer(T& data, const char*, int = 0) { SerializeTraits<T>::Transfer(data, *this); }
    template <class T> void TransferBasicData(T& data)
    {
        T value;
        std::memcpy(&value, m_Bytes, sizeof(T));
        m_Bytes += sizeof(T);
        data = value;
    }
    void AddMetaFlag(int) {}

private:
    const UInt8* m_Bytes;
};

[[gnu::flatten]] const UInt8* ReadUnchecked(std::vector<ReorderedRecord>& records, const UInt8* bytes)
{
    UncheckedFieldRead read(bytes);
    for (ReorderedRecord& record : records)
        record.Transfer(read);
    return read.GetPosition();
}

void BM_UncheckedRecordsFieldByField(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyReorderedRecords");
    std::vector<ReorderedRecord> value(kCount);
    std::vector<UInt8> bytes = Serialize(value);
    for (auto _ : state)
    {
        // The count first, as the reader reads it.
        benchmark::DoNotOptimize(ReadUnchecked(value, bytes.data() + sizeof(SInt32)));
        benchmark::DoNotOptimize(value.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_UncheckedRecordsFieldByField);

void BM_Vector3fBulk(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyVector3f");
    ReadThroughCache<std::vector<Vector3f>>(state);
}
BENCHMARK(BM_Vector3fBulk);
} // namespace
