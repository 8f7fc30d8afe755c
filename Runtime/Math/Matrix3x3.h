/*
 * Holds a 3x3 matrix as nine contiguous floats and offers small accessors and vector products
 * inline. Heavier operations are declared here and change the object in place, most returning a
 * reference for chaining. The Set methods replace the contents, while Scale, Transpose and the
 * multiplying operators start from what is already there. Nothing checks an index, so callers must
 * keep rows and columns within 0 to 2.
 */
#pragma once
// 3x3 float matrix, column-major: element (row r, column c) at m_Data[c * 3 + r].
// Matrices act on column vectors; in A * B, B acts first.
#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    // A tag type whose only job is to select the identity constructor.
    enum InitIdentity { kIdentity };

    // A default-constructed matrix is all zeros, not the identity.
    constexpr Matrix3x3f() : m_Data{} {}
    constexpr explicit Matrix3x3f(InitIdentity) : m_Data{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    explicit Matrix3x3f(const Matrix4x4f& m);

    // Element (1, 2) is at 1 + 2 * 3 = 7.
    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    // The index is a flat storage position, not a row: m[1] is row 1 of column 0.
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }
    Vector3f GetColumn(int c) const { return Vector3f(m_Data[c * 3], m_Data[c * 3 + 1], m_Data[c * 3 + 2]); }
    // A row's elements are three apart in storage, unlike a column's, which are adjacent.
    Vector3f GetRow(int r) const { return Vector3f(m_Data[r], m_Data[r + 3], m_Data[r + 6]); }

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
    // There is no translation to add, so points and directions transform alike.
    Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }
    // Multiplies by the transpose: the inverse for a pure rotation.
    Vector3f MultiplyVector3Transpose(const Vector3f& v) const
    {
        // Each result is the dot product of a stored column with v, which saves building the
        // transpose.
        return Vector3f(m_Data[0] * v.x + m_Data[1] * v.y + m_Data[2] * v.z,
                        m_Data[3] * v.x + m_Data[4] * v.y + m_Data[5] * v.z,
                        m_Data[6] * v.x + m_Data[7] * v.y + m_Data[8] * v.z);
    }

    Matrix3x3f& operator=(const Matrix4x4f& m);
    Matrix3x3f& operator*=(float s);
    Matrix3x3f& operator*=(const Matrix3x3f& other);
    Matrix3x3f& operator*=(const Matrix4x4f& other);

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& Set(const Matrix4x4f& m);
    Matrix3x3f& SetScale(const Vector3f& s);
    // Multiplies into the current contents, unlike SetScale, which discards them.
    Matrix3x3f& Scale(const Vector3f& s);
    Matrix3x3f& SetColumnsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix3x3f& SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rotation by angle (radians) about a unit axis.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    float GetDeterminant() const;
    Matrix3x3f& Transpose();
    // False (and all zeros) when singular.
    bool Invert();
    // The normal matrix: inverse, then transpose.
    Matrix3x3f& InverseTransposeInPlace();
    bool IsIdentity(float epsilon = 0.00001f) const;
    Matrix3x3f& OrthoNormalize();

    // Only declared here because the class is still incomplete at this point; the constexpr
    // definitions follow the class.
    static const Matrix3x3f identity;
    static const Matrix3x3f zero;
};

inline constexpr Matrix3x3f Matrix3x3f::identity = Matrix3x3f(Matrix3x3f::kIdentity);
inline constexpr Matrix3x3f Matrix3x3f::zero = Matrix3x3f();

// Clearing by sizeof and access through GetPtr rely on there being no padding.
static_assert(sizeof(Matrix3x3f) == 36, "Matrix3x3f is nine packed floats");

// Same as Matrix3x3f::SetAxisAngle.
void EulerAxisAngleToMatrix(const Vector3f& axis, float angle, Matrix3x3f& out);
