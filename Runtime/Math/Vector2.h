/*
 * Supplies 2D vector arithmetic as small inline functions that return new values, while the
 * compound operators change their left side. Nothing is range checked, and comparison comes in an
 * exact and a tolerant form.
 */
#pragma once
// Two-component float vector. Plain value: x, y in memory, no padding.
#include <cmath>
#include <limits>

struct Vector2f
{
    // The order matters: GetPtr and operator[] reach y by stepping on from x.
    float x, y;

    constexpr Vector2f() : x(0.0f), y(0.0f) {}
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}

    void Set(float inX, float inY) { x = inX; y = inY; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // i must be 0 or 1.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector2f& operator+=(const Vector2f& v) { x += v.x; y += v.y; return *this; }
    Vector2f& operator-=(const Vector2f& v) { x -= v.x; y -= v.y; return *this; }
    Vector2f& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2f& operator/=(float s) { x /= s; y /= s; return *this; }
    Vector2f operator-() const { return Vector2f(-x, -y); }
    // Exact comparison: 0 equals -0, and a vector holding NaN does not equal even itself. Use
    // CompareApproximately for computed values.
    bool operator==(const Vector2f& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2f& v) const { return !(*this == v); }

    // Constants of the struct's own type can only be declared here, since the type is still
    // incomplete; their constexpr definitions follow the struct.
    static const Vector2f zero;
    static const Vector2f xAxis;
    static const Vector2f yAxis;
    static const Vector2f infinityVec;
    static constexpr float infinity = std::numeric_limits<float>::infinity();
    // Length at or below which NormalizeSafe gives up and returns its fallback.
    static constexpr float epsilon = 0.00001f;
};

inline constexpr Vector2f Vector2f::zero = Vector2f(0.0f, 0.0f);
inline constexpr Vector2f Vector2f::xAxis = Vector2f(1.0f, 0.0f);
inline constexpr Vector2f Vector2f::yAxis = Vector2f(0.0f, 1.0f);
inline constexpr Vector2f Vector2f::infinityVec = Vector2f(Vector2f::infinity, Vector2f::infinity);

static_assert(sizeof(Vector2f) == 8, "Vector2f is two packed floats");

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x + b.x, a.y + b.y); }
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
inline Vector2f operator*(const Vector2f& v, float s) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator*(float s, const Vector2f& v) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator/(const Vector2f& v, float s) { return Vector2f(v.x / s, v.y / s); }

inline float Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
inline float SqrMagnitude(const Vector2f& v) { return Dot(v, v); }
inline float Magnitude(const Vector2f& v) { return std::sqrt(SqrMagnitude(v)); }
inline Vector2f Scale(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }
// t is not clamped: from 2 to 6, t = 1.5 gives 8.
inline Vector2f Lerp(const Vector2f& a, const Vector2f& b, float t) { return Vector2f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t); }
// A zero vector divides 0 by 0 and yields NaN; use NormalizeSafe when the length may vanish.
inline Vector2f Normalize(const Vector2f& v) { return v / Magnitude(v); }
inline Vector2f NormalizeSafe(const Vector2f& v, const Vector2f& fallback = Vector2f::zero)
{
    float m = Magnitude(v);
    // A NaN length fails this test too, so it also yields the fallback, which is returned without
    // being normalised.
    return m > Vector2f::epsilon ? v / m : fallback;
}
inline Vector2f min(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y); }
inline Vector2f max(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y); }
// Measures the distance between the points, not each component, and squares epsilon to spare a
// square root. The test is strict, so an epsilon of 0 rejects even equal vectors.
inline bool CompareApproximately(const Vector2f& a, const Vector2f& b, float epsilon = 0.000001f)
{
    return SqrMagnitude(a - b) < epsilon * epsilon;
}
