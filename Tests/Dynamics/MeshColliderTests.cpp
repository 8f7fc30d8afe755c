// Mesh colliders in small scenes: what cooking makes of a mesh (triangles or hull, one
// triangle, none, a count that overruns the vertices), how the transform's scale, mirroring and
// shear reach the shape, the setters that cook again, and the stream cooking writes into.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::PhysicsWorldTest;

class MeshColliderTest : public PhysicsWorldTest
{
protected:
    // A 2 x 2 quad lying at y = 0, facing up: triangle 0 holds the corners with z <= x.
    Mesh* Quad()
    {
        const Vector3f vertices[] = {Vector3f(-1, 0, -1), Vector3f(1, 0, -1), Vector3f(1, 0, 1), Vector3f(-1, 0, 1)};
        const SInt32 triangles[] = {0, 1, 2, 0, 2, 3};
        return MakeMesh(vertices, 4, triangles, 6);
    }
    // A cube of edge 2 around the origin.
    Mesh* Cube()
    {
        Vector3f vertices[8];
        for (int i = 0; i < 8; i++)
            vertices[i] = Vector3f(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        const SInt32 triangles[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        return MakeMesh(vertices, 8, triangles, 36);
    }
    Mesh* MakeMesh(const Vector3f* vertices, int vertexCount, const SInt32* triangles, int indexCount)
    {
        Mesh* mesh = Keep(new Mesh());
        EXPECT_TRUE(mesh->SetVertices(vertices, vertexCount));
        if (indexCount > 0)
        {
            EXPECT_TRUE(mesh->SetTriangles(triangles, indexCount, 0, false));
        }
        return mesh;
    }
    GameObject* WithMesh(Mesh* mesh, const Vector3f& position = Vector3f::zero, bool convex = false,
                         GameObject* parent = nullptr)
    {
        GameObject* go = Make("mesh", {}, position, parent);
        GameObjectUtility::AddComponentByName(*go, "MeshCollider", nullptr);
        MeshCollider* collider = go->QueryComponent<MeshCollider>();
        collider->SetConvex(convex);
        collider->SetSharedMesh(mesh);
        return go;
    }
    static MeshCollider* ColliderOf(GameObject* go) { return go->QueryComponent<MeshCollider>(); }
    static NxTriangleMesh& KitMesh(GameObject* go)
    {
        return ColliderOf(go)->GetShape()->isTriangleMesh()->getTriangleMesh();
    }
    // A ray straight down from y = 5 above the point.
    static bool HitFromAbove(Collider* collider, float x, float z, RaycastHit& hit)
    {
        return collider->Raycast(Ray(Vector3f(x, 5.0f, z), Vector3f(0.0f, -1.0f, 0.0f)), 100.0f, hit);
    }
};

TEST_F(MeshColliderTest, CookingGivesAShapeForEveryMeshWithTrianglesAndNoneOtherwise)
{
    const Vector3f triangle[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0)};
    const SInt32 one[] = {0, 2, 1};
    Mesh* single = MakeMesh(triangle, 4, one, 3);
    Mesh* empty = MakeMesh(triangle, 4, nullptr, 0);
    // Collision data that names more vertices than the mesh has (a mesh changed in place).
    Mesh* overrun = Quad();
    overrun->GetVerticesForWriting().resize(2);
    struct Case
    {
        const char* name;
        Mesh* mesh;
        bool convex;
        bool shape;
        UInt32 kitTriangles;
    };
    const Case cases[] = {
        {"one triangle, triangle mesh", single, false, true, 2},
        {"one triangle, convex", single, true, true, 2},
        {"quad", Quad(), false, true, 2},
        {"cube, convex", Cube(), true, true, 12},
        {"no triangles", empty, false, false, 0},
        {"no triangles, convex", empty, true, false, 0},
        {"vertex count beyond the vertices", overrun, false, false, 0},
        {"vertex count beyond the vertices, convex", overrun, true, false, 0},
        {"no mesh", nullptr, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        GameObject* go = WithMesh(c.mesh, Vector3f::zero, c.convex);
        NxShape* shape = ColliderOf(go)->GetShape();
        EXPECT_EQ(shape != nullptr, c.shape);
        EXPECT_EQ(log.Text(), "");
        if (shape == nullptr)
            continue;
        if (c.convex)
            ASSERT_NE(shape->isConvexMesh(), nullptr);
        else
        {
            ASSERT_NE(shape->isTriangleMesh(), nullptr);
            // The single triangle is cooked twice, as it stands.
            EXPECT_EQ(KitMesh(go).getNbTriangles(), c.kitTriangles);
            if (c.mesh == single)
            {
                const UInt32* t = KitMesh(go).getTriangles();
                EXPECT_EQ(std::vector<UInt32>(t, t + 6), (std::vector<UInt32>{0, 2, 1, 0, 2, 1}));
            }
        }
    }
    // The cube's hull encloses its volume; a ray finds its top face.
    GameObject* cube = WithMesh(Cube(), Vector3f(10.0f, 0.0f, 0.0f), true);
    EXPECT_NEAR(ColliderOf(cube)->GetShape()->isConvexMesh()->getConvexMesh().getVolume(), 8.0f, 1e-4f);
    RaycastHit hit;
    ASSERT_TRUE(HitFromAbove(ColliderOf(cube), 10.5f, 0.5f, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
}

TEST_F(MeshColliderTest, ARayReportsTheTriangleAndWhereInsideItItHit)
{
    GameObject* go = WithMesh(Quad(), Vector3f(0.0f, 1.0f, 0.0f));
    struct Case
    {
        float x, z;
        UInt32 triangle;
        float u, v;
    };
    // impact = (1 - u - v) p0 + u p1 + v p2 over the triangle's corners in stored order.
    const Case cases[] = {{0.5f, -0.5f, 0, 0.5f, 0.25f}, {-0.5f, 0.5f, 1, 0.25f, 0.5f}};
    for (const Case& c : cases)
    {
        RaycastHit hit;
        ASSERT_TRUE(HitFromAbove(ColliderOf(go), c.x, c.z, hit));
        EXPECT_EQ(hit.triangleIndex, c.triangle);
        EXPECT_NEAR(hit.u, c.u, 1e-5f);
        EXPECT_NEAR(hit.v, c.v, 1e-5f);
        EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
        EXPECT_TRUE(NearVec(hit.point, Vector3f(c.x, 1.0f, c.z)));
        EXPECT_TRUE(NearVec(hit.normal, Vector3f(0.0f, 1.0f, 0.0f)));
        EXPECT_EQ(hit.collider, ColliderOf(go));
    }
    RaycastHit hit;
    EXPECT_FALSE(HitFromAbove(ColliderOf(go), 1.5f, 0.0f, hit));
}

TEST_F(MeshColliderTest, ScaleReachesTheShapeAndMirroringFlipsTheWinding)
{
    struct Case
    {
        Vector3f scale;
        bool flipped;
    };
    const Case cases[] = {{Vector3f(1, 1, 1), false},
                          {Vector3f(2, 2, 2), false},
                          {Vector3f(-1, 1, 1), true},
                          {Vector3f(-1, -1, 1), false},
                          {Vector3f(-2, 3, 0.5f), true}};
    Mesh* quad = Quad();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale.x);
        GameObject* go = Make("scaled", {});
        Trans(go)->SetLocalScale(c.scale);
        GameObjectUtility::AddComponentByName(*go, "MeshCollider", nullptr);
        ColliderOf(go)->SetSharedMesh(quad);
        const UInt32* t = KitMesh(go).getTriangles();
        EXPECT_EQ(std::vector<UInt32>(t, t + 3),
                  c.flipped ? (std::vector<UInt32>{0, 2, 1}) : (std::vector<UInt32>{0, 1, 2}));
        // The world corners are the mesh's scaled ones.
        RaycastHit hit;
        const float x = 0.9f * std::fabs(c.scale.x), z = -0.9f * std::fabs(c.scale.z);
        Ray ray(Vector3f(x, 5.0f, z), Vector3f(0.0f, -1.0f, 0.0f));
        ASSERT_TRUE(ColliderOf(go)->Raycast(ray, 100.0f, hit));
        EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
        EXPECT_TRUE(NearVec(hit.normal, Vector3f(0.0f, 1.0f, 0.0f)));
        ray.SetOrigin(Vector3f(x * 1.2f, 5.0f, z));
        EXPECT_FALSE(ColliderOf(go)->Raycast(ray, 100.0f, hit));
        UnpersistAndDeleteObject(go);
    }
}

TEST_F(MeshColliderTest, ScalingTheTransformRescalesTheShapeAndShearCooksScaledVertices)
{
    GameObject* go = WithMesh(Quad());
    MeshCollider* collider = ColliderOf(go);
    RaycastHit hit;
    EXPECT_FALSE(HitFromAbove(collider, 1.5f, 1.5f, hit));

    // Doubled: the corners move out to 2.
    Trans(go)->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(collider->GetShape()->isTriangleMesh()->getMeshScale(), Vector3f(2.0f, 2.0f, 2.0f));
    ASSERT_TRUE(HitFromAbove(collider, 1.5f, -1.5f, hit));
    EXPECT_EQ(hit.triangleIndex, 0u);
    EXPECT_NEAR(hit.u, 0.75f, 1e-5f);
    EXPECT_NEAR(hit.v, 0.125f, 1e-5f);
    EXPECT_FALSE(HitFromAbove(collider, 2.5f, 0.0f, hit));
    // Mirrored: the winding must flip, so the mesh is cooked again.
    Trans(go)->SetLocalScale(Vector3f(-2.0f, 2.0f, 2.0f));
    const UInt32* t = KitMesh(go).getTriangles();
    EXPECT_EQ(std::vector<UInt32>(t, t + 3), (std::vector<UInt32>{0, 2, 1}));
    EXPECT_TRUE(HitFromAbove(collider, -1.5f, -1.5f, hit));

    // A rotated child of a non-uniformly scaled parent is sheared: its vertices are cooked
    // as the transform places them, and the barycentric position of a hit stays the local one.
    GameObject* parent = Make("parent", {});
    Trans(parent)->SetLocalScale(Vector3f(3.0f, 1.0f, 1.0f));
    GameObject* child = Make("child", {}, Vector3f::zero, parent);
    Trans(child)->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.6f));
    GameObjectUtility::AddComponentByName(*child, "MeshCollider", nullptr);
    MeshCollider* sheared = ColliderOf(child);
    sheared->SetSharedMesh(Quad());
    ASSERT_NE(sheared->GetShape(), nullptr);
    EXPECT_EQ(sheared->GetShape()->isTriangleMesh()->getMeshScale(), Vector3f(1.0f, 1.0f, 1.0f));
    for (float factor : {3.0f, 0.5f})
    {
        SCOPED_TRACE(factor);
        Trans(parent)->SetLocalScale(Vector3f(factor, 1.0f, 1.0f));
        const Vector3f world = Trans(child)->TransformPoint(Vector3f(0.5f, 0.0f, -0.5f));
        ASSERT_TRUE(HitFromAbove(sheared, world.x, world.z, hit));
        EXPECT_EQ(hit.triangleIndex, 0u);
        EXPECT_NEAR(hit.u, 0.5f, 1e-4f);
        EXPECT_NEAR(hit.v, 0.25f, 1e-4f);
        const Vector3f corner = Trans(child)->TransformPoint(Vector3f(1.0f, 0.0f, -1.0f));
        const NxMat34 pose = sheared->GetShape()->getGlobalPose();
        EXPECT_TRUE(NearVec(pose.Transform(KitMesh(child).getVertices()[1]), corner, 1e-4f));
    }
}

