/*
 * Checks loading OpenAL at run time: that a real library fills the function table, that a failed
 * load leaves the game playing silently after one log line, and that the back end list for the
 * default device is chosen from the right inputs. The first two tests change process-wide state,
 * the loaded table and the installed device services, and each undoes its own change before it
 * ends. The last one works only on a settings struct and files in a temporary folder, so it needs
 * no audio library.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/OpenALFunctionTable.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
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
    // The list macro expands the check once per entry. The same name is looked up as a symbol and
    // read as a table member, so a pointer stored under the wrong member fails here. This has to
    // run before the unload, since it uses the library handle in the table.
    ZORVA_OPENAL_ENTRIES(ZORVA_CHECK_ENTRY)
#undef ZORVA_CHECK_ENTRY
    EXPECT_NE(al.alSpeedOfSound, nullptr);
    UnloadOpenAL();
    EXPECT_FALSE(IsOpenALLoaded());
    // The table stays usable after unloading, but its entries differ: alSpeedOfSound becomes null,
    // while alGetError can still be called and reports 0.
    EXPECT_EQ(GetOpenAL().alSpeedOfSound, nullptr);
    EXPECT_EQ(GetOpenAL().alGetError(), 0);
}

TEST(OpenALLoading, WithoutOpenALTheGameRunsSilentlyAfterOneLine)
{
    // The null at the end marks the end of the list, as no count is passed along.
    const char* const missing[] = {"libzorva-missing-openal.so.1", "libzorva-missing-openal.so", nullptr};
    // A library that is there but is no OpenAL.
    const char* const notOpenAL[] = {"libm.so.6", nullptr};
    struct Case
    {
        const char* const* names;
        const char* line;
    };
    // The first expected text stops after the first name tried, without a closing bracket, because
    // it is matched as a part of the logged line. The second case gets further: the library opens,
    // and the load fails on a function it lacks.
    for (const Case& c : {Case{missing, "Loading AL Bundle Failed. OpenAL could not be loaded (libzorva-missing-openal.so.1"},
                          Case{notOpenAL, "OpenAL could not be loaded (the library has no alIsExtensionPresent)"}})
    {
        SCOPED_TRACE(c.line);
        LogCapture log;
        // Both kinds of failure give the same code, so only the log line tells them apart.
        EXPECT_EQ(LoadOpenALFrom(c.names), -50);
        EXPECT_FALSE(IsOpenALLoaded());
        // Two names are tried in the first case, yet one line break in total is allowed.
        EXPECT_EQ(log.Count("\n"), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("OpenAL could not be loaded")) << log.Text();
        EXPECT_TRUE(log.Contains(c.line)) << log.Text();

        // Start-up, a game's sounds, pausing, frames and shutdown: on the silent device, and
        // nothing more said.
        log.Clear();
        // OpenAL's own services are installed although the load has just failed, so the steps
        // below go through the same calls as a game with sound.
        InstallSeam<AudioDeviceServices>() = GetOpenALAudioDeviceServices();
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
        // Each voice lives for one pass of the loop, so it is gone before the clip it opened is
        // deleted below.
        for (AudioClip* clip : {pcm, vorbis})
        {
            AudioChannel voice;
            EXPECT_TRUE(voice.Open(clip, true));
            voice.Play();
            EXPECT_TRUE(voice.IsPlaying());
            voice.Stop();
        }
        manager->SetPause(true);
        manager->SetPause(false);
        manager->Update();
        manager->FixedUpdate();
        UnpersistAndDeleteObject(pcm);
        UnpersistAndDeleteObject(vorbis);
        UnpersistAndDeleteObject(manager);
        AudioManager::CleanupDevice();
        // Puts the default services back, so that the next case and later tests do not start with
        // OpenAL's.
        InstallSeam<AudioDeviceServices>() = GetDefaultAudioDeviceServices();
        EXPECT_EQ(log.Text(), "");
    }
}

// Opening the default device keeps OpenAL Soft away from the back ends that play through ALSA
// only where ALSA has no card to play on and nobody chose the back ends.
TEST(OpenALLoading, TheDefaultDeviceOpensQuietlyOnlyWithoutAnALSACard)
{
    // A leading minus excludes a back end, and the comma at the end lets OpenAL Soft still try the
    // ones not named.
    const std::string quiet = "-alsa,-sndio,-null,";
    struct Case
    {
        const char* name;
        const char* drivers;           // ALSOFT_DRIVERS, or null
        const char* config;            // the text of the last configuration file, or null
        std::vector<const char*> snd;  // the entries of ALSA's device folder, null for no folder
        bool quietList;
    };
    // The last letter of a PCM entry decides: pcmC0D0c only captures, while pcmC0D3p plays and so
    // turns the quiet list off.
    const Case cases[] = {
        {"no card, no choice", nullptr, nullptr, {}, true},
        {"no device folder", nullptr, nullptr, {nullptr}, true},
        {"a capture device and a control only", nullptr, nullptr, {"controlC0", "pcmC0D0c", "timer"}, true},
        {"a playback device", nullptr, nullptr, {"controlC0", "pcmC0D0c", "pcmC0D3p"}, false},
        {"the back ends chosen in the environment", "alsa", nullptr, {}, false},
        {"an empty list in the environment leaves it to the configuration", "", nullptr, {}, true},
        {"an empty list in the environment, chosen in a configuration", "", "drivers = pulse\n", {}, false},
        {"chosen in a configuration", nullptr, "# mine\n[general]\ndrivers = wave\n[wave]\nfile=/tmp/x.wav\n", {},
         false},
        {"chosen before any section, in quotes", nullptr, "drivers=\"pulse,\"\n", {}, false},
        {"the key commented out", nullptr, "[general]\n#drivers = wave\n", {}, true},
        {"the key in another section", nullptr, "[wave]\ndrivers = wave\n", {}, true},
        {"an empty value chooses nothing", nullptr, "[General]\nDrivers =\n", {}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder("openal-quiet");
        OpenALSoftSetting setting;
        setting.drivers = c.drivers;
        // An earlier file's choice is overridden by the later one.
        std::ofstream(folder / "first.conf") << "[general]\ndrivers = alsa\n";
        // Without this empty value the alsa choice of first.conf would stand, and the rows that
        // expect the quiet list would fail.
        std::ofstream(folder / "second.conf") << "[general]\ndrivers =\n";
        // The file in the middle is never created, so a missing file must not end the reading
        // before second.conf.
        setting.configFiles = {folder / "first.conf", folder / "missing.conf", folder / "second.conf"};
        if (c.config != nullptr)
        {
            std::ofstream(folder / "last.conf") << c.config;
            // Added at the end, so its choice outranks the earlier files: "drivers = wave" under
            // [general] gives an empty result.
            setting.configFiles.push_back(folder / "last.conf");
        }
        setting.soundDeviceFolder = folder / "snd";
        // An empty list makes an empty folder, and a single null makes none. The size is tested
        // first because an empty list has no first entry to read.
        if (c.snd.empty() || c.snd[0] != nullptr)
        {
            std::filesystem::create_directory(setting.soundDeviceFolder);
            for (const char* entry : c.snd)
                std::ofstream(setting.soundDeviceFolder + "/" + entry) << "";
        }
        // An empty result stands for leaving the back ends as they are.
        EXPECT_EQ(ChooseQuietOpenALDrivers(setting), c.quietList ? quiet : "");
    }
}
