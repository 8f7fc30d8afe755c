/*
 * Plays clips on an Animation with a hand-set clock and checks what its states, clip list, queue
 * and stored form look like afterwards. Most tests set up through the fixture, start something
 * with Play, CrossFade, Blend or PlayQueued, then call Step with a later time and read weights,
 * times and enabled flags. Nothing advances between steps, so the expected numbers follow from the
 * step times alone. States come into being on demand and go away with their clip or when the game
 * object is deactivated, so tests that look at a released state hold a managed reference to it.
 * The storage tests write an Animation out and read it back, once from bytes and once through a
 * file.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
using animtest::World;

// One animated object with the clips walk, run, wave and hit, hence four states once they exist.
// The states start on the same layer; tests that need a second layer move wave to layer 1 before
// playing.
class Playback : public testing::Test
{
protected:
    void SetUp() override
    {
        animation = world.MakeAnimated();
        for (const char* name : {"walk", "run", "wave"})
            animation->AddClip(*animtest::MakeMovingClip(world, name));
        // Half a second long, so queue tests reach its end within a few steps. The pointer is kept
        // because some tests remove this very clip or add it to a second animation.
        hit = animtest::MakeMovingClip(world, "hit", 0.5f);
        animation->AddClip(*hit);
    }

    // One frame: the time manager's clock and the animation's update.
    void Step(double time)
    {
        // The argument is an absolute time, not a delta: Step(0.25) followed by Step(0.5) advances
        // playback by 0.25. The clock is set first so that the update and anything reading the
        // time manager agree on the frame.
        world.SetTime(time);
        animation->UpdateAnimation(time);
    }
    // Looks the state up anew on each call, because replacing or removing a clip replaces or
    // removes its state. Null when no state has the name.
    AnimationState* State(const char* name) { return animation->GetState(name); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (AnimationState* state : animation->GetStates())
            names.push_back(state->GetName());
        return names;
    }

    World world;
    Animation* animation = nullptr;
    AnimationClip* hit = nullptr;
};

TEST_F(Playback, PlayModeFourStopsTheOtherLayers)
{
    // Without its own layer, wave would stop walk in the first, same-layer Play as well, and the
    // two modes could not be told apart.
    State("wave")->SetLayer(1);
    animation->Play("walk", Animation::kStopSameLayer);
    Step(0.5);
    animation->Play("wave", Animation::kStopSameLayer);
    EXPECT_TRUE(State("walk")->GetEnabled()) << "another layer plays on";
    EXPECT_EQ(State("walk")->GetWeight(), 1.0f);

    animation->Play("wave", Animation::kStopAll);
    EXPECT_FALSE(State("walk")->GetEnabled());
    EXPECT_EQ(State("walk")->GetWeight(), 0.0f);
    // Walk stood at 0.5 after the step, so this shows that being stopped also rewinds it.
    EXPECT_EQ(State("walk")->GetTime(), 0.0f);
    EXPECT_TRUE(State("wave")->GetEnabled());
    EXPECT_EQ(State("wave")->GetWeight(), 1.0f);
}

TEST_F(Playback, CrossFadeFadesTheLayerOutAndTheTargetIn)
{
    State("wave")->SetLayer(1);
    animation->Play("walk", 0);
    animation->Play("wave", 0);
    // Run shares layer 0 with walk, so walk fades out while run fades in; wave on layer 1 is left
    // alone.
    animation->CrossFade("run", 0.3f, 0);
    EXPECT_FLOAT_EQ(State("run")->GetAutoFadeLength(), 0.3f);
    // Half of the 0.3 second fade: run has risen from 0 to 0.5 and walk has dropped from 1 to 0.5.
    Step(0.15);
    EXPECT_NEAR(State("run")->GetWeight(), 0.5f, 1e-5);
    EXPECT_NEAR(State("walk")->GetWeight(), 0.5f, 1e-5);
    EXPECT_TRUE(State("walk")->GetEnabled());
    // Just past the end of the fade, so both weights must have landed exactly on their targets,
    // not merely near them.
    Step(0.31);
    EXPECT_EQ(State("run")->GetWeight(), 1.0f);
    EXPECT_FALSE(State("walk")->GetEnabled()) << "stopped when its weight reached 0";
    EXPECT_EQ(State("walk")->GetWeight(), 0.0f);
    EXPECT_TRUE(State("wave")->GetEnabled());
    EXPECT_EQ(State("wave")->GetWeight(), 1.0f);

    // Blend touches only its target.
    animation->Blend("walk", 0.4f, 0.0f);
    // Blend enables the stopped state at once, but its weight is read only after the next step,
    // where the zero fade length takes it straight to 0.4.
    EXPECT_TRUE(State("walk")->GetEnabled());
    Step(0.32);
    EXPECT_FLOAT_EQ(State("walk")->GetWeight(), 0.4f);
    EXPECT_EQ(State("run")->GetWeight(), 1.0f);
}

TEST_F(Playback, PlayContinuesARunningStateAndRestartsAStoppedOne)
{
    animation->Play("walk", 0);
    Step(0.25);
    Step(0.5);
    // Walk is already running, so this call must not rewind it: the time goes on from 0.5 to 0.75
    // in the next step. A restart here would give 0.25.
    animation->Play("walk", 0);
    Step(0.75);
    EXPECT_FLOAT_EQ(State("walk")->GetTime(), 0.75f);
    EXPECT_TRUE(animation->IsPlaying("walk"));

    animation->Stop();
    EXPECT_FALSE(animation->IsPlaying());
    // Stopped at 0.75, walk now begins from zero, so the step to 1.0 leaves it at 1.0 - 0.75 =
    // 0.25.
    animation->Play("walk", 0);
    Step(1.0);
    EXPECT_FLOAT_EQ(State("walk")->GetTime(), 0.25f);
    animation->Rewind("walk");
    EXPECT_EQ(State("walk")->GetTime(), 0.0f);
}

TEST_F(Playback, QueuedClonesPlayOneAfterTheOther)
{
    // A queued play waits until its layer is free, so the clip has to stop by itself at its end
    // for the second clone to get its turn.
    animation->SetWrapMode(kWrapModeOnce);
    // Each call makes a state of its own. Both clones carry the same name, so the test keeps the
    // pointers; a lookup by name could not tell them apart.
    AnimationState* first = animation->PlayQueued("hit", Animation::kCompleteOthers, 0);
    AnimationState* second = animation->PlayQueued("hit", Animation::kCompleteOthers, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->GetName(), "hit - Queued Clone");
    EXPECT_EQ(second->GetName(), "hit - Queued Clone");
    EXPECT_TRUE(first->IsQueuedClone());
    // A script holds both, to see them after the animation let them go.
    first->AddManagedReference();
    second->AddManagedReference();

    Step(0.1); // the layer is free: the first starts, the second waits for it
    EXPECT_TRUE(first->GetEnabled());
    EXPECT_FALSE(second->GetEnabled());
    Step(0.4);
    // The clone started in the step at 0.1, not when it was queued, so its time is 0.4 - 0.1 =
    // 0.3.
    EXPECT_FLOAT_EQ(first->GetTime(), 0.3f);
    Step(0.7); // past the clip's end: the first stops and goes, the second starts
    EXPECT_EQ(first->GetClip(), nullptr) << "released by the animation";
    EXPECT_TRUE(second->GetEnabled());
    // The four states of the fixture plus the second clone; the first has left the list.
    EXPECT_EQ(animation->GetStateCount(), 5);
    // The second clone started at 0.7 and so stands at 0.3 here. At 1.3 it would be at 0.6, past
    // the 0.5 second clip, and is released like the first.
    Step(1.0);
    EXPECT_FLOAT_EQ(second->GetTime(), 0.3f);
    Step(1.3);
    EXPECT_EQ(second->GetClip(), nullptr);
    EXPECT_EQ(animation->GetStateCount(), 4);
    EXPECT_TRUE(animation->GetQueuedPlays().empty());
    // Balances the references taken above. The states are not to be touched after this, since the
    // animation has already let them go.
    first->ReleaseManagedReference();
    second->ReleaseManagedReference();
}

TEST_F(Playback, QueuedPlaysWaitForTheirLayerOrTheWholeAnimation)
{
    State("wave")->SetLayer(1);
    animation->Play("walk", 0);
    // The play mode decides what a queued play waits for: kStopAll waits for the whole animation,
    // mode 0 only for the state's own layer. The clones are on layer 1 like wave itself.
    AnimationState* all = animation->PlayQueued("wave", Animation::kCompleteOthers, Animation::kStopAll);
    AnimationState* layer = animation->PlayQueued("wave", Animation::kCompleteOthers, 0);
    AnimationState* now = animation->PlayQueued("run", Animation::kPlayNow, 0);
    EXPECT_TRUE(now->GetEnabled()) << "another queue mode starts at once";
    // The run clone started in mode 0 on layer 0, which stopped walk in the same call, without a
    // step.
    EXPECT_FALSE(State("walk")->GetEnabled());

    animation->Play("walk", 0); // layer 0 plays again
    Step(0.1);
    EXPECT_FALSE(all->GetEnabled()) << "mode 4 waits while anything plays";
    EXPECT_TRUE(layer->GetEnabled()) << "its layer (1) was free";
    // Only the kStopAll entry is left. It was queued first, yet it did not hold back the later
    // entry whose layer was free.
    EXPECT_EQ(animation->GetQueuedPlays().size(), 1u);

    // Stop does not cancel queued plays: they start in the next update.
    animation->Stop();
    // Stop ended both walk and the wave clone on layer 1, so the kStopAll entry finds nothing
    // playing and starts.
    Step(0.2);
    EXPECT_TRUE(all->GetEnabled());
    EXPECT_TRUE(animation->GetQueuedPlays().empty());
}

// A queued play whose state the animation let go is never started or read.
TEST_F(Playback, StaleQueuedPlaysAreDroppedWithTheirState)
{
    // Keeps layer 0 busy, so both plays queued next stay in the queue until the test is done with
    // them.
    animation->Play("walk", 0);
    animation->PlayQueued("hit", Animation::kCompleteOthers, 0);
    animation->PlayQueued("run", Animation::kCompleteOthers, 0);
    ASSERT_EQ(animation->GetQueuedPlays().size(), 2u);
    animation->RemoveClip(*hit); // takes the hit clone with it
    ASSERT_EQ(animation->GetQueuedPlays().size(), 1u);
    // The entry for run has to survive the removal of its neighbour, and its state must still be
    // readable.
    EXPECT_EQ(animation->GetQueuedPlays().front().state->GetName(), "run - Queued Clone");
    animation->Stop();
    // With walk stopped, the remaining entry starts. The clone is found under its full clone name,
    // not under run.
    Step(0.1);
    EXPECT_TRUE(animation->IsPlaying("run - Queued Clone"));

    animation->PlayQueued("walk", Animation::kCompleteOthers, 0);
    // Deactivating releases all states, clones included, so the queue must be emptied with them or
    // it would point at released states.
    animation->GetGameObject()->Deactivate();
    EXPECT_TRUE(animation->GetQueuedPlays().empty());
    EXPECT_TRUE(animation->GetStates().empty());
    animation->GetGameObject()->Activate();
    // No expectation follows: the update only has to run through after reactivation without
    // reaching for the dropped clone.
    Step(0.2);
}

TEST_F(Playback, UnknownNamesAreReported)
{
    LogCapture log;
    // The result does not tell whether the name was found: Play returns true here, PlayQueued
    // returns null, and the log carries the message once for each of the three calls.
    EXPECT_TRUE(animation->Play("fly", 0));
    EXPECT_EQ(animation->PlayQueued("fly", 0, 0), nullptr);
    animation->Blend("fly", 1.0f, 0.3f);
    EXPECT_EQ(log.Count("The animation state fly could not be played because it couldn't be found!\nPlease "
                        "attach the an animation clip with name fly or call this function only for existing "
                        "animations."),
              3u)
        << log.Text();

    // A state of another animation is refused.
    Animation* other = world.MakeAnimated("Other");
    // Both animations now have a state called hit made from the same clip. The refusal therefore
    // depends on which animation the state belongs to, not on its name.
    other->AddClip(*hit);
    log.Clear();
    EXPECT_EQ(animation->QueueCrossFadeState(*other->GetState("hit"), 0, 0, 0), nullptr);
    EXPECT_TRUE(log.Contains("The animation state hit could not be played because it is not attached to the "
                             "animation component!\nYou have to provide an animation state that is attached to "
                             "the same animation component."))
        << log.Text();
    // Stop and Rewind with an unknown name just have to return; their log output is not checked.
    animation->Stop("fly");
    animation->Rewind("fly");
    EXPECT_FALSE(animation->IsPlaying("fly"));
}

TEST_F(Playback, AddClipUsesCopiesCropsAndReplacesByName)
{
    AnimationClip* jump = world.MakeClip("jump");
    // Frame numbers passed to AddClip are turned into seconds with this rate: at 10 frames per
    // second, frames 0 to 5 make 0.5 seconds.
    jump->SetSampleRate(10.0f);
    animtest::AddPositionCurve(*jump, "", 2.0f);

    animation->AddClip(*jump); // own name, whole clip: the clip itself
    EXPECT_EQ(animation->GetClips().back().GetInstanceID(), jump->GetInstanceID());
    EXPECT_EQ(State("jump")->GetClip(), jump);

    // INT_MIN to INT_MAX stands for the whole clip, so the copy is made for the name alone and
    // keeps the full 2 seconds.
    animation->AddClip(*jump, "leap", INT_MIN, INT_MAX, false); // another name: a copy
    AnimationClip* leap = State("leap")->GetClip();
    ASSERT_NE(leap, nullptr);
    // AddClip created this copy, so the test hands it to the world, as it does with the other
    // copies below.
    world.Own(leap);
    EXPECT_NE(leap, jump);
    EXPECT_EQ(leap->GetName(), "leap");
    EXPECT_EQ(leap->GetRange().second, 2.0f);

    animation->AddClip(*jump, "hop", 0, 5, false); // a frame range: a cropped copy
    AnimationClip* hop = State("hop")->GetClip();
    ASSERT_NE(hop, nullptr);
    world.Own(hop);
    EXPECT_FLOAT_EQ(hop->GetRange().second, 0.5f);

    // The same name again replaces the list entry and the state.
    const int clipCount = animation->GetClipCount();
    // The reference keeps the old state alive past its replacement. That allows reading its clip
    // afterwards, and it keeps the new state from landing at the same address, which would defeat
    // the pointer comparison.
    AnimationState* oldHop = State("hop");
    oldHop->AddManagedReference();
    animation->AddClip(*jump, "hop", 0, 10, false);
    EXPECT_EQ(animation->GetClipCount(), clipCount);
    EXPECT_NE(State("hop"), oldHop);
    EXPECT_EQ(oldHop->GetClip(), nullptr);
    world.Own(State("hop")->GetClip());
    // Frames 0 to 10 at 10 per second: the state uses the new 1 second crop, not the earlier one
    // of 0.5 seconds.
    EXPECT_FLOAT_EQ(State("hop")->GetClipRange().second, 1.0f);
    oldHop->ReleaseManagedReference();

    // Removing a clip that is not attached changes nothing; removing by name takes list
    // entry and state.
    const int stateCount = animation->GetStateCount();
    animation->RemoveClip(*world.MakeClip("stray"));
    EXPECT_EQ(animation->GetStateCount(), stateCount);
    animation->RemoveClip("leap");
    EXPECT_EQ(State("leap"), nullptr);
    // The list held seven clips, four from the fixture plus jump, leap and hop. Replacing hop kept
    // it at seven, and removing leap makes it six.
    EXPECT_EQ(animation->GetClipCount(), clipCount - 1);
}

TEST(AnimationClips, AddClipBeforeTheStatesExistOnlyListsIt)
{
    World world;
    Animation* animation = world.MakeAnimated();
    animation->AddClip(*animtest::MakeMovingClip(world, "walk"));
    EXPECT_TRUE(animation->GetStates().empty());
    EXPECT_FALSE(animation->GetManagerNode().IsInList()) << "no states: not in the manager's lists";
    EXPECT_EQ(animation->GetClipCount(), 1);
    // Asking for a state builds the states from the clip list, and that is what enters the
    // animation in the manager's list, as the next line checks.
    EXPECT_NE(animation->GetState("walk"), nullptr);
    EXPECT_TRUE(animation->GetManagerNode().IsInList());
}

TEST(AnimationClips, AnimatePhysicsMovesTheAnimationBetweenTheManagersLists)
{
    World world;
    Animation* animation = world.MakeAnimated();
    animation->AddClip(*animtest::MakeMovingClip(world, "walk"));
    // Playing creates the states; before that the animation would be in neither list.
    animation->Play("walk", 0);
    EXPECT_EQ(world.manager->GetAnimations(false).First(), &animation->GetManagerNode());
    // Takes effect at once on a listed animation: the node leaves one list and enters the other,
    // so it is not updated twice.
    animation->SetAnimatePhysics(true);
    EXPECT_EQ(world.manager->GetAnimations(true).First(), &animation->GetManagerNode());
    EXPECT_TRUE(world.manager->GetAnimations(false).IsEmpty());

    // Disabled, deactivated or culled: in no list.
    animation->SetEnabled(false);
    EXPECT_FALSE(animation->GetManagerNode().IsInList());
    animation->SetEnabled(true);
    EXPECT_TRUE(animation->GetManagerNode().IsInList());
    animation->GetGameObject()->Deactivate();
    EXPECT_FALSE(animation->GetManagerNode().IsInList());
}

// The stored form: the Behaviour's fields, then the clips, wrap mode and the two flags, with
// the old name of the physics flag still read.
TEST(AnimationStorage, StoredFormAndTheOldPhysicsFlagName)
{
    // No World is made in this test, so the class registration has to be asked for here before the
    // type tree is built.
    animtest::InitializeClassesOnce();
    Animation source;
    TypeTree tree;
    BuildClassTypeTree(source, tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    EXPECT_EQ(DescribeTreeWithMetaFlags(tree), "Base Animation 0\n"
                                               "  m_GameObject PPtr<GameObject> 97\n"
                                               "    m_FileID SInt32 97\n"
                                               "    m_PathID SInt32 97\n"
                                               "  m_Enabled bool 1\n"
                                               "  m_Animation PPtr<AnimationClip> 2048\n"
                                               "    m_FileID SInt32 2049\n"
                                               "    m_PathID SInt32 2049\n"
                                               "  m_Animations vector 2048\n"
                                               "    Array Array 2048\n"
                                               "      size SInt32 2048\n"
                                               "      data PPtr<AnimationClip> 2048\n"
                                               "        m_FileID SInt32 2049\n"
                                               "        m_PathID SInt32 2049\n"
                                               "  m_WrapMode int 2048\n"
                                               "  m_PlayAutomatically bool 2048\n"
                                               "  m_AnimatePhysics bool 0\n");

    // Each setting is changed before saving so that the values read back can be told from those of
    // a fresh object.
    source.SetAnimatePhysics(true);
    source.SetWrapMode(kWrapModePingPong);
    source.SetPlayAutomatically(false);
    source.SetClipInstanceID(1234);
    std::vector<UInt8> bytes;
    SaveObjectToBytes(source, bytes, 0);
    // Game object, enabled, clip, empty list, wrap mode, two flags: no padding.
    EXPECT_EQ(bytes.size(), 8u + 1 + 8 + 4 + 4 + 1 + 1);

    // Only the name in the tree changes; the bytes stay as written. Loading by name then meets the
    // old field name and must still fill the physics flag.
    for (TypeTree::iterator it = tree.m_Children.begin(); it != tree.m_Children.end(); ++it)
        if (it->m_Name == "m_AnimatePhysics")
            it->m_Name = "m_PlayFixedFrameRate";
    Animation read;
    LoadObjectFromBytesByName(read, bytes, tree, 0);
    EXPECT_TRUE(read.GetAnimatePhysics());
    EXPECT_EQ(read.GetWrapMode(), kWrapModePingPong);
    EXPECT_FALSE(read.GetPlayAutomatically());
    EXPECT_EQ(read.GetClipInstanceID(), 1234);
}

// A loaded animation on an active game object plays its default clip on every layer, after
// adding it to its clips when it is missing there.
TEST(AnimationStorage, TheDefaultClipPlaysOnLoad)
{
    World world;
    TempFolder temp("animation");
    {
        GameObject* go = world.Make("Dancer", nullptr, {"Transform", "Animation"});
        Animation* animation = go->QueryComponent<Animation>();
        AnimationClip* clip = animtest::MakeMovingClip(world, "dance");
        // Sets the default clip without adding it to the clip list, so the saved list is empty and
        // the count of 1 after loading shows that the load added it.
        animation->SetClip(clip);
        animation->SetWrapMode(kWrapModeLoop);
        DataFileWriter writer;
        // The numbers are the objects' ids within the file; the lookups below ask for 3, the
        // animation, and 4, the clip.
        writer.AddObject(*go, 1);
        writer.AddObject(*go->QueryComponent<Transform>(), 2);
        writer.AddObject(*animation, 3);
        writer.AddObject(*clip, 4);
        ASSERT_TRUE(writer.WriteToFile(JoinPath(temp.Path(), "level")));
    }
    PersistentManager* files = new PathNamePersistentManager(temp.Path(), 0, 2);
    // Installed before the first ResolveInstanceID, so that resolving an id can bring the object
    // in from the file.
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    Animation* loaded = dynamic_object_cast<Animation>(ResolveInstanceID(files->FindOrAllocateInstanceID("level", 3)));
    Object* loadedClip = ResolveInstanceID(files->FindOrAllocateInstanceID("level", 4));
    if (loaded != nullptr)
    {
        EXPECT_EQ(loaded->GetClipCount(), 1);
        AnimationState* state = loaded->GetState("dance");
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->GetClip(), loadedClip);
        EXPECT_TRUE(state->GetEnabled());
        EXPECT_EQ(state->GetWeight(), 1.0f);
        EXPECT_EQ(state->GetWrapMode(), kWrapModeLoop);
        EXPECT_TRUE(loaded->GetManagerNode().IsInList());
        // Deleting the game object takes its components along, but the clip is an object of its
        // own and is deleted separately below.
        UnpersistAndDeleteObject(loaded->GetGameObject());
    }
    UnpersistAndDeleteObject(loadedClip);
    delete files;
    // Checked last so that the clean-up above also runs when loading failed. The pointer is only
    // compared here, as its object is already deleted.
    ASSERT_NE(loaded, nullptr);
}
} // namespace