TEST_F(MeshColliderTest, SettersCookAgainOnlyWhenSomethingChanged)
{
    Mesh* quad = Quad();
    GameObject* go = WithMesh(nullptr);
    MeshCollider* collider = ColliderOf(go);
    EXPECT_EQ(collider->GetShape(), nullptr);
    // A mesh on an active collider without a shape gives it one.
    collider->SetSharedMesh(quad);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(collider->GetSharedMeshInstanceID(), quad->GetInstanceID());

    // A mark on the kit shape shows whether it was made anew.
    collider->GetShape()->setGroup(7);
    collider->SetConvex(false);
    collider->SetSmoothSphereCollisions(false);
    EXPECT_EQ(collider->GetShape()->getGroup(), 7);
    collider->SetSmoothSphereCollisions(true);
    ASSERT_NE(collider->GetShape()->isTriangleMesh(), nullptr);
    EXPECT_EQ(collider->GetShape()->getGroup(), 0);
    EXPECT_EQ(collider->GetShape()->isTriangleMesh()->getMeshFlags(), (UInt32)NX_MESH_SMOOTH_SPHERE_COLLISIONS);
    collider->SetConvex(true);
    EXPECT_NE(collider->GetShape()->isConvexMesh(), nullptr);

    // Without a shape (inactive), the flags are only stored; the shape comes with activation.
    go->Deactivate();
    EXPECT_EQ(collider->GetShape(), nullptr);
    collider->SetConvex(false);
    EXPECT_EQ(collider->GetShape(), nullptr);
    go->Activate();
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_NE(collider->GetShape()->isTriangleMesh(), nullptr);
}

