// The clips scripts stream from downloads (WWW.audioClip), as games play them: Ogg Vorbis files
// made while the test runs, served from 127.0.0.1, heard on OpenAL Soft's loopback device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Video/MoviePlayback.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/LevelSwitchSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/Network/LocalHttpServer.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
// A tone of `hz` on every channel, as an Ogg Vorbis file.
std::string ToneFile(int channels, int rate, float seconds, float hz)
{
    const std::vector<float> mono = MakeSine((int)(seconds * (float)rate), rate, hz, 0.5f);
    std::vector<float> interleaved;
    interleaved.reserve(mono.size() * (size_t)channels);
    for (float sample : mono)
        interleaved.insert(interleaved.end(), (size_t)channels, sample);
    const std::vector<UInt8> ogg = EncodeOggVorbis(interleaved, channels, rate, 0.3f);
    return std::string(ogg.begin(), ogg.end());
}

class WWWAudioClips : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        ASSERT_TRUE(monotest::LoadScriptManager(m_Scripts, "Managed/BindingScripts.dll", "Assembly - Bindings"));
        monotest::InstallFrameManagers();
        ASSERT_TRUE(LoadOpenALWithLoopbackDevice());
        AudioManager::InitializeDevice();
        ASSERT_TRUE(AudioManager::IsDeviceOpen());
        m_Audio = new AudioManager();
        SetManagerByIndex(ManagerTable::kAudioManager, m_Audio);
    }

    void TearDown() override
    {
        for (SInt32 id : m_Objects)
            if (Object* object = InstanceIDToObject(id))
                UnpersistAndDeleteObject(object);
        // The clips the scripts made, streamed or of the whole file.
        std::vector<Object*> clips;
        Object::FindAllDerivedObjectPointers(ClassID_AudioClip, &clips);
        for (Object* clip : clips)
            UnpersistAndDeleteObject(clip);
        if (m_Audio != nullptr)
        {
            SetManagerByIndex(ManagerTable::kAudioManager, nullptr);
            UnpersistAndDeleteObject(m_Audio);
            AudioManager::CleanupDevice();
            ForgetLoopbackDevice();
        }
        if (m_Scripts != nullptr)
            monotest::RemoveWorldManagers();
    }

    MonoString* S(const std::string& text)
    {
        return mono_string_new_len(mono_domain_get(), text.data(), (unsigned)text.size());
    }

    std::string Probe(const char* name, std::vector<void*> arguments = {})
    {
        return monotest::RunProbe(m_Scripts->GetAssemblyImage(2), "BindingProbe", name, arguments.data(),
                                  (int)arguments.size());
    }

    AudioSource* MakeSource()
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("radio", {"Transform", "AudioSource"});
        m_Objects.push_back(go->GetInstanceID());
        return go->QueryComponent<AudioSource>();
    }

    // Frames of the player: the movie decoders feed their voices, the audio manager polls
    // them; what the loopback device plays meanwhile.
    std::vector<float> Frames(int count)
    {
        std::vector<float> out;
        for (int i = 0; i < count; i++)
        {
            UpdateAllMovies();
            m_Audio->Update();
            const std::vector<float> mono = MonoMix(RenderLoopback(2048));
            out.insert(out.end(), mono.begin(), mono.end());
        }
        return out;
    }

    // A level switch as the player makes one, to a level of one game object. Everything
    // else of this process that a switch would destroy is shielded from it, except the clips
    // that stream from downloads.
    void SwitchLevel()
    {
        TwoLevelGame game("www-clip-level");
        ASSERT_TRUE(game.IsReady());
        EXPECT_EQ(game.Switch([](Object& object) {
                      const AudioClip* clip = dynamic_object_cast<AudioClip>(&object);
                      return clip != nullptr && clip->GetDownload() != nullptr;
                  }),
                  "");
    }

    LocalHttpServer m_Server;
    MonoManager* m_Scripts = nullptr;
    AudioManager* m_Audio = nullptr;
    std::vector<SInt32> m_Objects;
};
} // namespace

// Like the textures and movies scripts download, the clip is the script's until it lets go.
TEST_F(WWWAudioClips, AClipAScriptHoldsOutlivesALevelSwitch)
{
    m_Server.SetFile("tone.ogg", ToneFile(2, kTestRate, 3.0f, 440.0f));
    const std::string held = Probe("HoldDownloadedClip", {S(m_Server.URL("/file/tone.ogg"))});
    EXPECT_EQ(held.find("Exception"), std::string::npos) << held;
    SwitchLevel();
    EXPECT_EQ(Probe("HeldClip"), held);
}

