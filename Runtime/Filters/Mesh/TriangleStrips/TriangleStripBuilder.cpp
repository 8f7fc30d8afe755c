/*
 * Turns a triangle list into strips in two stages. Init builds an edge table that links triangles
 * sharing an edge, and Compute then walks those links greedily until every triangle is in a strip.
 * Each start triangle is tried from its three edges, forward and backward, and the longest strip
 * is stored. Strips can finally be joined into one with repeated vertices. Init must succeed
 * before Compute, and the result points into buffers the builder owns.
 */
#include "Runtime/Filters/Mesh/TriangleStrips/TriangleStripBuilder.h"

#include <algorithm>

#include "Runtime/Filters/Mesh/TriangleStrips/ChunkedByteArray.h"
#include "Runtime/Filters/Mesh/TriangleStrips/RadixSorter.h"

namespace
{
const SInt32 kArrayCellCapacity = 4096;

// Whether the triangle's corners run from a to b.
bool RunsFrom(const AdjacentTriangle& triangle, UInt32 a, UInt32 b)
{
    // The test is cyclic: a triangle 5, 7, 9 runs from 5 to 7, 7 to 9 and 9 to 5, but not from 7
    // to 5.
    const UInt32* v = triangle.vertex;
    return (v[0] == a && v[1] == b) || (v[1] == a && v[2] == b) || (v[2] == a && v[0] == b);
}
} // namespace

// ---- edge table ----

bool EdgeAdjacencyTable::Init(const UInt16* indices16, const UInt32* indices32, UInt32 triangleCount)
{
    m_Triangles.clear();
    m_EdgeSmaller.clear();
    m_EdgeLarger.clear();
    // The edge walk starts at the first sorted edge: there must be one.
    if (triangleCount == 0 || triangleCount > kMaxTriangles || (indices16 == nullptr && indices32 == nullptr))
        return false;
    m_Triangles.reserve(triangleCount);
    m_EdgeSmaller.reserve((size_t)triangleCount * 3);
    m_EdgeLarger.reserve((size_t)triangleCount * 3);
    for (size_t t = 0; t < triangleCount; t++)
    {
        // The 16-bit indices win when both arrays are given.
        if (indices16 != nullptr)
            AddTriangle(indices16[t * 3], indices16[t * 3 + 1], indices16[t * 3 + 2]);
        else
            AddTriangle(indices32[t * 3], indices32[t * 3 + 1], indices32[t * 3 + 2]);
    }
    return CreateDatabase();
}

// Each triangle adds its edges in a fixed order, so edge number / 3 gives the triangle back.
// Storing the smaller vertex first makes the edge equal for both neighbours: triangles (0,1,2) and
// (2,1,3) both add (1,2), as edges 2 and 3.
void EdgeAdjacencyTable::AddTriangle(UInt32 a, UInt32 b, UInt32 c)
{
    m_Triangles.push_back({{a, b, c}, {kNoLink, kNoLink, kNoLink}});
    m_EdgeSmaller.insert(m_EdgeSmaller.end(), {std::min(a, b), std::min(a, c), std::min(b, c)});
    m_EdgeLarger.insert(m_EdgeLarger.end(), {std::max(a, b), std::max(a, c), std::max(b, c)});
}

