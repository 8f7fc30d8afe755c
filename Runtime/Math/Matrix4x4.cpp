/*
 * Builds and combines 4x4 transforms and projections, inverts them and applies them to points.
 * Storage is by columns, with translation in elements 12 to 14, and the rightmost factor of a
 * product acts first. Set methods overwrite the matrix, while Scale and Translate append a
 * transform on the right. The inversion entry points share one elimination routine, which reads
 * its whole input before writing, so in-place use works. A singular input yields a zero matrix,
 * reported only by the variants that return bool.
 */
#include "Runtime/Math/Matrix4x4.h"

#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "Runtime/Math/FloatMath.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"

Matrix4x4f::Matrix4x4f(const float data[16])
{
    // The source must supply 16 floats in the same column order as the storage; no transposition
    // takes place.
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f::Matrix4x4f(const Matrix3x3f& m)
{
    Set(m);
}

Matrix4x4f& Matrix4x4f::operator=(const Matrix3x3f& m)
{
    return Set(m);
}

Matrix4x4f& Matrix4x4f::Set(const Matrix3x3f& m)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        // The bottom row and the translation are filled in too, so nothing of the former contents
        // survives.
        Get(3, c) = 0.0f;
    }
    m_Data[12] = m_Data[13] = m_Data[14] = 0.0f;
    m_Data[15] = 1.0f;
    return *this;
}

bool Matrix4x4f::operator==(const Matrix4x4f& other) const
{
    // Exact comparison: a matrix holding a NaN is unequal even to itself. CompareApproximately is
    // the tolerant form.
    for (int i = 0; i < 16; ++i)
        if (m_Data[i] != other.m_Data[i])
            return false;
    return true;
}

