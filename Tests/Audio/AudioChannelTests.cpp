#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/OggMemoryReader.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
class AudioChannelTest : public LoopbackAudioTest
{
protected:
    void TearDown() override
    {
        for (AudioClip* clip : m_Clips)
            UnpersistAndDeleteObject(clip);
        LoopbackAudioTest::TearDown();
    }

    AudioClip* MakeClip(int format, int frequency, const std::vector<UInt8>& data)
    {
        AudioClip* clip = new AudioClip();
        EXPECT_TRUE(clip->SetData(format, frequency, (int)data.size(), 0.0f, data.data()));
        m_Clips.push_back(clip);
        return clip;
    }

    AudioClip* MakeOggClip(const std::vector<UInt8>& ogg)
    {
        AudioClip* clip = new AudioClip();
        EXPECT_TRUE(clip->SetOggVorbisData(ogg.data(), (int)ogg.size()));
        m_Clips.push_back(clip);
        return clip;
    }

    std::vector<AudioClip*> m_Clips;
};

ALint SourceInt(const AudioChannel& voice, ALenum param)
{
    ALint value = -1;
    AL().alGetSourcei(voice.GetSource(), param, &value);
    return value;
}

// Renders the loopback device in blocks, waiting before each block until the streaming
// thread has requeued every processed buffer of the voice: the output then has no gaps
// unless the voice itself leaves one.
std::vector<float> RenderStreamed(AudioChannel& voice, int frames, int block = 4096)
{
    std::vector<float> out;
    for (int done = 0; done < frames; done += block)
    {
        WaitForRefills(voice);
        const std::vector<float> mono = MonoMix(RenderLoopback(block));
        out.insert(out.end(), mono.begin(), mono.end());
    }
    return out;
}

// The samples of a mono clip as its voice plays them (a decoded Vorbis clip decodes the
// same samples every time).
std::vector<float> DecodedMono(const std::vector<UInt8>& ogg)
{
    std::vector<UInt8> pcm;
    int format = 0, frequency = 0;
    EXPECT_TRUE(DecodeOggVorbisFromMemory(ogg.data(), (int)ogg.size(), pcm, format, frequency));
    return FromPCM16(pcm);
}
// Where the first page of sound begins: the first page whose granule position is past 0
// (the header pages have 0).
size_t FirstSoundPage(const std::vector<UInt8>& ogg)
{
    for (size_t at = 0; at + 14 <= ogg.size(); at++)
    {
        SInt64 granule = 0;
        if (std::memcmp(&ogg[at], "OggS", 4) != 0)
            continue;
        std::memcpy(&granule, &ogg[at + 6], 8);
        if (granule > 0)
            return at;
    }
    return ogg.size();
}
} // namespace

