// The audio calls as game scripts make them (the audio probes of AudioBindingScripts.cs), on
// OpenAL Soft's loopback device: what scripts read back, and what reaches OpenAL.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/OpenALFunctionTable.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Audio/LoopbackDevice.h"
#include "Tests/Export/AudioProbeSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{
// Lets a test compare two views of the same state: the text a script probe returns, and what the
// OpenAL source behind a voice reports when asked directly.
class AudioBindings : public bindingtest::AudioProbeTest
{
protected:
    // The game object is what gets kept, not the listener, so the returned pointer is good only
    // while that game object lives. A test that wants the listener gone deletes its game object.
    AudioListener* MakeListener()
    {
        GameObject* go = Keep(GameObjectUtility::CreateGameObjectWithComponents("ear", {"Transform", "AudioListener"}));
        return go->QueryComponent<AudioListener>();
    }

    // A one-second 440 Hz tone.
    AudioClip* ToneClip()
    {
        AudioClip* clip = Keep(new AudioClip());
        // As many samples as the rate has per second, which makes the length one second whatever
        // kTestRate is.
        std::vector<SInt16> samples(kTestRate);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = (SInt16)(16000.0 * std::sin(2.0 * M_PI * 440.0 * (double)i / kTestRate));
        // The size goes in as bytes, not samples: a mono 16-bit sample takes two, so this passes 2
        // * kTestRate.
        clip->SetData(kAudioFormatMono16, kTestRate, (int)(samples.size() * sizeof(SInt16)), 1.0f,
                      reinterpret_cast<const UInt8*>(samples.data()));
        return clip;
    }

    // Starts from -1, a value no OpenAL gain can have, so a query that fails cannot look like a
    // silent voice.
    static float Gain(const AudioChannel& voice)
    {
        ALfloat gain = -1.0f;
        AL().alGetSourcef(voice.GetSource(), AL_GAIN, &gain);
        return gain;
    }

    // Zero is none of OpenAL's source states, so a failed query matches no expected state.
    static int State(const AudioChannel& voice)
    {
        ALint state = 0;
        AL().alGetSourcei(voice.GetSource(), AL_SOURCE_STATE, &state);
        return state;
    }
};
} // namespace

TEST_F(AudioBindings, SettingsReadBackAsStored)
{
    AudioSource* source = MakeSource("source");
    // The native getters below repeat part of the check without the script, showing that the
    // values reached the source. A pitch of -2 must survive as it is, neither clamped nor made
    // positive.
    EXPECT_EQ(Probe("SourceSettings", {ObjectToManaged(source)}),
              "0.500 -2.000 0.250 1.500 0.300 True False True 7 | 0 False False");
    EXPECT_EQ(source->GetVolume(), 0.5f);
    EXPECT_EQ(source->GetPitch(), -2.0f);
    EXPECT_FALSE(source->GetPlayOnAwake());
}

TEST_F(AudioBindings, ClipChangesOneShotsAndClipMembers)
{
    AudioSource* source = MakeSource("source");
    AudioClip* clip = ToneClip();
    EXPECT_EQ(Probe("ClipChanges", {ObjectToManaged(source), ObjectToManaged(clip)}),
              "True True | True | False True | False True");
    // Instance id 0 stands for no clip, so the probe leaves the source empty.
    EXPECT_EQ(source->GetClipInstanceID(), 0);

    // Each one-shot's gain is its scale times the source's volume; a null clip raises and
    // plays nothing.
    source->SetVolume(0.8f);
    EXPECT_EQ(Probe("SourceOneShots", {ObjectToManaged(source), ObjectToManaged(clip)}),
              "NullReferenceException:  | 1.000 True");
    // Fatal on a mismatch because the next lines index both entries. Exactly two also shows that
    // the null clip added no voice.
    ASSERT_EQ(source->GetOneShots().size(), 2u);
    // With the source at 0.8, a scale of 0.5 gives 0.4, and the full scale in the next line gives
    // 0.8.
    EXPECT_FLOAT_EQ(Gain(source->GetOneShots()[0]->voice), 0.4f);
    EXPECT_FLOAT_EQ(Gain(source->GetOneShots()[1]->voice), 0.8f);
    EXPECT_EQ(State(source->GetOneShots()[0]->voice), AL_PLAYING);
    EXPECT_FALSE(source->IsPlaying()) << "the main voice is not touched";

    // A clip that is gone (and cannot be loaded) reads back as none.
    source->SetClip(clip);
    // The probe answers whether the clip reads as null, hence False while the clip lives and True
    // once it is deleted, although the source was never told.
    EXPECT_EQ(Probe("SourceClip", {ObjectToManaged(source)}), "False");
    UnpersistAndDeleteObject(clip);
    EXPECT_EQ(Probe("SourceClip", {ObjectToManaged(source)}), "True");
}

