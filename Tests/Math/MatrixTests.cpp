/*
 * Checks vector helpers, colour conversion, rectangle clipping and the 3x3 and 4x4 matrix
 * operations. Exact comparison is used where a result must be reproduced precisely, and a
 * tolerance where rounding is expected. The matrix tests build on one another's conventions:
 * column-major storage, column vectors, and the right-hand factor acting first. Several of them
 * also fix what happens on singular input and when the output is the same object as an input.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Tests/Common/MathMatchers.h"

TEST(Vector3, MoveTowardsStepsAndLandsExactly)
{
    // The distance of 10 exceeds the limit, so the result moves 3 units along the way.
    EXPECT_EQ(MoveTowards(Vector3f(0, 0, 0), Vector3f(10, 0, 0), 3), Vector3f(3, 0, 0));
    Vector3f target(10.1f, -3.3f, 7.7f);
    // The target is about 13.1 away, within the limit of 20. Exact equality holds only if the
    // target itself is returned rather than a sum that rounds.
    EXPECT_EQ(MoveTowards(Vector3f(0, 0, 0), target, 20), target);
    // A zero delta within the limit is the target too.
    EXPECT_EQ(MoveTowards(target, target, 0), target);
}

TEST(Vector3, OrthogonalVectorIsUnitAndPerpendicular)
{
    const Vector3f cases[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 2, 3}, {-3, 0.5f, 0.1f}, {0, -0.8f, -0.8f}};
    for (const Vector3f& v : cases)
    {
        Vector3f o = OrthogonalVector(v);
        EXPECT_NEAR(Magnitude(o), 1.0f, 1e-6f);
        EXPECT_NEAR(Dot(o, v), 0.0f, 1e-6f);
    }
    // Many perpendicular vectors exist; this pins the one chosen for the z axis, sign included.
    EXPECT_EQ(OrthogonalVector(Vector3f(0, 0, 1)), Vector3f(0, -1, 0));
}

TEST(Vector3, NormalizeRobustHandlesExtremes)
{
    // A zero vector has no direction, so the up axis is the defined fallback.
    EXPECT_EQ(NormalizeRobust(Vector3f(0, 0, 0)), Vector3f(0, 1, 0));
    // Squaring 1e30 overflows a float and squaring 1e-30 underflows to zero, so a plain division
    // by the length would fail at both ends of the range.
    EXPECT_EQ(NormalizeRobust(Vector3f(1e30f, 0, 0)), Vector3f(1, 0, 0));
    EXPECT_EQ(NormalizeRobust(Vector3f(0, -1e-30f, 0)), Vector3f(0, -1, 0));
    EXPECT_TRUE(NearVec(NormalizeRobust(Vector3f(3e30f, 0, -4e30f)), Vector3f(0.6f, 0, -0.8f), 1e-6f));
    EXPECT_TRUE(NearVec(NormalizeRobust(Vector3f(1e-30f, 1e-30f, 0)), Vector3f(0.70710677f, 0.70710677f, 0), 1e-6f));
}

TEST(Color, FloatToBytesClampsAndRounds)
{
    ColorRGBA32 c(ColorRGBA(1.5f, -0.2f, 0.5f, 1.0f));
    // Values outside 0..1 are clamped first; 0.5 * 255 = 127.5 then rounds to 128.
    EXPECT_EQ(c, ColorRGBA32(255, 0, 128, 255));
    // 0.5 rounds up at the byte boundary; NaN becomes 0 instead of an undefined conversion.
    EXPECT_EQ(NormalizedToByte(1.0f / 255.0f * 0.5f), 1);
    // 0.0019 * 255 is about 0.48, just under the rounding point.
    EXPECT_EQ(NormalizedToByte(0.0019f), 0);
    EXPECT_EQ(NormalizedToByte(std::nanf("")), 0);
}

TEST(Rect, IntersectInPlace)
{
    // Rectangles are x, y, width, height. Disjoint ones give the larger of the two origins with
    // zero size, never a negative one. In the last case y runs from max(0, -5) = 0 to min(10, 25)
    // = 10.
    struct Case { Rectf a, b, expected; };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 0, 0}},
        {{0, 0, 10, 10}, {2, -5, 3, 30}, {2, 0, 3, 10}},
    };
    for (const Case& c : cases)
    {
        Rectf r = c.a;
        r.IntersectInPlace(c.b);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(Matrix4x4, PerspectiveOrthoAndFrustum)
{
    Matrix4x4f p;
    p.SetPerspective(90, 1, 1, 100);
    // A 90 degree field of view with aspect 1 gives 1 / tan(45 degrees) = 1 on both axes.
    EXPECT_NEAR(p.Get(0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(p.Get(1, 1), 1.0f, 1e-6f);
    // With near 1 and far 100 these are -(far + near) / (far - near) and -2 * far * near / (far -
    // near).
    EXPECT_FLOAT_EQ(p.Get(2, 2), -101.0f / 99.0f);
    EXPECT_FLOAT_EQ(p.Get(2, 3), -200.0f / 99.0f);
    // Makes w equal to -z, since the view looks down negative z. The divide by w then produces
    // perspective.
    EXPECT_EQ(p.Get(3, 2), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);
    EXPECT_EQ(p.Get(0, 1), 0.0f);
    EXPECT_EQ(p.Get(0, 3), 0.0f);

    // Depth -1 at the near plane, +1 at the far plane.
    Vector3f nearPoint, farPoint;
    // At z = -1 the depth is (101 - 200) / 99 = -1 with w = 1. At z = -100 it is (10100 - 200) /
    // 99 = 100 with w = 100, which divides to 1.
    ASSERT_TRUE(p.PerspectiveMultiplyPoint3(Vector3f(0, 0, -1), nearPoint));
    ASSERT_TRUE(p.PerspectiveMultiplyPoint3(Vector3f(0, 0, -100), farPoint));
    EXPECT_NEAR(nearPoint.z, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z, 1.0f, 1e-5f);

    Matrix4x4f o;
    o.SetOrtho(-1, 1, -1, 1, -1, 1);
    Matrix4x4f expected = Matrix4x4f::identity;
    // Even a symmetric unit volume is not the identity, because z changes sign.
    expected.Get(2, 2) = -1;
    EXPECT_EQ(o, expected);

    Matrix4x4f f;
    f.SetFrustum(-1, 1, -1, 1, 1, 100);
    EXPECT_TRUE(NearMat(f, p, 1e-6f));
    f.SetFrustum(-1, 3, -2, 2, 1, 10);
    // An off-centre window shifts the projection: (right + left) / (right - left) = 2 / 4. The
    // vertical range is symmetric, so its term is 0.
    EXPECT_EQ(f.Get(0, 2), 0.5f);
    EXPECT_EQ(f.Get(1, 2), 0.0f);
}

TEST(Matrix4x4, InverseOfSingularAndPermutations)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(2, 0) = m.Get(2, 1) = m.Get(2, 2) = m.Get(2, 3) = 0;  // zero row
    // Starts as identity to show that a failed inversion clears the output to zeros instead of
    // leaving it alone.
    Matrix4x4f out = Matrix4x4f::identity;
    EXPECT_FALSE(m.InvertInto(out));
    EXPECT_EQ(out, Matrix4x4f());

    Matrix4x4f inPlace = m;
    // The in-place form gives the same zero matrix, so the original contents are lost on failure.
    inPlace.Invert();
    EXPECT_EQ(inPlace, Matrix4x4f());

    // A permutation needs pivoting at every column and inverts to its transpose exactly.
    Matrix4x4f perm;
    perm.Get(0, 3) = perm.Get(1, 0) = perm.Get(2, 1) = perm.Get(3, 2) = 1;
    ASSERT_TRUE(perm.InvertInto(out));
    Matrix4x4f t = perm;
    t.Transpose();
    EXPECT_EQ(out, t);
}

TEST(Matrix4x4, InverseOfGeneralMatrixAndTRS)
{
    // Stored by columns: the last four values are the translation column, and the bottom row is 0,
    // 0, 0, 1.
    const float data[16] = {2, 0.5f, -1, 0, 1, 3, 0.25f, 0, 0, -2, 4, 0, 5, -6, 7, 1};
    Matrix4x4f m(data), general, inv;
    ASSERT_TRUE(InvertMatrix4x4(m, general));
    EXPECT_TRUE((m * general).IsIdentity(1e-5f));
    EXPECT_TRUE((general * m).IsIdentity(1e-5f));

    Vector3f pos(1, 2, 3);
    Matrix4x4f trs;
    trs.SetTRS(pos, Quaternionf::identity, Vector3f(2, 3, 4));
    EXPECT_EQ(trs.Get(0, 0), 2);
    EXPECT_EQ(trs.Get(1, 1), 3);
    EXPECT_EQ(trs.Get(2, 2), 4);
    EXPECT_EQ(trs.Get(3, 3), 1);
    EXPECT_EQ(trs.GetPosition(), pos);
    ASSERT_TRUE(trs.InvertInto(inv));
    // Without rotation, the inverse scales are plain reciprocals and are expected exactly.
    EXPECT_EQ(inv.Get(0, 0), 0.5f);
    EXPECT_EQ(inv.Get(1, 1), 1.0f / 3.0f);
    EXPECT_EQ(inv.Get(2, 2), 0.25f);
    EXPECT_TRUE(NearVec(inv.MultiplyPoint3(trs.MultiplyPoint3(Vector3f(-4, 5, 6))), Vector3f(-4, 5, 6)));

    // SetInverseOf may target the matrix it reads.
    Matrix4x4f same = m;
    same.SetInverseOf(same);
    EXPECT_EQ(same, general);
}

TEST(Matrix4x4, TranslateScaleAndTRInverse)
{
    // Normalized first, because the inverse is built from the rotation and only a unit quaternion
    // describes a pure rotation.
    Quaternionf q = Normalize(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f));
    Vector3f pos(3, -2, 5);
    Matrix4x4f tr, inv;
    tr.SetTR(pos, q);
    inv.SetInverseOfTR(pos, q);
    EXPECT_TRUE((tr * inv).IsIdentity(1e-5f));

    // Translate and Scale post-multiply: the translation is applied in the local frame.
    Matrix4x4f m;
    m.SetScale(Vector3f(2, 2, 2));
    m.Translate(Vector3f(1, 0, 0));
    // The local offset of 1 passes through the scale of 2 already in the matrix, so it lands at 2.
    EXPECT_EQ(m.GetPosition(), Vector3f(2, 0, 0));
    m.SetTranslate(Vector3f(1, 2, 3));
    m.Scale(Vector3f(2, 3, 4));
    // The scale acts before the translation: (1*2 + 1, 1*3 + 2, 1*4 + 3). The vector form on the
    // next line leaves the translation out.
    EXPECT_EQ(m.MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(3, 5, 7));
    EXPECT_EQ(m.MultiplyVector3(Vector3f(1, 1, 1)), Vector3f(2, 3, 4));

    Matrix4x4f a;
    a.SetRowsFromAxes(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    Matrix4x4f b;
    b.SetColumnsFromAxes(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    // Axes written as rows equal the same axes written as columns and then transposed.
    b.Transpose();
    EXPECT_EQ(a, b);
    a.SetPositionAndAxes(pos, Vector3f::xAxis, Vector3f::yAxis, Vector3f::zAxis);
    Matrix4x4f t;
    t.SetTranslate(pos);
    EXPECT_EQ(a, t);
}

TEST(Matrix4x4, ProductOrderAndPointTransforms)
{
    Matrix4x4f t, s;
    t.SetTranslate(Vector3f(10, 0, 0));
    s.SetScale(Vector3f(2, 2, 2));
    // In t * s, s acts first.
    EXPECT_EQ((t * s).MultiplyPoint3(Vector3f(1, 0, 0)), Vector3f(12, 0, 0));
    Matrix4x4f ts = t;
    ts *= s;
    EXPECT_EQ(ts, Matrix4x4Product(t, s));

    Vector3f pts[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    Vector3f out[3];
    TransformPoints3x4(ts, pts, out, 3);
    // 1 * 2 + 10 = 12, while the origin receives just the translation, 10.
    EXPECT_EQ(out[0], Vector3f(12, 0, 0));
    EXPECT_EQ(out[2], Vector3f(10, 0, 0));
    // Applies only the upper 3x3, so the origin stays at zero.
    RotateScalePoints(ts, pts, out, 3);
    EXPECT_EQ(out[1], Vector3f(0, 2, 0));
    EXPECT_EQ(out[2], Vector3f(0, 0, 0));
    TransformPoints3x4(ts, pts, out, 0);  // nothing happens
    TransformPoints3x4(ts, pts, pts, 3);  // in place
    EXPECT_EQ(pts[0], Vector3f(12, 0, 0));

    Matrix4x4f c = Matrix4x4f::identity;
    // Index 7 is row 3 of column 1, so the check must cover the bottom row too.
    c.m_Data[7] = 0.5e-5f;
    EXPECT_TRUE(c.IsIdentity(1e-5f));
    EXPECT_FALSE(c.IsIdentity(0.5e-5f));  // strict comparison
    EXPECT_TRUE(CompareApproximately(c, Matrix4x4f::identity, 1e-5f));
}

// The product is summed term by term in column order, (a(r,0) b(0,c) + a(r,1) b(1,c)) + ..., so
// that pictures drawn through it stay bit for bit the same; and it may write over either input.
TEST(Matrix4x4, ProductBitsAndInPlace)
{
    Matrix4x4f a, b;
    for (int i = 0; i < 16; i++)
    {
        // Irregular values make nearly every product round, so a changed evaluation order shows up
        // in the low bits.
        a.m_Data[i] = std::sin(0.7f * (float)i + 0.3f) * 3.1f;
        b.m_Data[i] = std::cos(1.3f * (float)i) * 0.37f + (i % 5 == 0 ? 1e-7f : 0.0f);
    }
    // Index 3 is row 3 of column 0, so the huge value enters as the last term of each sum in that
    // column.
    b.m_Data[3] = 1e30f;  // one huge term: any other summation order rounds differently
    Matrix4x4f expected;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
        {
            float sum = a.Get(r, 0) * b.Get(0, c);
            sum += a.Get(r, 1) * b.Get(1, c);
            sum += a.Get(r, 2) * b.Get(2, c);
            sum += a.Get(r, 3) * b.Get(3, c);
            expected.Get(r, c) = sum;
        }
    Matrix4x4f product;
    MultiplyMatrices4x4(a, b, product);
    // Compares raw bytes, which is stricter than float equality: even 0 and -0 would differ.
    EXPECT_EQ(0, std::memcmp(product.GetPtr(), expected.GetPtr(), sizeof expected.m_Data));

    Matrix4x4f intoA = a, intoB = b;
    // Writing results straight into an input would destroy values still needed for later elements,
    // so the product must read or buffer them first.
    MultiplyMatrices4x4(intoA, b, intoA);
    MultiplyMatrices4x4(a, intoB, intoB);
    EXPECT_EQ(0, std::memcmp(intoA.GetPtr(), expected.GetPtr(), sizeof expected.m_Data));
    EXPECT_EQ(0, std::memcmp(intoB.GetPtr(), expected.GetPtr(), sizeof expected.m_Data));
}

TEST(Matrix3x3, DeterminantInverseAndNormalMatrix)
{
    Matrix3x3f m = Rows3(Vector3f(2, 0, 1), Vector3f(1, 3, 0), Vector3f(0, -1, 4));
    // Expanded along the first row: 2 * (3*4 - 0) = 24, the middle term is 0, and 1 * (1*-1 - 0) =
    // -1, which totals 23.
    EXPECT_FLOAT_EQ(m.GetDeterminant(), 2 * 12 - 0 + 1 * (-1));
    Matrix3x3f inv = m;
    ASSERT_TRUE(inv.Invert());
    Matrix3x3f prod = m;
    prod *= inv;
    EXPECT_TRUE(prod.IsIdentity(1e-5f));

    // The second row is twice the first, so the determinant is 0. The failed inversion leaves
    // zeros behind.
    Matrix3x3f singular = Rows3(Vector3f(1, 2, 3), Vector3f(2, 4, 6), Vector3f(0, 0, 1));
    EXPECT_FALSE(singular.Invert());
    EXPECT_TRUE(NearMat(singular, Matrix3x3f(), 0));

    Matrix3x3f normal = m;
    normal.InverseTransposeInPlace();
    Matrix3x3f expected = inv;
    expected.Transpose();
    // A byte comparison, so the combined operation must round exactly like inverting and then
    // transposing.
    EXPECT_EQ(memcmp(&normal, &expected, sizeof(normal)), 0);

    Matrix3x3f scaled = Matrix3x3f::identity;
    scaled.Scale(Vector3f(2, 3, 4));
    Matrix3x3f diag;
    diag.SetScale(Vector3f(2, 3, 4));
    EXPECT_TRUE(NearMat(scaled, diag, 0));

    // Conversion to and from 4x4 keeps the upper 3x3 and fills the rest with identity.
    Matrix4x4f m4(m);
    EXPECT_EQ(m4.Get(3, 3), 1);
    EXPECT_EQ(m4.Get(0, 3), 0);
    EXPECT_EQ(m4.Get(3, 0), 0);
    EXPECT_EQ(m4.Get(1, 2), m.Get(1, 2));
    EXPECT_TRUE(NearMat(Matrix3x3f(m4), m, 0));
    Matrix3x3f times4 = Matrix3x3f::identity;
    // Multiplying by a 4x4 uses only its upper 3x3; from identity, that returns m.
    times4 *= m4;
    EXPECT_TRUE(NearMat(times4, m, 0));
}

TEST(Matrix3x3, OrthoNormalizeColumns)
{
    Matrix3x3f m;
    m.SetColumnsFromAxes(Vector3f(2, 0, 0), Vector3f(1, 3, 0), Vector3f(1, 1, 5));
    // Works from the first column on. The x axis keeps its direction, (1, 3, 0) loses its x part
    // and becomes (0, 3, 0), and (1, 1, 5) loses both and becomes (0, 0, 5). Scaled to unit
    // length, these are the identity columns; another column order would give a different basis.
    m.OrthoNormalize();
    EXPECT_TRUE(m.IsIdentity(1e-6f));
}