void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
#if defined(__SSE__)
    // Column c of the product is a's columns weighted by b's column c, summed in the same order
    // as the scalar form (a*0 + a*1, + a*2, + a*3): the same bits, a quarter of the instructions
    // (the device multiplies view by world for every object drawn). All of a is read before
    // anything is written, so `out` may be `a`.
    const float* pa = a.GetPtr();
    // The unaligned loads accept any float address, so the matrices need no 16-byte alignment.
    const __m128 a0 = _mm_loadu_ps(pa), a1 = _mm_loadu_ps(pa + 4), a2 = _mm_loadu_ps(pa + 8),
                 a3 = _mm_loadu_ps(pa + 12);
    for (int c = 0; c < 4; ++c)
    {
        const float* bc = b.GetPtr() + c * 4;
        __m128 sum = _mm_add_ps(_mm_mul_ps(a0, _mm_set1_ps(bc[0])), _mm_mul_ps(a1, _mm_set1_ps(bc[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(bc[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(bc[3])));
        // The store comes after all four weights of this column have been read, and later passes
        // read other columns, so out may be b as well.
        _mm_storeu_ps(out.GetPtr() + c * 4, sum);
    }
#else
    // The scalar form needs a temporary for the same aliasing freedom, because it reads rows of a
    // and columns of b across the whole loop.
    Matrix4x4f product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c) +
                                a.Get(r, 3) * b.Get(3, c);
    out = product;
#endif
}

Matrix4x4f Matrix4x4Product(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& other)
{
    Matrix4x4f result;
    MultiplyMatrices4x4(*this, other, result);
    *this = result;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    // Identity first, so the corner element stays 1 and points keep their w.
    SetIdentity();
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s)
{
    // All four rows are scaled, which equals a full product with a scale matrix on the right, even
    // when the bottom row holds a projection.
    for (int r = 0; r < 4; ++r)
    {
        Get(r, 0) *= s.x;
        Get(r, 1) *= s.y;
        Get(r, 2) *= s.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    for (int r = 0; r < 4; ++r)
        Get(r, 3) = Get(r, 0) * t.x + Get(r, 1) * t.y + Get(r, 2) * t.z + Get(r, 3);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& position, const Quaternionf& rotation)
{
    RotationMatrix4x4FromQuaternion(rotation, *this);
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    RotationMatrix4x4FromQuaternion(rotation, *this);
    // Scaling the rotation's columns makes the scale act first, then the rotation, then the
    // position. The position must stay unscaled, and it lives in column 3, which this loop does
    // not touch.
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) *= scale.x;
        Get(r, 1) *= scale.y;
        Get(r, 2) *= scale.z;
    }
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetInverseOfTR(const Vector3f& position, const Quaternionf& rotation)
{
    // The conjugate is the inverse rotation only for a unit quaternion. Translate appends on the
    // right, so a point has the position subtracted before it is rotated back. Writing -position
    // straight into column 3 would be right only without rotation.
    RotationMatrix4x4FromQuaternion(Conjugate(rotation), *this);
    Translate(-position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetIdentity();
    for (int c = 0; c < 3; ++c)
    {
        // For orthonormal axes this maps world directions into the axes' frame, the reverse of
        // SetColumnsFromAxes.
        Get(0, c) = x[c];
        Get(1, c) = y[c];
        Get(2, c) = z[c];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetColumnsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetIdentity();
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = x[r];
        Get(r, 1) = y[r];
        Get(r, 2) = z[r];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndAxes(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetColumnsFromAxes(x, y, z);
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    float rowMajor[9];
    FromToRotationMatrix(from, to, rowMajor);
    // The identity supplies the last row and column; the loop then converts the helper's row order
    // to column storage.
    SetIdentity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Get(r, c) = rowMajor[r * 3 + c];
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovy, float aspect, float zNear, float zFar)
{
    // fovy is the full vertical angle in degrees; half of it, in radians, gives the cotangent.
    float halfAngle = 0.5f * fovy / 360.0f * 2.0f * 3.1415927f;
    float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    SetZero();
    Get(0, 0) = cotangent / aspect;
    Get(1, 1) = cotangent;
    // Depth maps -zNear to -1 and -zFar to 1 after division by w. With planes 1 and 3 these two
    // elements are -2 and -3: z = -1 gives -1 over w 1, and z = -3 gives 3 over w 3. The planes
    // must differ, and aspect must not be zero.
    Get(2, 2) = (zNear + zFar) / (zNear - zFar);
    Get(2, 3) = zFar * (zNear * 2.0f) / (zNear - zFar);
    // Makes w equal to -z, so the view direction is negative z and distant points shrink on
    // division.
    Get(3, 2) = -1.0f;
    Get(3, 3) = 0.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetIdentity();
    // Each axis is scaled to a span of 2 and then shifted to be centred. left 0 and right 4 give
    // 0.5 and -1, so 0 lands on -1 and 4 on 1. The bounds of each pair must differ. The bottom row
    // stays that of the identity, so w is 1.
    Get(0, 0) = 2.0f / (right - left);
    Get(0, 3) = -(right + left) / (right - left);
    Get(1, 1) = 2.0f / (top - bottom);
    Get(1, 3) = -(top + bottom) / (top - bottom);
    Get(2, 2) = -2.0f / (zFar - zNear);
    Get(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f * zNear / (right - left);
    // The off-centre shift sits in column 2, not in the translation, because it must grow with
    // depth to survive the division by w. For symmetric bounds it is zero and the result has the
    // form of SetPerspective.
    Get(0, 2) = (right + left) / (right - left);
    Get(1, 1) = 2.0f * zNear / (top - bottom);
    Get(1, 2) = (top + bottom) / (top - bottom);
    Get(2, 2) = -(zFar + zNear) / (zFar - zNear);
    Get(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    Get(3, 2) = -1.0f;
    return *this;
}

// Gauss-Jordan elimination with partial pivoting on four working rows [matrix | identity],
// swapping row pointers instead of data. Only an exact zero pivot counts as singular.
bool GaussJordanInvert4x4(const float in[16], float out[16])
{
    float work[4][8];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // Copying into rows turns the column storage around and lets out be the same array as
            // in.
            work[r][c] = in[c * 4 + r];
            work[r][4 + c] = r == c ? 1.0f : 0.0f;
        }
    }
    float* r0 = work[0];
    float* r1 = work[1];
    float* r2 = work[2];
    float* r3 = work[3];
    // The pointers are taken by reference, so a swap exchanges the callers' row variables. Applied
    // from the bottom pair upward, it carries the row with the largest entry in the column to the
    // top. Large pivots keep the multipliers at most 1 in size, which limits rounding error.
    auto swapIfLarger = [](float*& lower, float*& upper, int column) {
        if (std::fabs(lower[column]) > std::fabs(upper[column]))
        {
            float* t = lower;
            lower = upper;
            upper = t;
        }
    };
    auto fail = [out]() {
        // Clearing the output gives failing callers a defined result instead of stale or
        // half-built data.
        std::memset(out, 0, 16 * sizeof(float));
        return false;
    };

    // Column 0.
    swapIfLarger(r3, r2, 0);
    swapIfLarger(r2, r1, 0);
    swapIfLarger(r1, r0, 0);
    if (r0[0] == 0.0f)
        return fail();
    float m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
    // Column 0 itself is left uncleared because it is never read again; the later steps rely only
    // on the columns to its right.
    for (int c = 1; c < 4; ++c)
    {
        float s = r0[c];
        r1[c] -= m1 * s;
        r2[c] -= m2 * s;
        r3[c] -= m3 * s;
    }
    for (int c = 4; c < 8; ++c)
    {
        float s = r0[c];
        // The right half starts as the identity, so many entries are still zero and their updates
        // can be skipped.
        if (s != 0.0f)
        {
            r1[c] -= m1 * s;
            r2[c] -= m2 * s;
            r3[c] -= m3 * s;
        }
    }

    // Column 1.
    swapIfLarger(r3, r2, 1);
    // r0 is settled and stays out of the pivot search from here on.
    swapIfLarger(r2, r1, 1);
    if (r1[1] == 0.0f)
        return fail();
    m2 = r2[1] / r1[1];
    m3 = r3[1] / r1[1];
    for (int c = 2; c < 4; ++c)
    {
        r2[c] -= m2 * r1[c];
        r3[c] -= m3 * r1[c];
    }
    for (int c = 4; c < 8; ++c)
    {
        float s = r1[c];
        if (s != 0.0f)
        {
            r2[c] -= m2 * s;
            r3[c] -= m3 * s;
        }
    }

    // Column 2.
    swapIfLarger(r3, r2, 2);
    if (r2[2] == 0.0f)
        return fail();
    m3 = r3[2] / r2[2];
    for (int c = 3; c < 8; ++c)
        r3[c] -= m3 * r2[c];
    // Only one row is left, so there is nothing to swap with, and a zero here means the matrix is
    // singular.
    if (r3[3] == 0.0f)
        return fail();

    // Back substitution.
    float s = 1.0f / r3[3];
    for (int c = 4; c < 8; ++c)
        r3[c] *= s;

    float m0;
    // The left half is now upper triangular. Columns 3, 2 and 1 are eliminated in that order,
    // updating only the right half. A row must be complete before it is subtracted from those
    // above it, which fixes the order from r3 up to r0.
    m2 = r2[3];
    s = 1.0f / r2[2];
    for (int c = 4; c < 8; ++c)
        r2[c] = s * (r2[c] - r3[c] * m2);
    // r1 and r0 are not yet divided by their pivots; that waits until the last subtraction for
    // each row.
    m1 = r1[3];
    for (int c = 4; c < 8; ++c)
        r1[c] -= r3[c] * m1;
    m0 = r0[3];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r3[c] * m0;

    m1 = r1[2];
    s = 1.0f / r1[1];
    for (int c = 4; c < 8; ++c)
        r1[c] = s * (r1[c] - r2[c] * m1);
    m0 = r0[2];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r2[c] * m0;

    m0 = r0[1];
    s = 1.0f / r0[0];
    for (int c = 4; c < 8; ++c)
        r0[c] = s * (r0[c] - r1[c] * m0);

    // The pointers are in pivot order, not memory order. Reading work directly would return the
    // rows shuffled after any swap.
    const float* rows[4] = {r0, r1, r2, r3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = rows[r][4 + c];
    return true;
}

bool InvertMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out)
{
    return GaussJordanInvert4x4(in.m_Data, out.m_Data);
}

Matrix4x4f& Matrix4x4f::Invert()
{
    // Success is not reported here: a singular matrix silently becomes zero. InvertInto returns
    // the flag, and accepts this same matrix as its target.
    GaussJordanInvert4x4(m_Data, m_Data);
    return *this;
}

bool Matrix4x4f::InvertInto(Matrix4x4f& out) const
{
    return GaussJordanInvert4x4(m_Data, out.m_Data);
}

Matrix4x4f& Matrix4x4f::SetInverseOf(const Matrix4x4f& other)
{
    GaussJordanInvert4x4(other.m_Data, m_Data);
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
        {
            float t = Get(r, c);
            Get(r, c) = Get(c, r);
            Get(c, r) = t;
        }
    return *this;
}

bool Matrix4x4f::IsIdentity(float epsilon) const
{
    // Compares every element, so translation and the bottom row must match too.
    return CompareApproximately(*this, identity, epsilon);
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    for (int i = 0; i < 16; ++i)
        if (!(Abs(a.m_Data[i] - b.m_Data[i]) < epsilon))
            return false;
    return true;
}

bool Matrix4x4f::PerspectiveMultiplyPoint3(const Vector3f& v, Vector3f& output) const
{
    // The result and w are both computed before output is written, so v and output may be the same
    // vector.
    Vector3f p = MultiplyPoint3(v);
    float w = m_Data[3] * v.x + m_Data[7] * v.y + m_Data[11] * v.z + m_Data[15];
    // Only an exact zero is refused. A negative w still divides and returns true, so success does
    // not mean the point is in front of the viewer.
    if (w == 0.0f)
    {
        output = Vector3f::zero;
        return false;
    }
    output = p / w;
    return true;
}

void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = matrix.MultiplyPoint3(in[i]);
}

void RotateScalePoints(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count)
{
    // A count of zero or less writes nothing; otherwise both arrays must hold count vectors.
    for (int i = 0; i < count; ++i)
        out[i] = matrix.MultiplyVector3(in[i]);
}

Matrix4x4f TranslationMatrix(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

Matrix4x4f ScalingMatrix(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}