// A file that arrives whole is ready, however short, and plays; one of more channels than mono
// or stereo plays nothing, says so, and its source does not claim to play.
TEST_F(WWWAudioClips, WholeFilesOfAnyLengthAreReadyAndHeard)
{
    struct Case
    {
        const char* name;
        int channels;
        int rate;
        float seconds;
        bool heard;
    };
    const Case cases[] = {
        {"2 s mono at 22050 Hz", 1, 22050, 2.0f, true},
        {"1 s of 6 channels at 48000 Hz", 6, 48000, 1.0f, false},
        {"5 s stereo at 44100 Hz", 2, 44100, 5.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = ToneFile(c.channels, c.rate, c.seconds, 660.0f);
        if (c.seconds < 3.0f)
        {
            EXPECT_LT(file.size(), MoviePlayback::kMinStreamBytes) << "a file shorter than the start of a stream";
        }
        m_Server.SetFile("tone.ogg", file);
        AudioSource* source = MakeSource();
        LogCapture log;
        EXPECT_EQ(Probe("PlayDownloadedClip", {ObjectToManaged(source), S(m_Server.URL("/file/tone.ogg"))}),
                  c.heard ? "0.000 True True" : "0.000 True False");
        const std::vector<float> out = Frames(10);
        const double tone = ToneEnergy(out.data(), out.size(), kTestRate, 660.0f);
        if (c.heard)
        {
            EXPECT_GT(RMS(out), 0.05);
            EXPECT_GT(tone, 50 * ToneEnergy(out.data(), out.size(), kTestRate, 1320.0f));
            EXPECT_EQ(log.Count("tone.ogg"), 0u) << log.Text();
        }
        else
        {
            EXPECT_LT(RMS(out), 1e-4);
            EXPECT_EQ(log.Count("The audio clip \"tone.ogg\" has 6 channels"), 1u) << log.Text();
        }
        source->Stop();
    }
}

// A whole download that is no sound (damaged headers, not Ogg at all) never becomes ready; the
// source that plays it says it is not playing, and the clip says once, by the download's file
// name, what is wrong with it.
TEST_F(WWWAudioClips, DamagedDownloadsSayOnceAndDoNotClaimToPlay)
{
    std::string longBroken = ToneFile(2, 44100, 5.0f, 660.0f);
    ASSERT_GT(longBroken.size(), MoviePlayback::kMinStreamBytes);
    std::string shortBroken = ToneFile(1, 22050, 2.0f, 660.0f);
    for (size_t i = 8; i < 56; i++)
    {
        longBroken[i] ^= 0x5A;
        shortBroken[i] ^= 0x5A;
    }
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short.ogg", shortBroken},
        {"long.ogg", longBroken},
        {"noise.ogg", std::string(6000, '\x7f')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Server.SetFile(c.name, c.bytes);
        AudioSource* source = MakeSource();
        LogCapture log;
        EXPECT_EQ(Probe("PlayDownloadedClip", {ObjectToManaged(source), S(m_Server.URL(std::string("/file/") + c.name))}),
                  "0.000 False False");
        Frames(3);
        EXPECT_EQ(Probe("Playing", {ObjectToManaged(source)}), "False False");
        // Played again: still nothing to say twice.
        source->Play();
        EXPECT_FALSE(source->IsPlaying());
        EXPECT_EQ(log.Count("is damaged"), 1u) << log.Text();
        EXPECT_EQ(log.Count(std::string("\"") + c.name + "\""), 1u) << log.Text();
    }
}

// Once a downloaded sound has played to its end the source is no longer playing, and plays it
// again from the start when asked; a looping one goes round and keeps playing.
TEST_F(WWWAudioClips, ASourceStopsPlayingWhenTheDownloadedSoundEnds)
{
    m_Server.SetFile("tone.ogg", ToneFile(1, 22050, 1.0f, 660.0f));
    AudioSource* source = MakeSource();
    EXPECT_EQ(Probe("PlayDownloadedClip", {ObjectToManaged(source), S(m_Server.URL("/file/tone.ogg"))}),
              "0.000 True True");
    // A second and a half of frames.
    const int frames = kTestRate * 3 / 2 / 2048;
    std::vector<float> out = Frames(frames);
    EXPECT_GT(RMS(out), 0.05);
    EXPECT_EQ(Probe("Playing", {ObjectToManaged(source)}), "False True");
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    out = Frames(frames / 3);
    EXPECT_GT(RMS(out), 0.05);
    source->Stop();
    source->SetLoop(true);
    source->Play();
    out = Frames(2 * frames);
    EXPECT_GT(RMS(std::vector<float>(out.end() - 4096, out.end())), 0.05);
    EXPECT_EQ(Probe("Playing", {ObjectToManaged(source)}), "True True");
    source->Stop();
}

// `if (!audio.isPlaying) audio.Play();` in the frame a downloaded sound ends plays it again whole,
// streamed or made of the whole file. The frames run in the player's order (scripts, the audio
// pass, the movies, then the device plays the frame); lengths are the loopback device's samples.
TEST_F(WWWAudioClips, PlayedAgainInTheFrameItEndsADownloadedSoundPlaysWhole)
{
    // Mono at 22050 Hz: the stream's last block holds 0.11 s.
    const float seconds = 1.6f;
    const int length = (int)(seconds * (float)kTestRate);
    const int frame = 1024;
    m_Server.SetFile("tone.ogg", ToneFile(1, 22050, seconds, 440.0f));
    for (const char* play : {"PlayDownloadedClip", "PlayDownloadedOggVorbis"})
    {
        SCOPED_TRACE(play);
        AudioSource* source = MakeSource();
        const std::string started = Probe(play, {ObjectToManaged(source), S(m_Server.URL("/file/tone.ogg"))});
        EXPECT_NE(started.find("True"), std::string::npos) << started;
        std::vector<int> lengths;
        int sinceStart = 0;
        for (int i = 0; i < 4 * length / frame && lengths.size() < 3; i++)
        {
            if (Probe("PlayIfStopped", {ObjectToManaged(source)}) == "True")
            {
                lengths.push_back(sinceStart);
                sinceStart = 0;
            }
            m_Audio->Update();
            UpdateAllMovies();
            WaitForRefills(source->GetMainVoice());
            EXPECT_GT(RMS(RenderLoopback(frame)), 0.01) << "silent at " << sinceStart;
            sinceStart += frame;
        }
        ASSERT_EQ(lengths.size(), 3u);
        for (int played : lengths)
        {
            EXPECT_GE(played, length);
            EXPECT_LE(played, length + 2 * frame);
        }
        source->Stop();
    }
}
