/*
 * Checks how a movie's or a download's sound reaches an audio voice, with the output rendered by
 * the loopback device and measured. A movie texture hands its playback to a clip as decoder, a
 * voice opened on that clip becomes the playback's audio sink, and updating the movies and
 * rendering by turns carries the sound through. Much of the checking is about lifetime: texture,
 * clip and voice are destroyed in different orders, and the links between those that remain must
 * be cleared or kept accordingly.
 */
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Runtime/Video/MoviePlayback.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Video/MovieTestEncoder.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
class MovieSoundTrackTest : public LoopbackAudioTest
{
protected:
    void SetUp() override
    {
        LoopbackAudioTest::SetUp();
        // Installed after the device is open, and put back in TearDown before the device is
        // closed.
        InstallSeam<MovieSoundTrackServices>() = GetAudioMovieSoundTrackServices();
    }
    void TearDown() override
    {
        InstallSeam<MovieSoundTrackServices>() = m_Services;
        LoopbackAudioTest::TearDown();
    }

    // Copied while the fixture is constructed, hence before SetUp installs the audio services, so
    // TearDown has the earlier ones to restore.
    MovieSoundTrackServices m_Services = GetMovieSoundTrackServices();
};

// A movie of a 440 Hz tone (the test encoder's sound track).
std::vector<UInt8> ToneMovie(int channels)
{
    TestMovieSettings settings;
    // 20 pictures at 10 per second last 2 s, as long as the sound.
    for (int i = 0; i < 20; i++)
        settings.frames.push_back({100, 128, 128});
    settings.fps = 10;
    settings.audioChannels = channels;
    settings.audioRate = kTestRate;
    settings.audioSeconds = 2.0f;
    return EncodeTestMovie(settings);
}

// Advances the movies a frame at a time and renders what the voice plays meanwhile.
std::vector<float> PlayFrames(int frames)
{
    std::vector<float> out;
    for (int i = 0; i < frames; i++)
    {
        UpdateAllMovieTextures();
        // 2048 frames at 44100 Hz are about 46 ms, so the 30 rounds the tests ask for make roughly
        // 1.4 s and end before the 2 s sound track does.
        const std::vector<float> mono = MonoMix(RenderLoopback(2048));
        out.insert(out.end(), mono.begin(), mono.end());
    }
    return out;
}

// The 440 Hz tone is there, clearly above its neighbours.
void ExpectTone(const std::vector<float>& out)
{
    ASSERT_FALSE(out.empty());
    const double tone = ToneEnergy(out.data(), out.size(), kTestRate, 440.0f);
    // The level check rules out silence; the two ratios, taken an octave above and below, then
    // rule out noise or sound played at double or half speed.
    EXPECT_GT(RMS(out), 0.05);
    EXPECT_GT(tone, 50 * ToneEnergy(out.data(), out.size(), kTestRate, 880.0f));
    EXPECT_GT(tone, 50 * ToneEnergy(out.data(), out.size(), kTestRate, 220.0f));
}
} // namespace

TEST_F(MovieSoundTrackTest, MovieTexturePlaysItsSoundTrackThroughAVoiceOfItsClip)
{
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        const std::vector<UInt8> movie = ToneMovie(channels);
        MovieTexture* texture = new MovieTexture();
        AudioClip* clip = new AudioClip();
        texture->SetMovieData(movie.data(), movie.size());
        // The clip is attached before InitMovie, so that parsing the movie can fill in the clip's
        // format and rate.
        texture->SetAudioClipID(clip->GetInstanceID());
        texture->InitMovie();
        ASSERT_TRUE(texture->IsLoaded());
        // The parsed movie gave the clip its sound format and its decoder.
        EXPECT_TRUE(clip->IsStreamed());
        EXPECT_EQ(clip->GetFormat(), channels == 1 ? kAudioFormatMono16 : kAudioFormatStereo16);
        EXPECT_EQ(clip->GetFrequency(), kTestRate);
        EXPECT_EQ(clip->GetMovieDecoder(), &texture->GetPlayback());

        AudioChannel voice;
        ASSERT_TRUE(voice.Open(clip, false));
        EXPECT_EQ(voice.GetKind(), kAudioChannelWebStream);
        // Opening the voice is enough to connect it: the playback already has it as sink before
        // either of them plays.
        EXPECT_EQ(texture->GetPlayback().GetAudioSink(), &voice);
        voice.Play();
        texture->Play();
        ExpectTone(PlayFrames(30));
        EXPECT_TRUE(voice.IsPlaying());

        // The texture goes first: the clip and the voice let go of its playback.
        UnpersistAndDeleteObject(texture);
        // The clip outlives the playback here, so a decoder pointer left in it would dangle.
        EXPECT_EQ(clip->GetMovieDecoder(), nullptr);
        EXPECT_TRUE(voice.IsOpen());
        // Updates and renders with the playback gone and the voice still open, which would reach
        // any link left behind.
        PlayFrames(2);
        voice.Stop();
        UnpersistAndDeleteObject(clip);
    }
}

