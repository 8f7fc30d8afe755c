/*
 * Converts rotations between quaternions, matrices, axis-angle and Euler angles, and interpolates
 * or orthonormalizes directions. Angles are in radians. Several conversions pass through a 3x3
 * matrix: look directions and from-to pairs become a matrix first, then a quaternion, while Euler
 * extraction goes the other way. Quaternion inputs are expected to have unit length, since the
 * matrix conversion does not normalize them. The vector functions treat very short or parallel
 * inputs separately, because those define no rotation axis.
 */
#include "Runtime/Math/Quaternion.h"

#include <cmath>

#include "Runtime/Math/FloatMath.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

// axis must have unit length for the result to be a unit quaternion. A quarter turn about y gives
// (0, 0.7071, 0, 0.7071).
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float half = angle * 0.5f;
    float s = std::sin(half);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

void QuaternionToAxisAngle(const Quaternionf& q, Vector3f& axis, float& angle)
{
    // Rounding can push w slightly past 1, where acos would return NaN.
    float w = Clamp(q.w, -1.0f, 1.0f);
    angle = 2.0f * std::acos(w);
    // This is the sine of the half angle. Near 0 the axis cannot be recovered from the division,
    // so the x axis stands in.
    float s = std::sqrt(1.0f - w * w);
    if (s > Vector3f::epsilon)
        axis = Vector3f(q.x / s, q.y / s, q.z / s);
    else
        axis = Vector3f::xAxis;
}

// m00 = 1 - 2(y^2 + z^2), m10 = 2(xy + wz), ... The doubled products are exact scalings,
// so this matches the textbook formula bit for bit.
template<class M>
static void QuaternionToUpper3x3(const Quaternionf& q, M& m)
{
    // Writes only the nine rotation elements, through Get, so it serves both matrix types. For q =
    // (0, 0, 0.7071, 0.7071), zz and wz are 1, so m00 is 0 and m10 is 1: x turns to y.
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    m.Get(0, 0) = 1.0f - (yy + zz);
    m.Get(1, 0) = xy + wz;
    m.Get(2, 0) = xz - wy;
    m.Get(0, 1) = xy - wz;
    m.Get(1, 1) = 1.0f - (xx + zz);
    m.Get(2, 1) = yz + wx;
    m.Get(0, 2) = xz + wy;
    m.Get(1, 2) = yz - wx;
    m.Get(2, 2) = 1.0f - (xx + yy);
}

void RotationMatrix3x3FromQuaternion(const Quaternionf& q, Matrix3x3f& out)
{
    QuaternionToUpper3x3(q, out);
}

Matrix3x3f RotationMatrix3x3FromQuaternion(const Quaternionf& q)
{
    Matrix3x3f m;
    QuaternionToUpper3x3(q, m);
    return m;
}

void RotationMatrix4x4FromQuaternion(const Quaternionf& q, Matrix4x4f& out)
{
    QuaternionToUpper3x3(q, out);
    // The shared helper leaves the last row and column alone, so they are set here; out may hold
    // old values.
    out.Get(3, 0) = out.Get(3, 1) = out.Get(3, 2) = 0.0f;
    out.Get(0, 3) = out.Get(1, 3) = out.Get(2, 3) = 0.0f;
    out.Get(3, 3) = 1.0f;
}

Matrix4x4f RotationMatrix4x4FromQuaternion(const Quaternionf& q)
{
    Matrix4x4f m;
    RotationMatrix4x4FromQuaternion(q, m);
    return m;
}

