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
// Every value: its stream bytes permuted into the value's order in one step and stored with
// one masked store of the value's bytes that come from the stream. The others (padding,
// members the body does not read) are neither read nor written, so they keep what memory
// held, and no store reaches past the value. A value's load takes 32 or 64 bytes from its
// start (its own and what follows); with kMaskedLoad only its own `size`, the rest read as
// zeros: for the last values of a run, whose loads would reach past its bytes. With kClamp
// every byte is clamped to its limit (a bool's to 1).
template <int kWidth, bool kClamp, bool kMaskedLoad>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void PermuteValues(UInt8* values, const UInt8* bytes,
                                                                          size_t count, size_t size,
                                                                          const FixedShufflePlan& plan)
{
    const size_t stride = (size_t)plan.stride;
    if constexpr (kWidth == 32)
    {
        const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.index));
        const __m256i limit = _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.permuteLimit));
        const __mmask32 store = (__mmask32)plan.permuteTaken;
        const __mmask32 load = (__mmask32)(((UInt64)1 << size) - 1);
        for (size_t n = 0; n < count; n++)
        {
            const __m256i in = kMaskedLoad ? _mm256_maskz_loadu_epi8(load, bytes)
                                           : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
            __m256i out = _mm256_permutexvar_epi8(index, in);
            if constexpr (kClamp)
                out = _mm256_min_epu8(out, limit);
            _mm256_mask_storeu_epi8(values, store, out);
            values += stride;
            bytes += size;
        }
    }
    else
    {
        const __m512i index = _mm512_load_si512(plan.index);
        const __m512i limit = _mm512_load_si512(plan.permuteLimit);
        const __mmask64 store = (__mmask64)plan.permuteTaken;
        const __mmask64 load = size >= 64 ? ~(__mmask64)0 : (((__mmask64)1 << size) - 1);
        for (size_t n = 0; n < count; n++)
        {
            const __m512i in = kMaskedLoad ? _mm512_maskz_loadu_epi8(load, bytes) : _mm512_loadu_si512(bytes);
            __m512i out = _mm512_permutexvar_epi8(index, in);
            if constexpr (kClamp)
                out = _mm512_min_epu8(out, limit);
            _mm512_mask_storeu_epi8(values, store, out);
            values += stride;
            bytes += size;
        }
    }
}

template <bool kClamp>
void PermuteRun(UInt8* values, const UInt8* bytes, size_t inPlace, size_t count, size_t size,
                const FixedShufflePlan& plan)
{
    const size_t rest = count - inPlace;
    const size_t tail = inPlace * (size_t)plan.stride;
    if (plan.reach == 32)
    {
        PermuteValues<32, kClamp, false>(values, bytes, inPlace, size, plan);
        PermuteValues<32, kClamp, true>(values + tail, bytes + inPlace * size, rest, size, plan);
    }
    else
    {
        PermuteValues<64, kClamp, false>(values, bytes, inPlace, size, plan);
        PermuteValues<64, kClamp, true>(values + tail, bytes + inPlace * size, rest, size, plan);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Every value: its chunks of stream bytes loaded (the last may reach past the value's bytes,
// never past the run's), each part the OR of their shuffles, stored at its offset. With
// kBlend the bytes no chunk fills keep what memory held, and every byte is clamped to its limit.
template <int kChunks, int kParts, int kWidth, bool kBlend>
[[gnu::target("ssse3")]] void ShuffleValues(UInt8* values, const UInt8* bytes, size_t count, size_t size,
                                            const FixedShufflePlan& plan)
{
    __m128i masks[kParts][kChunks];
    __m128i keep[kParts], limit[kParts];
    size_t offsets[kParts];
    const size_t stride = (size_t)plan.stride;
    for (int p = 0; p < kParts; p++)
    {
        offsets[p] = (size_t)plan.partOffsets[p];
        for (int k = 0; k < kChunks; k++)
            masks[p][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.masks[p][k]));
        keep[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.keep[p]));
        limit[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.limit[p]));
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
            if constexpr (kBlend)
            {
                __m128i old;
                if constexpr (kWidth == 16)
                    old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
                else if constexpr (kWidth == 8)
                    old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(to));
                else
                {
                    int word;
                    std::memcpy(&word, to, 4);
                    old = _mm_cvtsi32_si128(word);
                }
                out = _mm_min_epu8(_mm_or_si128(out, _mm_and_si128(old, keep[p])), limit[p]);
            }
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
        values += stride;
        bytes += size;
    }
}

