#pragma once
// Keyframe curves: a time-sorted list of keys with Hermite tangents, a rule for the times
// before the first and after the last key, and a one-segment evaluation cache so that
// sampling at steadily advancing times costs one comparison pair and one cubic.
//
// One curve type serves float, Vector3f and Quaternionf values; every component is an
// independent channel with its own tangents. Quaternion keys are plain 4-vectors here:
// nothing normalises them (sampling does).
//
// Evaluate writes the cache: a curve is evaluated by one thread at a time (the main thread).
#include <limits>
#include <utility>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

// Per-value-type helpers: a zero value (a default Quaternionf is the identity, not zero) and
// component access, so that the curve code reads the same for all three types.
template <class T> struct CurveValueTraits;

template <> struct CurveValueTraits<float>
{
    static constexpr int kComponents = 1;
    static float Zero() { return 0.0f; }
    static float Splat(float f) { return f; }
    static float& Component(float& v, int) { return v; }
    static float Component(const float& v, int) { return v; }
};

template <> struct CurveValueTraits<Vector3f>
{
    static constexpr int kComponents = 3;
    static Vector3f Zero() { return Vector3f(0.0f, 0.0f, 0.0f); }
    static Vector3f Splat(float f) { return Vector3f(f, f, f); }
    static float& Component(Vector3f& v, int i) { return v[i]; }
    static float Component(const Vector3f& v, int i) { return v[i]; }
};

template <> struct CurveValueTraits<Quaternionf>
{
    static constexpr int kComponents = 4;
    static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
    static Quaternionf Splat(float f) { return Quaternionf(f, f, f, f); }
    static float& Component(Quaternionf& v, int i) { return v[i]; }
    static float Component(const Quaternionf& v, int i) { return v[i]; }
};

template <class T> struct Keyframe
{
    float time;
    T value;
    T inSlope;  // derivative arriving from the left, value units per second
    T outSlope; // derivative leaving to the right

    Keyframe()
        : time(0.0f), value(CurveValueTraits<T>::Zero()), inSlope(CurveValueTraits<T>::Zero()),
          outSlope(CurveValueTraits<T>::Zero())
    {
    }
    Keyframe(float t, const T& v)
        : time(t), value(v), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero())
    {
    }
    Keyframe(float t, const T& v, const T& in, const T& out) : time(t), value(v), inSlope(in), outSlope(out) {}

    static const char* GetTypeString() { return "Keyframe"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
        transfer.Transfer(outSlope, "outSlope");
    }
};

