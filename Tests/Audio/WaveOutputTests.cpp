#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/TempFolder.h"

namespace
{
// OpenAL Soft's default device writes a WAVE file in a folder of this process: a
// configuration of its own there, named by the environment before OpenAL first starts
// (never a configuration beside the test program, which OpenAL Soft would read as well).
class WaveWriterEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_Folder.reset(new TempFolder("wave"));
        s_Output = *m_Folder / "out.wav";
        const std::string conf = *m_Folder / "alsoft.conf";
        std::ofstream(conf) << "[wave]\nfile = " << s_Output << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    void TearDown() override { m_Folder.reset(); }

    static std::string s_Output;

private:
    std::unique_ptr<TempFolder> m_Folder;
};
std::string WaveWriterEnvironment::s_Output;
::testing::Environment* const gWaveWriter = ::testing::AddGlobalTestEnvironment(new WaveWriterEnvironment());

class VoiceSource : public Behaviour, public AudioManagedSource
{
public:
    void ApplyVolumes() override {}
    void CollectOpenVoices(std::vector<AudioChannel*>& voices) override
    {
        if (voice.IsOpen())
            voices.push_back(&voice);
    }
    AudioChannel voice;
};

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The first run of at least `length` samples at or below the threshold, from `from` on.
size_t FirstQuietRun(const std::vector<float>& samples, size_t from, size_t length, float threshold)
{
    size_t run = 0;
    for (size_t i = from; i < samples.size(); i++)
    {
        run = std::fabs(samples[i]) <= threshold ? run + 1 : 0;
        if (run == length)
            return i + 1 - length;
    }
    return samples.size();
}
} // namespace

TEST(WaveOutput, SilenceBeforePlayTheClipAfterAndNothingWhilePaused)
{
    // The default device: the wave writer, running in real time.
    ASSERT_EQ(LoadOpenAL(), 0);
    InstallSeam<AudioDeviceServices>() = GetOpenALAudioDeviceServices();
    AudioManager::InitializeDevice();
    ASSERT_TRUE(AudioManager::IsDeviceOpen());
    AudioManager* manager = new AudioManager();
    SetManagerByIndex(ManagerTable::kAudioManager, manager);
    const int frames = 40000;
    const std::vector<float> sweep = MakeSweep(frames, kTestRate, 150.0f, 6000.0f);
    const std::vector<UInt8> pcm = ToPCM16(sweep);
    AudioClip* clip = new AudioClip();
    ASSERT_TRUE(clip->SetData(kAudioFormatMono16, kTestRate, (int)pcm.size(), (float)frames / kTestRate, pcm.data()));
    VoiceSource* source = new VoiceSource();
    manager->AddSource(source->GetInstanceID());
    ASSERT_TRUE(source->voice.Open(clip, false));

    Sleep(0.3);
    source->voice.Play();
    Sleep(0.4);
    manager->SetPause(true);
    Sleep(0.5);
    manager->SetPause(false);
    Sleep(0.9);
    EXPECT_TRUE(source->voice.CheckStopped());

    UnpersistAndDeleteObject(source);
    UnpersistAndDeleteObject(clip);
    UnpersistAndDeleteObject(manager);
    // Closing the device completes the file.
    AudioManager::CleanupDevice();

    WaveFile wave;
    ASSERT_TRUE(ReadWaveFile(WaveWriterEnvironment::s_Output, wave));
    ASSERT_EQ(wave.rate, kTestRate);
    ASSERT_EQ(wave.channels, 2);
    const std::vector<float> out = MonoMix(wave.samples);
    ASSERT_GT(out.size(), (size_t)kTestRate);

    // Silence up to the play call.
    const float quiet = 1e-4f;
    const size_t onset = FirstAbove(out, quiet);
    ASSERT_LT(onset, out.size());
    EXPECT_GT(onset, (size_t)(0.15 * kTestRate));
    EXPECT_EQ(RMS(out.data(), onset), 0.0);

    // Then the clip up to the pause, a silence, and the rest of the clip.
    const size_t pauseAt = FirstQuietRun(out, onset, (size_t)(0.1 * kTestRate), quiet);
    ASSERT_LT(pauseAt, out.size());
    const size_t resumeAt = FirstAbove(out, quiet, pauseAt);
    ASSERT_LT(resumeAt, out.size());
    EXPECT_GT(resumeAt - pauseAt, (size_t)(0.3 * kTestRate));
    // While paused nothing at all is written, not even a low level.
    EXPECT_EQ(RMS(out.data() + pauseAt + 4096, resumeAt - pauseAt - 4096), 0.0);
    const size_t endAt = FirstQuietRun(out, resumeAt, (size_t)(0.1 * kTestRate), quiet);
    ASSERT_LT(endAt, out.size());
    EXPECT_EQ(RMS(out.data() + endAt, out.size() - endAt), 0.0);

    const size_t before = pauseAt - onset;
    ASSERT_GT(before, (size_t)(0.2 * kTestRate));
    ASSERT_LT(before, (size_t)frames);
    EXPECT_GT(Correlation(out.data() + onset, sweep.data(), before - 512), 0.99);
    // The resumed part goes on where the first part stopped: nothing lost, nothing repeated.
    const std::vector<float> resumed(out.begin() + (long)resumeAt, out.begin() + (long)endAt);
    const std::vector<float> rest(sweep.begin() + (long)before - 1024, sweep.end());
    double correlation = 0.0;
    const int lag = BestLag(rest, resumed, 2048, std::min(resumed.size(), rest.size() - 2048) - 512, &correlation);
    EXPECT_GT(correlation, 0.99);
    EXPECT_NEAR(lag, 1024, 512);
    EXPECT_NEAR((double)(before + resumed.size()), (double)frames, 1024.0);
}

