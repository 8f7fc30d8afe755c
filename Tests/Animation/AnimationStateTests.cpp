#include <gtest/gtest.h>

#include <limits>

#include "Runtime/Animation/AnimationState.h"
#include "Tests/Animation/AnimationTestSupport.h"

namespace
{
using animtest::World;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(WrapAnimationTime, MapsTimesOutsideTheRangeByWrapMode)
{
    struct Case
    {
        double time;
        float start, end;
        int mode;
        float expected;
    };
    const Case cases[] = {
        {0.25, 0, 1, kWrapModeLoop, 0.25f},      // inside: unchanged in every mode
        {2.5, 0, 1, kWrapModeLoop, 0.5f},
        {-0.5, 0, 1, kWrapModeLoop, 0.5f},       // played backwards
        {-0.25, 0, 1, kWrapModeLoop, 0.75f},
        {3.5, 1, 2, kWrapModeLoop, 1.5f},        // a range that does not start at 0
        {1.5, 0, 1, kWrapModePingPong, 0.5f},
        {2.5, 0, 1, kWrapModePingPong, 0.5f},
        {5.0, 0, 1, kWrapModeClampForever, 1.0f},
        {-3.0, 0, 1, kWrapModeOnce, 0.0f},
        {7.0, 0, 1, kWrapModeDefault, 7.0f},     // left to the curves' own infinity modes
        {7.0, 0, 1, 3, 7.0f},
        // An empty range has no period: never a division by zero.
        {2.0, 1, 1, kWrapModeLoop, 1.0f},
        {2.0, 1, 1, kWrapModePingPong, 1.0f},
        {2.0, kInfinity, -kInfinity, kWrapModeLoop, kInfinity}, // a clip without keys
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WrapAnimationTime(c.time, c.start, c.end, c.mode), c.expected)
            << "time " << c.time << " mode " << c.mode;
    // A time far beyond the int range of periods stays finite and inside the range.
    const float far = WrapAnimationTime(1e12, 0, 0.001f, kWrapModeLoop);
    EXPECT_TRUE(far >= 0.0f && far <= 0.001f) << far;
}

class AnimationStateTest : public testing::Test
{
protected:
    // A state playing a one-second clip from time 0.
    AnimationState* MakeState(int wrapMode = kWrapModeLoop)
    {
        AnimationState* state = new AnimationState();
        state->Init("Walk", animtest::MakeMovingClip(world, "Walk"), 0.0, wrapMode);
        state->SetEnabled(true);
        state->SetWeightImmediate(1.0f, false);
        return state;
    }

