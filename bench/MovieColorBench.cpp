// Colour conversion of one 1280x720 movie frame (4:2:0 Y'CbCr planes to ARGB32, rows
// flipped) against memcpy of the same output bytes. Items are pixels: Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Video/MovieFrame.h"

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The planes and target keep raw pointers into this object's own vectors, so a copied Frame would
// still refer to the original's buffers.
struct Frame
{
    std::vector<UInt8> y = std::vector<UInt8>((size_t)kWidth * kHeight);
    // Chroma is halved both ways: 640 x 360 = 230400 bytes, a quarter of the luma plane.
    std::vector<UInt8> cb = std::vector<UInt8>((size_t)kWidth * kHeight / 4);
    std::vector<UInt8> cr = std::vector<UInt8>((size_t)kWidth * kHeight / 4);
    std::vector<UInt8> pixels = std::vector<UInt8>((size_t)kWidth * kHeight * 4);
    MovieYCbCrFrame planes;
    MovieFrameTarget target;

    Frame()
    {
        // A row advances i * 13 by 16640, a multiple of 256, so without i / kWidth every row would
        // be identical; with it, row 1 starts at 1.
        for (size_t i = 0; i < y.size(); i++)
            y[i] = (UInt8)(i * 13 + i / kWidth);
        for (size_t i = 0; i < cb.size(); i++)
        {
            cb[i] = (UInt8)(i * 7);
            // The unsigned subtraction wraps past zero, and the cast keeps the low byte: i = 52
            // gives 251.
            cr[i] = (UInt8)(255 - i * 5);
        }
        planes.y = {y.data(), kWidth, kHeight, kWidth};
        planes.cb = {cb.data(), kWidth / 2, kHeight / 2, kWidth / 2};
        planes.cr = {cr.data(), kWidth / 2, kHeight / 2, kWidth / 2};
        planes.pictureWidth = kWidth;
        planes.pictureHeight = kHeight;
        target = {pixels.data(), (size_t)kWidth * 4, kWidth, kHeight, kMoviePixelARGB32};
    }
};

void BM_MemcpyFrame720p(benchmark::State& state)
{
    Frame frame;
    std::vector<UInt8> source(frame.pixels.size(), 1);
    for (auto _ : state)
    {
        std::memcpy(frame.pixels.data(), source.data(), source.size());
        // Makes the copied bytes count as observed, so the compiler cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyFrame720p);

void BM_ConvertFrame720p(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyFrame720p");
    Frame frame;
    for (auto _ : state)
    {
        const bool converted = ConvertMovieFrame(frame.planes, frame.target);
        benchmark::DoNotOptimize(converted);
        benchmark::ClobberMemory();
    }
    // iterations() is 64-bit and comes first, so the product of 921600 pixels per frame does not
    // overflow int.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ConvertFrame720p);
} // namespace
