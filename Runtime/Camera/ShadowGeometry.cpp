/*
 * Computes the geometry behind shadow maps: how many screen pixels a light covers, and the light
 * frame and orthographic projection for one split of a directional light. Both work on a convex
 * hull held as a list of polygon faces, which is built from eight corners or a spot pyramid, cut
 * by planes one at a time and closed again after each cut. The screen size comes from projecting
 * the cut hull. The directional matrices come from measuring the split along the light's axes,
 * then snapping the result to whole texels. Nothing is kept between calls; the hull and point
 * lists are passed by reference and overwritten.
 */
#include "Runtime/Camera/ShadowGeometry.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Intersection.h"

namespace
{
// Clip-space cube corners: near plane first (0-3), then the far plane (4-7).
const float kClipCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Neighbouring indices in a face form an edge, and each edge of the box appears in exactly two
// faces, in opposite directions (0-1 in the first, 1-0 in the fifth). Capping relies on this
// sharing: a plane crossing an edge yields the same cut point, up to rounding, in both faces.
const int kHullFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};

// q = M (p, 1) divided by w; the origin when w is (nearly) zero.
Vector3f ProjectPoint(const Matrix4x4f& m, const Vector3f& p)
{
    const float x = m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3);
    const float y = m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3);
    const float z = m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3);
    if (std::fabs(w) <= 1e-7f)
        return Vector3f::zero;
    return Vector3f(x / w, y / w, z / w);
}

// The tolerance is 0.001 while b is within 1 of zero and 0.1% of b beyond that: at b = 50 a
// difference of 0.05 still passes. It scales with b alone, so swapping the arguments can change a
// borderline result.
bool CoordinatesApproximatelyEqual(float a, float b)
{
    if (a == b)
        return true;
    const double da = a, db = b;
    return std::fabs(da - db) <= std::max(0.001, std::fabs(0.001 * db));
}

} // namespace

ShadowLightFrame GetShadowLightFrame(const Light& light)
{
    ShadowLightFrame frame;
    frame.type = light.GetType();
    frame.range = light.GetRange();
    frame.spotAngle = light.GetSpotAngle();
    frame.projection = light.GetShadows().m_Projection;
    if (const Transform* t = LightTransform(light))
    {
        frame.position = t->GetPosition();
        frame.axisX = t->TransformDirection(Vector3f(1, 0, 0));
        frame.axisY = t->TransformDirection(Vector3f(0, 1, 0));
        frame.axisZ = t->TransformDirection(Vector3f(0, 0, 1));
    }
    else
    {
        // Without a transform only the position and forward axis can be filled; axisX and axisY
        // stay as the frame was constructed.
        frame.position = light.GetWorldPosition();
        frame.axisZ = light.GetWorldForward();
    }
    return frame;
}

bool PointsApproximatelyEqual(const Vector3f& a, const Vector3f& b)
{
    return CoordinatesApproximatelyEqual(a.x, b.x) && CoordinatesApproximatelyEqual(a.y, b.y) &&
           CoordinatesApproximatelyEqual(a.z, b.z);
}

// The normals point into the box, so a point inside has a distance of zero or more to all six
// planes, which is the side the clipping keeps. With m_Min.y = 2 the first plane gives a point at
// y = 5 a distance of 3.
void AABBToPlanes(const MinMaxAABB& b, Plane planes[6])
{
    planes[0] = Plane(0, 1, 0, -b.m_Min.y);
    planes[1] = Plane(0, -1, 0, b.m_Max.y);
    planes[2] = Plane(1, 0, 0, -b.m_Min.x);
    planes[3] = Plane(-1, 0, 0, b.m_Max.x);
    planes[4] = Plane(0, 0, 1, -b.m_Min.z);
    planes[5] = Plane(0, 0, -1, b.m_Max.z);
}

void GetFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f corners[8])
{
    for (int i = 0; i < 8; i++)
        corners[i] = ProjectPoint(clipToWorld, Vector3f(kClipCorners[i][0], kClipCorners[i][1], kClipCorners[i][2]));
}

// Moves along the four near-to-far edges, 0 being the near corner and 1 the far one; a places the
// new near face and b the new far face.
void InterpolateFrustumCorners(const Vector3f corners[8], float a, float b, Vector3f out[8])
{
    // Through temporaries: `out` may be `corners`.
    Vector3f result[8];
    for (int i = 0; i < 4; i++)
    {
        result[i] = Lerp(corners[i], corners[i + 4], a);
        result[i + 4] = Lerp(corners[i], corners[i + 4], b);
    }
    std::copy(result, result + 8, out);
}

void HullFromCorners(ShadowBody& body, const Vector3f corners[8])
{
    body.assign(6, ShadowFace());
    for (int f = 0; f < 6; f++)
        for (int c = 0; c < 4; c++)
            body[(size_t)f].push_back(corners[kHullFaces[f][c]]);
}

// Walks the edges and emits the crossing point before the end point, so the kept outline stays in
// order. A point exactly on the plane counts as inside. Cutting a square through two opposite
// sides leaves four points in out and two in cutPoints; an uncut face comes back starting from its
// second point. Neither output may be the input face, since both are cleared first.
void ClipPolygonByPlane(const ShadowFace& face, const Plane& plane, ShadowFace& out, ShadowFace& cutPoints)
{
    out.clear();
    cutPoints.clear();
    const size_t n = face.size();
    if (n < 3)
        return;
    for (size_t i = 0; i < n; i++)
    {
        const Vector3f& a = face[i];
        const Vector3f& b = face[(i + 1) % n];
        const bool aInside = plane.GetDistanceToPoint(a) >= 0.0f;
        const bool bInside = plane.GetDistanceToPoint(b) >= 0.0f;
        if (aInside != bInside)
        {
            Vector3f cut;
            if (IntersectSegmentPlane(a, b, plane, cut))
            {
                out.push_back(cut);
                cutPoints.push_back(cut);
            }
        }
        if (bInside)
            out.push_back(b);
    }
}

// Keeps the part of the hull on the plane's positive side. Faces wholly outside vanish, and the
// opening they leave must be closed before the next plane is applied, or that cut would find edges
// missing from its own outline.
void ClipHullByPlane(ShadowBody& body, const Plane& plane)
{
    ShadowBody clipped;
    ShadowCutEdges cutEdges;
    clipped.reserve(body.size() + 1);
    ShadowFace out, cut;
    for (const ShadowFace& face : body)
    {
        ClipPolygonByPlane(face, plane, out, cut);
        if (out.empty())
            continue;
        clipped.push_back(out);
        cutEdges.push_back(cut);
    }
    body.swap(clipped);
    BuildCapPolygon(body, cutEdges);
}

void BuildCapPolygon(ShadowBody& body, ShadowCutEdges& cutEdges)
{
    ShadowCutEdges edges;
    // A convex face properly crossed by the plane contributes exactly two cut points, one edge of
    // the cap; uncrossed faces contribute none.
    for (ShadowFace& edge : cutEdges)
        if (edge.size() == 2)
            edges.push_back(edge);
    // Fewer than three edges cannot enclose an area, so the body stays without a cap.
    if (edges.size() <= 2)
        return;

    ShadowFace cap;
    cap.push_back(edges.back()[0]);
    cap.push_back(edges.back()[1]);
    edges.pop_back();
    // Each round either uses up one edge or stops: edges that do not chain (noise beyond the
    // tolerance) end the cap where the chain breaks instead of looping for ever.
    while (!edges.empty())
    {
        bool found = false;
        for (size_t i = edges.size(); i-- > 0;)
        {
            const ShadowFace& edge = edges[i];
            int other = -1;
            // Either end may match, because two adjoining faces run through their shared edge in
            // opposite directions. The comparison needs its tolerance since each face worked out
            // the cut point on its own.
            if (PointsApproximatelyEqual(edge[0], cap.back()))
                other = 1;
            else if (PointsApproximatelyEqual(edge[1], cap.back()))
                other = 0;
            if (other < 0)
                continue;
            cap.push_back(edge[(size_t)other]);
            edges.erase(edges.begin() + (std::ptrdiff_t)i);
            found = true;
            // The erase has shifted the remaining edges, so the search restarts from the end for
            // the new last point.
            break;
        }
        if (!found)
            break;
    }
    // A closed loop ends on the point it started from.
    if (cap.size() > 1 && PointsApproximatelyEqual(cap.back(), cap.front()))
        cap.pop_back();
    body.push_back(cap);
}

