#pragma once
// Turns an indexed triangle list into triangle strips. An edge table links every triangle
// to the triangles across its edges; strips then start at triangles not yet in a strip
// (the least connected first, on request), walk across neighbours both ways from each of
// the start triangle's edges and keep the longest walk. Optionally the winding of every
// triangle is kept (one-sided) and all strips are joined into one by repeated vertices.
// Strips are read with the alternating rule of MeshUtility.h.
#include <memory>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class ChunkedByteArray;

// One triangle of the edge table. Edge 0 is (vertex0, vertex1), edge 1 (vertex0, vertex2),
// edge 2 (vertex1, vertex2). A link is kNoLink or the neighbour's index in its low 30 bits
// with the number of the shared edge inside the neighbour in its top 2 bits.
struct AdjacentTriangle
{
    UInt32 vertex[3];
    UInt32 link[3];
};

class EdgeAdjacencyTable
{
public:
    enum : UInt32
    {
        kNoLink = 0xFFFFFFFFu,
        kTriangleMask = 0x3FFFFFFFu,
        kMaxTriangles = 0x40000000u,
    };
    enum : UInt8
    {
        kNoEdge = 255
    };

    // Every triangle from indices16 when given, else indices32, then the links. False when
    // an edge is shared by three or more triangles, a link cannot be made, or there is no
    // triangle at all.
    bool Init(const UInt16* indices16, const UInt32* indices32, UInt32 triangleCount);

    void AddTriangle(UInt32 a, UInt32 b, UInt32 c);
    bool CreateDatabase();
    // Links two triangles across their shared edge (a, b); false when either lacks it.
    bool UpdateLink(UInt32 first, UInt32 second, UInt32 a, UInt32 b);

    // The number of the triangle's edge joining a and b in either order, or kNoEdge.
    UInt8 FindEdge(UInt32 triangle, UInt32 a, UInt32 b) const;
    // The triangle's vertex off the edge (a, b), or kNoLink when (a, b) is none of its edges.
    UInt32 OppositeVertex(UInt32 triangle, UInt32 a, UInt32 b) const;

    UInt32 GetTriangleCount() const { return (UInt32)m_Triangles.size(); }
    const AdjacentTriangle& GetTriangle(UInt32 index) const { return m_Triangles[index]; }
    std::vector<AdjacentTriangle>& GetTrianglesForWriting() { return m_Triangles; }

private:
    std::vector<AdjacentTriangle> m_Triangles;
    // Only while the links are built: the smaller and larger vertex of every edge, three per
    // triangle in triangle order (so edge e belongs to triangle e / 3).
    std::vector<UInt32> m_EdgeSmaller;
    std::vector<UInt32> m_EdgeLarger;
};

struct StripBuilderOptions
{
    UInt32 triangleCount = 0;
    const UInt32* indices32 = nullptr;
    // Used instead of indices32 when given.
    const UInt16* indices16 = nullptr;
    // Strip indices as UInt16 instead of UInt32.
    bool wordIndices = false;
    // Keep the winding of every triangle.
    bool oneSided = false;
    // Start strips at the triangles with the fewest neighbours first.
    bool fewestNeighboursFirst = false;
    // Join all strips into one.
    bool connectAllStrips = false;
};

// Owned by the builder; valid until it is destroyed or initialised again.
struct StripBuilderResult
{
    UInt32 stripCount = 0;
    // One vertex count per strip.
    const UInt32* stripLengths = nullptr;
    // The strips' vertex indices one after the other, UInt16 or UInt32 per wordIndices.
    const void* stripIndices = nullptr;
};

class TriangleStripBuilder
{
public:
    TriangleStripBuilder();
    ~TriangleStripBuilder();
    TriangleStripBuilder(const TriangleStripBuilder&) = delete;
    TriangleStripBuilder& operator=(const TriangleStripBuilder&) = delete;

    // Builds the edge table; false when it cannot be built (nothing is reported).
    bool Init(const StripBuilderOptions& options);
    // False when Init has not succeeded.
    bool Compute(StripBuilderResult& result);

    const EdgeAdjacencyTable* GetAdjacency() const { return m_Adjacency.get(); }

private:
    // One walk from triangle `face` entering across (first, second); returns the vertex
    // count (first and second included). With buffers, writes the strip's vertices from
    // strip[0] and its triangles from triangles[0]. It stops at a border, at a neighbour
    // wound the other way (one-sided), and at a triangle in a strip or visited in this epoch.
    UInt32 TrackStrip(UInt32 face, UInt32 first, UInt32 second, UInt32* strip, UInt32* triangles);
    // A walk forward from the start edge, reversed, then on backwards across the start edge;
    // returns the vertex count and the forward part's in `forward`.
    UInt32 TrackBothWays(UInt32 face, UInt32 first, UInt32 second, UInt32& forward, UInt32* strip,
                         UInt32* triangles);
    UInt32 ComputeBestStrip(UInt32 face);
    void ConnectAllStrips(StripBuilderResult& result);
    void StoreIndex(ChunkedByteArray& array, UInt32 index) const;
    void NewEpoch();
    bool IsTaken(UInt32 face) const { return m_Visit[face] == m_Epoch || m_Visit[face] == kInStrip; }

    enum : UInt32
    {
        kInStrip = 0xFFFFFFFFu
    };

    std::unique_ptr<EdgeAdjacencyTable> m_Adjacency;
    // Per triangle, only during Compute: kInStrip once it is in a strip, else the epoch of the
    // last walk that visited it. Marking visits instead of copying the marks, and walking the
    // three candidate strips without writing them, keeps the build linear in the triangles.
    std::vector<UInt32> m_Visit;
    UInt32 m_Epoch = 0;
    std::unique_ptr<UInt32[]> m_StripBuffer;
    std::unique_ptr<UInt32[]> m_TriangleBuffer;

    UInt32 m_StripCount = 0;
    std::unique_ptr<ChunkedByteArray> m_Lengths;
    std::unique_ptr<ChunkedByteArray> m_Indices;
    UInt32 m_JoinedLength = 0;
    std::unique_ptr<ChunkedByteArray> m_Joined;

    bool m_WordIndices = false;
    bool m_OneSided = false;
    bool m_FewestNeighboursFirst = false;
    bool m_ConnectAllStrips = false;
};

