// Positional reading of field visits through BinaryReadTransfer over a block cache, against
// memcpy of the same bytes from a plain buffer as the baseline: 64k records of (int, float,
// Vector3f) whose stream bytes are their memory bytes (the reader copies them in runs: no
// field is visited), the same fields stored in another order than memory's (read through the
// type's copy plan: one byte permute or a few shuffles a record), the same records through
// their transfer body field by field with no bound check (what the plan replaces), the plan's
// per-part shuffles alone (what a machine without the wide permute gets), records with a bool
// and padding (shuffled too, the padding kept and the bool's byte clamped), records holding a
// small array (really read field by field, each count checked against the window), the same
// records with every count trusted and nothing checked (their floor), and a vector of 64k
// Vector3f read in one bulk copy.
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

// A bool is stored as a byte and read as byte != 0, and the record has padding: its plan
// keeps the padding from memory and clamps the bool's byte.
struct FlaggedRecord
{
    DECLARE_SERIALIZE(FlaggedRecord)
    int id = 0;
    float weight = 0;
    Vector3f position;
    bool enabled = false;
};
template <class TransferFunction> void FlaggedRecord::Transfer(TransferFunction& transfer)
{
    TRANSFER(position);
    TRANSFER(weight);
    TRANSFER(id);
    TRANSFER(enabled);
}

// Records holding an array: no fixed size, so every record goes through its body, its count
// checked against what remains of the stream.
struct ArrayRecord
{
    DECLARE_SERIALIZE(ArrayRecord)
    int id = 0;
    float weight = 0;
    std::vector<int> children = std::vector<int>(2);
    Vector3f position;
};
template <class TransferFunction> void ArrayRecord::Transfer(TransferFunction& transfer)
{
    TRANSFER(id);
    TRANSFER(weight);
    TRANSFER(children);
    TRANSFER(position);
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

void BM_MemcpyFlaggedRecords(benchmark::State& state)
{
    MemcpyBaseline<std::vector<FlaggedRecord>>(state);
}
BENCHMARK(BM_MemcpyFlaggedRecords);

void BM_MemcpyArrayRecords(benchmark::State& state)
{
    MemcpyBaseline<std::vector<ArrayRecord>>(state);
}
BENCHMARK(BM_MemcpyArrayRecords);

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

// Stream bytes that are the records' memory bytes: copied in runs, one memcpy a window.
void BM_RecordsRunCopy(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyRecords");
    ReadThroughCache<std::vector<BenchRecord>>(state);
}
BENCHMARK(BM_RecordsRunCopy);

// Fields in another order than memory's: whole records shuffled into place by the copy plan.
void BM_ReorderedRecordsShuffled(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyReorderedRecords");
    ReadThroughCache<std::vector<ReorderedRecord>>(state);
}
BENCHMARK(BM_ReorderedRecordsShuffled);

void BM_FlaggedRecordsShuffled(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyFlaggedRecords");
    ReadThroughCache<std::vector<FlaggedRecord>>(state);
}
BENCHMARK(BM_FlaggedRecordsShuffled);

void BM_ArrayRecordsFieldByField(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyArrayRecords");
    ReadThroughCache<std::vector<ArrayRecord>>(state);
}
BENCHMARK(BM_ArrayRecordsFieldByField);

// The plan's shuffles without the wide permute, straight from the serialized bytes: what
// the reordered records cost on a machine that has no byte permute across a register.
void BM_ShuffledRecordsWithoutPermute(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyReorderedRecords");
    std::vector<ReorderedRecord> value(kCount);
    std::vector<UInt8> bytes = Serialize(value);
    const FixedStreamLayout& layout = GetFixedStreamLayout<false, ReorderedRecord>(0);
    FixedShufflePlan plan;
    BuildFixedShufflePlan(layout.segments, layout.segmentCount, sizeof(ReorderedRecord), sizeof(ReorderedRecord), false,
                          plan, false);
    if (plan.chunks == 0)
    {
        state.SkipWithError("no byte shuffle on this machine");
        return;
    }
    for (auto _ : state)
    {
        ShuffleFixedSizeRun(value.data(), value.size(), sizeof(ReorderedRecord), bytes.data() + sizeof(SInt32), plan);
        benchmark::DoNotOptimize(value.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_ShuffledRecordsWithoutPermute);

// The reordered records read field by field through their transfer body, the position in a
// register and no bound check per field: five 4-byte stores a record, what the copy plan
// replaces. Only safe where the body's length cannot depend on the values.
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
    // A count trusted as stored, the elements copied in one block.
    template <class T> void TransferSTLStyleArray(std::vector<T>& data, int)
    {
        SInt32 count;
        std::memcpy(&count, m_Bytes, sizeof(count));
        data.resize((size_t)count);
        CopyWindowBytes(data.data(), m_Bytes + sizeof(count), (size_t)count * sizeof(T));
        m_Bytes += sizeof(count) + (size_t)count * sizeof(T);
    }
    void AddMetaFlag(int) {}

private:
    const UInt8* m_Bytes;
};

template <class Record> [[gnu::flatten]] const UInt8* ReadUnchecked(std::vector<Record>& records, const UInt8* bytes)
{
    UncheckedFieldRead read(bytes);
    for (Record& record : records)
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

// The array records read the same way, each count trusted: the floor of a field-by-field read
// of them. Unlike memcpy it writes into each record's own small block of elements.
void BM_UncheckedArrayRecords(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyArrayRecords");
    std::vector<ArrayRecord> value(kCount);
    std::vector<UInt8> bytes = Serialize(value);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ReadUnchecked(value, bytes.data() + sizeof(SInt32)));
        benchmark::DoNotOptimize(value.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_UncheckedArrayRecords);

void BM_Vector3fBulk(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyVector3f");
    ReadThroughCache<std::vector<Vector3f>>(state);
}
BENCHMARK(BM_Vector3fBulk);
} // namespace
