// A clip played again, as games do it: `if (!audio.isPlaying) audio.Play();` every frame. The
// source stops while the device plays between two frames, so the script that sees it first
// plays it again before the audio pass has let the finished voice go. Every kind of clip, on
// the OpenAL loopback device and on the silent device, must then play whole from its start
// each time. Lengths are measured on the device's clock (rendered samples, or the silent
// device's clock that moves only by hand), never by the wall clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Video/MoviePlayback.h"
#include "Runtime/Video/MovieSource.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
// One player frame of the device's time.
constexpr int kFrameSamples = 1024;
// The clip: its first half a tone of 440 Hz, its second half one of 880 Hz, so that what
// plays after a Play call shows whether it is the clip's beginning.
// 1.6 s: the last block a download's decoder hands over holds 0.11 s.
constexpr float kClipSeconds = 1.6f;
constexpr int kClipSamples = (int)(kClipSeconds * kTestRate);

std::vector<float> TwoToneSound()
{
    std::vector<float> sound = MakeSine(kClipSamples / 2, kTestRate, 440.0f);
    const std::vector<float> high = MakeSine(kClipSamples - kClipSamples / 2, kTestRate, 880.0f);
    sound.insert(sound.end(), high.begin(), high.end());
    return sound;
}

const std::vector<UInt8>& TwoToneOgg()
{
    static const std::vector<UInt8> ogg = EncodeOggVorbis(TwoToneSound(), 1, kTestRate);
    return ogg;
}

// A clip as game data holds it: made, written by the data-file writer and loaded back.
AudioClip* StoredClip(int format, const std::vector<UInt8>& data, bool decompressOnLoad)
{
    AudioClip made;
    made.SetName("stored");
    made.SetDecompressOnLoad(decompressOnLoad);
    made.SetData(format, kTestRate, (int)data.size(), kClipSeconds, data.data());
    return LoadClip(WriteClip(made, false));
}

struct ClipCase
{
    const char* name;
    std::function<AudioClip*()> make;
    AudioChannelKind kind;
};

std::vector<ClipCase> ClipCases()
{
    return {
        {"stored 16-bit PCM", [] { return StoredClip(kAudioFormatMono16, ToPCM16(TwoToneSound()), false); },
         kAudioChannelStaticBuffer},
        {"stored Ogg Vorbis decompressed on load",
         [] { return StoredClip(kAudioFormatOggVorbis, TwoToneOgg(), true); }, kAudioChannelStaticBuffer},
        {"stored Ogg Vorbis decoded while playing",
         [] { return StoredClip(kAudioFormatOggVorbis, TwoToneOgg(), false); }, kAudioChannelDecodedStream},
        // What a script's download makes of a finished Ogg Vorbis file (oggVorbis).
        {"downloaded Ogg Vorbis",
         [] {
             return CreateAudioClipFromOggVorbis("tone.ogg", TwoToneOgg().data(), (int)TwoToneOgg().size());
         },
         kAudioChannelDecodedStream},
        // What a script's download streams (audioClip): the download's bytes are all there.
        {"downloaded stream",
         [] {
             auto download = std::make_shared<MovieDownloadBuffer>();
             download->Append(TwoToneOgg().data(), TwoToneOgg().size());
             download->SetProgress(1.0f, 0.0f);
             download->SetDone();
             return new AudioClip(download);
         },
         kAudioChannelWebStream},
    };
}

// How long each Play of the idiom kept the source playing, on the device's clock.
struct Replays
{
    // Device samples from each Play (the first one the test's own) to the frame the script
    // found the source no longer playing.
    std::vector<int> lengths;
    // The loopback device's output from each Play on (empty on the silent device).
    std::vector<std::vector<float>> heard;
};

