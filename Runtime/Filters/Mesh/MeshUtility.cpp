/*
 * Computes smooth normals and reads triangle strips. The strip functions share templates for both
 * index widths, and the public ones just pick the width. StripTriangleIterator follows the same
 * rules for callers that want one triangle at a time, but has its own winding code, so a change to
 * the winding has to be made in both places.
 */
#include "Runtime/Filters/Mesh/MeshUtility.h"

#include <cstring>

namespace
{
// Compares indices, not positions: two vertices at one place still count as different.
template <class Index> bool IsDegenerate(Index a, Index b, Index c)
{
    return a == b || b == c || a == c;
}

template <class Index> int CountStripTriangles(const Index* strip, int indexCount)
{
    int count = 0;
    for (int k = 0; k + 2 < indexCount; k++)
        if (!IsDegenerate(strip[k], strip[k + 1], strip[k + 2]))
            count++;
    return count;
}

template <class Index, class Emit> void ForEachStripTriangle(const Index* strip, int indexCount, Emit emit)
{
    for (int k = 0; k + 2 < indexCount; k++)
    {
        const Index a = strip[k], b = strip[k + 1], c = strip[k + 2];
        if (IsDegenerate(a, b, c))
            continue;
        // The strip 0,1,2,2,3,4 yields (0,1,2) at k = 0 and, after two degenerate positions,
        // (3,2,4) at k = 3.
        if ((k & 1) == 0)
            emit(a, b, c);
        else
            emit(b, a, c);
    }
}

template <class Index> void StripToTriangles(const Index* strip, int indexCount, std::vector<SInt32>& out)
{
    if (indexCount <= 0)
        return;
    // At most indexCount - 2 triangles follow, so the appends below do not reallocate.
    out.reserve(out.size() + (size_t)indexCount * 3);
    ForEachStripTriangle(strip, indexCount, [&out](Index a, Index b, Index c) {
        out.push_back((SInt32)a);
        out.push_back((SInt32)b);
        out.push_back((SInt32)c);
    });
}
} // namespace

void CalculateNormals(const Vector3f* positions, const SInt32* triangles, int vertexCount, int triangleCount,
                      Tangent* out)
{
    if (vertexCount <= 0)
        return;
    std::memset(static_cast<void*>(out), 0, sizeof(Tangent) * (size_t)vertexCount);
    for (int t = 0; t < triangleCount; t++)
    {
        const SInt32 i0 = triangles[t * 3], i1 = triangles[t * 3 + 1], i2 = triangles[t * 3 + 2];
        const Vector3f& p0 = positions[i0];
        // The length is twice the triangle's area: legs of 2 along x and y give (0,0,4), legs of 1
        // give (0,0,1).
        const Vector3f n = Cross(positions[i1] - p0, positions[i2] - p0);
        out[i0].normal += n;
        out[i1].normal += n;
        out[i2].normal += n;
    }
    for (int v = 0; v < vertexCount; v++)
    {
        const float sqr = SqrMagnitude(out[v].normal);
        // A vertex that no triangle uses still has a zero sum here, and normalising it would
        // divide by zero.
        if (sqr != 0.0f)
            out[v].normal /= std::sqrt(sqr);
    }
}

int CountStripTriangles16(const UInt16* strip, int indexCount)
{
    return CountStripTriangles(strip, indexCount);
}

int CountStripTriangles32(const UInt32* strip, int indexCount)
{
    return CountStripTriangles(strip, indexCount);
}

void ConvertStripToTriangles(const UInt16* strip, int indexCount, std::vector<SInt32>& out)
{
    StripToTriangles(strip, indexCount, out);
}

void ConvertStripToTriangles32(const UInt32* strip, int indexCount, std::vector<SInt32>& out)
{
    StripToTriangles(strip, indexCount, out);
}

void ConvertStripToFaces(const UInt16* strip, int indexCount, std::vector<Face>& out)
{
    if (indexCount <= 0)
        return;
    out.reserve(out.size() + (size_t)indexCount);
    ForEachStripTriangle(strip, indexCount, [&out](UInt16 a, UInt16 b, UInt16 c) { out.push_back(Face{a, b, c}); });
}

bool StripTriangleIterator::Next()
{
    for (;;)
    {
        m_Position++;
        if (m_Position + 2 >= m_IndexCount)
        {
            // Parked at the end, so a further call fails again instead of running on.
            m_Position = m_IndexCount;
            return false;
        }
        if (!IsDegenerate(m_Strip[m_Position], m_Strip[m_Position + 1], m_Strip[m_Position + 2]))
        {
            m_Delivered++;
            return true;
        }
    }
}

// Needs a Next() that returned true. It does not move, so repeated calls give the same triangle.
void StripTriangleIterator::GetTriangle(int& a, int& b, int& c) const
{
    const UInt16* s = m_Strip + m_Position;
    if ((m_Position & 1) == 0)
    {
        a = s[0];
        b = s[1];
    }
    else
    {
        a = s[1];
        b = s[0];
    }
    c = s[2];
}
