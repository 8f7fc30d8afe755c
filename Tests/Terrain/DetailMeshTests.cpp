// Detail meshes: what each render mode generates, the 50000-vertex cap in loop order, the same
// mesh for the same data (pinned by a hash), and the noise they are tinted with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
using terraintest::TerrainTest;

// Serves both as the terrain's size and as the size given to BuildMesh. With a detail resolution
// of 64, one sample covers 64 / 64 = 1 unit and a patch of 8 samples covers 8, so sample
// coordinates can be compared directly with vertex x and z.
const Vector3f kSize(64.0f, 10.0f, 64.0f);

// FNV-1a: xor the byte in, then multiply. The running hash is a parameter so that several arrays
// can be chained, and an empty array leaves it unchanged.
UInt64 Fnv(UInt64 hash, const void* data, size_t bytes)
{
    const UInt8* p = static_cast<const UInt8*>(data);
    for (size_t i = 0; i < bytes; i++)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// Hashes the raw bytes, so a change in the last bit of one float gives another hash. The order of
// the arrays is part of the result: changing it means pinning a new value. Normals and tangents
// are not covered.
UInt64 HashOf(const Mesh& mesh)
{
    UInt64 hash = 14695981039346656037ull;
    hash = Fnv(hash, mesh.GetVertices().data(), mesh.GetVertices().size() * sizeof(Vector3f));
    hash = Fnv(hash, mesh.GetColors().data(), mesh.GetColors().size() * sizeof(ColorRGBA32));
    hash = Fnv(hash, mesh.GetUV().data(), mesh.GetUV().size() * sizeof(Vector2f));
    hash = Fnv(hash, mesh.GetUV1().data(), mesh.GetUV1().size() * sizeof(Vector2f));
    std::vector<SInt32> triangles;
    mesh.GetAllTriangles(triangles);
    return Fnv(hash, triangles.data(), triangles.size() * sizeof(SInt32));
}

class DetailMeshTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        Map().SetResolution(33);
        Map().SetSize(kSize);
        std::vector<float> slope(33 * 33);
        // Each row holds the same ramp, from 0 in column 0 to 32 / 64 = 0.5 in column 32, so
        // objects stand on sloping ground rather than at one height.
        for (size_t i = 0; i < slope.size(); i++)
            slope[i] = (float)(i % 33) / 64.0f;
        Map().SetHeights(0, 0, 33, 33, slope.data(), false);
        Details().SetDetailResolution(64);
        grass = new Texture2D();
        grass->InitTexture(8, 8, kTexFormatARGB32, false, 1);
        // Layers 0..2: the billboard in modes 0, 1 and 2.
        std::vector<DetailPrototype> prototypes(3);
        for (int mode = 0; mode < 3; mode++)
        {
            prototypes[(size_t)mode].prototypeTexture = grass;
            prototypes[(size_t)mode].renderMode = mode;
        }
        // The two alphas differ so that a blend between healthy and dry can be recognised in the
        // vertex alpha of mode 1.
        prototypes[1].healthyColor.a = 0.25f;
        prototypes[1].dryColor.a = 0.75f;
        Details().SetDetailPrototypes(prototypes);
    }
    void TearDown() override
    {
        for (Mesh* mesh : m_Meshes)
            UnpersistAndDeleteObject(mesh);
        TerrainTest::TearDown();
        // The texture goes last because the detail prototypes set in SetUp refer to it.
        UnpersistAndDeleteObject(grass);
    }
    DetailDatabase& Details() { return terrain->GetDetailDatabase(); }
    // A failed ASSERT only returns from this helper; the calling test carries on.
    void Fill(int x, int y, int w, int h, int prototype, int count)
    {
        std::vector<int> counts((size_t)(w * h), count);
        ASSERT_TRUE(Details().SetLayers(x, y, w, h, prototype, counts.data()));
    }
    // Builds without the lightmap. TearDown deletes the mesh, so a test must not; a null result is
    // handed back but not recorded.
    Mesh* Build(int px, int py, int mode)
    {
        Mesh* mesh = Details().BuildMesh(px, py, kSize, false, mode);
        if (mesh != nullptr)
            m_Meshes.push_back(mesh);
        return mesh;
    }
    Texture2D* grass = nullptr;
    std::vector<Mesh*> m_Meshes;
};