template <class World> class ReplayTest : public World
{
protected:
    // The device plays one frame; what it played on the loopback device.
    virtual std::vector<float> PlayDeviceFrame() = 0;

    // The rest of a player frame after its scripts (the audio pass, the movies), then the
    // device plays the frame: what it played.
    std::vector<float> Frame(const AudioSource& source)
    {
        this->m_Time->Update();
        this->m_Manager->Update();
        UpdateAllMovies();
        WaitForRefills(source.GetMainVoice());
        return MonoMix(PlayDeviceFrame());
    }

    std::vector<float> Frames(const AudioSource& source, int count)
    {
        std::vector<float> heard;
        for (int i = 0; i < count; i++)
        {
            const std::vector<float> out = Frame(source);
            heard.insert(heard.end(), out.begin(), out.end());
        }
        return heard;
    }

    // Frames until a script finds the source no longer playing: their device samples.
    int FramesWhilePlaying(const AudioSource& source)
    {
        int samples = 0;
        for (int frame = 0; frame < 2 * kClipSamples / kFrameSamples && source.IsPlaying(); frame++)
        {
            Frame(source);
            samples += kFrameSamples;
        }
        return samples;
    }

    // Plays the source, then runs frames with the idiom in the script until the script has
    // played the clip `plays` times in all.
    Replays PlayWithIdiom(AudioSource& source, int plays)
    {
        Replays replays;
        source.Play();
        int sinceStart = 0;
        replays.heard.emplace_back();
        const int frameLimit = (plays + 1) * kClipSamples / kFrameSamples;
        for (int frame = 0; frame < frameLimit; frame++)
        {
            if (!source.IsPlaying())
            {
                replays.lengths.push_back(sinceStart);
                if ((int)replays.lengths.size() == plays)
                    break;
                source.Play();
                sinceStart = 0;
                replays.heard.emplace_back();
            }
            const std::vector<float> out = Frame(source);
            replays.heard.back().insert(replays.heard.back().end(), out.begin(), out.end());
            sinceStart += kFrameSamples;
        }
        return replays;
    }

    // Mostly the clip's first tone (440 Hz) or mostly its second (880 Hz).
    static void ExpectTone(const std::vector<float>& heard, float hz)
    {
        ASSERT_FALSE(heard.empty());
        const float other = hz == 440.0f ? 880.0f : 440.0f;
        EXPECT_GT(RMS(heard), 0.1);
        EXPECT_GT(ToneEnergy(heard.data(), heard.size(), kTestRate, hz),
                  50 * ToneEnergy(heard.data(), heard.size(), kTestRate, other));
    }

    AudioSource* SourceOf(const ClipCase& c)
    {
        AudioClip* clip = c.make();
        if (clip == nullptr)
            return nullptr;
        this->Keep(clip);
        AudioSource* source = this->MakeSource(c.name);
        source->SetClip(clip);
        return source;
    }

    void ExpectWholeReplays(bool heard)
    {
        for (const ClipCase& c : ClipCases())
        {
            SCOPED_TRACE(c.name);
            AudioSource* source = SourceOf(c);
            ASSERT_NE(source, nullptr);
            const Replays replays = PlayWithIdiom(*source, 4);
            ASSERT_EQ(replays.lengths.size(), 4u);
            EXPECT_EQ(source->GetMainVoice().GetKind(), c.kind);
            std::ostringstream lengths;
            for (int length : replays.lengths)
                lengths << " " << (double)length / kTestRate;
            SCOPED_TRACE("seconds played:" + lengths.str());
            for (size_t i = 0; i < replays.lengths.size(); i++)
            {
                SCOPED_TRACE(testing::Message() << "play " << i);
                // The script sees the end at the first frame after it.
                EXPECT_GE(replays.lengths[i], kClipSamples);
                EXPECT_LE(replays.lengths[i], kClipSamples + 2 * kFrameSamples);
                const std::vector<float>& out = replays.heard[i];
                if (!heard || out.size() < (size_t)kClipSamples)
                    continue;
                // From the Play call on: the first tone, the second, then nothing.
                const size_t half = (size_t)kClipSamples / 2;
                ExpectTone(std::vector<float>(out.begin() + kFrameSamples, out.begin() + half - kFrameSamples), 440.0f);
                ExpectTone(std::vector<float>(out.begin() + half + kFrameSamples, out.begin() + kClipSamples - kFrameSamples),
                           880.0f);
            }
            source->Stop();
        }
    }

    // Play while the second tone plays starts the clip over; Play after Pause goes on where
    // the clip was.
    void ExpectPlayStartsOverAndPauseGoesOn(bool heard)
    {
        // Into the second tone.
        const int intoClip = 40;
        static_assert(40 * kFrameSamples > kClipSamples / 2 + 2 * kFrameSamples);
        for (const ClipCase& c : ClipCases())
        {
            SCOPED_TRACE(c.name);
            AudioSource* source = SourceOf(c);
            ASSERT_NE(source, nullptr);
            source->Play();
            std::vector<float> out = Frames(*source, intoClip);
            source->Play();
            out = Frames(*source, 8);
            if (heard)
                ExpectTone(std::vector<float>(out.begin() + kFrameSamples, out.end()), 440.0f);
            Frames(*source, intoClip - 8);

            source->Pause();
            EXPECT_FALSE(source->IsPlaying());
            out = Frames(*source, 8);
            if (heard)
            {
                EXPECT_LT(RMS(std::vector<float>(out.begin() + kFrameSamples, out.end())), 1e-3);
            }
            EXPECT_FALSE(source->IsPlaying());
            source->Play();
            EXPECT_TRUE(source->IsPlaying());
            out = Frames(*source, 8);
            if (heard)
                ExpectTone(std::vector<float>(out.begin() + kFrameSamples, out.end()), 880.0f);
            const int rest = 8 * kFrameSamples + FramesWhilePlaying(*source);
            EXPECT_GE(rest, kClipSamples - intoClip * kFrameSamples - kFrameSamples);
            EXPECT_LE(rest, kClipSamples - intoClip * kFrameSamples + 2 * kFrameSamples);
            source->Stop();
        }
    }
};

class LoopbackReplayTest : public ReplayTest<AudioWorldTest>
{
protected:
    std::vector<float> PlayDeviceFrame() override { return RenderLoopback(kFrameSamples); }
};

class SilentReplayTest : public ReplayTest<SilentAudioWorldTest>
{
protected:
    std::vector<float> PlayDeviceFrame() override
    {
        AdvanceSilentTestClock((double)kFrameSamples / kTestRate);
        return {};
    }
};
} // namespace

TEST_F(LoopbackReplayTest, PlayInTheFrameAClipStopsPlaysItWholeFromItsStart)
{
    ExpectWholeReplays(true);
}

TEST_F(SilentReplayTest, PlayInTheFrameAClipStopsPlaysItWholeFromItsStart)
{
    ExpectWholeReplays(false);
}

TEST_F(LoopbackReplayTest, PlayWhilePlayingStartsOverAndPlayAfterPauseGoesOn)
{
    ExpectPlayStartsOverAndPauseGoesOn(true);
}

TEST_F(SilentReplayTest, PlayWhilePlayingStartsOverAndPlayAfterPauseGoesOn)
{
    ExpectPlayStartsOverAndPauseGoesOn(false);
}
