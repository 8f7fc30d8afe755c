#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
std::vector<std::string> gCalls;

// A source as the manager sees one: it records its passes and holds voices.
class TestSource : public Behaviour, public AudioManagedSource
{
public:
    explicit TestSource(std::string name) : name(std::move(name)) {}
    // The bare name marks a frame update, while the other passes add a prefix. A call to the wrong
    // pass therefore shows up as a different string.
    void Update() override { gCalls.push_back(name); }
    void FixedUpdate() override { gCalls.push_back("fixed:" + name); }
    void ApplyVolumes() override { gCalls.push_back("volumes:" + name); }
    // Appends without clearing, so voices from several sources can gather in one vector. Closed
    // channels are left out because they have no OpenAL source to act on.
    void CollectOpenVoices(std::vector<AudioChannel*>& out) override
    {
        for (AudioChannel* voice : voices)
            if (voice->IsOpen())
                out.push_back(voice);
    }

    std::string name;
    // Not owned: the pointers refer to channels that belong to the test body.
    std::vector<AudioChannel*> voices;
};

class TestListener : public Behaviour
{
public:
    // The node is built with its owner, so a list walk can get from the node back to this
    // listener. The same pair must be handed to AddListener and RemoveListener.
    explicit TestListener(std::string name) : name(std::move(name)), node(this) {}
    void Update() override { gCalls.push_back("listener:" + name); }
    void FixedUpdate() override { gCalls.push_back("fixed listener:" + name); }

    std::string name;
    IntrusiveListNode node;
};

class AudioManagerTest : public LoopbackAudioTest
{
protected:
    // The base set-up runs first so that OpenAL is ready before the manager is made. The manager
    // then goes into its slot, where global calls such as UpdateAudio and SetAudioPaused find it.
    void SetUp() override
    {
        LoopbackAudioTest::SetUp();
        gCalls.clear();
        m_Manager = new AudioManager();
        SetManagerByIndex(ManagerTable::kAudioManager, m_Manager);
    }
    // Takes things down in reverse: the kept objects go while the manager still exists, then the
    // manager, then the base fixture's OpenAL.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            UnpersistAndDeleteObject(object);
        UnpersistAndDeleteObject(m_Manager);
        LoopbackAudioTest::TearDown();
    }
    // Hands the object to the fixture, which destroys it in TearDown. A test that destroys a kept
    // object itself must also take it out of m_Objects, or it would be deleted twice.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    AudioClip* ToneClip(float seconds)
    {
        AudioClip* clip = Keep(new AudioClip());
        // One sample per frame of a 440 Hz sine: 2 seconds give 2 * kTestRate samples, at two
        // bytes each in 16-bit form.
        const std::vector<UInt8> pcm = ToPCM16(MakeSine((int)(seconds * kTestRate), kTestRate, 440.0f));
        clip->SetData(kAudioFormatMono16, kTestRate, (int)pcm.size(), seconds, pcm.data());
        return clip;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<Object*> m_Objects;
};

float ListenerGain()
{
    // Starts at a value no test expects, so a query that writes nothing cannot pass for a gain of
    // 0 or 1.
    ALfloat gain = -1.0f;
    AL().alGetListenerf(AL_GAIN, &gain);
    return gain;
}

ALint State(const AudioChannel& voice)
{
    ALint state = 0;
    AL().alGetSourcei(voice.GetSource(), AL_SOURCE_STATE, &state);
    return state;
}
} // namespace