TEST_F(MeshColliderTest, AColliderAddedAtRunTimeTakesTheMeshFiltersMesh)
{
    Mesh* quad = Quad();
    GameObject* filtered = Make("filtered", {"MeshFilter"});
    filtered->QueryComponent<MeshFilter>()->SetSharedMesh(quad);
    GameObjectUtility::AddComponentByName(*filtered, "MeshCollider", nullptr);
    EXPECT_EQ(ColliderOf(filtered)->GetSharedMeshInstanceID(), quad->GetInstanceID());
    EXPECT_NE(ColliderOf(filtered)->GetShape(), nullptr);

    GameObject* bare = Make("bare", {"MeshCollider"});
    EXPECT_EQ(ColliderOf(bare)->GetSharedMeshInstanceID(), 0);
    EXPECT_EQ(ColliderOf(bare)->GetShape(), nullptr);
}

TEST_F(MeshColliderTest, AConvexMeshOnARigidBodyFallsOntoAMeshFloor)
{
    // A wide quad as the floor and a convex cube body dropped onto it.
    GameObject* floor = WithMesh(Quad());
    Trans(floor)->SetLocalScale(Vector3f(10.0f, 1.0f, 10.0f));
    GameObject* box = Make("box", {"Rigidbody"}, Vector3f(0.0f, 3.0f, 0.0f));
    Trans(box)->SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
    GameObjectUtility::AddComponentByName(*box, "MeshCollider", nullptr);
    ColliderOf(box)->SetConvex(true);
    ColliderOf(box)->SetSharedMesh(Cube());
    ASSERT_NE(ColliderOf(box)->GetShape(), nullptr);
    EXPECT_EQ(ColliderOf(box)->GetShape()->getActor().userData, static_cast<void*>(Body(box)));
    Steps(150);
    // Resting with its half-size 0.5 above the floor.
    EXPECT_NEAR(Trans(box)->GetPosition().y, 0.5f, 0.05f);
}

