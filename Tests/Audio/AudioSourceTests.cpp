#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// The pitch every voice gets while the Doppler factor is not 0: the float 0x3F800347.
constexpr float kDopplerPitch = 1.0001f;
static_assert(std::bit_cast<UInt32>(kDopplerPitch) == 0x3F800347u);

class AudioSourceTest : public AudioWorldTest
{
protected:
    // A source that does not start by itself.
    AudioSource* QuietSource(const char* name, const Vector3f& position = Vector3f())
    {
        AudioSource* source = MakeSource(name, position);
        source->SetPlayOnAwake(false);
        return source;
    }
};

float Gain(const AudioChannel& voice)
{
    return SourceFloat(voice.GetSource(), AL_GAIN);
}

} // namespace

TEST_F(AudioSourceTest, StoredFieldsInTheirOrderAndBothByteOrders)
{
    AudioSource* source = QuietSource("stored");
    TypeTree tree;
    BuildClassTypeTree(*source, tree, 0);
    ASSERT_EQ(tree.m_Children.size(), 10u);
    std::string fields;
    for (auto it = std::next(tree.m_Children.begin(), 2); it != tree.m_Children.end(); ++it)
        fields += DescribeTreeWithMetaFlags(*it);
    EXPECT_EQ(fields, "m_audioClip PPtr<AudioClip> 2\n"
                      "  m_FileID SInt32 3\n"
                      "  m_PathID SInt32 3\n"
                      "m_PlayOnAwake bool 2048\n"
                      "m_Volume float 2048\n"
                      "m_Pitch float 2048\n"
                      "m_MinVolume float 0\n"
                      "m_MaxVolume float 0\n"
                      "m_RolloffFactor float 0\n"
                      "Loop bool 0\n");

    // Fresh defaults.
    EXPECT_EQ(source->GetVolume(), 1.0f);
    EXPECT_EQ(source->GetPitch(), 1.0f);
    EXPECT_EQ(source->GetMinVolume(), 0.0f);
    EXPECT_EQ(source->GetMaxVolume(), 1.0f);
    EXPECT_EQ(source->GetRolloffFactor(), 0.1f);
    EXPECT_FALSE(source->GetLoop());
    EXPECT_FALSE(source->GetIgnoreListenerVolume());
    EXPECT_EQ(source->GetVelocityUpdateMode(), 0);

    AudioClip* clip = ToneClip(0.1f);
    source->SetClip(clip);
    source->SetPlayOnAwake(true);
    source->SetVolume(0.5f);
    source->SetPitch(1.5f);
    source->SetMinVolume(0.125f);
    source->SetMaxVolume(0.75f);
    source->SetRolloffFactor(2.0f);
    source->SetLoop(true);
    const std::vector<UInt8> bytes = WritePositional(*source);
    // The behaviour part, the reference (instance ID and a zero word), a byte, four floats
    // and a byte, without padding.
    const size_t behaviourBytes = bytes.size() - (8 + 1 + 5 * 4 + 1);
    EXPECT_EQ(bytes[behaviourBytes + 8], 1);
    float volume;
    std::memcpy(&volume, &bytes[behaviourBytes + 9], 4);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_EQ(bytes.back(), 1);

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> image = bytes;
        if (swapped)
            for (size_t at : {behaviourBytes, behaviourBytes + 4, behaviourBytes + 9, behaviourBytes + 13,
                              behaviourBytes + 17, behaviourBytes + 21, behaviourBytes + 25})
                std::reverse(image.begin() + (long)at, image.begin() + (long)at + 4);
        AudioSource copy;
        ReadPositional(copy, image, swapped);
        EXPECT_EQ(copy.GetClipInstanceID(), clip->GetInstanceID());
        EXPECT_TRUE(copy.GetPlayOnAwake());
        EXPECT_EQ(copy.GetVolume(), 0.5f);
        EXPECT_EQ(copy.GetPitch(), 1.5f);
        EXPECT_EQ(copy.GetMinVolume(), 0.125f);
        EXPECT_EQ(copy.GetMaxVolume(), 0.75f);
        EXPECT_EQ(copy.GetRolloffFactor(), 2.0f);
        EXPECT_TRUE(copy.GetLoop());
    }
}

