/*
 * Exercises the bounds types and the geometric queries with small inputs whose results can be
 * worked out by hand. The box tests cover containment, corners, growth, transforms and merging;
 * the intersection tests cover plane sets, overlaps, rays, triangles and sphere merging. Many
 * cases sit exactly on a boundary, because whether touching counts differs from query to query and
 * callers can depend on it. The tests share only the constant unit box and the helper that fills
 * six cube planes, so they can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Sphere.h"
#include "Tests/Common/MathMatchers.h"

namespace
{
// Built from a centre and half-sizes, so this box spans -1 to 1 on each axis and is two units
// wide.
const AABB kUnitBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));

// The six planes of the box [-1, 1]^3 facing inwards, in frustum order.
void CubePlanes(Plane planes[6])
{
    // A plane is a normal and a distance, and a point is in front when dot(normal, point) +
    // distance is not negative. Here x + 1 >= 0 keeps x >= -1; the next plane, -x + 1 >= 0, keeps
    // x <= 1.
    planes[0] = Plane(1, 0, 0, 1);
    planes[1] = Plane(-1, 0, 0, 1);
    planes[2] = Plane(0, 1, 0, 1);
    planes[3] = Plane(0, -1, 0, 1);
    planes[4] = Plane(0, 0, 1, 1);
    planes[5] = Plane(0, 0, -1, 1);
}
}  // namespace

TEST(AABB, ContainsCornersAndEncapsulate)
{
    EXPECT_TRUE(kUnitBox.Contains(Vector3f(1, 0, -1)));
    // Containment includes the faces, so 1 is inside while 1.0001 is not; no tolerance is added.
    EXPECT_FALSE(kUnitBox.Contains(Vector3f(1.0001f, 0, 0)));
    EXPECT_TRUE(MinMaxAABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)).Contains(Vector3f(1, 1, 1)));

    // The two box types number their corners differently. For AABB the checked corners follow the
    // index bits: 1 selects max x, 2 selects max y, and 7 is the max corner. MinMaxAABB walks
    // around the face instead, so its corner 2 is (max x, max y) and corner 3 is (min x, max y).
    // Code that indexes corners must know which type produced them.
    Vector3f c[8];
    AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)).GetCorners(c);
    EXPECT_EQ(c[0], Vector3f(0, 1, 2));
    EXPECT_EQ(c[1], Vector3f(2, 1, 2));
    EXPECT_EQ(c[2], Vector3f(0, 3, 2));
    EXPECT_EQ(c[7], Vector3f(2, 3, 4));
    MinMaxAABB(Vector3f(0, 1, 2), Vector3f(2, 3, 4)).GetCorners(c);
    EXPECT_EQ(c[2], Vector3f(2, 3, 2));
    EXPECT_EQ(c[3], Vector3f(0, 3, 2));
    EXPECT_EQ(c[7], Vector3f(0, 3, 4));

    AABB box = kUnitBox;
    // On x the span -1..1 grows to -1..3, which gives centre 1 and half-size 2. The centre moves
    // as well as the extent.
    box.Encapsulate(Vector3f(3, 0, 0));
    EXPECT_EQ(box, AABB(Vector3f(1, 0, 0), Vector3f(2, 1, 1)));
    box.Encapsulate(Vector3f(0, 0, 0));
    EXPECT_EQ(box, AABB(Vector3f(1, 0, 0), Vector3f(2, 1, 1)));
}

TEST(AABB, ClosestPoint)
{
    Vector3f closest;
    float d2;
    // A point inside the box is its own closest point, at distance zero; it is not pushed out to a
    // face.
    ClosestPointInAABB(Vector3f(0.5f, -0.25f, 0.9f), kUnitBox, closest, d2);
    EXPECT_EQ(closest, Vector3f(0.5f, -0.25f, 0.9f));
    EXPECT_EQ(d2, 0.0f);
    ClosestPointInAABB(Vector3f(3, 0, 0), kUnitBox, closest, d2);
    EXPECT_EQ(closest, Vector3f(1, 0, 0));
    // The returned distance is squared: the point is 2 away from the face x = 1, giving 4.
    EXPECT_EQ(d2, 4.0f);
    // Per-axis excesses are 1 on x (-2 against -1), 2 on y (3 against 1) and 0 on z, so 1 + 4 + 0
    // = 5.
    EXPECT_EQ(SqrDistancePointToAABB(Vector3f(-2, 3, 0.5f), kUnitBox), 5.0f);
}

TEST(AABB, TransformsAndScale)
{
    Matrix4x4f rot;
    rot.SetTR(Vector3f(5, 0, 0), AxisAngleToQuaternion(Vector3f::yAxis, 0.7853982f));
    // The angle is 45 degrees in radians. The new half-size on x and z is cos 45 + sin 45 =
    // 1.4142, while y, the rotation axis, keeps 1.
    AABB r = TransformAABBByMatrix(kUnitBox, rot, 0);
    EXPECT_TRUE(NearVec(r.m_Extent, Vector3f(1.4142135f, 1, 1.4142135f), 1e-6f));
    EXPECT_TRUE(NearVec(r.m_Center, Vector3f(5, 0, 0), 1e-6f));

    // With scale flags the eight corners are enclosed; for a rotation the result is the same.
    AABB rc = TransformAABBByMatrix(kUnitBox, rot, 4);
    EXPECT_TRUE(NearVec(rc.m_Extent, r.m_Extent, 1e-6f));
    Matrix4x4f s;
    s.SetTRS(Vector3f(0, 1, 0), Quaternionf::identity, Vector3f(2, -3, 1));
    AABB sc = TransformAABBByMatrix(AABB(Vector3f(1, 1, 1), Vector3f(1, 2, 3)), s, 2);
    // The centre becomes (1*2, 1*-3 + 1, 1*1) = (2, -2, 1). The extent takes the scale without its
    // sign, so y gives 2*3 = 6 and the box stays well formed under mirroring.
    EXPECT_EQ(sc, AABB(Vector3f(2, -2, 1), Vector3f(2, 6, 3)));

    Quaternionf q = AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 0.9f);
    Vector3f pos(1, -2, 3);
    AABB box(Vector3f(1, 2, 3), Vector3f(0.5f, 1, 2));
    AABB world = TransformAABBByPositionRotation(box, q, pos);
    Matrix4x4f tr;
    tr.SetTR(pos, q);
    AABB viaMatrix = TransformAABBByMatrix(box, tr, 0);
    EXPECT_TRUE(NearVec(world.m_Center, viaMatrix.m_Center, 1e-5f));
    EXPECT_TRUE(NearVec(world.m_Extent, viaMatrix.m_Extent, 1e-5f));
    // Only the centre is compared after the round trip. Boxing an already enlarged box under a
    // rotation generally enlarges it again, so the original extent cannot be expected back.
    AABB local = InverseTransformAABBByPositionRotation(world, q, pos);
    EXPECT_TRUE(NearVec(local.m_Center, box.m_Center, 1e-5f));
    // A 3x3 matrix carries no translation, hence the position is added before comparing.
    AABB by3 = TransformAABBBy3x3(box, RotationMatrix3x3FromQuaternion(q));
    EXPECT_TRUE(NearVec(by3.m_Center + pos, world.m_Center, 1e-5f));

    // Unlike the matrix path above, this scales the extent with its sign: a factor of -1 turns the
    // y half-size 1 into -1. Callers that need positive extents must account for that.
    EXPECT_EQ(ScaleAABB(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)), Vector3f(2, -1, 1)),
              AABB(Vector3f(2, -2, 3), Vector3f(2, -1, 1)));
}

TEST(AABB, CombineMinMax)
{
    // An empty box holds min = +infinity and max = -infinity, so a component-wise min and max
    // returns the other operand, and two empty boxes combine to an empty one.
    MinMaxAABB empty, b(Vector3f(0, 1, 2), Vector3f(3, 4, 5)), c(Vector3f(-1, 2, 0), Vector3f(1, 6, 1));
    MinMaxAABB r = CombineMinMaxAABB(empty, b);
    EXPECT_EQ(r.m_Min, b.m_Min);
    EXPECT_EQ(r.m_Max, b.m_Max);
    r = CombineMinMaxAABB(b, empty);
    EXPECT_EQ(r.m_Min, b.m_Min);
    r = CombineMinMaxAABB(empty, empty);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.m_Min, Vector3f::infinityVec);
    r = CombineMinMaxAABB(b, c);
    EXPECT_EQ(r.m_Min, Vector3f(-1, 1, 0));
    EXPECT_EQ(r.m_Max, Vector3f(3, 6, 5));
}

TEST(Intersection, PlaneSets)
{
    Plane planes[6];
    CubePlanes(planes);
    // A zero mask selects no planes, so nothing can reject the box, however far away it is.
    EXPECT_TRUE(TestAABBAgainstPlanes(AABB(Vector3f(100, 0, 0), Vector3f(1, 1, 1)), planes, 0));
    // Plane 1 rejects it: -100 + 1 = -99, and adding the box's radius of 1 along the normal still
    // leaves -98.
    EXPECT_FALSE(TestAABBAgainstPlanes(AABB(Vector3f(100, 0, 0), Vector3f(1, 1, 1)), planes, 0x3F));
    // Touching the plane from behind (distance + radius == 0) still counts as inside.
    EXPECT_TRUE(TestAABBAgainstPlanes(AABB(Vector3f(-2, 0, 0), Vector3f(1, 1, 1)), planes, 1));
    // Slightly past touching: -2.001 + 1 + 1 = -0.001, which is negative.
    EXPECT_FALSE(TestAABBAgainstPlanes(AABB(Vector3f(-2.001f, 0, 0), Vector3f(1, 1, 1)), planes, 1));
    // Only selected planes are tested: the box is behind plane 0 but the mask skips it.
    EXPECT_TRUE(TestAABBAgainstPlanes(AABB(Vector3f(-5, 0, 0), Vector3f(1, 1, 1)), planes, 0x3E));

    // The mask starts with stray bits set to show that the call overwrites it rather than adding
    // to it.
    unsigned int mask = 0xFFFF;
    EXPECT_TRUE(TestSphereAgainstPlanes(Sphere(Vector3f(0, 0, 0), 0.5f), planes, 0x3F, mask));
    // The output mask holds the planes the sphere straddles. Here each plane is 1 away and the
    // radius is 0.5, so no bit is set.
    EXPECT_EQ(mask, 0u);
    // Centre exactly on the left plane.
    EXPECT_TRUE(TestSphereAgainstPlanes(Sphere(Vector3f(-1, 0, 0), 0.5f), planes, 0x3F, mask));
    EXPECT_EQ(mask, 1u);
    EXPECT_TRUE(TestSphereAgainstPlanes(Sphere(Vector3f(0.9f, 0.9f, 0), 0.5f), planes, 0x3F, mask));
    // At 0.9 the sphere is 0.1 from planes 1 and 3, less than its radius, so bits 1 and 3 are set:
    // 2 | 8.
    EXPECT_EQ(mask, 2u | 8u);
    // For plane 5, -3 + 1 = -2 lies beyond -0.5, so the sphere is wholly behind it.
    EXPECT_FALSE(TestSphereAgainstPlanes(Sphere(Vector3f(0, 0, 3), 0.5f), planes, 0x3F, mask));

    // A mask with bit 31 set visits all 32 planes without running past them.
    Plane many[32];
    for (Plane& p : many)
        p = Plane(0, 1, 0, 10);
    // The box lies in front of the other 31 planes, so plane 31 alone decides: 0 - 20 + 1 = -19
    // rejects. The first mask selects just that plane, and the second selects everything except
    // it.
    many[31] = Plane(0, -1, 0, -20);
    EXPECT_FALSE(TestAABBAgainstPlanes(kUnitBox, many, 0x80000000u));
    EXPECT_TRUE(TestAABBAgainstPlanes(kUnitBox, many, 0x7FFFFFFFu));
}

TEST(Intersection, Overlaps)
{
    // These overlap tests are strict: bare contact is not an overlap. That is the opposite of
    // point containment and the plane tests, where contact counts.
    EXPECT_FALSE(TestAABBOverlap(kUnitBox, AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1))));  // share a face
    EXPECT_TRUE(TestAABBOverlap(kUnitBox, AABB(Vector3f(1.9f, 1.9f, -1.9f), Vector3f(1, 1, 1))));
    // The closest box point is (1, 0, 0), 2 away from the centre and equal to the radius.
    EXPECT_FALSE(TestAABBSphereOverlap(kUnitBox, Sphere(Vector3f(3, 0, 0), 2)));  // touching
    EXPECT_TRUE(TestAABBSphereOverlap(kUnitBox, Sphere(Vector3f(3, 0, 0), 2.01f)));
    EXPECT_FALSE(TestSphereSphereOverlap(Sphere(Vector3f(0, 0, 0), 1), Sphere(Vector3f(3, 0, 0), 2)));
    EXPECT_TRUE(TestSphereSphereOverlap(Sphere(Vector3f(0, 0, 0), 1), Sphere(Vector3f(2.9f, 0, 0), 2)));
}

TEST(Intersection, SphereTriangle)
{
    Vector3f a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case { Vector3f center; float radius; bool hit; };
    // Between them the cases reach the face, edge and vertex regions. Here touching is a hit,
    // unlike in the overlap tests above. For (3, 3, 0) the nearest point is (2, 2, 0), at 1.4142,
    // so 1.4 misses and 1.4143 hits; (6, -2, 0) is 2.828 from b, so 2.8 misses.
    const Case cases[] = {
        {{1, 1, 0.5f}, 0.5f, true},     // above the interior, touching
        {{1, 1, 0.5f}, 0.49f, false},
        {{-1, -1, 0}, 1.5f, true},      // near vertex a
        {{2, -1, 0}, 1.0f, true},       // below edge ab, touching
        {{2, -1, 0}, 0.99f, false},
        {{3, 3, 0}, 1.4f, false},       // beyond the hypotenuse, distance sqrt(2)
        {{3, 3, 0}, 1.4143f, true},
        {{5, 0, 0}, 1.0f, true},        // vertex b on the sphere
        {{-3, 2, 0}, 2.9f, false},      // left of edge ac
        {{6, -2, 0}, 2.8f, false},      // beyond vertex b region
    };
    for (const Case& k : cases)
        EXPECT_EQ(TestSphereTriangle(Sphere(k.center, k.radius), a, b, c), k.hit)
            << k.center.x << "," << k.center.y << "," << k.center.z << " r " << k.radius;
    // A degenerate triangle has no inside.
    EXPECT_FALSE(TestSphereTriangle(Sphere(Vector3f(1, 1, 0.5f), 0.9f), a, a, a));
}

TEST(Intersection, RaySphereAndLine)
{
    Sphere s(Vector3f(0, 0, 5), 1);
    Ray ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    EXPECT_TRUE(IntersectRaySphere(ray, s));
    float t0, t1;
    // With a unit direction the two values are distances to the near and far surface: 5 - 1 and 5
    // + 1.
    ASSERT_TRUE(IntersectRaySphereDistances(ray, s, t0, t1));
    EXPECT_EQ(t0, 4.0f);
    EXPECT_EQ(t1, 6.0f);
    // The sphere lies entirely behind the origin, so the line would meet it but the ray does not.
    EXPECT_FALSE(IntersectRaySphere(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, -1)), s));
    EXPECT_FALSE(IntersectRaySphere(Ray(Vector3f(0, 1.5f, 0), Vector3f(0, 0, 1)), s));
    // Origin inside, facing away: still a hit.
    EXPECT_TRUE(IntersectRaySphere(Ray(Vector3f(0, 0, 5.5f), Vector3f(0, 0, 1)), s));

    // The ray is treated as an infinite line, so the point 5 units behind the origin is still
    // measured sideways: 3*3 + 4*4 = 25. The direction has length 2, which must not affect the
    // result.
    EXPECT_EQ(SqrDistancePointToLine(Ray(Vector3f(0, 0, 0), Vector3f(2, 0, 0)), Vector3f(-5, 3, 4)), 25.0f);
}

TEST(Intersection, RayAABB)
{
    float tmin, tmax;
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3f(-5, 0, 0), Vector3f(1, 0, 0)), kUnitBox, tmin, tmax));
    EXPECT_EQ(tmin, 4.0f);
    EXPECT_EQ(tmax, 6.0f);
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3f(0.5f, 0, 0), Vector3f(0, 1, 0)), kUnitBox, tmin, tmax));
    // From inside the box the entry lies behind the origin, so tmin is negative and is not clamped
    // to zero.
    EXPECT_EQ(tmin, -1.0f);
    EXPECT_EQ(tmax, 1.0f);
    // The box is behind the origin: both crossings, at -6 and -4, are negative.
    EXPECT_FALSE(IntersectRayAABB(Ray(Vector3f(5, 0, 0), Vector3f(1, 0, 0)), kUnitBox));
    EXPECT_FALSE(IntersectRayAABB(Ray(Vector3f(-5, 2, 0), Vector3f(1, 0, 0)), kUnitBox));
    // A direction exactly along a face plane: the zero components produce NaN slabs that are ignored.
    EXPECT_TRUE(IntersectRayAABB(Ray(Vector3f(-5, 1, 0), Vector3f(1, 0, 0)), kUnitBox, tmin));
    EXPECT_EQ(tmin, 4.0f);

    RayWithInverse inv(Vector3f(-5, 0.5f, -3), Normalize(Vector3f(1, 0, 0.5f)));
    float a0, a1, b0, b1;
    ASSERT_TRUE(IntersectRayAABB(inv, kUnitBox, a0, a1));
    // Both overloads must agree on the interval within float rounding. The y direction is zero
    // here, so its inverse is not finite and the y slab must not spoil the result.
    ASSERT_TRUE(IntersectRayAABBWithInverse(inv, kUnitBox, b0, b1));
    EXPECT_FLOAT_EQ(a0, b0);
    EXPECT_FLOAT_EQ(a1, b1);
}

TEST(Intersection, RayAndSegmentPlane)
{
    Plane p(0, 1, 0, -2);  // y = 2
    // A recognisable start value shows whether the call wrote to t.
    float t = 123;
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), p, t));
    EXPECT_EQ(t, 123.0f);  // parallel: untouched
    EXPECT_TRUE(IntersectRayPlane(Ray(Vector3f(0, 0, 0), Vector3f(0, 1, 0)), p, t));
    EXPECT_EQ(t, 2.0f);
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 0, 0), Vector3f(0, -1, 0)), p, t));
    // A hit behind the origin returns false but still stores its parameter. A false result
    // therefore does not mean that t is unchanged.
    EXPECT_EQ(t, -2.0f);

    Vector3f hit;
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(1, 0, 1), Vector3f(1, 4, 1), p, hit));
    EXPECT_EQ(hit, Vector3f(1, 2, 1));
    // Both end points lie below y = 2, so the segment stops short of the plane.
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(1, 0, 1), Vector3f(1, 1, 1), p, hit));
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(5, 0, 0), p, hit));
}

TEST(Intersection, RayTriangle)
{
    Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    float t = -1;
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3f(0.25f, 0.25f, 2), Vector3f(0, 0, -1)), a, b, c, t));
    EXPECT_EQ(t, 2.0f);
    // Both faces are hit.
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3f(0.25f, 0.25f, -2), Vector3f(0, 0, 1)), a, b, c, t));
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3f(0, 0, 2), Vector3f(0, 0, -1)), a, b, c, t));  // vertex hit
    // An origin lying on the triangle is a hit at distance zero.
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3f(0.2f, 0.2f, 0), Vector3f(0, 0, 1)), a, b, c, t));
    EXPECT_EQ(t, 0.0f);
    // Outside the slanted edge, because 0.6 + 0.6 is greater than 1.
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3f(0.6f, 0.6f, 2), Vector3f(0, 0, -1)), a, b, c));
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3f(0.25f, 0.25f, 2), Vector3f(0, 0, 1)), a, b, c));  // behind
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3f(0, 0, 1), Vector3f(1, 0, 0)), a, b, c));          // parallel
}

TEST(Intersection, TriangleTriangle)
{
    Vector3f a, b;
    // Starts as true so that the later false proves the call wrote it.
    bool coplanar = true;
    // A vertical triangle piercing a horizontal one: the segment lies on the line x = 0.5, z = 0.
    ASSERT_TRUE(IntersectTriangleTriangle(Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0.5f, -1, -1),
                                          Vector3f(0.5f, 3, -1), Vector3f(0.5f, 0.5f, 1), a, b, coplanar));
    EXPECT_FALSE(coplanar);
    EXPECT_NEAR(a.z, 0.0f, 1e-6f);
    EXPECT_NEAR(b.z, 0.0f, 1e-6f);
    EXPECT_NEAR(a.x, 0.5f, 1e-6f);
    EXPECT_NEAR(b.x, 0.5f, 1e-6f);
    // The segment is the overlap of both triangles' crossings with the line: y from 0 to 1.5
    // clipped by the second triangle's span on z = 0 (y from 0 to 1.75).
    float lo = std::fmin(a.y, b.y), hi = std::fmax(a.y, b.y);
    // The order of the two end points is not fixed, so the smaller and larger y are compared
    // instead of a and b directly.
    EXPECT_NEAR(lo, 0.0f, 1e-6f);
    EXPECT_NEAR(hi, 1.5f, 1e-6f);

    // Separated by a plane.
    EXPECT_FALSE(IntersectTriangleTriangle(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1),
                                           Vector3f(1, 0, 1), Vector3f(0, 1, 2), a, b, coplanar));
    // Crossing planes, but the crossings do not overlap on the common line.
    EXPECT_FALSE(IntersectTriangleTriangle(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(5, 0, -1),
                                           Vector3f(5, 1, -1), Vector3f(5, 0.5f, 1), a, b, coplanar));

    // Coplanar: the flag is set and a 2D test decides.
    EXPECT_TRUE(IntersectTriangleTriangle(Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0.5f, 0.5f, 0),
                                          Vector3f(3, 0.5f, 0), Vector3f(0.5f, 3, 0), a, b, coplanar));
    EXPECT_TRUE(coplanar);
    EXPECT_TRUE(IntersectTriangleTriangle(Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 4, 0), Vector3f(0.5f, 0.5f, 0),
                                          Vector3f(1, 0.5f, 0), Vector3f(0.5f, 1, 0), a, b, coplanar));  // contained
    // Disjoint triangles in one plane: the result is false while the flag is true, so the flag
    // alone never signals contact.
    EXPECT_FALSE(IntersectTriangleTriangle(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(2, 2, 0),
                                           Vector3f(3, 2, 0), Vector3f(2, 3, 0), a, b, coplanar));
    EXPECT_TRUE(coplanar);
}

TEST(Intersection, MergeAndBoundingSpheres)
{
    Sphere s(Vector3f(1, 2, 3), 2);
    // Equal centres leave no direction between the spheres, so this case must not depend on
    // normalizing that offset.
    EXPECT_EQ(MergeSpheres(s, s), s);
    Sphere m = MergeSpheres(Sphere(Vector3f(0, 0, 0), 1), Sphere(Vector3f(4, 0, 0), 1));
    // The merged diameter is the centre distance plus both radii: (4 + 1 + 1) / 2 = 3.
    EXPECT_EQ(m.m_Radius, 3.0f);
    EXPECT_EQ(m.m_Center, Vector3f(2, 0, 0));
    EXPECT_EQ(MergeSphereRadius(Sphere(Vector3f(0, 0, 0), 1), Sphere(Vector3f(4, 0, 0), 1)), 3.0f);
    // Containment either way returns the larger sphere.
    Sphere big(Vector3f(0, 0, 0), 5), small(Vector3f(1, 0, 0), 1);
    EXPECT_EQ(MergeSpheres(big, small), big);
    EXPECT_EQ(MergeSpheres(small, big), big);
    EXPECT_EQ(MergeSphereRadius(small, big), 5.0f);
    // Unequal radii: the merged sphere touches both far sides.
    m = MergeSpheres(Sphere(Vector3f(0, 0, 0), 1), Sphere(Vector3f(6, 0, 0), 3));
    // The far sides are at x = -1 and x = 9, so the radius is 5 and the centre is at 4, nearer to
    // the larger sphere.
    EXPECT_EQ(m.m_Radius, 5.0f);
    EXPECT_EQ(m.m_Center, Vector3f(4, 0, 0));

    Vector3f pts[3] = {{1, 0, 0}, {0, -3, 4}, {2, 2, 0}};
    // Filled with unrelated values to show that the old sphere is replaced, not grown.
    Sphere b(Vector3f(9, 9, 9), 9);
    BoundingSphereAroundOrigin(b, pts, 3);
    // The centre is fixed at the origin, and the farthest point, (0, -3, 4), sets the radius to 5.
    EXPECT_EQ(b, Sphere(Vector3f(0, 0, 0), 5));
    BoundingSphereAroundOrigin(b, pts, 0);
    // With no points the radius drops to zero instead of keeping the earlier 5.
    EXPECT_EQ(b.m_Radius, 0.0f);
}
