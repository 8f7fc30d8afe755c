/*
 * Answers overlap, ray-hit and triangle-crossing queries for boxes, spheres, planes and triangles,
 * and builds enclosing spheres. The functions are stateless: inputs come by const reference or
 * pointer and results leave through the return value or out parameters. Planes are read as
 * Dot(normal, p) + distance, negative behind. Boxes are a centre plus half-sizes, which lets the
 * box tests work by projection. The box ray queries funnel into SlabTest, the sphere-triangle test
 * into a closest-point search, and the triangle pair test into the helpers of the unnamed
 * namespace. Most box and sphere overlap tests are strict, while the triangle tests accept
 * touching.
 */
#include "Runtime/Math/Intersection.h"

#include <cmath>
#include <limits>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/FloatMath.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Sphere.h"

// Plane i is visited for every bit value up to the mask's highest set bit and tested when
// its bit is set.
bool TestAABBAgainstPlanes(const AABB& aabb, const Plane* planes, unsigned int planeMask)
{
    const Vector3f& c = aabb.m_Center;
    const Vector3f& e = aabb.m_Extent;
    for (int i = 0; i < 32 && (planeMask >> i) != 0; ++i)
    {
        if (!(planeMask & (1u << i)))
            continue;
        const Vector3f& n = planes[i].normal;
        // The three Abs terms are the box's half-size projected on the normal, so d is the signed
        // distance of the corner farthest in front. If even that corner is negative, the whole box
        // is behind. With normal (1,0,0), distance 0, centre x -3 and extent x 2, d is -1 and the
        // box is rejected.
        float d = Dot(n, c) + planes[i].distance + Abs(n.x) * e.x + Abs(n.y) * e.y + Abs(n.z) * e.z;
        if (d < 0.0f)
            return false;
    }
    // Passing every selected plane does not prove that the box meets the volume they enclose: a
    // box near a corner can be outside without being wholly behind one plane. An empty mask also
    // ends here.
    return true;
}

bool TestSphereAgainstPlanes(const Sphere& sphere, const Plane* planes, unsigned int planeMask, unsigned int& intersectMask)
{
    // The mask is cleared first and filled as planes are visited, so after a false return it may
    // hold bits from the planes tested before the rejecting one. Use it only when the result is
    // true.
    intersectMask = 0;
    float r = sphere.m_Radius;
    for (int i = 0; i < 32 && (planeMask >> i) != 0; ++i)
    {
        unsigned int bit = 1u << i;
        if (!(planeMask & bit))
            continue;
        float dist = Dot(planes[i].normal, sphere.m_Center) + planes[i].distance;
        if (dist < -r)
            return false;
        // Here dist is at least -r, so being below r means the surface cuts the sphere. At dist >=
        // r the sphere is wholly in front and the bit stays clear, so a caller can drop that plane
        // for anything inside the sphere.
        if (dist < r)
            intersectMask |= bit;
    }
    return true;
}

