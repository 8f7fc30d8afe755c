#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"

#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void ReportTransferCountOutOfBounds(TransferReadCursor& cursor, SInt32 count)
{
    cursor.ReportCorruption(("[Stored count " + std::to_string(count) + " does not fit in the remaining bytes]").c_str(),
                            "Runtime/Serialize/TransferFunctions/StreamedBinaryRead");
}

const FixedStreamLayout& NotFixedStreamLayout()
{
    static const FixedStreamLayout notFixed;
    return notFixed;
}

namespace
{
#if defined(__x86_64__)
// SSSE3's byte shuffle is not in the x86-64 baseline the player is built for: asked once.
bool HasByteShuffle()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool HasWidePermute()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

// g++ 12 takes the undefined register its wide intrinsics start from for an uninitialized one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Every value: its stream bytes (and what follows, up to 32 or 64 bytes) permuted in one
// step, each 16-byte lane stored as one part.
template <int kParts>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void PermuteValues(UInt8* values, const UInt8* bytes,
                                                                          size_t count, size_t size,
                                                                          const FixedShufflePlan& plan)
{
    const size_t offset1 = (size_t)plan.partOffsets[1];
    if constexpr (kParts == 2)
    {
        const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.index));
        for (size_t n = 0; n < count; n++)
        {
            const __m256i out =
                _mm256_permutexvar_epi8(index, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values), _mm256_castsi256_si128(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + offset1), _mm256_extracti128_si256(out, 1));
            values += size;
            bytes += size;
        }
    }
    else
    {
        const size_t offset2 = (size_t)plan.partOffsets[2];
        const size_t offset3 = (size_t)plan.partOffsets[kParts - 1];
        const __m512i index = _mm512_load_si512(plan.index);
        for (size_t n = 0; n < count; n++)
        {
            const __m512i out = _mm512_permutexvar_epi8(index, _mm512_loadu_si512(bytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values), _mm512_castsi512_si128(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + offset1), _mm512_extracti32x4_epi32(out, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + offset2), _mm512_extracti32x4_epi32(out, 2));
            if constexpr (kParts == 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(values + offset3), _mm512_extracti32x4_epi32(out, 3));
            values += size;
            bytes += size;
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Every value: its chunks of stream bytes loaded (the last may reach past the value's bytes,
// never past the run's), each part the OR of their shuffles, stored at its offset.
template <int kChunks, int kParts, int kWidth>
[[gnu::target("ssse3")]] void ShuffleValues(UInt8* values, const UInt8* bytes, size_t count, size_t size,
                                            const FixedShufflePlan& plan)
{
    __m128i masks[kParts][kChunks];
    size_t offsets[kParts];
    for (int p = 0; p < kParts; p++)
    {
        offsets[p] = (size_t)plan.partOffsets[p];
        for (int k = 0; k < kChunks; k++)
            masks[p][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.masks[p][k]));
    }
    for (size_t n = 0; n < count; n++)
    {
        __m128i in[kChunks];
#pragma GCC unroll 4
        for (int k = 0; k < kChunks; k++)
            in[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
#pragma GCC unroll 4
        for (int p = 0; p < kParts; p++)
        {
            __m128i out = _mm_shuffle_epi8(in[0], masks[p][0]);
#pragma GCC unroll 4
            for (int k = 1; k < kChunks; k++)
                out = _mm_or_si128(out, _mm_shuffle_epi8(in[k], masks[p][k]));
            UInt8* to = values + offsets[p];
            if constexpr (kWidth == 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), out);
            else if constexpr (kWidth == 8)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to), out);
            else
            {
                const int word = _mm_cvtsi128_si32(out);
                std::memcpy(to, &word, 4);
            }
        }
        values += size;
        bytes += size;
    }
}

void ShuffleValues(UInt8* values, const UInt8* bytes, size_t count, size_t size, const FixedShufflePlan& plan)
{
    if (count == 0)
        return;
    if (plan.permute)
    {
        switch (plan.parts)
        {
        case 2: PermuteValues<2>(values, bytes, count, size, plan); break;
        case 3: PermuteValues<3>(values, bytes, count, size, plan); break;
        default: PermuteValues<4>(values, bytes, count, size, plan); break;
        }
        return;
    }
    switch (plan.width * 16 + plan.chunks * 4 + plan.parts)
    {
    case 16 * 16 + 1 * 4 + 1: ShuffleValues<1, 1, 16>(values, bytes, count, size, plan); break;
    case 16 * 16 + 2 * 4 + 2: ShuffleValues<2, 2, 16>(values, bytes, count, size, plan); break;
    case 16 * 16 + 3 * 4 + 3: ShuffleValues<3, 3, 16>(values, bytes, count, size, plan); break;
    case 16 * 16 + 4 * 4 + 4: ShuffleValues<4, 4, 16>(values, bytes, count, size, plan); break;
    case 8 * 16 + 1 * 4 + 1: ShuffleValues<1, 1, 8>(values, bytes, count, size, plan); break;
    case 8 * 16 + 1 * 4 + 2: ShuffleValues<1, 2, 8>(values, bytes, count, size, plan); break;
    case 4 * 16 + 1 * 4 + 1: ShuffleValues<1, 1, 4>(values, bytes, count, size, plan); break;
    case 4 * 16 + 1 * 4 + 2: ShuffleValues<1, 2, 4>(values, bytes, count, size, plan); break;
    default: break;
    }
}
#else
bool HasByteShuffle()
{
    return false;
}

