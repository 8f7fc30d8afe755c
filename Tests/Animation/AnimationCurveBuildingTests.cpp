/*
 * Checks the operations that build and edit animation curves: cropping to a frame range, adding
 * loop keys, interpolating keys, smoothing, quaternion continuity, merging and splitting
 * components, and setting tangents. Most tests build a small curve with uneven slopes, edit it in
 * place and compare its keys with numbers worked out by hand or with values sampled from an
 * untouched copy. Curves cache the last segment they evaluated, so some tests evaluate before an
 * edit on purpose, to show that the edit drops the stale segment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Animation/AnimationCurveUtility.h"
#include "Tests/Animation/CurveTestSupport.h"
#include "Tests/Common/MathMatchers.h"

namespace
{
typedef Keyframe<Quaternionf> QKey;

// The curve's slope at a time, measured from its values.
float MeasuredSlope(const AnimationCurve<float>& curve, float t)
{
    // A central difference. The step is a compromise: a larger one blurs the bend of the cubic, a
    // smaller one lets float rounding dominate the difference. The uncached evaluation works on a
    // const curve and leaves its cache alone.
    const float h = 1e-3f;
    return (curve.EvaluateWithoutCache(t + h) - curve.EvaluateWithoutCache(t - h)) / (2.0f * h);
}

// Keys at frames 0, 10, 20 (and 30) at 10 frames per second, with uneven slopes.
AnimationCurve<float> Frames(int count)
{
    std::vector<FKey> keys = {FKey(0.0f, 1.0f, 0.0f, 2.0f), FKey(1.0f, 4.0f, -1.0f, 3.0f),
                              FKey(2.0f, 2.0f, 1.0f, 0.5f), FKey(3.0f, 5.0f, 2.0f, 2.0f)};
    // Cuts the list down to the first count keys. The count must not exceed 4, or resize would
    // append default keys.
    keys.resize((size_t)count);
    return MakeCurve(keys);
}

void ExpectKey(const FKey& key, float time, float value, float inSlope, float outSlope)
{
    EXPECT_NEAR(key.time, time, 1e-5f);
    EXPECT_NEAR(key.value, value, 1e-4f);
    // Slopes get a wider tolerance than values because some expected slopes come from
    // MeasuredSlope, which is only approximate.
    EXPECT_NEAR(key.inSlope, inSlope, 1e-2f);
    EXPECT_NEAR(key.outSlope, outSlope, 1e-2f);
}

// Every component is non-zero, so a sign flip shows in each of them.
const Quaternionf kQ = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
} // namespace

TEST(CurveBuilding, CropKeepsTheFramesBetweenAndStartsAtZero)
{
    const float r = 10.0f;
    {
        SCOPED_TRACE("ends on keys: copies of them");
        AnimationCurve<float> curve = Frames(3);
        // Frames 10 and 20 are the times 1 and 2, where keys exist. Both are kept with their
        // unequal in and out slopes and moved back by 1 s.
        curve.Crop(10, 20, r);
        ASSERT_EQ(curve.GetKeyCount(), 2);
        ExpectKey(curve.GetKey(0), 0.0f, 4.0f, -1.0f, 3.0f);
        ExpectKey(curve.GetKey(1), 1.0f, 2.0f, 1.0f, 0.5f);
    }
    {
        SCOPED_TRACE("ends between keys: interpolated keys with the curve's slope there");
        // Kept aside because Crop changes the curve in place, while the checks need the uncropped
        // values.
        const AnimationCurve<float> original = Frames(3);
        AnimationCurve<float> curve = original;
        curve.Crop(5, 15, r);
        ASSERT_EQ(curve.GetKeyCount(), 3);
        const float s0 = MeasuredSlope(original, 0.5f), s1 = MeasuredSlope(original, 1.5f);
        // A key made between two others lies on a smooth stretch, so its in and out slopes are
        // equal. The real key at 1.0 moves to 0.5 and keeps its two different slopes.
        ExpectKey(curve.GetKey(0), 0.0f, original.EvaluateWithoutCache(0.5f), s0, s0);
        ExpectKey(curve.GetKey(1), 0.5f, 4.0f, -1.0f, 3.0f);
        ExpectKey(curve.GetKey(2), 1.0f, original.EvaluateWithoutCache(1.5f), s1, s1);
        // The cropped curve plays the same values, shifted.
        for (float t : {0.1f, 0.5f, 0.7f, 0.95f})
            EXPECT_NEAR(curve.Evaluate(t), original.EvaluateWithoutCache(t + 0.5f), 1e-4f) << t;
    }
    {
        SCOPED_TRACE("keys inside are kept");
        AnimationCurve<float> curve = Frames(4);
        // The range 0.5 to 2.5 holds the keys at 1 and 2. With an interpolated key at each end
        // that makes four, and the last lies at 2.5 - 0.5 = 2.
        curve.Crop(5, 25, r);
        ASSERT_EQ(curve.GetKeyCount(), 4);
        ExpectKey(curve.GetKey(1), 0.5f, 4.0f, -1.0f, 3.0f);
        ExpectKey(curve.GetKey(2), 1.5f, 2.0f, 1.0f, 0.5f);
        EXPECT_NEAR(curve.GetKey(3).time, 2.0f, 1e-5f);
    }
    {
        SCOPED_TRACE("frames outside the keys are clamped to them");
        AnimationCurve<float> curve = Frames(3);
        curve.SetPostInfinity(kInternalRepeat);
        // Frames -100 and 100 are -10 s and 10 s, clamped to the keys at 0 and 2. The curve comes
        // out with its three keys where they were.
        curve.Crop(-100, 100, r);
        ASSERT_EQ(curve.GetKeyCount(), 3);
        EXPECT_EQ(curve.GetKey(2).time, 2.0f);
        EXPECT_EQ(curve.GetPostInfinity(), kInternalRepeat) << "infinity modes are kept";
    }
    {
        SCOPED_TRACE("collapsed ranges and short curves end empty");
        AnimationCurve<float> beyond = Frames(3);
        // 4 s and 5 s both clamp to the last key at 2 s, which leaves a range without length. The
        // crop before the start collapses onto the first key in the same way.
        beyond.Crop(40, 50, r);
        EXPECT_EQ(beyond.GetKeyCount(), 0);
        AnimationCurve<float> single = Frames(1);
        single.Crop(0, 10, r);
        EXPECT_EQ(single.GetKeyCount(), 0);
        AnimationCurve<float> before = Frames(3);
        before.Crop(-20, -10, r);
        EXPECT_EQ(before.GetKeyCount(), 0);
    }
    {
        SCOPED_TRACE("a rate from damaged data");
        // No particular result is expected for such rates, only that Crop returns and leaves no
        // more keys than there were. A rate of 0, for example, turns frame 5 into an infinite
        // time.
        for (float rate : {0.0f, std::nanf(""), -10.0f, 1e38f})
        {
            AnimationCurve<float> curve = Frames(4);
            curve.Crop(5, 25, rate);
            EXPECT_LE(curve.GetKeyCount(), 4);
        }
    }
}

TEST(CurveBuilding, LoopKeyRepeatsTheFirstKeyAfterTheLastFrame)
{
    AnimationCurve<float> curve = MakeCurve({FKey(0.0f, 1.0f, 0.0f, 0.75f), FKey(0.5f, 3.0f), FKey(1.0f, 5.0f),
                                             FKey(1.5f, 2.0f)});
    // Frame 29 at 30 frames per second is 0.9667 s, between the keys at 0.5 and 1, so the crop
    // ends on an interpolated key. The loop key then lands one frame later, at exactly 1 s.
    curve.Crop(0, 29, 30.0f);
    curve.AddLoopKey(30, 30.0f);
    const FKey& last = curve.GetKey(curve.GetKeyCount() - 1);
    EXPECT_FLOAT_EQ(last.time, 1.0f);
    EXPECT_EQ(last.value, 1.0f);
    // Both slopes come from the first key's out slope, 0.75, not from its in slope of 0. The curve
    // thus runs into the loop point the way it leaves the start.
    EXPECT_EQ(last.inSlope, 0.75f);
    EXPECT_EQ(last.outSlope, 0.75f);

    // A key already at that time wins; short curves get none.
    const int count = curve.GetKeyCount();
    curve.AddLoopKey(30, 30.0f);
    EXPECT_EQ(curve.GetKeyCount(), count);
    AnimationCurve<float> single = MakeCurve({FKey(0.0f, 1.0f)});
    single.AddLoopKey(30, 30.0f);
    EXPECT_EQ(single.GetKeyCount(), 1);
}

TEST(CurveBuilding, InterpolatedKeysCarryValueAndSlopeOrCopyTheNearerEnd)
{
    const FKey k0(0.0f, 1.0f, 0.0f, 2.0f), k1(1.0f, 3.0f, -4.0f, 5.0f);
    // The time is 0.000005 s past k1, which still counts as on the segment. The first row below,
    // 0.00002 s past it, no longer does.
    const FKey inside = InterpolateKeyframe(k0, k1, 1.000005f);
    EXPECT_NEAR(inside.value, 3.0f, 1e-4f);
    EXPECT_NEAR(inside.inSlope, -4.0f, 1e-3f) << "still on the segment: its slope, not flat";

    struct Case
    {
        float time;
        // Refers to k0 or k1 above, which outlive the table.
        const FKey& copied;
    };
    for (const Case& c : {Case{1.00002f, k1}, Case{5.0f, k1}, Case{-0.00002f, k0}, Case{-3.0f, k0}})
    {
        SCOPED_TRACE(c.time);
        const FKey key = InterpolateKeyframe(k0, k1, c.time);
        // Beyond the ends only the value is copied. The key keeps the time that was asked for and
        // gets flat slopes.
        EXPECT_EQ(key.time, c.time);
        EXPECT_EQ(key.value, c.copied.value);
        EXPECT_EQ(key.inSlope, 0.0f);
        EXPECT_EQ(key.outSlope, 0.0f);
    }

    // Keys closer than a tenth of a microsecond pin the slope of every component.
    const QKey q0(0.0f, Quaternionf(0, 0, 0, 1)), q1(1e-7f, kQ);
    const QKey close = InterpolateKeyframe(q0, q1, 0.5e-7f);
    // The pinned slope ignores what the component really does: w falls from 1 to about 0.92
    // between the two keys, yet it gets the same positive slope as x, y and z.
    EXPECT_TRUE(NearQuat(close.inSlope, Quaternionf(5729578.0f, 5729578.0f, 5729578.0f, 5729578.0f), 1.0f));
    EXPECT_EQ(close.outSlope.w, 5729578.0f);
    EXPECT_NEAR(HermiteInterpolate(k0, k1, 0.5f), AnimationCurve<float>(MakeCurve({k0, k1})).Evaluate(0.5f), 1e-5f);
}

TEST(CurveBuilding, SmoothingUsesTheNeighbouringSecants)
{
    AnimationCurve<float> curve = MakeCurve({FKey(0.0f, 0.0f), FKey(1.0f, 2.0f), FKey(3.0f, 3.0f)});
    struct Case
    {
        int index;
        float bias, slope;
    };
    // The secants are 2 before key 1 and (3 - 2) / 2 = 0.5 after it. Bias 0 averages them to 1.25,
    // bias 1 takes the earlier one and bias -1 the later one. The end keys have one neighbour and
    // take that single secant.
    for (const Case& c : {Case{0, 0.0f, 2.0f}, Case{1, 0.0f, 1.25f}, Case{1, 1.0f, 2.0f}, Case{1, -1.0f, 0.5f},
                          Case{2, 0.0f, 0.5f}})
    {
        SCOPED_TRACE(testing::Message() << c.index << " bias " << c.bias);
        // Fills the cache, so that the infinite rangeStart checked below proves that smoothing
        // emptied it. The cases do not disturb each other, as secants depend on times and values,
        // not on slopes.
        curve.Evaluate(0.5f);
        curve.SmoothTangents(c.index, c.bias);
        EXPECT_FLOAT_EQ(curve.GetKey(c.index).inSlope, c.slope);
        EXPECT_FLOAT_EQ(curve.GetKey(c.index).outSlope, c.slope);
        EXPECT_EQ(curve.GetCache().rangeStart, std::numeric_limits<float>::infinity());
    }
    // Indices outside the keys must be ignored. A lone key has no secant either, so its slopes of
    // 9 stay as they are.
    curve.SmoothTangents(7, 0.0f);
    curve.SmoothTangents(-1, 0.0f);
    AnimationCurve<float> single = MakeCurve({FKey(0.0f, 1.0f, 9.0f, 9.0f)});
    single.SmoothAllTangents();
    EXPECT_EQ(single.GetKey(0).inSlope, 9.0f);
}

TEST(CurveBuilding, QuaternionContinuityFlipsKeysIntoOneHemisphere)
{
    struct Case
    {
        const char* name;
        float signs[3];
        float expected[3];
    };
    // In the last row it is key 0 that flips: it is matched against the last key, which is
    // negative, and after that keys 1 and 2 already agree. The result is the negative hemisphere,
    // which stands for the same rotations.
    const Case cases[] = {
        {"middle key negated", {1, -1, 1}, {1, 1, 1}},
        {"first key matched against the last", {-1, 1, 1}, {1, 1, 1}},
        {"a flip carries on to the following keys", {1, -1, -1}, {-1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationCurve<Quaternionf> curve;
        // Key 0 starts with non-zero slopes, so the zero slopes expected below can only come from
        // smoothing equal neighbours.
        curve.SetKeys({QKey(0.0f, kQ * c.signs[0], kQ, kQ), QKey(1.0f, kQ * c.signs[1]), QKey(2.0f, kQ * c.signs[2])});
        EnsureQuaternionContinuity(curve);
        for (int i = 0; i < 3; i++)
        {
            EXPECT_TRUE(NearQuat(curve.GetKey(i).value, kQ * c.expected[i])) << i;
            EXPECT_TRUE(NearQuat(curve.GetKey(i).outSlope, Quaternionf(0, 0, 0, 0))) << "smoothed " << i;
        }
    }

    // The same over four component curves.
    AnimationCurve<float> parts[4];
    for (int c = 0; c < 4; c++)
        parts[c].SetKeys({FKey(0.0f, kQ[c]), FKey(1.0f, -kQ[c]), FKey(2.0f, kQ[c])});
    EnsureQuaternionContinuityOfComponents(&parts[0], &parts[1], &parts[2], &parts[3]);
    for (int c = 0; c < 4; c++)
    {
        EXPECT_FLOAT_EQ(parts[c].GetKey(1).value, kQ[c]);
        EXPECT_FLOAT_EQ(parts[c].GetKey(1).inSlope, 0.0f);
    }
    // The w curve now has four keys against three in the others, so keys can no longer be paired
    // by index. The negated y key must stay negated.
    parts[3].InsertKey(FKey(5.0f, 1.0f));
    parts[1].GetKey(1).value = -kQ[1];
    EnsureQuaternionContinuityOfComponents(&parts[0], &parts[1], &parts[2], &parts[3]);
    EXPECT_EQ(parts[1].GetKey(1).value, -kQ[1]) << "components of different lengths are left alone";
}

TEST(CurveBuilding, MergedComponentFollowsTheFloatCurve)
{
    // Into an empty rotation curve: the float curve's key times, the other components 0.
    AnimationCurve<Quaternionf> rotation;
    const AnimationCurve<float> w = MakeCurve({FKey(0.0f, 1.0f, 0.5f, 0.5f), FKey(1.0f, 2.0f, 0.25f, 0.25f)});
    // The second argument numbers the component: 0 to 3 stand for x, y, z and w.
    MergeComponentCurve(w, 3, rotation);
    ASSERT_EQ(rotation.GetKeyCount(), 2);
    EXPECT_TRUE(NearQuat(rotation.GetKey(0).value, Quaternionf(0, 0, 0, 1)));
    EXPECT_TRUE(NearQuat(rotation.GetKey(1).inSlope, Quaternionf(0, 0, 0, 0.25f)));
    // Read before the next merge for two reasons: it is the reference for the inserted key, and it
    // fills the cache for the span from 0 to 1, which the later Evaluate(0.5f) would wrongly reuse
    // if the merge did not invalidate it.
    const float wAtHalf = rotation.Evaluate(0.5f).w;

    // Another component with other key times: a new key at 0.5, none for a key 0.001 s from
    // an existing one, which takes that float key's own value and slopes.
    const AnimationCurve<float> x = MakeCurve({FKey(0.5f, 7.0f, 1.0f, 2.0f), FKey(1.001f, 8.0f, 3.0f, 4.0f)});
    MergeComponentCurve(x, 0, rotation);
    ASSERT_EQ(rotation.GetKeyCount(), 3);
    EXPECT_FLOAT_EQ(rotation.GetKey(1).time, 0.5f);
    EXPECT_NEAR(rotation.GetKey(1).value.w, wAtHalf, 1e-5f) << "the new key sits on the old curve";
    EXPECT_EQ(rotation.GetKey(1).value.x, 7.0f);
    EXPECT_EQ(rotation.GetKey(2).time, 1.0f);
    EXPECT_EQ(rotation.GetKey(2).value.x, 8.0f);
    EXPECT_EQ(rotation.GetKey(2).inSlope.x, 3.0f);
    EXPECT_EQ(rotation.GetKey(2).outSlope.x, 4.0f);
    EXPECT_EQ(rotation.GetKey(0).value.x, 7.0f) << "before the float curve: its first key, flat";
    EXPECT_EQ(rotation.GetKey(0).outSlope.x, 0.0f);
    EXPECT_EQ(rotation.GetKey(2).value.w, 2.0f) << "other components untouched";
    EXPECT_NEAR(rotation.Evaluate(0.5f).x, 7.0f, 1e-5f) << "the cache was invalidated";

    // A source without keys changes nothing; one key sets the component at every key.
    const AnimationCurve<Quaternionf> before = rotation;
    MergeComponentCurve(AnimationCurve<float>(), 1, rotation);
    ASSERT_EQ(rotation.GetKeyCount(), before.GetKeyCount());
    for (int i = 0; i < rotation.GetKeyCount(); i++)
        EXPECT_EQ(rotation.GetKey(i).value, before.GetKey(i).value);
    // The single source key at 0.25 also adds its own time, hence four keys: 0, 0.25, 0.5 and 1.
    MergeComponentCurve(MakeCurve({FKey(0.25f, 3.0f, 1.0f, 1.0f)}), 2, rotation);
    ASSERT_EQ(rotation.GetKeyCount(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(rotation.GetKey(i).value.z, 3.0f) << i;

    // A target with a single key is copied to every source time.
    AnimationCurve<Vector3f> position;
    position.SetKeys({Keyframe<Vector3f>(0.0f, Vector3f(1, 2, 3))});
    MergeComponentCurve(MakeCurve({FKey(1.0f, 5.0f), FKey(2.0f, 6.0f)}), 1, position);
    // The target key at 0 is joined by keys at 1 and 2, with x and z carried over from it. Its own
    // y becomes 5, the first value of the source, because it lies before the source's first key.
    ASSERT_EQ(position.GetKeyCount(), 3);
    EXPECT_TRUE(NearVec(position.GetKey(2).value, Vector3f(1, 6, 3)));
    EXPECT_TRUE(NearVec(position.GetKey(0).value, Vector3f(1, 5, 3)));

    MergeComponentCurve(x, 3, position);
    EXPECT_EQ(position.GetKeyCount(), 3) << "a Vector3f has no fourth component";
}

TEST(CurveBuilding, EditingOperationsSetTangentsAndValues)
{
    // The slopes of 9 on the outer keys are markers that show which sides an operation leaves
    // alone.
    const AnimationCurve<float> threeKeys =
        MakeCurve({FKey(0.0f, 0.0f, 9.0f, 9.0f), FKey(1.0f, 2.0f), FKey(3.0f, 3.0f, 9, 9)});
    AnimationCurve<float> linear = threeKeys;
    linear.SetLinearTangents();
    // The outer sides of the end keys have no neighbour and keep their 9. The inner sides take the
    // secants (2 - 0) / 1 = 2 and (3 - 2) / 2 = 0.5.
    EXPECT_EQ(linear.GetKey(0).inSlope, 9.0f);
    EXPECT_EQ(linear.GetKey(0).outSlope, 2.0f);
    EXPECT_EQ(linear.GetKey(1).inSlope, 2.0f);
    EXPECT_EQ(linear.GetKey(1).outSlope, 0.5f);
    EXPECT_EQ(linear.GetKey(2).inSlope, 0.5f);
    EXPECT_EQ(linear.GetKey(2).outSlope, 9.0f);

    AnimationCurve<float> secant = threeKeys;
    // Each key takes the secant towards the next key on both of its sides. The last key has no
    // next one, so only its in slope is set, from the segment before it.
    secant.SetForwardSecantTangents();
    EXPECT_EQ(secant.GetKey(0).inSlope, 2.0f);
    EXPECT_EQ(secant.GetKey(1).inSlope, 0.5f);
    EXPECT_EQ(secant.GetKey(1).outSlope, 0.5f);
    EXPECT_EQ(secant.GetKey(2).inSlope, 0.5f);
    EXPECT_EQ(secant.GetKey(2).outSlope, 9.0f);

    // Slopes scale along with the values, or the shape would change: 0.5 becomes 1 and the marker
    // 9 becomes 18.
    secant.ScaleValues(2.0f);
    EXPECT_EQ(secant.GetKey(1).value, 4.0f);
    EXPECT_EQ(secant.GetKey(1).inSlope, 1.0f);
    EXPECT_EQ(secant.GetKey(2).outSlope, 18.0f);

    AnimationCurve<Vector3f> vec;
    vec.SetKeys({Keyframe<Vector3f>(0.5f, Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9))});
    vec.SetPostInfinity(kInternalRepeat);
    AnimationCurve<float> parts[3];
    AnimationCurve<float>* outputs[3] = {&parts[0], &parts[1], &parts[2]};
    SplitIntoComponentCurves(vec, outputs);
    ASSERT_EQ(parts[1].GetKeyCount(), 1);
    // Component 1 picks the second number of each vector: value 2, in slope 5, out slope 8. The
    // infinity modes are copied to each part as well.
    ExpectKey(parts[1].GetKey(0), 0.5f, 2.0f, 5.0f, 8.0f);
    EXPECT_EQ(parts[2].GetPostInfinity(), kInternalRepeat);
    EXPECT_EQ(parts[2].GetPreInfinity(), kInternalClamp);
}