TEST_F(AudioChannelTest, StaticBufferClipsPlayTheirSamplesFromThePlayCall)
{
    const int frames = 11025;
    const std::vector<float> sweep = MakeSweep(frames, kTestRate, 300.0f, 5000.0f);
    struct Case
    {
        const char* name;
        int format;
        std::vector<UInt8> data;
    };
    std::vector<float> stereo;
    for (float s : sweep)
        stereo.insert(stereo.end(), {s, s});
    const std::vector<Case> cases = {{"8-bit mono", kAudioFormatMono8, ToPCM8(sweep)},
                                     {"16-bit mono", kAudioFormatMono16, ToPCM16(sweep)},
                                     {"8-bit stereo", kAudioFormatStereo8, ToPCM8(stereo)},
                                     {"16-bit stereo", kAudioFormatStereo16, ToPCM16(stereo)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudioClip* clip = MakeClip(c.format, kTestRate, c.data);
        AudioChannel voice;
        ASSERT_TRUE(voice.Open(clip, false));
        EXPECT_EQ(voice.GetKind(), kAudioChannelStaticBuffer);
        EXPECT_EQ(SourceInt(voice, AL_BUFFER), (ALint)clip->GetBuffer());
        // Open but not started: silence.
        EXPECT_EQ(RMS(RenderLoopback(2048)), 0.0);
        voice.Play();
        EXPECT_TRUE(voice.IsPlaying());
        const std::vector<float> out = MonoMix(RenderLoopback(frames + 4096));
        double correlation = 0.0;
        const int lag = BestLag(out, sweep, 64, (size_t)frames - 64, &correlation);
        EXPECT_LE(lag, 2);
        EXPECT_GT(correlation, 0.99);
        // Nothing after the end; the poll then releases the voice.
        EXPECT_EQ(RMS(out.data() + frames + 256, 4096 - 256), 0.0);
        EXPECT_FALSE(voice.IsPlaying());
        EXPECT_TRUE(voice.CheckStopped());
        EXPECT_FALSE(voice.IsOpen());
    }
}

TEST_F(AudioChannelTest, ShortDecodedClipQueuesOneBufferAndIsReleasedWhenDone)
{
    // 3000 mono frames: 6000 bytes of sound, less than one streaming buffer.
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSweep(3000, kTestRate, 500.0f, 3000.0f), 1, kTestRate);
    AudioClip* clip = MakeOggClip(ogg);
    AudioChannel voice;
    ASSERT_TRUE(voice.Open(clip, false));
    EXPECT_EQ(voice.GetKind(), kAudioChannelDecodedStream);
    EXPECT_EQ(SourceInt(voice, AL_BUFFERS_QUEUED), 1);
    EXPECT_TRUE(voice.IsEnded());
    voice.Play();
    const std::vector<float> out = MonoMix(RenderLoopback(8192));
    const std::vector<float> want = DecodedMono(ogg);
    double correlation = 0.0;
    EXPECT_LE(BestLag(out, want, 64, want.size() - 64, &correlation), 2);
    EXPECT_GT(correlation, 0.99);
    EXPECT_TRUE(voice.CheckStopped());
    EXPECT_FALSE(voice.IsOpen());
}

TEST_F(AudioChannelTest, LoopingStreamPlaysFiveSecondsWithoutAGap)
{
    // 0.7 s: each buffer (8192 mono frames) wraps around the loop point at a different place.
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSweep(30870, kTestRate, 200.0f, 6000.0f), 1, kTestRate);
    const std::vector<float> once = DecodedMono(ogg);
    AudioClip* clip = MakeOggClip(ogg);
    AudioChannel voice;
    ASSERT_TRUE(voice.Open(clip, true));
    ASSERT_EQ(voice.GetKind(), kAudioChannelDecodedStream);
    EXPECT_TRUE(IsAudioStreamingThreadRunning());
    voice.Play();
    const int frames = 5 * kTestRate;
    const std::vector<float> out = RenderStreamed(voice, frames);
    EXPECT_FALSE(voice.IsEnded());
    EXPECT_TRUE(voice.IsPlaying());
    EXPECT_FALSE(voice.CheckStopped());

    // Every sample is the clip's, repeated without a break: the output against the clip
    // looped from the same start, block by block.
    std::vector<float> looped((size_t)frames + 4096);
    for (size_t i = 0; i < looped.size(); i++)
        looped[i] = once[i % once.size()];
    double correlation = 0.0;
    const int lag = BestLag(out, looped, 64, 8192, &correlation);
    ASSERT_GE(lag, 0);
    ASSERT_GT(correlation, 0.99);
    double worst = 1.0;
    for (size_t at = (size_t)lag; at + 2048 <= (size_t)frames; at += 2048)
        worst = std::min(worst, Correlation(out.data() + at, looped.data() + at - lag, 2048));
    EXPECT_GT(worst, 0.99);
    voice.Stop();
    EXPECT_FALSE(voice.IsOpen());
}

