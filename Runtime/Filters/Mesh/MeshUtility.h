#pragma once
// Plain-array geometry helpers behind the mesh operations: smooth vertex normals from a
// triangle list, and reading triangle strips.
//
// Strip rules: position k (0 .. n-3) covers s[k], s[k+1], s[k+2]; a position with two equal
// indices is degenerate and yields no triangle; even positions give (s[k], s[k+1], s[k+2]),
// odd ones (s[k+1], s[k], s[k+2]) so that every triangle keeps the first one's winding. The
// parity counts degenerate positions too.
#include <vector>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"

// Per-vertex normal and tangent frame, 28 bytes: normal, tangent, handedness.
struct Tangent
{
    Vector3f normal;
    Vector3f tangent;
    float handedness;
};
static_assert(sizeof(Tangent) == 28, "Tangent records are stored and fed as 28 packed bytes");

struct Face
{
    UInt16 v1, v2, v3;
};

// Zeroes 'vertexCount' records, adds every triangle's unnormalised face normal (so larger
// triangles weigh more) to its three vertices, then normalises. Normals that sum to zero
// stay zero; tangents and handedness are left zero. Every index must be below vertexCount.
void CalculateNormals(const Vector3f* positions, const SInt32* triangles, int vertexCount, int triangleCount,
                      Tangent* out);

int CountStripTriangles16(const UInt16* strip, int indexCount);
int CountStripTriangles32(const UInt32* strip, int indexCount);

// Append the strip's triangles as a list (the output reserves three indices per strip index).
void ConvertStripToTriangles(const UInt16* strip, int indexCount, std::vector<SInt32>& out);
void ConvertStripToTriangles32(const UInt32* strip, int indexCount, std::vector<SInt32>& out);
void ConvertStripToFaces(const UInt16* strip, int indexCount, std::vector<Face>& out);

// Walks the non-degenerate triangles of a 16-bit strip:
//     StripTriangleIterator it(strip, count);
//     while (it.Next()) { it.GetTriangle(a, b, c); }
class StripTriangleIterator
{
public:
    StripTriangleIterator(const UInt16* strip, int indexCount)
        : m_Strip(strip), m_IndexCount(indexCount), m_Position(-1), m_Delivered(0)
    {
    }
    // Moves to the next non-degenerate position; false when none is left.
    bool Next();
    void GetTriangle(int& a, int& b, int& c) const;
    int GetDeliveredCount() const { return m_Delivered; }

private:
    const UInt16* m_Strip;
    int m_IndexCount;
    SInt32 m_Position;
    SInt32 m_Delivered;
};
