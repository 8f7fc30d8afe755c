#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/BezierSpline.h"
#include "Runtime/Math/NormalRandom.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Polygon.h"
#include "Runtime/Math/TangentFrames.h"
#include "Runtime/Math/Vector2.h"
#include "Tests/Common/MathMatchers.h"

TEST(Polygon, TriangleAreas)
{
    EXPECT_EQ(SignedTriangleArea2D(0, 0, 1, 0, 0, 1), -0.5f);
    EXPECT_EQ(SignedTriangleArea2D(0, 0, 0, 1, 1, 0), 0.5f);
    EXPECT_EQ(SignedTriangleArea2D(Vector3f(0, 0, 7), Vector3f(0, 1, 8), Vector3f(1, 0, 9)), 0.5f);
    EXPECT_EQ(TriangleArea3D(Vector3f(0, 0, 0), Vector3f(0, 3, 0), Vector3f(0, 0, 4)), 6.0f);
}

TEST(Polygon, SplitByPlane)
{
    const Vector3f square[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    UInt8 sides[4];
    Vector3f out[5];

    int n = SplitPolygonByPlane(4, square, Plane(Vector3f(1, 0, 0), 0), sides, out);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0], Vector3f(0, -1, 0));
    EXPECT_EQ(out[1], Vector3f(1, -1, 0));
    EXPECT_EQ(out[2], Vector3f(1, 1, 0));
    EXPECT_EQ(out[3], Vector3f(0, 1, 0));
    EXPECT_EQ(sides[0], 255);
    EXPECT_EQ(sides[1], 1);

    n = SplitPolygonByPlane(4, square, Plane(Vector3f(-1, 0, 0), 0), sides, out);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0], Vector3f(-1, -1, 0));
    EXPECT_EQ(out[1], Vector3f(0, -1, 0));
    EXPECT_EQ(out[2], Vector3f(0, 1, 0));
    EXPECT_EQ(out[3], Vector3f(-1, 1, 0));

    EXPECT_EQ(SplitPolygonByPlane(4, square, Plane(Vector3f(1, 0, 0), -5), sides, out), 0);

    // Within 0.001 of the plane: unchanged.
    const Vector3f flat[3] = {{0, 0, 0.0005f}, {1, 0, -0.0005f}, {0, 1, 0}};
    ASSERT_EQ(SplitPolygonByPlane(3, flat, Plane(Vector3f(0, 0, 1), 0), sides, out), 3);
    EXPECT_EQ(std::memcmp(out, flat, sizeof(flat)), 0);

    // Cutting off one corner of a triangle gives count + 1 points; a vertex on the plane stays
    // without producing a crossing.
    const Vector3f tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    n = SplitPolygonByPlane(3, tri, Plane(Vector3f(-1, 0, 0), 1), sides, out);  // keeps x < 1
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0], Vector3f(0, 0, 0));
    EXPECT_EQ(out[1], Vector3f(1, 0, 0));
    EXPECT_EQ(out[2], Vector3f(1, 3, 0));
    EXPECT_EQ(out[3], Vector3f(0, 4, 0));
    n = SplitPolygonByPlane(3, tri, Plane(Vector3f(1, 0, 0), 0), sides, out);  // keeps x >= 0: all
    EXPECT_EQ(n, 3);
    n = SplitPolygonByPlane(3, tri, Plane(Vector3f(1, -1, 0), 0), sides, out);  // x > y: through vertex 0
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0], Vector3f(0, 0, 0));
    EXPECT_EQ(out[1], Vector3f(4, 0, 0));
    EXPECT_EQ(out[2], Vector3f(2, 2, 0));
}

