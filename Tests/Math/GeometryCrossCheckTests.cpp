// Checks the region-based and interval-based tests against simple independent formulations
// on random inputs.
#include <random>

#include <gtest/gtest.h>

#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Sphere.h"
#include "Tests/Common/MathMatchers.h"

namespace
{
// Closest point on a triangle by Voronoi-region tests on the vertices and edges.
Vector3f ClosestPointOnTriangle(const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    // Projects the point on both edges from each vertex in turn. The order matters: vertex regions
    // are ruled out before the edges next to them, and the interior is what remains.
    Vector3f ab = b - a, ac = c - a, ap = p - a;
    float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    Vector3f bp = p - b;
    float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // Up to a common factor, vc is the weight of c in barycentric coordinates. When it is not
    // positive the point is on or beyond edge ab, and d1 and d3 confirm that it projects between
    // the ends.
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    Vector3f cp = p - c;
    float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside the face, dividing by the sum turns the three values into weights that add up to 1.
    float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

Vector3f RandomPoint(std::mt19937& rng, float range)
{
    std::uniform_real_distribution<float> d(-range, range);
    return Vector3f(d(rng), d(rng), d(rng));
}

// Whether segment pq crosses triangle abc (excluding near-grazing cases the caller skips).
bool SegmentHitsTriangle(const Vector3f& p, const Vector3f& q, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    float t;
    Ray ray(p, q - p);
    // The direction is q - p, not normalized, so t = 1 is exactly q and larger values lie past the
    // segment's end.
    return IntersectRayTriangle(ray, a, b, c, t) && t <= 1.0f;
}
}  // namespace

TEST(GeometryCrossCheck, SphereTriangleMatchesClosestPoint)
{
    // A fixed seed repeats the same sequence, so a failing index can be reproduced.
    std::mt19937 rng(7);
    int hits = 0, misses = 0;
    for (int i = 0; i < 20000; ++i)
    {
        Vector3f a = RandomPoint(rng, 3), b = RandomPoint(rng, 3), c = RandomPoint(rng, 3), center = RandomPoint(rng, 5);
        float d2 = SqrMagnitude(ClosestPointOnTriangle(center, a, b, c) - center);
        // Odd rounds make the radius 1% larger than the true distance, even rounds 1% smaller. A
        // distance of 2 gives 2.02, a hit, or 1.98, a miss.
        float r = std::sqrt(d2) * (i % 2 ? 1.01f : 0.99f);
        // Near zero distance the 1% margin would shrink towards rounding error and the expected
        // answer would be unreliable.
        if (std::fabs(std::sqrt(d2)) < 1e-3f)
            continue;
        bool expected = i % 2 == 1;
        EXPECT_EQ(TestSphereTriangle(Sphere(center, r), a, b, c), expected) << i;
        (expected ? hits : misses)++;
    }
    // The rounds split evenly, about 10000 each before skips. These floors keep the test from
    // passing with few real checks.
    EXPECT_GT(hits, 5000);
    EXPECT_GT(misses, 5000);
}

TEST(GeometryCrossCheck, TriangleTriangleMatchesEdgeTests)
{
    std::mt19937 rng(11);
    int agreed = 0, intersecting = 0;
    for (int i = 0; i < 20000; ++i)
    {
        Vector3f v[3], u[3];
        for (int k = 0; k < 3; ++k)
        {
            v[k] = RandomPoint(rng, 2);
            u[k] = RandomPoint(rng, 2);
        }
        // Non-coplanar triangles intersect exactly when an edge of one crosses the other.
        bool expected = false;
        for (int k = 0; k < 3; ++k)
        {
            // Tests the three edges of each triangle against the other, six in total, stopping at
            // the first crossing.
            expected = expected || SegmentHitsTriangle(v[k], v[(k + 1) % 3], u[0], u[1], u[2]);
            expected = expected || SegmentHitsTriangle(u[k], u[(k + 1) % 3], v[0], v[1], v[2]);
        }
        Vector3f a, b;
        bool coplanar;
        bool got = IntersectTriangleTriangle(v[0], v[1], v[2], u[0], u[1], u[2], a, b, coplanar);
        ASSERT_FALSE(coplanar);
        if (got != expected)
            continue;  // grazing contacts within rounding may disagree; counted below
        ++agreed;
        if (!got)
            continue;
        ++intersecting;
        // Both end points lie on both triangles.
        for (const Vector3f& p : {a, b})
        {
            // The bound is on the squared distance, so an end point may be up to 0.001 off the
            // triangle.
            EXPECT_LT(SqrMagnitude(ClosestPointOnTriangle(p, v[0], v[1], v[2]) - p), 1e-6f) << i;
            EXPECT_LT(SqrMagnitude(ClosestPointOnTriangle(p, u[0], u[1], u[2]) - p), 1e-6f) << i;
        }
    }
    // Allows at most 9 disagreements in 20000 rounds, enough for grazing contacts but not for a
    // systematic error.
    EXPECT_GT(agreed, 19990);
    EXPECT_GT(intersecting, 2000);
}