bool HasWidePermute()
{
    return false;
}
#endif
} // namespace

void BuildFixedShufflePlan(const FixedCopySegment* segments, int count, size_t valueSize, bool swapped,
                           FixedShufflePlan& plan, bool allowPermute)
{
    plan = FixedShufflePlan();
    constexpr size_t kReach = FixedShufflePlan::kMaxChunks * 16;
    if (count == 0 || valueSize == 0 || valueSize > kReach || !HasByteShuffle())
        return;
    // The stream byte each byte of the value comes from.
    int source[kReach];
    std::fill(source, source + kReach, -1);
    for (int s = 0; s < count; s++)
    {
        const FixedCopySegment& segment = segments[s];
        for (int j = 0; j < segment.size; j++)
        {
            const int field = swapped ? segment.fieldSize : 1;
            const int within = j % field;
            const int from = segment.stream + (j - within) + (swapped ? field - 1 - within : within);
            const size_t to = (size_t)(segment.memory + j);
            if (to >= valueSize || source[to] != -1 || from < 0 || (size_t)from >= valueSize)
                return;
            source[to] = from;
        }
    }
    for (size_t i = 0; i < valueSize; i++)
        if (source[i] == -1)
            return;
    // Parts of one width, the last ending at the value's end: no store reaches past the
    // value (stores overlapping the next value's would have to wait for each other).
    const int chunks = (int)((valueSize + 15) / 16);
    int width = 16;
    if (valueSize < 8)
        width = 4;
    else if (valueSize < 16)
        width = 8;
    const int parts = (int)((valueSize + (size_t)width - 1) / (size_t)width);
    if (valueSize < 4 || (width < 16 && parts > 2))
        return;
    for (int p = 0; p < parts; p++)
    {
        const int offset = p == parts - 1 ? (int)valueSize - width : p * width;
        plan.partOffsets[p] = offset;
        for (int k = 0; k < chunks; k++)
            for (int b = 0; b < 16; b++)
            {
                const bool inPart = b < width;
                const int from = inPart ? source[offset + b] : -1;
                plan.masks[p][k][b] = inPart && from / 16 == k ? (UInt8)(from % 16) : 0x80;
            }
    }
    plan.chunks = chunks;
    plan.parts = parts;
    plan.width = width;
    plan.reach = chunks * 16;
    if (allowPermute && width == 16 && parts > 1 && HasWidePermute())
    {
        plan.permute = true;
        plan.reach = parts == 2 ? 32 : 64;
        for (int p = 0; p < parts; p++)
            for (int b = 0; b < 16; b++)
                plan.index[p * 16 + b] = (UInt8)source[plan.partOffsets[p] + b];
    }
}

size_t ShuffleFixedSizeRun(void* values, size_t run, size_t size, const UInt8* start, const FixedShufflePlan& plan)
{
    const size_t reach = (size_t)plan.reach;
    if (plan.chunks == 0 || size == 0 || run == 0)
        return 0;
#if defined(__x86_64__)
    // Values whose chunks stay within the run's bytes ([n * size, n * size + reach)) are read
    // in place; the last few from a copy of their bytes with room for the chunks.
    const size_t inPlace = run * size < reach ? 0 : (run * size - reach) / size + 1;
    const size_t rest = run - inPlace;
    UInt8* out = static_cast<UInt8*>(values);
    ShuffleValues(out, start, inPlace, size, plan);
    // rest * size < reach + size: the last value's chunks end within the buffer.
    alignas(16) UInt8 restBytes[FixedShufflePlan::kMaxChunks * 16 * 3];
    std::memcpy(restBytes, start + inPlace * size, rest * size);
    std::memset(restBytes + rest * size, 0, reach);
    ShuffleValues(out + inPlace * size, restBytes, rest, size, plan);
    return run;
#else
    (void)values;
    (void)start;
    return 0;
#endif
}