// A key is a plain record of floats: the native reader takes a curve's keys as one block.
template <class T> struct SerializeTraits<Keyframe<T>>
{
    static_assert(sizeof(Keyframe<T>) == sizeof(float) + 3 * sizeof(T), "a key is stored as packed floats");
    static const char* GetTypeString(const Keyframe<T>* = nullptr) { return "Keyframe"; }
    static constexpr bool kIsContinousMemory = true;
    static constexpr int kMinByteSize = (int)sizeof(Keyframe<T>);
    template <class TransferFunction> static void Transfer(Keyframe<T>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

// Infinity modes: what a curve does outside its key range. Stored as ints; any other value
// behaves as repeat but is never cached.
constexpr int kInternalPingPong = 0;
constexpr int kInternalRepeat = 1;
constexpr int kInternalClamp = 2;

template <class T> class AnimationCurve
{
public:
    typedef T Value;
    typedef Keyframe<T> Key;
    typedef std::vector<Key> Keys;

    // The cached segment (also the search hint), the open time range it answers, and the
    // cubic in monomial form so that a hit needs no division.
    struct Cache
    {
        int segmentIndex = 0;
        float rangeStart = std::numeric_limits<float>::infinity();
        float rangeEnd = std::numeric_limits<float>::infinity();
        T coeff[4] = {CurveValueTraits<T>::Zero(), CurveValueTraits<T>::Zero(), CurveValueTraits<T>::Zero(),
                      CurveValueTraits<T>::Zero()};
    };

    AnimationCurve() : m_PreInfinity(kInternalClamp), m_PostInfinity(kInternalClamp) {}

    // Value at a time, through the cache. With fewer than two keys: the single key's value,
    // or zero without keys (the cache is not touched).
    T Evaluate(float time) const
    {
        if (m_Cache.rangeStart < time && time < m_Cache.rangeEnd)
            return EvaluateCached(time);
        return EvaluateAndCache(time);
    }
    // The same value computed from scratch; the cache is read only as a search hint.
    T EvaluateWithoutCache(float time) const;

    // Time mapped into [first, last] by the infinity modes.
    float WrapTime(float time) const;
    // Segment index in [0, n - 2] for a time; hint -1 means none.
    int FindIndex(int hint, float time) const;
    int FindIndex(float time) const { return FindIndex(-1, time); }
    // -1 when time <= first or time >= last.
    int FindSegmentInside(float time) const;
    int FindKeyAtOrBeforeFrame(int frame, float sampleRate) const;
    int FindKeyAtFrame(int frame, float sampleRate) const;
    int FindKeyAtOrAfterFrame(int frame, float sampleRate) const;

    void InvalidateCache()
    {
        m_Cache.segmentIndex = 0;
        m_Cache.rangeStart = std::numeric_limits<float>::infinity();
        m_Cache.rangeEnd = std::numeric_limits<float>::infinity();
    }
    const Cache& GetCache() const { return m_Cache; }

    // Index of the inserted key, or -1 (keys unchanged) when a key has the same time.
    int InsertKey(const Key& key);
    // Float curves only (the script method): inserts and smooths the neighbourhood; 0 (not -1)
    // when a key has the same time.
    int AddKey(float time, float value);

    // (first, last); (+infinity, -infinity) without keys.
    std::pair<float, float> GetRange() const;
    // Like GetRange, but a side that does not clamp is infinite.
    std::pair<float, float> GetClampedRange() const;

    int GetKeyCount() const { return (int)m_Curve.size(); }
    const Key& GetKey(int index) const { return m_Curve[(size_t)index]; }
    // Direct access; whoever changes keys through it invalidates the cache afterwards.
    Key& GetKey(int index) { return m_Curve[(size_t)index]; }
    const Keys& GetKeys() const { return m_Curve; }
    Keys& GetKeys() { return m_Curve; }
    // Copies the keys and sorts them by time.
    void SetKeys(const Key* keys, int count);
    void SetKeys(const Keys& keys) { SetKeys(keys.data(), (int)keys.size()); }
    // Copies the keys in the given order.
    void Assign(const Key* begin, const Key* end);
    void RemoveAllKeys()
    {
        m_Curve.clear();
        InvalidateCache();
    }

    int GetPreInfinity() const { return m_PreInfinity; }
    int GetPostInfinity() const { return m_PostInfinity; }
    void SetPreInfinity(int mode)
    {
        m_PreInfinity = mode;
        InvalidateCache();
    }
    void SetPostInfinity(int mode)
    {
        m_PostInfinity = mode;
        InvalidateCache();
    }

    // ---- Building (see AnimationCurveUtility.h for the operations across curves) ----
    // Both slopes of one key from its neighbours' secants; every engine caller passes bias 0.
    void SmoothTangents(int index, float bias);
    void SmoothAllTangents();
    // Keeps the part between two frames, with interpolated end keys where needed, moved to
    // start at time 0. Curves with fewer than two keys, or whose range collapses, end empty.
    void Crop(int startFrame, int endFrame, float sampleRate);
    // A key at frame / sampleRate with the first key's value (a key already there wins).
    void AddLoopKey(int frame, float sampleRate);
    // The following leave the cache alone: their caller invalidates it.
    void SetLinearTangents();
    void SetForwardSecantTangents();
    void ScaleValues(float factor);

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(m_Curve, "m_Curve", "set");
        transfer.Transfer(m_PreInfinity, "m_PreInfinity");
        transfer.Transfer(m_PostInfinity, "m_PostInfinity");
        // Keys are taken in stored order, neither sorted nor checked.
        if (transfer.IsReading())
            InvalidateCache();
    }
    static const char* GetTypeString() { return "AnimationCurve"; }

private:
    T EvaluateCached(float time) const
    {
        const float s = time - m_Cache.rangeStart;
        return ((m_Cache.coeff[0] * s + m_Cache.coeff[1]) * s + m_Cache.coeff[2]) * s + m_Cache.coeff[3];
    }
    T EvaluateAndCache(float time) const;
    void CacheConstant(float start, float end, const T& value) const;
    void CacheSegment(int segment, float offset) const;

    Keys m_Curve;
    int m_PreInfinity;
    int m_PostInfinity;
    mutable Cache m_Cache;
};

// A curve's smallest stored form: a key count and the two modes.
template <class T> struct SerializeTraits<AnimationCurve<T>>
{
    static const char* GetTypeString(const AnimationCurve<T>* = nullptr) { return "AnimationCurve"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 12;
    template <class TransferFunction> static void Transfer(AnimationCurve<T>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

// The frame of a time at a sample rate: round(time * rate), halves away from zero. Times
// and rates come from data files: a product outside the int range saturates, NaN is 0.
int CurveTimeToFrame(float time, float sampleRate);

template <> int AnimationCurve<float>::AddKey(float time, float value);

extern template class AnimationCurve<float>;
extern template class AnimationCurve<Vector3f>;
extern template class AnimationCurve<Quaternionf>;
