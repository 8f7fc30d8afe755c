#pragma once
// Plane n . p + d = 0; the signed distance is positive in front (inside a frustum).
#include "Runtime/Math/Vector3.h"

class Plane
{
public:
    Vector3f normal;
    float distance;

    constexpr Plane() : normal(), distance(0.0f) {}
    constexpr Plane(const Vector3f& n, float d) : normal(n), distance(d) {}
    constexpr Plane(float a, float b, float c, float d) : normal(a, b, c), distance(d) {}

    const Vector3f& GetNormal() const { return normal; }
    float GetDistance() const { return distance; }
    void SetNormalAndPosition(const Vector3f& n, const Vector3f& p) { normal = n; distance = -Dot(n, p); }
    void SetABCD(float a, float b, float c, float d) { normal.Set(a, b, c); distance = d; }
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + distance; }
    bool GetSide(const Vector3f& p) const { return Dot(normal, p) + distance > 0.0f; }
    // Divides normal and distance by the normal's length.
    void Normalize()
    {
        float len = Magnitude(normal);
        normal /= len;
        distance /= len;
    }
};

static_assert(sizeof(Plane) == 16, "Plane is a normal and a distance");
