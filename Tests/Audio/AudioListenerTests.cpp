#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
class AudioListenerTest : public AudioWorldTest
{
protected:
    // Added to a game object already in place, as a script adds one at run time: it
    // registers where it stands.
    AudioListener* MakeListener(const char* name, const Vector3f& position, Transform* parent = nullptr)
    {
        GameObject* go = Make(name, position, {});
        if (parent != nullptr)
            go->QueryComponent<Transform>()->SetParent(parent);
        return static_cast<AudioListener*>(GameObjectUtility::AddComponentByName(*go, "AudioListener", nullptr));
    }
};

const float kHalfPi = 1.5707964f;
} // namespace

TEST_F(AudioListenerTest, StoredFormIsTheBehaviourOnly)
{
    AudioListener* listener = MakeListener("ear", Vector3f());
    TypeTree tree;
    BuildClassTypeTree(*listener, tree, 0);
    EXPECT_EQ(tree.m_Type, "AudioListener");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_Enabled");
}

// The active listener is the earliest registered: a later one moves OpenAL's listener once,
// when it registers, and the next update gives it back to the first.
TEST_F(AudioListenerTest, TheFirstListenerStaysInControl)
{
    AudioListener* first = MakeListener("first", Vector3f(1.0f, 0.0f, 2.0f));
    ExpectVectorNear(ListenerVector(AL_POSITION), Vector3f(1.0f, 0.0f, -2.0f));
    AudioListener* second = MakeListener("second", Vector3f(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_Manager->GetActiveListener(), first);
    ExpectVectorNear(ListenerVector(AL_POSITION), Vector3f(5.0f, 0.0f, 0.0f));
    Frame();
    ExpectVectorNear(ListenerVector(AL_POSITION), Vector3f(1.0f, 0.0f, -2.0f));
    // Without the first, the second takes over.
    first->SetEnabled(false);
    EXPECT_EQ(m_Manager->GetActiveListener(), second);
    Frame();
    ExpectVectorNear(ListenerVector(AL_POSITION), Vector3f(5.0f, 0.0f, 0.0f));
    // A listener destroyed while registered leaves the list.
    UnpersistAndDeleteObject(second->GetGameObject());
    EXPECT_EQ(m_Manager->GetActiveListener(), nullptr);
    Frame();
}

// A listener made at run time measures its first velocity from the origin; moves after that
// give its velocity.
TEST_F(AudioListenerTest, VelocityPerFrame)
{
    struct Case
    {
        Vector3f at;
        Vector3f firstVelocity;
    };
    // 10 units in a 0.02 s frame is 500 units per second; 100 units is a jump.
    for (const Case& c : {Case{Vector3f(10.0f, 0.0f, 0.0f), Vector3f(500.0f, 0.0f, 0.0f)},
                          Case{Vector3f(0.0f, 0.0f, 100.0f), Vector3f()}})
    {
        AudioListener* listener = MakeListener("made", c.at);
        ExpectVectorNear(ListenerVector(AL_VELOCITY), c.firstVelocity);
        listener->GetGameObject()->QueryComponent<Transform>()->SetPosition(c.at + Vector3f(0.0f, 0.0f, 0.1f));
        Frame();
        ExpectVectorNear(ListenerVector(AL_VELOCITY), Vector3f(0.0f, 0.0f, -5.0f));
        EXPECT_EQ(listener->GetVelocityUpdateMode(), kVelocityUpdatePerFrame);
        listener->SetEnabled(false);
    }
}

// The listener's turn reaches OpenAL as its orientation, so what is on its right is heard on
// the right: turned around, a source on the world's right side is heard on the left.
TEST_F(AudioListenerTest, OrientationDecidesLeftAndRight)
{
    AudioListener* listener = MakeListener("ear", Vector3f());
    Transform* transform = listener->GetGameObject()->QueryComponent<Transform>();
    Vector3f forward, up;
    ListenerOrientation(forward, up);
    ExpectVectorNear(forward, Vector3f(0.0f, 0.0f, -1.0f));
    ExpectVectorNear(up, Vector3f(0.0f, 1.0f, 0.0f));
    transform->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), kHalfPi));
    Frame();
    ListenerOrientation(forward, up);
    ExpectVectorNear(forward, Vector3f(1.0f, 0.0f, 0.0f));
    ExpectVectorNear(up, Vector3f(0.0f, 1.0f, 0.0f));

    AudioSource* source = MakeSource("right", Vector3f(3.0f, 0.0f, 0.0f));
    source->SetPlayOnAwake(false);
    source->SetClip(ToneClip(2.0f));
    source->Play();
    struct Case
    {
        float turn;
        bool heardOnTheRight;
    };
    for (const Case& c : {Case{0.0f, true}, Case{2.0f * kHalfPi, false}})
    {
        SCOPED_TRACE(c.turn);
        transform->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), c.turn));
        Frame();
        // Past the gain ramp of the change.
        RenderLoopback(8192);
        const std::vector<float> out = RenderLoopback(8192);
        const double left = RMS(StereoChannel(out, 0)), right = RMS(StereoChannel(out, 1));
        EXPECT_GT(c.heardOnTheRight ? right : left, 4.0 * (c.heardOnTheRight ? left : right))
            << "left " << left << " right " << right;
    }
}

