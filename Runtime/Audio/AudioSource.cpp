/*
 * Plays a clip on one main voice and on separate one-shot voices, and turns the component's
 * settings into OpenAL source parameters. OpenVoice sends the full set of settings when a voice
 * opens; afterwards the setters for volume, pitch, rolloff and looping push their value to the
 * open voices they affect and store it for later ones. Gains pass through EffectiveGain and pitch
 * through ChannelPitch, so a change in the audio manager reaches an open voice only when these
 * values are sent again. Update and FixedUpdate share UpdateSpatialization, which also discards
 * finished one-shots.
 */
#include "Runtime/Audio/AudioSource.h"

#include <cmath>

#include "Runtime/Audio/AudioSpatialization.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(AudioSource)
IMPLEMENT_OBJECT_SERIALIZE(AudioSource)

namespace
{
// A pitch just off 1 (the float with bits 0x3F800347), so that OpenAL keeps applying the
// Doppler shift of a moving voice.
const float kDopplerPitch = 1.0001f;
} // namespace

AudioSource::AudioSource()
{
    // The volume, pitch, rolloff, loop and play-on-awake fields have no initialisers in the class,
    // so this call gives them their first values.
    ResetToDefaults();
}

AudioSource::~AudioSource()
{
    ClearOneShots();
    m_Channel.Stop();
}

void AudioSource::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_AudioClip = PPtr<AudioClip>();
    m_Pitch = 1.0f;
    m_Volume = 1.0f;
    m_MinVolume = 0.0f;
    m_MaxVolume = 1.0f;
    m_RolloffFactor = 0.1f;
    m_Loop = false;
    m_PlayOnAwake = true;
}

template <class TransferFunction> void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The quoted names are the keys of the stored values, so "m_audioClip" and "Loop" must stay as
    // they are although the fields are spelled differently. The ignore-listener flag and the
    // velocity update mode are not transferred.
    transfer.Transfer(m_AudioClip, "m_audioClip", kStrongPPtrMask);
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", kDebugPropertyMask);
    transfer.Transfer(m_Volume, "m_Volume", kDebugPropertyMask);
    transfer.Transfer(m_Pitch, "m_Pitch", kDebugPropertyMask);
    transfer.Transfer(m_MinVolume, "m_MinVolume");
    transfer.Transfer(m_MaxVolume, "m_MaxVolume");
    transfer.Transfer(m_RolloffFactor, "m_RolloffFactor");
    transfer.Transfer(m_Loop, "Loop");
}

float AudioSource::EffectiveGain(float x) const
{
    if (m_IgnoreListenerVolume)
        return x;
    const AudioManager* manager = GetAudioManager();
    // A volume of 0.5 under a listener volume of 0.4 gives 0.2; without a manager x passes through
    // unscaled.
    return manager != nullptr ? x * manager->GetVolume() : x;
}

float AudioSource::ChannelPitch() const
{
    const AudioManager* manager = GetAudioManager();
    const float factor = manager != nullptr ? manager->GetDopplerFactor() : 0.0f;
    // A missing manager counts as factor 0 and so selects the source's own pitch; a NaN factor
    // selects the Doppler pitch.
    return factor != 0.0f || std::isnan(factor) ? kDopplerPitch : m_Pitch;
}

Vector3f AudioSource::GetOpenALPosition() const
{
    return ToOpenALPosition(*this);
}

// ---- voices ----

void AudioSource::ApplyChannelSettings(AudioChannel& voice, float gain, bool loop)
{
    const unsigned source = voice.GetSource();
    AudioDevice& device = GetAudioDevice();
    device.SetSourceFloat(source, AudioSourceFloat::kGain, EffectiveGain(gain));
    // The limits are scaled like the gain itself. With an unscaled minimum of 0.2, OpenAL would
    // hold the voice at 0.2 even at listener volume 0.
    device.SetSourceFloat(source, AudioSourceFloat::kMinGain, EffectiveGain(m_MinVolume));
    device.SetSourceFloat(source, AudioSourceFloat::kMaxGain, EffectiveGain(m_MaxVolume));
    device.SetSourceFloat(source, AudioSourceFloat::kRolloffFactor, m_RolloffFactor);
    device.SetSourceFloat(source, AudioSourceFloat::kPitch, ChannelPitch());
    voice.SetLoop(loop);
}

bool AudioSource::OpenVoice(AudioClip* clip, AudioChannel& voice, float gain, bool loop)
{
    if (voice.Open(clip, loop))
    {
        ApplyChannelSettings(voice, gain, loop);
        // This pass covers the main voice and the one-shots already in the list. A new one-shot is
        // not listed yet, so PlayOneShot has to position it itself.
        Update();
    }
    // Asked after the update, because that pass runs CheckStopped and the voice may no longer be
    // open.
    return voice.IsOpen();
}