TEST(MemoryStream, GrowsBy4096OrTwiceALargerStoreAndReadsOnlyWithinItsCapacity)
{
    MemoryStream stream(nullptr, 0);
    EXPECT_EQ(stream.GetCapacity(), 0u);
    std::vector<UInt8> bytes(5000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (UInt8)(i * 7);
    struct Step
    {
        UInt32 size;
        size_t capacity;
    };
    // 10 bytes: 4096; 5000 more pass it: +10000; a store that just reaches it: +4096.
    const Step steps[] = {{10, 4096}, {5000, 14096}, {5000, 14096}, {4086, 18192}};
    for (const Step& s : steps)
    {
        std::vector<UInt8> chunk(bytes.begin(), bytes.begin() + std::min<size_t>(s.size, bytes.size()));
        chunk.resize(s.size);
        stream.storeBuffer(chunk.data(), s.size);
        EXPECT_EQ(stream.GetCapacity(), s.capacity) << s.size;
    }
    EXPECT_EQ(stream.GetWritePosition(), 10u + 5000 + 5000 + 4086);
    EXPECT_EQ(memcmp(stream.GetBuffer() + 10, bytes.data(), 5000), 0);

    // Typed values in native order, read back; a read past the capacity leaves its target.
    MemoryStream values(nullptr, 0);
    values.storeByte(0xAB).storeWord(0x1234).storeDword(0xDEADBEEF).storeFloat(1.5f).storeDouble(-2.25);
    EXPECT_EQ(values.GetWritePosition(), 19u);
    EXPECT_EQ(values.readByte(), 0xAB);
    EXPECT_EQ(values.readWord(), 0x1234);
    EXPECT_EQ(values.readDword(), 0xDEADBEEFu);
    EXPECT_EQ(values.readFloat(), 1.5f);
    EXPECT_EQ(values.readDouble(), -2.25);
    UInt8 target[8192];
    memset(target, 0x5A, sizeof(target));
    values.readBuffer(target, sizeof(target));
    EXPECT_EQ(target[0], 0x5A);
    EXPECT_EQ(values.GetReadPosition(), 19u);

    // A caller's buffer is read in place and never written.
    UInt8 outside[4] = {1, 2, 3, 4};
    MemoryStream wrapped(outside, 4);
    EXPECT_EQ(wrapped.readDword(), 0x04030201u);
    EXPECT_EQ(wrapped.readByte(), 0);
    wrapped.storeDword(0xFFFFFFFFu);
    EXPECT_EQ(outside[0], 1);
    EXPECT_EQ(wrapped.GetCapacity(), 4u + 4096u);
}

// A frictionless ball slides over a flat mesh of many triangles: with smooth sphere collisions
// it glides over the edges between them, without it the edges kick it up now and then, and
// slow it. The mesh lies static, on a kinematic body, or on a kinematic body that holds
// another collider too.
TEST_F(MeshColliderTest, SmoothSphereCollisionsLetABallGlideOverTheInnerEdges)
{
    const int cells = 40;
    std::vector<Vector3f> points;
    std::vector<SInt32> triangles;
    for (int z = 0; z <= cells; z++)
        for (int x = 0; x <= cells; x++)
            points.push_back(Vector3f(-10.0f + (float)x * 0.5f, 0.0f, -10.0f + (float)z * 0.5f));
    for (int z = 0; z < cells; z++)
        for (int x = 0; x < cells; x++)
        {
            const SInt32 a = z * (cells + 1) + x, row = cells + 1;
            triangles.insert(triangles.end(), {a, a + row + 1, a + 1, a, a + row, a + row + 1});
        }
    Mesh* grid = MakeMesh(points.data(), (int)points.size(), triangles.data(), (int)triangles.size());
    PhysicMaterial* ice = Keep(new PhysicMaterial());
    ice->ResetToDefaults();
    ice->SetDynamicFriction(0.0f);
    ice->SetStaticFriction(0.0f);
    ice->SetFrictionCombine(PhysicMaterial::kMultiply);

    enum Holder
    {
        kStatic,
        kKinematic,
        kKinematicWithAnother
    };
    float x = 0.0f;
    for (Holder holder : {kStatic, kKinematic, kKinematicWithAnother})
        for (bool smooth : {false, true})
        {
            // Each case well apart from the others.
            x += 50.0f;
            GameObject* parent = nullptr;
            if (holder != kStatic)
            {
                parent = Make("holder", {"Rigidbody"}, Vector3f(x, 0.0f, 0.0f));
                Body(parent)->SetIsKinematic(true);
                if (holder == kKinematicWithAnother)
                    Make("other", {"BoxCollider"}, Vector3f(x, -5.0f, 0.0f), parent);
            }
            GameObject* floor = WithMesh(grid, Vector3f(x, 0.0f, 0.0f), false, parent);
            ColliderOf(floor)->SetSmoothSphereCollisions(smooth);
            GameObject* ball = Make("ball", {"SphereCollider", "Rigidbody"}, Vector3f(x - 8.0f, 0.25f, -7.0f));
            SphereCollider* sphere = ball->QueryComponent<SphereCollider>();
            sphere->SetRadius(0.25f);
            sphere->SetMaterial(ice);
            Steps(10);
            Body(ball)->SetVelocity(Vector3f(6.0f, 0.0f, 2.3f));
            float bump = 0.0f;
            for (int i = 0; i < 100; i++)
            {
                Steps(1);
                bump = std::max(bump, std::fabs(Body(ball)->GetVelocity().y));
            }
            const float speed = Magnitude(Body(ball)->GetVelocity());
            if (smooth)
            {
                EXPECT_LT(bump, 0.05f) << holder;
                EXPECT_NEAR(speed, Magnitude(Vector3f(6.0f, 0.0f, 2.3f)), 0.05f) << holder;
            }
            else
                EXPECT_GT(bump, 0.3f) << holder;
            EXPECT_NEAR(Body(ball)->GetPosition().y, 0.25f, 0.1f) << holder << " " << smooth;
        }
}
} // namespace
