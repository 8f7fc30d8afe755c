#pragma once
// Float curves made from a list of keys, for the curve and clip tests.
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"

typedef Keyframe<float> FKey;

inline AnimationCurve<float> MakeCurve(std::vector<FKey> keys, int pre = kInternalClamp, int post = kInternalClamp)
{
    AnimationCurve<float> curve;
    curve.SetKeys(keys);
    curve.SetPreInfinity(pre);
    curve.SetPostInfinity(post);
    return curve;
}