bool EdgeAdjacencyTable::CreateDatabase()
{
    const UInt32 count = (UInt32)m_EdgeSmaller.size();
    bool ok = count > 0 && m_EdgeLarger.size() == count && count / 3 == m_Triangles.size();
    if (ok)
    {
        // Chained stable sorts: by larger vertex, then smaller vertex, then triangle. The
        // edges are in triangle order already, the plain order a new sorter starts from.
        RadixSorter sorter;
        sorter.Sort(m_EdgeSmaller.data(), count, true);
        const UInt32* ranks = sorter.Sort(m_EdgeLarger.data(), count, true).GetRanks();

        for (UInt32 i = 0; i < count && ok;)
        {
            const UInt32 first = ranks[i];
            const UInt32 smaller = m_EdgeSmaller[first], larger = m_EdgeLarger[first];
            UInt32 end = i + 1;
            // After sorting, equal edges lie side by side, so one walk over the runs finds every
            // shared edge.
            while (end < count && m_EdgeSmaller[ranks[end]] == smaller && m_EdgeLarger[ranks[end]] == larger)
                end++;
            // A run of one is a border edge and keeps kNoLink.
            if (end - i == 2)
                ok = UpdateLink(first / 3, ranks[i + 1] / 3, smaller, larger);
            else if (end - i > 2)
                ok = false; // an edge shared by three or more triangles
            i = end;
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<UInt32>().swap(m_EdgeSmaller);
    std::vector<UInt32>().swap(m_EdgeLarger);
    return ok;
}

bool EdgeAdjacencyTable::UpdateLink(UInt32 first, UInt32 second, UInt32 a, UInt32 b)
{
    if (first >= m_Triangles.size() || second >= m_Triangles.size())
        return false;
    const UInt8 e1 = FindEdge(first, a, b);
    const UInt8 e2 = FindEdge(second, a, b);
    if (e1 == kNoEdge || e2 == kNoEdge)
        return false;
    // The low 30 bits hold the neighbour and the top two its edge number there: triangle 5 across
    // its edge 2 is 0x80000005.
    m_Triangles[first].link[e1] = second | (UInt32)e2 << 30;
    m_Triangles[second].link[e2] = first | (UInt32)e1 << 30;
    return true;
}

// Edges are numbered as AddTriangle adds them: 0 joins corners 0 and 1, 1 joins corners 0 and 2, 2
// joins corners 1 and 2. The direction does not matter.
UInt8 EdgeAdjacencyTable::FindEdge(UInt32 triangle, UInt32 a, UInt32 b) const
{
    const UInt32* v = m_Triangles[triangle].vertex;
    auto joins = [a, b](UInt32 x, UInt32 y) { return (x == a && y == b) || (x == b && y == a); };
    if (joins(v[0], v[1]))
        return 0;
    if (joins(v[0], v[2]))
        return 1;
    if (joins(v[1], v[2]))
        return 2;
    return kNoEdge;
}

UInt32 EdgeAdjacencyTable::OppositeVertex(UInt32 triangle, UInt32 a, UInt32 b) const
{
    const UInt32* v = m_Triangles[triangle].vertex;
    switch (FindEdge(triangle, a, b))
    {
    case 0:
        return v[2];
    case 1:
        return v[1];
    case 2:
        return v[0];
    default:
        return kNoLink;
    }
}

// ---- strip builder ----

TriangleStripBuilder::TriangleStripBuilder() = default;
TriangleStripBuilder::~TriangleStripBuilder() = default;

// Old state is dropped first, so after a failed Init there is no table and Compute returns false.
// This also ends the life of the buffers an earlier result points into.
bool TriangleStripBuilder::Init(const StripBuilderOptions& options)
{
    m_Adjacency.reset();
    m_Lengths.reset();
    m_Indices.reset();
    m_Joined.reset();
    m_StripCount = 0;
    m_JoinedLength = 0;

    auto table = std::make_unique<EdgeAdjacencyTable>();
    if (!table->Init(options.indices16, options.indices16 != nullptr ? nullptr : options.indices32,
                     options.triangleCount))
        return false;
    m_Adjacency = std::move(table);
    m_WordIndices = options.wordIndices;
    m_OneSided = options.oneSided;
    m_FewestNeighboursFirst = options.fewestNeighboursFirst;
    m_ConnectAllStrips = options.connectAllStrips;
    return true;
}

void TriangleStripBuilder::StoreIndex(ChunkedByteArray& array, UInt32 index) const
{
    // With word indices only the low 16 bits are kept, so the indices must not exceed 65535.
    if (m_WordIndices)
        array.Store((UInt16)index);
    else
        array.Store(index);
}

// Raising the number makes the marks of earlier walks stale without clearing the array. Before it
// would collide with kInStrip, temporary marks are reset and counting restarts at 1; triangles
// already in strips keep their mark.
void TriangleStripBuilder::NewEpoch()
{
    if (++m_Epoch == kInStrip)
    {
        for (UInt32& visit : m_Visit)
            if (visit != kInStrip)
                visit = 0;
        m_Epoch = 1;
    }
}

// Returns the vertex count, the triangles walked plus two; without buffers it only measures. For
// triangles (0,1,2) and (2,1,3) entered by 0, 1, the opposite vertex is 2, edge (1,2) leads to the
// second triangle, and the strip is 0, 1, 2, 3.
UInt32 TriangleStripBuilder::TrackStrip(UInt32 face, UInt32 first, UInt32 second, UInt32* strip, UInt32* triangles)
{
    const EdgeAdjacencyTable& table = *m_Adjacency;
    if (strip != nullptr)
    {
        strip[0] = first;
        strip[1] = second;
    }
    UInt32 j = 2;
    for (;;)
    {
        const UInt32 third = table.OppositeVertex(face, first, second);
        if (third == EdgeAdjacencyTable::kNoLink)
            break; // a link that names a triangle without the shared edge
        if (strip != nullptr)
        {
            strip[j] = third;
            triangles[j - 2] = face;
        }
        j++;
        // The start triangle is marked too, so a walk around a closed ring ends when it comes back
        // to it.
        m_Visit[face] = m_Epoch;
        const UInt8 edge = table.FindEdge(face, second, third);
        if (edge == EdgeAdjacencyTable::kNoEdge)
            break;
        const UInt32 link = table.GetTriangle(face).link[edge];
        if (link == EdgeAdjacencyTable::kNoLink)
            break;
        const UInt32 next = link & EdgeAdjacencyTable::kTriangleMask;
        if (next >= table.GetTriangleCount() || IsTaken(next))
            break;
        // A strip draws neighbours with opposite windings along their shared edge; a
        // neighbour wound the other way round (a flipped triangle) would come out reversed.
        if (m_OneSided &&
            (RunsFrom(table.GetTriangle(face), second, third) ? !RunsFrom(table.GetTriangle(next), third, second)
                                                              : !RunsFrom(table.GetTriangle(next), second, third)))
            break;
        face = next;
        first = second;
        second = third;
    }
    return j;
}

UInt32 TriangleStripBuilder::TrackBothWays(UInt32 face, UInt32 first, UInt32 second, UInt32& forward,
                                           UInt32* strip, UInt32* triangles)
{
    // One epoch covers both walks, so the second cannot take triangles of the first. It may still
    // re-enter the start triangle, since TrackStrip tests only the next one.
    NewEpoch();
    const UInt32 j = TrackStrip(face, first, second, strip, triangles);
    forward = j;
    // Back across the start edge from the start triangle, whose far vertex is where the
    // reversed forward part ends: the walk re-enters it (rewriting what is there) and goes
    // on away from the forward part.
    const UInt32 third = m_Adjacency->OppositeVertex(face, first, second);
    if (strip != nullptr)
    {
        std::reverse(strip, strip + j);
        std::reverse(triangles, triangles + (j - 2));
        // The start triangle's three vertices are in both counts, hence the 3: a forward part of 5
        // and a backward walk of 4 give 6 vertices, or 4 triangles. The start triangle sits at j -
        // 3 in both reversed arrays.
        return j - 3 + TrackStrip(face, third, second, strip + (j - 3), triangles + (j - 3));
    }
    return j - 3 + TrackStrip(face, third, second, nullptr, nullptr);
}

UInt32 TriangleStripBuilder::ComputeBestStrip(UInt32 face)
{
    const UInt32* v = m_Adjacency->GetTriangle(face).vertex;
    // The three edges, each in the direction of the triangle's winding.
    const UInt32 starts[3][2] = {{v[0], v[1]}, {v[2], v[0]}, {v[1], v[2]}};
    // Measure the three candidates, then walk the longest again into the buffers: the same
    // walk visits the same triangles.
    UInt32 forward = 0, length[3];
    for (int s = 0; s < 3; s++)
        length[s] = TrackBothWays(face, starts[s][0], starts[s][1], forward, nullptr, nullptr);
    int best = 0;
    if (length[1] > length[best])
        best = 1;
    if (length[2] > length[best])
        best = 2;
    UInt32* strip = m_StripBuffer.get();
    const UInt32 count = TrackBothWays(face, starts[best][0], starts[best][1], forward, strip, m_TriangleBuffer.get());
    const UInt32 n = count - 2;
    // These marks outlast the epochs, so no later strip takes the same triangles.
    for (UInt32 i = 0; i < n; i++)
        m_Visit[m_TriangleBuffer[i]] = kInStrip;

    UInt32 stored = count;
    bool repeatFirst = false;
    // An odd forward length puts the start triangle at an even position read backwards.
    if (m_OneSided && (forward & 1) != 0)
    {
        // Here the strip has one or two triangles, and swapping the middle vertices reverses their
        // winding: a b c d draws abc and bcd, a c b d draws acb and cbd.
        if (count <= 4)
            std::swap(strip[1], strip[2]);
        else
        {
            // Reversing flips every triangle when the count is odd; an even count also needs
            // its parity moved by one repeated vertex.
            std::reverse(strip, strip + count);
            // After the reversal the start triangle is at position count - forward, which must be
            // even. With 6 vertices and a forward length of 5 it is at 1, and the repeated vertex
            // moves it to 2.
            repeatFirst = ((count - forward) & 1) != 0;
        }
    }
    if (repeatFirst)
    {
        StoreIndex(*m_Indices, strip[0]);
        stored++;
    }
    for (UInt32 i = 0; i < count; i++)
        StoreIndex(*m_Indices, strip[i]);
    // The stored length includes the repeated vertex, so the lengths add up to the number of
    // indices.
    m_Lengths->Store(stored);
    return n;
}

// Can be called again after one Init; each call replaces the buffers that the previous result
// points into.
bool TriangleStripBuilder::Compute(StripBuilderResult& result)
{
    if (m_Adjacency == nullptr)
        return false;
    const UInt32 count = m_Adjacency->GetTriangleCount();
    m_Lengths = std::make_unique<ChunkedByteArray>(kArrayCellCapacity);
    m_Indices = std::make_unique<ChunkedByteArray>(kArrayCellCapacity);
    m_Joined.reset();
    m_JoinedLength = 0;
    // Mark 0 means not visited: NewEpoch raises the epoch to 1 before the first walk.
    m_Visit.assign(count, 0);
    m_Epoch = 0;
    m_StripBuffer.reset(new UInt32[(size_t)count + 5]);
    m_TriangleBuffer.reset(new UInt32[(size_t)count + 2]);

    std::vector<UInt32> order(count);
    if (m_FewestNeighboursFirst)
    {
        for (UInt32 t = 0; t < count; t++)
        {
            const UInt32* link = m_Adjacency->GetTriangle(t).link;
            order[t] = (link[0] != EdgeAdjacencyTable::kNoLink) + (link[1] != EdgeAdjacencyTable::kNoLink) +
                       (link[2] != EdgeAdjacencyTable::kNoLink);
        }
        RadixSorter sorter;
        // The sort is stable, so ties stay in triangle order: neighbour counts 2, 0, 1 give the
        // order 1, 2, 0.
        const UInt32* ranks = sorter.Sort(order.data(), count, true).GetRanks();
        order.assign(ranks, ranks + count);
    }
    else
        for (UInt32 t = 0; t < count; t++)
            order[t] = t;

    m_StripCount = 0;
    UInt32 done = 0, cursor = 0;
    while (done < count)
    {
        // The cursor never needs to go back, because a triangle in a strip stays there. Each round
        // places at least its start triangle, so the loop ends.
        while (cursor < count && m_Visit[order[cursor]] == kInStrip)
            cursor++;
        if (cursor == count)
            break;
        done += ComputeBestStrip(order[cursor]);
        m_StripCount++;
    }

    std::vector<UInt32>().swap(m_Visit);
    m_StripBuffer.reset();
    m_TriangleBuffer.reset();
    result.stripCount = m_StripCount;
    // No value straddles two cells, so the joined bytes read as a plain array of 32-bit lengths.
    result.stripLengths = reinterpret_cast<const UInt32*>(m_Lengths->Collapse());
    result.stripIndices = m_Indices->Collapse();
    if (m_ConnectAllStrips)
        ConnectAllStrips(result);
    return true;
}

void TriangleStripBuilder::ConnectAllStrips(StripBuilderResult& result)
{
    m_Joined = std::make_unique<ChunkedByteArray>(kArrayCellCapacity);
    const UInt32 strips = result.stripCount;
    // Working copies, because the loop below may shorten the next strip by its leading vertex.
    std::vector<UInt32> begin(strips), length(strips);
    UInt32 position = 0;
    for (UInt32 s = 0; s < strips; s++)
    {
        begin[s] = position;
        length[s] = result.stripLengths[s];
        position += length[s];
    }
    auto index = [this, &result](UInt32 at) -> UInt32 {
        return m_WordIndices ? static_cast<const UInt16*>(result.stripIndices)[at]
                             : static_cast<const UInt32*>(result.stripIndices)[at];
    };

    UInt32 total = 0;
    for (UInt32 s = 0; s < strips; s++)
    {
        for (UInt32 i = 0; i < length[s]; i++)
            StoreIndex(*m_Joined, index(begin[s] + i));
        total += length[s];
        if (s + 1 == strips || length[s] == 0)
            continue;
        const UInt32 next = s + 1;
        // Repeating the last vertex and the next first one makes triangles without area: a b c and
        // d e f become a b c c d d e f. If one-sided, the total after the bridge is 5, so d is
        // repeated once more and the second strip starts at position 6.
        StoreIndex(*m_Joined, index(begin[s] + length[s] - 1));
        StoreIndex(*m_Joined, index(begin[next]));
        total += 2;
        if (m_OneSided && (total & 1) != 0)
        {
            // The next strip would start on the wrong parity: drop its leading repeated
            // vertex when it has one, else repeat its first vertex once more.
            if (length[next] >= 2 && index(begin[next]) == index(begin[next] + 1))
            {
                begin[next]++;
                length[next]--;
            }
            else
            {
                StoreIndex(*m_Joined, index(begin[next]));
                total++;
            }
        }
    }
    m_JoinedLength = total;
    result.stripCount = 1;
    // The result points at this member, so the length lives as long as the builder keeps it.
    result.stripLengths = &m_JoinedLength;
    result.stripIndices = m_Joined->Collapse();
}
