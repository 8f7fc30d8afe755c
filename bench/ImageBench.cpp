// Image conversion and mip generation on a 4096x4096 picture against memcpy of the same
// bytes, and DXT decoding in pixels per second against memcpy of the decoded size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/Image.h"

namespace
{
// At four bytes per pixel, one picture is 4096 * 4096 * 4 = 67,108,864 bytes.
const SInt32 kSize = 4096;

// Built on the first call and shared after that. The callers fetch it before their timed loops, so
// the fill is not measured.
Image& SourceARGB32()
{
    static Image image = [] {
        Image i(kSize, kSize, kTexFormatARGB32);
        // The product alone repeats every 256 bytes; the shifted term moves the pattern on by one
        // every 4096 bytes. Byte 1 is 131, byte 2 is 262 - 256 = 6, and byte 4096 is 0 + 1 = 1.
        for (size_t k = 0; k < (size_t)kSize * kSize * 4; k++)
            i.GetImageData()[k] = (UInt8)(k * 131 + (k >> 12));
        return i;
    }();
    return image;
}

void BM_MemcpyImage(benchmark::State& state)
{
    const Image& source = SourceARGB32();
    std::vector<UInt8> dest((size_t)kSize * kSize * 4, 1);
    for (auto _ : state)
    {
        std::memcpy(dest.data(), source.GetImageData(), dest.size());
        // The pointer escapes here and the clobber below makes the writes observable; without the
        // pair the compiler could drop the copy.
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)dest.size());
}
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);

void BM_ConvertARGB32ToRGBA32(benchmark::State& state)
{
    const Image& source = SourceARGB32();
    Image dest(kSize, kSize, kTexFormatRGBA32);
    // Untimed: the first write maps the destination's pages.
    dest.BlitFrom(source);
    for (auto _ : state)
    {
        dest.BlitFrom(source);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 4);
    state.SetLabel("baseline BM_MemcpyImage");
}
BENCHMARK(BM_ConvertARGB32ToRGBA32)->Unit(benchmark::kMillisecond);

void BM_CreateMipMapBilinear(benchmark::State& state)
{
    const Image& source = SourceARGB32();
    const SInt64 chain = GetMipChainSize(kSize, kSize, kTexFormatRGBA32, CalculateMipMapCount(kSize, kSize));
    std::vector<UInt8> data((size_t)chain);
    // The ARGB bytes go in unconverted under an RGBA label: both formats take four bytes per
    // pixel, and only the cost of the filtering matters here.
    std::memcpy(data.data(), source.GetImageData(), (size_t)kSize * kSize * 4);
    for (auto _ : state)
    {
        CreateMipMap(data.data(), kSize, kSize, 1, kTexFormatRGBA32);
        benchmark::ClobberMemory();
    }
    // Counts the base level alone, not the smaller levels, so the rate is per byte of source
    // picture.
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 4);
    state.SetLabel("baseline BM_MemcpyImage");
}
BENCHMARK(BM_CreateMipMapBilinear)->Unit(benchmark::kMillisecond);

// 1024x1024 pixels of varied blocks.
std::vector<UInt8> Blocks(int format)
{
    // 256 * 256 = 65,536 blocks of 4x4 pixels: 524,288 bytes for DXT1 at 8 bytes a block, twice
    // that for DXT3 and DXT5 at 16.
    const size_t count = (1024 / 4) * (1024 / 4) * (size_t)GetDXTBlockBytes(format);
    std::vector<UInt8> blocks(count);
    // Multiplication binds before the shift, so each byte is bits 13 to 20 of the product.
    for (size_t k = 0; k < count; k++)
        blocks[k] = (UInt8)(k * 2654435761u >> 13);
    return blocks;
}

void BM_MemcpyDecodedDXT(benchmark::State& state)
{
    std::vector<UInt8> source(1024 * 1024 * 4, 7), dest(source.size());
    for (auto _ : state)
    {
        std::memcpy(dest.data(), source.data(), dest.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_MemcpyDecodedDXT)->Unit(benchmark::kMicrosecond);

void BM_DecompressDXT(benchmark::State& state)
{
    // The format is the row's argument, one row for each Arg registered below.
    const int format = (int)state.range(0);
    const std::vector<UInt8> blocks = Blocks(format);
    std::vector<UInt8> dest(1024 * 1024 * 4, 1);
    for (auto _ : state)
    {
        DecompressDXTImage(format, 1024, 1024, blocks.data(), 1024, 1024, dest.data());
        benchmark::ClobberMemory();
    }
    // Items are pixels: items/s reads as pixels per second.
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
    state.SetLabel("baseline BM_MemcpyDecodedDXT");
}
BENCHMARK(BM_DecompressDXT)->Arg(kTexFormatDXT1)->Arg(kTexFormatDXT3)->Arg(kTexFormatDXT5)->Unit(benchmark::kMicrosecond);
} // namespace