void QuaternionFromRotationMatrix(const Matrix3x3f& m, Quaternionf& q)
{
    // For a rotation matrix the trace plus 1 equals 4w^2. A positive trace means |w| > 0.5, so
    // dividing by s = 2|w| is well conditioned.
    float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        q.w = 0.5f * s;
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // Otherwise the largest diagonal element picks the component to solve first, which keeps
        // the root away from 0. A half turn about y has diagonal (-1, 1, -1): i = 1, s = 2, so y =
        // 1 and w = 0.
        static const int next[3] = {1, 2, 0};
        int i = 0;
        if (m.Get(1, 1) > m.Get(0, 0))
            i = 1;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        int j = next[i];
        int k = next[j];
        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        // Indexing from q.x relies on x, y and z being consecutive floats in that order.
        float* v = &q.x;
        v[i] = 0.5f * s;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        v[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        v[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    // Takes out the length error left by rounding or by a matrix that is not quite orthonormal.
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q.x /= len;
    q.y /= len;
    q.z /= len;
    q.w /= len;
}

Quaternionf QuaternionFromRotationMatrix(const Matrix3x3f& m)
{
    Quaternionf q;
    QuaternionFromRotationMatrix(m, q);
    return q;
}

Quaternionf QuaternionFromMatrix4x4(const Matrix4x4f& m)
{
    return QuaternionFromRotationMatrix(Matrix3x3f(m));
}

// from and to must have unit length, as e is used as the cosine of the angle. R is filled row by
// row, unlike the column-major Matrix4x4f.
void FromToRotationMatrix(const Vector3f& from, const Vector3f& to, float R[9])
{
    float e = Dot(from, to);
    if ((double)e > 0.999999)
    {
        for (int i = 0; i < 9; ++i)
            R[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    }
    else if ((double)e < -0.999999)
    {
        // Nearly opposite: a half turn about an axis perpendicular to from.
        Vector3f n(0.0f, from.z, -from.y);
        // The first candidate vanishes when from lies along x; this one is perpendicular to from
        // as well and is then long enough.
        if (Dot(n, n) < 0.000001f)
            n = Vector3f(-from.z, 0.0f, from.x);
        n = Normalize(n);
        // p, n and from are mutually perpendicular unit vectors. The matrix below keeps p and
        // negates n and from, so from lands on -from.
        Vector3f p = Cross(n, from);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                R[r * 3 + c] = p[r] * p[c] - n[r] * n[c] - from[r] * from[c];
    }
    else
    {
        Vector3f v = Cross(from, to);
        // h equals 1 / (1 + e), and R is e * I + h * v * v^T plus the cross-product matrix of v.
        // From x to y: e = 0, v = (0, 0, 1), h = 1, so R[3] = 1 and R[1] = -1. The branches above
        // keep Dot(v, v) away from 0.
        float h = (float)((1.0 - (double)e) / (double)Dot(v, v));
        float hvx = h * v.x, hvz = h * v.z;
        float hvy = h * v.y;
        float hvxy = hvx * v.y, hvxz = hvx * v.z, hvyz = hvy * v.z;
        R[0] = e + hvx * v.x;
        R[1] = hvxy - v.z;
        R[2] = hvxz + v.y;
        R[3] = hvxy + v.z;
        R[4] = e + hvy * v.y;
        R[5] = hvyz - v.x;
        R[6] = hvxz - v.y;
        R[7] = hvyz + v.x;
        R[8] = e + hvz * v.z;
    }
}

Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to)
{
    Matrix3x3f m;
    m.SetFromToRotation(from, to);
    return QuaternionFromRotationMatrix(m);
}

// Divides out the lengths first, which FromToQuaternion leaves to its caller; a vector too short
// to have a direction yields identity.
Quaternionf FromToQuaternionSafe(const Vector3f& from, const Vector3f& to)
{
    float lf = Magnitude(from), lt = Magnitude(to);
    if (lf < Vector3f::epsilon || lt < Vector3f::epsilon)
        return Quaternionf::identity;
    return FromToQuaternion(from / lf, to / lt);
}

// Builds right as up x forward, then recomputes up, so the given up need not be perpendicular to
// forward. Forward z with up y gives the identity. On false, out is left untouched, as it is in
// QuaternionFromLookDirection.
bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f& out)
{
    float len = Magnitude(forward);
    if (len < Vector3f::epsilon)
        return false;
    Vector3f f = forward / len;
    Vector3f r = Cross(up, f);
    float rl = Magnitude(r);
    if (rl < Vector3f::epsilon)
        return false;
    r = r / rl;
    Vector3f u = Cross(f, r);
    // Written as a negated less-than so that NaN is rejected too.
    if (!(Abs(Dot(u, u) - 1.0f) < 0.000001f))
        return false;
    out.SetColumnsFromAxes(r, u, f);
    return true;
}

bool QuaternionFromLookDirection(const Vector3f& forward, const Vector3f& up, Quaternionf& out)
{
    Matrix3x3f m;
    if (!LookRotationToMatrix(forward, up, m))
        return false;
    QuaternionFromRotationMatrix(m, out);
    return true;
}

// The product Ry * Rx * Rz: z acts first, then x, then y. MatrixToEuler and EulerToQuaternion
// depend on this same order.
void EulerToMatrix(const Vector3f& v, Matrix3x3f& m)
{
    float cx = std::cos(v.x), sx = std::sin(v.x);
    float cy = std::cos(v.y), sy = std::sin(v.y);
    float cz = std::cos(v.z), sz = std::sin(v.z);
    m.Get(0, 0) = sx * sy * sz + cy * cz;
    m.Get(0, 1) = sx * cz * sy - cy * sz;
    m.Get(0, 2) = cx * sy;
    m.Get(1, 0) = cx * sz;
    m.Get(1, 1) = cx * cz;
    m.Get(1, 2) = -sx;
    m.Get(2, 0) = sx * cy * sz - cz * sy;
    m.Get(2, 1) = cy * cz * sx + sy * sz;
    m.Get(2, 2) = cx * cy;
}

Matrix3x3f EulerToMatrix(const Vector3f& angles)
{
    Matrix3x3f m;
    EulerToMatrix(angles, m);
    return m;
}

// Moves an angle into about 0 to 2 pi by at most one turn, enough for asin and atan2 results. The
// 0.0001 margin keeps a tiny negative angle from jumping to nearly a full turn.
static float WrapEulerAngle(float a)
{
    if (a < -0.0001f)
        return a + 6.2831855f;
    if (a > 6.2830853f)
        return a - 6.2831855f;
    return a;
}

bool MatrixToEuler(const Matrix3x3f& m, Vector3f& v)
{
    bool result;
    if (m.Get(1, 2) >= 0.999f)
    {
        // x near -90 degrees: only y - z is determined; z is fixed to 0.
        v.x = 4.712389f;
        // With sin x = -1, m01 is -sin(y + z) and m00 is cos(y + z), so y receives the combined
        // angle.
        v.y = std::atan2(-m.Get(0, 1), m.Get(0, 0));
        v.z = 0.0f;
        result = false;
    }
    else if (m.Get(1, 2) <= -0.999f)
    {
        // x near +90 degrees: m01 is sin(y - z) and m00 is cos(y - z), so y receives the
        // difference.
        v.x = 1.5707964f;
        v.y = std::atan2(m.Get(0, 1), m.Get(0, 0));
        v.z = 0.0f;
        result = false;
    }
    else
    {
        // Here cos x is positive and is a common factor of both arguments in each atan2, so it
        // cancels.
        v.x = WrapEulerAngle(std::asin(-m.Get(1, 2)));
        v.y = std::atan2(m.Get(0, 2), m.Get(2, 2));
        v.z = std::atan2(m.Get(1, 0), m.Get(1, 1));
        result = true;
    }
    v.y = WrapEulerAngle(v.y);
    v.z = WrapEulerAngle(v.z);
    return result;
}

Quaternionf EulerToQuaternion(const Vector3f& v)
{
    float hx = v.x * 0.5f, hy = v.y * 0.5f, hz = v.z * 0.5f;
    Quaternionf qx(std::sin(hx), 0.0f, 0.0f, std::cos(hx));
    Quaternionf qy(0.0f, std::sin(hy), 0.0f, std::cos(hy));
    Quaternionf qz(0.0f, 0.0f, std::sin(hz), std::cos(hz));
    return (qy * qx) * qz;
}

// Drops the result of MatrixToEuler, so callers are not told when z was fixed to 0.
Vector3f QuaternionToEuler(const Quaternionf& q)
{
    Matrix3x3f m;
    RotationMatrix3x3FromQuaternion(q, m);
    Vector3f v;
    MatrixToEuler(m, v);
    return v;
}

// Uses the signs as given; unlike Slerp, it does not flip q2 to take the shorter way.
Quaternionf Lerp(const Quaternionf& q1, const Quaternionf& q2, float t)
{
    return Normalize(q1 + (q2 - q1) * t);
}

Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2In, float t)
{
    Quaternionf q2 = q2In;
    float d = Dot(q1, q2);
    // q and -q are the same rotation, so flipping q2 selects the shorter arc.
    if (d < 0.0f)
    {
        q2 = -q2;
        d = -d;
    }
    // At small angles the division by sin(a) loses precision, so a normalized linear blend
    // replaces it.
    if (d >= 0.95f)
        return Normalize(q1 + (q2 - q1) * t);

    // The weights are sin((1 - t)a) / sin(a) and sin(ta) / sin(a). With d = 0 and t = 0.5 both are
    // 0.7071, so unit inputs give a unit result.
    float a = std::acos(d);
    double s = std::sin((double)a);
    float w1 = std::sin((1.0f - t) * a);
    float w2 = std::sin(t * a);
    float inv = (float)(1.0 / s);
    return (q1 * w1 + q2 * w2) * inv;
}