    World world;
};

TEST_F(AnimationStateTest, FadesKeepTheFasterSpeedTowardsOneTarget)
{
    AnimationState* state = MakeState();
    state->SetWeightImmediate(0.5f, false);

    // Towards the weight it has: finishes in the next update.
    state->FadeTo(0.5f, 2.0f, false);
    EXPECT_FALSE(state->Update(0.001));
    EXPECT_FALSE(state->IsFading());
    EXPECT_FLOAT_EQ(state->GetWeight(), 0.5f);

    state->FadeTo(1.0f, 0.5f, false);
    EXPECT_FLOAT_EQ(state->GetFadeSpeed(), 1.0f);
    state->FadeTo(1.0f, 5.0f, false); // same target, slower: the fast fade goes on
    EXPECT_FLOAT_EQ(state->GetFadeSpeed(), 1.0f);
    state->FadeTo(0.0f, 5.0f, false); // a new target always takes its own speed
    EXPECT_FLOAT_EQ(state->GetFadeSpeed(), -0.1f);

    // A fade that stops the state ends it where the weight crosses the target.
    state->FadeTo(0.0f, 0.25f, true);
    EXPECT_FALSE(state->Update(0.101));
    EXPECT_TRUE(state->Update(0.301));
    EXPECT_FALSE(state->GetEnabled());
    EXPECT_EQ(state->GetWeight(), 0.0f);
    EXPECT_EQ(state->GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(state->GetStoppedWrappedTime(), 0.301f);
    state->ReleaseEngineReference();
}

// A Once state fades out over its auto-fade length ending at the clip's end; without one
// it stops in the first update past the end.
TEST_F(AnimationStateTest, OnceStatesStopAtTheClipsEnd)
{
    AnimationState* state = MakeState(kWrapModeOnce);
    EXPECT_EQ(state->GetStopTime(), 1.0f);
    EXPECT_FALSE(state->Update(0.9));
    EXPECT_TRUE(state->Update(1.1));
    EXPECT_FLOAT_EQ(state->GetStoppedWrappedTime(), 1.0f);

    AnimationState* fading = MakeState(kWrapModeOnce);
    fading->SetAutoFadeLength(0.5f);
    EXPECT_FALSE(fading->Update(0.45));
    EXPECT_FALSE(fading->IsFading());
    EXPECT_FALSE(fading->Update(0.55)); // past end - fade length: the fade-out starts, once
    EXPECT_TRUE(fading->IsFading());
    EXPECT_FLOAT_EQ(fading->GetFadeSpeed(), -2.0f);
    EXPECT_NEAR(fading->GetWeight(), 0.8f, 1e-5);
    EXPECT_FALSE(fading->Update(0.85));
    EXPECT_NEAR(fading->GetWeight(), 0.2f, 1e-5);
    EXPECT_TRUE(fading->Update(1.2));

    // Loop never stops by itself; Default stops at the clamped end only when every curve clamps.
    AnimationState* looping = MakeState(kWrapModeLoop);
    EXPECT_EQ(looping->GetStopTime(), kInfinity);
    EXPECT_FALSE(looping->Update(50.0));
    EXPECT_FLOAT_EQ(looping->GetWrappedTime(), 0.0f);
    looping->SetWrapMode(kWrapModeDefault);
    EXPECT_EQ(looping->GetStopTime(), 1.0f);

    for (AnimationState* s : {state, fading, looping})
        s->ReleaseEngineReference();
}

// Hours into a game a float clock moves in steps of a hundredth of a second or more; the
// interval between two updates is taken in double.
TEST_F(AnimationStateTest, TimeAdvancesByTheExactIntervalLateInTheGame)
{
    const double late = 200000.0; // about 55 hours: a float's step there is 1/64 s
    world.SetTime(late);
    AnimationState* state = new AnimationState();
    state->Init("Walk", animtest::MakeMovingClip(world, "Walk"), 0.0, kWrapModeLoop);
    state->SetEnabled(true);
    EXPECT_EQ(state->GetLastTime(), late);
    state->Update(late + 0.01);
    state->Update(late + 0.02);
    EXPECT_NEAR(state->GetTime(), 0.02f, 1e-6);
    state->ReleaseEngineReference();
}

TEST_F(AnimationStateTest, EnablingRestartsTheClockStoppingRewinds)
{
    AnimationState* state = MakeState();
    state->Update(0.25);
    state->SetEnabled(false);
    world.SetTime(10.0);
    state->SetEnabled(true); // no jump by the ten seconds it was off
    state->Update(10.25);
    EXPECT_FLOAT_EQ(state->GetTime(), 0.5f);
    world.SetTime(20.0);
    state->SetEnabled(true); // already enabled: the clock stays
    EXPECT_EQ(state->GetLastTime(), 10.25);

    state->SetWeight(0.7f);
    state->Stop();
    EXPECT_FALSE(state->GetEnabled());
    EXPECT_EQ(state->GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(state->GetWeight(), 0.7f);
    EXPECT_FALSE(state->IsPendingRemoval()); // not a queued clone

    // A queued clone is marked for removal only when stopped while enabled.
    AnimationState* clone = MakeState();
    clone->MarkQueuedClone();
    clone->SetEnabled(false);
    clone->Stop();
    EXPECT_FALSE(clone->IsPendingRemoval());
    clone->SetEnabled(true);
    clone->Stop();
    EXPECT_TRUE(clone->IsPendingRemoval());
    state->ReleaseEngineReference();
    clone->ReleaseEngineReference();
}

TEST_F(AnimationStateTest, ScriptPropertiesReadTheClipsEnd)
{
    AnimationClip* clip = world.MakeClip("Late");
    AnimationCurve<float> curve = MakeCurve({FKey(1.0f, 0.0f), FKey(4.0f, 1.0f)});
    clip->SetCurve("", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &curve);
    AnimationState* state = new AnimationState();
    state->Init("Late", clip, 0.0, kWrapModeLoop);

    EXPECT_EQ(state->GetLength(), 4.0f); // the last key time, not end minus start
    state->SetTime(2.0f);
    EXPECT_FLOAT_EQ(state->GetNormalizedTime(), 0.5f);
    state->SetNormalizedSpeed(0.5f);
    EXPECT_FLOAT_EQ(state->GetSpeed(), 2.0f);
    EXPECT_FLOAT_EQ(state->GetSyncedSpeed(), 2.0f);
    state->SetSyncedSpeed(3.0f); // a synced layer overrides only the speed in use
    EXPECT_FLOAT_EQ(state->GetSpeed(), 2.0f);

    state->TakeDirtyFlags();
    state->SetLayer(2);
    EXPECT_EQ(state->TakeDirtyFlags(), (UInt32)AnimationState::kLayerDirty);
    state->SetBlendMode(kBlendModeAdditive); // neither re-sorts nor rebinds
    EXPECT_EQ(state->TakeDirtyFlags(), 0u);
    state->ReleaseEngineReference();

    // A clip ending at time 0 gives finite normalised values, never a division by zero.
    AnimationClip* pose = world.MakeClip("Pose");
    AnimationCurve<float> still = MakeCurve({FKey(0.0f, 1.0f)});
    pose->SetCurve("", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &still);
    AnimationState* posed = new AnimationState();
    posed->Init("Pose", pose, 0.0, kWrapModeLoop);
    ASSERT_EQ(posed->GetLength(), 0.0f);
    posed->SetTime(0.5f);
    posed->SetSpeed(2.0f);
    EXPECT_EQ(posed->GetNormalizedTime(), 0.0f);
    EXPECT_EQ(posed->GetNormalizedSpeed(), 0.0f);
    posed->ReleaseEngineReference();
}

TEST_F(AnimationStateTest, ClipChangesReachTheStatesThatPlayIt)
{
    AnimationClip* clip = animtest::MakeMovingClip(world, "Walk");
    AnimationState* a = new AnimationState();
    AnimationState* b = new AnimationState();
    a->Init("A", clip, 0.0, kWrapModeOnce);
    b->Init("B", clip, 0.0, kWrapModeOnce);
    a->TakeDirtyFlags();
    b->TakeDirtyFlags();

    animtest::AddPositionCurve(*clip, "Child", 3.0f);
    for (AnimationState* state : {a, b})
    {
        EXPECT_EQ(state->GetClipRange().second, 3.0f);
        EXPECT_EQ(state->GetStopTime(), 1.0f) << "kept until the wrap mode is set again";
        EXPECT_EQ(state->TakeDirtyFlags(), (UInt32)AnimationState::kRebindDirty);
    }

    // A destroyed clip leaves its states without a clip, asking for a rebind; never active.
    a->SetEnabled(true);
    a->SetWeight(1.0f);
    ASSERT_TRUE(a->IsActive());
    UnpersistAndDeleteObject(clip);
    EXPECT_EQ(a->GetClip(), nullptr);
    EXPECT_EQ(b->GetClip(), nullptr);
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(a->TakeDirtyFlags(), (UInt32)AnimationState::kRebindDirty);
    a->ReleaseEngineReference();
    b->ReleaseEngineReference();
}

// The engine lets go while a script still holds the state: it is detached from clip,
// curves and name, still readable, and goes when the script lets go too.
TEST_F(AnimationStateTest, ReleasedStatesStayReadableForScripts)
{
    AnimationClip* clip = animtest::MakeMovingClip(world, "Walk");
    AnimationState* state = new AnimationState();
    state->Init("Walk", clip, 0.0, kWrapModeLoop);
    state->AllocateCurves(3);
    state->AddMixingTransform(7, true);
    state->SetTime(0.5f);
    state->AddManagedReference();

    state->ReleaseEngineReference();
    EXPECT_EQ(state->GetName(), "");
    EXPECT_EQ(state->GetClip(), nullptr);
    EXPECT_EQ(state->GetCurves(), nullptr);
    EXPECT_TRUE(state->GetMixingTransforms().empty());
    EXPECT_FLOAT_EQ(state->GetTime(), 0.5f);
    EXPECT_TRUE(clip->GetAnimationStateList().IsEmpty());
    state->SetEnabled(true); // acts on its own fields only
    EXPECT_FALSE(state->IsActive());
    state->ReleaseManagedReference(); // deleted here (the address sanitizer sees any later use)
}

TEST_F(AnimationStateTest, MixingTransformsSelectBonesOrSubtrees)
{
    Transform* root = world.Make("Root")->QueryComponent<Transform>();
    Transform* spine = world.Make("Spine", root)->QueryComponent<Transform>();
    Transform* arm = world.Make("Arm", spine)->QueryComponent<Transform>();
    Transform* leg = world.Make("Leg", root)->QueryComponent<Transform>();

    AnimationState* state = MakeState();
    EXPECT_TRUE(state->ShouldMixTransform(*leg)) << "no mixing transforms: every bone";
    state->TakeDirtyFlags();
    state->AddMixingTransform(spine, true);
    EXPECT_EQ(state->TakeDirtyFlags(), (UInt32)AnimationState::kRebindDirty);
    state->AddMixingTransform(spine, false); // already there: keeps the first flag
    state->AddMixingTransform(leg, false);
    EXPECT_TRUE(state->GetMixingTransforms().at(spine->GetInstanceID()));

    EXPECT_TRUE(state->ShouldMixTransform(*spine));
    EXPECT_TRUE(state->ShouldMixTransform(*arm));
    EXPECT_TRUE(state->ShouldMixTransform(*leg));
    EXPECT_FALSE(state->ShouldMixTransform(*root));

    AnimationState* legOnly = MakeState();
    legOnly->AddMixingTransform(leg, false);
    Transform* foot = world.Make("Foot", leg)->QueryComponent<Transform>();
    EXPECT_FALSE(legOnly->ShouldMixTransform(*foot)) << "not recursive: the bone alone";
    state->ReleaseEngineReference();
    legOnly->ReleaseEngineReference();
}
} // namespace
