#include "Runtime/Audio/AudioManager.h"

#include <cstdio>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/OpenALFunctionTable.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Video/MoviePlayback.h"

IMPLEMENT_CLASS_HAS_INIT(AudioManager)
IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

namespace
{
const float kDefaultSpeedOfSound = 343.3f;

// The device of the whole run.
ALCcontext* gContext = nullptr;
bool gDeviceOpen = false;
bool gAudioAvailable = true;

AudioClip* FindClip(SInt32 instanceID)
{
    return instanceID != 0 ? dynamic_object_cast<AudioClip>(ResolveInstanceID(instanceID)) : nullptr;
}

void AttachMovieSoundTrack(SInt32 clipInstanceID, MoviePlayback& playback)
{
    AudioClip* clip = FindClip(clipInstanceID);
    if (clip == nullptr)
        return;
    // OpenAL takes one or two channels; a track of more plays as no sound rather than noise.
    const int channels = playback.GetVorbisChannels();
    const bool playable = channels == 1 || channels == 2;
    clip->SetStreamFormat(channels == 1 ? kAudioFormatMono16 : playable ? kAudioFormatStereo16 : kAudioFormatNone,
                          playable ? playback.GetVorbisRate() : 0);
    clip->SetMovieDecoder(&playback);
}

void DetachMovieSoundTrack(SInt32 clipInstanceID, MoviePlayback& playback)
{
    playback.SetAudioSink(nullptr);
    AudioClip* clip = clipInstanceID != 0 ? dynamic_object_cast<AudioClip>(InstanceIDToObject(clipInstanceID)) : nullptr;
    if (clip != nullptr && clip->GetMovieDecoder() == &playback)
        clip->SetMovieDecoder(nullptr);
}

SInt32 CreateStreamClip(const std::shared_ptr<MovieDataSource>& download)
{
    AudioClip* clip = new AudioClip(download);
    return clip->GetInstanceID();
}
} // namespace

AudioManager* GetAudioManager()
{
    return dynamic_object_cast<AudioManager>(GetManagerByIndexIfPresent(ManagerTable::kAudioManager));
}

void FixedUpdateAudio()
{
    if (AudioManager* manager = GetAudioManager())
        manager->FixedUpdate();
}

void UpdateAudio()
{
    if (AudioManager* manager = GetAudioManager())
        manager->Update();
}

void SetAudioPaused(bool paused)
{
    if (AudioManager* manager = GetAudioManager())
        manager->SetPause(paused);
}

MovieSoundTrackServices GetAudioMovieSoundTrackServices()
{
    return {&AttachMovieSoundTrack, &DetachMovieSoundTrack, &CreateStreamClip};
}

// ---- the device ----

void AudioManager::InitializeDevice()
{
    gContext = nullptr;
    // Without the library there is no device to try; loading it already said so.
    if (!IsOpenALLoaded())
        gAudioAvailable = false;
    else if (ALCdevice* device = AL().alcOpenDevice(nullptr); device == nullptr)
    {
        ConsolePrintf("Failed OpenAL device initialization\n");
        gAudioAvailable = false;
    }
    else if (ALCcontext* context = AL().alcCreateContext(device, nullptr); context == nullptr)
    {
        ConsolePrintf("Failed OpenAL context initialization\n");
        AL().alcCloseDevice(device);
        gAudioAvailable = false;
    }
    else if (!AL().alcMakeContextCurrent(context))
    {
        ConsolePrintf("Failed openal making context active initialization\n");
        AL().alcDestroyContext(context);
        AL().alcCloseDevice(device);
        gAudioAvailable = false;
    }
    else
    {
        AL().alcProcessContext(context);
        gContext = context;
        gDeviceOpen = true;
        gAudioAvailable = true;
    }
    SetAudioStreamingThreadPaused(false);
}

void AudioManager::CleanupDevice()
{
    SetAudioStreamingThreadPaused(true);
    if (gAudioAvailable)
    {
        bool cleaned = false;
        if (gDeviceOpen && AL().alcMakeContextCurrent(nullptr))
        {
            ALCdevice* device = AL().alcGetContextsDevice(gContext);
            AL().alcDestroyContext(gContext);
            gContext = nullptr;
            if (AL().alcGetError(device) == ALC_NO_ERROR)
            {
                AL().alcCloseDevice(device);
                gDeviceOpen = false;
                cleaned = true;
            }
        }
        if (!cleaned)
            ReportLogEntry("OpenAL cleanup failed", 0, "Runtime/Audio/AudioManager", 125, kLogError);
    }
    UnloadOpenAL();
}

bool AudioManager::IsDeviceOpen()
{
    return gDeviceOpen;
}

bool AudioManager::IsAudioAvailable()
{
    return gAudioAvailable;
}

void AudioManager::MakeContextCurrent()
{
    if (gContext != nullptr)
        AL().alcMakeContextCurrent(gContext);
}

// ---- the manager ----

AudioManager::AudioManager()
{
    DetectVorbisExtension();
    ResetToDefaults();
    const ALfloat origin[3] = {0.0f, 0.0f, 0.0f};
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    AL().alListenerfv(AL_POSITION, origin);
    AL().alListenerfv(AL_VELOCITY, origin);
    AL().alListenerfv(AL_ORIENTATION, orientation);
    ApplySpeedOfSound();
    AL().alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    m_IsPaused = false;
}

