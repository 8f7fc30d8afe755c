#pragma once
// OpenAL behind the audio device: the one place of the player that calls OpenAL, through the
// function table the loader fills by name (OpenAL is never linked). A machine without OpenAL,
// or whose OpenAL finds no sound device, plays on the silent device instead.
#include <string>
#include <vector>

#include "Runtime/Audio/AudioDevice.h"

class OpenALAudioDevice : public AudioDevice
{
public:
    // Opens the default device with a context of its own and makes that current.
    AudioDeviceStart Start() override;
    bool Stop() override;
    void MakeContextCurrent() override;
    void SuspendContext() override;
    void ProcessContext() override;
    int GetVorbisFormat() override;
    bool HasSpeedOfSound() override;

    void SetSpeedOfSound(float speed) override;
    void SetDopplerFactor(float factor) override;
    void UseInverseDistanceClamped() override;
    void SetListenerGain(float gain) override;
    void SetListenerVector(AudioVector which, const Vector3f& value) override;
    void SetListenerOrientation(const Vector3f& forward, const Vector3f& up) override;

    unsigned CreateSource() override;
    void DeleteSource(unsigned source) override;
    void SetSourceFloat(unsigned source, AudioSourceFloat which, float value) override;
    void SetSourceVector(unsigned source, AudioVector which, const Vector3f& value) override;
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
    // The context of the run (an OpenAL context), null while none is open.
    void* m_Context = nullptr;
};

OpenALAudioDevice& GetOpenALAudioDevice();

// The run's device where OpenAL may play: the OpenAL device once OpenAL is loaded and its
// device starts; otherwise none (with the outcome), and the run is silent.
AudioDevice* StartOpenALAudioDevice(AudioDeviceStart& outcome);
// The device services of a run that plays where OpenAL may: the start above, and OpenAL
// unloaded at the end.
AudioDeviceServices GetOpenALAudioDeviceServices();

// ---- loading ----

// The shared-library names tried in order by LoadOpenAL.
extern const char* const kOpenALLibraryNames[];
// Loads OpenAL and resolves every entry by name: 0 on success, -50 when no library could be
// loaded or one lacks an entry the player needs. Says why in one log line. Loading again
// after a success first unloads.
int LoadOpenAL();
// The same from the given names (null-terminated list), tried in order.
int LoadOpenALFrom(const char* const* libraryNames);
void UnloadOpenAL();
bool IsOpenALLoaded();

// ---- opening the default device quietly ----

// What decides how OpenAL Soft opens its default device.
struct OpenALSoftSetting
{
    // ALSOFT_DRIVERS, null when unset (empty counts as unset).
    const char* drivers = nullptr;
    // The configuration files OpenAL Soft reads, in its order (later ones win).
    std::vector<std::string> configFiles;
    // The folder of ALSA's device nodes.
    std::string soundDeviceFolder = "/dev/snd";
};

// This process's: its environment, the configuration files of its user and machine and the
// one beside the executable.
OpenALSoftSetting GetOpenALSoftSetting();

// OpenAL Soft keeps the first of its back ends that starts, even when that one then opens no
// device; its ALSA back end (and sndio, which plays through ALSA) then has ALSA print a dozen
// complaints. Where the machine has no ALSA card to play on and nobody chose the back ends,
// this is the list that leaves out those (and OpenAL Soft's own output to nowhere: no device
// means the silent device); empty where OpenAL Soft is to choose as it always does.
std::string ChooseQuietOpenALDrivers(const OpenALSoftSetting& setting);
