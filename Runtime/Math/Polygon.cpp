/*
 * Measures triangles and boxes, clips convex polygons against a plane, and estimates projected
 * sizes. The perspective variants turn camera settings into three factors, scale x and y of each
 * point with them, and pass the scaled points to the plain 2D area functions. Clipping first
 * classifies the points, then walks the edges and emits kept points and crossings in polygon
 * order.
 */
#include "Runtime/Math/Polygon.h"

#include <cmath>

#include "Runtime/Math/FloatMath.h"
#include "Runtime/Math/Plane.h"

float SignedTriangleArea2D(float x0, float y0, float x1, float y1, float x2, float y2)
{
    // Sums signed trapezoids between each edge and the x axis. (0,0), (0,1), (1,0) gives 0.5 * (0
    // + 1 + 0) = 0.5, and swapping two points flips the sign.
    return 0.5f * ((x1 - x0) * (y0 + y1) + (x2 - x1) * (y1 + y2) + (x0 - x2) * (y2 + y0));
}

float SignedTriangleArea2D(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return SignedTriangleArea2D(a.x, a.y, b.x, b.y, c.x, c.y);
}

float TriangleArea3D(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return 0.5f * Magnitude(Cross(b - a, c - a));
}

enum { kSideOn = 0, kSideFront = 1, kSideBack = 255 };

// The crossing of the edge between a back point and a front point lies on the plane.
static Vector3f PlaneCrossingPoint(const Vector3f& back, const Vector3f& front, const Plane& plane)
{
    // Callers pass points beyond the tolerance on opposite sides, so sb - sf cannot be 0.
    // Distances -1 and 3 give t = 0.25. Going from back to front whatever the walking direction
    // gives two polygons sharing an edge the same crossing.
    float sb = plane.GetDistanceToPoint(back);
    float sf = plane.GetDistanceToPoint(front);
    float t = sb / (sb - sf);
    return back + (front - back) * t;
}

// out must not overlap points: a crossing can be written ahead of the point being read, which
// would overwrite later input.
int SplitPolygonByPlane(int count, const Vector3f* points, const Plane& plane, UInt8* sides, Vector3f* out)
{
    if (count <= 0)
        return 0;
    bool anyFront = false, anyBack = false;
    for (int i = 0; i < count; ++i)
    {
        float s = plane.GetDistanceToPoint(points[i]);
        // Points within 0.001 of the plane count as on it and are kept as they are, which avoids
        // sliver edges beside them.
        if (s > 0.001f)
        {
            sides[i] = kSideFront;
            anyFront = true;
        }
        else if (s < -0.001f)
        {
            sides[i] = kSideBack;
            anyBack = true;
        }
        else
            sides[i] = kSideOn;
    }
    // With nothing behind, the polygon is copied whole, even if it lies entirely on the plane.
    if (!anyBack)
    {
        for (int i = 0; i < count; ++i)
            out[i] = points[i];
        return count;
    }
    // Points behind and none in front leave at most an edge or a corner on the plane, so nothing
    // is output.
    if (!anyFront)
        return 0;

    int n = 0;
    for (int k = 0; k < count; ++k)
    {
        int prev = k == 0 ? count - 1 : k - 1;
        if (sides[k] != kSideBack)
        {
            // A crossing is needed only between front and back; a point on the plane already
            // serves as one. Sides front, front, back, back give crossing, point, point, crossing:
            // 4 points.
            if (sides[k] == kSideFront && sides[prev] == kSideBack)
                out[n++] = PlaneCrossingPoint(points[prev], points[k], plane);
            out[n++] = points[k];
        }
        else if (sides[prev] == kSideFront)
        {
            out[n++] = PlaneCrossingPoint(points[k], points[prev], plane);
        }
    }
    return n;
}

// Returns twice the signed area of the quad; the indices must run around its outline.
static float ShoelaceQuad(const Vector3f* c, int i0, int i1, int i2, int i3)
{
    const int idx[4] = {i0, i1, i2, i3};
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const Vector3f& a = c[idx[k]];
        const Vector3f& b = c[idx[(k + 1) & 3]];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

float ProjectedBoxArea(const Vector3f corners[8])
{
    // Along each row, one bit of the corner index changes per step, so the four corners trace the
    // face outline instead of crossing it.
    static const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    float total = 0.0f;
    for (int f = 0; f < 6; ++f)
        total += Abs(ShoelaceQuad(corners, faces[f][0], faces[f][1], faces[f][2], faces[f][3]));
    // Faces turned away count too: an unscaled unit cube aligned with the axes sums to 4 and
    // returns 2.
    return 0.5f * total;
}

// Perspective-like scaling of x and y by c / (|p| a + b); z and the length use the point before scaling.
static void ScalePoints(const Vector3f* in, Vector3f* out, int count, float a, float b, float c)
{
    for (int i = 0; i < count; ++i)
    {
        float k = c / (Magnitude(in[i]) * a + b);
        out[i] = Vector3f(in[i].x * k, in[i].y * k, in[i].z);
    }
}

float ProjectedBoxAreaScaled(const Vector3f corners[8], float a, float b, float c)
{
    Vector3f scaled[8];
    ScalePoints(corners, scaled, 8, a, b, c);
    return ProjectedBoxArea(scaled);
}

// fov is in degrees and must not be 0, and zNear must differ from zFar. A fov of 90 makes the
// cotangent 1, so c is half of screenSize.
static void PerspectiveFactors(float fov, float zNear, float zFar, float screenSize, float& a, float& b, float& c)
{
    double n = zNear, f = zFar;
    double halfAngle = 0.5 * fov / 360.0 * 2.0 * 3.1415927;
    a = (float)((f + n) / (f - n));
    b = (float)(2.0 * n * f / (f - n));
    c = (float)(std::cos(halfAngle) / std::sin(halfAngle) * screenSize * 0.5);
}

float ProjectedBoxAreaPerspective(const Vector3f corners[8], float fov, float zNear, float zFar, float screenSize)
{
    float a, b, c;
    PerspectiveFactors(fov, zNear, zFar, screenSize, a, b, c);
    return ProjectedBoxAreaScaled(corners, a, b, c);
}

float ProjectedTriangleAreaScaled(const Vector3f points[3], float a, float b, float c)
{
    Vector3f s[3];
    ScalePoints(points, s, 3, a, b, c);
    return Abs(SignedTriangleArea2D(s[0], s[1], s[2]));
}

float ProjectedTriangleAreaPerspective(const Vector3f points[3], float fov, float zNear, float zFar, float screenSize)
{
    float a, b, c;
    PerspectiveFactors(fov, zNear, zFar, screenSize, a, b, c);
    return ProjectedTriangleAreaScaled(points, a, b, c);
}

float ProjectedTriangleSize(const Vector3f triangle[3], float fov, float k1, float k2, const Vector3f& eye)
{
    const Vector3f& a = triangle[0];
    const Vector3f& b = triangle[1];
    const Vector3f& c = triangle[2];
    float area = 0.5f * Magnitude(Cross(b - a, c - a));
    Vector3f n = Normalize(Cross(b - c, a - b));
    Vector3f toEye = eye - (a + b + c) / 3.0f;
    float dist = Magnitude(toEye);
    Vector3f dir = toEye / dist;
    double s = std::sin(0.5 * fov / 360.0 * 2.0 * 3.1415927);
    // Abs makes the facing term independent of winding, and an edge-on triangle yields 0. The
    // distance runs from the centroid to eye, so the two must not coincide.
    return (float)((double)area * s * k1 * k2 * s * Abs(Dot(n, dir)) / dist);
}
