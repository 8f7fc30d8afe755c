#pragma once
// What the audio tests share: OpenAL Soft's loopback device behind the player's device start
// (deterministic output rendered on demand, no sound card), sounds made at test time, and
// the signal measures the checks use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Audio/OpenALFunctionTable.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Tests/Audio/LoopbackDevice.h"

// The mono mix (left + right) / 2 of interleaved stereo.
std::vector<float> MonoMix(const std::vector<float>& stereo);

// A test with the audio manager's device open on the loopback device; the device is closed
// and OpenAL unloaded after it.
class LoopbackAudioTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// Sounds. A sweep makes correlation find one offset only; values are -amplitude..amplitude.
std::vector<float> MakeSweep(int frames, int rate, float fromHz, float toHz, float amplitude = 0.5f);
// White noise from a fixed seed.
std::vector<float> MakeNoise(int frames, float amplitude = 0.5f);
std::vector<float> MakeSine(int frames, int rate, float hz, float amplitude = 0.5f);
// Interleaved 16-bit PCM of float samples, in the machine's byte order.
std::vector<UInt8> ToPCM16(const std::vector<float>& samples);
std::vector<UInt8> ToPCM8(const std::vector<float>& samples);
std::vector<float> FromPCM16(const std::vector<UInt8>& pcm);

// Measures.
double RMS(const float* samples, size_t count);
double RMS(const std::vector<float>& samples);
// Normalized correlation of two runs of equal length (1: same shape, any gain).
double Correlation(const float* a, const float* b, size_t count);
// The lag (0..maxLag) at which `signal` matches the start of `reference` best, and that
// match's correlation over `window` samples.
int BestLag(const std::vector<float>& signal, const std::vector<float>& reference, int maxLag, size_t window,
            double* correlation = nullptr);
// Energy of one frequency (Goertzel), normalised by the run's length.
double ToneEnergy(const float* samples, size_t count, int rate, float hz);
// The index of the first sample above the threshold, or count.
size_t FirstAbove(const std::vector<float>& samples, float threshold, size_t from = 0);

// A WAVE file of OpenAL Soft's wave writer (PCM 16 or float 32, plain or extensible): the
// interleaved samples as floats.
struct WaveFile
{
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
};
bool ReadWaveFile(const std::string& path, WaveFile& wave);