TEST_F(AudioChannelTest, DecoderErrorEndsTheStreamAfterWhatWasQueued)
{
    const int frames = 4 * kTestRate;
    const std::vector<UInt8> good = EncodeOggVorbis(MakeSweep(frames, kTestRate, 100.0f, 4000.0f), 1, kTestRate);
    std::vector<UInt8> damaged = good;
    for (size_t i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 64; i++)
        damaged[i] ^= 0x5A;
    AudioClip* clip = MakeOggClip(damaged);
    AudioChannel voice;
    ASSERT_TRUE(voice.Open(clip, true));
    voice.Play();
    // Even looping: the error ends the stream, the voice plays out and is released.
    const std::vector<float> out = RenderStreamed(voice, frames);
    EXPECT_TRUE(voice.IsEnded());
    EXPECT_TRUE(voice.CheckStopped());
    EXPECT_FALSE(voice.IsOpen());
    const size_t silentFrom = FirstAbove(out, 1e-6f) + 4096;
    size_t lastSound = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] != 0.0f)
            lastSound = i;
    EXPECT_GT(lastSound, silentFrom);
    EXPECT_LT(lastSound, (size_t)frames * 3 / 4 + 16384);
    const std::vector<float> want = FromPCM16([&] {
        std::vector<UInt8> pcm;
        int format = 0, frequency = 0;
        DecodeOggVorbisFromMemory(good.data(), (int)good.size(), pcm, format, frequency);
        return pcm;
    }());
    EXPECT_GT(Correlation(out.data(), want.data(), 16384), 0.99);
}

// Vorbis clips damaged after they were stored (in the headers, cut short where the sound starts,
// in the middle of the sound) play what they can and say so: once, naming the clip, however
// often they are played, whether decoded while playing or on loading. So does a clip of more
// channels than OpenAL takes, which plays nothing rather than noise. An intact clip says nothing.
TEST_F(AudioChannelTest, DamagedVorbisClipsSayOnceWhichTheyAre)
{
    const std::vector<UInt8> good = EncodeOggVorbis(MakeSweep(kTestRate, kTestRate, 200.0f, 2000.0f), 1, kTestRate);
    const size_t sound = FirstSoundPage(good);
    ASSERT_LT(sound + 200, good.size());
    std::vector<float> six;
    for (float sample : MakeSweep(kTestRate, kTestRate, 200.0f, 2000.0f))
        six.insert(six.end(), 6, sample);
    auto garbled = [&](size_t at, size_t count) {
        std::vector<UInt8> data = good;
        for (size_t i = at; i < at + count; i++)
            data[i] ^= 0x5A;
        return data;
    };
    struct Case
    {
        const char* name;
        std::vector<UInt8> data;
        const char* report;
        bool heard;
    };
    const Case cases[] = {
        {"intact", good, nullptr, true},
        {"headers", garbled(8, 48), "is damaged", false},
        {"cut short", std::vector<UInt8>(good.begin(), good.begin() + (std::ptrdiff_t)sound + 100), "is damaged", false},
        {"middle", garbled(good.size() * 3 / 4, 64), "is damaged", true},
        {"six channels", EncodeOggVorbis(six, 6, kTestRate), "has 6 channels", false},
    };
    for (const bool decompress : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (decompress ? ", decompressed on load" : ", decoded"));
            LogCapture log;
            AudioClip* clip = new AudioClip();
            m_Clips.push_back(clip);
            clip->SetName(std::string("knock ") + c.name);
            // As a stored clip comes from its file: the length the intact sound had.
            clip->SetData(kAudioFormatOggVorbis, kTestRate, (int)c.data.size(), 1.0f, c.data.data());
            clip->SetDecompressOnLoad(decompress);
            clip->OnAfterLoad(1);
            for (int round = 0; round < 2; round++)
            {
                AudioChannel voice;
                std::vector<float> out;
                if (voice.Open(clip, false))
                {
                    voice.Play();
                    out = RenderStreamed(voice, kTestRate + 8192);
                    EXPECT_FALSE(voice.IsPlaying());
                    voice.CheckStopped();
                    voice.Stop();
                }
                EXPECT_EQ(RMS(out) > 0.05, c.heard) << RMS(out);
            }
            if (c.report == nullptr)
            {
                EXPECT_EQ(log.Text(), "");
                continue;
            }
            EXPECT_EQ(log.Count(c.report), 1u) << log.Text();
            EXPECT_EQ(log.Count(std::string("\"knock ") + c.name + "\""), 1u) << log.Text();
        }
}