TEST(Polygon, ProjectedAreas)
{
    Vector3f corners[8];
    AABB(Vector3f(0, 0, -10), Vector3f(1, 2, 3)).GetCorners(corners);
    // Seen along z, the front and back faces each cover the 2 x 4 silhouette: the total is twice it.
    EXPECT_EQ(ProjectedBoxArea(corners), 16.0f);

    // a = 0, b = 1, c = 2 doubles x and y: four times the area.
    EXPECT_EQ(ProjectedBoxAreaScaled(corners, 0, 1, 2), 64.0f);
    Vector3f tri[3] = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    EXPECT_EQ(ProjectedTriangleAreaScaled(tri, 0, 1, 2), 2.0f);

    // Perspective: at distance |p| the scale is c / (a |p| + b), with c = cot(fov/2) * size / 2.
    Vector3f far[3] = {{0, 0, 10}, {0.1f, 0, 10}, {0, 0.1f, 10}};
    float a = 1.0f, b = 0.0f;  // near -> 0 limit: a = 1, b = 0
    float c = 1.0f / std::tan(0.5f * 3.1415927f * 0.5f) * 100.0f * 0.5f;
    float expected = ProjectedTriangleAreaScaled(far, a, b, c);
    EXPECT_NEAR(ProjectedTriangleAreaPerspective(far, 90, 1e-6f, 1e6f, 100), expected, expected * 1e-4f);
    Vector3f box[8];
    AABB(Vector3f(0, 0, 10), Vector3f(0.1f, 0.1f, 0.1f)).GetCorners(box);
    EXPECT_NEAR(ProjectedBoxAreaPerspective(box, 90, 1e-6f, 1e6f, 100), ProjectedBoxAreaScaled(box, a, b, c), 1e-2f);

    // Facing the eye: area x sin^2(fov / 2) x k1 x k2 / distance.
    Vector3f facing[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    Vector3f centroid(2.0f / 3.0f, 2.0f / 3.0f, 0);
    float size = ProjectedTriangleSize(facing, 90, 3, 5, centroid + Vector3f(0, 0, 4));
    EXPECT_NEAR(size, 2.0f * 0.5f * 3 * 5 / 4.0f, 1e-5f);
    EXPECT_NEAR(ProjectedTriangleSize(facing, 90, 3, 5, centroid + Vector3f(4, 0, 0)), 0.0f, 1e-6f);  // edge-on
}

namespace
{
BezierSplineNode Node(const Vector3f& in, const Vector3f& pos, const Vector3f& out, float scalar = 0)
{
    BezierSplineNode n;
    n.m_InTangent = in;
    n.m_Position = pos;
    n.m_OutTangent = out;
    n.m_Scalar = scalar;
    return n;
}
}  // namespace

TEST(BezierSpline, NodesScalarsAndWrap)
{
    BezierSplineNode fresh;
    EXPECT_EQ(fresh.m_Scalar, 0.0f);
    EXPECT_EQ(fresh.m_Data0, 0.0f);
    EXPECT_EQ(fresh.m_Data1, 1.0f);

    BezierSpline s;
    EXPECT_EQ(s.GetPosition(0.5f), Vector3f::zero);  // no nodes: no segment
    s.m_Nodes = {Node({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0), Node({}, {}, {}, 4), Node({}, {}, {}, 8)};
    EXPECT_EQ(s.InterpolateScalar(1.25f), 5.0f);
    EXPECT_EQ(s.InterpolateScalar(2.5f), 4.0f);
    // Parameters past the last segment wrap around the closed spline instead of reading past it.
    EXPECT_EQ(s.InterpolateScalar(4.25f), s.InterpolateScalar(1.25f));
    EXPECT_EQ(s.InterpolateScalar(-1.0f), 8.0f);

    BezierSpline one;
    one.m_Nodes = {Node({-1, 0, 0}, {2, 3, 4}, {1, 0, 0})};
    EXPECT_EQ(one.GetPosition(0), Vector3f(2, 3, 4));
    EXPECT_EQ(one.GetPosition(1.0f), Vector3f(2, 3, 4));  // segment 0 runs from the node to itself
}

TEST(BezierSpline, PositionTangentAndFrame)
{
    BezierSpline s;
    s.m_Nodes = {Node({0, 0, -1}, {0, 0, 0}, {0, 0, 1}), Node({0, 0, 2}, {0, 0, 3}, {0, 0, 4})};
    s.m_Flag = true;
    // A straight segment with evenly spaced control points is linear in f.
    EXPECT_TRUE(NearVec(s.GetPosition(0.5f), Vector3f(0, 0, 1.5f), 0));
    EXPECT_TRUE(NearVec(s.GetTangent(0.5f), Vector3f(0, 0, 3), 0));
    ASSERT_EQ(s.GetSegments().size(), 8u);
    EXPECT_EQ(s.GetSegments()[3], Vector3f(0, 0, 0));  // D = P0

    // The tangent is the derivative of the position.
    BezierSpline curve;
    curve.m_Nodes = {Node({0, 0, 0}, {0, 0, 0}, {1, 2, 0}), Node({3, 2, 1}, {4, 0, 1}, {0, 0, 0})};
    float x = 0.3f, h = 1e-3f;
    Vector3f numeric = (curve.GetPosition(x + h) - curve.GetPosition(x - h)) / (2 * h);
    EXPECT_TRUE(NearVec(curve.GetTangent(x), numeric, 2e-2f));

    Matrix4x4f frame = s.GetFrame(0.5f);
    EXPECT_TRUE(NearVec(frame.GetAxisZ(), Vector3f::zAxis, 0));
    EXPECT_TRUE(NearVec(frame.GetAxisX(), Vector3f::xAxis, 0));
    EXPECT_TRUE(NearVec(frame.GetAxisY(), Vector3f::yAxis, 0));
    EXPECT_TRUE(NearVec(frame.GetPosition(), Vector3f(0, 0, 1.5f), 0));

    // Copies carry the nodes and the flag, not the coefficients.
    BezierSpline copy(s);
    EXPECT_TRUE(copy.m_Flag);
    EXPECT_EQ(copy.m_Nodes.size(), 2u);
    EXPECT_TRUE(copy.GetSegments().empty());
    copy = curve;
    EXPECT_FALSE(copy.m_Flag);
    EXPECT_TRUE(copy.GetSegments().empty());

    Matrix4x4f t;
    t.SetTranslate(Vector3f(1, 2, 3));
    s.Transform(t);
    EXPECT_EQ(s.m_Nodes[1].m_InTangent, Vector3f(1, 2, 5));
    EXPECT_TRUE(NearVec(s.GetPosition(0.5f), Vector3f(1, 2, 4.5f), 0));
}

TEST(TangentFrames, QuadUntouchedAndDegenerate)
{
    const Vector3f pos[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    const Vector2f uv[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const Vector3f nrm[5] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const UInt32 tris[6] = {0, 1, 2, 0, 2, 3};
    Matrix3x3f frames[5];
    ComputeTangentFrames(pos, uv, nrm, frames, 5, tris, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(NearMat(frames[i], Matrix3x3f::identity, 1e-6f)) << "vertex " << i;  // vertex 4 is untouched
    const UInt16 tris16[6] = {0, 1, 2, 0, 2, 3};
    Matrix3x3f frames16[5];
    ComputeTangentFrames(pos, uv, nrm, frames16, 5, tris16, 2);
    EXPECT_EQ(std::memcmp(frames, frames16, sizeof(frames)), 0);

    // Equal UVs contribute nothing; an index past the vertex count is skipped.
    const Vector2f sameUV[3] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    const Vector3f xNormal[3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    const UInt32 badTris[6] = {0, 1, 2, 0, 1, 7};
    ComputeTangentFrames(pos, sameUV, xNormal, frames, 3, badTris, 2);
    // V' = (0, 1, 0), U' = (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    EXPECT_TRUE(NearVec(frames[0].GetColumn(0), Vector3f(0, 0, -1), 0));
    EXPECT_TRUE(NearVec(frames[0].GetColumn(1), Vector3f(0, 1, 0), 0));
    EXPECT_TRUE(NearVec(frames[0].GetColumn(2), Vector3f(1, 0, 0), 0));

    // UVs rotated against the positions rotate the frame.
    const Vector2f rotUV[4] = {{0, 0}, {0, 1}, {-1, 1}, {-1, 0}};
    ComputeTangentFrames(pos, rotUV, nrm, frames, 4, tris, 2);
    EXPECT_TRUE(NearVec(frames[1].GetColumn(0), Vector3f(0, -1, 0), 1e-6f));
    EXPECT_TRUE(NearVec(frames[1].GetColumn(1), Vector3f(1, 0, 0), 1e-6f));
}

TEST(NormalRandom, LcgAndPolarMethod)
{
    // Replays the generator by hand for the first pair.
    NormalRandom r(12345);
    UInt32 state = 12345;
    float u[2], s;
    do
    {
        for (float& v : u)
        {
            state = state * 214013u + 2531011u;
            v = (float)((state >> 16) & 0x7FFF) * 3.0518509e-5f * 2.0f - 1.0f;
        }
        s = u[0] * u[0] + u[1] * u[1];
    } while (!(s < 1.0f));
    float m = std::sqrt(-2.0f * std::log(s) / s);
    EXPECT_EQ(r.NextGaussian(), u[0] * m);
    EXPECT_EQ(r.m_State, (SInt32)state);
    EXPECT_EQ(r.NextGaussian(), u[1] * m);  // cached second sample, state unchanged
    EXPECT_EQ(r.m_State, (SInt32)state);
    r.NextGaussian();
    EXPECT_NE(r.m_State, (SInt32)state);

    // Negative seeds and wrap-around are fine.
    NormalRandom neg(-7);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(std::isfinite(neg.NextGaussian()));

    // Roughly standard normal over many samples.
    NormalRandom stats(1);
    double sum = 0, sum2 = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
    {
        double v = stats.NextGaussian();
        sum += v;
        sum2 += v * v;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(sum2 / n, 1.0, 0.05);
}

TEST(NormalRandom, NextClampsAndDeviationZero)
{
    NormalRandom r(3);
    EXPECT_EQ(r.GetMean(), 1.0f);
    EXPECT_EQ(r.GetDeviation(), 0.0f);
    EXPECT_FALSE(r.HasRange());
    SInt32 before = r.m_State;
    EXPECT_EQ(r.Next(), 1.0f);
    EXPECT_NE(r.m_State, before);  // a fresh pair was drawn
    SInt32 afterPair = r.m_State;
    EXPECT_EQ(r.Next(), 1.0f);
    EXPECT_EQ(r.m_State, afterPair);  // the cached sample was used
    EXPECT_EQ(r.GetValue(), 1.0f);

    r.Set(5, 0, -1, 2);
    EXPECT_EQ(r.Next(), 2.0f);
    r.Set(0, 100, -1, 2);
    for (int i = 0; i < 100; ++i)
    {
        float v = r.Next();
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 2.0f);
    }
}

TEST(NormalRandom, ParseAndText)
{
    struct Case { const char* text; int count; float mean, dev, min, max; int endOffset; };
    const Case cases[] = {
        {"2", 1, 2, 0, -1e20f, 1e20f, 1},
        {"2:0.5", 2, 2, 0.5f, -1e20f, 1e20f, 5},
        {"2:0.5<1:3>", 4, 2, 0.5f, 1, 3, 10},
        {"2:0.5[,3]", 4, 2, 0.5f, -1e20f, 3, 9},
        {"2:0.5[1,]x", 4, 2, 0.5f, 1, 1e20f, 9},
        {"2:0.5<1;3>", 2, 2, 0.5f, 1, 1e20f, 5},  // bad separator: min stays
        {"2:0.5<1:3", 2, 2, 0.5f, 1, 1e20f, 5},   // missing close
        {"2:x", 1, 2, 0, -1e20f, 1e20f, 1},       // end at the ':'
        {" -1.5e1 rest", 1, -15, 0, -1e20f, 1e20f, 7},
        {"abc", 0, 0, 0, -1e20f, 1e20f, 0},
    };
    for (const Case& c : cases)
    {
        const char* end = nullptr;
        float mean = 99, dev = 0, mn = 99, mx = 99;
        int count = ParseNormalRandomText(c.text, &end, &mean, &dev, &mn, &mx);
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(mean, c.mean) << c.text;
        EXPECT_EQ(dev, c.dev) << c.text;
        EXPECT_EQ(mn, c.min) << c.text;
        EXPECT_EQ(mx, c.max) << c.text;
        EXPECT_EQ(end - c.text, c.endOffset) << c.text;
    }

    char buf[64];
    NormalRandom r(1, "2:0.5<1:3>");
    r.ToString(buf, sizeof(buf));
    EXPECT_STREQ(buf, "2.000:0.500<1.000:3.000>");
    EXPECT_EQ(NormalRandom(1, "2:0.5").ToString(buf, sizeof(buf)), 11);
    EXPECT_STREQ(buf, "2.000:0.500");
    NormalRandom(1, "2").ToString(buf, sizeof(buf));
    EXPECT_STREQ(buf, "2.000");
    NormalRandom(1, "2:0[,3]").ToString(buf, sizeof(buf));
    EXPECT_STREQ(buf, "2.000:0.000<-100000002004087734272.000:3.000>");
    NormalRandom small(1, "1:2");
    small.ToString(buf, 4);  // truncated, still terminated
    EXPECT_STREQ(buf, "1.0");
}
