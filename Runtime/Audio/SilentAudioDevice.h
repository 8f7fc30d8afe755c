#pragma once
// The device of a run without sound: nothing is heard, but sources keep a real device's
// timing. A source plays for as long as its buffers last at its pitch, then stops; a looping
// one goes round; queued buffers are played through one after the other and can then be
// unqueued, so streamed voices are refilled and end as they would with sound. Buffers keep
// only the length of their sound, never the bytes.
#include <map>
#include <mutex>
#include <vector>

#include "Runtime/Audio/AudioDevice.h"

class SilentAudioDevice : public AudioDevice
{
public:
    // Seconds from any fixed origin, callable from any thread.
    typedef double (*Clock)();
    // Without a clock, the system's monotonic one.
    explicit SilentAudioDevice(Clock clock = nullptr);

    // Forgets every source and buffer.
    void Reset();
    // Sources and buffers alive.
    int GetSourceCount();
    int GetBufferCount();

    AudioDeviceStart Start() override { return AudioDeviceStart::kStarted; }
    bool Stop() override;
    void MakeContextCurrent() override {}
    void SuspendContext() override {}
    void ProcessContext() override {}
    int GetVorbisFormat() override { return 0; }
    bool HasSpeedOfSound() override { return true; }

    void SetSpeedOfSound(float) override {}
    void SetDopplerFactor(float) override {}
    void UseInverseDistanceClamped() override {}
    void SetListenerGain(float) override {}
    void SetListenerVector(AudioVector, const Vector3f&) override {}
    void SetListenerOrientation(const Vector3f&, const Vector3f&) override {}

    unsigned CreateSource() override;
    void DeleteSource(unsigned source) override;
    void SetSourceFloat(unsigned source, AudioSourceFloat which, float value) override;
    void SetSourceVector(unsigned, AudioVector, const Vector3f&) override {}
    void SetSourceBuffer(unsigned source, unsigned buffer) override;
    void SetSourceLooping(unsigned source, bool looping) override;
    void PlaySource(unsigned source) override;
    void PauseSource(unsigned source) override;
    void StopSource(unsigned source) override;
    AudioSourceState GetSourceState(unsigned source) override;
    int GetQueuedBuffers(unsigned source) override;
    int GetProcessedBuffers(unsigned source) override;
    void QueueBuffers(unsigned source, int count, const unsigned* buffers) override;
    unsigned UnqueueBuffer(unsigned source) override;

    void CreateBuffers(int count, unsigned* buffers) override;
    void DeleteBuffer(unsigned buffer) override;
    void SetBufferData(unsigned buffer, int format, const void* data, int bytes, int frequency) override;

private:
    struct Source
    {
        AudioSourceState state = AudioSourceState::kInitial;
        bool looping = false;
        // Set through SetSourceBuffer: the one buffer is the whole sound.
        bool single = false;
        std::vector<unsigned> queue;
        // Buffers of the queue played through, and seconds into the next one.
        size_t played = 0;
        double offset = 0.0;
        double pitch = 1.0;
        // The clock when the playing source was last brought up to date.
        double since = 0.0;
    };

    // The mutex is held by every caller of these.
    Source* Find(unsigned source);
    double BufferSeconds(unsigned buffer) const;
    // Plays the source on to the clock's time.
    void Advance(Source& source);

    Clock m_Clock;
    std::mutex m_Mutex;
    std::map<unsigned, Source> m_Sources;
    std::map<unsigned, double> m_Buffers;
    unsigned m_NextSource = 1;
    unsigned m_NextBuffer = 1;
};
