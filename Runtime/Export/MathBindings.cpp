// Handlers of the Math binding file: the operations of the managed math value types that
// use the engine's math library. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt. None of them raises; ref and out values are written in
// place through the addresses the runtime passes.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kMathFile = "Runtime/Export/Generated/Math";

float Clamp01(float t)
{
    return std::min(std::max(t, 0.0f), 1.0f);
}

Quaternionf NormalizeOrIdentity(const Quaternionf& q)
{
    const float length = Magnitude(q);
    return length < 0.00001f ? Quaternionf(0.0f, 0.0f, 0.0f, 1.0f) : q / length;
}

// The quaternion for an axis and half the angle; a near-zero axis gives the identity.
Quaternionf AxisHalfAngle(const Vector3f& axis, float half)
{
    const float length = Magnitude(axis);
    if (!(length > 0.000001f))
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    const Vector3f v = axis * (std::sin(half) / length);
    return Quaternionf(v.x, v.y, v.z, std::cos(half));
}
} // namespace

// ---- Vector3 ----

Vector3f Vector3_Slerp(Vector3f from, Vector3f to, float t)
{
    return SlerpVector3(from, to, Clamp01(t));
}

void Vector3_Internal_OrthoNormalize2(Vector3f* a, Vector3f* b)
{
    if (a != nullptr && b != nullptr)
        OrthoNormalize(a, b);
}

void Vector3_Internal_OrthoNormalize3(Vector3f* a, Vector3f* b, Vector3f* c)
{
    if (a != nullptr && b != nullptr && c != nullptr)
        OrthoNormalize(a, b, c);
}

Vector3f Vector3_RotateTowards(Vector3f current, Vector3f target, float maxRadiansDelta, float maxMagnitudeDelta)
{
    return RotateTowards(current, target, maxRadiansDelta, maxMagnitudeDelta);
}

// ---- Quaternion ----

Quaternionf Quaternion_AngleAxis(float angle, Vector3f axis)
{
    return AxisHalfAngle(axis, angle / 360.0f * 2.0f * 3.1415927f * 0.5f);
}

Quaternionf Quaternion_AxisAngle(Vector3f axis, float angle)
{
    return AxisHalfAngle(axis, angle * 0.5f);
}

Quaternionf Quaternion_FromToRotation(Vector3f fromDirection, Vector3f toDirection)
{
    return FromToQuaternion(fromDirection, toDirection);
}

Quaternionf Quaternion_LookRotation(Vector3f forward, Vector3f upwards)
{
    Quaternionf result(0.0f, 0.0f, 0.0f, 1.0f);
    if (QuaternionFromLookDirection(forward, upwards, result))
        return result;
    const float length = Magnitude(forward);
    if (length > 0.00001f)
    {
        Matrix3x3f matrix;
        matrix.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), forward / length);
        QuaternionFromRotationMatrix(matrix, result);
        return result;
    }
    ReportLogEntry("Look rotation viewing vector is zero", 0, kMathFile, 95, kLogPlain);
    return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

Quaternionf Quaternion_Slerp(Quaternionf from, Quaternionf to, float t)
{
    return Slerp(from, to, Clamp01(t));
}

Quaternionf Quaternion_Lerp(Quaternionf from, Quaternionf to, float t)
{
    t = Clamp01(t);
    if (Dot(from, to) < 0.0f)
        to = Quaternionf(-to.x, -to.y, -to.z, -to.w);
    const Quaternionf r = from + (to - from) * t;
    return r / Magnitude(r);
}

Quaternionf Quaternion_Inverse(Quaternionf rotation)
{
    return Quaternionf(-rotation.x, -rotation.y, -rotation.z, rotation.w);
}

Vector3f Quaternion_Internal_ToEulerRad(Quaternionf rotation)
{
    return QuaternionToEuler(NormalizeOrIdentity(rotation));
}

Quaternionf Quaternion_Internal_FromEulerRad(Vector3f euler)
{
    return EulerToQuaternion(euler);
}