// Adds, for each hull point whose ray against d meets the bounds, the place where that ray leaves
// them. Corners shared between faces are listed once per face; the duplicates do not alter the
// extents measured later.
void ExtendPointsTowardsLight(std::vector<Vector3f>& points, const ShadowBody& body, const Vector3f& d,
                              const MinMaxAABB& bounds)
{
    points.clear();
    for (const ShadowFace& face : body)
        points.insert(points.end(), face.begin(), face.end());
    // Fixed before the loop so that the appended points are not extended in turn.
    const size_t bodyPoints = points.size();
    for (size_t i = 0; i < bodyPoints; i++)
    {
        // A copy, because push_back below may reallocate the vector.
        const Vector3f p = points[i];
        // The ray p - t d, t >= 0, through the box by slabs.
        double tmin = 0.0, tmax = 1e30;
        bool hit = true;
        for (int axis = 0; axis < 3 && hit; axis++)
        {
            const double origin = p[axis];
            const double direction = -(double)d[axis];
            const double lo = bounds.m_Min[axis], hi = bounds.m_Max[axis];
            // A ray parallel to this pair of sides never crosses them, so it either lies between
            // them for its whole length or misses the box; dividing would blow up.
            if (std::fabs(direction) <= 1e-10)
            {
                if (origin < lo || origin > hi)
                    hit = false;
                continue;
            }
            double t1 = (lo - origin) / direction, t2 = (hi - origin) / direction;
            if (t1 > t2)
                std::swap(t1, t2);
            // The ray is inside the box where all three slab intervals overlap. With d = (0, -1,
            // 0), a point at y = 3 and a box from y = 0 to 10, the y slab gives -3 to 7, clipped
            // to 0 to 7, and the added point lies at y = 10.
            tmin = std::max(tmin, t1);
            tmax = std::min(tmax, t2);
            if (tmin > tmax)
                hit = false;
        }
        if (!hit)
            continue;
        const double t = (tmax < 0.0 && tmin >= 0.0) ? tmin : tmax;
        points.push_back(Vector3f((float)(p.x - t * d.x), (float)(p.y - t * d.y), (float)(p.z - t * d.z)));
    }
}

// Narrows a split to the part that overlaps the receivers, so the shadow map spends its texels
// there. When the two do not overlap, points ends up empty and the caller must handle that.
void CalculateFocusedHullPoints(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& receivers,
                                std::vector<Vector3f>& points, ShadowBody& body)
{
    HullFromCorners(body, corners);
    Plane planes[6];
    AABBToPlanes(receivers, planes);
    for (const Plane& plane : planes)
        ClipHullByPlane(body, plane);
    ExtendPointsTowardsLight(points, body, direction, receivers);
}

