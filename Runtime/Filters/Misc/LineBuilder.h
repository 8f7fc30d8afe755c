#pragma once
// Turns a polyline of world points into one camera-facing triangle strip: two vertices per
// point, pushed apart sideways in camera space by half the width there, coloured along the
// line and textured along (u) and across (v) it. Line and trail renderers both draw through
// it into the device's dynamic buffer, with an identity model-view: the vertices are already
// in camera space.
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

// One strip vertex: the position, colour and first texture coordinate channels in that order.
struct LineVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(LineVertex) == 24, "the dynamic buffer's stride of position, colour and uv");

struct LineParameters
{
    LineVertex* outVertices = nullptr;
    // Extended with every input point; the caller initialises it.
    MinMaxAABB* outBounds = nullptr;
    // Five keys spread evenly along the line; null for a line from m_StartColor to m_EndColor.
    const ColorRGBA32* colorKeys = nullptr;
    ColorRGBA32 m_StartColor = ColorRGBA32(255, 255, 255, 255);
    ColorRGBA32 m_EndColor = ColorRGBA32(255, 255, 255, 255);
    Matrix4x4f cameraMatrix = Matrix4x4f(Matrix4x4f::kIdentity);
    float startWidth = 1.0f;
    float endWidth = 1.0f;
};

// Writes 2 count vertices; count is at least 2.
void BuildLineStrip(const LineParameters& parameters, const Vector3f* points, int count);