// Every voice gets its gains scaled by the listener volume, the rolloff, and a pitch that
// the Doppler factor overrides: OpenAL applies no Doppler shift at a pitch of exactly 1.
TEST_F(AudioSourceTest, ChannelSettingsAndTheDopplerPitch)
{
    struct Case
    {
        float doppler;
        float pitchSent;
    };
    const Case cases[] = {
        {0.0f, 1.5f}, {2.0f, kDopplerPitch}, {std::numeric_limits<float>::quiet_NaN(), kDopplerPitch}};
    AudioClip* clip = ToneClip(1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.doppler);
        SetDopplerFactor(c.doppler);
        m_Manager->SetVolume(0.5f);
        AudioSource* source = QuietSource("settings");
        source->SetClip(clip);
        source->SetPitch(1.5f);
        source->SetVolume(0.5f);
        source->SetMinVolume(0.1f);
        source->SetMaxVolume(0.9f);
        source->SetRolloffFactor(2.0f);
        source->SetLoop(true);
        source->Play();
        source->PlayOneShot(clip, 0.5f);
        const unsigned main = source->GetMainVoice().GetSource();
        ASSERT_NE(main, 0u);
        ASSERT_EQ(source->GetOneShots().size(), 1u);
        const unsigned shot = source->GetOneShots()[0]->voice.GetSource();
        EXPECT_EQ(SourceFloat(main, AL_GAIN), 0.25f);
        EXPECT_EQ(SourceFloat(main, AL_MIN_GAIN), 0.05f);
        EXPECT_EQ(SourceFloat(main, AL_MAX_GAIN), 0.45f);
        EXPECT_EQ(SourceFloat(main, AL_ROLLOFF_FACTOR), 2.0f);
        EXPECT_EQ(SourceFloat(shot, AL_GAIN), 0.125f);
        ALint looping = -1;
        AL().alGetSourcei(main, AL_LOOPING, &looping);
        EXPECT_EQ(looping, AL_TRUE);
        AL().alGetSourcei(shot, AL_LOOPING, &looping);
        EXPECT_EQ(looping, AL_FALSE);
        for (unsigned voice : {main, shot})
            EXPECT_EQ(SourceFloat(voice, AL_PITCH), c.pitchSent);

        // The pitch is stored whatever reaches OpenAL; once the factor is 0 and the settings
        // are applied again, it is what the voice gets.
        source->SetPitch(0.5f);
        EXPECT_EQ(source->GetPitch(), 0.5f);
        for (unsigned voice : {main, shot})
            EXPECT_EQ(SourceFloat(voice, AL_PITCH), c.doppler == 0.0f ? 0.5f : kDopplerPitch);
        SetDopplerFactor(0.0f);
        source->OnAfterLoad(0);
        EXPECT_EQ(SourceFloat(main, AL_PITCH), 0.5f);
        // The post-load step drops the one-shots.
        EXPECT_TRUE(source->GetOneShots().empty());
        EXPECT_EQ(AL().alIsSource(shot), AL_FALSE);
    }
}