void Quaternion_Internal_ToAxisAngleRad(Quaternionf q, Vector3f* axis, float* angle)
{
    q = NormalizeOrIdentity(q);
    // Rounding may leave w a hair outside [-1, 1]; acos would give NaN there.
    const float w = std::min(std::max(q.w, -1.0f), 1.0f);
    const float a = 2.0f * std::acos(w);
    Vector3f v(1.0f, 0.0f, 0.0f);
    if (!(std::fabs(a) < 0.000001f))
    {
        const float s = std::sqrt(1.0f - w * w);
        if (s > 0.0f)
            v = Vector3f(q.x, q.y, q.z) / s;
    }
    if (axis != nullptr)
        *axis = v;
    if (angle != nullptr)
        *angle = a;
}

// ---- Matrix4x4 ----

ScriptingBool Matrix4x4_get_isIdentity(const Matrix4x4f* self)
{
    return self != nullptr && self->IsIdentity(0.00001f) ? 1 : 0;
}

Matrix4x4f Matrix4x4_Inverse(Matrix4x4f m)
{
    Matrix4x4f copy = m;
    copy.Invert();
    return copy;
}

ScriptingBool Matrix4x4_Invert(Matrix4x4f inMatrix, Matrix4x4f* dest)
{
    Matrix4x4f result;
    const bool ok = InvertMatrix4x4(inMatrix, result);
    if (dest != nullptr)
        *dest = result;
    return ok ? 1 : 0;
}

Matrix4x4f Matrix4x4_Transpose(Matrix4x4f m)
{
    Matrix4x4f copy = m;
    copy.Transpose();
    return copy;
}

Matrix4x4f Matrix4x4_TRS(Vector3f pos, Quaternionf q, Vector3f s)
{
    Matrix4x4f m;
    m.SetTRS(pos, q, s);
    return m;
}

Matrix4x4f Matrix4x4_Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix4x4f m;
    m.SetOrtho(left, right, bottom, top, zNear, zFar);
    return m;
}

Matrix4x4f Matrix4x4_Perspective(float fov, float aspect, float zNear, float zFar)
{
    Matrix4x4f m;
    m.SetPerspective(fov, aspect, zNear, zFar);
    return m;
}

// ---- Bounds ----

ScriptingBool Bounds_Internal_Contains(AABB m, Vector3f point)
{
    return m.Contains(point) ? 1 : 0;
}

float Bounds_Internal_SqrDistance(AABB m, Vector3f point)
{
    return SqrDistancePointToAABB(point, m);
}

ScriptingBool Bounds_Internal_IntersectRay(Ray* ray, AABB* bounds, float* distance)
{
    if (ray == nullptr || bounds == nullptr)
        return 0;
    float t = 0.0f;
    const bool hit = IntersectRayAABB(*ray, *bounds, t);
    if (distance != nullptr)
        *distance = t;
    return hit ? 1 : 0;
}

// ---- Mathf ----

int Mathf_ClosestPowerOfTwo(int value)
{
    if (value == 0)
        return 0;
    // The next power of two on the unsigned value, in 64 bits so that values above 2^30
    // (and negative ones, as large unsigned values) do not overflow while it is formed.
    UInt64 p = (UInt64)(UInt32)value - 1;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    p += 1;
    const long long v = (long long)(UInt32)value;
    const long long high = (long long)p, low = (long long)(p / 2);
    return (int)(UInt32)(v - low < high - v ? low : high);
}

float Mathf_PerlinNoise(float x, float y)
{
    return (PerlinNoise::Noise(x, y) + 0.69f) / 1.483f;
}

// Values cross the boundary in registers and stack slots as plain C structs; a type with a
// non-trivial copy would be passed by hidden reference instead.
static_assert(std::is_trivially_copyable_v<AABB> && std::is_trivially_copyable_v<Ray> &&
                  std::is_trivially_copyable_v<Matrix4x4f> && std::is_trivially_copyable_v<Quaternionf> &&
                  std::is_trivially_copyable_v<Vector3f>,
              "value structs are passed as plain memory");
static_assert(sizeof(AABB) == 24 && sizeof(Ray) == 24, "Bounds and Ray are six floats");
