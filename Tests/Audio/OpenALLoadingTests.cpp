#include <gtest/gtest.h>

#include <dlfcn.h>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/OpenALFunctionTable.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Video/VorbisTestEncoder.h"

TEST(OpenALLoading, RealLibraryFillsEveryEntryByName)
{
    ASSERT_EQ(LoadOpenAL(), 0);
    ASSERT_TRUE(IsOpenALLoaded());
    const OpenALFunctionTable& al = GetOpenAL();
    // Each entry the library has is its own symbol; the rest stay callable.
#define ZORVA_CHECK_ENTRY(name, type)                                                                                 \
    if (void* symbol = dlsym(al.library, #name))                                                                      \
    {                                                                                                                 \
        EXPECT_EQ(reinterpret_cast<void*>(al.name), symbol) << #name;                                                 \
    }                                                                                                                 \
    else                                                                                                              \
    {                                                                                                                 \
        EXPECT_NE(al.name, nullptr) << #name;                                                                         \
    }
    ZORVA_OPENAL_ENTRIES(ZORVA_CHECK_ENTRY)
#undef ZORVA_CHECK_ENTRY
    EXPECT_NE(al.alSpeedOfSound, nullptr);
    UnloadOpenAL();
    EXPECT_FALSE(IsOpenALLoaded());
    EXPECT_EQ(GetOpenAL().alSpeedOfSound, nullptr);
    EXPECT_EQ(GetOpenAL().alGetError(), 0);
}

TEST(OpenALLoading, WithoutOpenALTheGameRunsSilentlyAfterOneLine)
{
    const char* const missing[] = {"libzorva-missing-openal.so.1", "libzorva-missing-openal.so", nullptr};
    // A library that is there but is no OpenAL.
    const char* const notOpenAL[] = {"libm.so.6", nullptr};
    struct Case
    {
        const char* const* names;
        const char* line;
    };
    for (const Case& c : {Case{missing, "Loading AL Bundle Failed. OpenAL could not be loaded (libzorva-missing-openal.so.1"},
                          Case{notOpenAL, "OpenAL could not be loaded (the library has no alIsExtensionPresent)"}})
    {
        SCOPED_TRACE(c.line);
        LogCapture log;
        EXPECT_EQ(LoadOpenALFrom(c.names), -50);
        EXPECT_FALSE(IsOpenALLoaded());
        EXPECT_EQ(log.Count("\n"), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("OpenAL could not be loaded")) << log.Text();
        EXPECT_TRUE(log.Contains(c.line)) << log.Text();

        // Start-up, a game's sounds, pausing, frames and shutdown: silent, and nothing more said.
        log.Clear();
        AudioManager::InitializeDevice();
        EXPECT_FALSE(AudioManager::IsAudioAvailable());
        EXPECT_FALSE(AudioManager::IsDeviceOpen());
        AudioManager* manager = new AudioManager();
        manager->OnAfterLoad(1);
        AudioClip* pcm = new AudioClip();
        const std::vector<UInt8> samples = ToPCM16(MakeSine(1000, kTestRate, 440.0f));
        EXPECT_TRUE(pcm->SetData(kAudioFormatMono16, kTestRate, (int)samples.size(), 0.02f, samples.data()));
        AudioClip* vorbis = new AudioClip();
        const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSine(20000, kTestRate, 440.0f), 1, kTestRate);
        EXPECT_TRUE(vorbis->SetOggVorbisData(ogg.data(), (int)ogg.size()));
        for (AudioClip* clip : {pcm, vorbis})
        {
            AudioChannel voice;
            EXPECT_FALSE(voice.Open(clip, true));
            voice.Play();
            EXPECT_FALSE(voice.IsOpen());
        }
        manager->SetPause(true);
        manager->SetPause(false);
        manager->Update();
        manager->FixedUpdate();
        UnpersistAndDeleteObject(pcm);
        UnpersistAndDeleteObject(vorbis);
        UnpersistAndDeleteObject(manager);
        AudioManager::CleanupDevice();
        EXPECT_EQ(log.Text(), "");
    }
}