TEST_F(AudioSourceTest, OneShotsKeepTheirVolumeRatioAndTheListenerVolumeCanBeIgnored)
{
    AudioClip* clip = ToneClip(2.0f);
    AudioSource* source = QuietSource("ratio");
    source->SetClip(clip);
    source->SetVolume(0.8f);
    source->SetMinVolume(0.2f);
    m_Manager->SetVolume(0.5f);
    source->Play();
    source->PlayOneShot(clip, 0.5f);
    ASSERT_EQ(source->GetOneShots().size(), 1u);
    const AudioChannel& main = source->GetMainVoice();
    const AudioChannel& shot = source->GetOneShots()[0]->voice;
    struct Step
    {
        const char* what;
        std::function<void()> change;
        float mainGain, shotGain, minGain;
    };
    const Step steps[] = {
        {"played", [] {}, 0.4f, 0.2f, 0.1f},
        {"source volume", [&] { source->SetVolume(0.4f); }, 0.2f, 0.1f, 0.1f},
        {"listener volume", [&] { m_Manager->SetVolume(1.0f); }, 0.4f, 0.2f, 0.2f},
        {"back", [&] { m_Manager->SetVolume(0.5f); }, 0.2f, 0.1f, 0.1f},
        // Ignoring re-applies the gains only; the minimum follows at the next volume pass.
        {"ignore", [&] { source->SetIgnoreListenerVolume(true); }, 0.4f, 0.2f, 0.1f},
        {"listener ignored", [&] { m_Manager->SetVolume(0.25f); }, 0.4f, 0.2f, 0.2f},
        {"heard again", [&] { source->SetIgnoreListenerVolume(false); }, 0.1f, 0.05f, 0.2f},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_FLOAT_EQ(Gain(main), step.mainGain);
        EXPECT_FLOAT_EQ(Gain(shot), step.shotGain);
        EXPECT_FLOAT_EQ(SourceFloat(main.GetSource(), AL_MIN_GAIN), step.minGain);
    }

    // Nothing to play keeps no record.
    AudioClip* silent = Keep(new AudioClip());
    source->PlayOneShot(nullptr, 1.0f);
    source->PlayOneShot(silent, 1.0f);
    EXPECT_EQ(source->GetOneShots().size(), 1u);

    // Stop and Pause act on the main voice only; the manager's pause reaches the one-shot.
    source->Pause();
    EXPECT_EQ(SourceState(main.GetSource()), AL_PAUSED);
    source->Stop();
    EXPECT_FALSE(main.IsOpen());
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(SourceState(shot.GetSource()), AL_PLAYING);
    m_Manager->SetPause(true);
    EXPECT_EQ(SourceState(shot.GetSource()), AL_PAUSED);
    m_Manager->SetPause(false);
    EXPECT_EQ(SourceState(shot.GetSource()), AL_PLAYING);
}

TEST_F(AudioSourceTest, ClipChangesPlayAndFinishedVoices)
{
    AudioClip* tone = ToneClip(1.0f);
    AudioClip* other = ToneClip(1.0f, 660.0f);
    AudioSource* source = QuietSource("clips");
    // No clip: nothing plays, nothing is reported.
    source->Play();
    EXPECT_FALSE(source->GetMainVoice().IsOpen());
    EXPECT_FALSE(source->IsPlaying());

    source->SetClip(tone);
    source->Play();
    const unsigned voice = source->GetMainVoice().GetSource();
    ASSERT_TRUE(source->IsPlaying());
    // The same clip again keeps the sound going; Play on a paused voice resumes that voice.
    source->SetClip(tone);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(source->GetMainVoice().GetSource(), voice);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(source->GetMainVoice().GetSource(), voice);
    // Another clip stops it; the next Play opens the new one.
    source->SetClip(other);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->GetClip(), other);
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    source->SetClip(nullptr);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->GetClip(), nullptr);
    EXPECT_EQ(source->GetClipInstanceID(), 0);
}

// The update releases what has finished: the main voice, and one-shots, whose places the
// last one-shot takes.
TEST_F(AudioSourceTest, TheUpdateDropsFinishedVoices)
{
    AudioClip* blip = ToneClip(0.05f);
    AudioClip* longA = ToneClip(1.0f, 550.0f);
    AudioClip* longB = ToneClip(1.0f, 660.0f);
    AudioSource* source = QuietSource("drops");
    source->SetClip(blip);
    source->Play();
    source->PlayOneShot(blip, 1.0f);
    source->PlayOneShot(longA, 1.0f);
    source->PlayOneShot(longB, 1.0f);
    ASSERT_EQ(source->GetOneShots().size(), 3u);
    RenderLoopback(8192);
    Frame();
    EXPECT_FALSE(source->GetMainVoice().IsOpen());
    ASSERT_EQ(source->GetOneShots().size(), 2u);
    EXPECT_EQ(source->GetOneShots()[0]->clip, longB->GetInstanceID());
    EXPECT_EQ(source->GetOneShots()[1]->clip, longA->GetInstanceID());
    // Still sounding.
    EXPECT_GT(RMS(RenderLoopback(4096)), 0.1);
}

