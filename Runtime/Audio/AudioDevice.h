#pragma once
// The one way the audio code reaches a sound device, as the graphics device is for GL: the
// listener, the sources (voices) with their queued buffers, the buffers of sound, and the
// device's start and end. Two devices answer it: OpenAL's (OpenALAudioDevice.h), the only
// code that calls OpenAL, and the silent device, which plays nothing but keeps a real
// device's timing (a source plays for as long as its sound lasts, queued buffers are used up
// as time passes), so a game without a sound device runs the same way.
//
// The composition root says which device the run gets (AudioDeviceServices); the audio
// manager starts it with the class's initialise callback and lets go of it, and of the
// library under it, with the clean-up callback. Until then, and after the device is closed,
// the silent device answers.
//
// The streaming thread refills buffers while the main thread drives the voices: a device
// takes calls from both.
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

// Formats of buffered sound; the values are OpenAL's own.
enum AudioBufferFormat
{
    kAudioBufferNone = 0,
    kAudioBufferMono8 = 0x1100,
    kAudioBufferMono16 = 0x1101,
    kAudioBufferStereo8 = 0x1102,
    kAudioBufferStereo16 = 0x1103,
};

enum class AudioSourceState
{
    kInitial,
    kPlaying,
    kPaused,
    kStopped,
};

enum class AudioSourceFloat
{
    kGain,
    kMinGain,
    kMaxGain,
    kRolloffFactor,
    kPitch,
};

enum class AudioVector
{
    kPosition,
    kVelocity,
};

// How a device start went.
enum class AudioDeviceStart
{
    kStarted,
    kNoDevice,
    kNoContext,
    kContextNotCurrent,
    // Nothing was tried (no OpenAL to try): nothing to report, the silent device plays.
    kNotTried,
};

class AudioDevice
{
public:
    virtual ~AudioDevice();

    // ---- the device ----
    virtual AudioDeviceStart Start() = 0;
    // False when the device could not be closed cleanly.
    virtual bool Stop() = 0;
    virtual void MakeContextCurrent() = 0;
    // Pausing holds the context's processing; resuming lets it go on.
    virtual void SuspendContext() = 0;
    virtual void ProcessContext() = 0;
    // The buffer format of whole Ogg Vorbis files when the device decodes them itself, else 0.
    virtual int GetVorbisFormat() = 0;
    // Whether the device has a speed of sound of its own (else only a Doppler factor).
    virtual bool HasSpeedOfSound() = 0;

    // ---- the whole scene ----
    virtual void SetSpeedOfSound(float speed) = 0;
    virtual void SetDopplerFactor(float factor) = 0;
    // Gain falls with the inverse distance, clamped to the reference and maximum distances.
    virtual void UseInverseDistanceClamped() = 0;
    virtual void SetListenerGain(float gain) = 0;
    virtual void SetListenerVector(AudioVector which, const Vector3f& value) = 0;
    virtual void SetListenerOrientation(const Vector3f& forward, const Vector3f& up) = 0;

    // ---- sources; 0 is no source ----
    // 0 when no source can be made.
    virtual unsigned CreateSource() = 0;
    virtual void DeleteSource(unsigned source) = 0;
    virtual void SetSourceFloat(unsigned source, AudioSourceFloat which, float value) = 0;
    virtual void SetSourceVector(unsigned source, AudioVector which, const Vector3f& value) = 0;
    // One buffer plays the whole sound (0 detaches it).
    virtual void SetSourceBuffer(unsigned source, unsigned buffer) = 0;
    virtual void SetSourceLooping(unsigned source, bool looping) = 0;
    // Playing a playing or stopped source starts it from the beginning, a paused one goes on.
    virtual void PlaySource(unsigned source) = 0;
    virtual void PauseSource(unsigned source) = 0;
    virtual void StopSource(unsigned source) = 0;
    virtual AudioSourceState GetSourceState(unsigned source) = 0;
    // Buffers queued on the source, and of those the ones it has played through.
    virtual int GetQueuedBuffers(unsigned source) = 0;
    virtual int GetProcessedBuffers(unsigned source) = 0;
    virtual void QueueBuffers(unsigned source, int count, const unsigned* buffers) = 0;
    // Takes the oldest played buffer off the queue: its name, 0 when none has been played.
    virtual unsigned UnqueueBuffer(unsigned source) = 0;

    // ---- buffers; 0 is no buffer ----
    // Fills `buffers` with `count` new names (0 for those that could not be made).
    virtual void CreateBuffers(int count, unsigned* buffers) = 0;
    virtual void DeleteBuffer(unsigned buffer) = 0;
    virtual void SetBufferData(unsigned buffer, int format, const void* data, int bytes, int frequency) = 0;
};

// The device the audio code calls: the started one, else the silent device.
AudioDevice& GetAudioDevice();
// The device the run plays on from now on; null for the silent device.
void SetAudioDevice(AudioDevice* device);
AudioDevice& GetSilentAudioDevice();

// Which device the run plays on: the composition root's choice. Until it is made the run is
// silent and the start is not tried.
#define ZORVA_AUDIO_DEVICE_SERVICES(ENTRY)                                                          \
    /* Starts the device the run plays on, saying how that went; null (with the outcome) when */ \
    /* the run goes silent. */                                                                   \
    ENTRY(AudioDevice*, startDevice, (AudioDeviceStart& outcome))                                 \
    /* Lets go of the sound library the device plays through, whether the device started or */  \
    /* not: the last step of the device's clean-up. */                                          \
    ENTRY(void, unloadLibrary, ())

struct AudioDeviceServices
{
    ZORVA_AUDIO_DEVICE_SERVICES(ZORVA_SEAM_FIELD)
};
const AudioDeviceServices& GetAudioDeviceServices();
AudioDeviceServices GetDefaultAudioDeviceServices();
ZORVA_SEAM_DECLARE(AudioDeviceServices)
