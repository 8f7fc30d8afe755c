// Detail patches and prototypes, and trees: the grid a resolution gives, layers written and
// read across patch borders, refused indices, prototype meshes with their atlas, and tree
// records kept within their prototypes and on the ground.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
using terraintest::TerrainTest;

class DetailTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        // 33 samples and resolution 64: 8 x 8 patches of 8 x 8 samples.
        Map().SetResolution(33);
        Map().SetSize(Vector3f(64.0f, 10.0f, 64.0f));
        Details().SetDetailResolution(64);
        std::vector<DetailPrototype> prototypes(3);
        Details().SetDetailPrototypes(prototypes);
        TakeChanges();
    }
    void TearDown() override
    {
        for (auto i = m_Objects.rbegin(); i != m_Objects.rend(); ++i)
            UnpersistAndDeleteObject(InstanceIDToObject(*i));
        TerrainTest::TearDown();
    }
    DetailDatabase& Details() { return terrain->GetDetailDatabase(); }
    std::vector<int> Counts(int x, int y, int w, int h, int prototype)
    {
        std::vector<int> counts((size_t)(w * h), -1);
        EXPECT_TRUE(Details().GetLayer(x, y, w, h, prototype, counts.data()));
        return counts;
    }
    Texture2D* Texture(int size)
    {
        Texture2D* texture = new Texture2D();
        m_Objects.push_back(texture->GetInstanceID());
        texture->InitTexture(size, size, kTexFormatARGB32, false, 1);
        return texture;
    }
    std::vector<SInt32> m_Objects;
};

TEST_F(DetailTest, ResolutionsGiveWholePatchesOfEightSamples)
{
    struct Case
    {
        int width, requested, patches;
    } cases[] = {{513, 1000, 128}, {513, 100, 0}, {513, 256, 64}, {513, 767, 64}, {513, 768, 128}, {33, 64, 8},
                 {33, 2, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        Map().SetResolution(c.width);
        Details().SetDetailResolution(c.requested);
        EXPECT_EQ(Details().GetPatchCount(), c.patches);
        EXPECT_EQ(Details().GetPatchSamples(), 8);
        EXPECT_TRUE(Details().IsPatchEmpty(0, 0) || c.patches == 0);
    }
    // A fresh database has an empty grid of 8-sample patches.
    TerrainData* fresh = new TerrainData();
    EXPECT_EQ(fresh->GetDetailDatabase().GetPatchSamples(), 8);
    EXPECT_EQ(fresh->GetDetailDatabase().GetPatchCount(), 0);
    UnpersistAndDeleteObject(fresh);
}

TEST_F(DetailTest, LayersAreWrittenIntoThePatchesUnderTheBlockOnly)
{
    // A 4 x 4 block inside patch (1, 1).
    std::vector<int> in(16, 3);
    in[0] = -5;
    in[15] = 300;
    ASSERT_TRUE(Details().SetLayers(9, 10, 4, 4, 1, in.data()));
    EXPECT_EQ(TakeChanges(), std::vector<int>{4});
    for (int py = 0; py < 8; py++)
        for (int px = 0; px < 8; px++)
        {
            const bool written = px == 1 && py == 1;
            EXPECT_EQ(Details().IsPatchEmpty(px, py), !written) << px << "," << py;
            EXPECT_EQ(Details().IsPatchDirty(px, py), written) << px << "," << py;
        }
    const std::vector<int> counts = Counts(9, 10, 4, 4, 1);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[5], 3);
    EXPECT_EQ(counts[15], 255);
    // Prototype 0 has no layer there: the block keeps what it held.
    EXPECT_EQ(Counts(9, 10, 4, 4, 0), std::vector<int>(16, -1));

    // The same values again: users hear of it, nothing becomes dirty.
    Details().ResetDirtyDetails();
    ASSERT_TRUE(Details().SetLayers(9, 10, 4, 4, 1, in.data()));
    EXPECT_EQ(TakeChanges(), std::vector<int>{4});
    EXPECT_FALSE(Details().IsPatchDirty(1, 1));

    // A block whose right and top edges lie on a patch border adds no layer beyond them.
    std::vector<int> zeros(64, 0);
    ASSERT_TRUE(Details().SetLayers(16, 16, 8, 8, 2, zeros.data()));
    EXPECT_FALSE(Details().IsPatchEmpty(2, 2));
    EXPECT_TRUE(Details().IsPatchEmpty(3, 2));
    EXPECT_TRUE(Details().IsPatchEmpty(2, 3));
    // A layer of zeros is still a supported layer.
    std::vector<int> supported;
    EXPECT_EQ(Details().GetSupportedLayers(16, 16, 8, 8, &supported), 1);
    EXPECT_EQ(supported, std::vector<int>{2});
    EXPECT_EQ(Details().GetSupportedLayers(0, 0, 64, 64, &supported), 2);
    EXPECT_EQ(supported, (std::vector<int>{1, 2}));
    EXPECT_EQ(Details().GetSupportedLayers(24, 24, 8, 8, nullptr), 0);
    // Patches outside the grid are neither empty nor dirty.
    EXPECT_FALSE(Details().IsPatchEmpty(8, 0));
    EXPECT_FALSE(Details().IsPatchDirty(-1, 0));
}