bool TestAABBOverlap(const AABB& a, const AABB& b)
{
    // Boxes overlap only if their centre gap is below the summed extents on all three axes.
    // Touching faces do not count: centres 0 and 2 with extents 1 and 1 give 2 < 2, which is
    // false. The negated comparison also makes a NaN report no overlap.
    for (int i = 0; i < 3; ++i)
        if (!(Abs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

bool TestAABBSphereOverlap(const AABB& aabb, const Sphere& sphere)
{
    // Comparing squares avoids a root; a sphere that just touches the box does not overlap.
    return Sqr(sphere.m_Radius) > SqrDistancePointToAABB(sphere.m_Center, aabb);
}

bool TestSphereSphereOverlap(const Sphere& a, const Sphere& b)
{
    // Strict again: radii 1 and 2 with centres 3 apart give 9 > 9, so touching spheres are
    // separate.
    return Sqr(a.m_Radius + b.m_Radius) > SqrMagnitude(a.m_Center - b.m_Center);
}

// Squared distance from point to triangle p0 + s e0 + t e1 (s, t >= 0, s + t <= 1), by
// classifying the unconstrained minimum into the seven regions around the triangle.
static float SqrDistancePointTriangle(const Vector3f& point, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2)
{
    Vector3f e0 = p1 - p0, e1 = p2 - p0;
    Vector3f diff = p0 - point;
    // These are the coefficients of the squared distance as a quadratic in s and t. The values s
    // and t below are still multiplied by det, which postpones the division until the inside case
    // really needs it.
    float a = Dot(e0, e0), b = Dot(e0, e1), c = Dot(e1, e1);
    float d = Dot(e0, diff), e = Dot(e1, diff);
    float det = Abs(a * c - b * b);
    float s = b * e - c * d;
    float t = b * d - a * e;

    // Minimum of the quadratic along one edge parameter u in [0, 1]: q(u) = k2 u^2 + 2 k1 u.
    auto clampEdge = [](float k1, float k2) {
        if (k1 >= 0.0f)
            return 0.0f;
        // This test must come before the division. Past it, -k1 is positive and below k2, so k2
        // cannot be zero. For k1 = -2 and k2 = 8 the result is 0.25; for k1 = -9 it is capped at
        // 1.
        if (-k1 >= k2)
            return 1.0f;
        return -k1 / k2;
    };

    if (s + t <= det)
    {
        if (s < 0.0f)
        {
            if (t < 0.0f)
            {
                // Region 4: nearest to vertex p0's corner.
                if (d < 0.0f)
                {
                    // A negative d means the distance shrinks when leaving p0 along e0, so the
                    // nearest point is on that edge. Otherwise the other edge is searched, and its
                    // clamp returns p0 itself when e is not negative either.
                    t = 0.0f;
                    s = clampEdge(d, a);
                }
                else
                {
                    s = 0.0f;
                    t = clampEdge(e, c);
                }
            }
            else
            {
                // Region 3: edge s = 0.
                s = 0.0f;
                t = clampEdge(e, c);
            }
        }
        else if (t < 0.0f)
        {
            // Region 5: edge t = 0.
            t = 0.0f;
            s = clampEdge(d, a);
        }
        else
        {
            // Region 0: inside.
            if (det == 0.0f)
                return std::numeric_limits<float>::max();
            // Only this region uses s and t as solved; the others replace them with values already
            // in the 0 to 1 range. The zero check above keeps a degenerate triangle from dividing
            // by zero, and its huge return value makes the caller's radius comparison fail.
            float invDet = 1.0f / det;
            s *= invDet;
            t *= invDet;
        }
    }
    else
    {
        // Squared length of the edge p1 to p2, the divisor whenever the minimum is sought along s
        // + t = 1.
        float denom = a - 2.0f * b + c;
        if (s < 0.0f)
        {
            // Region 2.
            float tmp0 = b + d, tmp1 = c + e;
            // The comparison picks which of the two edges meeting at p2 holds the minimum: the
            // slanted edge s + t = 1 when true, else the edge s = 0. Region 6 does the same at p1
            // with the roles of s and t exchanged.
            if (tmp1 > tmp0)
            {
                float numer = tmp1 - tmp0;
                s = numer >= denom ? 1.0f : numer / denom;
                t = 1.0f - s;
            }
            else
            {
                s = 0.0f;
                t = tmp1 <= 0.0f ? 1.0f : (e >= 0.0f ? 0.0f : -e / c);
            }
        }
        else if (t < 0.0f)
        {
            // Region 6.
            float tmp0 = b + e, tmp1 = a + d;
            if (tmp1 > tmp0)
            {
                float numer = tmp1 - tmp0;
                t = numer >= denom ? 1.0f : numer / denom;
                s = 1.0f - t;
            }
            else
            {
                t = 0.0f;
                s = tmp1 <= 0.0f ? 1.0f : (d >= 0.0f ? 0.0f : -d / a);
            }
        }
        else
        {
            // Region 1: edge s + t = 1.
            float numer = c + e - b - d;
            if (numer <= 0.0f)
                s = 0.0f;
            else
                s = numer >= denom ? 1.0f : numer / denom;
            t = 1.0f - s;
        }
    }
    return SqrMagnitude(p0 + e0 * s + e1 * t - point);
}

bool TestSphereTriangle(const Sphere& sphere, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2)
{
    float r2 = Sqr(sphere.m_Radius);
    const Vector3f& c = sphere.m_Center;
    // A vertex inside the sphere settles the answer cheaply. It also lets a degenerate triangle
    // succeed here before the region search can give up on it. Equality counts as a hit in both
    // steps.
    if (r2 >= SqrMagnitude(p1 - c) || r2 >= SqrMagnitude(p2 - c) || r2 >= SqrMagnitude(p0 - c))
        return true;
    return r2 >= SqrDistancePointTriangle(c, p0, p1, p2);
}

bool IntersectRaySphere(const Ray& ray, const Sphere& sphere)
{
    Vector3f l = sphere.m_Center - ray.m_Origin;
    // Distance along the ray to the point nearest the centre. This and the comparison with d2 -
    // tca * tca hold only for a unit-length direction.
    float tca = Dot(l, ray.m_Direction);
    float d2 = Dot(l, l);
    float r2 = Sqr(sphere.m_Radius);
    // The centre is behind the origin and the origin is outside, so the sphere can only be behind.
    // An origin inside the sphere passes both tests whatever the direction.
    if (tca < 0.0f && r2 < d2)
        return false;
    if (r2 < d2 - tca * tca)
        return false;
    return true;
}

bool IntersectRaySphereDistances(const Ray& ray, const Sphere& sphere, float& t0, float& t1)
{
    Vector3f l = sphere.m_Center - ray.m_Origin;
    float tca = Dot(l, ray.m_Direction);
    float d2 = Dot(l, l);
    float r2 = Sqr(sphere.m_Radius);
    if (tca < 0.0f && r2 < d2)
        return false;
    float m2 = d2 - tca * tca;
    if (r2 < m2)
        return false;
    // Half the chord length; the test above keeps the root's argument from going negative. With
    // the centre 5 ahead on the ray and radius 2, m2 is 0, h is 2, and the distances are 3 and 7.
    float h = std::sqrt(r2 - m2);
    // With the origin inside the sphere t0 is negative and t1 is the exit. Neither is written on a
    // miss.
    t0 = tca - h;
    t1 = tca + h;
    return true;
}

// Slab test; a NaN from a zero direction on a slab boundary leaves the interval unchanged.
template<class Reciprocal>
static bool SlabTest(const Ray& ray, const AABB& aabb, Reciprocal reciprocal, float& outMin, float& outMax)
{
    float tmin = -Vector3f::infinity, tmax = Vector3f::infinity;
    Vector3f d = aabb.m_Center - ray.m_Origin;
    for (int i = 0; i < 3; ++i)
    {
        // The reciprocal is supplied by the caller, so one loop serves both plain rays and rays
        // that store it.
        float inv = reciprocal(i);
        float t1 = (d[i] - aabb.m_Extent[i]) * inv;
        float t2 = (d[i] + aabb.m_Extent[i]) * inv;
        // A negative direction reaches the far face first, so the two distances trade roles. For a
        // box spanning 4 to 6 from the origin, direction 1 gives 4 and 6; direction -1 gives -4
        // and -6, so the interval is -6 to -4 and the box is rejected as behind.
        if (t1 > t2)
        {
            if (t2 > tmin) tmin = t2;
            if (t1 < tmax) tmax = t1;
        }
        else
        {
            if (t1 > tmin) tmin = t1;
            if (t2 < tmax) tmax = t2;
        }
        if (tmin > tmax || tmax < 0.0f)
            return false;
    }
    // Outputs are set only on a hit. outMin is negative when the origin is inside the box, so it
    // is not always a forward distance.
    outMin = tmin;
    outMax = tmax;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& tmin, float& tmax)
{
    // A zero component becomes an infinite reciprocal, which SlabTest relies on for rays parallel
    // to a face.
    return SlabTest(ray, aabb, [&](int i) { return 1.0f / ray.m_Direction[i]; }, tmin, tmax);
}

bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& tmin)
{
    float tmax;
    return IntersectRayAABB(ray, aabb, tmin, tmax);
}

bool IntersectRayAABB(const Ray& ray, const AABB& aabb)
{
    float tmin, tmax;
    return IntersectRayAABB(ray, aabb, tmin, tmax);
}

bool IntersectRayAABBWithInverse(const RayWithInverse& ray, const AABB& aabb, float& tmin, float& tmax)
{
    // The stored reciprocals must match the ray's current direction, since the direction itself is
    // not read.
    return SlabTest(ray, aabb, [&](int i) { return ray.m_InvDirection[i]; }, tmin, tmax);
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t)
{
    float denom = Dot(plane.normal, ray.m_Direction);
    if (Abs(denom) < 0.000001f)
        return false;
    // Solves Dot(normal, origin + direction * t) + distance = 0. For normal (0,1,0), distance -2,
    // origin zero and direction (0,1,0), t is 2. An origin on the plane gives 0 and returns false.
    t = (-Dot(plane.normal, ray.m_Origin) - plane.distance) / denom;
    return t > 0.0f;
}

bool IntersectSegmentPlane(const Vector3f& p0, const Vector3f& p1, const Plane& plane, Vector3f& point)
{
    Vector3f dir = p1 - p0;
    float denom = Dot(plane.normal, dir);
    if (Abs(denom) < 0.000001f)
        return false;
    // dir is not normalised, so t is a fraction of the segment and both endpoints count. The
    // output point is left untouched on failure.
    float t = (-Dot(plane.normal, p0) - plane.distance) / denom;
    if (t < 0.0f || t > 1.0f)
        return false;
    point = p0 + dir * t;
    return true;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, float& t)
{
    Vector3f e1 = p1 - p0, e2 = p2 - p0;
    Vector3f h = Cross(ray.m_Direction, e2);
    // det is near zero when the ray runs parallel to the triangle or the triangle has no area. Its
    // sign depends on the side facing the ray; testing the magnitude and dividing by the signed
    // value accepts both sides.
    float det = Dot(e1, h);
    if (Abs(det) < 0.000001f)
        return false;
    Vector3f s = ray.m_Origin - p0;
    // u and v are the weights of p1 and p2 at the hit. Each must be non-negative and their sum at
    // most 1, so points on an edge count.
    float u = Dot(s, h) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    Vector3f q = Cross(s, e1);
    float v = Dot(ray.m_Direction, q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    // In units of the direction's length. A hit at the origin is accepted, and t is written only
    // after every test passes.
    float hit = Dot(e2, q) / det;
    if (hit < 0.0f)
        return false;
    t = hit;
    return true;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2)
{
    float t;
    return IntersectRayTriangle(ray, p0, p1, p2, t);
}

namespace
{
// 2D overlap of two coplanar triangles, projected onto the axis plane where they have the
// largest area. Touching counts as overlap.
struct Point2 { float x, y; };

float Orient(const Point2& a, const Point2& b, const Point2& c)
{
    // Twice the signed area of a, b, c: positive when counter-clockwise, zero when collinear. For
    // (0,0), (1,0), (0,1) it is 1.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool SegmentsIntersect(const Point2& a, const Point2& b, const Point2& c, const Point2& d)
{
    // Each segment's ends are classified against the other's line. Opposite signs on both lines
    // mean a proper crossing; zeros are left to the fallback below.
    float o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
        return true;
    auto onSegment = [](const Point2& p, const Point2& q, const Point2& r) {
        // A bounding-box check is enough only because callers have already found r collinear with
        // p and q.
        return FloatMin(p.x, q.x) <= r.x && r.x <= FloatMax(p.x, q.x) && FloatMin(p.y, q.y) <= r.y && r.y <= FloatMax(p.y, q.y);
    };
    return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) || (o3 == 0 && onSegment(c, d, a)) ||
           (o4 == 0 && onSegment(c, d, b));
}

bool PointInTriangle(const Point2& p, const Point2 t[3])
{
    float o0 = Orient(t[0], t[1], p), o1 = Orient(t[1], t[2], p), o2 = Orient(t[2], t[0], p);
    // Accepting all non-negative or all non-positive values makes the test independent of winding,
    // which projection can reverse.
    return (o0 >= 0 && o1 >= 0 && o2 >= 0) || (o0 <= 0 && o1 <= 0 && o2 <= 0);
}

bool CoplanarTrianglesOverlap(const Vector3f& n, const Vector3f v[3], const Vector3f u[3])
{
    // The axis with the largest normal component is dropped, so the projected triangles cannot
    // collapse to a line. For a normal of (0,0,1) this keeps x and y.
    Vector3f a = Abs(n);
    int i0, i1;
    if (a.x > a.y)
    {
        if (a.x > a.z) { i0 = 1; i1 = 2; }
        else { i0 = 0; i1 = 1; }
    }
    else
    {
        if (a.z > a.y) { i0 = 0; i1 = 1; }
        else { i0 = 0; i1 = 2; }
    }
    Point2 pv[3], pu[3];
    for (int k = 0; k < 3; ++k)
    {
        pv[k] = Point2{v[k][i0], v[k][i1]};
        pu[k] = Point2{u[k][i0], u[k][i1]};
    }
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 3; ++m)
            if (SegmentsIntersect(pv[k], pv[(k + 1) % 3], pu[m], pu[(m + 1) % 3]))
                return true;
    // With no edges meeting, the triangles are either apart or one contains the other, so one
    // vertex from each is enough.
    return PointInTriangle(pv[0], pu) || PointInTriangle(pu[0], pv);
}

// Where the triangle crosses the other's plane: the two crossing points and their
// positions along the planes' intersection line (the coordinate on its dominant axis).
struct Crossing
{
    float t[2];
    Vector3f p[2];
};

void CrossEdges(const Vector3f& lone, const Vector3f& b, const Vector3f& c, float dl, float db, float dc, int axis, Crossing& out)
{
    // Linear interpolation to zero distance: dl = 2 and db = -2 give k = 0.5. The lone vertex must
    // not share a strict sign with b or c, nor be zero together with either, or the divisor could
    // vanish.
    float k = dl / (dl - db);
    out.p[0] = lone + (b - lone) * k;
    out.t[0] = lone[axis] + (b[axis] - lone[axis]) * k;
    k = dl / (dl - dc);
    out.p[1] = lone + (c - lone) * k;
    out.t[1] = lone[axis] + (c[axis] - lone[axis]) * k;
}

// False when the triangle lies in the plane (all distances zero).
bool ComputeCrossing(const Vector3f v[3], const float d[3], int axis, Crossing& out)
{
    // Picks the vertex alone on its side: two distances of the same sign leave the third as the
    // lone one. Triangles wholly on one side must have been rejected already. Later branches
    // handle vertices lying on the plane, choosing a non-zero lone vertex.
    if (d[0] * d[1] > 0.0f)
        CrossEdges(v[2], v[0], v[1], d[2], d[0], d[1], axis, out);
    else if (d[0] * d[2] > 0.0f)
        CrossEdges(v[1], v[0], v[2], d[1], d[0], d[2], axis, out);
    else if (d[1] * d[2] > 0.0f || d[0] != 0.0f)
        CrossEdges(v[0], v[1], v[2], d[0], d[1], d[2], axis, out);
    else if (d[1] != 0.0f)
        CrossEdges(v[1], v[0], v[2], d[1], d[0], d[2], axis, out);
    else if (d[2] != 0.0f)
        CrossEdges(v[2], v[0], v[1], d[2], d[0], d[1], axis, out);
    else
        return false;
    // The caller's interval comparison needs ascending positions, and each point must move with
    // its position.
    if (out.t[0] > out.t[1])
    {
        float t = out.t[0];
        out.t[0] = out.t[1];
        out.t[1] = t;
        Vector3f p = out.p[0];
        out.p[0] = out.p[1];
        out.p[1] = p;
    }
    return true;
}

void SignedDistances(const Vector3f& n, float d, const Vector3f p[3], float out[3])
{
    for (int k = 0; k < 3; ++k)
    {
        // The normal is not unit length, so these are distances scaled by it. Snapping tiny values
        // to zero makes a vertex near the plane count as on it, which the sign products depend on.
        out[k] = Dot(n, p[k]) + d;
        if (Abs(out[k]) < 0.000001f)
            out[k] = 0.0f;
    }
}
}  // namespace

bool IntersectTriangleTriangle(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& q0,
                               const Vector3f& q1, const Vector3f& q2, Vector3f& segmentA, Vector3f& segmentB,
                               bool& coplanar)
{
    coplanar = false;
    const Vector3f v[3] = {p0, p1, p2};
    const Vector3f u[3] = {q0, q1, q2};

    Vector3f n1 = Cross(p1 - p0, p2 - p0);
    float d1 = -Dot(n1, p0);
    float du[3];
    SignedDistances(n1, d1, u, du);
    // Both products positive means all three vertices are strictly on one side. A zero distance
    // makes a product zero, so touching triangles continue.
    if (du[0] * du[1] > 0.0f && du[0] * du[2] > 0.0f)
        return false;

    Vector3f n2 = Cross(q1 - q0, q2 - q0);
    float d2 = -Dot(n2, q0);
    float dv[3];
    SignedDistances(n2, d2, v, dv);
    if (dv[0] * dv[1] > 0.0f && dv[0] * dv[2] > 0.0f)
        return false;

    // Direction of the line where the planes meet. Only its dominant axis is used, because a
    // coordinate on that axis orders points along the line without a full projection.
    Vector3f dir = Cross(n1, n2);
    Vector3f ad = Abs(dir);
    int axis = 0;
    if (ad.y > ad.x)
        axis = 1;
    if (ad.z > ad[axis])
        axis = 2;

    Crossing a, b;
    if (!ComputeCrossing(v, dv, axis, a))
    {
        coplanar = true;
        return CoplanarTrianglesOverlap(n1, v, u);
    }
    // Distances scale with each normal, so this triangle can be within tolerance of the other's
    // plane although the reverse check was not.
    if (!ComputeCrossing(u, du, axis, b))
    {
        coplanar = true;
        return CoplanarTrianglesOverlap(n1, v, u);
    }
    if (a.t[1] < b.t[0] || b.t[1] < a.t[0])
        return false;

    // The overlap runs from the larger start to the smaller end. Intervals 1 to 4 and 2 to 6 give
    // b's start at 2 and a's end at 4.
    segmentA = b.t[0] < a.t[0] ? a.p[0] : b.p[0];
    segmentB = b.t[1] < a.t[1] ? b.p[1] : a.p[1];
    return true;
}

float SqrDistancePointToLine(const Ray& ray, const Vector3f& point)
{
    const Vector3f& dir = ray.m_Direction;
    // Dividing by Dot(dir, dir) removes the need for a unit direction, but the direction must not
    // be zero.
    float t = Dot(point - ray.m_Origin, dir) / Dot(dir, dir);
    return SqrMagnitude(point - (ray.m_Origin + dir * t));
}

float MergeSphereRadius(const Sphere& s1, const Sphere& s2)
{
    float dr = s2.m_Radius - s1.m_Radius;
    float dist = Magnitude(s2.m_Center - s1.m_Center);
    // The radius difference covers the centre distance, so the larger sphere already contains the
    // other.
    if (dr * dr >= dist * dist)
        return dr >= 0.0f ? s2.m_Radius : s1.m_Radius;
    // Half the span across both spheres: radii 1 and 2 at distance 5 give 4.
    return (s1.m_Radius + s2.m_Radius + dist) * 0.5f;
}

Sphere MergeSpheres(const Sphere& s1, const Sphere& s2)
{
    float dr = s2.m_Radius - s1.m_Radius;
    Vector3f delta = s2.m_Center - s1.m_Center;
    float dist = Magnitude(delta);
    if (dr * dr >= dist * dist)
        return dr >= 0.0f ? s2 : s1;
    Sphere out;
    out.m_Radius = (s1.m_Radius + s2.m_Radius + dist) * 0.5f;
    // The centre moves from s1 toward s2 by (dr + dist) / 2. For radii 1 and 2 at distance 5 that
    // is 3, a factor of 0.6, and the radius 4 then reaches from -1 to 7, the outer ends of both.
    // The guard avoids dividing by a tiny distance.
    if (dist > 0.000001f)
        out.m_Center = s1.m_Center + delta * (float)(((double)dr + (double)dist) / (2.0 * (double)dist));
    else
        out.m_Center = s1.m_Center;
    return out;
}

void BoundingSphereAroundOrigin(Sphere& out, const Vector3f* points, int count)
{
    float largest = 0.0f;
    for (int i = 0; i < count; ++i)
        largest = FloatMax(largest, SqrMagnitude(points[i]));
    out.m_Center = Vector3f::zero;
    // Squared lengths are compared so that one root is enough. With no points the radius is 0.
    out.m_Radius = std::sqrt(largest);
}