template <bool kBlend>
void ShuffleValuesOf(UInt8* values, const UInt8* bytes, size_t count, size_t size, const FixedShufflePlan& plan)
{
    switch (plan.width * 64 + plan.chunks * 8 + plan.parts)
    {
    case 16 * 64 + 1 * 8 + 1: ShuffleValues<1, 1, 16, kBlend>(values, bytes, count, size, plan); break;
    case 16 * 64 + 1 * 8 + 2: ShuffleValues<1, 2, 16, kBlend>(values, bytes, count, size, plan); break;
    case 16 * 64 + 2 * 8 + 2: ShuffleValues<2, 2, 16, kBlend>(values, bytes, count, size, plan); break;
    case 16 * 64 + 2 * 8 + 3: ShuffleValues<2, 3, 16, kBlend>(values, bytes, count, size, plan); break;
    case 16 * 64 + 3 * 8 + 3: ShuffleValues<3, 3, 16, kBlend>(values, bytes, count, size, plan); break;
    case 16 * 64 + 3 * 8 + 4: ShuffleValues<3, 4, 16, kBlend>(values, bytes, count, size, plan); break;
    case 16 * 64 + 4 * 8 + 4: ShuffleValues<4, 4, 16, kBlend>(values, bytes, count, size, plan); break;
    case 8 * 64 + 1 * 8 + 1: ShuffleValues<1, 1, 8, kBlend>(values, bytes, count, size, plan); break;
    case 8 * 64 + 1 * 8 + 2: ShuffleValues<1, 2, 8, kBlend>(values, bytes, count, size, plan); break;
    case 4 * 64 + 1 * 8 + 1: ShuffleValues<1, 1, 4, kBlend>(values, bytes, count, size, plan); break;
    case 4 * 64 + 1 * 8 + 2: ShuffleValues<1, 2, 4, kBlend>(values, bytes, count, size, plan); break;
    default: break;
    }
}

