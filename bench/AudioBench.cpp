// Ogg Vorbis decoding and the streaming pass.
//
// A whole 60 s stereo clip decoded into memory (what a decompress-on-load clip does) against
// bare vorbisfile decoding the same stream into one small buffer; the real-time factor is the
// clip's 60 seconds over the time it took (target at least 30).
//
// One pass of the streaming thread over 16 decoded voices on OpenAL Soft's loopback device,
// each with one processed buffer to decode, refill and requeue (the device renders one refill
// period between passes, outside the clock), against bare vorbisfile decoding the same 16
// blocks. `of_refill_period` is the pass's share of the 4096/44100 s the thread sleeps between
// passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/OggMemoryReader.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Tests/Audio/LoopbackDevice.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
const int kSeconds = 60;
const int kVoices = 16;
const double kRefillPeriod = 4096.0 / 44100.0;

// Music-like: two drifting tones and a little noise per channel.
const std::vector<UInt8>& StereoClip()
{
    static const std::vector<UInt8> ogg = [] {
        const int frames = kSeconds * kTestRate;
        std::vector<float> samples((size_t)frames * 2);
        UInt32 noise = 99;
        for (int i = 0; i < frames; i++)
        {
            const double t = (double)i / kTestRate;
            noise = noise * 1664525u + 1013904223u;
            const float hiss = 0.02f * ((float)(noise >> 8) / (float)(1u << 23) - 1.0f);
            samples[(size_t)i * 2] = 0.3f * (float)std::sin(2.0 * M_PI * (220.0 + 20.0 * std::sin(t)) * t) + hiss;
            samples[(size_t)i * 2 + 1] = 0.3f * (float)std::sin(2.0 * M_PI * (330.0 + 30.0 * std::cos(t)) * t) - hiss;
        }
        return EncodeOggVorbis(samples, 2, kTestRate, 0.4f);
    }();
    return ogg;
}

struct BareSource
{
    const UInt8* data;
    size_t size;
    size_t position;
};

size_t BareRead(void* destination, size_t size, size_t count, void* source)
{
    BareSource& s = *static_cast<BareSource*>(source);
    const size_t bytes = std::min(size * count, s.size - s.position);
    std::memcpy(destination, s.data + s.position, bytes);
    s.position += bytes;
    return bytes;
}

int BareSeek(void* source, ogg_int64_t offset, int origin)
{
    BareSource& s = *static_cast<BareSource*>(source);
    const ogg_int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? (ogg_int64_t)s.position : (ogg_int64_t)s.size;
    s.position = (size_t)std::clamp<ogg_int64_t>(base + offset, 0, (ogg_int64_t)s.size);
    return 0;
}

long BareTell(void* source)
{
    return (long)static_cast<BareSource*>(source)->position;
}

const ov_callbacks kBareCallbacks = {&BareRead, &BareSeek, nullptr, &BareTell};

void BM_VorbisDecodeBare(benchmark::State& state)
{
    const std::vector<UInt8>& ogg = StereoClip();
    std::vector<char> block(16384);
    for (auto _ : state)
    {
        BareSource source = {ogg.data(), ogg.size(), 0};
        OggVorbis_File file;
        if (ov_open_callbacks(&source, &file, nullptr, 0, kBareCallbacks) != 0)
        {
            state.SkipWithError("not Vorbis");
            break;
        }
        size_t total = 0;
        int section = 0;
        long n;
        while ((n = ov_read(&file, block.data(), (int)block.size(), 0, 2, 1, &section)) > 0)
            total += (size_t)n;
        ov_clear(&file);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_VorbisDecodeBare)->Unit(benchmark::kMillisecond);

void BM_DecodeOggVorbisFromMemory(benchmark::State& state)
{
    const std::vector<UInt8>& ogg = StereoClip();
    std::vector<UInt8> pcm;
    int format = 0, frequency = 0;
    for (auto _ : state)
    {
        if (!DecodeOggVorbisFromMemory(ogg.data(), (int)ogg.size(), pcm, format, frequency))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter((double)kSeconds * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetLabel("baseline BM_VorbisDecodeBare");
}
BENCHMARK(BM_DecodeOggVorbisFromMemory)->Unit(benchmark::kMillisecond);

void BM_BareBlockDecodes16(benchmark::State& state)
{
    const std::vector<UInt8>& ogg = StereoClip();
    std::vector<BareSource> sources((size_t)kVoices);
    std::vector<OggVorbis_File> files((size_t)kVoices);
    for (int v = 0; v < kVoices; v++)
    {
        sources[(size_t)v] = {ogg.data(), ogg.size(), 0};
        ov_open_callbacks(&sources[(size_t)v], &files[(size_t)v], nullptr, 0, kBareCallbacks);
    }
    char block[AudioChannel::kStreamBufferBytes];
    for (auto _ : state)
        for (OggVorbis_File& file : files)
        {
            int count = 0, section = 0;
            while (count < (int)sizeof(block))
            {
                const long n = ov_read(&file, block + count, (int)sizeof(block) - count, 0, 2, 1, &section);
                if (n <= 0)
                {
                    ov_pcm_seek(&file, 0);
                    continue;
                }
                count += (int)n;
            }
            benchmark::DoNotOptimize(block);
        }
    for (OggVorbis_File& file : files)
        ov_clear(&file);
}
BENCHMARK(BM_BareBlockDecodes16)->Unit(benchmark::kMicrosecond);

void BM_StreamingPass16Voices(benchmark::State& state)
{
    static const bool classes = (Object::RegisterAllClasses(), true);
    benchmark::DoNotOptimize(classes);
    if (!LoadOpenALWithLoopbackDevice())
    {
        state.SkipWithError("no OpenAL Soft loopback device");
        return;
    }
    AudioManager::InitializeDevice();
    // The thread is kept out: the benchmark makes its passes itself.
    SetAudioStreamingThreadPaused(true);
    AudioClip* clip = new AudioClip();
    clip->SetOggVorbisData(StereoClip().data(), (int)StereoClip().size());
    std::vector<std::unique_ptr<AudioChannel>> voices;
    for (int v = 0; v < kVoices; v++)
    {
        voices.emplace_back(new AudioChannel());
        voices.back()->Open(clip, true);
        voices.back()->Play();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        // One refill period of sound: every voice uses up one buffer.
        RenderLoopback(4096);
        state.ResumeTiming();
        for (std::unique_ptr<AudioChannel>& voice : voices)
            voice->RefillProcessedBuffers();
    }
    state.counters["of_refill_period"] =
        benchmark::Counter(kRefillPeriod * (double)state.iterations(), benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
    state.SetLabel("baseline BM_BareBlockDecodes16");
    for (std::unique_ptr<AudioChannel>& voice : voices)
        voice->Stop();
    voices.clear();
    UnpersistAndDeleteObject(clip);
    AudioManager::CleanupDevice();
    ForgetLoopbackDevice();
}
BENCHMARK(BM_StreamingPass16Voices)->Unit(benchmark::kMicrosecond);
} // namespace
