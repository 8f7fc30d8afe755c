#pragma once
// Positional readers: the fields of an object as a plain byte stream in the order of its
// transfer body, no names and no padding; a SInt32 count in front of every string,
// container and raw block. BinaryReadTransfer reads data in the machine's byte order,
// SwappedBinaryReadTransfer data in the other order (every multi-byte value reversed;
// raw block bytes never).
//
// The stream is trusted to have the class's layout (the stored type tree said so), but a
// stored count that cannot fit in what remains of the stream is refused: the container
// is left empty and the stream is reported as corrupted. A container whose elements run
// into damage (a refused count or a read past the end) keeps the elements read before the
// damaged one and stops there: the stream is reported once, not once per element.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferCursor.h"

// Reports a count that cannot fit in what remains of the stream (once per stream).
void ReportTransferCountOutOfBounds(TransferReadCursor& cursor, SInt32 count);

// A run of stream bytes read straight into a run of the value's bytes: fields that follow
// each other both in the stream and in memory form one segment. Under swapped reading every
// field's bytes are reversed, so only fields of one size are joined. A bool is a segment of
// its own: its stored byte reads as 0 or 1.
struct FixedCopySegment
{
    int stream = 0;
    int memory = 0;
    int size = 0;
    int fieldSize = 0;
    bool boolean = false;
};

// The stream bytes of one value of T when its transfer body reads nothing but basic data (a
// fixed size), else 0: worked out once per type by walking the body of a default value. It
// also gathers where each value went, joined into copy segments.
class FixedSizeProbe : public TransferFunctorBase
{
public:
    static constexpr int kMaxSegments = 32;

    FixedSizeProbe(int flags, const void* value, size_t valueSize = 0, bool swapped = false)
        : m_Flags(flags), m_Value(static_cast<const char*>(value)), m_ValueSize(valueSize), m_Swapped(swapped)
    {
    }
    static constexpr bool IsReading() { return true; }
    int GetFlags() const { return m_Flags; }
    int GetSize() const { return m_Fixed ? m_Size : 0; }
    // Every value went to the bytes of the probed value that follow the previous one's, and
    // none was a bool (whose stored byte is not copied as it is).
    bool IsInMemoryOrder() const { return m_Fixed && m_InOrder; }
    // The copy segments, or none when a value went outside the probed value (a local the body
    // converts from) or there were too many.
    int GetSegmentCount() const { return m_Fixed && m_Copyable ? m_SegmentCount : 0; }
    const FixedCopySegment* GetSegments() const { return m_Segments; }

    template <class T> void Transfer(T& data, const char*, int = 0) { SerializeTraits<T>::Transfer(data, *this); }
    template <class T> void TransferWithTypeString(T& data, const char*, const char*, int = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template <class T> void TransferBasicData(T& data)
    {
        const std::ptrdiff_t offset = reinterpret_cast<const char*>(&data) - m_Value;
        if (std::is_same_v<T, bool> || offset != (std::ptrdiff_t)m_Size)
            m_InOrder = false;
        if (offset < 0 || (size_t)offset + sizeof(T) > m_ValueSize)
            m_Copyable = false;
        else
            AddSegment((int)offset, (int)sizeof(T), std::is_same_v<T, bool>);
        m_Size += (int)sizeof(T);
    }
    void ReadBytes(void*, SInt32) { m_Fixed = false; }
    template <class C> void TransferSTLStyleArray(C&, int) { m_Fixed = false; }
    template <class C> void TransferSTLStyleSet(C&, int) { m_Fixed = false; }
    template <class C> void TransferSTLStyleMap(C&, int) { m_Fixed = false; }
    void TransferPPtrInstanceID(SInt32&) { m_Fixed = false; }
    void AddMetaFlag(int) {}
    void LocateRawBlock(SInt32& count, SInt32& position)
    {
        count = position = 0;
        m_Fixed = false;
    }
    void ReadRawBlock(SInt32, SInt32, SInt32, void*) { m_Fixed = false; }
    SInt32 TransferTypeless(SInt32* byteCount, const char*, int = 0)
    {
        *byteCount = 0;
        m_Fixed = false;
        return 0;
    }
    void TransferTypelessData(SInt32, SInt32, SInt32, void*) { m_Fixed = false; }

private:
    void AddSegment(int memory, int size, bool boolean)
    {
        if (m_SegmentCount != 0 && !boolean)
        {
            FixedCopySegment& last = m_Segments[m_SegmentCount - 1];
            // The stream is contiguous: a value always follows the previous one there.
            if (!last.boolean && last.memory + last.size == memory && (!m_Swapped || last.fieldSize == size))
            {
                last.size += size;
                return;
            }
        }
        if (m_SegmentCount == kMaxSegments)
        {
            m_Copyable = false;
            return;
        }
        m_Segments[m_SegmentCount++] = {m_Size, memory, size, size, boolean};
    }

    int m_Flags;
    const char* m_Value;
    size_t m_ValueSize;
    bool m_Swapped;
    int m_Size = 0;
    bool m_Fixed = true;
    bool m_InOrder = true;
    bool m_Copyable = true;
    int m_SegmentCount = 0;
    FixedCopySegment m_Segments[kMaxSegments];
};

// One basic value from the stream's bytes: a bool is any byte but 0; anything else is copied,
// its bytes reversed when the file's byte order is not the machine's.
template <bool kSwap, class T> inline T LoadStreamValue(const UInt8* bytes)
{
    if constexpr (std::is_same_v<T, bool>)
        return *bytes != 0;
    else
    {
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        if constexpr (kSwap)
            SwapEndianBytes(value);
        return value;
    }
}

// Reads the basic data of values of a fixed size from the bytes [bytes, end) of a window,
// the position kept in a register. Handed only types the probe found fixed; a body that
// reads anything else or runs past the end (its layout depended on the values) marks the
// read as failed, and the caller reads that value again the ordinary way.
template <bool kSwap> class FixedSizeRead : public TransferFunctorBase
{
public:
    FixedSizeRead(const UInt8* bytes, const UInt8* end, int flags) : m_Bytes(bytes), m_End(end), m_Flags(flags) {}
    static constexpr bool IsReading() { return true; }
    static constexpr bool ConvertEndianess() { return kSwap; }
    int GetFlags() const { return m_Flags; }
    const UInt8* GetPosition() const { return m_Bytes; }
    bool Failed() const { return m_Failed; }

    template <class T> void Transfer(T& data, const char*, int = 0) { SerializeTraits<T>::Transfer(data, *this); }
    template <class T> void TransferWithTypeString(T& data, const char*, const char*, int = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template <class T> void TransferBasicData(T& data)
    {
        if (sizeof(T) > (size_t)(m_End - m_Bytes))
        {
            m_Failed = true;
            return;
        }
        data = LoadStreamValue<kSwap, T>(m_Bytes);
        m_Bytes += sizeof(T);
    }
    void ReadBytes(void*, SInt32) { m_Failed = true; }
    template <class C> void TransferSTLStyleArray(C&, int) { m_Failed = true; }
    template <class C> void TransferSTLStyleSet(C&, int) { m_Failed = true; }
    template <class C> void TransferSTLStyleMap(C&, int) { m_Failed = true; }
    void TransferPPtrInstanceID(SInt32&) { m_Failed = true; }
    void AddMetaFlag(int) {}
    void LocateRawBlock(SInt32& count, SInt32& position)
    {
        count = position = 0;
        m_Failed = true;
    }
    void ReadRawBlock(SInt32, SInt32, SInt32, void*) { m_Failed = true; }
    SInt32 TransferTypeless(SInt32* byteCount, const char*, int = 0)
    {
        *byteCount = 0;
        m_Failed = true;
        return 0;
    }
    void TransferTypelessData(SInt32, SInt32, SInt32, void*) { m_Failed = true; }

private:
    const UInt8* m_Bytes;
    const UInt8* m_End;
    int m_Flags;
    bool m_Failed = false;
};

// Reads up to `run` values of `size` stream bytes each from [start, end) into `values`;
// returns how many were read before one read anything else or another length. Flattened:
// with the values' bodies inlined, the reader's position stays in a register, where a
// call per value would keep it in memory and reload it after every field's store (any
// store may alias it under -fno-strict-aliasing).
template <bool kSwap, class T>
[[gnu::flatten]] size_t ReadFixedSizeRun(T* values, size_t run, size_t size, const UInt8* start, const UInt8* end,
                                         int flags)
{
    FixedSizeRead<kSwap> fixed(start, end, flags);
    size_t done = 0;
    for (; done < run; done++)
    {
        SerializeTraits<T>::Transfer(values[done], fixed);
        if (fixed.Failed() || fixed.GetPosition() != start + (done + 1) * size)
            break;
    }
    return done;
}

// A byte shuffle that reads a value of 4 to 64 bytes from its stream bytes (as many or
// fewer), built from the copy segments: the value's stream bytes are loaded in 16-byte chunks,
// and each of its parts (`width` bytes at partOffsets[p]) is the OR of those chunks shuffled
// by masks[p][chunk] (0x80: a zero byte). The parts cover the value and nothing past it; where
// the last one overlaps the one before, both store the same bytes. Where the machine permutes
// bytes across a whole 32- or 64-byte register, values of more than 16 bytes take one permute
// (index: for the value's byte b, the stream byte) and one masked store of the bytes that come
// from the stream (permuteTaken) instead of a shuffle per part and chunk.
// With `blend`, bytes no segment fills (padding, members the body does not read) keep what
// memory held (keep: 0xFF; left out of the permute's store), and a bool's byte is clamped to 1
// (limit), as the body reads it.
struct FixedShufflePlan
{
    static constexpr int kMaxChunks = 4;
    int chunks = 0; // 0: the values are not read by shuffling
    int parts = 0;
    int width = 0;  // 16, 8 or 4
    int reach = 0;  // stream bytes loaded from a value's start (its own and what follows)
    int stride = 0; // memory bytes of a value
    bool permute = false;
    bool blend = false;
    int partOffsets[kMaxChunks] = {};
    alignas(16) UInt8 masks[kMaxChunks][kMaxChunks][16] = {};
    alignas(16) UInt8 keep[kMaxChunks][16] = {};
    alignas(16) UInt8 limit[kMaxChunks][16] = {};
    alignas(64) UInt8 index[kMaxChunks * 16] = {};
    // The permute's: bit b set where byte b of the value comes from the stream, and the limits.
    UInt64 permuteTaken = 0;
    alignas(64) UInt8 permuteLimit[kMaxChunks * 16] = {};
};

// Builds the shuffle from the segments of a value of `valueSize` bytes stored in `streamSize`
// bytes, or leaves it unused (chunks 0) when a segment leaves either, the value is larger than
// the shuffle reaches, or the machine has no byte shuffle. The whole-register permute is used
// where the machine has one, unless `allowPermute` is false.
void BuildFixedShufflePlan(const FixedCopySegment* segments, int count, size_t valueSize, size_t streamSize,
                           bool swapped, FixedShufflePlan& plan, bool allowPermute = true);

// Reads `run` values of `size` stream bytes each from the bytes [start, start + run * size)
// into `values`, a value every plan.stride bytes, with the shuffle (none if the plan is
// unused); returns how many.
size_t ShuffleFixedSizeRun(void* values, size_t run, size_t size, const UInt8* start, const FixedShufflePlan& plan);

// Fills the first `size` of `bytes` with a pattern from `seed` and reads a default value from
// them through its transfer body; false when the body read anything but those bytes.
template <bool kSwap, class T>
bool ReadSeededValue(int flags, UInt8 seed, UInt8 (&bytes)[sizeof(T)], size_t size, T& value)
{
    for (size_t i = 0; i < size; i++)
        bytes[i] = (UInt8)(seed + i * 29u);
    FixedSizeRead<kSwap> read(bytes, bytes + size, flags);
    SerializeTraits<T>::Transfer(value, read);
    return !read.Failed() && read.GetPosition() == bytes + size;
}

// Whether the shuffle makes of `size` stream bytes the value the transfer body reads from
// them: every stored byte where the body puts it, a bool's as 0 or 1, and every other byte as
// it was (both start from a default value).
template <bool kSwap, class T> bool ShufflesAsBodyReads(int flags, const FixedShufflePlan& plan, size_t size, UInt8 seed)
{
    static_assert(std::is_trivially_copyable_v<T>, "compared byte by byte");
    UInt8 bytes[sizeof(T)];
    T read{};
    // The same bytes to start from, padding included (list-initialising leaves it as it was).
    T shuffled;
    std::memcpy(static_cast<void*>(&shuffled), static_cast<const void*>(&read), sizeof(T));
    if (!ReadSeededValue<kSwap>(flags, seed, bytes, size, read))
        return false;
    return ShuffleFixedSizeRun(&shuffled, 1, size, bytes, plan) == 1 &&
           std::memcmp(static_cast<const void*>(&read), static_cast<const void*>(&shuffled), sizeof(T)) == 0;
}

struct FixedStreamLayout
{
    int size = 0; // stream bytes of one value; 0: not fixed
    // The stream bytes of a value are its memory bytes (native order): a run of values is
    // one copy.
    bool sameAsMemory = false;
    // Where the fields of a value go, joined where they follow each other in both.
    int segmentCount = 0;
    FixedCopySegment segments[FixedSizeProbe::kMaxSegments];
    FixedShufflePlan shuffle;
};

// Whether reading a value from these bytes leaves exactly these bytes in memory: no
// conversion or fix-up after reading changes them.
template <class T> bool ReadsAsPlainCopy(int flags, UInt8 seed)
{
    UInt8 bytes[sizeof(T)];
    T value{};
    return ReadSeededValue<false>(flags, seed, bytes, sizeof(T), value) && std::memcmp(&value, bytes, sizeof(T)) == 0;
}

template <bool kSwap, class T> const FixedStreamLayout& GetFixedStreamLayout(int flags)
{
    // Per type, byte order and flags (a body may read other fields under other flags);
    // bodies are the same for every value, so default ones answer for all.
    // Kept on the heap: a thread holds only the layouts of the types it reads.
    static thread_local int cachedFlags = -1;
    static thread_local std::unique_ptr<FixedStreamLayout> layout;
    if (cachedFlags != flags)
    {
        if (!layout)
            layout = std::make_unique<FixedStreamLayout>();
        FixedStreamLayout& cached = *layout;
        cached = FixedStreamLayout();
        T value{};
        FixedSizeProbe probe(flags, &value, sizeof(T), kSwap);
        SerializeTraits<T>::Transfer(value, probe);
        cached.size = probe.GetSize();
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            cached.sameAsMemory = !kSwap && cached.size == (int)sizeof(T) && probe.IsInMemoryOrder() &&
                                  ReadsAsPlainCopy<T>(flags, 0x5B) && ReadsAsPlainCopy<T>(flags, 0xC4);
            cached.segmentCount = probe.GetSegmentCount();
            std::copy(probe.GetSegments(), probe.GetSegments() + cached.segmentCount, cached.segments);
            // Trusted on the same two seeds as the plain copy: a body whose layout or values
            // depend on what it reads shows it on one of them (a stored count or flag read
            // as anything but 0 changes how much it reads).
            if (!cached.sameAsMemory && cached.size > 0 && cached.size <= (int)sizeof(T))
            {
                const size_t size = (size_t)cached.size;
                BuildFixedShufflePlan(cached.segments, cached.segmentCount, sizeof(T), size, kSwap, cached.shuffle);
                if (cached.shuffle.chunks != 0 &&
                    !(ShufflesAsBodyReads<kSwap, T>(flags, cached.shuffle, size, 0x5B) &&
                      ShufflesAsBodyReads<kSwap, T>(flags, cached.shuffle, size, 0xC4)))
                    cached.shuffle.chunks = 0;
            }
        }
        cachedFlags = flags;
    }
    return *layout;
}

// The layout of a type of no fixed size.
const FixedStreamLayout& NotFixedStreamLayout();

// Copies `size` bytes that lie in a window; a short block (a small array in each of many
// records) is two overlapping moves instead of a call.
inline void CopyWindowBytes(void* destination, const UInt8* source, size_t size)
{
    UInt8* out = static_cast<UInt8*>(destination);
    if (size >= 8 && size <= 16)
    {
        UInt64 head, tail;
        std::memcpy(&head, source, 8);
        std::memcpy(&tail, source + size - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + size - 8, &tail, 8);
    }
    else if (size >= 4 && size < 8)
    {
        UInt32 head, tail;
        std::memcpy(&head, source, 4);
        std::memcpy(&tail, source + size - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + size - 4, &tail, 4);
    }
    else if (size != 0) // an empty vector's storage may be null
        std::memcpy(out, source, size);
}

// A reference is two words: (file ID, path ID) under kReadWriteFromSerializedFile, else
// (instance ID, unused).
inline void InstanceIDFromStoredPair(SInt32 first, SInt32 second, int flags, SInt32& instanceID)
{
    if (flags & kReadWriteFromSerializedFile)
        FileAndPathIDToInstanceID(first, second, instanceID);
    else
        instanceID = first;
}

// Reads values of no fixed size (records holding an array or a string) from the cursor's
// window with the position kept in a register: a field in the window is one compare and a
// copy, and a count whose elements lie in the window is checked there (the window lies inside
// the stream, so such a count fits what remains of the stream too). A value that does not lie
// in the window, and every other kind of value, goes to the ordinary reader `Outer` with the
// cursor brought up to date first and the window taken again after: the same bytes are read
// the same way, with the stream's own checks where the window cannot answer. Once the stream
// is damaged the window stays empty: the rest goes to the ordinary reader, as it all did.
//
// Kept in registers only while its address never escapes: the ordinary reader is handed the
// position and the value, never the functor, and the body is inlined (ReadWindowedRun).
template <class Outer, bool kSwap> class WindowedRead : public TransferFunctorBase
{
public:
    explicit WindowedRead(Outer& outer) : m_Outer(&outer) { SetWindow(TakeWindow(outer.GetCursor())); }
    static constexpr bool IsReading() { return true; }
    static constexpr bool ConvertEndianess() { return kSwap; }
    int GetFlags() const { return m_Outer->GetFlags(); }
    // Nothing left in the window: the stream may be damaged (the caller asks it then).
    bool WindowEmpty() const { return m_At == m_End; }
    // Brings the cursor up to the position read to.
    void Sync() { m_Outer->GetCursor().SkipTo(m_At); }

    template <class T> void Transfer(T& data, const char*, int = 0) { Visit(data); }
    template <class T> void TransferWithTypeString(T& data, const char*, const char*, int = 0) { Visit(data); }

    template <class T> void TransferBasicData(T& data)
    {
        if (sizeof(T) <= (size_t)(m_End - m_At)) [[likely]]
        {
            data = LoadStreamValue<kSwap, T>(m_At);
            m_At += sizeof(T);
        }
        else
            Ordinary([&data](Outer& outer) { outer.TransferBasicData(data); });
    }

    template <class T, class A> void TransferSTLStyleArray(std::vector<T, A>& data, int metaFlags)
    {
        if constexpr (!kSwap && SerializeTraits<T>::kIsContinousMemory && !std::is_same_v<T, bool>)
        {
            SInt32 count = 0;
            const size_t bytes = FittingCount(count, sizeof(T));
            if (bytes != kNoFit)
            {
                // As the ordinary reader: exact capacity.
                if ((size_t)count != data.capacity()) [[unlikely]]
                    Reallocate(data, (size_t)count);
                else
                    data.resize((size_t)count);
                CopyWindowBytes(data.data(), m_At + sizeof(SInt32), bytes);
                m_At += sizeof(SInt32) + bytes;
                return;
            }
        }
        Ordinary([&data, metaFlags](Outer& outer) { outer.TransferSTLStyleArray(data, metaFlags); });
    }
    void TransferSTLStyleArray(std::string& data, int metaFlags)
    {
        SInt32 count = 0;
        const size_t bytes = FittingCount(count, 1);
        if (bytes != kNoFit)
        {
            data.assign(reinterpret_cast<const char*>(m_At + sizeof(SInt32)), bytes);
            m_At += sizeof(SInt32) + bytes;
            return;
        }
        Ordinary([&data, metaFlags](Outer& outer) { outer.TransferSTLStyleArray(data, metaFlags); });
    }
    template <class C> void TransferSTLStyleSet(C& data, int metaFlags)
    {
        Ordinary([&data, metaFlags](Outer& outer) { outer.TransferSTLStyleSet(data, metaFlags); });
    }
    template <class C> void TransferSTLStyleMap(C& data, int metaFlags)
    {
        Ordinary([&data, metaFlags](Outer& outer) { outer.TransferSTLStyleMap(data, metaFlags); });
    }
    void TransferPPtrInstanceID(SInt32& instanceID)
    {
        SInt32 first = 0, second = 0;
        TransferBasicData(first);
        TransferBasicData(second);
        InstanceIDFromStoredPair(first, second, GetFlags(), instanceID);
    }
    void ReadBytes(void* destination, SInt32 size)
    {
        Ordinary([destination, size](Outer& outer) { outer.ReadBytes(destination, size); });
    }
    void AddMetaFlag(int) {}
    void LocateRawBlock(SInt32& count, SInt32& position)
    {
        Ordinary([&count, &position](Outer& outer) { outer.LocateRawBlock(count, position); });
    }
    void ReadRawBlock(SInt32 position, SInt32 base, SInt32 count, void* destination)
    {
        Ordinary([=](Outer& outer) { outer.ReadRawBlock(position, base, count, destination); });
    }
    SInt32 TransferTypeless(SInt32* byteCount, const char* name, int metaFlags = 0)
    {
        SInt32 position = 0;
        Ordinary([&position, byteCount, name, metaFlags](Outer& outer)
                 { position = outer.TransferTypeless(byteCount, name, metaFlags); });
        return position;
    }
    void TransferTypelessData(SInt32 position, SInt32 base, SInt32 byteCount, void* data)
    {
        Ordinary([=](Outer& outer) { outer.TransferTypelessData(position, base, byteCount, data); });
    }

private:
    static constexpr size_t kNoFit = ~(size_t)0;

    // A value whose stream bytes are its memory bytes (a vector of three floats) is one
    // compare and one copy, not one a field.
    template <class T> void Visit(T& data)
    {
        if constexpr (!kSwap && SerializeTraits<T>::kIsContinousMemory && !std::is_same_v<T, bool>)
        {
            if (sizeof(T) <= (size_t)(m_End - m_At)) [[likely]]
            {
                std::memcpy(static_cast<void*>(&data), m_At, sizeof(T));
                m_At += sizeof(T);
                return;
            }
        }
        SerializeTraits<T>::Transfer(data, *this);
    }

    // What the cursor's window holds (empty once the stream is damaged); in two registers.
    struct Span
    {
        const UInt8* start;
        const UInt8* end;
    };
    static Span TakeWindow(TransferReadCursor& cursor)
    {
        const UInt8* start = nullptr;
        const size_t size = cursor.GetWindow(&start);
        return {start, cursor.IsCorrupted() ? start : start + size};
    }
    // Out of line, handed plain values: the functor's own address never escapes (any store
    // of a field could alias it then, and its position would be reloaded after each).
    template <class Read> [[gnu::noinline]] static Span ReadOrdinarily(Outer& outer, const UInt8* at, Read read)
    {
        TransferReadCursor& cursor = outer.GetCursor();
        cursor.SkipTo(at);
        read(outer);
        return TakeWindow(cursor);
    }
    template <class Read> void Ordinary(Read read) { SetWindow(ReadOrdinarily(*m_Outer, m_At, read)); }
    void SetWindow(Span span)
    {
        m_At = span.start;
        m_End = span.end;
    }
    template <class T, class A> [[gnu::noinline]] static void Reallocate(std::vector<T, A>& data, size_t count)
    {
        std::vector<T, A>(count).swap(data);
    }
    // The bytes of a stored count's elements of `elementSize` each when the count and they
    // lie in the window, else kNoFit (nothing is read then).
    size_t FittingCount(SInt32& count, size_t elementSize) const
    {
        const size_t left = (size_t)(m_End - m_At);
        if (left < sizeof(SInt32))
            return kNoFit;
        std::memcpy(&count, m_At, sizeof(SInt32));
        if constexpr (kSwap)
            SwapEndianBytes(count);
        if (count < 0 || (UInt64)(UInt32)count * elementSize > left - sizeof(SInt32))
            return kNoFit;
        return (size_t)count * elementSize;
    }

    Outer* m_Outer;
    const UInt8* m_At = nullptr;
    const UInt8* m_End = nullptr;
};

// Reads up to `count` values of no fixed size through WindowedRead; returns how many were
// read. Stops at a value whose read met damage (reported by the stream), which is counted
// as not read: `damaged` is set then. Flattened for the same reason as ReadFixedSizeRun.
template <bool kSwap, class T, class Outer>
[[gnu::flatten]] size_t ReadWindowedRun(T* values, size_t count, Outer& outer, bool& damaged)
{
    WindowedRead<Outer, kSwap> read(outer);
    T* const last = values + count;
    for (T* value = values; value != last; value++)
    {
        SerializeTraits<T>::Transfer(*value, read);
        if (read.WindowEmpty() && outer.GetCursor().IsCorrupted()) [[unlikely]]
        {
            read.Sync();
            damaged = true;
            return (size_t)(value - values);
        }
    }
    read.Sync();
    return count;
}

template <class Derived, bool kSwap> class PositionalReadTransfer : public TransferFunctorBase
{
public:
    PositionalReadTransfer(TransferReadCursor& cursor, int flags) : m_Cursor(&cursor), m_Flags(flags) {}

    static constexpr bool IsReading() { return true; }
    static constexpr bool ConvertEndianess() { return kSwap; }
    int GetFlags() const { return m_Flags; }
    TransferReadCursor& GetCursor() { return *m_Cursor; }
    // A stored count was refused: the object's data is damaged.
    bool HasRefusedCount() const { return m_RefusedCount; }

    template <class T> void Transfer(T& data, const char*, int = 0) { SerializeTraits<T>::Transfer(data, Self()); }
    template <class T> void TransferWithTypeString(T& data, const char*, const char*, int = 0)
    {
        SerializeTraits<T>::Transfer(data, Self());
    }

    template <class T> void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // A stored byte other than 0 or 1 is no valid bool: it reads as true.
            UInt8 byte = 0;
            m_Cursor->Read(&byte, 1);
            data = byte != 0;
        }
        else
        {
            m_Cursor->ReadValue(data);
            if constexpr (kSwap)
                SwapEndianBytes(data);
        }
    }

    void ReadBytes(void* destination, SInt32 size) { m_Cursor->ReadBytes(destination, size); }

    template <class T, class A> void TransferSTLStyleArray(std::vector<T, A>& data, int)
    {
        SInt32 count = ReadCount();
        if (!CheckCount(count, SerializeTraits<T>::kMinByteSize))
        {
            std::vector<T, A>().swap(data);
            return;
        }
        // Exact capacity: large arrays hold no spare memory after loading.
        if ((size_t)count != data.capacity())
            std::vector<T, A>((size_t)count).swap(data);
        else
            data.resize((size_t)count);
        if constexpr (!kSwap && SerializeTraits<T>::kIsContinousMemory && !std::is_same_v<T, bool>)
        {
            if (count != 0)
                ReadBlock(data.data(), (size_t)count * sizeof(T));
        }
        else
        {
            SInt32 i = 0;
            // Elements of a fixed size are read in runs straight from the window: no damage
            // can arise inside one (no counts, no reads past the window).
            const FixedStreamLayout& layout =
                m_Cursor->IsCorrupted() ? NotFixedStreamLayout() : GetFixedStreamLayout<kSwap, T>(m_Flags);
            int fixedSize = layout.size;
            while (i < count)
            {
                const UInt8* start = nullptr;
                const size_t window = m_Cursor->GetWindow(&start);
                const size_t run = fixedSize > 0 ? std::min((size_t)(count - i), window / (size_t)fixedSize) : 0;
                if (run != 0 && !kSwap && layout.sameAsMemory)
                {
                    std::memcpy(static_cast<void*>(&data[(size_t)i]), start, run * (size_t)fixedSize);
                    m_Cursor->Skip(run * (size_t)fixedSize);
                    i += (SInt32)run;
                    continue;
                }
                // Fields in another order or byte order than memory's: whole values shuffled
                // into place, the window's bounds checked once for the run, not per field.
                if (run != 0 && layout.shuffle.chunks != 0)
                {
                    ShuffleFixedSizeRun(&data[(size_t)i], run, (size_t)fixedSize, start, layout.shuffle);
                    m_Cursor->Skip(run * (size_t)fixedSize);
                    i += (SInt32)run;
                    continue;
                }
                if (run != 0)
                {
                    const size_t size = (size_t)fixedSize;
                    const size_t done =
                        ReadFixedSizeRun<kSwap>(&data[(size_t)i], run, size, start, start + window, m_Flags);
                    // Not of a fixed size after all: the element that showed it and the rest
                    // the ordinary way.
                    if (done != run)
                        fixedSize = 0;
                    m_Cursor->Skip(done * size);
                    i += (SInt32)done;
                    continue;
                }
                // An element of a fixed size across the window's end: its bytes gathered
                // first (a stream ending inside it is reported as for any read), then read
                // from them as from a window.
                if (fixedSize > 0)
                {
                    alignas(16) UInt8 bytes[kMaxGatheredElement];
                    const size_t size = (size_t)fixedSize;
                    if (size <= sizeof(bytes))
                    {
                        const bool shuffled = layout.shuffle.chunks != 0;
                        const SInt32 position = shuffled ? 0 : m_Cursor->GetPosition();
                        m_Cursor->ReadBytes(bytes, fixedSize);
                        if (m_Cursor->IsCorrupted())
                        {
                            data.resize((size_t)i);
                            break;
                        }
                        // A shuffle reads any bytes of the value's size.
                        if (shuffled)
                            ShuffleFixedSizeRun(&data[(size_t)i], 1, size, bytes, layout.shuffle);
                        if (shuffled ||
                            ReadFixedSizeRun<kSwap>(&data[(size_t)i], 1, size, bytes, bytes + size, m_Flags) == 1)
                        {
                            i++;
                            continue;
                        }
                        // Its layout depended on its values after all: read again the ordinary way.
                        fixedSize = 0;
                        m_Cursor->SetPosition(position);
                    }
                }
                // Elements of no fixed size: the rest read from the window, the position in a
                // register (nothing of a damaged stream's: the element is dropped, as below).
                if (fixedSize == 0)
                {
                    bool damaged = false;
                    i += (SInt32)ReadWindowedRun<kSwap>(&data[(size_t)i], (size_t)(count - i), Self(), damaged);
                    if (damaged)
                        data.resize((size_t)i);
                    break;
                }
                // An element of no fixed size.
                Transfer(data[(size_t)i], "data");
                if (m_Cursor->IsCorrupted())
                {
                    data.resize((size_t)i);
                    break;
                }
                i++;
            }
        }
    }

    void TransferSTLStyleArray(std::string& data, int)
    {
        SInt32 count = ReadCount();
        if (!CheckCount(count, 1))
        {
            data.clear();
            return;
        }
        data.resize((size_t)count);
        if (count != 0)
            m_Cursor->ReadBytes(&data[0], count);
    }

    template <class C> void TransferSTLStyleSet(C& data, int)
    {
        typedef typename ContainerElement<C>::type Element;
        SInt32 count = ReadCount();
        data.clear();
        if (!CheckCount(count, SerializeTraits<Element>::kMinByteSize))
            return;
        for (SInt32 i = 0; i < count; i++)
        {
            Element element{};
            Transfer(element, "data");
            if (m_Cursor->IsCorrupted())
                break;
            data.insert(data.end(), std::move(element));
        }
    }
    template <class C> void TransferSTLStyleMap(C& data, int metaFlags) { TransferSTLStyleSet(data, metaFlags); }

    void TransferPPtrInstanceID(SInt32& instanceID)
    {
        SInt32 first = 0, second = 0;
        TransferBasicData(first);
        TransferBasicData(second);
        InstanceIDFromStoredPair(first, second, m_Flags, instanceID);
    }

    void AddMetaFlag(int) {}

    // Raw blocks: the count, then the bytes, read straight into the owner's buffer.
    void LocateRawBlock(SInt32& count, SInt32& position)
    {
        count = ReadCount();
        position = m_Cursor->GetPosition();
        if (!CheckCount(count, 1))
        {
            count = 0;
            return;
        }
        m_Cursor->SetPosition(position + count);
    }
    void ReadRawBlock(SInt32 position, SInt32 base, SInt32 count, void* destination)
    {
        if (destination == nullptr)
            return;
        const SInt32 resume = m_Cursor->GetPosition();
        m_Cursor->SetPosition(position + base);
        m_Cursor->ReadBytes(destination, count);
        m_Cursor->SetPosition(resume);
    }
    SInt32 TransferTypeless(SInt32* byteCount, const char*, int = 0)
    {
        SInt32 position = 0;
        LocateRawBlock(*byteCount, position);
        return position;
    }
    void TransferTypelessData(SInt32 position, SInt32 base, SInt32 byteCount, void* data)
    {
        ReadRawBlock(position, base, byteCount, data);
    }