TEST_F(AudioChannelTest, StarvedStreamCountsAsPlayingAndIsRelaunched)
{
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSweep(2 * kTestRate, kTestRate, 300.0f, 900.0f), 1, kTestRate);
    AudioClip* clip = MakeOggClip(ogg);
    // No refills: the three first buffers play and the source runs dry.
    SetAudioStreamingThreadPaused(true);
    AudioChannel voice;
    ASSERT_TRUE(voice.Open(clip, false));
    EXPECT_FALSE(IsAudioStreamingThreadRunning());
    voice.Play();
    RenderLoopback(3 * 8192 + 4096);
    EXPECT_EQ(SourceInt(voice, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_FALSE(voice.IsEnded());
    EXPECT_TRUE(voice.IsPlaying());
    {
        LogCapture log;
        EXPECT_FALSE(voice.CheckStopped());
        EXPECT_EQ(log.Text(), "Relaunching sound\n");
    }
    EXPECT_TRUE(voice.IsOpen());
    SetAudioStreamingThreadPaused(false);
    EXPECT_TRUE(IsAudioStreamingThreadRunning());
    voice.Stop();
}

TEST_F(AudioChannelTest, WebStreamVoicesTakeBlocksWhileABufferIsFree)
{
    AudioClip* clip = new AudioClip();
    m_Clips.push_back(clip);
    clip->SetStreamFormat(kAudioFormatMono16, kTestRate);
    AudioChannel voice;
    // A closed voice takes no stream sound.
    EXPECT_TRUE(voice.QueueStreamData(nullptr, 0));
    EXPECT_FALSE(voice.CanTakeAudio());
    ASSERT_TRUE(voice.Open(clip, false));
    ASSERT_EQ(voice.GetKind(), kAudioChannelWebStream);
    EXPECT_FALSE(voice.QueueStreamData(nullptr, 0));
    EXPECT_TRUE(voice.CanTakeAudio());

    const std::vector<float> tone = MakeSine(4096, kTestRate, 1000.0f);
    const std::vector<UInt8> block = ToPCM16(tone);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(voice.QueueStreamData(block.data(), (int)block.size())) << i;
    // All three in use: the block waits.
    EXPECT_FALSE(voice.QueueStreamData(block.data(), (int)block.size()));
    EXPECT_EQ(SourceInt(voice, AL_BUFFERS_QUEUED), 3);
    EXPECT_EQ(SourceInt(voice, AL_SOURCE_STATE), AL_PLAYING);
    const std::vector<float> out = MonoMix(RenderLoopback(4096));
    EXPECT_GT(ToneEnergy(out.data(), out.size(), kTestRate, 1000.0f), 100 * ToneEnergy(out.data(), out.size(), kTestRate, 500.0f));
    // One played: it is used again.
    EXPECT_TRUE(voice.QueueStreamData(block.data(), (int)block.size()));
    EXPECT_EQ(SourceInt(voice, AL_BUFFERS_QUEUED), 3);
    // A stopped web stream is not finished: more may come.
    RenderLoopback(4 * 4096);
    EXPECT_TRUE(voice.IsPlaying());
    EXPECT_FALSE(voice.CheckStopped());
    voice.Stop();
    EXPECT_FALSE(voice.IsOpen());

    // Other kinds of voice do not take stream sound.
    AudioClip* plain = MakeClip(kAudioFormatMono16, kTestRate, block);
    AudioChannel other;
    ASSERT_TRUE(other.Open(plain, false));
    EXPECT_TRUE(other.QueueStreamData(nullptr, 0));
    EXPECT_TRUE(other.QueueStreamData(block.data(), (int)block.size()));
    EXPECT_EQ(SourceInt(other, AL_BUFFERS_QUEUED), 1);
}

TEST_F(AudioChannelTest, ClipsThatCannotMakeAVoiceLeaveItClosed)
{
    AudioChannel voice;
    EXPECT_FALSE(voice.Open(nullptr, false));
    EXPECT_FALSE(voice.IsOpen());
    AudioClip* none = MakeClip(kAudioFormatNone, kTestRate, std::vector<UInt8>(64, 0));
    EXPECT_FALSE(voice.Open(none, false));
    EXPECT_FALSE(voice.IsOpen());
    EXPECT_EQ(none->GetBuffer(), 0u);
    // Vorbis data that turned out damaged after it was stored.
    AudioClip* broken = MakeClip(kAudioFormatOggVorbis, kTestRate, std::vector<UInt8>(500, 'v'));
    EXPECT_FALSE(voice.Open(broken, false));
    EXPECT_FALSE(voice.IsOpen());
    // Nothing is left behind to stream.
    voice.Play();
    voice.Stop();
}

TEST_F(AudioChannelTest, ClipGoingAwayStopsItsVoicesFirst)
{
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSweep(3 * kTestRate, kTestRate, 300.0f, 900.0f), 1, kTestRate);
    AudioClip* streamed = new AudioClip();
    ASSERT_TRUE(streamed->SetOggVorbisData(ogg.data(), (int)ogg.size()));
    AudioClip* buffered = new AudioClip();
    const std::vector<UInt8> pcm = ToPCM16(MakeSine(20000, kTestRate, 440.0f));
    ASSERT_TRUE(buffered->SetData(kAudioFormatMono16, kTestRate, (int)pcm.size(), 0.45f, pcm.data()));
    AudioChannel a, b;
    ASSERT_TRUE(a.Open(streamed, true));
    ASSERT_TRUE(b.Open(buffered, true));
    a.Play();
    b.Play();
    RenderStreamed(a, 8192);
    // The streaming thread reads the clip's bytes in place: it must be done with them.
    UnpersistAndDeleteObject(streamed);
    UnpersistAndDeleteObject(buffered);
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(RMS(RenderLoopback(4096)), 0.0);
    // The same happens when the data of a clip is replaced.
    AudioClip* clip = MakeOggClip(ogg);
    ASSERT_TRUE(a.Open(clip, true));
    a.Play();
    EXPECT_TRUE(clip->SetOggVorbisData(ogg.data(), (int)ogg.size()));
    EXPECT_FALSE(a.IsOpen());
}

