/*
 * Evaluates and edits keyframe curves of floats, vectors and quaternions, interpolating each pair
 * of neighbouring keys with a cubic that uses their values and slopes. Evaluation wraps the time
 * into the key range by the infinity mode, finds the segment and, where it can, caches that
 * segment as polynomial coefficients with the time range they hold for. The last segment index
 * also serves as a hint for the next search. Searching relies on keys in ascending time, and key
 * edits that move or replace keys must invalidate the cache.
 */
#include "Runtime/Animation/AnimationCurve.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Runtime/Animation/AnimationCurveUtility.h"

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The first key whose time is >= time (n when none; a NaN time finds none). Written out
// rather than std::lower_bound: keys read from data are not checked for order.
template <class Key> int FirstKeyAtOrAfter(const std::vector<Key>& keys, float time)
{
    // The answer lies in low to high throughout. For times 0, 1, 2, 3 and a search for 1.5 it
    // returns 2. A NaN makes each comparison false, so low climbs to the key count.
    int low = 0, high = (int)keys.size();
    while (low < high)
    {
        const int middle = low + (high - low) / 2;
        if (keys[(size_t)middle].time >= time)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// What a curve too short to interpolate answers: its single key, or zero.
template <class T> T ShortCurveValue(const std::vector<Keyframe<T>>& keys)
{
    // With fewer than two keys there is no segment, so the infinity modes play no part.
    return keys.empty() ? CurveValueTraits<T>::Zero() : keys[0].value;
}
} // namespace

int CurveTimeToFrame(float time, float sampleRate)
{
    const float x = time * sampleRate;
    if (std::isnan(x))
        return 0;
    // Halves round away from zero: 0.25 s at 10 frames per second is 2.5 and gives 3, and -2.5
    // gives -3. The cast then only cuts off the fraction.
    const float rounded = x > 0.0f ? x + 0.5f : x - 0.5f;
    // The limit is 2 to the power 31, as INT_MAX itself has no exact float. Converting a float
    // outside the int range is undefined, so such values are capped first.
    if (rounded >= 2147483648.0f)
        return INT_MAX;
    if (rounded <= -2147483648.0f)
        return INT_MIN;
    return (int)rounded;
}

template <class T> void AnimationCurve<T>::CacheConstant(float start, float end, const T& value) const
{
    // With the three higher coefficients zero, the polynomial gives the value anywhere in the
    // range. segmentIndex is left alone, so it still works as a search hint.
    m_Cache.rangeStart = start;
    m_Cache.rangeEnd = end;
    m_Cache.coeff[0] = m_Cache.coeff[1] = m_Cache.coeff[2] = CurveValueTraits<T>::Zero();
    m_Cache.coeff[3] = value;
}

template <class T> void AnimationCurve<T>::CacheSegment(int segment, float offset) const
{
    const Key& k0 = m_Curve[(size_t)segment];
    const Key& k1 = m_Curve[(size_t)segment + 1];
    m_Cache.segmentIndex = segment;
    // The offset moves the segment to the repetition being played, so the cached range can be
    // compared with the unwrapped time.
    m_Cache.rangeStart = k0.time + offset;
    m_Cache.rangeEnd = k1.time + offset;
    const float dx = k1.time - k0.time;
    if (dx == 0.0f)
    {
        // Two keys at one time (stored data is not checked): the segment is the first key's
        // value, not a division by zero.
        m_Cache.coeff[0] = m_Cache.coeff[1] = m_Cache.coeff[2] = CurveValueTraits<T>::Zero();
        m_Cache.coeff[3] = k0.value;
        return;
    }
    // Coefficients run from the cubic term down to the constant, in seconds since the first key.
    // Keys (0, 0) and (2, 4) with flat slopes give -1, 3, 0, 0: one second in, that is -1 + 3 = 2,
    // and at two seconds -8 + 12 = 4.
    const T dy = k1.value - k0.value;
    const T& m0 = k0.outSlope;
    const T& m1 = k1.inSlope;
    const float q = 1.0f / (dx * dx);
    m_Cache.coeff[0] = ((dx * m0 + dx * m1 - dy - dy) * q) / dx;
    m_Cache.coeff[1] = q * (3.0f * dy - 2.0f * dx * m0 - dx * m1);
    m_Cache.coeff[2] = m0;
    m_Cache.coeff[3] = k0.value;
}

template <class T> T AnimationCurve<T>::EvaluateAndCache(float time) const
{
    const int n = GetKeyCount();
    if (n < 2)
        return ShortCurveValue(m_Curve);
    const float first = m_Curve[0].time;
    const float last = m_Curve[(size_t)n - 1].time;
    const float range = last - first;
    float wrapped = time;
    float offset = 0.0f;
    if (time > last || time < first)
    {
        const bool after = time > last;
        const int mode = after ? m_PostInfinity : m_PreInfinity;
        if (mode == kInternalClamp)
        {
            // A clamped tail is one constant: after the end up to infinity; before the start a
            // range reaching 1000 seconds back from this time.
            if (after)
                CacheConstant(last, kInfinity, EvaluateWithoutCache(last));
            else
                CacheConstant(time - 1000.0f, first, EvaluateWithoutCache(first));
            return EvaluateCached(time);
        }
        // Ping-pong runs every other period backwards, which a segment merely shifted in time
        // cannot describe, so it is evaluated without caching. A zero range would divide by zero
        // below.
        if (mode != kInternalRepeat || range == 0.0f)
            return EvaluateWithoutCache(time);
        // With keys from 1 to 3 and time 6, two whole periods have passed: wrapped is 5 - 4 + 1 =
        // 2 and offset is 4. floor also makes this work before the first key, where the period
        // count is negative.
        const float periods = std::floor((time - first) / range);
        wrapped = (time - first) - range * periods + first;
        offset = time - wrapped;
    }
    const int segment = FindIndex(m_Cache.segmentIndex, wrapped);
    CacheSegment(segment, offset);
    return EvaluateCached(time);
}

template <class T> T AnimationCurve<T>::EvaluateWithoutCache(float time) const
{
    const int n = GetKeyCount();
    if (n < 2)
        return ShortCurveValue(m_Curve);
    const float wrapped = WrapTime(time);
    // Reads the cached segment index as a hint but writes nothing to the cache, so
    // EvaluateAndCache can call this while it is filling it.
    const int segment = FindIndex(m_Cache.segmentIndex, wrapped);
    const Key& k0 = m_Curve[(size_t)segment];
    const Key& k1 = m_Curve[(size_t)segment + 1];
    const float dx = k1.time - k0.time;
    if (dx == 0.0f)
        return k0.value;
    // s runs from 0 to 1 across the segment. Slopes are per second, so they are multiplied by dx
    // to fit that scale.
    const float s = (wrapped - k0.time) / dx;
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * k0.value + (s3 - 2.0f * s2 + s) * dx * k0.outSlope +
           (s3 - s2) * dx * k1.inSlope + (-2.0f * s3 + 3.0f * s2) * k1.value;
}

template <class T> float AnimationCurve<T>::WrapTime(float time) const
{
    const int n = GetKeyCount();
    if (n == 0)
        return time;
    const float first = m_Curve[0].time;
    const float last = m_Curve[(size_t)n - 1].time;
    int mode;
    if (time < first)
        mode = m_PreInfinity;
    else if (time > last)
        mode = m_PostInfinity;
    else
        return time;
    if (mode == kInternalClamp)
        return time < first ? first : last;
    const float range = last - first;
    if (range == 0.0f)
        return first;
    if (mode == kInternalPingPong)
    {
        // A full cycle is there and back, twice the range. For keys from 0 to 2, time 3 gives 2 -
        // |3 - 2| = 1, on the way back, and time 5 gives 2 - |5 - 4 - 2| = 1, on the way forward
        // again.
        const float u = time - first;
        const float k = std::floor(u / (2.0f * range));
        return range - std::fabs(u - 2.0f * range * k - range) + first;
    }
    return (time - first) - range * std::floor((time - first) / range) + first;
}

template <class T> int AnimationCurve<T>::FindIndex(int hint, float time) const
{
    const int n = GetKeyCount();
    // A hint left over from keys changed behind the curve's back is no hint.
    if (hint >= n)
        hint = -1;
    // Playback mostly moves by small steps, so the hinted segment and its two followers, or the
    // three before it, are tried before the binary search. The bounds on hint keep these lookups
    // inside the array.
    if (hint >= 0)
    {
        if (time > m_Curve[(size_t)hint].time)
        {
            if (hint + 3 < n)
            {
                for (int j = 0; j < 3; j++)
                    if (m_Curve[(size_t)(hint + 1 + j)].time > time)
                        return hint + j;
            }
        }
        else if (hint >= 3)
        {
            for (int j = 1; j <= 3; j++)
                if (time > m_Curve[(size_t)(hint - j)].time)
                    return hint - j;
        }
    }
    const int p = FirstKeyAtOrAfter(m_Curve, time);
    // The segment starts one key before the one found. A time on the first key gives -1 and is
    // raised to 0; a time past the end is lowered to n - 2, because the caller also reads the key
    // after the index. Callers make sure there are at least two keys.
    const int index = std::min(p - 1, n - 2);
    return index < 0 ? 0 : index;
}

template <class T> int AnimationCurve<T>::FindSegmentInside(float time) const
{
    const int n = GetKeyCount();
    // Times on or outside the end keys have no segment to split, and Crop takes an existing key
    // instead when it gets -1.
    if (n == 0 || time <= m_Curve[0].time || time >= m_Curve[(size_t)n - 1].time)
        return -1;
    const int index = FirstKeyAtOrAfter(m_Curve, time) - 1;
    // The clamp matters only for keys out of order, where the search may land anywhere.
    return std::clamp(index, 0, std::max(n - 2, 0));
}

namespace
{
template <class Key, class Test> int FindKeyByFrame(const std::vector<Key>& keys, int frame, float sampleRate, Test test)
{
    const int n = (int)keys.size();
    if (n == 0)
        return -1;
    // A key's time may lie slightly to either side of its frame, so the key found and the one
    // before it are both tested. At 60 frames per second a key at 0.16 s rounds to frame 10, yet
    // the search for 10 / 60 s passes it and finds the next key.
    const int p = FirstKeyAtOrAfter(keys, (float)frame / sampleRate);
    if (p == n)
        return test(CurveTimeToFrame(keys[(size_t)n - 1].time, sampleRate)) ? n - 1 : -1;
    if (test(CurveTimeToFrame(keys[(size_t)p].time, sampleRate)))
        return p;
    const int before = std::max(p - 1, 0);
    if (test(CurveTimeToFrame(keys[(size_t)before].time, sampleRate)))
        return before;
    return -1;
}
} // namespace

template <class T> int AnimationCurve<T>::FindKeyAtOrBeforeFrame(int frame, float sampleRate) const
{
    return FindKeyByFrame(m_Curve, frame, sampleRate, [frame](int f) { return f <= frame; });
}

template <class T> int AnimationCurve<T>::FindKeyAtFrame(int frame, float sampleRate) const
{
    return FindKeyByFrame(m_Curve, frame, sampleRate, [frame](int f) { return f == frame; });
}

template <class T> int AnimationCurve<T>::FindKeyAtOrAfterFrame(int frame, float sampleRate) const
{
    return FindKeyByFrame(m_Curve, frame, sampleRate, [frame](int f) { return f >= frame; });
}

template <class T> int AnimationCurve<T>::InsertKey(const Key& key)
{
    InvalidateCache();
    const int p = FirstKeyAtOrAfter(m_Curve, key.time);
    // Times stay unique: a key at the same time is refused with -1 and the existing one is not
    // changed.
    if (p < GetKeyCount() && m_Curve[(size_t)p].time == key.time)
        return -1;
    m_Curve.insert(m_Curve.begin() + p, key);
    return p;
}

template <> int AnimationCurve<float>::AddKey(float time, float value)
{
    const int index = InsertKey(Key(time, value));
    if (index == -1)
        return 0;
    // The neighbours' slopes depend on the keys beside them, so a new key makes them out of date
    // as well as needing slopes of its own.
    if (index > 0)
        SmoothTangents(index - 1, 0.0f);
    SmoothTangents(index, 0.0f);
    if (index + 1 < GetKeyCount())
        SmoothTangents(index + 1, 0.0f);
    return index;
}

template <class T> std::pair<float, float> AnimationCurve<T>::GetRange() const
{
    // The inverted range lets a caller that merges ranges ignore empty curves without a special
    // case.
    if (m_Curve.empty())
        return {kInfinity, -kInfinity};
    return {m_Curve.front().time, m_Curve.back().time};
}

template <class T> std::pair<float, float> AnimationCurve<T>::GetClampedRange() const
{
    if (m_Curve.empty())
        return {kInfinity, -kInfinity};
    return {m_PreInfinity == kInternalClamp ? m_Curve.front().time : -kInfinity,
            m_PostInfinity == kInternalClamp ? m_Curve.back().time : kInfinity};
}

template <class T> void AnimationCurve<T>::SetKeys(const Key* keys, int count)
{
    m_Curve.assign(keys, keys + count);
    InvalidateCache();
    // Keys may come from scripts with any time: NaN times sort last, so the order stays a
    // strict weak ordering and the sort stays inside the array.
    std::sort(m_Curve.begin(), m_Curve.end(), [](const Key& a, const Key& b) {
        return a.time < b.time || (!std::isnan(a.time) && std::isnan(b.time));
    });
    InvalidateCache();
}

template <class T> void AnimationCurve<T>::Assign(const Key* begin, const Key* end)
{
    // Takes the keys in the order given, without the sort that SetKeys does, so the caller must
    // supply ascending times.
    InvalidateCache();
    m_Curve.assign(begin, end);
}

template <class T> void AnimationCurve<T>::SmoothTangents(int index, float bias)
{
    const int n = GetKeyCount();
    if (n < 2 || index < 0 || index >= n)
        return;
    const Keys& k = m_Curve;
    const size_t i = (size_t)index;
    T slope;
    // End keys have one neighbour and take the slope to it. Others blend both sides: for keys (0,
    // 0), (1, 2), (3, 2) the middle has slopes 2 and 0, so bias 0 gives 1 and bias 1 gives 2, the
    // left slope alone.
    if (index == 0)
        slope = (k[1].value - k[0].value) / (k[1].time - k[0].time);
    else if (index == n - 1)
        slope = (k[i].value - k[i - 1].value) / (k[i].time - k[i - 1].time);
    else
        slope = ((k[i].value - k[i - 1].value) / (k[i].time - k[i - 1].time)) * ((1.0f + bias) * 0.5f) +
                ((k[i + 1].value - k[i].value) / (k[i + 1].time - k[i].time)) * ((1.0f - bias) * 0.5f);
    m_Curve[i].inSlope = slope;
    m_Curve[i].outSlope = slope;
    InvalidateCache();
}

template <class T> void AnimationCurve<T>::SmoothAllTangents()
{
    // The slopes are computed from times and values alone, so changing one key's slopes does not
    // affect the next.
    for (int i = 0; i < GetKeyCount(); i++)
        SmoothTangents(i, 0.0f);
}

template <class T> void AnimationCurve<T>::Crop(int startFrame, int endFrame, float sampleRate)
{
    const int n = GetKeyCount();
    if (n < 2)
    {
        RemoveAllKeys();
        return;
    }
    const float r = sampleRate;
    const int firstFrame = CurveTimeToFrame(m_Curve.front().time, r);
    const int lastFrame = CurveTimeToFrame(m_Curve.back().time, r);
    // Both ends are clamped to the frames the curve covers. If it runs from frame 10 to 20 and
    // frames 0 to 5 are asked for, both become 10 and the curve ends up empty.
    const int s = startFrame < firstFrame ? firstFrame : std::min(startFrame, lastFrame);
    const int e = endFrame < firstFrame ? firstFrame : std::min(endFrame, lastFrame);
    if (s == e)
    {
        RemoveAllKeys();
        return;
    }
    const int o = FindKeyAtOrAfterFrame(s, r);
    const int h = FindKeyAtOrBeforeFrame(e, r);
    if (o < 0 || h < 0)
    {
        // Only reachable with keys out of order (damaged data): nothing sensible to keep.
        RemoveAllKeys();
        return;
    }

    const float startTime = (float)s / r;
    const float endTime = (float)e / r;
    Keys cropped;
    int middleBegin = o;
    const int segmentAtStart = FindSegmentInside(startTime);
    // A key on the start frame is reused as it is; otherwise a key is made by interpolation and
    // key o still has to be copied with the middle ones. With keys at frames 0, 10 and 20,
    // cropping to 5 and 15 makes keys at 5 and 15 and keeps 10 between them.
    if (CurveTimeToFrame(m_Curve[(size_t)o].time, r) == s || o == 0 || segmentAtStart < 0)
    {
        cropped.push_back(m_Curve[(size_t)o]);
        middleBegin = o + 1;
    }
    else
        cropped.push_back(InterpolateKeyframe(m_Curve[(size_t)segmentAtStart],
                                              m_Curve[(size_t)segmentAtStart + 1], startTime));

    const bool endIsKey = CurveTimeToFrame(m_Curve[(size_t)h].time, r) == e;
    // When key h is itself the end it is appended after the loop, so the loop stops before it to
    // avoid adding it twice.
    const int middleEnd = endIsKey ? h - 1 : h;
    for (int i = middleBegin; i <= middleEnd; i++)
        cropped.push_back(m_Curve[(size_t)i]);

    const int segmentAtEnd = FindSegmentInside(endTime);
    if (endIsKey || segmentAtEnd < 0)
        cropped.push_back(m_Curve[(size_t)h]);
    else
        cropped.push_back(
            InterpolateKeyframe(m_Curve[(size_t)segmentAtEnd], m_Curve[(size_t)segmentAtEnd + 1], endTime));

    // Done last, because the interpolation and searches above work in the original times.
    for (Key& key : cropped)
        key.time -= startTime;
    m_Curve.swap(cropped);
    InvalidateCache();
}

template <class T> void AnimationCurve<T>::AddLoopKey(int frame, float sampleRate)
{
    if (GetKeyCount() < 2)
        return;
    const Key& first = m_Curve.front();
    // The first key's outgoing slope is used on both sides, so the curve arrives at the loop point
    // in the direction in which it starts again. If a key already sits at that time, InsertKey
    // leaves it in place.
    InsertKey(Key((float)frame / sampleRate, first.value, first.outSlope, first.outSlope));
}

template <class T> void AnimationCurve<T>::SetLinearTangents()
{
    for (size_t j = 0; j + 1 < m_Curve.size(); j++)
    {
        // Both differences are taken backwards, so the signs cancel: (0, 0) and (2, 4) give -4 /
        // -2 = 2. Equal slopes at both ends that match the straight line cancel the cubic and
        // square terms. The first key's inSlope and the last key's outSlope are not touched.
        const T slope = (m_Curve[j].value - m_Curve[j + 1].value) / (m_Curve[j].time - m_Curve[j + 1].time);
        m_Curve[j].outSlope = slope;
        m_Curve[j + 1].inSlope = slope;
    }
}

template <class T> void AnimationCurve<T>::SetForwardSecantTangents()
{
    const size_t n = m_Curve.size();
    if (n < 2)
        return;
    for (size_t j = 0; j + 1 < n; j++)
    {
        // Each key takes the slope towards its follower on both sides, so values 0, 2, 2 one
        // second apart give slopes 2 and 0. The last key has no follower and only its inSlope is
        // set, from the key before.
        const T slope = (m_Curve[j + 1].value - m_Curve[j].value) / (m_Curve[j + 1].time - m_Curve[j].time);
        m_Curve[j].inSlope = slope;
        m_Curve[j].outSlope = slope;
    }
    m_Curve[n - 1].inSlope = m_Curve[n - 2].outSlope;
}

template <class T> void AnimationCurve<T>::ScaleValues(float factor)
{
    for (Key& key : m_Curve)
    {
        // Slopes are value per second, so they scale with the values; otherwise the shape between
        // keys would change.
        key.value = key.value * factor;
        key.inSlope = key.inSlope * factor;
        key.outSlope = key.outSlope * factor;
    }
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here. A new value type needs its own line.
template class AnimationCurve<float>;
template class AnimationCurve<Vector3f>;
template class AnimationCurve<Quaternionf>;
