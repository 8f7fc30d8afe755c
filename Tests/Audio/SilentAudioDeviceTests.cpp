// The silent device keeps a real device's timing: how long sources play, how queued buffers
// are used up, and what a game's sources, one-shots and streamed clips do on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/SilentAudioDevice.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
double gSilentNow = 0.0;

double SilentNow()
{
    return gSilentNow;
}

const char* StateName(AudioSourceState state)
{
    switch (state)
    {
    case AudioSourceState::kInitial:
        return "initial";
    case AudioSourceState::kPlaying:
        return "playing";
    case AudioSourceState::kPaused:
        return "paused";
    case AudioSourceState::kStopped:
        return "stopped";
    }
    return "?";
}

// One thing done to a source at a time, and the state it then has.
struct SilentStep
{
    double at;
    // p play, z pause, s stop, P pitch := value, L looping := value != 0, - nothing
    char action;
    float value;
    const char* state;
};

struct SilentCase
{
    const char* name;
    // One buffer of 1000 frames at 1000 Hz (1 s) in this format, 0 for none.
    int format;
    std::vector<SilentStep> steps;
};

class SilentDevice : public ::testing::Test
{
protected:
    void SetUp() override { gSilentNow = 0.0; }
    SilentAudioDevice m_Device{&SilentNow};
};
} // namespace

TEST_F(SilentDevice, ASourcePlaysForAsLongAsItsSoundLastsAtItsPitch)
{
    const std::vector<SilentCase> cases = {
        {"mono 16", kAudioBufferMono16, {{0, 'p', 0, "playing"}, {0.99, '-', 0, "playing"}, {1.01, '-', 0, "stopped"}}},
        {"stereo 8",
         kAudioBufferStereo8,
         {{0, 'p', 0, "playing"}, {0.99, '-', 0, "playing"}, {1.01, '-', 0, "stopped"}}},
        {"twice the pitch",
         kAudioBufferMono8,
         {{0, 'P', 2, "initial"}, {0, 'p', 0, "playing"}, {0.51, '-', 0, "stopped"}}},
        {"pitch halved half way",
         kAudioBufferStereo16,
         {{0, 'p', 0, "playing"}, {0.5, 'P', 0.5f, "playing"}, {1.49, '-', 0, "playing"}, {1.51, '-', 0, "stopped"}}},
        {"looping",
         kAudioBufferMono16,
         {{0, 'L', 1, "initial"},
          {0, 'p', 0, "playing"},
          {10.3, '-', 0, "playing"},
          {10.4, 'L', 0, "playing"},
          {10.99, '-', 0, "playing"},
          {11.01, '-', 0, "stopped"}}},
        {"paused for a while",
         kAudioBufferMono16,
         {{0, 'p', 0, "playing"},
          {0.4, 'z', 0, "paused"},
          {5, 'p', 0, "playing"},
          {5.59, '-', 0, "playing"},
          {5.61, '-', 0, "stopped"}}},
        {"stopped and played again",
         kAudioBufferMono16,
         {{0, 'p', 0, "playing"},
          {0.5, 's', 0, "stopped"},
          {0.6, 'p', 0, "playing"},
          {1.59, '-', 0, "playing"},
          {1.61, '-', 0, "stopped"}}},
        {"played again while playing",
         kAudioBufferMono16,
         {{0, 'p', 0, "playing"}, {0.9, 'p', 0, "playing"}, {1.89, '-', 0, "playing"}}},
        {"no buffer", 0, {{0, 'p', 0, "stopped"}}},
        {"a format of unknown length", 0x10003, {{0, 'p', 0, "playing"}, {0.01, '-', 0, "stopped"}}},
        {"never played", kAudioBufferMono16, {{0, 's', 0, "initial"}, {0, 'z', 0, "initial"}, {5, '-', 0, "initial"}}},
    };
    const std::vector<UInt8> sound(4000, 0);
    for (const SilentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        gSilentNow = 0.0;
        const unsigned source = m_Device.CreateSource();
        unsigned buffer = 0;
        if (c.format != 0)
        {
            m_Device.CreateBuffers(1, &buffer);
            const int frameBytes = c.format == kAudioBufferMono8 ? 1 : c.format == kAudioBufferStereo16 ? 4 : 2;
            m_Device.SetBufferData(buffer, c.format, sound.data(), 1000 * frameBytes, 1000);
            m_Device.SetSourceBuffer(source, buffer);
        }
        for (const SilentStep& step : c.steps)
        {
            gSilentNow = step.at;
            switch (step.action)
            {
            case 'p':
                m_Device.PlaySource(source);
                break;
            case 'z':
                m_Device.PauseSource(source);
                break;
            case 's':
                m_Device.StopSource(source);
                break;
            case 'P':
                m_Device.SetSourceFloat(source, AudioSourceFloat::kPitch, step.value);
                break;
            case 'L':
                m_Device.SetSourceLooping(source, step.value != 0.0f);
                break;
            default:
                break;
            }
            EXPECT_STREQ(StateName(m_Device.GetSourceState(source)), step.state) << "at " << step.at;
        }
        // One buffer is the whole sound: never used up, never unqueued.
        EXPECT_EQ(m_Device.GetProcessedBuffers(source), 0);
        EXPECT_EQ(m_Device.UnqueueBuffer(source), 0u);
        m_Device.DeleteSource(source);
        m_Device.DeleteBuffer(buffer);
    }
    EXPECT_EQ(m_Device.GetSourceCount(), 0);
    EXPECT_EQ(m_Device.GetBufferCount(), 0);
}

