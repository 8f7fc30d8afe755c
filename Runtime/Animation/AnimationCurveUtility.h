#pragma once
// Operations that make and reshape keyframe curves across keys and curves: the Hermite
// value and slope anywhere on a segment, the quaternion sign fix-up that keeps rotation
// curves on the short path, and merging a float component curve into a position, scale or
// rotation curve. The per-curve operations (smoothing, cropping, loop keys) are members of
// AnimationCurve.
#include "Runtime/Animation/AnimationCurve.h"

// A key at `time` on the segment k0-k1 with the curve's value and slope there. More than a
// hair outside the segment: a copy of the nearer end key at that time with flat slopes.
template <class T> Keyframe<T> InterpolateKeyframe(const Keyframe<T>& k0, const Keyframe<T>& k1, float time);

// The Hermite value only, without a range test.
template <class T> T HermiteInterpolate(const Keyframe<T>& k0, const Keyframe<T>& k1, float time);

// Flips key signs so that neighbouring keys lie in the same hemisphere (the first key is
// matched against the last), then smooths every key.
void EnsureQuaternionContinuity(AnimationCurve<Quaternionf>& curve);

// Makes one component (0-2 of a Vector3f, 0-3 of a Quaternionf) of the target follow the
// float curve: the target gets a key at every source key time (within 0.002 s counts as
// the same time) and every target key takes the source's value and slopes at its time.
// A source without keys leaves the target as it is.
template <class T>
void MergeComponentCurve(const AnimationCurve<float>& source, int component, AnimationCurve<T>& target);

// Appends each component of every source key to the float curve of that component; the
// outputs take the source's infinity modes.
void SplitIntoComponentCurves(const AnimationCurve<Vector3f>& source, AnimationCurve<float>* outputs[3]);
void SplitIntoComponentCurves(const AnimationCurve<Quaternionf>& source, AnimationCurve<float>* outputs[4]);

// EnsureQuaternionContinuity over four float curves holding the components of one rotation
// curve; nothing unless all four exist with the same key count of at least 1.
void EnsureQuaternionContinuityOfComponents(AnimationCurve<float>* x, AnimationCurve<float>* y,
                                            AnimationCurve<float>* z, AnimationCurve<float>* w);