// A real level switch: a kept game object's source plays on through it with the same voice,
// a source of the old scene goes silent with it, and the listener the new level loads starts
// at rest where it stands.
TEST_F(AudioListenerTest, ALevelSwitchKeepsAKeptSourcePlayingAndLoadsAListenerAtRest)
{
    InitializeManagerClassIDs(GetManagerTable());
    TempFolder folder("audio-level");
    const std::string dataFolder = GetPlayerDataFolder();
    SetPlayerDataFolder(folder.Path());
    PersistentManager* persistent = new PathNamePersistentManager(folder.Path(), 2, 0);
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    BuildSettings* settings = new BuildSettings();
    settings->SetLevels({"Assets/First.scene", "Assets/Second.scene"});
    settings->OnAfterLoad(0);
    SetManagerByIndex(ManagerTable::kBuildSettings, settings);
    {
        DataFileWriter writer;
        GameObject* ear = Make("Ear", Vector3f(10.0f, 0.0f, 4.0f), {"AudioListener"});
        writer.AddObject(*ear, 1);
        writer.AddObject(*ear->QueryComponent<Transform>(), 2);
        writer.AddObject(*ear->QueryComponent<AudioListener>(), 3);
        ASSERT_TRUE(writer.WriteToFile(JoinPath(folder.Path(), "level0")));
        UnpersistAndDeleteObject(ear);
    }

    AudioSource* radio = MakeSource("Radio");
    AudioSource* jukebox = MakeSource("Jukebox", Vector3f(0.0f, 0.0f, 1.0f));
    radio->SetLoop(true);
    radio->SetClip(ToneClip(0.5f, 440.0f));
    radio->Play();
    jukebox->SetLoop(true);
    jukebox->SetClip(ToneClip(0.5f, 1320.0f));
    jukebox->Play();
    const unsigned radioVoice = radio->GetMainVoice().GetSource();
    const unsigned jukeboxVoice = jukebox->GetMainVoice().GetSource();
    const SInt32 radioID = radio->GetInstanceID();
    const SInt32 jukeboxID = jukebox->GetInstanceID();
    MarkDontDestroyOnLoad(radio->GetGameObject());
    // The managers the switch makes for the new level go again at the end, and the slots get
    // this test's managers back: later tests of the process must not meet them.
    std::vector<SInt32> managersBefore;
    Object::FindAllDerivedObjects(ClassID_GameManager, &managersBefore);
    std::vector<SInt32> saved(ManagerTable::kManagerCount, 0);
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        if (GameManager* manager = GetManagerByIndex(slot))
            saved[slot] = manager->GetInstanceID();
    // What OpenAL hears is set by the last listener update: somewhere else entirely.
    const ALfloat origin[3] = {0.0f, 0.0f, 0.0f};
    AL().alListenerfv(AL_POSITION, origin);
    AL().alListenerfv(AL_VELOCITY, origin);

    PlayerLoadLevelByIndex(1);
    {
        LogCapture log;
        PlayerExecutePendingLevelLoad();
        EXPECT_EQ(log.Text(), "");
    }
    ASSERT_EQ(InstanceIDToObject(radioID), radio);
    EXPECT_EQ(InstanceIDToObject(jukeboxID), nullptr);
    EXPECT_TRUE(radio->IsPlaying());
    EXPECT_EQ(radio->GetMainVoice().GetSource(), radioVoice);
    EXPECT_NE(radio->GetClip(), nullptr) << "the clip it plays goes with it";
    EXPECT_EQ(AL().alIsSource(jukeboxVoice), AL_FALSE);

    std::vector<Object*> listeners;
    Object::FindAllDerivedObjectPointers(ClassID_AudioListener, &listeners);
    ASSERT_EQ(listeners.size(), 1u);
    AudioListener* loaded = static_cast<AudioListener*>(listeners[0]);
    EXPECT_EQ(m_Manager->GetActiveListener(), loaded);
    ExpectVectorNear(ListenerVector(AL_POSITION), Vector3f(10.0f, 0.0f, -4.0f));
    ExpectVectorNear(ListenerVector(AL_VELOCITY), Vector3f());
    Frame();
    ExpectVectorNear(ListenerVector(AL_VELOCITY), Vector3f());

    // The kept source is still heard, the old scene's is not.
    RenderLoopback(4096);
    const std::vector<float> out = MonoMix(RenderLoopback(8192));
    EXPECT_GT(ToneEnergy(out.data(), out.size(), kTestRate, 440.0f), 1e-4);
    // (Only the 440 Hz tone's own spread reaches 1320 Hz.)
    EXPECT_LT(ToneEnergy(out.data(), out.size(), kTestRate, 1320.0f),
              1e-4 * ToneEnergy(out.data(), out.size(), kTestRate, 440.0f));

    UnpersistAndDeleteObject(loaded->GetGameObject());
    std::vector<SInt32> managersAfter;
    Object::FindAllDerivedObjects(ClassID_GameManager, &managersAfter);
    for (SInt32 id : managersAfter)
        if (std::find(managersBefore.begin(), managersBefore.end(), id) == managersBefore.end())
            UnpersistAndDeleteObject(InstanceIDToObject(id));
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        SetManagerByIndex(slot, dynamic_object_cast<GameManager>(InstanceIDToObject(saved[slot])));
    SetManagerByIndex(ManagerTable::kBuildSettings, nullptr);
    UnpersistAndDeleteObject(settings);
    delete persistent;
    SetPlayerDataFolder(dataFolder);
    ResetPlayerLevelState();
}
