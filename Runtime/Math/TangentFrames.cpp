/*
 * Builds a tangent frame per vertex in two passes. The first solves each usable triangle for its
 * unit directions of growing U and V and adds them to its three corners; the second normalises the
 * sums and writes them out beside the given normal. U and V are not made perpendicular to the
 * normal here. Both index widths share one template.
 */
#include "Runtime/Math/TangentFrames.h"

#include <cmath>
#include <vector>

#include "Runtime/Math/FloatMath.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

template<class Index>
static void ComputeTangentFramesImpl(const Vector3f* positions, const Vector2f* uvs, const Vector3f* normals,
                                     Matrix3x3f* outFrames, int vertexCount, const Index* triangles, int triangleCount)
{
    if (vertexCount <= 0)
        return;
    // The sums start at zero, and a vertex that no usable triangle touches keeps zero until the
    // fallbacks below.
    std::vector<Vector3f> accumU(vertexCount), accumV(vertexCount);

    for (int tri = 0; tri < triangleCount; ++tri)
    {
        const Index* t = triangles + (size_t)tri * 3;
        UInt32 i0 = t[0], i1 = t[1], i2 = t[2];
        // Index data comes from mesh files: a triangle that names a missing vertex is skipped.
        if (i0 >= (UInt32)vertexCount || i1 >= (UInt32)vertexCount || i2 >= (UInt32)vertexCount)
            continue;
        const Vector3f& p0 = positions[i0];
        Vector3f e1 = positions[i1] - p0, e2 = positions[i2] - p0;
        float s0 = uvs[i0].x, t0 = uvs[i0].y;
        float ds1 = uvs[i1].x - s0, dt1 = uvs[i1].y - t0;
        float ds2 = uvs[i2].x - s0, dt2 = uvs[i2].y - t0;
        // Twice the signed UV area. Near zero the UVs collapse to a line or point, and the
        // divisions below would blow up.
        float det = ds1 * dt2 - dt1 * ds2;
        if (Abs(det) < 0.000001f)
            continue;

        // The point of UV (s, t) on the triangle's plane.
        auto surfacePoint = [&](float s, float t) {
            // Cramer's rule for a * (ds1, dt1) + b * (ds2, dt2) = (s - s0, t - t0).
            float a = (dt2 * (s - s0) - ds2 * (t - t0)) / det;
            float b = (ds1 * (t - t0) - dt1 * (s - s0)) / det;
            return p0 + e1 * a + e2 * b;
        };
        Vector3f x00 = surfacePoint(0.0f, 0.0f);
        Vector3f x01 = surfacePoint(0.0f, 1.0f);
        Vector3f x10 = surfacePoint(1.0f, 0.0f);
        // Unit length gives each triangle an equal vote, whatever its size.
        Vector3f u = Normalize(x10 - x00);
        Vector3f v = Normalize(x01 - x00);
        for (UInt32 idx : {i0, i1, i2})
        {
            accumU[idx] += u;
            accumV[idx] += v;
        }
    }

    for (int i = 0; i < vertexCount; ++i)
    {
        const Vector3f& n = normals[i];
        // A zero sum becomes (0, 1, 0) here.
        Vector3f v = NormalizeRobust(accumV[i]);
        Vector3f u = accumU[i];
        // A sum shorter than 0.01 has no reliable direction, so U is rebuilt: V (0, 1, 0) and
        // normal (0, 0, 1) give (1, 0, 0).
        if (Dot(u, u) < 0.0001f)
            u = Cross(v, n);
        u = NormalizeRobust(u);
        outFrames[i].SetColumnsFromAxes(u, v, n);
    }
}

void ComputeTangentFrames(const Vector3f* positions, const Vector2f* uvs, const Vector3f* normals, Matrix3x3f* outFrames,
                          int vertexCount, const UInt32* triangles, int triangleCount)
{
    ComputeTangentFramesImpl(positions, uvs, normals, outFrames, vertexCount, triangles, triangleCount);
}

void ComputeTangentFrames(const Vector3f* positions, const Vector2f* uvs, const Vector3f* normals, Matrix3x3f* outFrames,
                          int vertexCount, const UInt16* triangles, int triangleCount)
{
    ComputeTangentFramesImpl(positions, uvs, normals, outFrames, vertexCount, triangles, triangleCount);
}