private:
    // The largest fixed-size element gathered from two windows into one buffer.
    static constexpr size_t kMaxGatheredElement = 256;

    Derived& Self() { return static_cast<Derived&>(*this); }

    SInt32 ReadCount()
    {
        SInt32 count = 0;
        TransferBasicData(count);
        return count;
    }
    // A block that lies in the window is copied here; a longer one goes to the stream.
    void ReadBlock(void* destination, size_t size)
    {
        const UInt8* start = nullptr;
        if (size <= m_Cursor->GetWindow(&start))
        {
            CopyWindowBytes(destination, start, size);
            m_Cursor->Skip(size);
        }
        else
            m_Cursor->ReadBytes(destination, (SInt32)size);
    }
    bool CheckCount(SInt32 count, int minElementBytes)
    {
        // The window lies inside the stream: a count that fits in what it still holds needs
        // no question to the stream (its size and position are calls through the cursor).
        const UInt8* start = nullptr;
        if (count >= 0 && (UInt64)count * (UInt64)minElementBytes <= (UInt64)m_Cursor->GetWindow(&start))
            return true;
        const SInt64 remaining = (SInt64)m_Cursor->GetStreamSize() - m_Cursor->GetPosition();
        if (count >= 0 && (SInt64)count * minElementBytes <= remaining)
            return true;
        ReportTransferCountOutOfBounds(*m_Cursor, count);
        m_RefusedCount = true;
        return false;
    }

    TransferReadCursor* m_Cursor;
    int m_Flags;
    bool m_RefusedCount = false;
};

class BinaryReadTransfer : public PositionalReadTransfer<BinaryReadTransfer, false>
{
public:
    using PositionalReadTransfer::PositionalReadTransfer;
};

class SwappedBinaryReadTransfer : public PositionalReadTransfer<SwappedBinaryReadTransfer, true>
{
public:
    using PositionalReadTransfer::PositionalReadTransfer;
};
