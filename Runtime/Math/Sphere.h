/*
 * Plain centre and radius pair with exact comparison; a default sphere is a point at the origin.
 */
#pragma once
#include "Runtime/Math/Vector3.h"

class Sphere
{
public:
    Vector3f m_Center;
    float m_Radius;

    constexpr Sphere() : m_Center(), m_Radius(0.0f) {}
    constexpr Sphere(const Vector3f& center, float radius) : m_Center(center), m_Radius(radius) {}

    Vector3f& GetCenter() { return m_Center; }
    const Vector3f& GetCenter() const { return m_Center; }
    /* Hands out a writable reference, so a caller can store a negative radius unchecked. */
    float& GetRadius() { return m_Radius; }
    float GetRadius() const { return m_Radius; }
    void Set(const Vector3f& center, float radius) { m_Center = center; m_Radius = radius; }
    bool operator==(const Sphere& o) const { return m_Center == o.m_Center && m_Radius == o.m_Radius; }
};

/* Twelve bytes of Vector3f plus one float leave no room for padding or a virtual table. */
static_assert(sizeof(Sphere) == 16, "Sphere is a centre and a radius");
