/*
 * Opens and closes the run's sound device, drives the active listener and the registered sources
 * every frame and fixed step, and applies volume, pause and Doppler settings. The device state
 * belongs to the whole run rather than to a manager, and the constructor already sends settings to
 * the device, so InitializeDevice has to come first or they reach only the silent one. Sources are
 * kept by instance ID and resolved at each use, while listeners are nodes in an intrusive list. A
 * small table of callbacks lets movie playback attach its sound track to a clip.
 */
#include "Runtime/Audio/AudioManager.h"

#include <cstdio>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDevice.h"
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
bool gDeviceOpen = false;
// True before any start has been tried; InitializeDevice then makes it equal to gDeviceOpen.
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
    // One channel gives Mono16 and two give Stereo16, at the track's rate; 0 or 6 channels give
    // kAudioFormatNone and rate 0.
    clip->SetStreamFormat(channels == 1 ? kAudioFormatMono16 : playable ? kAudioFormatStereo16 : kAudioFormatNone,
                          playable ? playback.GetVorbisRate() : 0);
    // The clip keeps a bare pointer, so the playback has to be detached before it is destroyed.
    clip->SetMovieDecoder(&playback);
}

void DetachMovieSoundTrack(SInt32 clipInstanceID, MoviePlayback& playback)
{
    // The sink is cleared even when the clip itself can no longer be found.
    playback.SetAudioSink(nullptr);
    AudioClip* clip = clipInstanceID != 0 ? dynamic_object_cast<AudioClip>(InstanceIDToObject(clipInstanceID)) : nullptr;
    // Another playback may have taken over the clip since; its attachment must survive this call.
    if (clip != nullptr && clip->GetMovieDecoder() == &playback)
        clip->SetMovieDecoder(nullptr);
}

SInt32 CreateStreamClip(const std::shared_ptr<MovieDataSource>& download)
{
    // Only the ID leaves this function, and the clip is found again through it. The clip shares
    // ownership of the download.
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
    // The callbacks are matched to the table's fields by position, so their order here must follow
    // the struct's.
    return {&AttachMovieSoundTrack, &DetachMovieSoundTrack, &CreateStreamClip};
}

// ---- the device ----

void AudioManager::InitializeDevice()
{
    // The composition root's choice; a run that goes without one plays on the silent device.
    AudioDeviceStart outcome = AudioDeviceStart::kNotTried;
    AudioDevice* device = GetAudioDeviceServices().startDevice(outcome);
    SetAudioDevice(device);
    switch (outcome)
    {
    case AudioDeviceStart::kNoDevice:
        ConsolePrintf("Failed OpenAL device initialization\n");
        break;
    case AudioDeviceStart::kNoContext:
        ConsolePrintf("Failed OpenAL context initialization\n");
        break;
    case AudioDeviceStart::kContextNotCurrent:
        ConsolePrintf("Failed openal making context active initialization\n");
        break;
    case AudioDeviceStart::kStarted:
    case AudioDeviceStart::kNotTried:
        break;
    }
    // A device that was returned but did not start is not counted as open.
    gDeviceOpen = device != nullptr && outcome == AudioDeviceStart::kStarted;
    gAudioAvailable = gDeviceOpen;
    // The streaming thread runs only once the device is installed, because its calls go through
    // GetAudioDevice.
    SetAudioStreamingThreadPaused(false);
}

void AudioManager::CleanupDevice()
{
    // The streaming thread refills buffers through the device, so it must be held before the
    // device is stopped.
    SetAudioStreamingThreadPaused(true);
    if (gAudioAvailable)
    {
        // Stop is tried only on an open device. If it fails, gDeviceOpen stays true and the
        // failure is logged.
        const bool cleaned = gDeviceOpen && GetAudioDevice().Stop();
        if (cleaned)
            gDeviceOpen = false;
        else
            ReportLogEntry("OpenAL cleanup failed", 0, "Runtime/Audio/AudioManager", 125, kLogError);
    }
    // What the run played silently goes with it.
    SetAudioDevice(nullptr);
    GetSilentAudioDevice().Stop();
    // Comes after SetAudioDevice(nullptr), so that later audio calls reach the silent device and
    // not one whose library is gone.
    GetAudioDeviceServices().unloadLibrary();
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
    GetAudioDevice().MakeContextCurrent();
}

// ---- the manager ----

