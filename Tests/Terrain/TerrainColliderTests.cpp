// The terrain collider on the real physics kit: where the height field lies, how it follows
// the heightmap, and the tree capsules made from the prefabs' capsule colliders.
#include <gtest/gtest.h>

#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
class TerrainColliderTest : public physicstest::PhysicsWorldTest
{
protected:
    // The physics world builds the message tables without the handlers the other terrain
    // tests of this executable register: the tables are built again with them afterwards.
    static void TearDownTestSuite()
    {
        MessageHandler& handler = GetMessageHandler();
        handler.InitializeMessageIdentifiers();
        Object::InitializeAllClasses();
        PhysicsManager::CleanupClass();
        for (void (*registerCallbacks)() : scenetest::TestCallbackRegistrations())
            registerCallbacks();
        handler.BuildMessageTables();
    }

    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        terrain = Keep(new TerrainData());
        terrain->GetHeightmap().SetResolution(33);
        terrain->GetHeightmap().SetSize(Vector3f(50.0f, 10.0f, 50.0f));
        SetFlat(0.2f);
    }

    // Every sample at the fraction of the terrain height.
    void SetFlat(float fraction)
    {
        Heightmap& map = terrain->GetHeightmap();
        std::vector<float> heights((size_t)map.GetWidth() * (size_t)map.GetHeight(), fraction);
        ASSERT_TRUE(map.SetHeights(0, 0, map.GetWidth(), map.GetHeight(), heights.data(), false));
    }

    TerrainCollider* MakeTerrain(const Vector3f& position)
    {
        GameObject* go = Make("terrain", {"TerrainCollider"}, position);
        TerrainCollider* collider = go->QueryComponent<TerrainCollider>();
        collider->SetTerrainData(terrain->GetInstanceID());
        return collider;
    }

    // Where a ball of radius 0.5 dropped from the point comes to rest after two seconds.
    Vector3f DropBall(const Vector3f& from)
    {
        GameObject* ball = Make("ball", {"SphereCollider", "Rigidbody"}, from);
        Steps(100);
        return Trans(ball)->GetPosition();
    }

    TreeInstance Tree(const Vector3f& position, int index, float widthScale = 1.0f, float heightScale = 1.0f)
    {
        TreeInstance tree{};
        tree.position = position;
        tree.widthScale = widthScale;
        tree.heightScale = heightScale;
        tree.index = index;
        return tree;
    }

    // A tree prefab with a capsule collider of the given shape.
    GameObject* CapsulePrefab(float radius, float height, const Vector3f& center, int direction = 1)
    {
        GameObject* prefab = Make("tree", {"CapsuleCollider"}, Vector3f(-500.0f, -500.0f, -500.0f));
        CapsuleCollider* capsule = prefab->QueryComponent<CapsuleCollider>();
        capsule->SetRadius(radius);
        capsule->SetHeight(height);
        capsule->SetCenter(center);
        capsule->SetDirection(direction);
        return prefab;
    }

    void SetTrees(const std::vector<TreePrototype>& prototypes, const std::vector<TreeInstance>& trees)
    {
        terrain->GetDetailDatabase().SetTreePrototypes(prototypes);
        terrain->GetDetailDatabase().SetTreeInstances(trees);
    }

    TerrainData* terrain = nullptr;
};

// The height field ignores the transform: a terrain whose game object sits at (100, 0, 100)
// still has its first sample at the scene's origin.
TEST_F(TerrainColliderTest, HeightFieldLiesAtTheSceneOriginWhateverTheTransform)
{
    TerrainCollider* collider = MakeTerrain(Vector3f(100.0f, 0.0f, 100.0f));
    ASSERT_NE(collider->GetShape(), nullptr);
    ASSERT_NE(collider->GetShape()->isHeightField(), nullptr);
    EXPECT_TRUE(collider->IsInColliderList());

    const Vector3f onTerrain = DropBall(Vector3f(5.0f, 6.0f, 5.0f));
    EXPECT_NEAR(onTerrain.y, 2.5f, 0.1f);
    const Vector3f besideTerrain = DropBall(Vector3f(110.0f, 6.0f, 110.0f));
    EXPECT_LT(besideTerrain.y, 0.0f);

    // Moving the terrain leaves its shape alone.
    NxShape* shape = collider->GetShape();
    Trans(collider->GetGameObject())->SetPosition(Vector3f(-30.0f, 4.0f, 7.0f));
    EXPECT_EQ(collider->GetShape(), shape);
    EXPECT_TRUE(NearVec(shape->getGlobalPosition(), Vector3f::zero, 1e-5f));
}

TEST_F(TerrainColliderTest, ShapeComesAndGoesWithTheTerrainDataAndFollowsHeightEdits)
{
    GameObject* go = Make("terrain", {"TerrainCollider"});
    TerrainCollider* collider = go->QueryComponent<TerrainCollider>();
    EXPECT_EQ(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->IsInColliderList());

    collider->SetTerrainData(terrain->GetInstanceID());
    NxShape* shape = collider->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(NearVec(collider->GetInverseTerrainSize(), Vector3f(0.02f, 0.1f, 0.02f), 1e-6f));
    EXPECT_NEAR(shape->isHeightField()->getHeightScale(), 10.0f / 32766.0f, 1e-9f);

    // The same data again rebuilds nothing.
    collider->SetTerrainData(terrain->GetInstanceID());
    EXPECT_EQ(collider->GetShape(), shape);

    // A height edit rebuilds the shape through the heightmap's collider list.
    SetFlat(0.5f);
    EXPECT_NEAR(DropBall(Vector3f(20.0f, 8.0f, 20.0f)).y, 5.5f, 0.1f);

    collider->SetTerrainData(0);
    EXPECT_EQ(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->IsInColliderList());
    EXPECT_TRUE(terrain->GetHeightmap().GetColliderList().IsEmpty());
}