float AngularDistance(const Quaternionf& q1, const Quaternionf& q2)
{
    // Abs treats q and -q as equal, and the limit of 1 keeps acos defined. The result lies between
    // 0 and pi: a dot of 0.7071 gives a quarter turn.
    float d = Abs(Dot(q1, q2));
    return (float)(2.0 * std::acos((double)FloatMin(d, 1.0f)));
}

Vector3f SlerpVector3(const Vector3f& a, const Vector3f& b, float t)
{
    float la = Magnitude(a), lb = Magnitude(b);
    if (la < Vector3f::epsilon || lb < Vector3f::epsilon)
        return a * (1.0f - t) + b * t;

    // Length is blended linearly, apart from the direction: (1, 0, 0) to (0, 3, 0) at t = 0.5
    // turns 45 degrees with length 2.
    float len = la * (1.0f - t) + lb * t;
    float d = Dot(a, b) / (lb * la);
    if (d > 0.99999f)
        return a * (1.0f - t) + b * t;

    Matrix3x3f m;
    if (d >= -0.99999f)
    {
        Vector3f axis = Normalize(Cross(a, b));
        float angle = std::acos(d);
        m.SetAxisAngle(axis, t * angle);
    }
    else
    {
        // Opposite vectors have a zero cross product, so a perpendicular axis is chosen and t
        // covers a half turn.
        Vector3f axis = OrthogonalVector(a / la);
        m.SetAxisAngle(axis, t * 3.1415927f);
    }
    return m.MultiplyVector3(a / la) * len;
}

Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta, float maxMagnitudeDelta)
{
    float la = Magnitude(current), lb = Magnitude(target);
    // The negated test also sends NaN lengths down this path.
    if (!(la > Vector3f::epsilon && lb > Vector3f::epsilon))
        return MoveTowards(current, target, maxMagnitudeDelta);

    Vector3f ca = current / la, cb = target / lb;
    float d = Dot(ca, cb);
    if (d > 0.99999f)
        return MoveTowards(current, target, maxMagnitudeDelta);

    Matrix3x3f m;
    if (d >= -0.99999f)
    {
        Vector3f axis = Normalize(Cross(ca, cb));
        float angle = std::acos(d);
        // Capping at the remaining angle prevents turning past the target.
        m.SetAxisAngle(axis, maxRadiansDelta > angle ? angle : maxRadiansDelta);
    }
    else
    {
        m.SetAxisAngle(OrthogonalVector(ca), maxRadiansDelta);
    }

    float diff = lb - la;
    // Length approaches the target under its own limit: from 2 towards 5 with a limit of 1 gives
    // 3, and towards 1.5 gives 1.5.
    float length = diff > 0.0f ? la + FloatMin(diff, maxMagnitudeDelta) : la - FloatMin(-diff, maxMagnitudeDelta);
    return m.MultiplyVector3(ca) * length;
}

