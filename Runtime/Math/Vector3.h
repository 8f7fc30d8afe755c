/*
 * Provides the 3D vector value type and its arithmetic. Lengths build on one another: Magnitude
 * takes the root of SqrMagnitude, which is a Dot of the vector with itself, and the normalising
 * functions divide by the result. Choose among these by input: Normalize needs a nonzero length,
 * NormalizeSafe handles tiny ones with a fallback, and NormalizeRobust copes with extreme ones.
 */
#pragma once
// Three-component float vector: x, y, z in memory, no padding. The small hot operations
// (sums, dot and cross products, lengths) are inline; the rest live in Vector3.cpp.
#include <cmath>
#include <limits>

struct Vector3f
{
    // Pointer and index access start at x and step through memory, so the order and tight packing
    // must stay.
    float x, y, z;

    constexpr Vector3f() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    // Reads three consecutive floats from v, which must not be null. Being explicit, it keeps a
    // bare pointer from turning into a vector unnoticed.
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void Set(float inX, float inY, float inZ) { x = inX; y = inY; z = inZ; }
    void Set(const float* v) { x = v[0]; y = v[1]; z = v[2]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // i must be 0, 1 or 2; it is not checked.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector3f& operator+=(const Vector3f& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3f& operator-=(const Vector3f& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    Vector3f operator-() const { return Vector3f(-x, -y, -z); }
    // Exact, component by component; rounding differences count as unequal and NaN matches
    // nothing.
    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }

    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
    static const Vector3f infinityVec;
    static constexpr float infinity = std::numeric_limits<float>::infinity();
    // Below this length a direction counts as zero.
    static constexpr float epsilon = 0.00001f;
};

// Constant initialised, so these can be used while other static objects are still being
// constructed, whatever the order of source files. Being inline, they share one definition across
// the program.
inline constexpr Vector3f Vector3f::zero = Vector3f(0.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::one = Vector3f(1.0f, 1.0f, 1.0f);
inline constexpr Vector3f Vector3f::xAxis = Vector3f(1.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::yAxis = Vector3f(0.0f, 1.0f, 0.0f);
inline constexpr Vector3f Vector3f::zAxis = Vector3f(0.0f, 0.0f, 1.0f);
inline constexpr Vector3f Vector3f::infinityVec = Vector3f(Vector3f::infinity, Vector3f::infinity, Vector3f::infinity);

// Arrays of vectors can be read as a plain run of floats, three per element, only while this
// holds.
static_assert(sizeof(Vector3f) == 12, "Vector3f is three packed floats");

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f operator*(const Vector3f& v, float s) { return Vector3f(v.x * s, v.y * s, v.z * s); }
inline Vector3f operator*(float s, const Vector3f& v) { return Vector3f(v.x * s, v.y * s, v.z * s); }
inline Vector3f operator/(const Vector3f& v, float s) { return Vector3f(v.x / s, v.y / s, v.z / s); }

inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of arguments sets the sign: x cross y is +z, y cross x is -z. Parallel inputs give
// zero, so check the length before normalising the result.
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Enough for comparing lengths, as squaring keeps their order and the root is saved.
inline float SqrMagnitude(const Vector3f& v) { return Dot(v, v); }
// The squares can overflow to infinity or underflow to zero although the length itself fits a
// float: a component of 1e20 squares to 1e40, beyond the float range.
inline float Magnitude(const Vector3f& v) { return std::sqrt(SqrMagnitude(v)); }
// The zero vector gives NaN in all three components.
inline Vector3f Normalize(const Vector3f& v) { return v / Magnitude(v); }
// Normalises when longer than Vector3f::epsilon, else returns the fallback.
inline Vector3f NormalizeSafe(const Vector3f& v, const Vector3f& fallback = Vector3f::zero)
{
    float m = Magnitude(v);
    // The default fallback is zero, so a caller that needs a unit vector must pass its own.
    return m > Vector3f::epsilon ? v / m : fallback;
}
inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t)
{
    // t is not clamped, so values outside 0 to 1 extrapolate. At t = 1 rounding may miss b
    // slightly.
    return Vector3f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}
inline Vector3f Abs(const Vector3f& v)
{
    return Vector3f(v.x < 0.0f ? -v.x : v.x, v.y < 0.0f ? -v.y : v.y, v.z < 0.0f ? -v.z : v.z);
}
// Works per component, so the result can mix both inputs: (1, 5, 2) and (3, 4, 2) give (1, 4, 2).
// With max it can grow a bounding box point by point.
inline Vector3f min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3f max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float epsilon = 0.000001f)
{
    // The default tolerance is a distance of 0.000001, compared as 1e-12 after squaring. It is
    // absolute, so for large coordinates, where neighbouring floats lie further apart, it amounts
    // to an exact match.
    return SqrMagnitude(a - b) < epsilon * epsilon;
}

// Steps from current toward target by at most maxDistanceDelta; lands on target exactly.
Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistanceDelta);
// A unit vector perpendicular to v.
Vector3f OrthogonalVector(const Vector3f& v);
// Normalises without overflow or underflow for extreme lengths; the zero vector gives (0, 1, 0).
Vector3f NormalizeRobust(const Vector3f& v);