TEST(TerrainTreeCapsule, SizeAndOffsetFromThePrefabCapsule)
{
    struct Case
    {
        float widthScale, heightScale, radius, height;
        Vector3f center;
        float wantRadius, wantHeight;
        Vector3f wantOffset;
    };
    const Case cases[] = {
        // Negative width scale counts by size, with its sign in the offset; a capsule shorter
        // than its caps is raised to 1e-5.
        {-2.0f, 0.5f, 0.5f, 4.0f, Vector3f(0.0f, 2.0f, 0.0f), 1.0f, 0.00001f, Vector3f(0.0f, 1.0f, 0.0f)},
        {1.0f, 2.0f, 0.25f, 3.0f, Vector3f(1.0f, 1.5f, -1.0f), 0.25f, 5.5f, Vector3f(1.0f, 3.0f, -1.0f)},
        {0.0f, 0.0f, 1.0f, 1.0f, Vector3f::zero, 0.00001f, 0.00001f, Vector3f::zero},
    };
    for (const Case& c : cases)
    {
        TreeInstance tree{};
        tree.widthScale = c.widthScale;
        tree.heightScale = c.heightScale;
        const TerrainCollider::TreeCapsule capsule =
            TerrainCollider::ComputeTreeCapsule(tree, c.radius, c.height, c.center);
        EXPECT_FLOAT_EQ(capsule.radius, c.wantRadius) << c.widthScale;
        EXPECT_FLOAT_EQ(capsule.height, c.wantHeight) << c.widthScale;
        EXPECT_TRUE(NearVec(capsule.offset, c.wantOffset, 1e-6f));
    }
}

TEST_F(TerrainColliderTest, TreesGetUprightCapsulesFromTheSceneOrigin)
{
    GameObject* sideways = CapsulePrefab(0.5f, 4.0f, Vector3f(0.0f, 2.0f, 0.0f), 0);
    sideways->SetLayer(9);
    GameObject* bare = Make("bush", {});
    SetTrees({{PPtr<GameObject>(sideways), 1.0f}, {PPtr<GameObject>(bare), 1.0f}, {PPtr<GameObject>(), 1.0f}},
             {Tree(Vector3f(0.5f, 0.2f, 0.25f), 0, -2.0f, 0.5f), Tree(Vector3f(0.1f, 0.2f, 0.1f), 1),
              Tree(Vector3f(0.2f, 0.2f, 0.2f), 2)});

    TerrainCollider* collider = MakeTerrain(Vector3f(100.0f, 0.0f, 100.0f));
    ASSERT_EQ(collider->GetTreeShapes().size(), 1u);
    NxShape* shape = collider->GetTreeShapes()[0];
    ASSERT_NE(shape->isCapsule(), nullptr);
    EXPECT_FLOAT_EQ(shape->isCapsule()->getRadius(), 1.0f);
    EXPECT_FLOAT_EQ(shape->isCapsule()->getHeight(), 0.00001f);
    EXPECT_TRUE(NearVec(shape->getGlobalPosition(), Vector3f(25.0f, 2.0f + 1.0f, 12.5f), 1e-4f));
    EXPECT_EQ(shape->getGroup(), 9);
    EXPECT_EQ(shape->userData, static_cast<Object*>(collider));

    // A rebuild makes them anew; switched off, the next rebuild makes none.
    collider->SetCreateTreeColliders(false);
    collider->Create();
    EXPECT_TRUE(collider->GetTreeShapes().empty());
}

// Trees set while there is no prototype keep the index -1: they get no collider.
TEST_F(TerrainColliderTest, TreesWithoutPrototypeGetNoCollider)
{
    SetTrees({}, {Tree(Vector3f(0.5f, 0.2f, 0.5f), 0)});
    ASSERT_EQ(terrain->GetDetailDatabase().GetTreeInstances()[0].index, -1);
    NxScene* scene = GetDynamicsScene();
    const UInt32 actors = scene->getNbActors();
    TerrainCollider* collider = MakeTerrain(Vector3f::zero);
    EXPECT_TRUE(collider->GetTreeShapes().empty());
    EXPECT_EQ(scene->getNbActors(), actors + 1);
}

// The tree actors name the collider as their user data: destroying the collider takes them
// along even when nothing released its shape before. A collider on no game object has tree
// actors but no height field, and nothing deactivates it on the way out.
TEST_F(TerrainColliderTest, DestroyingTheColliderReleasesItsTreeActors)
{
    GameObject* prefab = CapsulePrefab(0.5f, 4.0f, Vector3f(0.0f, 2.0f, 0.0f));
    SetTrees({{PPtr<GameObject>(prefab), 1.0f}},
             {Tree(Vector3f(0.2f, 0.2f, 0.2f), 0), Tree(Vector3f(0.7f, 0.2f, 0.7f), 0)});
    NxScene* scene = GetDynamicsScene();
    const UInt32 actors = scene->getNbActors();
    TerrainCollider* collider = static_cast<TerrainCollider*>(Object::CreateInstanceOfClass(ClassID_TerrainCollider));
    collider->SetTerrainData(terrain->GetInstanceID());
    EXPECT_EQ(collider->GetShape(), nullptr);
    ASSERT_EQ(collider->GetTreeShapes().size(), 2u);
    EXPECT_EQ(scene->getNbActors(), actors + 2);

    UnpersistAndDeleteObject(collider);
    EXPECT_EQ(scene->getNbActors(), actors);
}
} // namespace
