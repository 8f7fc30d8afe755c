// Height fields: rays and bodies meet the surface the samples describe, written blocks take
// effect at once, and damaged descriptions and blocks are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Tests/External/PhysicsKit/KitTestSupport.h"

namespace
{
using kittest::KitScene;

UInt32 Sample(int height)
{
    // Tessellation flag set, material 0 on both triangles.
    return ((UInt32)height & 0xffffu) | (1u << 23);
}

class KitHeightFields : public KitScene
{
protected:
    // rows x columns samples from a height function of (row, column).
    template <class F> NxHeightFieldDesc Desc(UInt32 rows, UInt32 columns, F height)
    {
        m_Samples.resize((size_t)rows * columns);
        for (UInt32 r = 0; r < rows; r++)
            for (UInt32 c = 0; c < columns; c++)
                m_Samples[(size_t)r * columns + c] = Sample(height(r, c));
        NxHeightFieldDesc desc;
        desc.nbRows = rows;
        desc.nbColumns = columns;
        desc.samples = m_Samples.data();
        desc.convexEdgeThreshold = 4.0f;
        return desc;
    }
    NxActor* Terrain(NxHeightField* field, const Vector3f& position, float heightScale, float rowScale,
                     float columnScale)
    {
        NxHeightFieldShapeDesc shape;
        shape.heightField = field;
        shape.heightScale = heightScale;
        shape.rowScale = rowScale;
        shape.columnScale = columnScale;
        NxActorDesc actor;
        actor.globalPose.t = position;
        actor.shapes.push_back(&shape);
        return scene->createActor(actor);
    }
    // Height of the first hit of a ray straight down through (x, z), or NAN.
    float HitHeight(float x, float z)
    {
        NxRay ray;
        ray.orig = Vector3f(x, 500.0f, z);
        ray.dir = Vector3f(0.0f, -1.0f, 0.0f);
        NxRaycastHit hit;
        if (scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit) == nullptr)
            return NAN;
        EXPECT_GT(hit.worldNormal.y, 0.0f);
        return hit.worldImpact.y;
    }
    std::vector<UInt32> m_Samples;
};

