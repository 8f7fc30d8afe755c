/*
 * The Near functions return a gtest result that carries the values on failure, so the caller picks
 * EXPECT or ASSERT, while ExpectVectorNear records its failures itself. NearRotation builds on
 * NearQuat, and both NearMat overloads on NearMatrixData.
 */
#pragma once
// Float comparisons for tests of vectors, rotations and matrices: element-wise tolerance with
// a readable failure. Use as EXPECT_TRUE(NearVec(a, b)).
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline ::testing::AssertionResult NearVec(const Vector3f& a, const Vector3f& b, float eps = 1e-5f)
{
    // The bound is inclusive, so an eps of 0 demands equal values. A NaN fails, since every
    // comparison with it is false.
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// Each coordinate its own expectation: a failure names the coordinate.
inline void ExpectVectorNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline ::testing::AssertionResult NearQuat(const Quaternionf& a, const Quaternionf& b, float eps = 1e-5f)
{
    // The negated <= makes a NaN component count as a mismatch; a plain > would let it pass.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) <= eps))
            return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                                 << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
    return ::testing::AssertionSuccess();
}

// The same rotation: q and -q rotate alike.
inline ::testing::AssertionResult NearRotation(const Quaternionf& a, const Quaternionf& b, float eps = 1e-5f)
{
    // A negative dot product means the two lie in opposite hemispheres. For (0, 0, 0, 1) and (0,
    // 0, 0, -1) it is -1, so b is negated and they match.
    const bool flip = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f;
    return NearQuat(a, flip ? -b : b, eps);
}

// N must not exceed the number of elements in m_Data.
template<class M, int N>
::testing::AssertionResult NearMatrixData(const M& a, const M& b, float eps)
{
    // Stops at the first mismatch; the index reported is the position in m_Data, not a row and
    // column.
    for (int i = 0; i < N; ++i)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) <= eps))
            return ::testing::AssertionFailure() << "element " << i << ": " << a.m_Data[i] << " vs " << b.m_Data[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult NearMat(const Matrix4x4f& a, const Matrix4x4f& b, float eps = 1e-5f)
{
    return NearMatrixData<Matrix4x4f, 16>(a, b, eps);
}

inline ::testing::AssertionResult NearMat(const Matrix3x3f& a, const Matrix3x3f& b, float eps = 1e-5f)
{
    return NearMatrixData<Matrix3x3f, 9>(a, b, eps);
}

// Builds a 3x3 from rows, as matrices are written on paper.
inline Matrix3x3f Rows3(const Vector3f& r0, const Vector3f& r1, const Vector3f& r2)
{
    Matrix3x3f m;
    m.SetRowsFromAxes(r0, r1, r2);
    return m;
}
