// PNG and JPEG decoding of a 2048x2048 picture into an image record against the bare
// library decoding the same bytes into a plain buffer, and PNG encoding against bare libpng
// writing the same pixels at the same compression level. Bytes/s count the decoded (or
// encoded) pixels' bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/ImageFixtures.h"

using namespace imagefixtures;

namespace
{
// Decoded, the picture is 16,777,216 bytes as RGBA and 12,582,912 as RGB.
const uint32_t kSize = 2048;

// Smooth gradients with a little noise: neither flat nor random, like a photograph.
const std::vector<uint8_t>& Pixels(int channels)
{
    // One cache per channel count, each filled on its first request and left unchanged afterwards,
    // so returned references stay valid. The channel count has to be 3 or 4, since anything but 3
    // selects the RGBA cache.
    static std::vector<uint8_t> rgb, rgba;
    std::vector<uint8_t>& out = channels == 3 ? rgb : rgba;
    if (out.empty())
    {
        out.resize((size_t)kSize * kSize * channels);
        for (uint32_t y = 0; y < kSize; y++)
            for (uint32_t x = 0; x < kSize; x++)
            {
                uint8_t* p = &out[((size_t)y * kSize + x) * channels];
                // The products wrap at 32 bits and the shift keeps the top three, giving noise
                // from 0 to 7. For x = 8, y = 0 it is 7, so the red byte is 8 / 8 + 7 = 8.
                const uint32_t noise = (x * 2654435761u ^ y * 40503u) >> 29;
                // The gradient reaches 255 at x = 2040, so noise added there wraps round: 255 + 7
                // is stored as 6.
                p[0] = (uint8_t)(x / 8 + noise);
                p[1] = (uint8_t)(y / 8 + noise);
                p[2] = (uint8_t)((x + y) / 16);
                // Alpha falls from 255 at the left edge to 255 - 127 = 128 at the right, so the
                // fourth channel is not constant data for the codec.
                if (channels == 4)
                    p[3] = (uint8_t)(255 - x / 16);
            }
    }
    return out;
}

const std::vector<uint8_t>& PNGFile()
{
    // Encoded once, on first use. Both PNG decoding rows read these same bytes, which is what
    // makes their times comparable.
    static const std::vector<uint8_t> file = [] {
        PNGPicture p = Picture(kSize, kSize, PNG_COLOR_TYPE_RGB_ALPHA, 8, Pixels(4));
        return WritePNG(p);
    }();
    return file;
}

const std::vector<uint8_t>& JPEGFile()
{
    static const std::vector<uint8_t> file = WriteJPEG(kSize, kSize, 3, Pixels(3), 90);
    return file;
}

void BM_PNGDecodeBare(benchmark::State& state)
{
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    // Untimed: the file is made, and the output's pages mapped, before the clock runs.
    DecodePNGBare(PNGFile(), rgba, w, h);
    for (auto _ : state)
    {
        // SkipWithError marks the row as failed in the report but does not leave a range-based
        // loop, so the remaining iterations still run.
        if (!DecodePNGBare(PNGFile(), rgba, w, h))
            state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 4);
}
BENCHMARK(BM_PNGDecodeBare)->Unit(benchmark::kMillisecond);

void BM_PNGDecode(benchmark::State& state)
{
    // The target is constructed on this image and decodes into it, so the image is declared first
    // and outlives it.
    Image image;
    ImageRecordDecodeTarget target(image);
    // This untimed decode also makes the PNG file, keeping its encoding out of the measurement.
    LoadPNGIntoTarget(target, PNGFile().data(), PNGFile().size());
    for (auto _ : state)
    {
        if (!LoadPNGIntoTarget(target, PNGFile().data(), PNGFile().size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetImageData());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 4);
    state.SetLabel("baseline BM_PNGDecodeBare");
}
BENCHMARK(BM_PNGDecode)->Unit(benchmark::kMillisecond);

void BM_JPEGDecodeBare(benchmark::State& state)
{
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    int components = 0;
    // Untimed, like the first PNG decode: it encodes the shared JPEG and gives the output vector
    // its size before the loop.
    DecodeJPEGBare(JPEGFile(), rgb, w, h, components);
    for (auto _ : state)
    {
        if (!DecodeJPEGBare(JPEGFile(), rgb, w, h, components))
            state.SkipWithError("libjpeg failed");
        benchmark::DoNotOptimize(rgb.data());
    }
    // Three bytes per pixel, as JPEG has no alpha. BM_JPEGDecode counts the same, so the two rates
    // can be compared directly.
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 3);
}
BENCHMARK(BM_JPEGDecodeBare)->Unit(benchmark::kMillisecond);

void BM_JPEGDecode(benchmark::State& state)
{
    Image image;
    ImageRecordDecodeTarget target(image);
    LoadJPEGIntoTarget(target, JPEGFile().data(), JPEGFile().size());
    for (auto _ : state)
    {
        if (!LoadJPEGIntoTarget(target, JPEGFile().data(), JPEGFile().size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetImageData());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 3);
    state.SetLabel("baseline BM_JPEGDecodeBare");
}
BENCHMARK(BM_JPEGDecode)->Unit(benchmark::kMillisecond);

// A hostile progressive JPEG: 64x64 with its last scan repeated 2000 times, refused. Against
// decoding the same picture without the repeats.
const std::vector<uint8_t>& SmallProgressiveJPEG()
{
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> rgb(64 * 64 * 3);
        // Each byte is bits 24 to 31 of the product, 158 for i = 1 and 60 for i = 2. Neighbouring
        // values jump about, which leaves the encoder many nonzero coefficients to store.
        for (size_t i = 0; i < rgb.size(); i++)
            rgb[i] = (uint8_t)((i * 2654435761u) >> 24);
        return WriteJPEG(64, 64, 3, rgb, 90, true);
    }();
    return file;
}

void BM_JPEGProgressiveDecode64(benchmark::State& state)
{
    Image image;
    ImageRecordDecodeTarget target(image);
    for (auto _ : state)
    {
        if (!LoadJPEGIntoTarget(target, SmallProgressiveJPEG().data(), SmallProgressiveJPEG().size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetImageData());
    }
}
BENCHMARK(BM_JPEGProgressiveDecode64)->Unit(benchmark::kMillisecond);

void BM_JPEGRefuse2000Scans(benchmark::State& state)
{
    // Built before the loop, together with the small file it derives from, so only the refusal is
    // timed.
    static const std::vector<uint8_t> file = WithScanRepeated(SmallProgressiveJPEG(), -1, 2000);
    Image image;
    ImageRecordDecodeTarget target(image);
    // Drops log output during the loop, so that writing messages is not part of the measured time.
    // The sink is shared by the whole process, hence the reset after the loop.
    SetLogOutputSink([](const char*, size_t) {});
    for (auto _ : state)
    {
        // The test is the reverse of the other rows: here a successful decode is the failure,
        // since the row's time means something only if the file is refused.
        if (LoadJPEGIntoTarget(target, file.data(), file.size()))
            state.SkipWithError("decoded");
    }
    SetLogOutputSink(nullptr);
    state.SetLabel("baseline BM_JPEGProgressiveDecode64");
}
BENCHMARK(BM_JPEGRefuse2000Scans)->Unit(benchmark::kMillisecond);

// 512x512 progressive: the encoder's own ten scans, against the same with the last scan (a
// refinement of every brightness coefficient) repeated 90 times: a hundred scans, within the
// scan limit, refused for what they would pass over.
const std::vector<uint8_t>& ProgressiveJPEG512()
{
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> rgb(512 * 512 * 3);
        // The same byte pattern as in the 64x64 picture, over 786,432 bytes.
        for (size_t i = 0; i < rgb.size(); i++)
            rgb[i] = (uint8_t)((i * 2654435761u) >> 24);
        return WriteJPEG(512, 512, 3, rgb, 90, true);
    }();
    return file;
}

void BM_JPEGProgressiveDecode512(benchmark::State& state)
{
    Image image;
    ImageRecordDecodeTarget target(image);
    for (auto _ : state)
    {
        if (!LoadJPEGIntoTarget(target, ProgressiveJPEG512().data(), ProgressiveJPEG512().size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetImageData());
    }
}
BENCHMARK(BM_JPEGProgressiveDecode512)->Unit(benchmark::kMillisecond);

void BM_JPEGRefuse90Refinements512(benchmark::State& state)
{
    // Made from the same file the baseline row decodes, so the two inputs differ only in the
    // repeated scans.
    static const std::vector<uint8_t> file = WithScanRepeated(ProgressiveJPEG512(), -1, 90);
    Image image;
    ImageRecordDecodeTarget target(image);
    SetLogOutputSink([](const char*, size_t) {});
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadJPEGIntoTarget(target, file.data(), file.size()));
    SetLogOutputSink(nullptr);
    state.SetLabel("baseline BM_JPEGProgressiveDecode512");
}
BENCHMARK(BM_JPEGRefuse90Refinements512)->Unit(benchmark::kMillisecond);

void BM_PNGEncodeBare(benchmark::State& state)
{
    // The picture description is set up once; only WritePNG is timed.
    PNGPicture p = Picture(kSize, kSize, PNG_COLOR_TYPE_RGB_ALPHA, 8, Pixels(4));
    // Has to stay equal to the level ConvertImageToPNGBuffer uses, or the two encoding rows would
    // compare compression levels rather than encoders.
    p.compression = 1;
    for (auto _ : state)
    {
        // A new vector each time, so growing the output is part of the cost; BM_PNGEncode does the
        // same.
        std::vector<uint8_t> out = WritePNG(p);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 4);
}
BENCHMARK(BM_PNGEncodeBare)->Unit(benchmark::kMillisecond);

void BM_PNGEncode(benchmark::State& state)
{
    // The loop below reverses the rows: picture row 0 goes to image row 2047 and row 2047 to image
    // row 0. The copying is done before the clock starts.
    Image image(kSize, kSize, kTexFormatRGBA32);
    // Bottom row first, as textures keep them.
    for (uint32_t y = 0; y < kSize; y++)
        std::memcpy(image.GetRowPtr(kSize - 1 - y), &Pixels(4)[(size_t)y * kSize * 4], kSize * 4);
    for (auto _ : state)
    {
        // Declared inside the loop so that each encode starts from an empty buffer.
        std::vector<UInt8> out;
        if (!ConvertImageToPNGBuffer(image, out))
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kSize * kSize * 4);
    state.SetLabel("baseline BM_PNGEncodeBare");
}
BENCHMARK(BM_PNGEncode)->Unit(benchmark::kMillisecond);
} // namespace