TEST_F(AudioManagerTest, StoredSettingsReachOpenALAfterLoading)
{
    TypeTree tree;
    BuildClassTypeTree(*m_Manager, tree, 0);
    // Pins the names, order and flags of the stored fields; the raw floats written below rely on
    // this same order.
    EXPECT_EQ(DescribeTreeWithMetaFlags(tree), "Base AudioManager 0\n"
                                               "  m_Volume float 2048\n"
                                               "  m_SpeedOfSound float 0\n"
                                               "  Doppler Factor float 0\n");
    EXPECT_EQ(m_Manager->GetSpeedOfSound(), 343.3f);
    EXPECT_EQ(m_Manager->GetDopplerFactor(), 0.0f);
    EXPECT_EQ(AL().alGetFloat(AL_SPEED_OF_SOUND), 343.3f);
    EXPECT_EQ(AL().alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);

    AudioManager stored;
    // Writing a default manager yields a buffer of the true stored size. The size check then
    // guards the memcpy that replaces its contents with the test values.
    std::vector<UInt8> bytes = WritePositional(stored);
    // m_Volume, m_SpeedOfSound, Doppler Factor: three floats in a row.
    const float values[3] = {0.25f, 500.0f, 2.0f};
    ASSERT_EQ(bytes.size(), sizeof(values));
    std::memcpy(bytes.data(), values, sizeof(values));
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big" : "little");
        std::vector<UInt8> image = bytes;
        // Reverses each four-byte float on its own, keeping the field order. On a little-endian
        // host 0.25 is stored as 00 00 80 3E and becomes 3E 80 00 00.
        if (bigEndian)
            for (size_t i = 0; i < image.size(); i += 4)
                std::reverse(image.begin() + (long)i, image.begin() + (long)i + 4);
        MemoryReadCursor cursor(image);
        if (bigEndian)
        {
            SwappedBinaryReadTransfer transfer(cursor, 0);
            m_Manager->TransferFields(transfer);
        }
        else
        {
            BinaryReadTransfer transfer(cursor, 0);
            m_Manager->TransferFields(transfer);
        }
        // Moves the current volume away from the stored one, so the 0.25 expected below can only
        // come from OnAfterLoad.
        m_Manager->SetVolume(0.9f);
        m_Manager->OnAfterLoad(1);
        EXPECT_EQ(m_Manager->GetVolume(), 0.25f);
        EXPECT_EQ(AL().alGetFloat(AL_SPEED_OF_SOUND), 500.0f);
        EXPECT_EQ(AL().alGetFloat(AL_DOPPLER_FACTOR), 2.0f);
    }
    // An OpenAL without alSpeedOfSound gets no Doppler effect at all.
    auto speedOfSound = AL().alSpeedOfSound;
    AL().alSpeedOfSound = nullptr;
    m_Manager->OnAfterLoad(1);
    EXPECT_EQ(AL().alGetFloat(AL_DOPPLER_FACTOR), 0.0f);
    // Only what OpenAL receives drops to 0; the manager keeps its loaded factor.
    EXPECT_EQ(m_Manager->GetDopplerFactor(), 2.0f);
    AL().alSpeedOfSound = speedOfSound;
}

TEST_F(AudioManagerTest, PassesGoToTheActiveListenerThenSourcesByInstanceID)
{
    TestSource* a = Keep(new TestSource("a"));
    TestSource* b = Keep(new TestSource("b"));
    TestSource* c = Keep(new TestSource("c"));
    // Registered out of order; IDs count down, so c has the lowest.
    m_Manager->AddSource(a->GetInstanceID());
    m_Manager->AddSource(c->GetInstanceID());
    m_Manager->AddSource(b->GetInstanceID());
    // A repeated registration must not count twice: b appears once in each pass below.
    m_Manager->AddSource(b->GetInstanceID());
    TestListener* first = Keep(new TestListener("first"));
    TestListener* second = Keep(new TestListener("second"));
    EXPECT_EQ(m_Manager->GetActiveListener(), nullptr);
    m_Manager->AddListener(first, first->node);
    m_Manager->AddListener(second, second->node);
    // Each registration updates its listener once; the earliest stays the active one.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"listener:first", "listener:second"}));
    EXPECT_EQ(m_Manager->GetActiveListener(), first);

    gCalls.clear();
    m_Manager->Update();
    m_Manager->FixedUpdate();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"listener:first", "c", "b", "a", "fixed listener:first", "fixed:c",
                                                "fixed:b", "fixed:a"}));

    // The player loop's audio stage reaches the manager.
    gCalls.clear();
    // With the first listener gone, the second becomes active without being registered again.
    m_Manager->RemoveListener(first, first->node);
    m_Manager->RemoveSource(b->GetInstanceID());
    // This source is destroyed without a RemoveSource call, and the next pass must do without it.
    // Erasing it from m_Objects keeps TearDown from deleting it again.
    UnpersistAndDeleteObject(c);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), c));
    UpdateAudio();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"listener:second", "a"}));

    // The listener volume re-applies every source's gains; the stored volume returns after loading.
    gCalls.clear();
    m_Manager->SetVolume(0.5f);
    EXPECT_EQ(m_Manager->GetVolume(), 0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"volumes:a"}));
    // Nothing was loaded in this test, so the stored volume is still the default 1.0 and the 0.5
    // set at run time is dropped.
    m_Manager->OnAfterLoad(1);
    EXPECT_EQ(m_Manager->GetVolume(), 1.0f);
}