// A death test runs before every other test of the program, in a child process of its own: the
// streaming thread has not started yet there (it starts once per process).
TEST(AudioStreamingThreadDeathTest, StartsWithTheFirstDecodedVoiceUnlessPaused)
{
    EXPECT_EXIT(
        {
            // Paused before any decoded voice: nothing starts or stops.
            SetAudioStreamingThreadPaused(true);
            SetAudioStreamingThreadPaused(false);
            bool ok = !IsAudioStreamingThreadRunning();
            SetAudioStreamingThreadPaused(true);
            ok = ok && LoadOpenALWithLoopbackDevice();
            AudioManager::InitializeDevice();
            // InitializeDevice resumed it, still without a voice to stream.
            ok = ok && !IsAudioStreamingThreadRunning();
            SetAudioStreamingThreadPaused(true);
            const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSine(20000, kTestRate, 440.0f), 1, kTestRate);
            AudioClip* clip = new AudioClip();
            ok = ok && clip->SetOggVorbisData(ogg.data(), (int)ogg.size());
            {
                AudioChannel voice;
                ok = ok && voice.Open(clip, true) && !IsAudioStreamingThreadRunning();
                SetAudioStreamingThreadPaused(false);
                ok = ok && IsAudioStreamingThreadRunning();
                voice.Stop();
            }
            UnpersistAndDeleteObject(clip);
            AudioManager::CleanupDevice();
            ok = ok && !IsAudioStreamingThreadRunning();
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
