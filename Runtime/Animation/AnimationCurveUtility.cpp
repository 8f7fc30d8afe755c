/*
 * Evaluates Hermite segments and uses the result to reshape whole curves. Interpolated keys carry
 * value and slope, so merging a float curve into a vector or quaternion curve can first add target
 * keys at the source times and then overwrite one component of each target key. Splitting goes the
 * other way, from one curve to a float curve per component. The quaternion passes pick signs from
 * key to key in index order and recompute tangents only after all signs are settled.
 */
#include "Runtime/Animation/AnimationCurveUtility.h"

#include <cmath>

namespace
{
// Source and target keys closer than this in time are the same key.
constexpr float kMergeTimeTolerance = 0.002f;
// Below this segment length the slope is no longer computed but pinned.
constexpr float kMinSlopeSegment = 1.7453293e-7f;
constexpr float kPinnedSlope = 5729578.0f;

template <class T> Keyframe<T> FlatCopyAt(const Keyframe<T>& key, float time)
{
    Keyframe<T> copy = key;
    copy.time = time;
    copy.inSlope = copy.outSlope = CurveValueTraits<T>::Zero();
    return copy;
}
} // namespace

// Works on s, the position within the segment from 0 to 1. Slopes are per second, so they are
// multiplied by dx to match s. Keys (0 s, value 0) and (2 s, value 4) with flat slopes give, at 1
// s, s = 0.5, value 0.5 * 4 = 2 and slope 1.5 * 4 / 2 = 3.
template <class T> Keyframe<T> InterpolateKeyframe(const Keyframe<T>& k0, const Keyframe<T>& k1, float time)
{
    const float dx = k1.time - k0.time;
    const float s = (time - k0.time) / dx;
    // The margin is a fraction of the segment, not seconds, so rounding at an end key still takes
    // the cubic path.
    if (s < -0.00001f)
        return FlatCopyAt(k0, time);
    if (s > 1.00001f)
        return FlatCopyAt(k1, time);
    const T& y0 = k0.value;
    const T& y1 = k1.value;
    const T& m0 = k0.outSlope;
    const T& m1 = k1.inSlope;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const T value = (2.0f * s3 - 3.0f * s2 + 1.0f) * y0 + (s3 - 2.0f * s2 + s) * dx * m0 + (s3 - s2) * dx * m1 +
                    (-2.0f * s3 + 3.0f * s2) * y1;
    T slope;
    // Dividing by dx turns the derivative over s back into one per second; a segment at or below
    // the limit gets the same fixed slope in each component.
    if (dx > kMinSlopeSegment)
        slope = ((6.0f * s2 - 6.0f * s) * y0 + (3.0f * s2 - 4.0f * s + 1.0f) * dx * m0 +
                 (3.0f * s2 - 2.0f * s) * dx * m1 + (-6.0f * s2 + 6.0f * s) * y1) /
                dx;
    else
        slope = CurveValueTraits<T>::Splat(kPinnedSlope);
    return Keyframe<T>(time, value, slope, slope);
}

// The key times must differ, because dx is a divisor. A time outside the segment extrapolates the
// cubic: flat keys (0 s, 0) and (2 s, 4) give 0 at 3 s, where s = 1.5.
template <class T> T HermiteInterpolate(const Keyframe<T>& k0, const Keyframe<T>& k1, float time)
{
    const float dx = k1.time - k0.time;
    const float s = (time - k0.time) / dx;
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * k0.value + (s3 - 2.0f * s2 + s) * dx * k0.outSlope +
           (s3 - s2) * dx * k1.inSlope + (-2.0f * s3 + 3.0f * s2) * k1.value;
}

void EnsureQuaternionContinuity(AnimationCurve<Quaternionf>& curve)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    Quaternionf previous = curve.GetKey(n - 1).value;
    for (int i = 0; i < n; i++)
    {
        // A reference, so the flip lands in the curve itself. Negating all four components keeps
        // the rotation: after (0, 0, 0, 1), a key (0, 0, 0, -0.9) has dot -0.9 and becomes (0, 0,
        // 0, 0.9).
        Quaternionf& value = curve.GetKey(i).value;
        if (Dot(previous, value) < 0.0f)
            value = -value;
        // Taken after the flip, so the next key is compared with the corrected sign.
        previous = value;
    }
    // A separate pass, since a key's slopes depend on its neighbours' values, whose signs must be
    // final first.
    for (int i = 0; i < n; i++)
        curve.SmoothTangents(i, 0.0f);
}