// Deactivation stops the sound and drops the one-shots, except the deactivation of game
// objects kept across a level switch; unregistering alone leaves voices playing, and every
// registration plays a play-on-awake source again.
TEST_F(AudioSourceTest, ActivationAndRegistration)
{
    AudioClip* clip = ToneClip(2.0f);
    AudioSource* source = MakeSource("kept");
    GameObject* go = source->GetGameObject();
    // Registered when added; play on awake had no clip then.
    EXPECT_TRUE(source->IsRegistered());
    EXPECT_EQ(m_Manager->GetSources().count(source->GetInstanceID()), 1u);
    EXPECT_FALSE(source->GetMainVoice().IsOpen());
    source->SetClip(clip);
    source->SetLoop(true);
    source->SetEnabled(false);
    EXPECT_EQ(m_Manager->GetSources().count(source->GetInstanceID()), 0u);
    source->SetEnabled(true);
    ASSERT_TRUE(source->IsPlaying());
    source->PlayOneShot(clip, 1.0f);
    const unsigned voice = source->GetMainVoice().GetSource();

    go->Deactivate(1);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(source->GetOneShots().size(), 1u);
    EXPECT_TRUE(source->IsRegistered());
    go->Activate();
    EXPECT_EQ(source->GetMainVoice().GetSource(), voice);
    EXPECT_GT(RMS(RenderLoopback(4096)), 0.1);

    source->SetEnabled(false);
    EXPECT_TRUE(source->IsPlaying());
    source->SetEnabled(true);
    EXPECT_EQ(source->GetMainVoice().GetSource(), voice);

    go->Deactivate(0);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(source->GetOneShots().empty());
    EXPECT_EQ(m_Manager->GetSources().count(source->GetInstanceID()), 0u);
    source->SetPlayOnAwake(false);
    go->Activate();
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, PositionAndVelocityFollowTheGameObject)
{
    AudioClip* clip = ToneClip(2.0f);
    AudioSource* source = QuietSource("moving", Vector3f(1.0f, 2.0f, 3.0f));
    Transform* transform = source->GetGameObject()->QueryComponent<Transform>();
    source->SetClip(clip);
    // Silent, the source does not follow: its first velocity after Play comes from the old
    // previous position (the origin), and 250 units per second is a movement.
    Frame();
    source->Play();
    const unsigned voice = source->GetMainVoice().GetSource();
    EXPECT_EQ(source->GetVelocityUpdateMode(), kVelocityUpdatePerFrame);
    ExpectVectorNear(SourceVector(voice, AL_POSITION), Vector3f(1.0f, 2.0f, -3.0f));
    ExpectVectorNear(SourceVector(voice, AL_VELOCITY), Vector3f(50.0f, 100.0f, -150.0f));

    // 0.02 s frames.
    transform->SetPosition(Vector3f(1.1f, 2.0f, 3.2f));
    Frame();
    ExpectVectorNear(SourceVector(voice, AL_POSITION), Vector3f(1.1f, 2.0f, -3.2f));
    ExpectVectorNear(SourceVector(voice, AL_VELOCITY), Vector3f(5.0f, 0.0f, -10.0f));
    // A jump of more than 1000 units per second is no movement.
    transform->SetPosition(Vector3f(30.0f, 2.0f, 3.2f));
    Frame();
    ExpectVectorNear(SourceVector(voice, AL_VELOCITY), Vector3f(0.0f, 0.0f, 0.0f));
    Frame();
    ExpectVectorNear(SourceVector(voice, AL_VELOCITY), Vector3f(0.0f, 0.0f, 0.0f));
}
