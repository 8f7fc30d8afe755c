#pragma once
// Unit quaternions for rotations, stored x, y, z, w; the identity is (0, 0, 0, 1).
// q and -q are the same rotation; the conjugate is the inverse of a unit quaternion.
// All angles are radians; Euler angles (x, y, z) rotate about z first, then x, then y.
#include <cmath>

#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;

struct Quaternionf
{
    float x, y, z, w;

    constexpr Quaternionf() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Quaternionf& operator+=(const Quaternionf& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
    Quaternionf& operator-=(const Quaternionf& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
    Quaternionf& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Quaternionf& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    Quaternionf& operator*=(const Quaternionf& q);
    Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }
    bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternionf& q) const { return !(*this == q); }

    static const Quaternionf identity;
};

inline constexpr Quaternionf Quaternionf::identity = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);

static_assert(sizeof(Quaternionf) == 16, "Quaternionf is four packed floats");

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Quaternionf operator*(const Quaternionf& q, float s) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& q) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator/(const Quaternionf& q, float s) { return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s); }
// Hamilton product: (a * b) applies b first.
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf& Quaternionf::operator*=(const Quaternionf& q) { *this = *this * q; return *this; }

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(SqrMagnitude(q)); }
inline Quaternionf Normalize(const Quaternionf& q) { return q / Magnitude(q); }
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
inline Quaternionf Inverse(const Quaternionf& q) { return Conjugate(q); }
inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = 0.000001f)
{
    // q and -q are the same rotation.
    float d = Dot(a, b);
    return (d < 0.0f ? -d : d) > 1.0f - epsilon;
}

// v rotated by q: the rotation matrix of q (not normalised first) applied to v.
inline Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Vector3f((1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                    (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
                    (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z);
}
inline Vector3f operator*(const Quaternionf& q, const Vector3f& v) { return RotateVectorByQuat(q, v); }

// Quaternion (sin(angle/2) axis, cos(angle/2)) for a unit axis.
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle);
// Axis and angle of a unit quaternion; the axis is (1, 0, 0) for the identity.
void QuaternionToAxisAngle(const Quaternionf& q, Vector3f& axis, float& angle);

void RotationMatrix3x3FromQuaternion(const Quaternionf& q, Matrix3x3f& out);
Matrix3x3f RotationMatrix3x3FromQuaternion(const Quaternionf& q);
void RotationMatrix4x4FromQuaternion(const Quaternionf& q, Matrix4x4f& out);
Matrix4x4f RotationMatrix4x4FromQuaternion(const Quaternionf& q);
Quaternionf QuaternionFromRotationMatrix(const Matrix3x3f& m);
void QuaternionFromRotationMatrix(const Matrix3x3f& m, Quaternionf& out);
Quaternionf QuaternionFromMatrix4x4(const Matrix4x4f& m);

// Rotation turning unit from onto unit to, written row by row into nine floats.
void FromToRotationMatrix(const Vector3f& from, const Vector3f& to, float rowMajor[9]);
Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to);
// Identity for near-zero inputs; the inputs need not be unit length.
Quaternionf FromToQuaternionSafe(const Vector3f& from, const Vector3f& to);

// Basis with +z along forward and +y as close as possible to up; false when it cannot be built.
bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f& out);
// false (out unchanged) when the basis cannot be built.
bool QuaternionFromLookDirection(const Vector3f& forward, const Vector3f& up, Quaternionf& out);

void EulerToMatrix(const Vector3f& angles, Matrix3x3f& out);
Matrix3x3f EulerToMatrix(const Vector3f& angles);
// Angles wrapped to about [0, 2 pi); false in the gimbal cases (z set to 0).
bool MatrixToEuler(const Matrix3x3f& m, Vector3f& out);
Quaternionf EulerToQuaternion(const Vector3f& angles);
Vector3f QuaternionToEuler(const Quaternionf& q);

// t is not clamped.
Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t);
Quaternionf Lerp(const Quaternionf& q1, const Quaternionf& q2, float t);
float AngularDistance(const Quaternionf& q1, const Quaternionf& q2);

// Interpolates direction on the sphere and length linearly.
Vector3f SlerpVector3(const Vector3f& a, const Vector3f& b, float t);
Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta, float maxMagnitudeDelta);
void OrthoNormalize(Vector3f* normal, Vector3f* tangent);
void OrthoNormalize(Vector3f* normal, Vector3f* tangent, Vector3f* binormal);
void OrthoNormalizeFast(Vector3f* a, Vector3f* b, Vector3f* c);
