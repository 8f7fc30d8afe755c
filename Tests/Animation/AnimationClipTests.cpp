/*
 * Pins down how an AnimationClip files curves into its rotation, position, scale and float lists,
 * and what follows when those lists change. Curves mostly enter through SetCurve, which picks a
 * list from the attribute name; the tests then read the lists back and compare key counts, values
 * and ranges. A PlayingState attached to the clip acts as the listener: it must exist before the
 * change under test, and asking it clears its answer. Several tests run a table of steps on one
 * clip, so the expected numbers in a row depend on the rows before it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/NewAnimationTrack.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Animation/CurveTestSupport.h"
#include "Tests/Common/MathMatchers.h"

namespace
{
// A range of (kInf, -kInf) means "no keys". Taking the minimum and maximum against it leaves the
// other range as it is, so empty curves can be merged without a special case.
constexpr float kInf = std::numeric_limits<float>::infinity();

// An animation state playing a clip, as an Animation holds it. Notified() tells whether the
// clip told it about a change since the last call (it then asks its owner for a rebind).
class PlayingState
{
public:
    // Takes the reference before Init so that the state is held from the start. The flags raised
    // up to this point are then taken away, so the first Notified() reports only what happened
    // after construction.
    explicit PlayingState(AnimationClip* clip) : m_State(new AnimationState())
    {
        m_State->AddEngineReference();
        m_State->Init("state", clip, 0.0, kWrapModeDefault);
        m_State->TakeDirtyFlags();
    }
    // Gives back the one reference the constructor took. Copying is deleted because two wrappers
    // around one state would release it twice.
    ~PlayingState() { m_State->ReleaseEngineReference(); }
    PlayingState(const PlayingState&) = delete;
    PlayingState& operator=(const PlayingState&) = delete;

    // TakeDirtyFlags empties the whole set, so a second call without a change in between answers
    // false, and flags other than the rebind one are dropped with it.
    bool Notified() { return (m_State->TakeDirtyFlags() & AnimationState::kRebindDirty) != 0; }
    AnimationState& operator*() { return *m_State; }
    AnimationState* operator->() { return m_State; }

private:
    AnimationState* m_State;
};

class AnimationClipTest : public testing::Test
{
};
} // namespace

TEST_F(AnimationClipTest, RangesWalkEveryCurve)
{
    AnimationClip clip;
    EXPECT_EQ(clip.GetSampleRate(), 60.0f);
    EXPECT_EQ(clip.GetRange(), std::make_pair(kInf, -kInf));
    EXPECT_EQ(clip.GetClampedRange(), std::make_pair(kInf, -kInf));

    // A null curve means removal. With no such record in the clip this adds nothing, so the ranges
    // below come from the light curve alone: keys at 0.5 and 2.
    clip.SetCurve("", 114, PPtr<MonoScript>(), "speed", nullptr);
    const AnimationCurve<float> c = MakeCurve({FKey(0.5f, 1.0f), FKey(2.0f, 3.0f)});
    clip.SetCurve("", ClassID_Light, PPtr<MonoScript>(), "m_Intensity", &c);
    EXPECT_EQ(clip.GetRange(), std::make_pair(0.5f, 2.0f));
    EXPECT_EQ(clip.GetClampedRange(), std::make_pair(0.5f, 2.0f));

    // The float list is edited in place. Only the side after the last key now repeats, so the
    // clamped range opens at its end, while its start stays at the first key, 0.5.
    clip.GetFloatCurves()[0].curve.SetPostInfinity(kInternalRepeat);
    EXPECT_EQ(clip.GetClampedRange(), std::make_pair(0.5f, kInf));

    // Curves of every list count; curves without keys leave the range alone.
    PlayingState state(&clip);
    AnimationCurve<Vector3f> position;
    position.SetKeys({Keyframe<Vector3f>(-1.0f, Vector3f()), Keyframe<Vector3f>(1.0f, Vector3f())});
    clip.AddPositionCurve(position, "Arm");
    clip.AddRotationCurve(AnimationCurve<Quaternionf>(), "Leg");
    AnimationCurve<Vector3f> scale;
    scale.SetKeys({Keyframe<Vector3f>(0.0f, Vector3f()), Keyframe<Vector3f>(4.0f, Vector3f())});
    clip.AddScaleCurve(scale, "Arm");
    // Merged over the lists: the start is min(0.5, -1, 0) = -1 and the end is max(2, 1, 4) = 4.
    // The "Leg" rotation has no keys and does not take part. The clamped end stays infinite
    // because of the repeating float curve.
    EXPECT_EQ(clip.GetRange(), std::make_pair(-1.0f, 4.0f));
    EXPECT_EQ(clip.GetClampedRange(), std::make_pair(-1.0f, kInf));
    EXPECT_FALSE(state.Notified()) << "adding records notifies nobody";
}

TEST_F(AnimationClipTest, TransformComponentsMergeIntoOneRecordPerPath)
{
    AnimationClip clip;
    const AnimationCurve<float> y = MakeCurve({FKey(0.0f, 1.0f, 0.5f, 0.5f), FKey(1.0f, 2.0f)}, kInternalRepeat,
                                              kInternalPingPong);
    clip.SetCurve("Arm", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.y", &y);
    ASSERT_EQ(clip.GetPositionCurves().size(), 1u);
    // This reference points into the clip's position list and is read until the end of the test,
    // so no step in between may add a second position record: growing the list could move its
    // elements.
    const AnimationClip::Vector3Curve& arm = clip.GetPositionCurves()[0];
    EXPECT_EQ(arm.path, "Arm");
    ASSERT_EQ(arm.curve.GetKeyCount(), 2);
    // Only y was given, so the new record fills x and z with 0, in the values and in the slopes.
    EXPECT_TRUE(NearVec(arm.curve.GetKey(0).value, Vector3f(0, 1, 0)));
    EXPECT_TRUE(NearVec(arm.curve.GetKey(0).outSlope, Vector3f(0, 0.5f, 0)));
    EXPECT_EQ(arm.curve.GetPreInfinity(), kInternalRepeat);
    EXPECT_EQ(arm.curve.GetPostInfinity(), kInternalPingPong);

    // Another component with other key times adds keys; the record keeps its modes.
    const AnimationCurve<float> x = MakeCurve({FKey(0.5f, 4.0f), FKey(1.0f, 5.0f)});
    clip.SetCurve("Arm", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &x);
    ASSERT_EQ(clip.GetPositionCurves().size(), 1u);
    // The key times are now the union 0, 0.5 and 1. Both curves have a key at time 1, which is
    // shared: x is 5 from the new curve and y is still 2 from the first.
    ASSERT_EQ(arm.curve.GetKeyCount(), 3);
    EXPECT_EQ(arm.curve.GetKey(2).value, Vector3f(5, 2, 0));
    EXPECT_EQ(arm.curve.GetPreInfinity(), kInternalRepeat);

    // The attribute's last character names the component: anything between is ignored,
    // letter case is not.
    struct Case
    {
        const char* attribute;
        bool valid;
        // List sizes expected after the row's call. They add up over the table, since the rows
        // share one clip.
        size_t rotations, positions, scales, floats;
    };
    // A rejected attribute can still leave a record behind: "m_LocalScale" ends in 'e', which is
    // no component, yet the scale count goes from 0 to 1. "m_LocalScale.w" fails because a scale
    // has three components. "m_Other" matches none of the transform names and lands in the float
    // list, even under the Transform class ID.
    const Case cases[] = {
        {"m_LocalPosition_z", true, 0, 1, 0, 0},     {"m_LocalPosition.Z", false, 0, 1, 0, 0},
        {"m_LocalRotation.w", true, 1, 1, 0, 0},     {"m_LocalScale", false, 1, 1, 1, 0},
        {"m_LocalScale.w", false, 1, 1, 1, 0},       {"m_Other", true, 1, 1, 1, 1},
        {"m_LocalRotationx", true, 1, 1, 1, 1},
    };
    LogCapture log;
    // Created after the first two SetCurve calls, so each Notified() in the loop answers for that
    // row's call alone.
    PlayingState state(&clip);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        log.Clear();
        clip.SetCurve("Arm", ClassID_Transform, PPtr<MonoScript>(), c.attribute, &x);
        EXPECT_EQ(log.Contains(std::string("Can't assign curve because ") + c.attribute +
                               " is not a valid Transform property."),
                  !c.valid);
        // The logged text also has to carry the source path of the clip code, and it must be
        // absent when nothing was rejected.
        EXPECT_EQ(log.Contains("Runtime/Animation/AnimationClip"), !c.valid);
        EXPECT_TRUE(state.Notified()) << "notified, valid or not";
        EXPECT_EQ(clip.GetRotationCurves().size(), c.rotations);
        EXPECT_EQ(clip.GetPositionCurves().size(), c.positions);
        EXPECT_EQ(clip.GetScaleCurves().size(), c.scales);
        EXPECT_EQ(clip.GetFloatCurves().size(), c.floats);
    }
    EXPECT_EQ(clip.GetScaleCurves()[0].curve.GetKeyCount(), 0) << "the record made for an invalid attribute stays empty";
    // Proves that the "m_LocalPosition_z" row was merged into the same record: z at time 1 takes
    // the value 5 of the curve x passed in the loop.
    EXPECT_EQ(arm.curve.GetKey(2).value.z, 5.0f);
}

TEST_F(AnimationClipTest, RemovingCurves)
{
    AnimationClip clip;
    const AnimationCurve<float> c = MakeCurve({FKey(0.0f, 1.0f), FKey(1.0f, 2.0f)});
    // Three rotation records in a known order, so that removing the middle one shows whether the
    // others keep theirs.
    for (const char* path : {"A", "B", "C"})
        clip.SetCurve(path, ClassID_Transform, PPtr<MonoScript>(), "m_LocalRotation.x", &c);
    clip.SetCurve("A", ClassID_Transform, PPtr<MonoScript>(), "m_LocalScale.x", &c);
    clip.SetCurve("A", ClassID_Light, PPtr<MonoScript>(), "m_Range", &c);

    struct Case
    {
        const char* path;
        const char* attribute;
        const char* message; // null: no message
        bool notifies;
        size_t rotations, scales, floats;
    };
    // An attribute with a component suffix is refused by its name alone: "m_LocalPosition.y" logs
    // its message although the clip has no position record. A full name without a matching record
    // is ignored silently. The last row removes "m_Range" under the Transform class ID although it
    // was set under Light, so the class ID plays no part in finding a float record.
    const Case cases[] = {
        {"A", "m_LocalRotation.x",
         "Can't remove individual animation rotation curve m_LocalRotation.x you must remove the entire animation "
         "curve with m_LocalRotation.",
         false, 3, 1, 1},
        {"A", "m_LocalPosition.y",
         "Can't remove individual position animation curve m_LocalPosition.y you must remove the entire animation "
         "curve with m_LocalPosition.",
         false, 3, 1, 1},
        {"A", "m_LocalScale.z",
         "Can't remove individual scale animation curve m_LocalScale.z you must remove the entire animation curve "
         "with m_LocalScale.",
         false, 3, 1, 1},
        {"Nobody", "m_LocalRotation", nullptr, false, 3, 1, 1},
        {"B", "m_LocalRotation", nullptr, true, 2, 1, 1},
        {"A", "m_LocalScale", nullptr, true, 2, 0, 1},
        {"A", "m_Nothing", nullptr, false, 2, 0, 1},
        {"A", "m_Range", nullptr, true, 2, 0, 0},
    };
    LogCapture log;
    PlayingState state(&clip);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + c.attribute);
        log.Clear();
        // The null curve asks for removal; the same function otherwise sets curves.
        clip.SetCurve(c.path, ClassID_Transform, PPtr<MonoScript>(), c.attribute, nullptr);
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
        // A notification is expected just where a record really went away, not for refused or
        // unmatched removals.
        EXPECT_EQ(state.Notified(), c.notifies);
        EXPECT_EQ(clip.GetRotationCurves().size(), c.rotations);
        EXPECT_EQ(clip.GetScaleCurves().size(), c.scales);
        EXPECT_EQ(clip.GetFloatCurves().size(), c.floats);
    }
    EXPECT_EQ(clip.GetRotationCurves()[0].path, "A");
    EXPECT_EQ(clip.GetRotationCurves()[1].path, "C") << "later records keep their order";
}

TEST_F(AnimationClipTest, FloatCurvesAreKeyedByPathAndAttribute)
{
    AnimationClip clip;
    const AnimationCurve<float> a = MakeCurve({FKey(0.0f, 1.0f), FKey(1.0f, 2.0f)});
    const AnimationCurve<float> b = MakeCurve({FKey(0.0f, 5.0f), FKey(3.0f, 6.0f)}, kInternalRepeat, kInternalRepeat);
    // The second call has the same path and attribute as the first but another class and script.
    // It overwrites the curve inside the first record instead of adding one. The third call
    // differs in its attribute and makes the second record.
    clip.SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Intensity", &a);
    clip.SetCurve("Lamp", ClassID_Camera, PPtr<MonoScript>(7000, 0), "m_Intensity", &b);
    clip.SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Range", &a);
    ASSERT_EQ(clip.GetFloatCurves().size(), 2u);
    // Taken only after the last SetCurve, because adding a record may move the elements of the
    // list.
    const AnimationClip::FloatCurve& intensity = clip.GetFloatCurves()[0];
    EXPECT_EQ(intensity.classID, ClassID_Light) << "the first class ID stays";
    EXPECT_EQ(intensity.script.GetInstanceID(), 0);
    EXPECT_EQ(intensity.curve.GetKeyCount(), 2);
    EXPECT_EQ(intensity.curve.GetKey(1).time, 3.0f) << "the curve is replaced as a whole";
    EXPECT_EQ(intensity.curve.GetPostInfinity(), kInternalRepeat);
    EXPECT_EQ(clip.GetCurve("Lamp", ClassID_Light, "m_Intensity"), nullptr);
}

TEST_F(AnimationClipTest, ChangesNotifyTheStatesAndMarkTheClip)
{
    AnimationClip clip;
    // Two states on one clip, so that a notification reaching just the first listener would be
    // caught.
    PlayingState first(&clip), second(&clip);
    const AnimationCurve<float> c = MakeCurve({FKey(0.0f, 1.0f), FKey(1.0f, 2.0f)});

    // Each step starts with the loaded mark cleared (the only mark the object lets go of).
    struct Step
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; the clip
        // and the curve are handed in as arguments instead.
        void (*run)(AnimationClip&, const AnimationCurve<float>&);
        bool notifies, marks;
    };
    // The order matters, as the steps run one after another on the same clip. Cropping and adding
    // a record neither notify nor mark. Loading notifies but does not mark the object as changed.
    // Setting, continuity and clearing do both.
    const Step steps[] = {
        {"set curve", [](AnimationClip& k, const AnimationCurve<float>& c) { k.SetCurve("", 20, {}, "m_Fov", &c); },
         true, true},
        {"crop", [](AnimationClip& k, const AnimationCurve<float>&) { k.Crop(0, 30, true); }, false, false},
        {"add", [](AnimationClip& k, const AnimationCurve<float>&) { k.AddRotationCurve({}, "x"); }, false, false},
        {"continuity", [](AnimationClip& k, const AnimationCurve<float>&) { k.EnsureQuaternionContinuity(); }, true,
         true},
        {"loaded", [](AnimationClip& k, const AnimationCurve<float>&) { k.OnAfterLoad(1); }, true, false},
        {"clear", [](AnimationClip& k, const AnimationCurve<float>&) { k.ClearCurves(); }, true, true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        clip.ClearLoadedDirtyBit();
        step.run(clip, c);
        // Every state playing the clip hears of it, and takes the clip's new ranges.
        for (PlayingState* state : {&first, &second})
        {
            EXPECT_EQ(state->Notified(), step.notifies);
            EXPECT_EQ((*state)->GetClip(), &clip);
            // After a silent step the state may still hold the old range: the crop shortens the
            // curve without telling anyone. The ranges are therefore compared only when a
            // notification was due.
            if (step.notifies)
            {
                EXPECT_EQ((*state)->GetClipRange(), clip.GetRange());
            }
        }
        EXPECT_EQ((clip.GetFlagsByte() & Object::kLoadedDirtyBit) != 0, step.marks);
    }
    EXPECT_EQ(clip.GetName(), "");
    EXPECT_EQ(clip.GetSampleRate(), 60.0f) << "clearing keeps the rate";
}

TEST_F(AnimationClipTest, DestroyingTheClipReleasesItsStatesFirst)
{
    // Made on the heap because UnpersistAndDeleteObject destroys it. The two PlayingState objects
    // live on to the end of the test and so outlast their clip.
    AnimationClip* clip = new AnimationClip();
    const AnimationCurve<float> c = MakeCurve({FKey(0.0f, 1.0f), FKey(1.0f, 2.0f)});
    clip->SetCurve("", ClassID_Light, PPtr<MonoScript>(), "m_Range", &c);
    PlayingState first(clip), second(clip);
    EXPECT_EQ(first->GetClipRange(), std::make_pair(0.0f, 1.0f));
    UnpersistAndDeleteObject(clip);
    // The states let go of the clip and left its list: releasing them below touches nothing
    // of the clip (the sanitizer would see it).
    for (PlayingState* state : {&first, &second})
    {
        EXPECT_EQ((*state)->GetClip(), nullptr);
        // Losing the clip counts as a change as well, so the owner is still asked for a rebind,
        // and the state is no longer active.
        EXPECT_TRUE(state->Notified());
        EXPECT_FALSE((*state)->IsActive());
    }
}

TEST_F(AnimationClipTest, CropAppliesToEveryCurveInEitherFrameOrder)
{
    // Fills one record in each of the four lists, plus a float curve with a single key. At 10
    // frames per second, frames 5 and 15 are the times 0.5 and 1.5, which lie between keys at both
    // ends.
    auto make = [](AnimationClip& clip) {
        clip.SetSampleRate(10.0f);
        const AnimationCurve<float> c = MakeCurve({FKey(0.0f, 1.0f, 0, 2), FKey(1.0f, 4.0f, -1, 3), FKey(2.0f, 2.0f)});
        clip.SetCurve("A", ClassID_Transform, {}, "m_LocalRotation.x", &c);
        clip.SetCurve("A", ClassID_Transform, {}, "m_LocalPosition.y", &c);
        clip.SetCurve("A", ClassID_Transform, {}, "m_LocalScale.z", &c);
        clip.SetCurve("A", ClassID_Light, {}, "m_Range", &c);
        const AnimationCurve<float> single = MakeCurve({FKey(0.0f, 1.0f)});
        clip.SetCurve("B", ClassID_Light, {}, "m_Range", &single);
    };
    AnimationClip forward, backward;
    make(forward);
    make(backward);
    // The same crop with its frames in both orders; the results must match key for key.
    forward.Crop(5, 15, true);
    backward.Crop(15, 5, true);
    for (AnimationClip* clip : {&forward, &backward})
    {
        ASSERT_EQ(clip->GetFloatCurves()[0].curve.GetKeyCount(), 4) << "three keys and the loop key";
        EXPECT_EQ(clip->GetFloatCurves()[1].curve.GetKeyCount(), 0) << "a single key is cropped away";
        EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKeyCount(), 4);
        EXPECT_EQ(clip->GetPositionCurves()[0].curve.GetKeyCount(), 4);
        EXPECT_EQ(clip->GetScaleCurves()[0].curve.GetKeyCount(), 4);
        const Keyframe<Vector3f>& loop = clip->GetScaleCurves()[0].curve.GetKey(3);
        // The loop key sits one frame after the cropped range: (15 - 5 + 1) / 10 = 1.1. It repeats
        // the value of key 0.
        EXPECT_FLOAT_EQ(loop.time, 1.1f);
        EXPECT_EQ(loop.value, clip->GetScaleCurves()[0].curve.GetKey(0).value);
    }
    // Index 3 is valid for both clips here, because the ASSERT above leaves the test when a float
    // curve does not have four keys.
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(forward.GetFloatCurves()[0].curve.GetKey(i).time, backward.GetFloatCurves()[0].curve.GetKey(i).time);
        EXPECT_EQ(forward.GetFloatCurves()[0].curve.GetKey(i).value, backward.GetFloatCurves()[0].curve.GetKey(i).value);
    }
    EXPECT_EQ(forward.GetRange(), std::make_pair(0.0f, 1.1f));

    // Frame numbers from scripts at the ends of the int range.
    AnimationClip extreme;
    make(extreme);
    // The crop is clamped to the keys, so all three survive and the last stays at 2.0. The length
    // INT_MAX - INT_MIN + 1 does not fit an int; the loop key is expected at frame INT_MAX, as if
    // the count had saturated.
    extreme.Crop(INT_MIN, INT_MAX, true);
    const AnimationCurve<float>& all = extreme.GetFloatCurves()[0].curve;
    ASSERT_EQ(all.GetKeyCount(), 4);
    EXPECT_EQ(all.GetKey(2).time, 2.0f);
    EXPECT_FLOAT_EQ(all.GetKey(3).time, (float)INT_MAX / 10.0f);
}

TEST_F(AnimationClipTest, RotationContinuityAndRotationsFromComponents)
{
    // A track of x, y and z rotation channels: one rotation record whose w stays 0.
    NewAnimationTrack track;
    const char* names[] = {"m_LocalRotation.x", "m_LocalRotation.y", "m_LocalRotation.z", "m_Other"};
    for (int i = 0; i < 4; i++)
    {
        NewAnimationTrack::Channel channel;
        channel.attributeName = names[i];
        channel.byteOffset = 99;
        // The first key differs per channel: -0.5, -0.4 and -0.3 for x, y and z. A mixed-up
        // channel would therefore show in the rotation checked below.
        channel.curve = MakeCurve({FKey(0.0f, -0.5f + 0.1f * (float)i), FKey(1.0f, 0.5f), FKey(2.0f, -0.5f)});
        track.GetChannels().push_back(channel);
    }
    track.SetAnimatedClassID(ClassID_Light);
    AnimationClip clip;
    PlayingState state(&clip);
    // The three rotation channels merge into one record under the given path, while "m_Other"
    // becomes a float curve.
    clip.AddTrackCurves(track, ClassID_Transform, "Spine/Neck");
    EXPECT_TRUE(state.Notified());
    ASSERT_EQ(clip.GetRotationCurves().size(), 1u);
    ASSERT_EQ(clip.GetFloatCurves().size(), 1u);
    EXPECT_EQ(clip.GetFloatCurves()[0].classID, ClassID_Transform) << "the class ID given, not the track's";
    const AnimationCurve<Quaternionf>& rotation = clip.GetRotationCurves()[0].curve;
    EXPECT_EQ(clip.GetRotationCurves()[0].path, "Spine/Neck");
    ASSERT_EQ(rotation.GetKeyCount(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(rotation.GetKey(i).value.w, 0.0f) << i;
    EXPECT_TRUE(NearQuat(rotation.GetKey(0).value, Quaternionf(-0.5f, -0.4f, -0.3f, 0.0f)));

    // Continuity: key 1 points away from key 0 and is flipped; key 0 is matched against the
    // last key first.
    clip.EnsureQuaternionContinuity();
    // Key 0 · key 2 is 0.25 + 0.2 + 0.15 = 0.6, so key 0 stays. Key 1 · key 0 is -0.6, so key 1 is
    // negated. Key 2 then agrees with the new key 1 and stays.
    EXPECT_TRUE(NearQuat(rotation.GetKey(1).value, Quaternionf(-0.5f, -0.5f, -0.5f, 0.0f)));
    EXPECT_TRUE(NearQuat(rotation.GetKey(2).value, Quaternionf(-0.5f, -0.5f, -0.5f, 0.0f)));
    // The average of the two secants around key 1: (0, -0.1, -0.2, 0) before it and zero after it,
    // since keys 1 and 2 are now equal.
    EXPECT_TRUE(NearQuat(rotation.GetKey(1).inSlope, Quaternionf(0.0f, -0.05f, -0.1f, 0.0f))) << "smoothed";
}