void CalculateLightScreenSize(const ShadowCameraData& data, const ShadowLightFrame& light, float& width,
                              float& height)
{
    // A directional light reaches everything, so it counts as the full view.
    if (light.type == 1)
    {
        width = data.viewWidth;
        height = data.viewHeight;
        return;
    }
    const Vector3f p = light.position;
    const float r = light.range;
    ShadowBody body;
    if (light.type == 0)
    {
        // Half the side of the pyramid's base, from half the angle converted to radians: range 10
        // and 90 degrees give h = 10, a 20 by 20 base around the cone's circle.
        const float h = r * std::tan(light.spotAngle * 0.5f * 0.017453292f);
        const Vector3f x = light.axisX, y = light.axisY, z = light.axisZ;
        const Vector3f A = p - h * x - h * y + r * z;
        const Vector3f B = p + h * x - h * y + r * z;
        const Vector3f C = p + h * x + h * y + r * z;
        const Vector3f D = p - h * x + h * y + r * z;
        body = {{D, C, B, A}, {p, A, B}, {p, B, C}, {p, C, D}, {p, D, A}};
    }
    else if (light.type == 2)
    {
        // A cube around the light's sphere, with sides of twice the range.
        Vector3f corners[8];
        for (int i = 0; i < 8; i++)
            corners[i] = p + Vector3f(kClipCorners[i][0], kClipCorners[i][1], kClipCorners[i][2]) * r;
        HullFromCorners(body, corners);
    }

    Plane nearPlane;
    ExtractNearPlane(data.worldToClip, nearPlane);
    // Shifts the plane slightly into the view. The cut has to come before projection, since points
    // behind the camera would be mirrored by the division by w.
    nearPlane.distance -= 0.0001f * std::fabs(nearPlane.distance);
    ClipHullByPlane(body, nearPlane);

    MinMaxAABB bounds;
    for (const ShadowFace& face : body)
        for (const Vector3f& point : face)
            bounds.Encapsulate(ProjectPoint(data.worldToClip, point));
    // Only the on-screen part counts: x from -3 to 0.5 becomes -1 to 0.5, which in a view 800 wide
    // is 600 pixels.
    bounds.m_Min.x = std::max(bounds.m_Min.x, -1.0f);
    bounds.m_Min.y = std::max(bounds.m_Min.y, -1.0f);
    bounds.m_Max.x = std::min(bounds.m_Max.x, 1.0f);
    bounds.m_Max.y = std::min(bounds.m_Max.y, 1.0f);
    width = (bounds.m_Max.x - bounds.m_Min.x) * 0.5f * data.viewWidth;
    height = (bounds.m_Max.y - bounds.m_Min.y) * 0.5f * data.viewHeight;
}

void CalculateLightScreenSize(const ShadowCameraData& data, const Light& light, float& width, float& height)
{
    CalculateLightScreenSize(data, GetShadowLightFrame(light), width, height);
}

