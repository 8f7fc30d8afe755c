/*
 * Builds, combines and inverts 3x3 matrices for rotation and scale. Most methods change the object
 * in place and return it so that calls can be chained; Invert instead reports success. Conversion
 * from a 4x4 matrix passes through Set, and inversion borrows the 4x4 routine. Products go through
 * a temporary because their inputs are still being read while results are produced.
 */
#include "Runtime/Math/Matrix3x3.h"

#include <cmath>
#include <cstring>

#include "Runtime/Math/FloatMath.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m)
{
    Set(m);
}

Matrix3x3f& Matrix3x3f::operator=(const Matrix4x4f& m)
{
    return Set(m);
}

Matrix3x3f& Matrix3x3f::Set(const Matrix4x4f& m)
{
    // Copies the upper-left block only; translation and the bottom row are dropped.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(float s)
{
    for (int i = 0; i < 9; ++i)
        m_Data[i] *= s;
    return *this;
}

static void Multiply3x3(const Matrix3x3f& a, const Matrix3x3f& b, Matrix3x3f& out)
{
    // out must be a different object from a and b, since elements written early would be read
    // again for later ones.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& other)
{
    // The temporary also makes multiplying a matrix by itself work.
    Matrix3x3f result;
    Multiply3x3(*this, other, result);
    *this = result;
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix4x4f& other)
{
    Matrix3x3f result;
    // Only the rotation and scale block of other takes part.
    Multiply3x3(*this, Matrix3x3f(other), result);
    *this = result;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& s)
{
    SetZero();
    // Indices 0, 4 and 8 are the diagonal.
    m_Data[0] = s.x;
    m_Data[4] = s.y;
    m_Data[8] = s.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::Scale(const Vector3f& s)
{
    // Scales whole columns, which equals multiplying by a scale matrix on the right: the scale
    // acts before the existing transform.
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) *= s.x;
        Get(r, 1) *= s.y;
        Get(r, 2) *= s.z;
    }
    return *this;
}

Matrix3x3f& Matrix3x3f::SetColumnsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = x[r];
        Get(r, 1) = y[r];
        Get(r, 2) = z[r];
    }
    return *this;
}

Matrix3x3f& Matrix3x3f::SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    // For orthonormal axes this is the inverse of SetColumnsFromAxes.
    for (int c = 0; c < 3; ++c)
    {
        Get(0, c) = x[c];
        Get(1, c) = y[c];
        Get(2, c) = z[c];
    }
    return *this;
}

void EulerAxisAngleToMatrix(const Vector3f& axis, float angle, Matrix3x3f& m)
{
    float s = std::sin(angle);
    float c = std::cos(angle);
    float t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    // The axis must have unit length, otherwise the result is not a pure rotation. For axis
    // (0,0,1) and a quarter turn, element (1,0) is 1 and (0,1) is -1, so x turns to y. All nine
    // elements are written, so m needs no prior setup.
    m.Get(0, 0) = x * x * t + c;
    m.Get(1, 0) = x * y * t + s * z;
    m.Get(2, 0) = x * z * t - s * y;
    m.Get(0, 1) = x * y * t - s * z;
    m.Get(1, 1) = y * y * t + c;
    m.Get(2, 1) = y * z * t + s * x;
    m.Get(0, 2) = x * z * t + s * y;
    m.Get(1, 2) = y * z * t - s * x;
    m.Get(2, 2) = z * z * t + c;
}

Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
    EulerAxisAngleToMatrix(axis, angle, *this);
    return *this;
}

Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    float rowMajor[9];
    FromToRotationMatrix(from, to, rowMajor);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Get(r, c) = rowMajor[r * 3 + c];
    return *this;
}

float Matrix3x3f::GetDeterminant() const
{
    const Matrix3x3f& m = *this;
    return m.Get(0, 0) * m.Get(1, 1) * m.Get(2, 2) + m.Get(0, 1) * m.Get(1, 2) * m.Get(2, 0) +
           m.Get(0, 2) * m.Get(1, 0) * m.Get(2, 1) - m.Get(2, 0) * m.Get(1, 1) * m.Get(0, 2) -
           m.Get(0, 1) * m.Get(1, 0) * m.Get(2, 2) - m.Get(2, 1) * m.Get(1, 2) * m.Get(0, 0);
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    // Starting c at r + 1 visits each pair once; a full loop would swap everything back.
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c)
        {
            float t = Get(r, c);
            Get(r, c) = Get(c, r);
            Get(c, r) = t;
        }
    return *this;
}

bool Matrix3x3f::Invert()
{
    // Widening adds a 1 in the corner and zeros beside it, so the inverse's upper-left block is
    // the inverse wanted. Using m as both source and target works because the routine copies its
    // input first.
    Matrix4x4f m(*this);
    bool ok = m.InvertInto(m);
    Set(m);
    return ok;
}

Matrix3x3f& Matrix3x3f::InverseTransposeInPlace()
{
    // The result flag is dropped, so a singular matrix ends up all zeros.
    Invert();
    return Transpose();
}

bool Matrix3x3f::IsIdentity(float epsilon) const
{
    // The negated comparison makes a NaN element fail the test.
    for (int i = 0; i < 9; ++i)
        if (!(Abs(m_Data[i] - identity.m_Data[i]) < epsilon))
            return false;
    return true;
}

Matrix3x3f& Matrix3x3f::OrthoNormalize()
{
    // The columns are treated as axes. The leading :: below is needed because this method's name
    // hides the free function.
    Vector3f x = GetColumn(0), y = GetColumn(1), z = GetColumn(2);
    ::OrthoNormalize(&x, &y, &z);
    return SetColumnsFromAxes(x, y, z);
}