TEST_F(DetailMeshTest, ThreeGrassObjectsMakeTwelveVerticesDarkerBelow)
{
    // Sample (10, 11) lies in patch (10 / 8, 11 / 8) = (1, 1). Three objects of four vertices and
    // six indices give the 12 and 18 expected below.
    Fill(10, 11, 1, 1, 2, 3);
    Mesh* mesh = Build(1, 1, 2);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 12);
    std::vector<SInt32> triangles;
    mesh->GetAllTriangles(triangles);
    EXPECT_EQ(triangles.size(), 18u);
    EXPECT_EQ(mesh->GetHideFlags(), 13);
    EXPECT_TRUE(mesh->GetTangentSpace().empty());
    EXPECT_TRUE(mesh->GetUV1().empty());
    for (int object = 0; object < 3; object++)
    {
        // Each object owns four consecutive vertices: 0 and 3 are the bottom corners, 1 and 2 the
        // top ones.
        const ColorRGBA32* quad = &mesh->GetColors()[(size_t)object * 4];
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(quad[i].a, 0);
        EXPECT_NEAR(quad[0].g, quad[1].g * 160 / 255, 1);
        EXPECT_LT(quad[3].r, quad[2].r);
        // Every object stands in its sample's square: x in 10..11, z in 11..12 of 64.
        const Vector3f p = mesh->GetVertices()[(size_t)object * 4];
        EXPECT_GE(mesh->GetVertices()[(size_t)object * 4 + 1].y, p.y);
        // A corner may reach 1 unit beyond the sample's square, so x is accepted from 9 up to 12.
        EXPECT_GE(p.x, 10.0f - 0.5f * 2.0f);
        EXPECT_LT(p.x, 11.0f + 0.5f * 2.0f);
    }
    // Index 6 is the first of the second object, which must start at vertex 4: indices are offset
    // by four per object.
    EXPECT_EQ(triangles[6], 4);

    // Nothing of another mode, nothing in an empty patch, nothing outside the grid.
    EXPECT_EQ(Build(1, 1, 0), nullptr);
    EXPECT_EQ(Build(2, 1, 2), nullptr);
    EXPECT_EQ(Build(8, 0, 2), nullptr);
    EXPECT_EQ(Build(-1, 0, 2), nullptr);
}

TEST_F(DetailMeshTest, BillboardsCarryTheirCornersAndLitMeshesTheirNormals)
{
    // Both layers share one sample, so the vertex counts of 4 and 8 also show that each build
    // takes only the layers of its own mode.
    Fill(0, 0, 1, 1, 0, 1);
    Fill(0, 0, 1, 1, 1, 2);
    Mesh* billboard = Build(0, 0, 0);
    ASSERT_NE(billboard, nullptr);
    ASSERT_EQ(billboard->GetVertexCount(), 4);
    const std::vector<Vector3f>& at = billboard->GetVertices();
    // The four vertices coincide at the object's position; the second UV set carries the offsets
    // that spread them into a quad.
    EXPECT_TRUE(at[0] == at[1] && at[1] == at[2] && at[2] == at[3]);
    const std::vector<Vector2f>& corners = billboard->GetUV1();
    ASSERT_EQ(corners.size(), 4u);
    // Corner 2 is the upper right one, so it yields the half width and the height from which the
    // other three corners follow.
    const float hw = corners[2].x, h = corners[2].y;
    EXPECT_GE(hw, 0.5f);
    EXPECT_GE(h, 1.0f);
    EXPECT_EQ(corners[0], Vector2f(-hw, 0.0f));
    EXPECT_EQ(corners[1], Vector2f(-hw, h));
    EXPECT_EQ(corners[3], Vector2f(hw, 0.0f));
    EXPECT_TRUE(billboard->GetTangentSpace().empty());

    Mesh* lit = Build(0, 0, 1);
    ASSERT_NE(lit, nullptr);
    ASSERT_EQ(lit->GetVertexCount(), 8);
    ASSERT_EQ(lit->GetTangentSpace().size(), 8u);
    // The ground slopes here, yet the normal has to point straight up.
    EXPECT_NEAR(lit->GetTangentSpace()[1].normal.y, 1.0f, 1e-6f);
    // The upper vertices' alpha is the blend of the two colour alphas (0.25 .. 0.75).
    const UInt8 alpha = lit->GetColors()[1].a;
    // 0.25 x 255 = 63.75 and 0.75 x 255 = 191.25; the bounds leave room for rounding either way.
    EXPECT_GE(alpha, 63);
    EXPECT_LE(alpha, 192);
    EXPECT_TRUE(lit->GetUV1().empty());
}

