#pragma once
// The global audio manager: it owns the OpenAL device and context for the whole run (opened
// by the class's initialise callback, closed by its clean-up callback), holds the stored
// settings (listener volume, speed of sound, Doppler factor), keeps the registry of active
// audio sources and listeners, drives their per-frame and fixed-step updates and pauses and
// resumes all sound.
#include <set>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioChannel;
class Behaviour;
class GameObject;

// When a source or listener sends its position: 0 resolves to one of the others on the next
// update (fixed steps below a rigid body, else per frame).
enum AudioVelocityUpdateMode
{
    kVelocityUpdateAuto = 0,
    kVelocityUpdateFixedStep = 1,
    kVelocityUpdatePerFrame = 2,
};

// What the manager asks of a registered source beyond the Behaviour passes (Update and
// FixedUpdate): its volumes re-applied, and its open voices for pausing.
class AudioManagedSource
{
public:
    virtual void ApplyVolumes() = 0;
    // The open voices: the main voice first, then the one-shots in order.
    virtual void CollectOpenVoices(std::vector<AudioChannel*>& voices) = 0;

protected:
    ~AudioManagedSource() = default;
};

class AudioManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(AudioManager, GlobalGameManager, 11)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioManager();
    ~AudioManager() override;

    // The class callbacks: open and close the device.
    static void InitializeClass() { InitializeDevice(); }
    static void CleanupClass() { CleanupDevice(); }
    static void InitializeDevice();
    static void CleanupDevice();
    // The device and context opened; audio available (false after a failed start).
    static bool IsDeviceOpen();
    static bool IsAudioAvailable();
    // Makes the device's context current when it has one. An operation offered to callers;
    // nothing in the player calls it.
    static void MakeContextCurrent();

    void ResetToDefaults() override;
    void OnAfterLoad(int mode) override;

    // The listener volume (the stored m_Volume comes back at the next post-load step).
    float GetVolume() const { return m_CurrentVolume; }
    void SetVolume(float volume);
    bool GetPause() const { return m_IsPaused; }
    // Pausing pauses exactly the voices that play and silences the listener; resuming plays
    // those voices again.
    void SetPause(bool pause);
    float GetSpeedOfSound() const { return m_SpeedOfSound; }
    float GetDopplerFactor() const { return m_DopplerFactor; }

    // Sources register by instance ID (AudioSource implements AudioManagedSource).
    void AddSource(SInt32 instanceID);
    void RemoveSource(SInt32 instanceID);
    const std::set<SInt32>& GetSources() const { return m_Sources; }
    // A listener registers its list node (owner: the listener) and is updated once.
    void AddListener(Behaviour* listener, IntrusiveListNode& node);
    void RemoveListener(Behaviour* listener, IntrusiveListNode& node);
    // The earliest-registered listener still registered, or null.
    Behaviour* GetActiveListener() const;
    static AudioVelocityUpdateMode ResolveVelocityUpdateMode(const GameObject& gameObject);

    void ApplyVolumesToAllSources();
    // The per-frame and fixed-step passes: the active listener, then every source in
    // ascending instance-ID order.
    void Update();
    void FixedUpdate();

    const std::set<unsigned>& GetPausedVoices() const { return m_PausedVoices; }

private:
    void ApplySpeedOfSound();
    template <class Pass> void UpdatePass(Pass pass);

    float m_Volume;
    float m_CurrentVolume;
    float m_SpeedOfSound;
    float m_DopplerFactor;
    bool m_IsPaused = false;
    std::set<SInt32> m_Sources;
    IntrusiveList m_Listeners;
    std::set<unsigned> m_PausedVoices;
};

// The manager in the manager table, or null when none is loaded.
AudioManager* GetAudioManager();

// The player loop's audio stages, each a no-op without a manager.
void FixedUpdateAudio();
void UpdateAudio();
void SetAudioPaused(bool paused);
// The audio layer's side of the movie textures' sound tracks.
MovieSoundTrackServices GetAudioMovieSoundTrackServices();
