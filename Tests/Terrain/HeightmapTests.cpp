// The heightmap: resolutions, stored samples, the patch pyramid with its delayed LOD, height
// and normal queries, refused blocks and indices, and the physics height field that rays hit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
using terraintest::TerrainTest;

const float kStep = 1.0f / 32766.0f;

class HeightmapTest : public TerrainTest
{
protected:
    // One sample written at (x, y).
    void SetOne(int x, int y, float value, bool delay = false)
    {
        ASSERT_TRUE(Map().SetHeights(x, y, 1, 1, &value, delay));
    }
};

TEST_F(HeightmapTest, ResolutionsRoundToPatchPyramidsAndClearTheMap)
{
    struct Case
    {
        int requested, size, levels, patches;
    } cases[] = {
        {0, 33, 1, 5},      {33, 33, 1, 5},      {50, 33, 1, 5},      {51, 65, 2, 21},
        {512, 513, 5, 1365}, {513, 513, 5, 1365}, {1000, 1025, 6, 5461}, {-7, 33, 1, 5},
    };
    Map().SetResolution(33);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(Heightmap::GetAdjustedSize(c.requested), c.size);
        SetOne(0, 0, 0.5f);
        TakeChanges();
        Map().SetResolution(c.requested);
        EXPECT_EQ(Map().GetWidth(), c.size);
        EXPECT_EQ(Map().GetHeight(), c.size);
        EXPECT_EQ(Map().GetLevels(), c.levels);
        EXPECT_EQ(Map().GetTotalPatchCount(), c.patches);
        EXPECT_EQ(Map().GetPatchIndex(0, 0, c.levels), c.patches - 1);
        EXPECT_EQ(Map().GetRawHeights().size(), (size_t)c.size * (size_t)c.size);
        EXPECT_EQ(Map().GetRawHeight(0, 0), 0);
        EXPECT_EQ(Map().GetMaximumHeightError(0, 0, c.levels), 0.0f);
        EXPECT_EQ(TakeChanges(), std::vector<int>{1});
    }
    // No limit a script can pass runs the machine out of memory.
    EXPECT_EQ(Heightmap::GetAdjustedSize(INT_MAX), 16 * 256 + 1);
}

// A stored scale part that is not a finite number above 0 is reported once when the terrain
// loads and becomes 1, and the patch bounds made with it are made again: heights, bounds and
// sizes come out finite and the right way up.
TEST_F(HeightmapTest, DamagedStoredScaleIsReportedAndReplaced)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        Vector3f size;     // given to SetSize on a 33 x 33 map: the scale is size / (32, 1, 32)
        Vector3f expected; // the scale after loading
    };
    const Case cases[] = {
        {Vector3f(32.0f, nan, 32.0f), Vector3f(1.0f, 1.0f, 1.0f)},
        {Vector3f(inf, 8.0f, 64.0f), Vector3f(1.0f, 8.0f, 2.0f)},
        {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)},
        {Vector3f(-32.0f, -1.0f, 32.0f), Vector3f(1.0f, 1.0f, 1.0f)},
        {Vector3f(64.0f, 8.0f, 32.0f), Vector3f(2.0f, 8.0f, 1.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size.x << " " << c.size.y << " " << c.size.z);
        Map().SetResolution(33);
        // A sample on the top level's grid: that level's bounds are taken over its own vertices.
        SetOne(4, 6, 1.0f);
        Map().SetSize(c.size);
        std::vector<UInt8> bytes;
        SaveObjectToBytes(*terrain, bytes, 0);

        TerrainData* loaded = new TerrainData();
        LoadObjectFromBytes(*loaded, bytes, 0);
        LogCapture log;
        loaded->OnAfterLoad(0);
        const bool damaged = c.expected.y != c.size.y || c.expected.x * 32.0f != c.size.x;
        EXPECT_EQ(log.Count("The terrain's heightmap scale"), damaged ? 1u : 0u) << log.Text();
        const Heightmap& map = loaded->GetHeightmap();
        EXPECT_EQ(map.GetScale().x, c.expected.x);
        EXPECT_EQ(map.GetScale().y, c.expected.y);
        EXPECT_EQ(map.GetScale().z, c.expected.z);
        // The whole map's bounds reach from the ground up to its one raised sample.
        const AABB bounds = map.GetPatchBounds(0, 0, map.GetLevels());
        EXPECT_FLOAT_EQ(bounds.GetCenter().y + bounds.GetExtent().y, c.expected.y);
        EXPECT_FLOAT_EQ(bounds.GetCenter().y - bounds.GetExtent().y, 0.0f);
        EXPECT_EQ(map.GetSize().x, 32.0f * c.expected.x);
        UnpersistAndDeleteObject(loaded);
    }
}

