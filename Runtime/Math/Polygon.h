#pragma once
// Triangle areas, convex polygon clipping and projected-size estimates.
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"

class Plane;

// Positive for clockwise order with y up.
float SignedTriangleArea2D(float x0, float y0, float x1, float y1, float x2, float y2);
float SignedTriangleArea2D(const Vector3f& a, const Vector3f& b, const Vector3f& c);
float TriangleArea3D(const Vector3f& a, const Vector3f& b, const Vector3f& c);

// Keeps the part of a convex polygon in front of the plane. sides needs count bytes,
// out count + 1 points. Returns the output count.
int SplitPolygonByPlane(int count, const Vector3f* points, const Plane& plane, UInt8* sides, Vector3f* out);

// corners in the order of AABB::GetCorners.
float ProjectedBoxArea(const Vector3f corners[8]);
float ProjectedBoxAreaScaled(const Vector3f corners[8], float a, float b, float c);
float ProjectedBoxAreaPerspective(const Vector3f corners[8], float fov, float zNear, float zFar, float screenSize);
float ProjectedTriangleAreaScaled(const Vector3f points[3], float a, float b, float c);
float ProjectedTriangleAreaPerspective(const Vector3f points[3], float fov, float zNear, float zFar, float screenSize);
float ProjectedTriangleSize(const Vector3f triangle[3], float fov, float k1, float k2, const Vector3f& eye);
