/*
 * Checks how an AnimationCurve evaluates and looks up its keys: the cubic of each segment,
 * wrapping of times outside the keys, the one-segment cache, key search, insertion, sorting and
 * frame lookups. Expected values come from a separate Hermite formula, from the uncached
 * evaluation or from small hand-made curves. The cached Evaluate must agree with
 * EvaluateWithoutCache unless a test edits keys directly, which leaves the cache stale until it is
 * invalidated or another segment is needed. Degenerate input, such as no keys, one key, equal
 * times and NaN, has defined answers that are held here too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Animation/CurveTestSupport.h"
#include "Tests/Common/MathMatchers.h"

namespace
{
// As a cache's rangeStart this means "nothing cached", since no time is greater than infinity. As
// a pair with its negative it is the range of a curve without keys.
constexpr float kCurveInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();


// Keys at 1, 2 and 3.5 (the range does not start at 0), with uneven slopes.
AnimationCurve<float> Bumpy(int pre = kInternalClamp, int post = kInternalClamp)
{
    // The segments are 1 and 1.5 long and the in and out slopes differ, so a mistake in scaling
    // slopes by the segment length, or a swap of the two slopes, changes the values.
    return MakeCurve({FKey(1.0f, 2.0f, 0.5f, -1.0f), FKey(2.0f, 5.0f, 3.0f, 1.0f), FKey(3.5f, -1.0f, 2.0f, 0.0f)}, pre,
                     post);
}

// The Hermite cubic of one segment, straight from its definition.
float Hermite(const FKey& k0, const FKey& k1, float t)
{
    // Worked out in double so that the reference adds little rounding of its own. Slopes are per
    // unit of time while s runs from 0 to 1, hence the factor dx. The two keys must have different
    // times.
    const double dx = k1.time - k0.time;
    const double s = (t - k0.time) / dx;
    return (float)((2 * s * s * s - 3 * s * s + 1) * k0.value + (s * s * s - 2 * s * s + s) * dx * k0.outSlope +
                   (s * s * s - s * s) * dx * k1.inSlope + (-2 * s * s * s + 3 * s * s) * k1.value);
}
} // namespace

TEST(AnimationCurve, EvaluatesTheHermiteCubicOfEachSegment)
{
    AnimationCurve<float> curve = Bumpy();
    const std::vector<FKey>& k = curve.GetKeys();
    // A smooth step between two flat keys: 3s^2 - 2s^3.
    AnimationCurve<float> step = MakeCurve({FKey(0.0f, 0.0f), FKey(1.0f, 1.0f)});
    // 3 * 0.0625 - 2 * 0.015625 = 0.15625.
    EXPECT_FLOAT_EQ(step.Evaluate(0.25f), 0.15625f);
    EXPECT_FLOAT_EQ(step.Evaluate(0.5f), 0.5f);

    // Forward, backward and jumping across segments: the cached and the uncached value both
    // follow the segment's cubic, and each key's value is met exactly.
    for (float t : {1.0f, 1.1f, 1.5f, 1.9f, 2.0f, 2.2f, 3.4f, 3.5f, 1.2f, 2.9f, 1.05f})
    {
        SCOPED_TRACE(t);
        // 2.0 is the end of segment 0 and the start of segment 1. Either would do, as both cubics
        // meet the key's value there.
        const size_t i = t <= 2.0f ? 0 : 1;
        const float expected = Hermite(k[i], k[i + 1], t);
        EXPECT_NEAR(curve.Evaluate(t), expected, 1e-5f);
        EXPECT_NEAR(curve.EvaluateWithoutCache(t), expected, 1e-5f);
    }
    EXPECT_NEAR(curve.Evaluate(2.0f), 5.0f, 1e-5f);
    EXPECT_NEAR(curve.Evaluate(3.5f), -1.0f, 1e-5f);

    // A vector curve's components are separate channels with their own tangents.
    AnimationCurve<Vector3f> vec;
    // The x channel repeats the first segment of Bumpy(), y is a flat-ended step and z is
    // constant. Tangents leaking from one channel into another would bend y or z.
    vec.SetKeys({Keyframe<Vector3f>(1.0f, Vector3f(2.0f, 0.0f, 7.0f), Vector3f(0.5f, 0, 0), Vector3f(-1.0f, 0, 0)),
                 Keyframe<Vector3f>(2.0f, Vector3f(5.0f, 1.0f, 7.0f), Vector3f(3.0f, 0, 0), Vector3f(1.0f, 0, 0))});
    const Vector3f v = vec.Evaluate(1.3f);
    EXPECT_NEAR(v.x, Hermite(k[0], k[1], 1.3f), 1e-5f);
    EXPECT_NEAR(v.y, Hermite(FKey(1.0f, 0.0f), FKey(2.0f, 1.0f), 1.3f), 1e-5f);
    EXPECT_FLOAT_EQ(v.z, 7.0f);
}

TEST(AnimationCurve, WrapModesMapOutsideTimesBackIntoTheKeys)
{
    const float first = 1.0f, last = 3.5f, range = 2.5f;
    struct Case
    {
        const char* name;
        int pre, post;
        float outside, inside;
    };
    // Loop: 3.5 + 7.6 * 2.5 = 22.5 lies 8.6 periods after the first key, and the fraction 0.6
    // gives 1 + 1.5 = 2.5. Ping-pong: 2.25 periods before the first key is an even two periods
    // back plus a quarter played in reverse, which lands a quarter into the keys, at 1.625.
    const Case cases[] = {
        {"loop after", kInternalRepeat, kInternalRepeat, last + 0.25f * range, first + 0.25f * range},
        {"loop before", kInternalRepeat, kInternalRepeat, first - 0.5f * range, first + 0.5f * range},
        {"loop periods later", kInternalRepeat, kInternalRepeat, last + 7.6f * range, first + 0.6f * range},
        {"ping-pong after", kInternalPingPong, kInternalPingPong, last + 0.25f * range, last - 0.25f * range},
        {"ping-pong before", kInternalPingPong, kInternalPingPong, first - range, last},
        {"ping-pong twice back", kInternalPingPong, kInternalPingPong, first - 2.25f * range, first + 0.25f * range},
        {"clamp after", kInternalClamp, kInternalClamp, last + 100.0f, last},
        {"clamp before", kInternalClamp, kInternalClamp, first - 100.0f, first},
        {"mode 3 as loop", 3, 3, last + 0.25f * range, first + 0.25f * range},
        {"each side its own mode", kInternalClamp, kInternalRepeat, last + 0.25f * range, first + 0.25f * range},
        {"each side its own mode, before", kInternalClamp, kInternalRepeat, first - 0.5f, first},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationCurve<float> curve = Bumpy(c.pre, c.post);
        // Taken without the cache, so that the first Evaluate below starts from an empty one.
        const float expected = curve.EvaluateWithoutCache(c.inside);
        EXPECT_NEAR(curve.WrapTime(c.outside), c.inside, 1e-4f);
        EXPECT_NEAR(curve.Evaluate(c.outside), expected, 1e-4f);
        EXPECT_NEAR(curve.EvaluateWithoutCache(c.outside), expected, 1e-4f);
        // Through a fresh cache and through one left elsewhere.
        curve.Evaluate(first + 0.1f);
        EXPECT_NEAR(curve.Evaluate(c.outside), expected, 1e-4f);
    }
    // floor is the mathematical one: just below the start wraps to just below the end.
    AnimationCurve<float> loop = Bumpy(kInternalRepeat, kInternalRepeat);
    // 0.5 is -0.2 periods from the start. Flooring gives -1 and the time 3.0; cutting towards zero
    // would give 0 and leave the time outside the keys.
    EXPECT_NEAR(loop.WrapTime(first - 0.5f), last - 0.5f, 1e-5f);
}

TEST(AnimationCurve, CacheHoldsOneSegmentAndAnswersOnlyInsideIt)
{
    AnimationCurve<float> curve = Bumpy();
    // Caches the first segment, which covers the times between 1 and 2.
    const float original = curve.Evaluate(1.5f);
    EXPECT_EQ(curve.GetCache().rangeStart, 1.0f);
    EXPECT_EQ(curve.GetCache().rangeEnd, 2.0f);
    EXPECT_EQ(curve.GetCache().segmentIndex, 0);

    // Keys changed behind the curve's back: times inside the cached interval still answer
    // from the cache, any other time recomputes from the keys.
    curve.GetKey(0).value += 10.0f;
    curve.GetKey(2).value += 10.0f;
    EXPECT_EQ(curve.Evaluate(1.5f), original);
    EXPECT_NEAR(curve.Evaluate(3.0f), curve.EvaluateWithoutCache(3.0f), 1e-5f);
    EXPECT_EQ(curve.GetCache().rangeStart, 2.0f);
    EXPECT_EQ(curve.GetCache().segmentIndex, 1);
    // Ranges are open: a key's own time never hits.
    curve.GetKey(1).value += 10.0f;
    // The cache holds the span from 2 to 3.5 with the old value 5. Getting 5 + 10 = 15 shows that
    // the boundary time was computed afresh.
    EXPECT_FLOAT_EQ(curve.Evaluate(2.0f), 15.0f);
    curve.InvalidateCache();
    EXPECT_NEAR(curve.Evaluate(1.5f), original + 10.0f, 1e-4f) << "an invalidated cache answers nothing";

    // A looped time caches its segment shifted by whole periods: the next time in that
    // period hits.
    AnimationCurve<float> loop = Bumpy(kInternalRepeat, kInternalRepeat);
    // 6.2 is two whole periods (5 s) after 1.2, which lies in the first segment. The cached span
    // is therefore 1 to 2 moved by 5, that is 6 to 7.
    loop.Evaluate(3.5f + 2.5f + 0.2f);
    EXPECT_NEAR(loop.GetCache().rangeStart, 1.0f + 5.0f, 1e-5f);
    EXPECT_NEAR(loop.GetCache().rangeEnd, 2.0f + 5.0f, 1e-5f);
    const float looped = loop.Evaluate(6.5f);
    // The edit goes unseen by the next call, which proves that 6.5 was answered from the cache.
    loop.GetKey(0).value = 100.0f;
    EXPECT_EQ(loop.Evaluate(6.5f), looped);

    // Mode 3 loops but never caches.
    AnimationCurve<float> other = Bumpy(3, 3);
    other.Evaluate(7.0f);
    // Still the empty mark, although Evaluate ran.
    EXPECT_EQ(other.GetCache().rangeStart, kCurveInfinity);
}

TEST(AnimationCurve, ClampedTailsAreCachedAsConstants)
{
    AnimationCurve<float> curve = Bumpy();
    EXPECT_FLOAT_EQ(curve.Evaluate(10.0f), -1.0f);
    EXPECT_EQ(curve.GetCache().rangeStart, 3.5f);
    EXPECT_EQ(curve.GetCache().rangeEnd, kCurveInfinity);
    // Falls into the cached tail, which has no upper end, so even a huge time gets the last key's
    // value.
    EXPECT_FLOAT_EQ(curve.Evaluate(1e30f), -1.0f);

    // Before the start: a miss at t caches (t - 1000, first); later times hit, a time at or
    // below t - 1000 recaches.
    EXPECT_FLOAT_EQ(curve.Evaluate(-5.0f), 2.0f);
    EXPECT_EQ(curve.GetCache().rangeStart, -1005.0f);
    EXPECT_EQ(curve.GetCache().rangeEnd, 1.0f);
    curve.Evaluate(-900.0f);
    // -900 lies inside the cached span, so its start has not moved. The next time, -1005, equals
    // the open lower bound, misses, and sets the new start to -1005 - 1000 = -2005.
    EXPECT_EQ(curve.GetCache().rangeStart, -1005.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(-1005.0f), 2.0f);
    EXPECT_EQ(curve.GetCache().rangeStart, -2005.0f);
}

TEST(AnimationCurve, FindIndexScansNearTheHintThenSearches)
{
    // Ten keys at the times 0 to 9 make nine segments, numbered 0 to 8. Inside the keys the
    // expected index is simply the whole part of the time.
    std::vector<FKey> keys;
    for (int i = 0; i < 10; i++)
        keys.push_back(FKey((float)i, 0.0f));
    const AnimationCurve<float> curve = MakeCurve(keys);
    struct Case
    {
        int hint;
        float time;
        int expected;
    };
    // The hint may change the way to the answer but not the answer. -1 stands for no hint, and 9
    // and 40 are beyond the last segment and must do no harm. Times outside the keys give the
    // nearest end segment, the last key's time gives 8 because no segment starts there, and NaN
    // also ends at 8.
    const Case cases[] = {
        {-1, 4.5f, 4},  {2, 2.5f, 2},    {2, 4.5f, 4},   {2, 7.5f, 7},  {8, 8.5f, 8},  {7, 8.5f, 8},
        {6, 3.5f, 3},   {6, 5.5f, 5},    {1, 0.5f, 0},   {5, -3.0f, 0}, {5, 20.0f, 8}, {-1, 9.0f, 8},
        {-1, 0.0f, 0},  {-1, kNaN, 8},   {6, kNaN, 8},   {40, 4.5f, 4}, {9, 4.5f, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hint " << c.hint << " time " << c.time);
        EXPECT_EQ(curve.FindIndex(c.hint, c.time), c.expected);
    }
    // A time on a key lands in one of its two segments; either gives the key's value.
    const int atKey = curve.FindIndex(3, 5.0f);
    EXPECT_TRUE(atKey == 4 || atKey == 5) << atKey;
}

TEST(AnimationCurve, InsertAndAddKeepKeysSortedAndRefuseEqualTimes)
{
    AnimationCurve<float> curve = MakeCurve({FKey(0.0f, 0.0f), FKey(2.0f, 4.0f)});
    // Fills the cache, so that the check after the refused insert shows it was emptied.
    curve.Evaluate(1.0f);
    EXPECT_EQ(curve.InsertKey(FKey(2.0f, 9.0f)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(curve.GetKey(1).value, 4.0f);
    EXPECT_EQ(curve.GetCache().rangeStart, kCurveInfinity) << "an insert invalidates, refused or not";
    // The same 0 is returned for a key that really went in at the front, so a caller cannot tell
    // refusal from success by this number.
    EXPECT_EQ(curve.AddKey(2.0f, 1.0f), 0) << "the script call answers 0, not -1";

    // A key between two: its slopes are the average of its two secants; the neighbours are
    // smoothed against it.
    EXPECT_EQ(curve.AddKey(1.0f, 1.0f), 1);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    // The secants around the new key are (1 - 0) / 1 = 1 and (4 - 1) / 1 = 3, averaging 2. Each
    // neighbour is an end key and takes the one secant it has: 1 on the left, 3 on the right.
    EXPECT_FLOAT_EQ(curve.GetKey(1).inSlope, 2.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1).outSlope, 2.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(0).outSlope, 1.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(2).inSlope, 3.0f);
    EXPECT_EQ(curve.InsertKey(FKey(-1.0f, 0.0f)), 0);
    // Index 4, as the keys are now at -1, 0, 1, 2 and 5.
    EXPECT_EQ(curve.InsertKey(FKey(5.0f, 0.0f)), 4);

    AnimationCurve<float> empty;
    // Index 0 here means success. With no neighbours there is no secant, so both slopes are 0.
    EXPECT_EQ(empty.AddKey(3.0f, 7.0f), 0);
    EXPECT_EQ(empty.GetKey(0).inSlope, 0.0f);
    EXPECT_EQ(empty.GetKey(0).outSlope, 0.0f);
}

TEST(AnimationCurve, SetKeysSortsWhateverTimesItIsGiven)
{
    AnimationCurve<float> curve;
    // NaN compares false with everything, so a plain "less than" on times is not the strict weak
    // ordering that standard sorting needs. Keys with such times are given a place of their own,
    // behind the numbers.
    curve.SetKeys({FKey(3.0f, 3.0f), FKey(kNaN, 9.0f), FKey(1.0f, 1.0f), FKey(kNaN, 8.0f), FKey(2.0f, 2.0f)});
    ASSERT_EQ(curve.GetKeyCount(), 5);
    EXPECT_EQ(curve.GetKey(0).time, 1.0f);
    EXPECT_EQ(curve.GetKey(1).time, 2.0f);
    EXPECT_EQ(curve.GetKey(2).time, 3.0f);
    EXPECT_TRUE(std::isnan(curve.GetKey(3).time) && std::isnan(curve.GetKey(4).time));

    std::vector<FKey> many;
    // Every seventh time is NaN. The others repeat after 101 steps (keys 1 and 102 both get 37),
    // which is why the check below allows equal neighbours and stops at the first NaN.
    for (int i = 0; i < 200; i++)
        many.push_back(FKey(i % 7 == 0 ? kNaN : (float)((i * 37) % 101), (float)i));
    curve.SetKeys(many);
    for (int i = 1; i < curve.GetKeyCount() && !std::isnan(curve.GetKey(i).time); i++)
        EXPECT_LE(curve.GetKey(i - 1).time, curve.GetKey(i).time);
}

TEST(AnimationCurve, RangesReportTheKeysAndTheSidesThatClamp)
{
    const AnimationCurve<float> empty;
    EXPECT_EQ(empty.GetRange(), std::make_pair(kCurveInfinity, -kCurveInfinity));
    EXPECT_EQ(empty.GetClampedRange(), std::make_pair(kCurveInfinity, -kCurveInfinity));
    EXPECT_EQ(Bumpy().GetRange(), std::make_pair(1.0f, 3.5f));
    EXPECT_EQ(Bumpy().GetClampedRange(), std::make_pair(1.0f, 3.5f));
    // A side that does not clamp has no end, so both sides become infinite here. GetRange ignores
    // the modes and keeps reporting the keys.
    EXPECT_EQ(Bumpy(kInternalRepeat, kInternalRepeat).GetClampedRange(),
              std::make_pair(-kCurveInfinity, kCurveInfinity));
    EXPECT_EQ(Bumpy(kInternalClamp, kInternalPingPong).GetClampedRange(), std::make_pair(1.0f, kCurveInfinity));
    EXPECT_EQ(Bumpy(kInternalRepeat, kInternalRepeat).GetRange(), std::make_pair(1.0f, 3.5f));

    // Both ends of the curve are excluded, while an inner key's time counts as the end of the
    // segment before it: 2.0 gives 0, not 1.
    EXPECT_EQ(Bumpy().FindSegmentInside(1.0f), -1);
    EXPECT_EQ(Bumpy().FindSegmentInside(3.5f), -1);
    EXPECT_EQ(Bumpy().FindSegmentInside(1.5f), 0);
    EXPECT_EQ(Bumpy().FindSegmentInside(2.0f), 0);
    EXPECT_EQ(Bumpy().FindSegmentInside(2.5f), 1);
}

TEST(AnimationCurve, KeysAreFoundByFrame)
{
    // Frames 0, 10 and 20 at 30 frames per second.
    const AnimationCurve<float> curve = MakeCurve({FKey(0.0f, 0.0f), FKey(1.0f / 3.0f, 1.0f), FKey(2.0f / 3.0f, 2.0f)});
    struct Case
    {
        int frame, before, at, after;
    };
    // Frame 15 lies between the keys at frames 10 and 20: key 1 is before it, none is on it (-1)
    // and key 2 is after it. Before the first or after the last key the side without a key answers
    // -1.
    const Case cases[] = {
        {-5, -1, -1, 0}, {0, 0, 0, 0}, {5, 0, -1, 1}, {10, 1, 1, 1}, {15, 1, -1, 2}, {20, 2, 2, 2}, {25, 2, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(curve.FindKeyAtOrBeforeFrame(c.frame, 30.0f), c.before);
        EXPECT_EQ(curve.FindKeyAtFrame(c.frame, 30.0f), c.at);
        EXPECT_EQ(curve.FindKeyAtOrAfterFrame(c.frame, 30.0f), c.after);
    }
    EXPECT_EQ(AnimationCurve<float>().FindKeyAtFrame(0, 30.0f), -1);

    // Halves round away from zero; times and rates from data saturate instead of overflowing.
    EXPECT_EQ(CurveTimeToFrame(0.25f, 10.0f), 3);
    EXPECT_EQ(CurveTimeToFrame(-0.25f, 10.0f), -3);
    EXPECT_EQ(CurveTimeToFrame(0.24f, 10.0f), 2);
    EXPECT_EQ(CurveTimeToFrame(1e30f, 60.0f), INT_MAX);
    EXPECT_EQ(CurveTimeToFrame(-1e30f, 60.0f), INT_MIN);
    EXPECT_EQ(CurveTimeToFrame(kNaN, 60.0f), 0);
    EXPECT_EQ(CurveTimeToFrame(1.0f, kCurveInfinity), INT_MAX);
}

TEST(AnimationCurve, CurvesTooShortToInterpolateAnswerTheirKeyOrZero)
{
    AnimationCurve<float> none;
    EXPECT_EQ(none.Evaluate(1.0f), 0.0f);
    EXPECT_EQ(none.EvaluateWithoutCache(1.0f), 0.0f);
    // Without keys there is no period to wrap by, so the time comes back unchanged.
    EXPECT_EQ(none.WrapTime(4.0f), 4.0f);
    AnimationCurve<Quaternionf> noRotation;
    // All four components are zero, not the identity rotation, so this result must not be
    // normalised or used as a rotation directly.
    EXPECT_TRUE(NearQuat(noRotation.Evaluate(1.0f), Quaternionf(0, 0, 0, 0)));

    AnimationCurve<Vector3f> single;
    single.SetKeys({Keyframe<Vector3f>(2.0f, Vector3f(1, 2, 3))});
    // With one key the period is zero in each mode, so the key's value has to be returned without
    // any wrapping.
    for (int mode : {kInternalPingPong, kInternalRepeat, kInternalClamp})
    {
        single.SetPreInfinity(mode);
        single.SetPostInfinity(mode);
        for (float t : {-10.0f, 2.0f, 50.0f})
        {
            EXPECT_TRUE(NearVec(single.Evaluate(t), Vector3f(1, 2, 3)));
            EXPECT_TRUE(NearVec(single.EvaluateWithoutCache(t), Vector3f(1, 2, 3)));
        }
    }
    EXPECT_EQ(single.GetCache().rangeStart, kCurveInfinity) << "nothing cached";

    // All keys at one time (stored data is not checked): the first key's value in every
    // mode, never a NaN from a zero-length segment or period.
    for (int mode : {kInternalPingPong, kInternalRepeat, kInternalClamp, 3})
    {
        SCOPED_TRACE(mode);
        AnimationCurve<float> stacked;
        // Assigned straight into the key list, past SetKeys, to stand in for loaded data. Both
        // keys share the time 1.
        stacked.GetKeys() = {FKey(1.0f, 4.0f, 1.0f, 1.0f), FKey(1.0f, 6.0f, 1.0f, 1.0f)};
        stacked.SetPreInfinity(mode);
        stacked.SetPostInfinity(mode);
        for (float t : {0.0f, 1.0f, 2.0f})
        {
            // The first value, 4, is expected before, at and after the shared time. Even clamping
            // past the end does not switch to the last key's 6.
            EXPECT_EQ(stacked.Evaluate(t), 4.0f) << t;
            EXPECT_EQ(stacked.EvaluateWithoutCache(t), 4.0f) << t;
        }
    }
}