template <class T>
void MergeComponentCurve(const AnimationCurve<float>& source, int component, AnimationCurve<T>& target)
{
    typedef CurveValueTraits<T> Traits;
    if (component < 0 || component >= Traits::kComponents)
        return;
    const int sourceCount = source.GetKeyCount();

    // An empty target takes the source's key times as they are; its other components stay zero
    // until they are merged too.
    if (target.GetKeyCount() == 0)
    {
        std::vector<Keyframe<T>> keys((size_t)sourceCount);
        for (int i = 0; i < sourceCount; i++)
        {
            const Keyframe<float>& from = source.GetKey(i);
            Keyframe<T>& to = keys[(size_t)i];
            to.time = from.time;
            Traits::Component(to.value, component) = from.value;
            Traits::Component(to.inSlope, component) = from.inSlope;
            Traits::Component(to.outSlope, component) = from.outSlope;
        }
        target.Assign(keys.data(), keys.data() + keys.size());
        return;
    }
    // Nothing to follow: the target keeps its keys (there is no source value to read).
    if (sourceCount == 0)
        return;

    // A target key at every source key time.
    for (int k = 0; k < sourceCount; k++)
    {
        const float time = source.GetKey(k).time;
        if (target.GetKeyCount() >= 2)
        {
            // The index is at most n - 2, so i + 1 is a valid key. The inserted key has the
            // segment's own value and slope, so inside the segment the other components keep their
            // shape. With target keys at 0 and 1 s, a source key at 1.001 s adds nothing, while
            // one at 1.5 s adds a flat copy of the last key.
            const int i = target.FindIndex(time);
            if (std::fabs(time - target.GetKey(i).time) >= kMergeTimeTolerance &&
                std::fabs(time - target.GetKey(i + 1).time) >= kMergeTimeTolerance)
                target.InsertKey(InterpolateKeyframe(target.GetKey(i), target.GetKey(i + 1), time));
        }
        else
        {
            // One key makes no segment, so it is repeated at the source time. InsertKey refuses an
            // equal time; otherwise the target now has two keys and later source keys take the
            // branch above.
            Keyframe<T> copy = target.GetKey(0);
            copy.time = time;
            target.InsertKey(copy);
        }
    }

    // Every target key takes the source's value and slopes at its own time.
    for (int k = 0; k < target.GetKeyCount(); k++)
    {
        Keyframe<T>& to = target.GetKey(k);
        Keyframe<float> from;
        if (sourceCount >= 2)
        {
            // A source key within the tolerance is copied whole, which preserves differing in and
            // out slopes; interpolation would give both sides one slope.
            const int i = source.FindIndex(to.time);
            if (std::fabs(to.time - source.GetKey(i).time) < kMergeTimeTolerance)
                from = source.GetKey(i);
            else if (std::fabs(to.time - source.GetKey(i + 1).time) < kMergeTimeTolerance)
                from = source.GetKey(i + 1);
            else
                from = InterpolateKeyframe(source.GetKey(i), source.GetKey(i + 1), to.time);
        }
        else
            from = source.GetKey(0);
        Traits::Component(to.value, component) = from.value;
        Traits::Component(to.inSlope, component) = from.inSlope;
        Traits::Component(to.outSlope, component) = from.outSlope;
    }
    // The keys were changed through references, so a cached cubic could still hold the old
    // component.
    target.InvalidateCache();
}

namespace
{
template <class T> void SplitComponents(const AnimationCurve<T>& source, AnimationCurve<float>** outputs)
{
    typedef CurveValueTraits<T> Traits;
    for (int c = 0; c < Traits::kComponents; c++)
    {
        // Keys go to the end without sorting, so an output that already has keys must end before
        // the source starts to stay in time order.
        AnimationCurve<float>& out = *outputs[c];
        for (const Keyframe<T>& key : source.GetKeys())
            out.GetKeys().push_back(Keyframe<float>(key.time, Traits::Component(key.value, c),
                                                    Traits::Component(key.inSlope, c),
                                                    Traits::Component(key.outSlope, c)));
        out.SetPreInfinity(source.GetPreInfinity());
        out.SetPostInfinity(source.GetPostInfinity());
        out.InvalidateCache();
    }
}
} // namespace

void SplitIntoComponentCurves(const AnimationCurve<Vector3f>& source, AnimationCurve<float>* outputs[3])
{
    SplitComponents(source, outputs);
}

void SplitIntoComponentCurves(const AnimationCurve<Quaternionf>& source, AnimationCurve<float>* outputs[4])
{
    SplitComponents(source, outputs);
}

void EnsureQuaternionContinuityOfComponents(AnimationCurve<float>* x, AnimationCurve<float>* y,
                                            AnimationCurve<float>* z, AnimationCurve<float>* w)
{
    if (x == nullptr || y == nullptr || z == nullptr || w == nullptr)
        return;
    // Keys are paired by index and their times are not compared, so the four curves must share key
    // times.
    const int n = x->GetKeyCount();
    if (n < 1 || y->GetKeyCount() != n || z->GetKeyCount() != n || w->GetKeyCount() != n)
        return;
    AnimationCurve<float>* curves[4] = {x, y, z, w};
    auto valueAt = [&](int i) {
        return Quaternionf(x->GetKey(i).value, y->GetKey(i).value, z->GetKey(i).value, w->GetKey(i).value);
    };
    Quaternionf previous = valueAt(n - 1);
    for (int i = 0; i < n; i++)
    {
        Quaternionf value = valueAt(i);
        if (Dot(previous, value) < 0.0f)
        {
            value = -value;
            // The sign belongs to the whole quaternion, so all four curves change together;
            // flipping fewer would alter the rotation.
            for (int c = 0; c < 4; c++)
                curves[c]->GetKey(i).value = value[c];
        }
        previous = value;
    }
    for (AnimationCurve<float>* curve : curves)
        curve->SmoothAllTangents();
}

// The template bodies live in this source file, so other sources can link only against the value
// types instantiated here; a new type needs its own lines.
template Keyframe<float> InterpolateKeyframe(const Keyframe<float>&, const Keyframe<float>&, float);
template Keyframe<Vector3f> InterpolateKeyframe(const Keyframe<Vector3f>&, const Keyframe<Vector3f>&, float);
template Keyframe<Quaternionf> InterpolateKeyframe(const Keyframe<Quaternionf>&, const Keyframe<Quaternionf>&,
                                                   float);
template float HermiteInterpolate(const Keyframe<float>&, const Keyframe<float>&, float);
template Vector3f HermiteInterpolate(const Keyframe<Vector3f>&, const Keyframe<Vector3f>&, float);
template Quaternionf HermiteInterpolate(const Keyframe<Quaternionf>&, const Keyframe<Quaternionf>&, float);
template void MergeComponentCurve(const AnimationCurve<float>&, int, AnimationCurve<Vector3f>&);
template void MergeComponentCurve(const AnimationCurve<float>&, int, AnimationCurve<Quaternionf>&);
