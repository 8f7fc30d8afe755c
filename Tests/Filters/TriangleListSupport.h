#pragma once
// Triangle lists for the strip and optimisation tests and benchmark: grids of quads, as lists
// and as a mesh read from its stored form with 32-bit indices (a 256 x 256 grid has more
// vertices than the vertex setter takes), and the comparison of the triangles lists draw.
#include <algorithm>
#include <array>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/Filters/MeshTestSupport.h"

namespace meshtest
{
// Each triangle turned to start at its smallest index (which keeps its winding), sorted;
// triangles with a repeated index draw nothing and are left out. Equal for two lists that
// draw the same triangles facing the same way.
template <class Index> std::vector<std::array<Index, 3>> CanonicalTriangles(const std::vector<Index>& list)
{
    std::vector<std::array<Index, 3>> out;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
    {
        std::array<Index, 3> t = {list[i], list[i + 1], list[i + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The triangles of `columns` x `rows` quads over their corners numbered row by row: (a, c, b)
// and (b, c, d) for the corners a, b of a row and c, d above them. With `flipEvery`, every
// such triangle is wound the other way round.
inline std::vector<UInt32> GridTriangles(int columns, int rows, int flipEvery = 0)
{
    std::vector<UInt32> triangles;
    triangles.reserve((size_t)columns * (size_t)rows * 6);
    const UInt32 row = (UInt32)columns + 1;
    int n = 0;
    for (UInt32 y = 0; y < (UInt32)rows; y++)
        for (UInt32 x = 0; x < (UInt32)columns; x++)
        {
            const UInt32 a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            const UInt32 pair[2][3] = {{a, c, b}, {b, c, d}};
            for (const UInt32* t : pair)
            {
                const bool flip = flipEvery > 0 && ++n % flipEvery == 0;
                triangles.insert(triangles.end(), {t[0], flip ? t[2] : t[1], flip ? t[1] : t[2]});
            }
        }
    return triangles;
}

// The grid as a mesh in the xy plane, one unit per cell from `origin`, with vertex colours
// that differ between neighbouring vertices.
inline void ReadGridMesh(Mesh& mesh, int cells, const Vector3f& origin, int flipEvery = 0)
{
    MeshBlob blob;
    blob.use16BitIndices = 0;
    const int row = cells + 1;
    for (int y = 0; y < row; y++)
        for (int x = 0; x < row; x++)
        {
            blob.vertices.push_back(origin + Vector3f((float)x, (float)y, 0.0f));
            blob.colors.push_back({(UInt8)(x * 37), (UInt8)(y * 59), (UInt8)((x + y) * 17 + 64), 255});
        }
    const std::vector<UInt32> triangles = GridTriangles(cells, cells, flipEvery);
    ByteBuilder indices;
    indices.bytes.reserve(triangles.size() * 4);
    for (UInt32 v : triangles)
        indices.U32(v);
    blob.indexBytes = indices.bytes;
    blob.subMeshes = {{0, (UInt32)triangles.size(), 0, (UInt32)triangles.size() / 3}};
    ReadBlob(mesh, blob.Build(false), false);
}
} // namespace meshtest
