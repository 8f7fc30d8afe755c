#pragma once
// Scalar helpers shared by the math types. Everything here is single precision unless the
// name says otherwise; callers that need a double step write it out themselves.
#include <cmath>

const float kPI = 3.14159265358979323846f;
const float kDegreesToRadians = 2.0f * kPI / 360.0f;

inline float Abs(float v) { return v < 0.0f ? -v : v; }
inline float Sqr(float v) { return v * v; }
inline float FloatMin(float a, float b) { return a < b ? a : b; }
inline float FloatMax(float a, float b) { return a > b ? a : b; }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// NaN clamps to 0, so that conversions to integers downstream stay defined.
inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float Deg2Rad(float deg) { return deg / 360.0f * 2.0f * kPI; }
inline float Rad2Deg(float rad) { return rad / 2.0f / kPI * 360.0f; }
inline bool CompareApproximately(float a, float b, float epsilon = 0.000001f) { return Abs(a - b) < epsilon; }
inline bool IsFinite(float v) { return std::isfinite(v); }
inline bool IsPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}