void AudioSource::Play()
{
    if (!m_Channel.IsOpen() && !OpenVoice(GetClip(), m_Channel, m_Volume, m_Loop))
        return;
    // Needed even after OpenVoice: a source placed in fixed steps gets no position from the Update
    // call there, and a voice that was already open may have moved since its last pass.
    SetVoicePosition(m_Channel.GetSource());
    m_Channel.Play();
}

void AudioSource::PlayOneShot(AudioClip* clip, float volumeScale)
{
    // Held by pointer, so the address of the voice stays the same while the list grows or is
    // reordered. If the voice cannot be opened, the record is destroyed on return.
    std::unique_ptr<AudioOneShot> shot(new AudioOneShot());
    shot->clip = clip != nullptr ? clip->GetInstanceID() : 0;
    shot->volumeScale = volumeScale;
    if (!OpenVoice(clip, shot->voice, volumeScale * m_Volume, false))
        return;
    SetVoicePosition(shot->voice.GetSource());
    GetAudioDevice().PlaySource(shot->voice.GetSource());
    m_OneShots.push_back(std::move(shot));
}

void AudioSource::Stop()
{
    m_Channel.Stop();
}

void AudioSource::Pause()
{
    m_Channel.Pause();
}

// Reports the main voice alone; a source with nothing but one-shots sounding answers false.
bool AudioSource::IsPlaying() const
{
    return m_Channel.IsOpen() && m_Channel.IsPlaying();
}

void AudioSource::ClearOneShots()
{
    for (const std::unique_ptr<AudioOneShot>& shot : m_OneShots)
        if (shot->voice.IsOpen())
        {
            GetAudioDevice().StopSource(shot->voice.GetSource());
            shot->voice.Release();
        }
    m_OneShots.clear();
}

void AudioSource::CollectOpenVoices(std::vector<AudioChannel*>& voices)
{
    if (m_Channel.IsOpen())
        voices.push_back(&m_Channel);
    for (const std::unique_ptr<AudioOneShot>& shot : m_OneShots)
        if (shot->voice.IsOpen())
            voices.push_back(&shot->voice);
}

// ---- settings ----

void AudioSource::SetClip(AudioClip* clip)
{
    // Comparing instance IDs avoids loading the current clip just for the test; a null clip counts
    // as ID 0. One-shots play on when the clip changes.
    const SInt32 id = clip != nullptr ? clip->GetInstanceID() : 0;
    if (id == m_AudioClip.GetInstanceID())
        return;
    m_Channel.Stop();
    m_AudioClip.SetInstanceID(id);
    SetDirty();
}

void AudioSource::SetVolume(float volume)
{
    if (m_Channel.IsOpen())
        GetAudioDevice().SetSourceFloat(m_Channel.GetSource(), AudioSourceFloat::kGain, EffectiveGain(volume));
    // Each one-shot keeps its own proportion: with a scale of 0.5, a new volume of 0.6 gives 0.3
    // before the listener volume.
    for (const std::unique_ptr<AudioOneShot>& shot : m_OneShots)
        if (shot->voice.IsOpen())
            GetAudioDevice().SetSourceFloat(shot->voice.GetSource(), AudioSourceFloat::kGain,
                                            EffectiveGain(volume * shot->volumeScale));
    m_Volume = volume;
    SetDirty();
}

void AudioSource::SetIgnoreListenerVolume(bool ignore)
{
    // Must be set before SetVolume, which computes the gains through EffectiveGain and so reads
    // this flag.
    m_IgnoreListenerVolume = ignore;
    SetVolume(m_Volume);
}

void AudioSource::SetMinVolume(float volume)
{
    m_MinVolume = volume;
    ApplyVolumes();
    SetDirty();
}

void AudioSource::SetMaxVolume(float volume)
{
    m_MaxVolume = volume;
    ApplyVolumes();
    SetDirty();
}

// Sends again just the three values that depend on the listener volume. It reads the stored
// fields, so SetMinVolume and SetMaxVolume assign theirs before calling it.
void AudioSource::ApplyVolumes()
{
    auto apply = [this](const AudioChannel& voice, float gain)
    {
        const unsigned source = voice.GetSource();
        AudioDevice& device = GetAudioDevice();
        device.SetSourceFloat(source, AudioSourceFloat::kGain, EffectiveGain(gain));
        device.SetSourceFloat(source, AudioSourceFloat::kMinGain, EffectiveGain(m_MinVolume));
        device.SetSourceFloat(source, AudioSourceFloat::kMaxGain, EffectiveGain(m_MaxVolume));
    };
    if (m_Channel.IsOpen())
        apply(m_Channel, m_Volume);
    for (const std::unique_ptr<AudioOneShot>& shot : m_OneShots)
        if (shot->voice.IsOpen())
            apply(shot->voice, m_Volume * shot->volumeScale);
}