TEST_F(HeightmapTest, WrittenHeightsAreQuantisedAndClamped)
{
    Map().SetResolution(33);
    Map().SetSize(Vector3f(32.0f, 100.0f, 32.0f));
    struct Case
    {
        float in;
        int stored;
    } cases[] = {
        {1.0f, 32766}, {0.99999f, 32766}, {-0.2f, 0}, {1.5f, 32766}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.5f, 16383}, {1e30f, 32766},   {-1e30f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        SetOne(3, 4, c.in);
        EXPECT_EQ(Map().GetRawHeight(3, 4), c.stored);
        float back = -1.0f;
        ASSERT_TRUE(Map().GetHeights(3, 4, 1, 1, &back));
        EXPECT_EQ(back, (float)c.stored * kStep);
        EXPECT_FLOAT_EQ(Map().GetHeight(3, 4), (float)c.stored * 100.0f / 32766.0f);
    }
    // Blocks are [y][x]: the second value of a 2 x 1 block goes to the next x.
    const float block[2] = {0.25f, 0.75f};
    ASSERT_TRUE(Map().SetHeights(10, 20, 2, 1, block, false));
    EXPECT_EQ(Map().GetRawHeight(10, 20), 8192);
    EXPECT_EQ(Map().GetRawHeight(11, 20), 24575);
    EXPECT_EQ(Map().GetRawHeights()[11 * 33 + 20], 24575);
}

TEST_F(HeightmapTest, BlocksAndIndicesOutsideTheMapAreRefused)
{
    Map().SetResolution(33);
    TakeChanges();
    std::vector<float> values(64, 0.5f);
    struct Block
    {
        int x, y, w, h;
    } outside[] = {
        {-1, 0, 2, 2}, {0, -1, 2, 2}, {32, 0, 2, 1}, {0, 32, 1, 2}, {0, 0, -1, 1}, {0, 0, 1, -4},
        {1, 1, INT_MAX, 1}, {INT_MAX, 0, 1, 1}, {0, 0, 34, 1},
    };
    for (const Block& b : outside)
    {
        SCOPED_TRACE(testing::Message() << b.x << "," << b.y << " " << b.w << "x" << b.h);
        EXPECT_FALSE(Map().SetHeights(b.x, b.y, b.w, b.h, values.data(), false));
        EXPECT_FALSE(Map().GetHeights(b.x, b.y, b.w, b.h, values.data()));
    }
    EXPECT_TRUE(TakeChanges().empty());
    for (int h : Map().GetRawHeights())
        ASSERT_EQ(h, 0);
    // An empty block inside the map is a write of nothing.
    EXPECT_TRUE(Map().SetHeights(33, 33, 0, 0, values.data(), false));

    struct Patch
    {
        int px, py, level;
    } missing[] = {{2, 0, 0}, {0, -1, 0}, {0, 0, 2}, {0, 0, -1}, {1, 0, 1}};
    Mesh* mesh = new Mesh();
    float heights[17 * 17];
    for (const Patch& p : missing)
    {
        EXPECT_EQ(Map().GetPatchIndex(p.px, p.py, p.level), -1);
        EXPECT_EQ(Map().GetMaximumHeightError(p.px, p.py, p.level), 0.0f);
        EXPECT_EQ(Map().GetPatchBounds(p.px, p.py, p.level).GetExtent(), Vector3f::zero);
        EXPECT_FALSE(Map().GetPatchHeights(p.px, p.py, p.level, heights));
        EXPECT_FALSE(Map().UpdatePatchMesh(*mesh, p.px, p.py, p.level, true, nullptr, 0));
    }
    UnpersistAndDeleteObject(mesh);

    // Before any resolution the map is empty and every query answers neutrally.
    TerrainData* fresh = new TerrainData();
    EXPECT_EQ(fresh->GetHeightmap().GetInterpolatedHeight(0.5f, 0.5f), 0.0f);
    EXPECT_EQ(fresh->GetHeightmap().GetTotalPatchCount(), 0);
    EXPECT_FALSE(fresh->GetHeightmap().SetHeights(0, 0, 1, 1, values.data(), false));
    UnpersistAndDeleteObject(fresh);
}