AudioManager::AudioManager()
{
    // Asks the device installed at this moment; clips choose how their Vorbis data plays by the
    // answer. ResetToDefaults has to precede ApplySpeedOfSound, which sends the values it sets.
    DetectVorbisExtension();
    ResetToDefaults();
    AudioDevice& device = GetAudioDevice();
    device.SetListenerVector(AudioVector::kPosition, Vector3f(0.0f, 0.0f, 0.0f));
    device.SetListenerVector(AudioVector::kVelocity, Vector3f(0.0f, 0.0f, 0.0f));
    device.SetListenerOrientation(Vector3f(0.0f, 0.0f, -1.0f), Vector3f(0.0f, 1.0f, 0.0f));
    ApplySpeedOfSound();
    device.UseInverseDistanceClamped();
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
    AudioDevice& device = GetAudioDevice();
    // A device without its own speed of sound cannot honour m_SpeedOfSound, so a factor of 0 turns
    // the Doppler effect off there.
    if (device.HasSpeedOfSound())
    {
        device.SetSpeedOfSound(m_SpeedOfSound);
        device.SetDopplerFactor(m_DopplerFactor);
    }
    else
        device.SetDopplerFactor(0.0f);
}

void AudioManager::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // m_Volume is the stored setting and m_CurrentVolume the one in effect. SetVolume changes only
    // the second, so loading returns to the stored value.
    m_CurrentVolume = m_Volume;
    ApplySpeedOfSound();
    ApplyVolumesToAllSources();
}

void AudioManager::ApplyVolumesToAllSources()
{
    // A source may leave the registry while its volumes are applied: walk a copy.
    const std::vector<SInt32> sources(m_Sources.begin(), m_Sources.end());
    // IDs that no longer resolve, or whose object is not an AudioManagedSource, are skipped.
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
    // The listener goes first, so the sources after it are updated once it has had its turn in the
    // same pass. Without a listener the sources are still updated.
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
    AudioDevice& device = GetAudioDevice();
    if (pause)
    {
        m_PausedVoices.clear();
        std::vector<AudioChannel*> voices;
        for (SInt32 id : m_Sources)
        {
            AudioManagedSource* source = dynamic_cast<AudioManagedSource*>(ResolveInstanceID(id));
            if (source == nullptr)
                continue;
            // The vector is shared by all sources in this loop; emptying it keeps one source's
            // voices from being handled again under the next.
            voices.clear();
            source->CollectOpenVoices(voices);
            for (AudioChannel* voice : voices)
            {
                if (voice == nullptr || !voice->IsOpen())
                    continue;
                // Only voices playing right now are remembered, so resuming does not start those
                // that were already paused or stopped.
                if (device.GetSourceState(voice->GetSource()) == AudioSourceState::kPlaying)
                {
                    m_PausedVoices.insert(voice->GetSource());
                    device.PauseSource(voice->GetSource());
                }
            }
        }
        device.SetListenerGain(0.0f);
        device.SuspendContext();
        // Held as well, so that no buffers are refilled while the sources stand still.
        SetAudioStreamingThreadPaused(true);
    }
    else
    {
        // PlaySource lets a paused source go on from where it stood. This happens while the
        // context is still suspended and the listener gain is 0, so the voices are set going
        // before sound returns.
        for (unsigned source : m_PausedVoices)
            device.PlaySource(source);
        m_PausedVoices.clear();
        device.ProcessContext();
        device.SetListenerGain(1.0f);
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
    // GetActiveListener gets from the node back to its component through this owner.
    node.SetOwner(listener);
    m_Listeners.PushFront(node);
    // A new listener gets an update at once instead of waiting for the next frame; its velocity
    // mode decides whether that update sends anything.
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
    // New listeners are pushed to the front, so the node just before the end is the earliest still
    // registered. After A and then B are added the list reads B, A and A is active; when A leaves,
    // B takes over.
    return m_Listeners.End()->GetPrev()->GetOwner<Behaviour>();
}

AudioVelocityUpdateMode AudioManager::ResolveVelocityUpdateMode(const GameObject& gameObject)
{
    // A body moved by physics changes place in fixed steps, so a velocity measured per frame would
    // swing between zero and too much.
    if (gameObject.FindComponentOfClass(ClassID_Rigidbody) != nullptr)
        return kVelocityUpdateFixedStep;
    Transform* transform = gameObject.QueryComponent<Transform>();
    // A Rigidbody on any ancestor carries this object along, so the whole parent chain is
    // searched. Without a Transform the loop does not run and the answer is per frame.
    for (Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        const GameObject* ancestor = parent->GetGameObject();
        if (ancestor != nullptr && ancestor->FindComponentOfClass(ClassID_Rigidbody) != nullptr)
            return kVelocityUpdateFixedStep;
    }
    return kVelocityUpdatePerFrame;
}
