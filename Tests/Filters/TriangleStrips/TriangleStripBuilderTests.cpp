// The triangle strip builder: exact strips for the smallest lists, every triangle kept
// exactly once with its winding over a table of meshes (joined or not), the edge table's
// refusals, 16-bit input and output, and a builder used again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/MeshUtility.h"
#include "Runtime/Filters/Mesh/TriangleStrips/TriangleStripBuilder.h"
#include "Tests/Filters/TriangleListSupport.h"

namespace
{
using meshtest::CanonicalTriangles;
using meshtest::GridTriangles;
using Triangles = std::vector<std::array<UInt32, 3>>;

// The triangles a strip draws, read with the alternating rule.
std::vector<UInt32> StripTriangles(const UInt32* strip, UInt32 count)
{
    std::vector<SInt32> list;
    ConvertStripToTriangles32(strip, (int)count, list);
    return std::vector<UInt32>(list.begin(), list.end());
}

struct Strips
{
    std::vector<std::vector<UInt32>> strips;
    std::vector<UInt32> All() const
    {
        std::vector<UInt32> all;
        for (const auto& s : strips)
        {
            const std::vector<UInt32> t = StripTriangles(s.data(), (UInt32)s.size());
            all.insert(all.end(), t.begin(), t.end());
        }
        return all;
    }
};

StripBuilderOptions Options(const std::vector<UInt32>& list, bool connect, bool oneSided = true)
{
    StripBuilderOptions options;
    options.triangleCount = (UInt32)(list.size() / 3);
    options.indices32 = list.data();
    options.oneSided = oneSided;
    options.fewestNeighboursFirst = true;
    options.connectAllStrips = connect;
    return options;
}

Strips Copy(const StripBuilderResult& result, bool wordIndices = false)
{
    Strips out;
    UInt32 at = 0;
    for (UInt32 s = 0; s < result.stripCount; s++)
    {
        std::vector<UInt32> strip;
        for (UInt32 i = 0; i < result.stripLengths[s]; i++, at++)
            strip.push_back(wordIndices ? static_cast<const UInt16*>(result.stripIndices)[at]
                                        : static_cast<const UInt32*>(result.stripIndices)[at]);
        out.strips.push_back(strip);
    }
    return out;
}

bool Build(const StripBuilderOptions& options, Strips& out)
{
    TriangleStripBuilder builder;
    StripBuilderResult result;
    if (!builder.Init(options) || !builder.Compute(result))
        return false;
    out = Copy(result, options.wordIndices);
    return true;
}

// Quads (a, b, c, d) as the triangles (a, b, c) and (a, c, d).
void AddQuad(std::vector<UInt32>& list, UInt32 a, UInt32 b, UInt32 c, UInt32 d)
{
    list.insert(list.end(), {a, b, c, a, c, d});
}

// Every n-th triangle left out.
std::vector<UInt32> WithHoles(const std::vector<UInt32>& list, size_t every)
{
    std::vector<UInt32> out;
    for (size_t t = 0; t * 3 < list.size(); t++)
        if ((t + 1) % every != 0)
            out.insert(out.end(), list.begin() + (std::ptrdiff_t)(t * 3), list.begin() + (std::ptrdiff_t)(t * 3 + 3));
    return out;
}

// A closed box over eight shared corners, every face wound the same way seen from outside.
std::vector<UInt32> Box()
{
    std::vector<UInt32> list;
    AddQuad(list, 0, 2, 3, 1);
    AddQuad(list, 4, 5, 7, 6);
    AddQuad(list, 0, 4, 6, 2);
    AddQuad(list, 1, 3, 7, 5);
    AddQuad(list, 0, 1, 5, 4);
    AddQuad(list, 2, 6, 7, 3);
    return list;
}

std::vector<UInt32> Fan(UInt32 spokes)
{
    std::vector<UInt32> list;
    for (UInt32 i = 0; i < spokes; i++)
        list.insert(list.end(), {0, 1 + i, 1 + (i + 1) % spokes});
    return list;
}

struct MeshCase
{
    std::string name;
    std::vector<UInt32> list;
    int strips; // strips before joining; -1: not checked
};

std::vector<MeshCase> MeshCases()
{
    return {
        {"one triangle", {4, 7, 9}, 1},
        {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}, 1},
        {"a row of quads", GridTriangles(6, 1), 1},
        {"a grid", GridTriangles(7, 5), -1},
        {"a grid with holes", WithHoles(GridTriangles(9, 9), 5), -1},
        {"a fan", Fan(7), -1},
        {"a closed box", Box(), -1},
        {"three separate triangles", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 3},
        {"a degenerate triangle beside a quad", {0, 1, 2, 2, 1, 3, 4, 4, 5}, 2},
        // Shared edge (1, 2) running the same way in both: a strip cannot hold both.
        {"a flipped neighbour", {0, 1, 2, 1, 2, 3}, 2},
        {"flipped triangles inside a grid", GridTriangles(6, 5, 7), -1},
    };
}
} // namespace