TEST_F(AudioManagerTest, PauseRestoresOnlyTheVoicesThatWerePlaying)
{
    TestSource* source = Keep(new TestSource("s"));
    TestSource* other = Keep(new TestSource("o"));
    m_Manager->AddSource(source->GetInstanceID());
    m_Manager->AddSource(other->GetInstanceID());
    AudioClip* clip = ToneClip(2.0f);
    // Four cases: a playing voice, one paused beforehand, one from a second source, and one that
    // no source reports.
    AudioChannel playing, pausedByItself, oneShot, notRegistered;
    for (AudioChannel* voice : {&playing, &pausedByItself, &oneShot, &notRegistered})
    {
        ASSERT_TRUE(voice->Open(clip, false));
        voice->Play();
    }
    pausedByItself.Pause();
    source->voices = {&playing, &pausedByItself};
    other->voices = {&oneShot};
    RenderLoopback(1024);

    SetAudioPaused(true);
    EXPECT_TRUE(m_Manager->GetPause());
    // The voice paused beforehand is absent although its source reports it, because resuming must
    // not start it. The unregistered one is absent because the manager gathers voices through its
    // sources.
    EXPECT_EQ(m_Manager->GetPausedVoices(), (std::set<unsigned>{playing.GetSource(), oneShot.GetSource()}));
    EXPECT_EQ(State(playing), AL_PAUSED);
    EXPECT_EQ(State(oneShot), AL_PAUSED);
    // The manager cannot pause this voice, so only the listener gain of 0 silences it.
    EXPECT_EQ(State(notRegistered), AL_PLAYING);
    EXPECT_EQ(ListenerGain(), 0.0f);
    // Silent while paused, even the voice the manager does not know (once the gain ramp of
    // the change is through).
    RenderLoopback(4096);
    EXPECT_EQ(RMS(RenderLoopback(4096)), 0.0);

    // A voice started while paused is left as it is by the resume.
    AudioChannel startedWhilePaused;
    ASSERT_TRUE(startedWhilePaused.Open(clip, false));
    startedWhilePaused.Play();
    startedWhilePaused.Pause();
    m_Manager->SetPause(false);
    EXPECT_FALSE(m_Manager->GetPause());
    EXPECT_TRUE(m_Manager->GetPausedVoices().empty());
    EXPECT_EQ(State(playing), AL_PLAYING);
    EXPECT_EQ(State(oneShot), AL_PLAYING);
    EXPECT_EQ(State(pausedByItself), AL_PAUSED);
    EXPECT_EQ(State(startedWhilePaused), AL_PAUSED);
    EXPECT_EQ(ListenerGain(), 1.0f);
    RenderLoopback(4096);
    EXPECT_GT(RMS(RenderLoopback(4096)), 0.1);

    // Pausing twice forgets what was playing: the resume restarts nothing.
    m_Manager->SetPause(true);
    m_Manager->SetPause(true);
    EXPECT_TRUE(m_Manager->GetPausedVoices().empty());
    m_Manager->SetPause(false);
    // Both voices were already paused at the second call, so neither was recorded as playing.
    EXPECT_EQ(State(playing), AL_PAUSED);
    EXPECT_EQ(State(oneShot), AL_PAUSED);
}

