/*
 * Pairs a start point with a direction, and derives a variant that caches one over the direction
 * so a slab test can multiply instead of divide. The inherited setters do not refresh that cache,
 * so call SetInverse after changing the direction.
 */
#pragma once
#include "Runtime/Math/Vector3.h"

class Ray
{
public:
    Vector3f m_Origin;
    // Unit length where a test requires it.
    Vector3f m_Direction;

    constexpr Ray() {}
    constexpr Ray(const Vector3f& origin, const Vector3f& direction) : m_Origin(origin), m_Direction(direction) {}

    const Vector3f& GetOrigin() const { return m_Origin; }
    const Vector3f& GetDirection() const { return m_Direction; }
    void SetOrigin(const Vector3f& o) { m_Origin = o; }
    void SetDirection(const Vector3f& d) { m_Direction = d; }
    // A direction no longer than Vector3f::epsilon is stored as zero, not as NaN.
    void SetApproxDirection(const Vector3f& d) { m_Direction = NormalizeSafe(d); }
    // t is a distance only for a unit direction: with (0, 0, 2), t = 3 lands 6 units away.
    Vector3f GetPoint(float t) const { return m_Origin + m_Direction * t; }
};

// A ray with the component-wise reciprocal of its direction, for repeated slab tests.
class RayWithInverse : public Ray
{
public:
    Vector3f m_InvDirection;

    RayWithInverse() {}
    explicit RayWithInverse(const Ray& r) : Ray(r) { SetInverse(); }
    RayWithInverse(const Vector3f& origin, const Vector3f& direction) : Ray(origin, direction) { SetInverse(); }
    void SetInverse()
    {
        // A zero component gives an infinite reciprocal, signed like the zero.
        m_InvDirection = Vector3f(1.0f / m_Direction.x, 1.0f / m_Direction.y, 1.0f / m_Direction.z);
    }
};
