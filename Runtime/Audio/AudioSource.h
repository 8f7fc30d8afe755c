#pragma once
// The component that plays audio clips at the position of its game object: one main voice
// for Play, Stop and Pause, and any number of one-shot voices. It registers with the audio
// manager (not with the behaviour managers), whose per-frame and fixed-step passes keep the
// OpenAL positions and velocities of its voices current and release the finished ones.
// Gains follow the listener volume of the audio manager; positions and velocities reach
// OpenAL with z negated.
#include <memory>
#include <vector>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Behaviour.h"

// A sound started by PlayOneShot: its own voice, never looping, with the volume scale that
// keeps its gain in proportion to the source's volume.
struct AudioOneShot
{
    float volumeScale = 1.0f;
    AudioChannel voice;
    SInt32 clip = 0;
};

class AudioSource : public Behaviour, public AudioManagedSource
{
    DECLARE_OBJECT_CLASS(AudioSource, Behaviour, 82)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioSource();
    ~AudioSource() override;

    void ResetToDefaults() override;
    void OnAfterLoad(int mode) override;
    // Mode 1 (kept across a level switch) changes nothing, so the sound plays on through it.
    void Deactivate(int mode) override;
    void Update() override;
    void FixedUpdate() override;
    // Registering plays the source again when it plays on awake; unregistering leaves the
    // voices playing.
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // ---- AudioManagedSource ----
    void ApplyVolumes() override;
    void CollectOpenVoices(std::vector<AudioChannel*>& voices) override;

    // Opens the main voice on the clip when it is closed, else only repositions and restarts it.
    void Play();
    void Stop();
    void Pause();
    bool IsPlaying() const;
    // Plays the clip on a voice of its own at volumeScale x the source's volume; nothing
    // (and no record) when the clip cannot be played.
    void PlayOneShot(AudioClip* clip, float volumeScale);

    // The same clip again keeps the sound playing; another one stops it.
    void SetClip(AudioClip* clip);
    SInt32 GetClipInstanceID() const { return m_AudioClip.GetInstanceID(); }
    // The clip, loaded on demand; null when unset or when it cannot be loaded.
    AudioClip* GetClip() const { return m_AudioClip.Resolve(); }

    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    float GetPitch() const { return m_Pitch; }
    void SetPitch(float pitch);
    float GetMinVolume() const { return m_MinVolume; }
    void SetMinVolume(float volume);
    float GetMaxVolume() const { return m_MaxVolume; }
    void SetMaxVolume(float volume);
    float GetRolloffFactor() const { return m_RolloffFactor; }
    void SetRolloffFactor(float factor);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetPlayOnAwake(bool playOnAwake);
    bool GetIgnoreListenerVolume() const { return m_IgnoreListenerVolume; }
    // Re-applies the gains of the main voice and the one-shots (not the minimum and maximum).
    void SetIgnoreListenerVolume(bool ignore);
    // 0 resolves again on the next update; other values are kept as they are.
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }

    // Opens a voice on the clip with the source's settings at the given gain; false when the
    // voice stays closed.
    bool OpenVoice(AudioClip* clip, AudioChannel& voice, float gain, bool loop);
    void ApplyChannelSettings(AudioChannel& voice, float gain, bool loop);
    // Sends the position and velocity of the game object to every open voice and drops the
    // one-shots that have finished.
    void UpdateSpatialization();
    // The world position with z negated becomes that OpenAL source's position.
    void SetVoicePosition(unsigned source);
    void ClearOneShots();

    const AudioChannel& GetMainVoice() const { return m_Channel; }
    const std::vector<std::unique_ptr<AudioOneShot>>& GetOneShots() const { return m_OneShots; }

private:
    // x times the listener volume, unless the source ignores it.
    float EffectiveGain(float x) const;
    // 1.0001 while the audio manager's Doppler factor is not 0; the source's pitch otherwise.
    float ChannelPitch() const;
    Vector3f GetOpenALPosition() const;

    AudioChannel m_Channel;
    PPtr<AudioClip> m_AudioClip;
    // In OpenAL coordinates (z negated).
    Vector3f m_PreviousPosition;
    float m_Pitch;
    float m_Volume;
    float m_MinVolume;
    float m_MaxVolume;
    float m_RolloffFactor;
    bool m_Loop;
    bool m_IgnoreListenerVolume = false;
    bool m_PlayOnAwake;
    int m_VelocityUpdateMode = kVelocityUpdateAuto;
    std::vector<std::unique_ptr<AudioOneShot>> m_OneShots;
};
