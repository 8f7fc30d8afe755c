/*
 * Holds the vector helpers that branch on their input: a clamped step, a perpendicular, and a
 * normalise for extreme lengths.
 */
#include "Runtime/Math/Vector3.h"

#include <cmath>

#include "Runtime/Math/FloatMath.h"

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistanceDelta)
{
    Vector3f delta = target - current;
    // Squared lengths settle whether the target is within reach without a square root.
    if (SqrMagnitude(delta) > maxDistanceDelta * maxDistanceDelta)
    {
        float len = Magnitude(delta);
        if (len > Vector3f::epsilon)
            return current + delta / len * maxDistanceDelta;
        return current;
    }
    return target;
}

Vector3f OrthogonalVector(const Vector3f& v)
{
    // For a unit v, either branch leaves k at about 0.7 or more, so the division is well
    // conditioned. (0, 0, 1) gives (0, -1, 0).
    if (Abs(v.z) > 0.70710677f)
    {
        float k = std::sqrt(v.y * v.y + v.z * v.z);
        return Vector3f(0.0f, -v.z / k, v.y / k);
    }
    float k = std::sqrt(v.x * v.x + v.y * v.y);
    return Vector3f(-v.y / k, v.x / k, 0.0f);
}

Vector3f NormalizeRobust(const Vector3f& v)
{
    float ax = Abs(v.x), ay = Abs(v.y), az = Abs(v.z);
    // The largest component becomes 1 before squaring, so nothing overflows or underflows.
    int chosen;
    if (ax < ay && ay >= az)
        chosen = 1;
    else if (ax >= ay && ax >= az)
        chosen = 0;
    else
        chosen = 2;

    // Ties favour x, so an all-zero vector arrives here with chosen 0.
    if (chosen == 0 && ax <= 0.0f)
        return Vector3f(0.0f, 1.0f, 0.0f);

    int i1 = (chosen + 1) % 3, i2 = (chosen + 2) % 3;
    float largest = Abs(v[chosen]);
    float a = v[i1] / largest;
    float b = v[i2] / largest;
    // For (3, 0, 4), z is chosen, a = 0.75, b = 0 and e = 0.8, giving (0.6, 0, 0.8).
    float e = (float)(1.0 / std::sqrt((double)a * a + (double)b * b + 1.0));
    Vector3f result;
    result[i1] = a * e;
    result[i2] = b * e;
    result[chosen] = v[chosen] < 0.0f ? -e : e;
    return result;
}
