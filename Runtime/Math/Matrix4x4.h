#pragma once
// 4x4 float matrix, column-major: element (row r, column c) at m_Data[c * 4 + r]; the
// translation is m_Data[12..14]. Matrices act on column vectors; in A * B, B acts first.
#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
struct Quaternionf;

class Matrix4x4f
{
public:
    float m_Data[16];

    enum InitIdentity { kIdentity };

    constexpr Matrix4x4f() : m_Data{} {}
    constexpr explicit Matrix4x4f(InitIdentity) : m_Data{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    explicit Matrix4x4f(const float data[16]);
    explicit Matrix4x4f(const Matrix3x3f& m);

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    void SetPosition(const Vector3f& p) { m_Data[12] = p.x; m_Data[13] = p.y; m_Data[14] = p.z; }

    // Rows 0-2 applied to (p, 1); no division by w.
    Vector3f MultiplyPoint3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z + m_Data[12],
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z + m_Data[13],
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z + m_Data[14]);
    }
    // The upper 3x3 applied to v.
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    // (p, 1) through all four rows, divided by w; false (output zero) when w is 0.
    bool PerspectiveMultiplyPoint3(const Vector3f& v, Vector3f& output) const;

    Matrix4x4f& operator=(const Matrix3x3f& m);
    Matrix4x4f& operator*=(const Matrix4x4f& other);
    bool operator==(const Matrix4x4f& other) const;
    bool operator!=(const Matrix4x4f& other) const { return !(*this == other); }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    Matrix4x4f& Set(const Matrix3x3f& m);
    Matrix4x4f& SetScale(const Vector3f& s);
    Matrix4x4f& Scale(const Vector3f& s);
    Matrix4x4f& SetTranslate(const Vector3f& t);
    Matrix4x4f& Translate(const Vector3f& t);
    Matrix4x4f& SetTR(const Vector3f& position, const Quaternionf& rotation);
    Matrix4x4f& SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    Matrix4x4f& SetInverseOfTR(const Vector3f& position, const Quaternionf& rotation);
    Matrix4x4f& SetRowsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetColumnsFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetPositionAndAxes(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // Projections map eye space looking down -z to clip depth -1 (near) .. +1 (far).
    // fovy in degrees.
    Matrix4x4f& SetPerspective(float fovy, float aspect, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    Matrix4x4f& SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar);

    // Inverses: all zeros when singular (exact zero pivot only).
    Matrix4x4f& Invert();
    bool InvertInto(Matrix4x4f& out) const;
    Matrix4x4f& SetInverseOf(const Matrix4x4f& other);
    Matrix4x4f& Transpose();
    bool IsIdentity(float epsilon = 0.00001f) const;

    static const Matrix4x4f identity;
};

inline constexpr Matrix4x4f Matrix4x4f::identity = Matrix4x4f(Matrix4x4f::kIdentity);

static_assert(sizeof(Matrix4x4f) == 64, "Matrix4x4f is sixteen packed floats");

// out = a * b (b acts first). out may alias neither input.
void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// The same on column-major arrays of 16 floats.
void MultiplyMatrices4x4(const float a[16], const float b[16], float out[16]);
Matrix4x4f Matrix4x4Product(const Matrix4x4f& a, const Matrix4x4f& b);
inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b) { return Matrix4x4Product(a, b); }

// The general inverse behind every inverse above; in and out may be the same matrix.
bool GaussJordanInvert4x4(const float in[16], float out[16]);
bool InvertMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out);

// A translation, and a scale along the axes.
Matrix4x4f TranslationMatrix(float x, float y, float z);
Matrix4x4f ScalingMatrix(float x, float y, float z);

// True when all 16 elements differ by less than epsilon.
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon = 0.00001f);

// Upper 3x4 applied to (p, 1), no division; count <= 0 does nothing. in and out may alias.
void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count);
// Upper 3x3 applied to p (no translation).
void RotateScalePoints(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count);
