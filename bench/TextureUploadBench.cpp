// Uploading a 2048x2048 RGBA32 texture with its 12 mip levels through the device, against a
// bare GL loop over the same levels (reallocating each level, or rewriting it in place), on the batch
// player's EGL context (llvmpipe on the benchmark machines). The device adds the binding,
// the unpack state and the error check; it must cost next to nothing beside the copy GL makes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
const int kSize = 2048;

GfxDevice* Device()
{
    static GfxDevice* device = [] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        ComposeTestPlayer(TestServices());
        GetEngineServices().setGfxBatchMode(true);
        GetEngineServices().initializeGfxDevice();
        return GetGfxDevice();
    }();
    return device;
}

const std::vector<UInt8>& Pixels()
{
    static std::vector<UInt8> pixels = [] {
        const int levels = CalculateMipMapCount(kSize, kSize);
        std::vector<UInt8> data((size_t)GetMipChainSize(kSize, kSize, kTexFormatRGBA32, levels));
        for (size_t i = 0; i < data.size(); i++)
            data[i] = (UInt8)(i * 31);
        return data;
    }();
    return pixels;
}

// Arg 1: every level reallocated (glTexImage2D); arg 0: every level rewritten in place into
// storage made before timing (glTexSubImage2D). Each device row is paired with the same arg.
void UploadLevels(const UInt8* source, int levels, bool allocate)
{
    int size = kSize;
    for (int level = 0; level < levels; level++)
    {
        if (allocate)
            gGL.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, source);
        else
            gGL.glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, source);
        source += (size_t)size * size * 4;
        size = size > 1 ? size / 2 : 1;
    }
}

void BM_RawTexImageLevels(benchmark::State& state)
{
    GfxDevice* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool allocate = state.range(0) != 0;
    const std::vector<UInt8>& pixels = Pixels();
    const int levels = CalculateMipMapCount(kSize, kSize);
    device->SetTexture(0, 1000, kTexDim2D);
    UploadLevels(pixels.data(), levels, true);
    gGL.glFinish();
    for (auto _ : state)
    {
        UploadLevels(pixels.data(), levels, allocate);
        gGL.glFinish();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)pixels.size());
}
BENCHMARK(BM_RawTexImageLevels)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DeviceUploadTexture2D(benchmark::State& state)
{
    GfxDevice* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool allocate = state.range(0) != 0;
    const std::vector<UInt8>& pixels = Pixels();
    const int levels = CalculateMipMapCount(kSize, kSize);
    device->UploadTexture2D(1002, kTexDim2D, pixels.data(), kSize, kSize, kTexFormatRGBA32, levels, true, 0);
    gGL.glFinish();
    for (auto _ : state)
    {
        device->UploadTexture2D(1002, kTexDim2D, pixels.data(), kSize, kSize, kTexFormatRGBA32, levels, allocate, 0);
        gGL.glFinish();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)pixels.size());
    state.SetLabel("baseline BM_RawTexImageLevels/" + std::to_string(state.range(0)));
}
BENCHMARK(BM_DeviceUploadTexture2D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace
