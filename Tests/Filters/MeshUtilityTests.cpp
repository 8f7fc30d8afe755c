/*
 * Checks the triangle strip helpers against each other and the normal calculation against
 * hand-worked values. One table of strips goes through the 16-bit and 32-bit conversions, the
 * counters, the face conversion and the iterator, which must agree on triangles, order and
 * winding. The normals test uses two triangles of different size that share a vertex.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Filters/Mesh/MeshUtility.h"

namespace
{
// The expected triangles are a flat list, three indices each. In the last case, positions 1 to 3
// of the strip are degenerate; position 4 is even and gives 2, 3, 4, while position 5 is odd and
// turns 3, 4, 5 into 4, 3, 5.
struct StripCase
{
    const char* name;
    std::vector<UInt16> strip;
    std::vector<SInt32> triangles;
};

// Degenerate positions yield nothing but still count for the winding parity.
const StripCase kStripCases[] = {
    {"two triangles", {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
    {"joined by a repeat", {0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
    {"two indices", {0, 1}, {}},
    {"empty", {}, {}},
    {"all degenerate", {5, 5, 5, 5}, {}},
    {"swap at an even restart", {0, 1, 2, 2, 2, 3, 4, 5}, {0, 1, 2, 2, 3, 4, 4, 3, 5}},
};

TEST(StripUtilities, ConversionsCountsAndIteratorAgree)
{
    for (const StripCase& c : kStripCases)
    {
        SCOPED_TRACE(c.name);
        const int n = (int)c.strip.size();
        // The marker in front shows that existing content is kept, hence the extra element in the
        // size check.
        std::vector<SInt32> out = {-7};
        ConvertStripToTriangles(c.strip.data(), n, out);
        ASSERT_EQ(out.size(), c.triangles.size() + 1);
        EXPECT_EQ(out[0], -7) << "appends";
        EXPECT_EQ(std::vector<SInt32>(out.begin() + 1, out.end()), c.triangles);

        std::vector<UInt32> wide(c.strip.begin(), c.strip.end());
        std::vector<SInt32> out32;
        ConvertStripToTriangles32(wide.data(), n, out32);
        EXPECT_EQ(out32, c.triangles);

        const int triangleCount = (int)c.triangles.size() / 3;
        EXPECT_EQ(CountStripTriangles16(c.strip.data(), n), triangleCount);
        EXPECT_EQ(CountStripTriangles32(wide.data(), n), triangleCount);

        std::vector<Face> faces;
        ConvertStripToFaces(c.strip.data(), n, faces);
        std::vector<SInt32> fromFaces, fromIterator;
        for (const Face& f : faces)
            fromFaces.insert(fromFaces.end(), {f.v1, f.v2, f.v3});
        EXPECT_EQ(fromFaces, c.triangles);

        // Next must succeed before GetTriangle is read.
        StripTriangleIterator it(c.strip.data(), n);
        while (it.Next())
        {
            int a, b, cc;
            it.GetTriangle(a, b, cc);
            fromIterator.insert(fromIterator.end(), {a, b, cc});
        }
        EXPECT_EQ(fromIterator, c.triangles);
        EXPECT_EQ(it.GetDeliveredCount(), triangleCount);
        EXPECT_FALSE(it.Next()) << "stays at the end";
    }
}

TEST(CalculateNormals, AreaWeightedSumsNormalisedAndUnusedVerticesZero)
{
    // Triangle 0 faces +z; triangle 1, four times larger, faces +x; vertex 0 is shared.
    const Vector3f positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 2}, {9, 9, 9}};
    // From vertex 0, the edge cross products are (0, 0, 1) for the first triangle and (4, 0, 0)
    // for the second.
    const SInt32 triangles[] = {0, 1, 2, 0, 3, 4};
    Tangent out[6];
    // Filled with sevens so that a record the function fails to write would show, including the
    // one for the unused vertex.
    for (Tangent& t : out)
        t = Tangent{{7, 7, 7}, {7, 7, 7}, 7};
    CalculateNormals(positions, triangles, 6, 2, out);

    EXPECT_EQ(out[1].normal, Vector3f(0, 0, 1));
    EXPECT_EQ(out[3].normal, Vector3f(1, 0, 0));
    // (0, 0, 1) + (4, 0, 0), normalised: the larger triangle weighs more.
    EXPECT_NEAR(out[0].normal.x, 4.0f / std::sqrt(17.0f), 1e-6f);
    EXPECT_NEAR(out[0].normal.z, 1.0f / std::sqrt(17.0f), 1e-6f);
    EXPECT_EQ(out[5].normal, Vector3f(0, 0, 0)) << "used by no triangle";
    for (const Tangent& t : out)
    {
        EXPECT_EQ(t.tangent, Vector3f(0, 0, 0));
        EXPECT_EQ(t.handedness, 0.0f);
    }
}
} // namespace