namespace
{
// A device start that fails at one step, counting what the manager closes.
int gFailAt;
int gClosedDevices, gDestroyedContexts, gProcessed, gUnloads;
// Merely distinct non-null values; the replaced functions never read through them.
ALCdevice* const kFakeDevice = reinterpret_cast<ALCdevice*>(0x1000);
ALCcontext* const kFakeContext = reinterpret_cast<ALCcontext*>(0x2000);

void InstallFailingDevice(int failAt)
{
    // Loading fills the table with real functions, so it must come before the replacements below,
    // and again for each row because cleanup unloads the library.
    LoadOpenAL();
    InstallSeam<AudioDeviceServices>() = GetOpenALAudioDeviceServices();
    // The clean-up lets go of OpenAL through the device services, as of every other library.
    InstallSeam<AudioDeviceServices>().unloadLibrary = [] {
        gUnloads++;
        GetOpenALAudioDeviceServices().unloadLibrary();
    };
    gFailAt = failAt;
    gClosedDevices = gDestroyedContexts = gProcessed = gUnloads = 0;
    OpenALFunctionTable& al = GetOpenAL();
    al.alcOpenDevice = [](const ALCchar*) { return gFailAt == 1 ? nullptr : kFakeDevice; };
    al.alcCreateContext = [](ALCdevice*, const ALCint*) { return gFailAt == 2 ? nullptr : kFakeContext; };
    al.alcMakeContextCurrent = [](ALCcontext* context) -> ALCboolean {
        // A null context means release, a non-null one means activation. Step 4 thus lets the
        // start succeed and fails only at cleanup, while step 3 does the reverse.
        return context == nullptr ? gFailAt != 4 : gFailAt != 3;
    };
    al.alcProcessContext = [](ALCcontext*) { gProcessed++; };
    al.alcDestroyContext = [](ALCcontext*) { gDestroyedContexts++; };
    al.alcCloseDevice = [](ALCdevice*) -> ALCboolean {
        gClosedDevices++;
        return ALC_TRUE;
    };
    al.alcGetContextsDevice = [](ALCcontext*) { return kFakeDevice; };
    al.alcGetError = [](ALCdevice*) -> ALCenum { return gFailAt == 5 ? ALC_INVALID_DEVICE : ALC_NO_ERROR; };
}
} // namespace

// Runs start and cleanup once per row and compares log, counters and open flag. Step 3, for
// example, fails after both device and context exist, so the start itself must destroy one context
// and close one device. The final row repeats a good start after two failed cleanups, showing that
// a device still marked open does not block a new start, and it ends with the device closed.
TEST(AudioDevice, StartAndCleanupFailuresAreReportedOnce)
{
    struct Case
    {
        int failAt;
        const char* startLine;
        bool open;
        int destroyedAtStart, closedAtStart;
        bool cleanupFails;
    };
    const Case cases[] = {
        {1, "Failed OpenAL device initialization\n", false, 0, 0, false},
        {2, "Failed OpenAL context initialization\n", false, 0, 1, false},
        {3, "Failed openal making context active initialization\n", false, 1, 1, false},
        {0, "", true, 0, 0, false},
        {4, "", true, 0, 0, true}, // no context can be made current at cleanup
        {5, "", true, 0, 0, true}, // the device reports an error after the context went
        {0, "", true, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failAt);
        InstallFailingDevice(c.failAt);
        LogCapture log;
        AudioManager::InitializeDevice();
        EXPECT_EQ(log.Text(), c.startLine);
        EXPECT_EQ(AudioManager::IsDeviceOpen(), c.open);
        EXPECT_EQ(AudioManager::IsAudioAvailable(), c.open);
        EXPECT_EQ(gDestroyedContexts, c.destroyedAtStart);
        EXPECT_EQ(gClosedDevices, c.closedAtStart);
        EXPECT_EQ(gProcessed, c.open ? 1 : 0);
        // Drops the start messages so the next check sees only what cleanup logs.
        log.Clear();
        AudioManager::CleanupDevice();
        EXPECT_EQ(log.Contains("OpenAL cleanup failed"), c.cleanupFails) << log.Text();
        if (c.cleanupFails)
        {
            // The logged source location is matched too, so a change to that text fails here even
            // if the failure is still reported.
            EXPECT_TRUE(log.Contains("Runtime/Audio/AudioManager Line: 125")) << log.Text();
        }
        // A failed start leaves nothing to close; a good one closes its device.
        EXPECT_EQ(gClosedDevices - c.closedAtStart, c.open && c.failAt != 4 && c.failAt != 5 ? 1 : 0);
        // OpenAL is unloaded in every case, by the device services.
        EXPECT_EQ(gUnloads, 1);
        EXPECT_FALSE(IsOpenALLoaded());
        // A device that could not be closed stays marked open.
        EXPECT_EQ(AudioManager::IsDeviceOpen(), c.failAt == 4 || c.failAt == 5);
    }
    // Puts the default services back, since the seam is global and later tests would otherwise use
    // the counting unload.
    InstallSeam<AudioDeviceServices>() = GetDefaultAudioDeviceServices();
}