TEST_F(SilentDevice, QueuedBuffersAreUsedUpInTurnAndOnlyPlayedOnesComeBack)
{
    const unsigned source = m_Device.CreateSource();
    unsigned buffers[3] = {};
    m_Device.CreateBuffers(3, buffers);
    const std::vector<UInt8> sound(400, 0);
    for (unsigned buffer : buffers)
        // 100 frames of 16-bit stereo at 1000 Hz: 0.1 s.
        m_Device.SetBufferData(buffer, kAudioBufferStereo16, sound.data(), 400, 1000);
    m_Device.QueueBuffers(source, 3, buffers);
    EXPECT_EQ(m_Device.GetQueuedBuffers(source), 3);
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 0);
    m_Device.PlaySource(source);

    gSilentNow = 0.05;
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 0);
    EXPECT_EQ(m_Device.UnqueueBuffer(source), 0u);
    gSilentNow = 0.15;
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 1);
    EXPECT_EQ(m_Device.UnqueueBuffer(source), buffers[0]);
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 0);
    EXPECT_EQ(m_Device.GetQueuedBuffers(source), 2);
    // Queued again behind the others, it plays last: the sound now ends at 0.4 s.
    m_Device.QueueBuffers(source, 1, &buffers[0]);
    gSilentNow = 0.39;
    EXPECT_EQ(m_Device.GetSourceState(source), AudioSourceState::kPlaying);
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 2);
    gSilentNow = 0.41;
    EXPECT_EQ(m_Device.GetSourceState(source), AudioSourceState::kStopped);
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 3);
    for (unsigned expected : {buffers[1], buffers[2], buffers[0]})
        EXPECT_EQ(m_Device.UnqueueBuffer(source), expected);
    EXPECT_EQ(m_Device.UnqueueBuffer(source), 0u);

    // A looping queue goes round and uses nothing up.
    m_Device.QueueBuffers(source, 3, buffers);
    m_Device.SetSourceLooping(source, true);
    m_Device.PlaySource(source);
    gSilentNow = 10.0;
    EXPECT_EQ(m_Device.GetSourceState(source), AudioSourceState::kPlaying);
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 0);
    EXPECT_EQ(m_Device.UnqueueBuffer(source), 0u);
    // Stopping uses the whole queue up.
    m_Device.SetSourceLooping(source, false);
    m_Device.StopSource(source);
    EXPECT_EQ(m_Device.GetProcessedBuffers(source), 3);
}

// A game on a machine without a sound device: its sources say they play for as long as their
// clips last, finished voices and one-shots go, and a decoded stream is refilled to its end.
TEST_F(SilentAudioWorldTest, SourcesKeepTheirTimingWithoutSound)
{
    SetAudioStreamingThreadPaused(true);
    AudioSource* source = MakeSource("Radio");
    source->SetClip(ToneClip(0.5f));
    source->Play();
    source->PlayOneShot(ToneClip(0.2f), 1.0f);
    EXPECT_TRUE(source->IsPlaying());
    ASSERT_EQ(source->GetOneShots().size(), 1u);
    AdvanceSilentTestClock(0.19);
    Frame();
    EXPECT_EQ(source->GetOneShots().size(), 1u);
    AdvanceSilentTestClock(0.02);
    Frame();
    EXPECT_EQ(source->GetOneShots().size(), 0u);
    EXPECT_TRUE(source->IsPlaying());
    AdvanceSilentTestClock(0.3);
    EXPECT_FALSE(source->IsPlaying());
    Frame();
    EXPECT_FALSE(source->GetMainVoice().IsOpen());
    EXPECT_EQ(GetTestSilentDevice().GetSourceCount(), 0);

    // A Vorbis clip of 1.5 s is decoded while it plays: three buffers hold about half a second.
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSine((int)(1.5 * kTestRate), kTestRate, 440.0f), 1, kTestRate);
    AudioClip* vorbis = Keep(new AudioClip());
    ASSERT_TRUE(vorbis->SetOggVorbisData(ogg.data(), (int)ogg.size()));
    AudioChannel voice;
    ASSERT_TRUE(voice.Open(vorbis, false));
    ASSERT_EQ(voice.GetKind(), kAudioChannelDecodedStream);
    voice.Play();
    double played = 0.0;
    for (; played < 3.0 && voice.IsOpen(); played += 0.05)
    {
        EXPECT_TRUE(voice.IsPlaying()) << played;
        AdvanceSilentTestClock(0.05);
        // The streaming thread's step.
        voice.RefillProcessedBuffers();
        voice.CheckStopped();
    }
    EXPECT_NEAR(played, 1.5, 0.051);
    EXPECT_FALSE(voice.IsOpen());
}