void AudioSource::SetPitch(float pitch)
{
    // Stored first because ChannelPitch reads it. While the Doppler factor is not 0, the voices
    // still receive kDopplerPitch and the new pitch is merely kept.
    m_Pitch = pitch;
    const float channelPitch = ChannelPitch();
    if (m_Channel.IsOpen())
        GetAudioDevice().SetSourceFloat(m_Channel.GetSource(), AudioSourceFloat::kPitch, channelPitch);
    for (const std::unique_ptr<AudioOneShot>& shot : m_OneShots)
        if (shot->voice.IsOpen())
            GetAudioDevice().SetSourceFloat(shot->voice.GetSource(), AudioSourceFloat::kPitch, channelPitch);
    SetDirty();
}

void AudioSource::SetRolloffFactor(float factor)
{
    m_RolloffFactor = factor;
    if (m_Channel.IsOpen())
        GetAudioDevice().SetSourceFloat(m_Channel.GetSource(), AudioSourceFloat::kRolloffFactor, factor);
    for (const std::unique_ptr<AudioOneShot>& shot : m_OneShots)
        if (shot->voice.IsOpen())
            GetAudioDevice().SetSourceFloat(shot->voice.GetSource(), AudioSourceFloat::kRolloffFactor, factor);
    SetDirty();
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    // One-shots are left alone, since they are opened with looping off.
    m_Channel.SetLoop(loop);
    SetDirty();
}

void AudioSource::SetPlayOnAwake(bool playOnAwake)
{
    m_PlayOnAwake = playOnAwake;
    SetDirty();
}

// ---- position and velocity ----

void AudioSource::SetVoicePosition(unsigned source)
{
    if (source == 0)
        return;
    const Vector3f position = GetOpenALPosition();
    GetAudioDevice().SetSourceVector(source, AudioVector::kPosition, position);
}

void AudioSource::UpdateSpatialization()
{
    if (!m_Channel.IsOpen() && m_OneShots.empty())
        return;
    const Vector3f position = GetOpenALPosition();
    // Called once per pass and shared by the voices: it overwrites m_PreviousPosition, so a second
    // call in the same pass would measure no movement.
    const Vector3f velocity = StepVelocity(position, m_PreviousPosition);
    AudioDevice& device = GetAudioDevice();
    auto place = [&](const AudioChannel& voice)
    {
        device.SetSourceVector(voice.GetSource(), AudioVector::kPosition, position);
        device.SetSourceVector(voice.GetSource(), AudioVector::kVelocity, velocity);
    };
    if (m_Channel.IsOpen() && !m_Channel.CheckStopped())
        place(m_Channel);
    // A finished one-shot gives its place to the last one, so the order changes.
    for (size_t i = 0; i < m_OneShots.size();)
    {
        AudioChannel& voice = m_OneShots[i]->voice;
        if (voice.IsOpen())
            voice.CheckStopped();
        if (voice.IsOpen())
        {
            place(voice);
            i++;
            continue;
        }
        // The index does not advance, so the record moved here is checked next. With A, B, C and A
        // finished, the list becomes C, B and C is examined at index 0.
        if (i + 1 != m_OneShots.size())
            m_OneShots[i] = std::move(m_OneShots.back());
        m_OneShots.pop_back();
    }
}

void AudioSource::Update()
{
    if (IsSpatializationPass(*this, m_VelocityUpdateMode, kVelocityUpdatePerFrame))
        UpdateSpatialization();
}

void AudioSource::FixedUpdate()
{
    if (IsSpatializationPass(*this, m_VelocityUpdateMode, kVelocityUpdateFixedStep))
        UpdateSpatialization();
}

// ---- life cycle ----

void AudioSource::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // A voice that is already open still has the old settings, so the loaded ones are sent to it.
    if (mode == 0 && m_Channel.IsOpen())
        ApplyChannelSettings(m_Channel, m_Volume, m_Loop);
    ClearOneShots();
}

void AudioSource::Deactivate(int mode)
{
    // Returns before the base class call, so that step is skipped for mode 1 as well.
    if (mode == 1)
        return;
    Super::Deactivate(mode);
    m_Channel.Stop();
    ClearOneShots();
}

void AudioSource::RegisterWithManagers()
{
    if (AudioManager* manager = GetAudioManager())
        manager->AddSource(GetInstanceID());
    // Registration happens whether or not the source plays on awake, so a later Play is also
    // covered by the manager's passes.
    if (m_PlayOnAwake && IsPlayModeActive())
        Play();
}

void AudioSource::UnregisterFromManagers()
{
    if (AudioManager* manager = GetAudioManager())
        manager->RemoveSource(GetInstanceID());
}