TEST_F(DetailTest, PrototypeIndicesThatNameNoLayerAreRefused)
{
    std::vector<int> values(4, 1);
    LogCapture log;
    for (int prototype : {3, -1, 1000})
    {
        EXPECT_FALSE(Details().SetLayers(0, 0, 2, 2, prototype, values.data()));
        EXPECT_EQ(log.Count("Detail index out of bounds in DetailDatabase.SetLayers"), 1u) << prototype;
        log.Clear();
    }
    // With 300 prototypes the index exists but cannot be stored in a patch's byte.
    Details().SetDetailPrototypes(std::vector<DetailPrototype>(300));
    EXPECT_FALSE(Details().SetLayers(0, 0, 2, 2, 256, values.data()));
    EXPECT_TRUE(log.Contains("Detail index out of bounds"));
    EXPECT_TRUE(Details().SetLayers(0, 0, 2, 2, 255, values.data()));
    EXPECT_FALSE(Details().SetLayers(0, 0, -2, 2, 1, values.data()));
    TakeChanges();

    // An empty grid visits nothing (no patch -1) but still tells the users.
    TerrainData* empty = new TerrainData();
    empty->GetDetailDatabase().SetDetailPrototypes(std::vector<DetailPrototype>(1));
    empty->AddUser(user);
    TakeChanges();
    EXPECT_TRUE(empty->GetDetailDatabase().SetLayers(0, 0, 2, 2, 0, values.data()));
    EXPECT_EQ(TakeChanges(), std::vector<int>{4});
    EXPECT_EQ(empty->GetDetailDatabase().GetSupportedLayers(0, 0, 2, 2, nullptr), 0);
    UnpersistAndDeleteObject(empty);
}