static void NormalizeOrXAxis(Vector3f* v)
{
    float len = Magnitude(*v);
    if (len > Vector3f::epsilon)
        *v = *v / len;
    else
        *v = Vector3f::xAxis;
}

void OrthoNormalize(Vector3f* normal, Vector3f* tangent)
{
    // The normal must have unit length before the projection below, or the wrong amount of it
    // would be taken from the tangent.
    NormalizeOrXAxis(normal);
    *tangent = *tangent - *normal * Dot(*normal, *tangent);
    float len = Magnitude(*tangent);
    if (len < Vector3f::epsilon)
        *tangent = OrthogonalVector(*normal);
    else
        *tangent = *tangent / len;
}

void OrthoNormalize(Vector3f* normal, Vector3f* tangent, Vector3f* binormal)
{
    NormalizeOrXAxis(normal);

    *tangent = *tangent - *normal * Dot(*normal, *tangent);
    float len = Magnitude(*tangent);
    if (len > Vector3f::epsilon)
        *tangent = *tangent / len;
    else
        *tangent = OrthogonalVector(*normal);

    // Both dots are taken before binormal changes. Removing projections, not using a cross
    // product, keeps the binormal on its given side, so a left-handed set stays left-handed; the
    // cross product is only the fallback.
    float dt = Dot(*tangent, *binormal);
    float dn = Dot(*normal, *binormal);
    *binormal = *binormal - *tangent * dt - *normal * dn;
    len = Magnitude(*binormal);
    if (len > Vector3f::epsilon)
        *binormal = *binormal / len;
    else
        *binormal = Cross(*normal, *tangent);
}

// Orthonormalizes in the order a, b, c without the length checks of OrthoNormalize, so the vectors
// must be nonzero and linearly independent.
void OrthoNormalizeFast(Vector3f* a, Vector3f* b, Vector3f* c)
{
    *a = Normalize(*a);
    *b = Normalize(*b - *a * Dot(*a, *b));
    float db = Dot(*b, *c);
    float da = Dot(*a, *c);
    *c = Normalize(*c - *b * db - *a * da);
}