AudioManager::~AudioManager()
{
    m_Sources.clear();
    m_Listeners.Clear();
    m_PausedVoices.clear();
}

void AudioManager::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Volume = 1.0f;
    m_CurrentVolume = 1.0f;
    m_SpeedOfSound = kDefaultSpeedOfSound;
    m_DopplerFactor = 0.0f;
}

template <class TransferFunction> void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", kDebugPropertyMask);
    transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
}

void AudioManager::ApplySpeedOfSound()
{
    if (AL().alSpeedOfSound != nullptr)
    {
        AL().alSpeedOfSound(m_SpeedOfSound);
        AL().alDopplerFactor(m_DopplerFactor);
    }
    else
        AL().alDopplerFactor(0.0f);
}

void AudioManager::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    m_CurrentVolume = m_Volume;
    ApplySpeedOfSound();
    ApplyVolumesToAllSources();
}

void AudioManager::ApplyVolumesToAllSources()
{
    // A source may leave the registry while its volumes are applied: walk a copy.
    const std::vector<SInt32> sources(m_Sources.begin(), m_Sources.end());
    for (SInt32 id : sources)
        if (AudioManagedSource* source = dynamic_cast<AudioManagedSource*>(ResolveInstanceID(id)))
            source->ApplyVolumes();
}

void AudioManager::SetVolume(float volume)
{
    m_CurrentVolume = volume;
    ApplyVolumesToAllSources();
}

template <class Pass> void AudioManager::UpdatePass(Pass pass)
{
    if (Behaviour* listener = GetActiveListener())
        pass(*listener);
    // Updates may register and unregister sources: walk a copy, skip what no longer resolves.
    const std::vector<SInt32> sources(m_Sources.begin(), m_Sources.end());
    for (SInt32 id : sources)
        if (Behaviour* source = dynamic_object_cast<Behaviour>(ResolveInstanceID(id)))
            pass(*source);
}

void AudioManager::Update()
{
    UpdatePass([](Behaviour& b) { b.Update(); });
}

void AudioManager::FixedUpdate()
{
    UpdatePass([](Behaviour& b) { b.FixedUpdate(); });
}

void AudioManager::SetPause(bool pause)
{
    m_IsPaused = pause;
    if (pause)
    {
        m_PausedVoices.clear();
        std::vector<AudioChannel*> voices;
        for (SInt32 id : m_Sources)
        {
            AudioManagedSource* source = dynamic_cast<AudioManagedSource*>(ResolveInstanceID(id));
            if (source == nullptr)
                continue;
            voices.clear();
            source->CollectOpenVoices(voices);
            for (AudioChannel* voice : voices)
            {
                if (voice == nullptr || !voice->IsOpen())
                    continue;
                ALint state = 0;
                AL().alGetSourcei(voice->GetSource(), AL_SOURCE_STATE, &state);
                if (state == AL_PLAYING)
                {
                    m_PausedVoices.insert(voice->GetSource());
                    AL().alSourcePause(voice->GetSource());
                }
            }
        }
        AL().alListenerf(AL_GAIN, 0.0f);
        if (gContext != nullptr)
            AL().alcSuspendContext(gContext);
        SetAudioStreamingThreadPaused(true);
    }
    else
    {
        for (unsigned source : m_PausedVoices)
            AL().alSourcePlay(source);
        m_PausedVoices.clear();
        if (gContext != nullptr)
            AL().alcProcessContext(gContext);
        AL().alListenerf(AL_GAIN, 1.0f);
        SetAudioStreamingThreadPaused(false);
    }
}

void AudioManager::AddSource(SInt32 instanceID)
{
    m_Sources.insert(instanceID);
}

void AudioManager::RemoveSource(SInt32 instanceID)
{
    m_Sources.erase(instanceID);
}

void AudioManager::AddListener(Behaviour* listener, IntrusiveListNode& node)
{
    node.SetOwner(listener);
    m_Listeners.PushFront(node);
    if (listener != nullptr)
        listener->Update();
}

void AudioManager::RemoveListener(Behaviour*, IntrusiveListNode& node)
{
    node.Unlink();
}

Behaviour* AudioManager::GetActiveListener() const
{
    if (m_Listeners.IsEmpty())
        return nullptr;
    return m_Listeners.End()->GetPrev()->GetOwner<Behaviour>();
}

AudioVelocityUpdateMode AudioManager::ResolveVelocityUpdateMode(const GameObject& gameObject)
{
    if (gameObject.FindComponentOfClass(ClassID_Rigidbody) != nullptr)
        return kVelocityUpdateFixedStep;
    Transform* transform = gameObject.QueryComponent<Transform>();
    for (Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        const GameObject* ancestor = parent->GetGameObject();
        if (ancestor != nullptr && ancestor->FindComponentOfClass(ClassID_Rigidbody) != nullptr)
            return kVelocityUpdateFixedStep;
    }
    return kVelocityUpdatePerFrame;
}