TEST_F(AudioBindings, DeadObjectsRaiseButADeadClipSetsNone)
{
    AudioSource* source = MakeSource("source");
    AudioClip* clip = ToneClip();
    // A live clip to begin with, so that ending with none is a change and not the starting state.
    source->SetClip(clip);
    AudioSource* doomed = MakeSource("doomed");
    AudioListener* ear = MakeListener();
    AudioClip* doomedClip = ToneClip();
    // The managed objects must be made while the native ones still exist. The deletions below then
    // leave the script holding references to dead objects, which is the case under test.
    std::vector<void*> arguments = {ObjectToManaged(source), ObjectToManaged(doomed), ObjectToManaged(doomedClip),
                                    ObjectToManaged(ear)};
    UnpersistAndDeleteObject(doomed->GetGameObject());
    UnpersistAndDeleteObject(ear->GetGameObject());
    UnpersistAndDeleteObject(doomedClip);
    const std::string null = "NullReferenceException: ";
    EXPECT_EQ(Probe("DeadAudioObjects", arguments),
              null + " | " + null + " | " + null + " | " + null + " | " + null + " | True");
    // The surviving source must not have started a voice for the dead clip either.
    EXPECT_TRUE(source->GetOneShots().empty());
}

// Volume and pause are the audio manager's: the volume reaches every registered source at
// once, and pausing then resuming plays exactly the voices that were playing.
TEST_F(AudioBindings, ListenerVolumeAndPauseActOnEverySource)
{
    AudioListener* ear = MakeListener();
    AudioClip* clip = ToneClip();
    AudioSource* playing = MakeSource("playing");
    AudioSource* paused = MakeSource("paused");
    for (AudioSource* source : {playing, paused})
    {
        source->SetVolume(0.8f);
        source->SetClip(clip);
        source->Play();
    }
    paused->Pause();
    void* ear_ = ObjectToManaged(ear);

    // Plain values are passed by address, so these variables have to outlive the calls. Later
    // steps change them and reuse the same addresses.
    float volume = 0.5f;
    bool pause = false;
    int mode = 7;
    EXPECT_EQ(Probe("ListenerSettings", {ear_, &volume, &pause, &mode}), "0.500 False 7");
    EXPECT_EQ(ear->GetVelocityUpdateMode(), 7);
    // 0.8 from the source times 0.5 from the listener is 0.4, and the paused voice gets it as
    // well.
    EXPECT_FLOAT_EQ(Gain(playing->GetMainVoice()), 0.4f);
    EXPECT_FLOAT_EQ(Gain(paused->GetMainVoice()), 0.4f);

    pause = true;
    mode = 0;
    EXPECT_EQ(Probe("ListenerSettings", {ear_, &volume, &pause, &mode}), "0.500 True 0");
    EXPECT_EQ(State(playing->GetMainVoice()), AL_PAUSED);
    EXPECT_EQ(State(paused->GetMainVoice()), AL_PAUSED);
    // Both voices now report AL_PAUSED, so OpenAL's state alone cannot say which one to resume.
    // Only the voice that the listener's pause stopped may start again.
    pause = false;
    EXPECT_EQ(Probe("ListenerSettings", {ear_, &volume, &pause, &mode}), "0.500 False 0");
    EXPECT_EQ(State(playing->GetMainVoice()), AL_PLAYING);
    EXPECT_EQ(State(paused->GetMainVoice()), AL_PAUSED);
}