TEST_F(KitHeightFields, RaysMeetTheTwoTrianglesOfEachCellAtTheShapesPlace)
{
    // Only sample (row 1, column 0) is raised: the cell (0, 0) is split along the diagonal
    // from (0, 0) to (1, 1), so the raised corner shapes only the triangle on the row side.
    NxHeightField* field = sdk->createHeightField(Desc(3, 3, [](UInt32 r, UInt32 c) { return r == 1 && c == 0 ? 100 : 0; }));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(Terrain(field, Vector3f(10.0f, 5.0f, 20.0f), 0.5f, 2.0f, 4.0f), nullptr);
    struct Case
    {
        float row, column, height;
    } cases[] = {
        {1.0f, 0.0f, 50.0f},   // the raised sample itself
        {0.0f, 0.0f, 0.0f},
        {0.75f, 0.25f, 25.0f}, // row side: 0 + (50 - 0) * 0.75 + (0 - 50) * 0.25
        {0.25f, 0.75f, 0.0f},  // column side: untouched by the raised corner
        {1.5f, 0.0f, 25.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(HitHeight(10.0f + c.row * 2.0f, 20.0f + c.column * 4.0f), 5.0f + c.height, 1e-3f)
            << c.row << ", " << c.column;
    // Beyond the last row the field ends.
    EXPECT_TRUE(std::isnan(HitHeight(10.0f + 2.5f * 2.0f, 21.0f)));
    EXPECT_TRUE(stream.errors.empty());
}

TEST_F(KitHeightFields, WrittenBlocksAndNewDescriptionsTakeEffectAtOnce)
{
    NxHeightField* field = sdk->createHeightField(Desc(4, 4, [](UInt32, UInt32) { return 0; }));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(Terrain(field, Vector3f::zero, 1.0f, 1.0f, 1.0f), nullptr);
    EXPECT_NEAR(HitHeight(2.0f, 1.0f), 0.0f, 1e-3f);

    // A 2 x 1 block at row 2, column 1, with a row stride of one word.
    const UInt32 block[2] = {Sample(40), Sample(80)};
    ASSERT_TRUE(field->modifySamples(2, 1, 2, 1, 4, block));
    EXPECT_NEAR(HitHeight(2.0f, 1.0f), 40.0f, 1e-3f);
    EXPECT_NEAR(HitHeight(2.5f, 1.0f), 60.0f, 1e-3f);
    EXPECT_EQ(field->getSample(3, 1), Sample(80));

    // Blocks reaching out of the field and short strides change nothing.
    stream.errors.clear();
    EXPECT_FALSE(field->modifySamples(3, 1, 2, 1, 4, block));
    EXPECT_FALSE(field->modifySamples(0, 3, 1, 2, 8, block));
    EXPECT_FALSE(field->modifySamples(0xffffffffu, 0, 2, 1, 4, block));
    EXPECT_FALSE(field->modifySamples(0, 0, 1, 2, 4, block));
    EXPECT_EQ(stream.errors.size(), 4u);
    EXPECT_NEAR(HitHeight(2.5f, 1.0f), 60.0f, 1e-3f);
    EXPECT_EQ(field->getSample(9, 9), 0u);

    // A new, larger description moves the shape's geometry with it.
    ASSERT_TRUE(field->loadFromDesc(Desc(9, 9, [](UInt32, UInt32) { return 7; })));
    EXPECT_EQ(field->getNbRows(), 9u);
    EXPECT_NEAR(HitHeight(7.5f, 7.5f), 7.0f, 1e-3f);
}

TEST_F(KitHeightFields, BodiesComeToRestOnTheSurface)
{
    NxHeightField* field = sdk->createHeightField(Desc(9, 9, [](UInt32, UInt32) { return 30; }));
    ASSERT_NE(Terrain(field, Vector3f(-4.0f, 0.0f, -4.0f), 0.1f, 1.0f, 1.0f), nullptr);
    NxActor* ball = DynamicSphere(Vector3f(0.0f, 6.0f, 0.0f), 0.5f);
    ASSERT_NE(ball, nullptr);
    Step(150);
    EXPECT_NEAR(ball->getGlobalPosition().y, 3.5f, 0.05f);
}

TEST_F(KitHeightFields, RefusesDamagedDescriptionsMovingActorsAndReleasesInUse)
{
    std::vector<NxHeightFieldDesc> bad;
    bad.push_back(Desc(1, 4, [](UInt32, UInt32) { return 0; }));
    NxHeightFieldDesc noSamples = Desc(4, 4, [](UInt32, UInt32) { return 0; });
    noSamples.samples = nullptr;
    bad.push_back(noSamples);
    NxHeightFieldDesc huge = Desc(4, 4, [](UInt32, UInt32) { return 0; });
    huge.nbRows = huge.nbColumns = 0x10000u;
    bad.push_back(huge);
    NxHeightFieldDesc narrow = Desc(4, 4, [](UInt32, UInt32) { return 0; });
    narrow.sampleStride = 2;
    bad.push_back(narrow);
    for (const NxHeightFieldDesc& desc : bad)
        EXPECT_EQ(sdk->createHeightField(desc), nullptr);

    NxHeightField* field = sdk->createHeightField(Desc(4, 4, [](UInt32, UInt32) { return 0; }));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->loadFromDesc(noSamples));
    EXPECT_EQ(field->getNbRows(), 4u);

    NxHeightFieldShapeDesc shape;
    shape.heightField = field;
    NxBodyDesc body;
    NxActorDesc moving;
    moving.body = &body;
    moving.density = 1.0f;
    moving.shapes.push_back(&shape);
    EXPECT_EQ(scene->createActor(moving), nullptr);

    NxActor* terrain = Terrain(field, Vector3f::zero, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(field->getReferenceCount(), 1u);
    EXPECT_FALSE(sdk->releaseHeightField(*field));
    scene->releaseActor(*terrain);
    EXPECT_EQ(field->getReferenceCount(), 0u);
    EXPECT_TRUE(sdk->releaseHeightField(*field));
}
} // namespace