void ShuffleValues(UInt8* values, const UInt8* bytes, size_t count, size_t size, const FixedShufflePlan& plan)
{
    if (count == 0)
        return;
    if (plan.blend)
        ShuffleValuesOf<true>(values, bytes, count, size, plan);
    else
        ShuffleValuesOf<false>(values, bytes, count, size, plan);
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

void BuildFixedShufflePlan(const FixedCopySegment* segments, int count, size_t valueSize, size_t streamSize,
                           bool swapped, FixedShufflePlan& plan, bool allowPermute)
{
    plan = FixedShufflePlan();
    constexpr size_t kReach = FixedShufflePlan::kMaxChunks * 16;
    if (count == 0 || valueSize == 0 || valueSize > kReach || streamSize == 0 || streamSize > valueSize ||
        !HasByteShuffle())
        return;
    // The stream byte each byte of the value comes from (-1: none, the byte keeps its value),
    // and the largest value each may take (1 for a bool's: its stored byte reads as 0 or 1).
    int source[kReach];
    UInt8 limit[kReach];
    std::fill(source, source + kReach, -1);
    std::fill(limit, limit + kReach, (UInt8)0xFF);
    bool blend = false;
    for (int s = 0; s < count; s++)
    {
        const FixedCopySegment& segment = segments[s];
        if (segment.boolean && segment.size != 1)
            return;
        for (int j = 0; j < segment.size; j++)
        {
            const int field = swapped ? segment.fieldSize : 1;
            const int within = j % field;
            const int from = segment.stream + (j - within) + (swapped ? field - 1 - within : within);
            const size_t to = (size_t)(segment.memory + j);
            if (to >= valueSize || source[to] != -1 || from < 0 || (size_t)from >= streamSize)
                return;
            source[to] = from;
            if (segment.boolean)
            {
                limit[to] = 1;
                blend = true;
            }
        }
    }
    for (size_t i = 0; i < valueSize; i++)
        if (source[i] == -1)
            blend = true;
    // Parts of one width, the last ending at the value's end: no store reaches past the
    // value (stores overlapping the next value's would have to wait for each other).
    const int chunks = (int)((streamSize + 15) / 16);
    int width = 16;
    if (valueSize < 8)
        width = 4;
    else if (valueSize < 16)
        width = 8;
    const int parts = (int)((valueSize + (size_t)width - 1) / (size_t)width);
    if (valueSize < 4)
        return;
    // The shapes the readers are made for: a part of 16 bytes from the chunk at its offset or
    // the one after, narrower parts from one chunk.
    if (width == 16 ? parts - chunks > 1 : chunks != 1 || parts > 2)
        return;
    for (int p = 0; p < parts; p++)
    {
        const int offset = p == parts - 1 ? (int)valueSize - width : p * width;
        plan.partOffsets[p] = offset;
        for (int b = 0; b < 16; b++)
        {
            const bool inPart = b < width;
            const int from = inPart ? source[offset + b] : -1;
            plan.keep[p][b] = inPart && from == -1 ? 0xFF : 0x00;
            plan.limit[p][b] = inPart ? limit[offset + b] : 0xFF;
            for (int k = 0; k < chunks; k++)
                plan.masks[p][k][b] = from != -1 && from / 16 == k ? (UInt8)(from % 16) : 0x80;
        }
    }
    plan.chunks = chunks;
    plan.parts = parts;
    plan.width = width;
    plan.reach = chunks * 16;
    plan.stride = (int)valueSize;
    plan.blend = blend;
    if (allowPermute && width == 16 && parts > 1 && HasWidePermute())
    {
        // Indexed by the value's bytes: the stream byte each comes from, whether it comes from
        // the stream at all (the store mask), and its limit.
        plan.permute = true;
        plan.reach = valueSize <= 32 ? 32 : 64;
        for (size_t b = 0; b < valueSize; b++)
        {
            plan.index[b] = (UInt8)(source[b] == -1 ? 0 : source[b]);
            if (source[b] != -1)
                plan.permuteTaken |= (UInt64)1 << b;
            plan.permuteLimit[b] = limit[b];
        }
    }
}

size_t ShuffleFixedSizeRun(void* values, size_t run, size_t size, const UInt8* start, const FixedShufflePlan& plan)
{
    const size_t reach = (size_t)plan.reach;
    if (plan.chunks == 0 || size == 0 || run == 0)
        return 0;
#if defined(__x86_64__)
    // Values whose chunks stay within the run's bytes ([n * size, n * size + reach)) are read
    // in place; the last few with loads of their own bytes only, or from a copy of their bytes
    // with room for the chunks.
    const size_t inPlace = run * size < reach ? 0 : (run * size - reach) / size + 1;
    const size_t rest = run - inPlace;
    UInt8* out = static_cast<UInt8*>(values);
    if (plan.permute)
    {
        if (plan.blend)
            PermuteRun<true>(out, start, inPlace, run, size, plan);
        else
            PermuteRun<false>(out, start, inPlace, run, size, plan);
        return run;
    }
    ShuffleValues(out, start, inPlace, size, plan);
    // rest * size < reach + size: the last value's chunks end within the buffer.
    alignas(16) UInt8 restBytes[FixedShufflePlan::kMaxChunks * 16 * 3];
    std::memcpy(restBytes, start + inPlace * size, rest * size);
    std::memset(restBytes + rest * size, 0, reach);
    ShuffleValues(out + inPlace * (size_t)plan.stride, restBytes, rest, size, plan);
    return run;
#else
    (void)values;
    (void)start;
    return 0;
#endif
}