// What a listener at the origin hears of a source: quieter at a lower volume and farther
// away, and on the side where it stands. Each case is a burst of its own, apart by silence.
TEST(WaveOutput, SourceVolumeDistanceAndSide)
{
    ASSERT_EQ(LoadOpenAL(), 0);
    InstallSeam<AudioDeviceServices>() = GetOpenALAudioDeviceServices();
    AudioManager::InitializeDevice();
    ASSERT_TRUE(AudioManager::IsDeviceOpen());
    AudioManager* manager = new AudioManager();
    SetManagerByIndex(ManagerTable::kAudioManager, manager);
    const float seconds = 0.25f;
    const std::vector<UInt8> pcm = ToPCM16(MakeSine((int)(seconds * kTestRate), kTestRate, 440.0f));
    AudioClip* clip = new AudioClip();
    ASSERT_TRUE(clip->SetData(kAudioFormatMono16, kTestRate, (int)pcm.size(), seconds, pcm.data()));
    GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("speaker", {"Transform", "AudioSource"});
    AudioSource* source = go->QueryComponent<AudioSource>();
    source->SetPlayOnAwake(false);
    source->SetClip(clip);

    struct Case
    {
        Vector3f at;
        float volume;
    };
    // Ahead, ahead at a quarter of the volume, far ahead, right, left.
    const Case cases[] = {{Vector3f(0.0f, 0.0f, 1.0f), 1.0f},
                          {Vector3f(0.0f, 0.0f, 1.0f), 0.25f},
                          {Vector3f(0.0f, 0.0f, 100.0f), 1.0f},
                          {Vector3f(3.0f, 0.0f, 0.0f), 1.0f},
                          {Vector3f(-3.0f, 0.0f, 0.0f), 1.0f}};
    Sleep(0.2);
    for (const Case& c : cases)
    {
        go->QueryComponent<Transform>()->SetPosition(c.at);
        source->SetVolume(c.volume);
        source->Play();
        Sleep(0.5);
        source->Stop();
    }

    UnpersistAndDeleteObject(go);
    UnpersistAndDeleteObject(clip);
    SetManagerByIndex(ManagerTable::kAudioManager, nullptr);
    UnpersistAndDeleteObject(manager);
    AudioManager::CleanupDevice();

    WaveFile wave;
    ASSERT_TRUE(ReadWaveFile(WaveWriterEnvironment::s_Output, wave));
    ASSERT_EQ(wave.channels, 2);
    const std::vector<float> out = MonoMix(wave.samples);
    const std::vector<float> left = StereoChannel(wave.samples, 0), right = StereoChannel(wave.samples, 1);
    // The bursts, measured over their middle half, where no gain ramp is left.
    struct Burst
    {
        double left, right;
    };
    std::vector<Burst> bursts;
    const float quiet = 1e-4f;
    for (size_t at = FirstAbove(out, quiet); at < out.size(); at = FirstAbove(out, quiet, at))
    {
        const size_t end = FirstQuietRun(out, at, (size_t)(0.05 * kTestRate), quiet);
        const size_t length = end - at;
        ASSERT_GT(length, (size_t)(0.2 * kTestRate)) << "burst " << bursts.size();
        bursts.push_back(
            {RMS(left.data() + at + length / 4, length / 2), RMS(right.data() + at + length / 4, length / 2)});
        at = end;
    }
    ASSERT_EQ(bursts.size(), 5u);
    auto level = [](const Burst& b) { return b.left + b.right; };
    EXPECT_NEAR(bursts[0].left, bursts[0].right, 0.01 * level(bursts[0])) << "ahead is heard in the middle";
    EXPECT_NEAR(level(bursts[1]) / level(bursts[0]), 0.25, 0.02);
    // The default rolloff (0.1) at 100 units: 1 / (1 + 0.1 x 99) of the level at 1 unit.
    EXPECT_NEAR(level(bursts[2]) / level(bursts[0]), 1.0 / 10.9, 0.02);
    EXPECT_GT(bursts[3].right, 3.0 * bursts[3].left);
    EXPECT_GT(bursts[4].left, 3.0 * bursts[4].right);
    EXPECT_NEAR(level(bursts[3]), level(bursts[4]), 0.05 * level(bursts[3]));
}