TEST_F(DetailMeshTest, OneMeshHoldsAtMostFiftyThousandVerticesInLoopOrder)
{
    // 64 samples of 255 four-vertex objects: 65280 vertices wanted.
    Fill(0, 0, 8, 8, 2, 255);
    int vertices = 0, indices = 0;
    Details().ComputeMeshCounts(0, 0, 2, vertices, indices);
    EXPECT_EQ(vertices, DetailDatabase::kMaxDetailMeshVertices);
    // 50000 / 4 = 12500 objects of six indices each.
    EXPECT_EQ(indices, 75000);
    Mesh* mesh = Build(0, 0, 2);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 50000);
    // 12500 objects: 49 whole samples and 5 of the fiftieth (row 6): row 7 is left out.
    float deepest = 0.0f, shallowest = 64.0f;
    for (size_t i = 0; i < mesh->GetVertices().size(); i += 4)
    {
        const Vector3f& bottomLeft = mesh->GetVertices()[i];
        const Vector3f& bottomRight = mesh->GetVertices()[i + 3];
        // Averaging the two bottom corners cancels the object's width and leaves the z of its
        // middle, which must fall within its sample's row.
        const float z = 0.5f * (bottomLeft.z + bottomRight.z);
        deepest = std::max(deepest, z);
        shallowest = std::min(shallowest, z);
    }
    EXPECT_LT(deepest, 7.0f);
    EXPECT_GE(deepest, 6.0f);
    EXPECT_GE(shallowest, 0.0f);
    std::vector<SInt32> triangles;
    mesh->GetAllTriangles(triangles);
    // The last vertex is in use and no index points past the end.
    EXPECT_EQ(*std::max_element(triangles.begin(), triangles.end()), 49999);
}

TEST_F(DetailMeshTest, TheSameDataGiveTheSameMesh)
{
    // A few layers of varied counts over two patches' worth of samples.
    std::vector<int> counts(16 * 8);
    // The counts repeat 0, 2, 4, 1, 3, so samples without objects are included.
    for (size_t i = 0; i < counts.size(); i++)
        counts[i] = (int)(i * 7 % 5);
    // The block covers x 8 to 23 and y 16 to 23, which is patches (1, 2) and (2, 2).
    ASSERT_TRUE(Details().SetLayers(8, 16, 16, 8, 2, counts.data()));
    ASSERT_TRUE(Details().SetLayers(8, 16, 16, 8, 1, counts.data()));
    // Building twice in a row shows that any variation in the mesh depends on the data and not on
    // earlier builds.
    Mesh* first = Build(1, 2, 2);
    Mesh* again = Build(1, 2, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(first->GetVertices(), again->GetVertices());
    EXPECT_EQ(HashOf(*first), HashOf(*again));
    // Pinned: placement, size, tint and indices of this data do not drift.
    EXPECT_EQ(HashOf(*first), 0x1421ac75c56b1b9full) << std::hex << HashOf(*first);
    EXPECT_NE(HashOf(*Build(2, 2, 2)), HashOf(*first));
}

TEST_F(DetailMeshTest, NoiseIsMirrorSymmetricAndZeroAtTheOrigin)
{
    EXPECT_EQ(PerlinNoise::Noise(0.0f, 0.0f), 0.0f);
    for (float x : {0.3f, 1.7f, 12.25f, 300.5f})
        for (float y : {0.1f, 4.6f})
        {
            // The comparison is exact, and each axis is mirrored on its own.
            EXPECT_EQ(PerlinNoise::Noise(-x, y), PerlinNoise::Noise(x, y));
            EXPECT_EQ(PerlinNoise::Noise(x, -y), PerlinNoise::Noise(x, y));
        }
}

TEST_F(DetailMeshTest, AMidGreyLightmapLightsLikeNoLightmap)
{
    Texture2D* lightmap = new Texture2D();
    lightmap->InitTexture(4, 4, kTexFormatARGB32, false, 1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            lightmap->SetPixel(0, x, y, ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    terrain->SetLightmap(lightmap);
    Fill(3, 3, 2, 2, 2, 2);
    // The lightmap is already set here, so the flag passed to BuildMesh alone decides whether it
    // is used.
    Mesh* unlit = Build(0, 0, 2);
    Mesh* lit = Details().BuildMesh(0, 0, kSize, true, 2);
    ASSERT_NE(lit, nullptr);
    // This mesh did not come through Build, so it has to be recorded by hand for TearDown.
    m_Meshes.push_back(lit);
    ASSERT_EQ(lit->GetColors().size(), unlit->GetColors().size());
    for (size_t i = 0; i < lit->GetColors().size(); i++)
    {
        // Mid grey is 128/255 in bytes: a step at most.
        EXPECT_NEAR(lit->GetColors()[i].r, unlit->GetColors()[i].r, 1);
        EXPECT_NEAR(lit->GetColors()[i].g, unlit->GetColors()[i].g, 1);
    }
    // Detach the lightmap before deleting it, so the terrain is not left pointing at a dead
    // texture.
    terrain->SetLightmap(nullptr);
    UnpersistAndDeleteObject(lightmap);
}
} // namespace