// Fits an orthographic box around one split. Width and height come from the split's points, depth
// from the caster and receiver bounds together, so casters outside the split still fall within the
// depth range. On false the matrices are mere placeholders.
bool CalculateDirectionalShadowMatrices(const ShadowCameraData& data, const ShadowLightFrame& light, int split,
                                        int cellWidth, int cellHeight, const MinMaxAABB& casterBounds,
                                        const MinMaxAABB& receiverBounds, Matrix4x4f& lightFrame,
                                        Matrix4x4f& projection)
{
    auto skip = [&]() {
        lightFrame.SetIdentity();
        projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10);
        return false;
    };
    // The slice reads splitFractions at split and split + 1, so the last split needs a fifth
    // entry.
    if (split < 0 || split > 3)
        return skip();

    Vector3f frustum[8], splitCorners[8];
    GetFrustumCorners(data.clipToWorld, frustum);
    const float toShadowDistance = data.farClip != 0.0f ? data.shadowDistance / data.farClip : 1.0f;
    // The split fractions apply to this shortened frustum: with a shadow distance of half the far
    // clip, a split ending at 0.4 ends 0.2 of the way along the original edges.
    InterpolateFrustumCorners(frustum, 0.0f, toShadowDistance, frustum);
    InterpolateFrustumCorners(frustum, data.splitFractions[split], data.splitFractions[split + 1], splitCorners);

    std::vector<Vector3f> points;
    if (light.projection == 1)
    {
        ShadowBody body;
        CalculateFocusedHullPoints(splitCorners, light.axisZ, receiverBounds, points, body);
        if (points.empty())
            return skip();
    }
    else
        points.assign(splitCorners, splitCorners + 8);

    const Vector3f x = light.axisX, y = light.axisY, z = light.axisZ;
    const MinMaxAABB all = CombineMinMaxAABB(casterBounds, receiverBounds);
    // Casters out of view leave the caster bounds empty while still shadowing what is in
    // view; the receivers then place the light's frame, where an empty box has no centre.
    const MinMaxAABB& framed = casterBounds.IsEmpty() ? all : casterBounds;
    const Vector3f c = framed.GetCenter();
    const float rho = Magnitude(framed.m_Max - framed.m_Min) * 0.5f;
    // Merely an origin for the measurements below: it is added back when world is built, so with
    // perpendicular unit axes its choice cancels out.
    const Vector3f eye0 = c - 1.2f * rho * z;

    Vector3f corners[8];
    all.GetCorners(corners);
    float zmin = Vector3f::infinity, zmax = -Vector3f::infinity;
    for (const Vector3f& corner : corners)
    {
        const float depth = Dot(corner - eye0, z);
        zmin = std::min(zmin, depth);
        zmax = std::max(zmax, depth);
    }
    const float zc = (zmin + zmax) * 0.5f, zh = (zmax - zmin) * 0.5f;

    float umin = Vector3f::infinity, umax = -Vector3f::infinity, vmin = Vector3f::infinity, vmax = -Vector3f::infinity;
    for (const Vector3f& q : points)
    {
        const float u = Dot(q - eye0, x), v = Dot(q - eye0, y);
        umin = std::min(umin, u);
        umax = std::max(umax, u);
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    const float uc = (umin + umax) * 0.5f, vc = (vmin + vmax) * 0.5f;
    // Tested below as not greater than zero, which also turns away NaN.
    const float hu = (umax - umin) * 0.5f, hv = (vmax - vmin) * 0.5f;
    const int halfCellWidth = cellWidth / 2, halfCellHeight = cellHeight / 2;
    // A split that covers no area (or no depth), or a cell too small to hold a texel, has no
    // texel size to snap to and no projection to build: it is skipped, not divided by zero.
    if (!(hu > 0.0f) || !(hv > 0.0f) || !(zh > 0.0f) || halfCellWidth <= 0 || halfCellHeight <= 0 ||
        !std::isfinite(hu + hv + zh + uc + vc + zc))
        return skip();

    const Vector3f world = eye0 + uc * x + vc * y + zc * z;
    // The size of one texel in world units: hu = 10 and a cell 1024 wide give 10 / 512, about
    // 0.0195.
    const float tu = hu / (float)halfCellWidth, tv = hv / (float)halfCellHeight;
    // Moves the frame onto a whole multiple of the texel size, so shadow edges do not crawl as the
    // camera moves while the split keeps its size. With tu = 0.5, a position of 7.3 has remainder
    // 0.3 and lands on 7.0; fmod keeps the sign, so -7.3 lands on -7.0.
    const float fu = std::fmod(Dot(world, x), tu), fv = std::fmod(Dot(world, y), tv);
    const Vector3f eye = world - fu * x - fv * y - 1.1f * zh * z;
    lightFrame.SetPositionAndAxes(eye, x, y, z);
    // The eye sits 1.1 zh before the depth centre, so the contents span 0.1 zh to 2.1 zh: the near
    // plane touches the closest corner and the far plane leaves 0.1 zh to spare. For zh = 50 that
    // is 5 to 105 within 5 to 110.
    projection.SetOrtho(-hu, hu, -hv, hv, 0.1f * zh, 2.2f * zh);
    return true;
}