TEST_F(MovieSoundTrackTest, VoiceOrClipGoingFirstLeavesThePlaybackWithoutAVoice)
{
    const std::vector<UInt8> movie = ToneMovie(1);
    MovieTexture* texture = new MovieTexture();
    texture->SetMovieData(movie.data(), movie.size());
    AudioClip* clip = new AudioClip();
    texture->SetAudioClipID(clip->GetInstanceID());
    texture->InitMovie();
    texture->Play();
    {
        // The inner scope destroys the voice while the movie is still playing; its destructor has
        // to take it out of the playback.
        AudioChannel voice;
        ASSERT_TRUE(voice.Open(clip, false));
        voice.Play();
        PlayFrames(3);
    }
    EXPECT_EQ(texture->GetPlayback().GetAudioSink(), nullptr);
    AudioChannel second;
    ASSERT_TRUE(second.Open(clip, false));
    // A voice of the same clip opened before another one closes keeps the sound.
    {
        // The sink moves from second to third, then back to second when that one is opened again.
        // Third is destroyed at the end of the scope when it is no longer the sink, so its going
        // must not clear the entry that now belongs to second.
        AudioChannel third;
        ASSERT_TRUE(third.Open(clip, false));
        EXPECT_EQ(texture->GetPlayback().GetAudioSink(), &third);
        ASSERT_TRUE(second.Open(clip, false));
        EXPECT_EQ(texture->GetPlayback().GetAudioSink(), &second);
    }
    EXPECT_EQ(texture->GetPlayback().GetAudioSink(), &second);
    second.Play();
    // Deleting the clip under a playing voice closes the voice, and that in turn empties the
    // playback's sink.
    UnpersistAndDeleteObject(clip);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(texture->GetPlayback().GetAudioSink(), nullptr);
    PlayFrames(2);
    // Another clip takes the sound track over.
    AudioClip* other = new AudioClip();
    // The movie is already loaded, so the new clip gets its decoder from this call without another
    // InitMovie.
    texture->SetAudioClipID(other->GetInstanceID());
    EXPECT_EQ(other->GetMovieDecoder(), &texture->GetPlayback());
    UnpersistAndDeleteObject(texture);
    EXPECT_EQ(other->GetMovieDecoder(), nullptr);
    UnpersistAndDeleteObject(other);
}

TEST_F(MovieSoundTrackTest, ClipOfADownloadDecodesItsOwnStream)
{
    // A little noise under the tone: enough bytes for the headers to be read from a download.
    std::vector<float> sound = MakeSine(3 * kTestRate, kTestRate, 440.0f);
    const std::vector<float> noise = MakeNoise(3 * kTestRate, 0.05f);
    for (size_t i = 0; i < sound.size(); i++)
        sound[i] += noise[i];
    const std::vector<UInt8> ogg = EncodeOggVorbis(sound, 1, kTestRate);
    // Guards the premise of the test: with fewer bytes than this minimum the checks below would
    // not be exercising a loaded stream.
    ASSERT_GT(ogg.size(), MoviePlayback::kMinStreamBytes);
    auto download = std::make_shared<MovieDownloadBuffer>();
    download->Append(ogg.data(), ogg.size());
    download->SetProgress(1.0f, 0.0f);
    download->SetDone();
    AudioClip* clip = new AudioClip(download);
    AudioChannel voice;
    // The second argument asks for looping, which the decoder has to report further down.
    ASSERT_TRUE(voice.Open(clip, true));
    ASSERT_NE(voice.GetStreamDecoder(), nullptr);
    EXPECT_EQ(voice.GetStreamDecoder()->GetAudioSink(), &voice);
    voice.Play();
    // Checked after Play, since opening the voice only has to provide the decoder and connect it
    // as sink.
    ASSERT_TRUE(voice.GetStreamDecoder()->IsLoaded());
    EXPECT_TRUE(voice.GetStreamDecoder()->IsPlaying());
    EXPECT_TRUE(voice.GetStreamDecoder()->GetLoop());
    EXPECT_EQ(clip->GetFormat(), kAudioFormatMono16);
    EXPECT_EQ(clip->GetFrequency(), kTestRate);
    // The voice's own decoder is no decoder of the clip for other voices.
    EXPECT_EQ(clip->GetMovieDecoder(), nullptr);
    ExpectTone(PlayFrames(30));
    // A change of looping on the voice has to reach the decoder, which holds a loop flag of its
    // own.
    voice.SetLoop(false);
    EXPECT_FALSE(voice.GetStreamDecoder()->GetLoop());
    voice.Stop();
    EXPECT_FALSE(voice.IsOpen());
    // Stop closes the voice but leaves its decoder object reachable, now no longer playing.
    EXPECT_FALSE(voice.GetStreamDecoder()->IsPlaying());
    UnpersistAndDeleteObject(clip);
}