TEST(TriangleStripBuilder, SmallestListsGiveTheirExactStrips)
{
    struct Case
    {
        const char* name;
        std::vector<UInt32> list;
        std::vector<UInt32> strip;
    };
    const Case cases[] = {
        // All three start edges give 3 vertices; the first wins as (r, q, p), and its odd
        // forward length swaps the last two back into the input's winding.
        {"one triangle (p, q, r)", {4, 7, 9}, {9, 4, 7}},
        {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Strips got;
        ASSERT_TRUE(Build(Options(c.list, false), got));
        ASSERT_EQ(got.strips.size(), 1u);
        EXPECT_EQ(got.strips[0], c.strip);
    }
}

TEST(TriangleStripBuilder, EveryTriangleIsDrawnOnceWithItsWinding)
{
    for (const MeshCase& c : MeshCases())
    {
        SCOPED_TRACE(c.name);
        const Triangles want = CanonicalTriangles(c.list);

        Strips separate;
        ASSERT_TRUE(Build(Options(c.list, false), separate));
        EXPECT_EQ(CanonicalTriangles(separate.All()), want);
        if (c.strips >= 0)
        {
            EXPECT_EQ((int)separate.strips.size(), c.strips);
        }

        Strips joined;
        ASSERT_TRUE(Build(Options(c.list, true), joined));
        ASSERT_EQ(joined.strips.size(), 1u);
        EXPECT_EQ(CanonicalTriangles(joined.All()), want);
        // The joined strip is the strips one after the other, two repeated vertices per join
        // and at most one more per join for the parity.
        size_t sum = 0;
        for (const auto& s : separate.strips)
            sum += s.size();
        const size_t joins = separate.strips.size() - 1;
        EXPECT_GE(joined.strips[0].size(), sum + 2 * joins - joins);
        EXPECT_LE(joined.strips[0].size(), sum + 3 * joins);
    }
}

TEST(TriangleStripBuilder, TwoSidedJoinsRepeatOnlyTheJoinVertices)
{
    // Separate triangles: 3 + 2 + 3 + 2 + 3 without winding repair; with it each join that
    // ends on an odd count repeats the next strip's first vertex once more.
    const std::vector<UInt32> list = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    Strips twoSided, oneSided;
    ASSERT_TRUE(Build(Options(list, true, false), twoSided));
    ASSERT_TRUE(Build(Options(list, true, true), oneSided));
    ASSERT_EQ(twoSided.strips.size(), 1u);
    EXPECT_EQ(twoSided.strips[0].size(), 13u);
    EXPECT_EQ(oneSided.strips[0].size(), 15u);
    EXPECT_EQ(CanonicalTriangles(oneSided.All()), CanonicalTriangles(list));
    // Without winding repair every triangle is still there, facing either way.
    std::vector<UInt32> unordered = twoSided.All();
    for (size_t i = 0; i < unordered.size(); i += 3)
        std::sort(unordered.begin() + (std::ptrdiff_t)i, unordered.begin() + (std::ptrdiff_t)i + 3);
    EXPECT_EQ(CanonicalTriangles(unordered), CanonicalTriangles(list));
}

TEST(TriangleStripBuilder, RefusesListsItCannotLink)
{
    struct Case
    {
        const char* name;
        std::vector<UInt32> list;
    };
    const Case cases[] = {
        {"an edge shared by three triangles", {0, 1, 2, 1, 0, 3, 0, 1, 4}},
        {"a closed box with a fin on one edge", [] {
             std::vector<UInt32> list = Box();
             list.insert(list.end(), {0, 2, 8});
             return list;
         }()},
        {"a triangle with one index three times", {5, 5, 5}},
        {"no triangles", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TriangleStripBuilder builder;
        EXPECT_FALSE(builder.Init(Options(c.list, true)));
        EXPECT_EQ(builder.GetAdjacency(), nullptr) << "the half-built table is released";
        StripBuilderResult result;
        EXPECT_FALSE(builder.Compute(result));
    }

    // A builder that held a table loses it when initialised with a list it refuses.
    TriangleStripBuilder builder;
    const std::vector<UInt32> quad = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(builder.Init(Options(quad, true)));
    const std::vector<UInt32> fin = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    EXPECT_FALSE(builder.Init(Options(fin, true)));
    StripBuilderResult result;
    EXPECT_FALSE(builder.Compute(result));
}

TEST(TriangleStripBuilder, EdgeTableLinksNeighboursWithTheirEdgeNumbers)
{
    // (0, 1, 2) and (2, 1, 3) share (1, 2): edge 2 of the first, edge 0 of the second.
    EdgeAdjacencyTable table;
    const UInt32 list[] = {0, 1, 2, 2, 1, 3, 5, 5, 6};
    ASSERT_TRUE(table.Init(nullptr, list, 3));
    const UInt32 none = EdgeAdjacencyTable::kNoLink;
    EXPECT_EQ(table.GetTriangle(0).link[2], 1u | 0u << 30);
    EXPECT_EQ(table.GetTriangle(1).link[0], 0u | 2u << 30);
    EXPECT_EQ(table.GetTriangle(0).link[0], none);
    EXPECT_EQ(table.GetTriangle(1).link[2], none);
    // A repeated index links the triangle to itself across its repeated edge.
    EXPECT_EQ(table.GetTriangle(2).link[1], 2u | 1u << 30);

    EXPECT_EQ(table.FindEdge(1, 3, 1), 2);
    EXPECT_EQ(table.FindEdge(1, 0, 1), EdgeAdjacencyTable::kNoEdge);
    EXPECT_EQ(table.OppositeVertex(1, 1, 2), 3u);
    EXPECT_EQ(table.OppositeVertex(1, 3, 2), 1u);
    EXPECT_EQ(table.OppositeVertex(1, 0, 1), none);
    EXPECT_FALSE(table.UpdateLink(0, 1, 0, 3)) << "(0, 3) is an edge of neither";
}

TEST(TriangleStripBuilder, SixteenBitInputAndOutputGiveTheSameStrips)
{
    const std::vector<UInt32> list = WithHoles(GridTriangles(5, 4), 7);
    const std::vector<UInt16> narrow(list.begin(), list.end());
    for (bool connect : {false, true})
    {
        SCOPED_TRACE(connect ? "joined" : "separate");
        Strips wide;
        ASSERT_TRUE(Build(Options(list, connect), wide));
        StripBuilderOptions options = Options(list, connect);
        options.indices32 = nullptr;
        options.indices16 = narrow.data();
        options.wordIndices = true;
        Strips fromNarrow;
        ASSERT_TRUE(Build(options, fromNarrow));
        EXPECT_EQ(fromNarrow.strips, wide.strips);
    }
}

TEST(TriangleStripBuilder, ABuilderComputesAgainAndTakesANewList)
{
    TriangleStripBuilder builder;
    StripBuilderResult result;
    const std::vector<UInt32> grid = WithHoles(GridTriangles(8, 8), 3);
    ASSERT_TRUE(builder.Init(Options(grid, false)));
    ASSERT_TRUE(builder.Compute(result));
    const Strips first = Copy(result);
    ASSERT_TRUE(builder.Compute(result));
    EXPECT_EQ(Copy(result).strips, first.strips);

    // A smaller list after a larger one: nothing of the first build is left over.
    const std::vector<UInt32> quad = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(builder.Init(Options(quad, true)));
    ASSERT_TRUE(builder.Compute(result));
    EXPECT_EQ(Copy(result).strips, (std::vector<std::vector<UInt32>>{{3, 2, 1, 0}}));
    Strips fresh;
    ASSERT_TRUE(Build(Options(grid, false), fresh));
    EXPECT_EQ(fresh.strips, first.strips);
}
