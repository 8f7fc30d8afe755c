#pragma once
// The geometry behind shadow maps: how many pixels a spot or point light covers on screen
// (which sizes its map), and for each split of a directional light the light frame and
// orthographic projection covering that part of the view, tightened to the receivers and
// snapped to whole texels so that shadows do not shimmer as the camera moves. Both work on
// small convex bodies: lists of convex polygons clipped by planes.
#include <vector>

#include "Runtime/Camera/Shadows.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector3.h"

class Light;

typedef std::vector<Vector3f> ShadowFace;
typedef std::vector<ShadowFace> ShadowBody;
// Each edge of a cut is two points.
typedef std::vector<ShadowFace> ShadowCutEdges;

// What the geometry needs of a light: its type, frame (position and world axes), range, cone
// angle and projection mode.
struct ShadowLightFrame
{
    int type = 2;
    Vector3f position;
    Vector3f axisX = Vector3f(1, 0, 0);
    Vector3f axisY = Vector3f(0, 1, 0);
    Vector3f axisZ = Vector3f(0, 0, 1);
    float range = 10.0f;
    float spotAngle = 30.0f;
    int projection = 1;
};
ShadowLightFrame GetShadowLightFrame(const Light& light);

bool PointsApproximatelyEqual(const Vector3f& a, const Vector3f& b);
// Inside is normal . p + distance >= 0: bottom, top, left, right, near, far.
void AABBToPlanes(const MinMaxAABB& bounds, Plane planes[6]);

void GetFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f corners[8]);
void InterpolateFrustumCorners(const Vector3f corners[8], float a, float b, Vector3f out[8]);
void HullFromCorners(ShadowBody& body, const Vector3f corners[8]);

void ClipPolygonByPlane(const ShadowFace& face, const Plane& plane, ShadowFace& out, ShadowFace& cutPoints);
void ClipHullByPlane(ShadowBody& body, const Plane& plane);
// Closes a clipped body with the polygon its cut edges chain into.
void BuildCapPolygon(ShadowBody& body, ShadowCutEdges& cutEdges);

// Every point of the body, then where the ray from each of them towards the light leaves the
// bounds (for the rays that meet them).
void ExtendPointsTowardsLight(std::vector<Vector3f>& points, const ShadowBody& body, const Vector3f& direction,
                              const MinMaxAABB& bounds);
void CalculateFocusedHullPoints(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& receivers,
                                std::vector<Vector3f>& points, ShadowBody& body);

// Pixels the light's volume covers on the camera's screen; the viewport for directional
// lights. An empty projection gives a negative or NaN size.
void CalculateLightScreenSize(const ShadowCameraData& data, const ShadowLightFrame& light, float& width,
                              float& height);
void CalculateLightScreenSize(const ShadowCameraData& data, const Light& light, float& width, float& height);

// Light frame C (columns: axes, position) and projection P of one split in a cell of the given
// pixel size; false, with C identity, when the split has nothing to cover.
bool CalculateDirectionalShadowMatrices(const ShadowCameraData& data, const ShadowLightFrame& light, int split,
                                        int cellWidth, int cellHeight, const MinMaxAABB& casterBounds,
                                        const MinMaxAABB& receiverBounds, Matrix4x4f& lightFrame,
                                        Matrix4x4f& projection);
