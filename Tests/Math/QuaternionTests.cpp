/*
 * Pins down the rotation conventions of the math library by checking quaternions, 3x3 and 4x4
 * matrices, Euler angles and vector helpers against each other. Vectors are columns, angles are in
 * radians, and a product applies its right-hand factor first. RotX, RotY and RotZ are written out
 * by hand, so the Euler checks do not rest on the conversions they test. The tests share only
 * these helpers and one constant, so none depends on another having run.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Tests/Common/MathMatchers.h"

namespace
{
// As a float this is slightly above pi/2, so its cosine is a tiny negative number instead of 0;
// matrices built from it are compared with a tolerance.
const float kHalfPi = 1.5707964f;

// The arguments are rows, so the images of the axes are the columns: RotX takes y to (0, cos a,
// sin a).
Matrix3x3f RotX(float a) { return Rows3(Vector3f(1, 0, 0), Vector3f(0, std::cos(a), -std::sin(a)), Vector3f(0, std::sin(a), std::cos(a))); }
Matrix3x3f RotY(float a) { return Rows3(Vector3f(std::cos(a), 0, std::sin(a)), Vector3f(0, 1, 0), Vector3f(-std::sin(a), 0, std::cos(a))); }
Matrix3x3f RotZ(float a) { return Rows3(Vector3f(std::cos(a), -std::sin(a), 0), Vector3f(std::sin(a), std::cos(a), 0), Vector3f(0, 0, 1)); }
}  // namespace

TEST(Quaternion, RotationMatrixConventions)
{
    // A quarter turn about z maps x onto y (right-handed).
    Quaternionf q = AxisAngleToQuaternion(Vector3f::zAxis, kHalfPi);
    Matrix3x3f m = RotationMatrix3x3FromQuaternion(q);
    EXPECT_TRUE(NearMat(m, RotZ(kHalfPi), 1e-6f));
    EXPECT_TRUE(NearVec(m.MultiplyVector3(Vector3f::xAxis), Vector3f::yAxis, 1e-6f));
    EXPECT_TRUE(NearVec(RotateVectorByQuat(q, Vector3f::xAxis), Vector3f::yAxis, 1e-6f));

    // The vector rotation is the matrix product bit for bit.
    Quaternionf r = Normalize(Quaternionf(0.3f, -0.5f, 0.1f, 0.8f));
    Vector3f v(1.5f, -2.25f, 3.0f);
    EXPECT_EQ(RotateVectorByQuat(r, v), RotationMatrix3x3FromQuaternion(r).MultiplyVector3(v));

    Matrix4x4f m4 = RotationMatrix4x4FromQuaternion(r);
    EXPECT_EQ(m4.GetPosition(), Vector3f::zero);
    EXPECT_EQ(m4.Get(3, 3), 1.0f);
    EXPECT_TRUE(NearMat(Matrix3x3f(m4), RotationMatrix3x3FromQuaternion(r), 0));

    // Hamilton product: (a * b) applies b first.
    Quaternionf qx = AxisAngleToQuaternion(Vector3f::xAxis, kHalfPi);
    Quaternionf qz = q;
    // qz takes x to y, then qx takes y to z, so both sides are about z. With the factors swapped,
    // qx would leave x alone and the result would be y.
    EXPECT_TRUE(NearVec((qx * qz) * Vector3f::xAxis, qx * (qz * Vector3f::xAxis), 1e-6f));
}

TEST(Quaternion, FromRotationMatrixBranches)
{
    EXPECT_EQ(QuaternionFromRotationMatrix(Matrix3x3f::identity), Quaternionf(0, 0, 0, 1));
    // A half turn has trace -1 and so w = 0, which rules out dividing by w. The diagonal (-1, 1,
    // -1) has its largest entry at y, which names the axis.
    Matrix3x3f halfTurnY;
    halfTurnY.SetScale(Vector3f(-1, 1, -1));
    EXPECT_EQ(QuaternionFromRotationMatrix(halfTurnY), Quaternionf(0, 1, 0, 0));
    Matrix3x3f halfTurnX;
    halfTurnX.SetScale(Vector3f(1, -1, -1));
    EXPECT_EQ(QuaternionFromRotationMatrix(halfTurnX), Quaternionf(1, 0, 0, 0));
    Matrix3x3f halfTurnZ;
    halfTurnZ.SetScale(Vector3f(-1, -1, 1));
    EXPECT_EQ(QuaternionFromRotationMatrix(halfTurnZ), Quaternionf(0, 0, 1, 0));

    // Round trips through every branch.
    const Quaternionf cases[] = {Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f)), Normalize(Quaternionf(0.9f, 0.2f, 0.1f, 0.05f)),
                                 Normalize(Quaternionf(0.2f, 0.9f, -0.1f, 0.05f)), Normalize(Quaternionf(-0.1f, 0.2f, 0.95f, 0.02f))};
    // The largest component is w, x, y and z in turn. The matrix of a unit quaternion has trace
    // 4w^2 - 1: about 2.4 for the first case and near -1 for the other three.
    for (const Quaternionf& q : cases)
    {
        Quaternionf back = QuaternionFromRotationMatrix(RotationMatrix3x3FromQuaternion(q));
        EXPECT_TRUE(CompareApproximately(back, q, 1e-6f));
        EXPECT_TRUE(CompareApproximately(QuaternionFromMatrix4x4(RotationMatrix4x4FromQuaternion(q)), q, 1e-6f));
    }
}

TEST(Quaternion, FromToRotation)
{
    float r[9];
    FromToRotationMatrix(Vector3f(1, 0, 0), Vector3f(1, 0, 0), r);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r[i], identity[i]);

    // Opposite vectors have a zero cross product and so no unique axis. The expected matrix fixes
    // the choice to a half turn about y, which negates x and z.
    FromToRotationMatrix(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), r);
    const float halfTurnY[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r[i], halfTurnY[i]) << i;

    // Row by row: r[1] is row 0, column 1.
    FromToRotationMatrix(Vector3f(1, 0, 0), Vector3f(0, 1, 0), r);
    EXPECT_EQ(r[3], 1.0f);
    EXPECT_EQ(r[1], -1.0f);
    Matrix3x3f m;
    m.SetFromToRotation(Vector3f(1, 0, 0), Vector3f(0, 1, 0));
    // Get takes row, then column, so this is the same element as r[3] above.
    EXPECT_EQ(m.Get(1, 0), 1.0f);
    EXPECT_TRUE(NearVec(m.MultiplyVector3(Vector3f::xAxis), Vector3f::yAxis, 0));

    Vector3f from = Normalize(Vector3f(1, 2, 3)), to = Normalize(Vector3f(-2, 0.5f, 1));
    EXPECT_TRUE(NearVec(FromToQuaternion(from, to) * from, to, 1e-6f));
    // The inputs are not unit length: (-4, 1, 2) is twice (-2, 0.5, 1), so only the direction may
    // count.
    EXPECT_TRUE(NearVec(FromToQuaternionSafe(Vector3f(1, 2, 3), Vector3f(-4, 1, 2)) * from, to, 1e-6f));
    EXPECT_EQ(FromToQuaternionSafe(Vector3f(0, 0, 0), to), Quaternionf::identity);

    Matrix4x4f m4;
    m4.SetFromToRotation(from, to);
    EXPECT_TRUE(NearVec(m4.MultiplyPoint3(from), to, 1e-6f));
    EXPECT_EQ(m4.GetPosition(), Vector3f::zero);
}

TEST(Quaternion, LookRotation)
{
    Matrix3x3f m;
    ASSERT_TRUE(LookRotationToMatrix(Vector3f(0, 0, 1), Vector3f(0, 1, 0), m));
    EXPECT_TRUE(NearMat(m, Matrix3x3f::identity, 0));
    // A view direction parallel to up, or of zero length, leaves no sideways axis to build the
    // frame from.
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 2, 0), Vector3f(0, 1, 0), m));
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 0, 0), Vector3f(0, 1, 0), m));

    Quaternionf q(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(QuaternionFromLookDirection(Vector3f(0, 1, 0), Vector3f(0, 1, 0), q));
    EXPECT_EQ(q, Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));  // unchanged on failure
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(1, 0, 0), Vector3f(0, 1, 0), q));
    EXPECT_TRUE(NearVec(q * Vector3f::zAxis, Vector3f::xAxis, 1e-6f));
    EXPECT_TRUE(NearVec(q * Vector3f::yAxis, Vector3f::yAxis, 1e-6f));
}

TEST(Quaternion, EulerConventionsAndWrap)
{
    // Rotation about z first, then x, then y.
    Vector3f angles(0.3f, -1.1f, 2.0f);
    // Built as Y * X * Z: the last factor multiplied in is the first one applied to a column
    // vector.
    Matrix3x3f expected = RotY(angles.y);
    expected *= RotX(angles.x);
    expected *= RotZ(angles.z);
    EXPECT_TRUE(NearMat(EulerToMatrix(angles), expected, 1e-6f));
    EXPECT_TRUE(NearMat(RotationMatrix3x3FromQuaternion(EulerToQuaternion(angles)), expected, 1e-6f));

    Vector3f out;
    EXPECT_TRUE(MatrixToEuler(Matrix3x3f::identity, out));
    EXPECT_EQ(out, Vector3f(0, 0, 0));

    EXPECT_TRUE(MatrixToEuler(RotZ(-0.5235988f), out));
    // -30 degrees comes back as 330 degrees, about 5.76.
    EXPECT_NEAR(out.z, 6.2831855f - 0.5235988f, 1e-6f);
    EXPECT_EQ(out.x, 0.0f);

    // Gimbal cases: z is fixed to 0 and x takes its fixed values.
    EXPECT_FALSE(MatrixToEuler(RotX(kHalfPi), out));
    EXPECT_EQ(out.x, 1.5707964f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_FALSE(MatrixToEuler(RotX(-kHalfPi), out));
    // -90 degrees wrapped up to 270 degrees, 3 pi / 2.
    EXPECT_EQ(out.x, 4.712389f);
    EXPECT_EQ(out.z, 0.0f);
    // With x at +90 degrees, y then z combine into y alone.
    Matrix3x3f gimbal = RotY(0.4f);
    gimbal *= RotX(kHalfPi);
    gimbal *= RotZ(0.1f);
    EXPECT_FALSE(MatrixToEuler(gimbal, out));
    // False still leaves usable angles in out. Here the z turn acts as a y turn the other way, so
    // y is about 0.4 - 0.1 = 0.3 with z = 0. The angles differ from the inputs, hence the
    // comparison of matrices.
    Matrix3x3f rebuilt = EulerToMatrix(out);
    EXPECT_TRUE(NearMat(rebuilt, gimbal, 1e-5f));

    // Angles just below zero wrap up; within -0.0001 they stay.
    Vector3f small = QuaternionToEuler(EulerToQuaternion(Vector3f(0, -0.00005f, 0)));
    EXPECT_LT(small.y, 0.0f);
    EXPECT_GT(QuaternionToEuler(EulerToQuaternion(Vector3f(0, -0.01f, 0))).y, 6.0f);

    // The triple (pi - x, y + pi, z + pi) gives the same rotation, so each x stays within a
    // quarter turn of 0 (6.0 is about -0.28) for the same angles to come back.
    const Vector3f roundTrips[] = {{0.3f, 1.2f, 2.5f}, {6.0f, 0.1f, 3.2f}, {1.0f, 5.5f, 0.7f}};
    for (const Vector3f& a : roundTrips)
        EXPECT_TRUE(NearVec(QuaternionToEuler(EulerToQuaternion(a)), a, 2e-5f));
}

TEST(Quaternion, SlerpLerpThreshold)
{
    Quaternionf q = Normalize(Quaternionf(0.2f, 0.4f, 0.1f, 0.9f));
    // q and -q are the same rotation; a plain lerp halfway between them would be zero and could
    // not be normalised.
    EXPECT_TRUE(NearQuat(Slerp(q, -q, 0.5f), q, 1e-6f));

    // Two quaternions whose dot is exactly 0.95f: the normalised lerp applies.
    float s = std::sqrt(1.0f - 0.95f * 0.95f);
    Quaternionf a(0, 0, 0, 1), b(s, 0, 0, 0.95f);
    // Only w contributes to the dot, so it is exactly the threshold, and the threshold itself
    // belongs to the lerp side.
    ASSERT_EQ(Dot(a, b), 0.95f);
    Quaternionf lerped = Normalize(a + (b - a) * 0.25f);
    EXPECT_EQ(Slerp(a, b, 0.25f), lerped);

    // Below the threshold the spherical form applies: exact angle fraction, not renormalised.
    float s2 = std::sqrt(1.0f - 0.9499f * 0.9499f);
    Quaternionf c(s2, 0, 0, 0.9499f);
    ASSERT_LT(Dot(a, c), 0.95f);
    Quaternionf mid = Slerp(a, c, 0.25f);
    EXPECT_NE(mid, Normalize(a + (c - a) * 0.25f));
    float angle = std::acos(0.9499f);
    // The angle is about 0.318, so a quarter of it gives w = cos(0.0795) and x = sin(0.0795).
    EXPECT_NEAR(mid.w, std::cos(angle * 0.25f), 1e-6f);
    EXPECT_NEAR(mid.x, std::sin(angle * 0.25f), 1e-6f);

    // t is not clamped.
    Quaternionf qa = AxisAngleToQuaternion(Vector3f::yAxis, 0.0f), qb = AxisAngleToQuaternion(Vector3f::yAxis, 1.0f);
    // The dot is cos(0.5), about 0.88, so the spherical form extrapolates from 1 to 2 radians.
    EXPECT_TRUE(CompareApproximately(Slerp(qa, qb, 2.0f), AxisAngleToQuaternion(Vector3f::yAxis, 2.0f), 1e-6f));
    EXPECT_NEAR(AngularDistance(qa, qb), 1.0f, 1e-6f);
    // Without the clamp, acos would return NaN and the comparison would fail.
    EXPECT_EQ(AngularDistance(q, q * 1.0000001f), 0.0f);  // dot above 1 is clamped
}

TEST(Quaternion, SlerpVector3)
{
    // Length and direction blend separately: 2 and 4 give 3, at 45 degrees. A plain lerp would
    // give (1, 2, 0).
    Vector3f r = SlerpVector3(Vector3f(2, 0, 0), Vector3f(0, 4, 0), 0.5f);
    EXPECT_NEAR(Magnitude(r), 3.0f, 1e-6f);
    EXPECT_TRUE(NearVec(Normalize(r), Normalize(Vector3f(1, 1, 0)), 1e-6f));
    // Opposite directions turn about an orthogonal axis; a zero vector lerps.
    Vector3f o = SlerpVector3(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), 0.5f);
    EXPECT_NEAR(Magnitude(o), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(o, Vector3f::xAxis), 0.0f, 1e-6f);
    EXPECT_EQ(SlerpVector3(Vector3f(0, 0, 0), Vector3f(0, 4, 0), 0.25f), Vector3f(0, 1, 0));
    EXPECT_EQ(SlerpVector3(Vector3f(1, 0, 0), Vector3f(3, 0, 0), 0.5f), Vector3f(2, 0, 0));
}

TEST(Quaternion, RotateTowards)
{
    Vector3f r = RotateTowards(Vector3f(1, 0, 0), Vector3f(0, 1, 0), 0.1f, 0);
    EXPECT_TRUE(NearVec(r, Vector3f(std::cos(0.1f), std::sin(0.1f), 0), 1e-6f));
    EXPECT_NEAR(Magnitude(r), 1.0f, 1e-6f);
    // 10 radians exceeds the quarter turn that remains, so the turn stops at the target.
    EXPECT_TRUE(NearVec(RotateTowards(Vector3f(1, 0, 0), Vector3f(0, 1, 0), 10, 0), Vector3f(0, 1, 0), 1e-6f));

    // Length moves by at most maxMagnitudeDelta and lands on the target length.
    EXPECT_NEAR(Magnitude(RotateTowards(Vector3f(1, 0, 0), Vector3f(0, 5, 0), 0.1f, 1.5f)), 2.5f, 1e-6f);
    // The lengths differ by 1, less than the allowed 5, so the result stops at 3.
    EXPECT_NEAR(Magnitude(RotateTowards(Vector3f(4, 0, 0), Vector3f(0, 3, 0), 0.1f, 5)), 3.0f, 1e-6f);

    // A zero vector has no direction to turn from, so only the length limit counts: 3 of the 10
    // units.
    EXPECT_EQ(RotateTowards(Vector3f(0, 0, 0), Vector3f(0, 10, 0), 1, 3), Vector3f(0, 3, 0));
    // Opposite vectors turn about an orthogonal axis by maxRadiansDelta.
    Vector3f opp = RotateTowards(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), kHalfPi, 0);
    EXPECT_NEAR(Dot(opp, Vector3f::xAxis), 0.0f, 1e-6f);
}

TEST(Quaternion, OrthoNormalize)
{
    Vector3f n(0, 0, 0), t(0, 3, 0);
    OrthoNormalize(&n, &t);
    // A zero normal falls back to the x axis; the tangent is already orthogonal to it and is only
    // normalised.
    EXPECT_EQ(n, Vector3f(1, 0, 0));
    EXPECT_EQ(t, Vector3f(0, 1, 0));

    n = Vector3f(0, 0, 2);
    t = Vector3f(0, 0, 5);
    OrthoNormalize(&n, &t);
    EXPECT_EQ(n, Vector3f(0, 0, 1));
    // Removing the normal's part from a parallel tangent leaves nothing, so a replacement is
    // chosen.
    EXPECT_EQ(t, OrthogonalVector(n));

    n = Vector3f(0, 2, 0);
    t = Vector3f(1, 1, 0);
    Vector3f b(1, 1, 1);
    OrthoNormalize(&n, &t, &b);
    EXPECT_TRUE(NearVec(n, Vector3f(0, 1, 0), 0));
    EXPECT_TRUE(NearVec(t, Vector3f(1, 0, 0), 0));
    // The binormal keeps its own side: (1, 1, 1) less its y and x parts is +z, although normal x
    // tangent is -z.
    EXPECT_TRUE(NearVec(b, Vector3f(0, 0, 1), 0));

    // A binormal in the normal-tangent plane becomes normal x tangent.
    n = Vector3f(0, 1, 0);
    t = Vector3f(1, 0, 0);
    b = Vector3f(2, 3, 0);
    OrthoNormalize(&n, &t, &b);
    EXPECT_EQ(b, Cross(Vector3f(0, 1, 0), Vector3f(1, 0, 0)));

    Vector3f x(3, 0, 0), y(1, 2, 0), z(1, 1, 1);
    // The inputs are linearly independent, so each keeps a nonzero remainder: y becomes (0, 2, 0)
    // before normalising.
    OrthoNormalizeFast(&x, &y, &z);
    EXPECT_TRUE(NearVec(x, Vector3f::xAxis, 1e-6f));
    EXPECT_TRUE(NearVec(y, Vector3f::yAxis, 1e-6f));
    EXPECT_TRUE(NearVec(z, Vector3f::zAxis, 1e-6f));
}
