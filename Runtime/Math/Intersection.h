#pragma once
// Overlap and intersection tests between boxes, planes, spheres, rays and triangles.
// Plane sets take a 32-bit mask: plane i takes part when bit i is set.
#include "Runtime/Math/Vector3.h"

class AABB;
class Plane;
class Sphere;
class Ray;
class RayWithInverse;

// False when the box lies wholly behind one selected plane.
bool TestAABBAgainstPlanes(const AABB& aabb, const Plane* planes, unsigned int planeMask);
// False when the sphere lies wholly behind one selected plane; intersectMask gets the bits of
// the planes it straddles.
bool TestSphereAgainstPlanes(const Sphere& sphere, const Plane* planes, unsigned int planeMask, unsigned int& intersectMask);

bool TestAABBOverlap(const AABB& a, const AABB& b);
bool TestAABBSphereOverlap(const AABB& aabb, const Sphere& sphere);
bool TestSphereSphereOverlap(const Sphere& a, const Sphere& b);
bool TestSphereTriangle(const Sphere& sphere, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2);

bool IntersectRaySphere(const Ray& ray, const Sphere& sphere);
bool IntersectRaySphereDistances(const Ray& ray, const Sphere& sphere, float& t0, float& t1);

bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& tmin, float& tmax);
bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& tmin);
bool IntersectRayAABB(const Ray& ray, const AABB& aabb);
bool IntersectRayAABBWithInverse(const RayWithInverse& ray, const AABB& aabb, float& tmin, float& tmax);

// t is written unless the ray is parallel; true only for t > 0.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t);
bool IntersectSegmentPlane(const Vector3f& p0, const Vector3f& p1, const Plane& plane, Vector3f& point);
bool IntersectRayTriangle(const Ray& ray, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, float& t);
bool IntersectRayTriangle(const Ray& ray, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2);
// Writes the intersection segment unless the triangles are coplanar.
bool IntersectTriangleTriangle(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& q0,
                               const Vector3f& q1, const Vector3f& q2, Vector3f& segmentA, Vector3f& segmentB,
                               bool& coplanar);

// Squared distance from point to the infinite line through the ray.
float SqrDistancePointToLine(const Ray& ray, const Vector3f& point);

float MergeSphereRadius(const Sphere& s1, const Sphere& s2);
Sphere MergeSpheres(const Sphere& s1, const Sphere& s2);
void BoundingSphereAroundOrigin(Sphere& out, const Vector3f* points, int count);
