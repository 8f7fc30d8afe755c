/*
 * Grows, measures, transforms and merges axis-aligned boxes. A turned box is no longer
 * axis-aligned, so the transforms return an upright box around it, either by running the half
 * sizes through absolute matrix terms or by enclosing eight transformed corners. Both box forms
 * appear: AABB for the transforms and distance queries, MinMaxAABB where an empty box must be
 * representable.
 */
#include "Runtime/Math/AABB.h"

#include "Runtime/Math/FloatMath.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

void AABB::GetCorners(Vector3f out[8]) const
{
    Vector3f lo = m_Center - m_Extent, hi = m_Center + m_Extent;
    for (int i = 0; i < 8; ++i)
        out[i] = Vector3f((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
}

void AABB::Encapsulate(const Vector3f& p)
{
    // Growing works on corners, since one new point moves both centre and half size. On one axis,
    // centre 0 and extent 1 with p = 3 give lo -1 and hi 3, so centre 1 and extent 2.
    Vector3f lo = min(m_Center - m_Extent, p);
    Vector3f hi = max(m_Center + m_Extent, p);
    m_Center = (lo + hi) * 0.5f;
    m_Extent = (hi - lo) * 0.5f;
}

bool MinMaxAABB::IsEmpty() const
{
    return m_Min == Vector3f::infinityVec || m_Max == -Vector3f::infinityVec;
}

void MinMaxAABB::GetCorners(Vector3f out[8]) const
{
    out[0] = Vector3f(m_Min.x, m_Min.y, m_Min.z);
    out[1] = Vector3f(m_Max.x, m_Min.y, m_Min.z);
    out[2] = Vector3f(m_Max.x, m_Max.y, m_Min.z);
    out[3] = Vector3f(m_Min.x, m_Max.y, m_Min.z);
    out[4] = Vector3f(m_Min.x, m_Min.y, m_Max.z);
    out[5] = Vector3f(m_Max.x, m_Min.y, m_Max.z);
    out[6] = Vector3f(m_Max.x, m_Max.y, m_Max.z);
    out[7] = Vector3f(m_Min.x, m_Max.y, m_Max.z);
}

void ClosestPointInAABB(const Vector3f& point, const AABB& aabb, Vector3f& closest, float& sqrDistance)
{
    // Works relative to the centre and clamps each axis on its own. With extents of 1 about the
    // origin, point (3, 0, -2) clamps to (1, 0, -1) and sums 4 + 0 + 1 = 5.
    Vector3f v = point - aabb.m_Center;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float e = aabb.m_Extent[i];
        if (v[i] < -e)
        {
            sum += Sqr(v[i] + e);
            v[i] = -e;
        }
        else if (v[i] > e)
        {
            sum += Sqr(v[i] - e);
            v[i] = e;
        }
    }
    if (sum != 0.0f)
    {
        closest = v + aabb.m_Center;
        sqrDistance = sum;
    }
    else
    {
        // No axis was clamped, so the point itself is returned exactly, without the rounding of
        // subtracting and re-adding the centre.
        closest = point;
        sqrDistance = 0.0f;
    }
}

float SqrDistancePointToAABB(const Vector3f& point, const AABB& aabb)
{
    Vector3f closest;
    float sqrDistance;
    ClosestPointInAABB(point, aabb, closest, sqrDistance);
    return sqrDistance;
}

// extent'_i = |m(i,0) e.x| + |m(i,1) e.y| + |m(i,2) e.z|
template<class M>
static Vector3f RotateExtents(const Vector3f& e, const M& m)
{
    // The absolute values pick, for each output axis, the corner reaching farthest, so opposite
    // signs cannot cancel. Extents (1, 1, 1) turned 45 degrees about z become about (1.414, 1.414,
    // 1).
    Vector3f out;
    for (int i = 0; i < 3; ++i)
        out[i] = Abs(m.Get(i, 0) * e.x) + Abs(m.Get(i, 1) * e.y) + Abs(m.Get(i, 2) * e.z);
    return out;
}

void TransformAABBByMatrix(const AABB& aabb, const Matrix4x4f& m, int scaleFlags, AABB& out)
{
    if ((scaleFlags & 6) == 0)
    {
        // Each input is read before its output is written, so out may be the same object as aabb.
        Vector3f center = m.MultiplyPoint3(aabb.m_Center);
        out.m_Extent = RotateExtents(aabb.m_Extent, m);
        out.m_Center = center;
        return;
    }
    Vector3f corners[8];
    aabb.GetCorners(corners);
    // Starting inverted lets the first corner set both bounds.
    Vector3f lo = Vector3f::infinityVec, hi = -Vector3f::infinityVec;
    for (int i = 0; i < 8; ++i)
    {
        Vector3f p = m.MultiplyPoint3(corners[i]);
        lo = min(lo, p);
        hi = max(hi, p);
    }
    out.m_Center = (hi + lo) * 0.5f;
    out.m_Extent = (hi - lo) * 0.5f;
}

AABB TransformAABBByMatrix(const AABB& aabb, const Matrix4x4f& m, int scaleFlags)
{
    AABB out;
    TransformAABBByMatrix(aabb, m, scaleFlags, out);
    return out;
}

AABB TransformAABBBy3x3(const AABB& aabb, const Matrix3x3f& m)
{
    return AABB(m.MultiplyVector3(aabb.m_Center), RotateExtents(aabb.m_Extent, m));
}

AABB TransformAABBByPositionRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& position)
{
    Matrix3x3f m;
    RotationMatrix3x3FromQuaternion(rotation, m);
    return AABB(m.MultiplyVector3(aabb.m_Center) + position, RotateExtents(aabb.m_Extent, m));
}

AABB InverseTransformAABBByPositionRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& position)
{
    Matrix3x3f m;
    // The conjugate inverts the rotation only for a unit quaternion. Position is subtracted before
    // rotating, the reverse of the forward order.
    RotationMatrix3x3FromQuaternion(Conjugate(rotation), m);
    return AABB(m.MultiplyVector3(aabb.m_Center - position), RotateExtents(aabb.m_Extent, m));
}

AABB ScaleAABB(const AABB& aabb, const Vector3f& s)
{
    Vector3f lo = Scale(aabb.m_Center - aabb.m_Extent, s);
    Vector3f hi = Scale(aabb.m_Center + aabb.m_Extent, s);
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

MinMaxAABB CombineMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
    MinMaxAABB result;
    // An empty a leaves result as the default empty box, so two empty inputs give an empty box.
    if (a.m_Min != Vector3f::infinityVec && a.m_Max != -Vector3f::infinityVec)
        result = a;
    if (b.m_Min == Vector3f::infinityVec || b.m_Max == -Vector3f::infinityVec)
        return result;
    result.Encapsulate(b.m_Max);
    result.Encapsulate(b.m_Min);
    return result;
}