TEST_F(MovieSoundTrackTest, StreamedMovieMakesAClipOfItsDownloadAndTakesItAlong)
{
    const std::vector<UInt8> movie = ToneMovie(1);
    auto download = std::make_shared<MovieDownloadBuffer>();
    download->Append(movie.data(), movie.size());
    download->SetDone();
    MovieTexture* texture = new MovieTexture();
    // No clip was assigned beforehand: the texture creates one for the stream, and the ID it then
    // reports leads to it.
    texture->SetMovieStream(download);
    AudioClip* clip = dynamic_object_cast<AudioClip>(InstanceIDToObject(texture->GetAudioClipID()));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetDownload(), download);
    EXPECT_EQ(clip->GetChannelKind(), kAudioChannelWebStream);
    // Noted while the clip exists; after the texture is deleted the pointer may not be followed,
    // but the ID can still be looked up.
    const SInt32 clipID = clip->GetInstanceID();
    UnpersistAndDeleteObject(texture);
    EXPECT_EQ(InstanceIDToObject(clipID), nullptr);
}

// Played before its download holds the start of the sound, a clip starts once that has come
// (the voice's per-frame poll tries again); a download that ends without sound then lets the
// voice go and says so.
TEST_F(MovieSoundTrackTest, AClipPlayedEarlyStartsWhenItsDownloadHasComeFarEnough)
{
    std::vector<float> sound = MakeSine(3 * kTestRate, kTestRate, 440.0f);
    const std::vector<float> noise = MakeNoise(3 * kTestRate, 0.05f);
    for (size_t i = 0; i < sound.size(); i++)
        sound[i] += noise[i];
    const std::vector<UInt8> ogg = EncodeOggVorbis(sound, 1, kTestRate);
    // As long as the real stream, so both passes append the same amounts and differ in content
    // alone.
    const std::vector<UInt8> garbage(ogg.size(), 0x7f);
    for (const bool intact : {true, false})
    {
        SCOPED_TRACE(intact ? "sound" : "no sound");
        const std::vector<UInt8>& bytes = intact ? ogg : garbage;
        auto download = std::make_shared<MovieDownloadBuffer>();
        // The first 4096 bytes leave the decoder unable to load; the remainder is appended later
        // from that same offset, so the buffer ends up holding the whole stream.
        download->Append(bytes.data(), 4096);
        download->SetProgress(0.1f, 5.0f);
        AudioClip* clip = new AudioClip(download);
        clip->SetName("radio.ogg");
        AudioChannel voice;
        ASSERT_TRUE(voice.Open(clip, false));
        voice.Play();
        LogCapture log;
        std::vector<float> out;
        for (int i = 0; i < 3; i++)
        {
            // False means the voice is still waiting: a start that cannot succeed yet must not
            // count as the end of the sound.
            EXPECT_FALSE(voice.CheckStopped());
            const std::vector<float> frame = PlayFrames(1);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        EXPECT_FALSE(voice.GetStreamDecoder()->IsLoaded());
        EXPECT_TRUE(voice.IsPlaying()) << "more is still coming";
        download->Append(bytes.data() + 4096, bytes.size() - 4096);
        download->SetProgress(1.0f, 0.0f);
        download->SetDone();
        // Drops what was rendered during the wait, so that its silence does not dilute the level
        // and tone measures.
        out.clear();
        // Stops early once the voice has closed itself, which is the expected end for the bytes
        // without sound.
        for (int i = 0; i < 30 && voice.IsOpen(); i++)
        {
            voice.CheckStopped();
            const std::vector<float> frame = PlayFrames(1);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        if (intact)
        {
            ExpectTone(out);
            EXPECT_EQ(log.Text(), "");
        }
        else
        {
            EXPECT_FALSE(voice.IsOpen());
            // Exactly one message, although the voice is polled repeatedly.
            EXPECT_EQ(log.Count("The audio clip \"radio.ogg\" is damaged"), 1u) << log.Text();
        }
        voice.Stop();
        UnpersistAndDeleteObject(clip);
    }
}