TEST_F(DetailTest, PrototypesBecomeCachedMeshesInOneAtlas)
{
    GameObject* rock = world->Make("rock", {"Transform", "MeshFilter", "MeshRenderer"});
    Mesh* mesh = new Mesh();
    m_Objects.push_back(mesh->GetInstanceID());
    const Vector3f points[3] = {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0)};
    const Vector2f uvs[3] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 0)};
    const UInt16 triangle[3] = {0, 1, 2};
    mesh->SetVertices(points, 3);
    mesh->SetSubMeshIndices(triangle, 3, 0, Mesh::kIndices16Bit);
    rock->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
    Object* material = Object::CreateInstanceOfClass(ClassID_Material);
    m_Objects.push_back(material->GetInstanceID());
    MeshRenderer* renderer = rock->QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);

    Texture2D* grass = Texture(32);
    std::vector<DetailPrototype> prototypes(4);
    prototypes[0].prototypeTexture = grass;  // a billboard
    // prototypes[1]: a billboard with neither texture nor object
    prototypes[2].prototype = rock;          // the rock's mesh: no UVs yet
    prototypes[2].usePrototypeMesh = 1;
    prototypes[3] = prototypes[2];
    Details().SetDetailPrototypes(prototypes);
    EXPECT_EQ(TakeChanges(), std::vector<int>{2});
    const std::vector<DetailPrototype>& cached = Details().GetDetailPrototypes();
    ASSERT_EQ(cached[0].vertices.size(), 4u);
    EXPECT_EQ(cached[0].colors[0], ColorRGBA32(160, 160, 160, 0));
    EXPECT_EQ(cached[0].triangles, (std::vector<UInt16>{0, 1, 2, 3, 2, 0}));
    EXPECT_TRUE(cached[1].vertices.empty());
    EXPECT_TRUE(cached[2].vertices.empty());
    // The billboard's UVs span exactly its rectangle of the atlas (here the whole atlas).
    Texture2D* atlas = Details().GetAtlasTexture();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->GetDataWidth(), 32);
    EXPECT_EQ(cached[0].uvs[2], Vector2f(1.0f, 1.0f));
    EXPECT_EQ(cached[0].uvs[0], Vector2f(0.0f, 0.0f));

    // With UVs the mesh is taken; without colours it is white, without normals up.
    mesh->SetUV(uvs, 3);
    Details().RefreshPrototypes();
    EXPECT_EQ(Details().GetAtlasTexture(), atlas);
    ASSERT_EQ(cached[2].vertices.size(), 3u);
    EXPECT_EQ(cached[2].colors[1], ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(cached[2].normals[1], Vector3f(0, 1, 0));
    EXPECT_EQ(cached[2].triangles, (std::vector<UInt16>{0, 1, 2}));
    // Two materials: refused.
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(material->GetInstanceID(), 1);
    Details().RefreshPrototypes();
    EXPECT_TRUE(cached[2].vertices.empty());
    EXPECT_FALSE(Details().ArePrototypesDirty());
}

TEST_F(DetailTest, TreesStayWithinTheirPrototypesAndOnTheGround)
{
    auto tree = [](Vector3f position, int index) {
        TreeInstance t{};
        t.position = position;
        t.index = index;
        t.scriptWord = 0x5eed;
        return t;
    };
    Details().SetTreePrototypes(std::vector<TreePrototype>(3));
    TakeChanges();
    Details().SetTreeInstances({tree(Vector3f(1.5f, -0.2f, 0.5f), 7), tree(Vector3f(0.25f, 0.5f, 0.75f), -2)});
    EXPECT_EQ(TakeChanges(), std::vector<int>{4});
    const std::vector<TreeInstance>& trees = Details().GetTreeInstances();
    EXPECT_EQ(trees[0].position, Vector3f(1.0f, 0.0f, 0.5f));
    EXPECT_EQ(trees[0].index, 2);
    EXPECT_EQ(trees[1].index, 0);
    EXPECT_EQ(trees[0].scriptWord, 0x5eed);

    std::vector<TreeInstance> five;
    for (int i = 0; i < 5; i++)
        five.push_back(tree(Vector3f(0.5f, 0.5f, 0.5f), i));
    Details().SetTreePrototypes(std::vector<TreePrototype>(5));
    Details().SetTreeInstances(five);
    Details().SetTreePrototypes(std::vector<TreePrototype>(2));
    EXPECT_EQ(TakeChanges(), (std::vector<int>{2, 4, 2}));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(trees[(size_t)i].index, std::min(i, 1));
    // Without prototypes no index names one.
    Details().SetTreePrototypes({});
    Details().SetTreeInstances({tree(Vector3f::zero, 0), tree(Vector3f::zero, -3)});
    EXPECT_EQ(trees[0].index, -1);
    EXPECT_EQ(trees[1].index, 0);

    // Raised to the full height under the first tree: it stands at 1; nobody is told.
    Details().SetTreeInstances({tree(Vector3f(0.5f, 0.0f, 0.5f), 0), tree(Vector3f(0.0f, 0.9f, 0.0f), 0)});
    const float top = 1.0f;
    ASSERT_TRUE(Map().SetHeights(16, 16, 1, 1, &top, false));
    TakeChanges();
    Details().RecalculateTreePositions();
    EXPECT_FLOAT_EQ(trees[0].position.y, 1.0f);
    EXPECT_EQ(trees[1].position.y, 0.0f);
    EXPECT_TRUE(TakeChanges().empty());
}
} // namespace