TEST_F(HeightmapTest, DelayedLodListsExactlyTheTouchedPatchesThenNothing)
{
    // 129 samples: levels 0..3 with 8, 4, 2 and 1 patches a side.
    Map().SetResolution(129);
    Map().SetSize(Vector3f(128.0f, 50.0f, 128.0f));
    TakeChanges();
    SetOne(41, 21, 1.0f, true);
    EXPECT_EQ(TakeChanges(), std::vector<int>{32});
    // Level 0: patch (2, 1) only (its x range 32..49 holds 41, its y range 16..33 holds 21);
    // level 1: (1, 0) = 64 + 1; level 2: (0, 0) = 80; level 3: the whole map, 84.
    const std::vector<int> touched = {10, 65, 80, 84};
    for (int index = 0; index < Map().GetTotalPatchCount(); index++)
    {
        const bool delayed = std::find(touched.begin(), touched.end(), index) != touched.end();
        int level = 0, first = 0;
        while (first + (1 << (2 * (3 - level))) <= index)
            first += 1 << (2 * (3 - level++));
        const int side = 1 << (3 - level);
        const float error = Map().GetMaximumHeightError((index - first) % side, (index - first) / side, level);
        EXPECT_EQ(std::isinf(error), delayed) << index;
    }
    std::vector<int> recomputed;
    Map().ComputeDelayedLod(recomputed);
    EXPECT_EQ(recomputed, touched);
    EXPECT_TRUE(TakeChanges().empty());
    // The odd sample is missed by every coarser grid: their error is its whole height.
    EXPECT_EQ(Map().GetMaximumHeightError(2, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(Map().GetMaximumHeightError(1, 0, 1), 50.0f);
    EXPECT_FLOAT_EQ(Map().GetMaximumHeightError(0, 0, 3), 50.0f);
    float lo = 0.0f, hi = 0.0f;
    Map().GetPatchMinMax(2, 1, 0, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    Map().ComputeDelayedLod(recomputed);
    EXPECT_TRUE(recomputed.empty());

    // A sample on a patch border touches the patches on both sides.
    SetOne(32, 5, 0.5f, true);
    Map().ComputeDelayedLod(recomputed);
    EXPECT_EQ(recomputed, (std::vector<int>{1, 2, 64, 65, 80, 84}));
}

TEST_F(HeightmapTest, HeightsAndNormalsBetweenSamples)
{
    Map().SetResolution(33);
    Map().SetSize(Vector3f(64.0f, 10.0f, 32.0f));
    EXPECT_EQ(Map().GetSize(), Vector3f(64.0f, 10.0f, 32.0f));
    // Flat: straight up everywhere, corners included, and no steepness.
    for (int x : {0, 16, 32})
        EXPECT_EQ(Map().CalculateNormalSobel(x, x), Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(Map().GetSteepness(0.3f, 0.7f), 0.0f);

    // One raised sample at (1, 0): the cell (0, 0) splits along its diagonal.
    SetOne(1, 0, 1.0f);
    const float step = 1.0f / 32.0f;
    EXPECT_FLOAT_EQ(Map().GetInterpolatedHeight(step, 0.0f), 10.0f);
    EXPECT_NEAR(Map().GetInterpolatedHeight(0.75f * step, 0.25f * step), 5.0f, 1e-4f);
    EXPECT_NEAR(Map().GetInterpolatedHeight(0.25f * step, 0.75f * step), 0.0f, 1e-4f);
    EXPECT_NEAR(Map().GetInterpolatedHeight(0.5f * step, 0.5f * step), 0.0f, 1e-4f); // tx = ty: the second triangle
    // The far corner and points beyond the map take the edge samples.
    SetOne(32, 32, 0.5f);
    EXPECT_FLOAT_EQ(Map().GetInterpolatedHeight(1.0f, 1.0f), 5.0f);
    EXPECT_FLOAT_EQ(Map().GetInterpolatedHeight(7.0f, 1e9f), 5.0f);

    // Sobel at the corner (32, 32): the clamped neighbours repeat the raised sample.
    const Vector3f corner = Map().CalculateNormalSobel(32, 32);
    EXPECT_NEAR(Magnitude(corner), 1.0f, 1e-6f);
    const Vector3f n = Map().CalculateNormalSobel(0, 0);
    // Left of the raised sample the surface tilts away from +x.
    EXPECT_LT(n.x, 0.0f);
    // gx = (10 + 2 * 10 + 0 - 0) / 2 (x step 2), gz = -10: (-15, 5, 10) normalised.
    EXPECT_NEAR(n.x, -15.0f / std::sqrt(350.0f), 1e-5f);
    EXPECT_NEAR(n.z, 10.0f / std::sqrt(350.0f), 1e-5f);
    EXPECT_GT(Map().GetSteepness(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(Magnitude(Map().GetInterpolatedNormal(0.01f, 0.02f)), 1.0f, 1e-5f);
}

TEST_F(HeightmapTest, PatchMeshesHoldTheirSamplesRelativeToTheFirstVertex)
{
    Map().SetResolution(65);
    Map().SetSize(Vector3f(128.0f, 20.0f, 64.0f));
    SetOne(36, 18, 1.0f);
    Mesh* mesh = new Mesh();
    const UInt16 strip[4] = {0, 17, 1, 18};
    ASSERT_TRUE(Map().UpdatePatchMesh(*mesh, 1, 0, 1, true, strip, 4));
    ASSERT_EQ(mesh->GetVertexCount(), 289);
    // Level 1, patch (1, 0): vertex (t, i) is sample (32 + 2t, 2i).
    const size_t k = 2 * 17 + 9;
    EXPECT_EQ(mesh->GetVertices()[k], Vector3f(2.0f * 2.0f * 2.0f, 20.0f, 9.0f * 2.0f * 1.0f));
    EXPECT_EQ(mesh->GetUV()[k], Vector2f(36.0f / 64.0f, 18.0f / 64.0f));
    EXPECT_EQ(mesh->GetTangentSpace()[k].normal, Map().CalculateNormalSobel(36, 18));
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    float heights[17 * 17];
    ASSERT_TRUE(Map().GetPatchHeights(1, 0, 1, heights));
    EXPECT_EQ(heights[k], 20.0f);
    const AABB bounds = Map().GetPatchBounds(1, 0, 1);
    EXPECT_EQ(bounds.GetCenter(), Vector3f(96.0f, 10.0f, 16.0f));
    EXPECT_EQ(bounds.GetExtent(), Vector3f(32.0f, 10.0f, 16.0f));
    ASSERT_TRUE(Map().UpdatePatchMesh(*mesh, 0, 0, 0, false, nullptr, 0));
    EXPECT_TRUE(mesh->GetTangentSpace().empty());
    UnpersistAndDeleteObject(mesh);
}

// A collider on the height field: counts its rebuilds.
struct CountingCollider : HeightFieldUser
{
    void CreateShape() override { rebuilds++; }
    int rebuilds = 0;
    IntrusiveListNode node{static_cast<HeightFieldUser*>(this)};
};

class HeightFieldTest : public HeightmapTest
{
protected:
    void SetUp() override
    {
        HeightmapTest::SetUp();
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        ASSERT_NE(sdk, nullptr);
        scene = sdk->createScene(NxSceneDesc());
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        // The shapes go first, then the terrain lets go of its height field, then the kit.
        if (scene != nullptr)
            sdk->releaseScene(*scene);
        UnpersistAndDeleteObject(terrain);
        terrain = nullptr;
        if (sdk != nullptr)
            sdk->release();
        HeightmapTest::TearDown();
    }
    NxActor* MakeTerrainActor()
    {
        NxHeightFieldShapeDesc shape;
        shape.heightField = Map().GetNxHeightField();
        if (shape.heightField == nullptr)
            return nullptr;
        shape.heightScale = Map().GetScale().y / 32766.0f;
        shape.rowScale = Map().GetScale().x;
        shape.columnScale = Map().GetScale().z;
        NxActorDesc actor;
        actor.shapes.push_back(&shape);
        return scene->createActor(actor);
    }
    float RayHeight(float u, float v)
    {
        const Vector3f size = Map().GetSize();
        NxRay ray;
        ray.orig = Vector3f(u * size.x, size.y + 10.0f, v * size.z);
        ray.dir = Vector3f(0.0f, -1.0f, 0.0f);
        NxRaycastHit hit;
        return scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit) != nullptr ? hit.worldImpact.y : NAN;
    }
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
};

TEST_F(HeightFieldTest, RaysHitTheTerrainAtItsSampledHeight)
{
    Map().SetResolution(33);
    Map().SetSize(Vector3f(64.0f, 40.0f, 32.0f));
    // A hill in the middle.
    std::vector<float> hill(33 * 33);
    for (int y = 0; y < 33; y++)
        for (int x = 0; x < 33; x++)
            hill[(size_t)y * 33 + (size_t)x] = std::max(0.0f, 1.0f - std::hypot((float)x - 16.0f, (float)y - 16.0f) / 12.0f);
    ASSERT_TRUE(Map().SetHeights(0, 0, 33, 33, hill.data(), false));
    EXPECT_EQ(Map().GetNxHeightFieldIfExists(), nullptr);
    ASSERT_NE(MakeTerrainActor(), nullptr);
    for (float u : {0.5f, 0.3f, 0.61f, 0.02f})
        for (float v : {0.5f, 0.44f, 0.7f})
            EXPECT_NEAR(RayHeight(u, v), Map().GetInterpolatedHeight(u, v), 2e-3f) << u << ", " << v;

    // Later writes reach the kit block by block; the colliders on the field rebuild.
    CountingCollider collider;
    Map().GetColliderList().PushFront(collider.node);
    const float flat[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    ASSERT_TRUE(Map().SetHeights(16, 16, 2, 2, flat, false));
    EXPECT_EQ(collider.rebuilds, 1);
    EXPECT_NEAR(RayHeight(16.5f / 32.0f, 16.5f / 32.0f), 10.0f, 2e-3f);
    Map().SetResolution(65);
    EXPECT_EQ(collider.rebuilds, 2);
    EXPECT_EQ(Map().GetNxHeightFieldIfExists()->getNbRows(), 65u);
    collider.node.Unlink();
}

TEST_F(HeightFieldTest, LoadingATerrainCreatesItsHeightField)
{
    Map().SetResolution(33);
    Map().SetSize(Vector3f(32.0f, 8.0f, 32.0f));
    SetOne(5, 6, 1.0f);
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*terrain, bytes, 0);

    TerrainData* loaded = new TerrainData();
    loaded->AddUser(user);
    TakeChanges();
    LoadObjectFromBytes(*loaded, bytes, 0);
    loaded->OnAfterLoad(0);
    EXPECT_EQ(TakeChanges(), std::vector<int>{31});
    Heightmap& map = loaded->GetHeightmap();
    EXPECT_EQ(map.GetRawHeight(5, 6), 32766);
    ASSERT_NE(map.GetNxHeightFieldIfExists(), nullptr);
    EXPECT_EQ(map.GetNxHeightFieldIfExists()->getSample(5, 6) & 0xffffu, 32766u);
    EXPECT_EQ(map.GetNxHeightFieldIfExists()->getSample(5, 6) >> 23 & 1u, 1u);
    EXPECT_TRUE(loaded->GetSplatDatabase().IsBaseMapDirty());
    EXPECT_TRUE(loaded->GetDetailDatabase().ArePrototypesDirty());
    UnpersistAndDeleteObject(loaded);
}
} // namespace
