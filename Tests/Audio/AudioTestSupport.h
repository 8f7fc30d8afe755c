#pragma once
// What the audio tests share: OpenAL Soft's loopback device behind the player's device start
// (deterministic output rendered on demand, no sound card), sounds made at test time, and
// the signal measures the checks use.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Audio/OpenALFunctionTable.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Audio/LoopbackDevice.h"

class AudioChannel;
class AudioClip;
class AudioManager;
class AudioSource;
class SilentAudioDevice;
class TimeManager;
class TypeTree;

// The mono mix (left + right) / 2 of interleaved stereo.
std::vector<float> MonoMix(const std::vector<float>& stereo);

// A test with the audio manager's device open on the loopback device; the device is closed
// and OpenAL unloaded after it.
class LoopbackAudioTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the audio manager's device: the loopback device here.
    virtual void OpenDevice();
};

// A world for sources and listeners on the loopback device: the audio manager and a time
// manager stepping 1/50 s frames (one fixed step each) in their slots, game objects that go
// with the test, and tone clips.
class AudioWorldTest : public LoopbackAudioTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A game object with a transform at the position and the named components.
    GameObject* Make(const char* name, const Vector3f& position, const std::vector<std::string>& components);
    // A game object with a transform and an audio source.
    AudioSource* MakeSource(const char* name, const Vector3f& position = Vector3f());
    // A mono 16-bit sine clip at the test rate.
    AudioClip* ToneClip(float seconds, float hz = 440.0f, float amplitude = 0.5f);
    // One frame: its fixed step (with `fixedStep` run first in it, as physics moves bodies
    // there), then the per-frame audio pass.
    void Frame(const std::function<void()>& fixedStep = {});
    // Stores the audio manager's "Doppler Factor" as loading does.
    void SetDopplerFactor(float factor);

    // Destroyed with the test unless gone by then.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    AudioManager* m_Manager = nullptr;
    TimeManager* m_Time = nullptr;
    std::vector<SInt32> m_Objects;
};

// The silent device the tests play on, on a clock of their own that moves only by hand (and
// may be read from the streaming thread).
SilentAudioDevice& GetTestSilentDevice();
void AdvanceSilentTestClock(double seconds);

// The same world on the silent device: what a machine without a sound device plays on.
class SilentAudioWorldTest : public AudioWorldTest
{
protected:
    void OpenDevice() override;
};

// Clips as game data holds them: a data file image of the clip as object 1, written by the
// project's data-file writer (`edit` may change its type tree first), and object 1 of an image
// loaded as the persistent manager loads it (validated, after-load); null when it cannot be read.
std::vector<UInt8> WriteClip(AudioClip& clip, bool bigEndian, const std::function<void(TypeTree&)>& edit = {});
AudioClip* LoadClip(const std::vector<UInt8>& image);

// The streaming thread refills decoded voices as the wall clock goes, while a test's device
// clock moves by hand: waits (20 s at most) until the thread has refilled every buffer the
// voice has played through, so that the device never runs dry for want of CPU time.
void WaitForRefills(const AudioChannel& voice);

// OpenAL's view of a voice and of the listener.
float SourceFloat(unsigned source, int param);
Vector3f SourceVector(unsigned source, int param);
int SourceState(unsigned source);
Vector3f ListenerVector(int param);
// The listener's orientation: forward, then up.
void ListenerOrientation(Vector3f& forward, Vector3f& up);
// One channel (0 left, 1 right) of interleaved stereo.
std::vector<float> StereoChannel(const std::vector<float>& stereo, int channel);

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
