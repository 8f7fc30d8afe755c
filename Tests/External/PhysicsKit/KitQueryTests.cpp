// Queries against a scene: rays (closest, any, all) with distances, normals, faces and
// barycentric coordinates; sphere and capsule checks; sphere overlaps by bounds; sweeps;
// cooking and the meshes made from cooked streams.
#include <cfloat>
#include <cmath>

#include "Tests/External/PhysicsKit/KitTestSupport.h"

namespace kittest
{
namespace
{
// Builds small scenes by hand and checks each query's answer against distances worked out from the
// geometry. KitQueries adds two helpers to the KitScene fixture: one turns a mesh description into
// a byte stream and then into a mesh, the other hangs that mesh on an actor without a body.
// HitList gathers the hits that raycastAllShapes hands over and can end the query early. Refused
// input is judged twice, by the return value and by how far stream.errors has grown, so a test
// that adds a refusal must adjust the counts after it.
class KitQueries : public KitScene
{
protected:
    // Null comes back when cooking or creation refuses, so callers assert on the result first. The
    // stream is gone on return while the mesh lives on, so the mesh cannot lean on its bytes.
    NxTriangleMesh* CookedMesh(const NxTriangleMeshDesc& desc)
    {
        BytesStream cooked;
        if (!NxCookTriangleMesh(desc, cooked))
            return nullptr;
        return sdk->createTriangleMesh(cooked);
    }
    NxActor* StaticMesh(NxTriangleMesh* mesh, const NxMat34& pose, NxCollisionGroup group = 0)
    {
        NxTriangleMeshShapeDesc shape;
        shape.meshData = mesh;
        shape.group = group;
        NxActorDesc actor;
        actor.globalPose = pose;
        // The list takes the address of a local description, which therefore has to live until
        // createActor returns.
        actor.shapes.push_back(&shape);
        return scene->createActor(actor);
    }
};

TEST_F(KitQueries, ClosestRayReportsShapeDistancePointAndNormal)
{
    NxActor* box = StaticBox(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    // In group 4, with its top at y = -4.5: the same ray reaches it after 10 + 4.5 = 14.5, but as
    // the closest hit only when the upper box is filtered out.
    StaticBox(Vector3f(0.0f, -5.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f), 0, 4);
    const NxRay down(Vector3f(0.0f, 10.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f));
    // All three lengths must act as no limit. NaN is the awkward one: it compares false with
    // everything, so a plain "distance <= maxDist" would drop the hit.
    for (float maxDist : {FLT_MAX, INFINITY, std::nanf("")})
    {
        NxRaycastHit hit;
        NxShape* shape = scene->raycastClosestShape(down, NX_ALL_SHAPES, hit, 0xFFFFFFFFu, maxDist);
        ASSERT_EQ(shape, box->getShapes()[0]) << maxDist;
        EXPECT_EQ(hit.shape, shape);
        EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
        EXPECT_TRUE(CompareApproximately(hit.worldImpact, Vector3f(0.0f, 0.5f, 0.0f), 1e-3f));
        EXPECT_TRUE(CompareApproximately(hit.worldNormal, Vector3f(0.0f, 1.0f, 0.0f), 1e-3f));
    }

    struct Case
    {
        UInt32 groups;
        NxShapesType types;
        float maxDist;
        float distance; // of the closest hit, or < 0 for none
    };
    // A group passes when bit 1 << group is set in the mask. Both boxes are static, so asking for
    // dynamic shapes finds none. The upper box's top is 9.5 away, which 9.0 does not reach and 9.6
    // does.
    const Case cases[] = {
        {1u << 4, NX_ALL_SHAPES, FLT_MAX, 14.5f}, // only the lower box's group
        {0u, NX_ALL_SHAPES, FLT_MAX, -1.0f},     // no group at all
        {0xFFFFFFFFu, NX_DYNAMIC_SHAPES, FLT_MAX, -1.0f},
        {0xFFFFFFFFu, NX_ALL_SHAPES, 9.0f, -1.0f}, // too short
        {0xFFFFFFFFu, NX_ALL_SHAPES, 9.6f, 9.5f},
    };
    for (const Case& c : cases)
    {
        NxRaycastHit hit;
        // No real distance is negative, so this value shows afterwards whether a miss wrote to the
        // record.
        hit.distance = -7.0f;
        NxShape* shape = scene->raycastClosestShape(down, c.types, hit, c.groups, c.maxDist);
        EXPECT_EQ(shape != nullptr, c.distance >= 0.0f) << c.groups << " " << c.maxDist;
        // The any-hit query takes the same filters and must agree with the closest-hit query on
        // whether something is there.
        EXPECT_EQ(scene->raycastAnyShape(down, c.types, c.groups, c.maxDist), c.distance >= 0.0f);
        if (shape != nullptr)
            EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
        else
            EXPECT_EQ(hit.distance, -7.0f); // a miss leaves the record alone
    }
    EXPECT_TRUE(stream.errors.empty());
}

class HitList : public NxUserRaycastReport
{
public:
    // Returning false ends the query. The hit is stored before the test, so it counts: with
    // stopAfter = 2 the first hit gives 1 < 2 and goes on, the second gives 2 < 2 and stops.
    bool onHit(const NxRaycastHit& hit) override
    {
        hits.push_back(hit);
        return hits.size() < stopAfter;
    }
    std::vector<NxRaycastHit> hits;
    // Far more than the shapes on the test's ray, so a list left as it is never stops the query.
    size_t stopAfter = 100;
};

TEST_F(KitQueries, AllShapesOnARayAreReportedOnceEach)
{
    for (int i = 0; i < 3; i++)
        StaticBox(Vector3f(3.0f * (float)i, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    // A compound whose two shapes both lie on the ray.
    NxBoxShapeDesc a, b;
    a.localPose.t = Vector3f(0.0f, 0.0f, 0.0f);
    b.localPose.t = Vector3f(3.0f, 0.0f, 0.0f);
    a.dimensions = b.dimensions = Vector3f(0.5f, 0.5f, 0.5f);
    // The body makes the compound dynamic, which sets its two shapes apart from the three static
    // boxes in the last check.
    NxBodyDesc body;
    body.mass = 1.0f;
    NxActorDesc compound;
    compound.body = &body;
    compound.globalPose.t = Vector3f(10.0f, 0.0f, 0.0f);
    // With the actor at x = 10 the shapes sit at world x = 10 and 13.
    compound.shapes = {&a, &b};
    ASSERT_NE(scene->createActor(compound), nullptr);

    const NxRay along(Vector3f(-5.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f));
    HitList list;
    // The count is of shapes, not actors: three boxes and both halves of the compound.
    EXPECT_EQ(scene->raycastAllShapes(along, list, NX_ALL_SHAPES), 5u);
    ASSERT_EQ(list.hits.size(), 5u);
    std::vector<float> distances;
    for (const NxRaycastHit& hit : list.hits)
        distances.push_back(hit.distance);
    // The order of reports is not relied on, so the distances are sorted before they are paired
    // with the expected ones.
    std::sort(distances.begin(), distances.end());
    // Near faces lie at x = -0.5, 2.5, 5.5, 9.5 and 12.5, and the ray starts at -5; the first
    // distance is -0.5 + 5 = 4.5.
    const float expected[] = {4.5f, 7.5f, 10.5f, 14.5f, 17.5f};
    for (int i = 0; i < 5; i++)
        EXPECT_NEAR(distances[i], expected[i], 1e-3f);

    HitList stopping;
    stopping.stopAfter = 2;
    scene->raycastAllShapes(along, stopping, NX_ALL_SHAPES);
    EXPECT_EQ(stopping.hits.size(), 2u);
    HitList onlyDynamic;
    EXPECT_EQ(scene->raycastAllShapes(along, onlyDynamic, NX_DYNAMIC_SHAPES), 2u);
}

TEST_F(KitQueries, MeshHitsReportTheirTriangleAndBarycentricCoordinates)
{
    FlatMesh flat(2.0f);
    NxTriangleMesh* mesh = CookedMesh(flat.Desc());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getNbTriangles(), 2u);
    // Raised to y = 1, so rays from y = 5 travel 4, which also shows that the actor's pose is
    // applied to the mesh.
    NxActor* floor = StaticMesh(mesh, NxMat34(Matrix3x3f::identity, Vector3f(0.0f, 1.0f, 0.0f)));
    ASSERT_NE(floor, nullptr);
    // The one shape made from the mesh holds the one reference.
    EXPECT_EQ(mesh->getReferenceCount(), 1u);

    // Triangle 0 is (p0, p2, p1) = (-2,-2), (2,2), (2,-2) in x, z; triangle 1 (p0, p3, p2).
    struct Case
    {
        float x, z;
        UInt32 face;
        float u, v;
    };
    // u weighs the triangle's second corner, v the third, and 1 - u - v the first. For the first
    // case that is 0.25 * (-2,-2) + 0.25 * (2,2) + 0.5 * (2,-2) = (1,-1). Swapping u and v would
    // give (0,0), so unequal weights catch a mixed-up corner order.
    const Case cases[] = {
        {1.0f, -1.0f, 0, 0.25f, 0.5f},
        {-1.0f, 1.0f, 1, 0.5f, 0.25f},
        {1.5f, -1.5f, 0, 0.125f, 0.75f},
    };
    for (const Case& c : cases)
    {
        NxRaycastHit hit;
        const NxRay down(Vector3f(c.x, 5.0f, c.z), Vector3f(0.0f, -1.0f, 0.0f));
        ASSERT_NE(scene->raycastClosestShape(down, NX_ALL_SHAPES, hit), nullptr) << c.x << " " << c.z;
        EXPECT_EQ(hit.faceID, c.face) << c.x << " " << c.z;
        EXPECT_NEAR(hit.u, c.u, 1e-4f) << c.x << " " << c.z;
        EXPECT_NEAR(hit.v, c.v, 1e-4f) << c.x << " " << c.z;
        EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
        // Either sign passes: the test fixes the normal's axis, not the side it faces.
        EXPECT_NEAR(std::fabs(hit.worldNormal.y), 1.0f, 1e-4f);
    }

    // A box rests on the mesh; a mesh in use is not released.
    NxActor* box = DynamicBox(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    Step(60);
    // The surface is at y = 1 and the box's half height is 0.5.
    EXPECT_NEAR(box->getGlobalPosition().y, 1.5f, 0.02f);
    // The order matters: the floor's shape still refers to the mesh here, and releasing the actor
    // is what lets the second attempt succeed.
    EXPECT_FALSE(sdk->releaseTriangleMesh(*mesh));
    scene->releaseActor(*floor);
    EXPECT_TRUE(sdk->releaseTriangleMesh(*mesh));
}

TEST_F(KitQueries, CookingRefusesBadMeshesAndDamagedStreams)
{
    FlatMesh flat(1.0f);
    {
        NxTriangleMeshDesc desc = flat.Desc();
        desc.numVertices = 3; // triangle 1 names point 3
        BytesStream cooked;
        EXPECT_FALSE(NxCookTriangleMesh(desc, cooked));
        // A refusal must leave the stream empty, so that no half-written mesh can be loaded later.
        EXPECT_TRUE(cooked.bytes.empty());
    }
    {
        FlatMesh broken(1.0f);
        broken.points[2].x = std::nanf("");
        BytesStream cooked;
        EXPECT_FALSE(NxCookTriangleMesh(broken.Desc(), cooked));
    }
    // Both refusals have logged one error by now; the count is the base for the damaged streams
    // below.
    const size_t refusedCooks = stream.errors.size();
    EXPECT_EQ(refusedCooks, 2u);

    BytesStream cooked;
    ASSERT_TRUE(NxCookTriangleMesh(flat.Desc(), cooked));
    // Cut short, a wrong tag, an index pointing past the points: no mesh.
    const size_t indexAt = 16 + 4 * 12;
    // Each row is a size or byte position and the kind of damage: 0 cuts the stream to that size,
    // 1 flips the first byte, 2 writes an index of 9 where the four points allow 0 to 3.
    const size_t damages[][2] = {{cooked.bytes.size() - 6, 0}, {0, 1}, {indexAt, 2}};
    for (const auto& damage : damages)
    {
        // A fresh copy for each round keeps the damages from adding up and leaves the good stream
        // for the load after the loop.
        BytesStream bad = cooked;
        if (damage[1] == 0)
            bad.bytes.resize(damage[0]);
        else if (damage[1] == 1)
            bad.bytes[0] ^= 0xFF;
        else
            bad.bytes[damage[0]] = 9;
        EXPECT_EQ(sdk->createTriangleMesh(bad), nullptr) << damage[1];
    }
    // One more error for each damaged stream, and none from the successful cook in between.
    EXPECT_EQ(stream.errors.size(), refusedCooks + 3);
    NxTriangleMesh* good = sdk->createTriangleMesh(cooked);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->getNbVertices(), 4u);

    // A convex hull: the corners of a cube, with a point inside that the hull drops.
    std::vector<Vector3f> points;
    // The low three bits of i choose the signs of x, y and z: i = 5, binary 101, gives (1, -1, 1).
    for (int i = 0; i < 8; i++)
        points.emplace_back((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
    points.emplace_back(0.1f, 0.2f, 0.3f);
    NxConvexMeshDesc hull;
    hull.numVertices = (UInt32)points.size();
    hull.pointStrideBytes = sizeof(Vector3f);
    hull.points = points.data();
    // Only points are given, no faces, so cooking has to work out the hull itself.
    hull.flags = NX_CF_COMPUTE_CONVEX;
    BytesStream cookedHull;
    ASSERT_TRUE(NxCookConvexMesh(hull, cookedHull));
    NxConvexMesh* convex = sdk->createConvexMesh(cookedHull);
    ASSERT_NE(convex, nullptr);
    EXPECT_EQ(convex->getNbVertices(), 8u);
    // The cube's sides are 2 long: 2 * 2 * 2 = 8.
    EXPECT_NEAR(convex->getVolume(), 8.0f, 1e-3f);
    NxConvexShapeDesc shape;
    shape.meshData = convex;
    NxActor* rock = DynamicActor(Vector3f(0.0f, 3.0f, 0.0f), shape, 4.0f);
    ASSERT_NE(rock, nullptr);
    Ground();
    Step(60);
    // At rest the centre is the cube's half height above the ground.
    EXPECT_NEAR(rock->getGlobalPosition().y, 1.0f, 0.03f);
}

TEST_F(KitQueries, MeshShapesTakeAScalePerAxisAndRefuseAZeroFactor)
{
    // A slope y = x over x in [0, 1], z in [0, 1], facing up.
    const Vector3f corners[] = {Vector3f(0, 0, 0), Vector3f(1, 1, 0), Vector3f(1, 1, 1), Vector3f(0, 0, 1)};
    // The winding makes the cooked normals point up: for corners 0, 2, 1 the cross product (1,1,1)
    // x (1,1,0) is (-1,1,0).
    const UInt32 triangles[] = {0, 2, 1, 0, 3, 2};
    NxTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.pointStrideBytes = sizeof(Vector3f);
    desc.triangleStrideBytes = 3 * sizeof(UInt32);
    desc.points = corners;
    desc.triangles = triangles;
    NxTriangleMesh* mesh = CookedMesh(desc);
    ASSERT_NE(mesh, nullptr);

    NxTriangleMeshShapeDesc shapeDesc;
    shapeDesc.meshData = mesh;
    shapeDesc.meshScale = Vector3f(2.0f, 1.0f, 3.0f);
    NxActorDesc actorDesc;
    actorDesc.shapes.push_back(&shapeDesc);
    NxActor* slope = scene->createActor(actorDesc);
    ASSERT_NE(slope, nullptr);
    NxTriangleMeshShape& shape = *slope->getShapes()[0]->isTriangleMesh();

    // Stretched to y = x / 2 over x in [0, 2], z in [0, 3]: the normal is the stretched
    // surface's, not the cooked one's.
    NxRaycastHit hit;
    // x = 1.5 and z = 2.5 lie outside the unscaled slope, so a hit at all needs the scale. The
    // surface there is at 1.5 / 2 = 0.75.
    ASSERT_NE(scene->raycastClosestShape(NxRay(Vector3f(1.5f, 5.0f, 2.5f), Vector3f(0.0f, -1.0f, 0.0f)),
                                         NX_ALL_SHAPES, hit),
              nullptr);
    EXPECT_NEAR(hit.distance, 5.0f - 0.75f, 1e-4f);
    // y = x / 2 has the normal (-1,2,0) / sqrt(5). Scaling the cooked normal (-1,1,0) like a point
    // would give the direction (-2,1,0), which these two checks would reject.
    EXPECT_NEAR(hit.worldNormal.x, -1.0f / std::sqrt(5.0f), 1e-4f);
    EXPECT_NEAR(hit.worldNormal.y, 2.0f / std::sqrt(5.0f), 1e-4f);

    // A new scale at once; factors of 0 or not finite are refused and change nothing.
    const size_t errorsBefore = stream.errors.size();
    shape.setMeshScale(Vector3f(1.0f, 1.0f, 1.0f));
    // Back at scale 1 the slope ends at x = 1, so the same ray must now miss, with no step run in
    // between.
    EXPECT_EQ(scene->raycastClosestShape(NxRay(Vector3f(1.5f, 5.0f, 2.5f), Vector3f(0.0f, -1.0f, 0.0f)),
                                         NX_ALL_SHAPES, hit),
              nullptr);
    for (const Vector3f& bad : {Vector3f(0.0f, 1.0f, 1.0f), Vector3f(1.0f, INFINITY, 1.0f)})
        shape.setMeshScale(bad);
    EXPECT_EQ(shape.getMeshScale(), Vector3f(1.0f, 1.0f, 1.0f));
    // One error for each refused scale, none for the accepted one.
    EXPECT_EQ(stream.errors.size(), errorsBefore + 2);
    shapeDesc.meshScale = Vector3f(1.0f, 0.0f, 1.0f);
    // The description applies the same rule, so a zero factor can be caught before an actor is
    // made.
    EXPECT_FALSE(shapeDesc.isValid());

    // A convex hull's volume follows its scale.
    std::vector<Vector3f> points;
    for (int i = 0; i < 8; i++)
        points.emplace_back((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
    NxConvexMeshDesc hull;
    hull.numVertices = 8;
    hull.pointStrideBytes = sizeof(Vector3f);
    hull.points = points.data();
    hull.flags = NX_CF_COMPUTE_CONVEX;
    BytesStream cookedHull;
    ASSERT_TRUE(NxCookConvexMesh(hull, cookedHull));
    NxConvexShapeDesc convexDesc;
    convexDesc.meshData = sdk->createConvexMesh(cookedHull);
    ASSERT_NE(convexDesc.meshData, nullptr);
    // A negative factor mirrors the hull and is accepted, unlike zero. The half extents become 2,
    // 1 and 0.5.
    convexDesc.meshScale = Vector3f(2.0f, -1.0f, 0.5f);
    NxActor* rock = DynamicActor(Vector3f(10.0f, 0.0f, 0.0f), convexDesc);
    ASSERT_NE(rock, nullptr);
    ASSERT_NE(scene->raycastClosestShape(NxRay(Vector3f(20.0f, 0.0f, 0.0f), Vector3f(-1.0f, 0.0f, 0.0f)),
                                         NX_ALL_SHAPES, hit),
              nullptr);
    // The scaled face is at x = 10 + 2 = 12, so the ray from 20 travels 8; unscaled it would be 9.
    // No step runs, so the rock has not fallen out of the ray's way.
    EXPECT_NEAR(hit.distance, 8.0f, 1e-3f);
}

TEST_F(KitQueries, SphereAndCapsuleChecksMeetShapesNotTheirBounds)
{
    // A box turned 45 degrees about y: its bounds reach corners the box does not fill.
    NxBoxShapeDesc diamond;
    diamond.dimensions = Vector3f(1.0f, 1.0f, 1.0f);
    NxActorDesc desc;
    // The angle is pi / 4. Seen from above, the box fills |x| + |z| <= sqrt(2), while its bounds
    // are the full square out to sqrt(2) on both axes.
    desc.globalPose = NxMat34::FromQuat(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.785398163f), Vector3f::zero);
    desc.shapes.push_back(&diamond);
    NxActor* box = scene->createActor(desc);
    NxShape* shape = box->getShapes()[0];
    NxBounds3 bounds;
    shape->getWorldBounds(bounds);
    EXPECT_NEAR(bounds.max.x, std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(bounds.max.y, 1.0f, 1e-3f);

    struct Case
    {
        Vector3f centre;
        float radius;
        UInt32 groups;
        bool byBounds, overlaps;
    };
    // In the first case 1.3 - 0.2 = 1.1 is within the bounds' 1.414, but the nearest face is (2.6
    // - 1.414) / 1.414, about 0.84, away, more than the radius of 0.2. In the second the centre
    // itself is inside the box.
    const Case cases[] = {
        {Vector3f(1.3f, 0.0f, 1.3f), 0.2f, 0xFFFFFFFFu, true, false}, // in the bounds' corner only
        {Vector3f(1.2f, 0.0f, 0.0f), 0.3f, 0xFFFFFFFFu, true, true},
        {Vector3f(1.2f, 0.0f, 0.0f), 0.3f, 0xFFFFFFFEu, false, false}, // group 0 left out
        {Vector3f(5.0f, 0.0f, 0.0f), 1.0f, 0xFFFFFFFFu, false, false},
    };
    for (const Case& c : cases)
    {
        const NxSphere sphere(c.centre, c.radius);
        NxShape* found[4] = {};
        // This query answers by bounds, so it also counts the corner case that checkOverlapSphere
        // turns down.
        EXPECT_EQ(scene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 4, found, nullptr, c.groups), c.byBounds ? 1u : 0u);
        // The shape's own check knows no groups. In the third case it would find an overlap
        // although the scene's queries leave the shape out, so it is asked only when the bounds
        // query found the shape.
        if (c.byBounds)
        {
            EXPECT_EQ(found[0], shape);
            EXPECT_EQ(shape->checkOverlapSphere(sphere), c.overlaps);
        }
        EXPECT_EQ(scene->checkOverlapSphere(sphere, NX_ALL_SHAPES, c.groups), c.overlaps);
    }

    // One end lies inside the box at x = 1.2; the other capsule runs along x = 3 and comes no
    // nearer than 2.7, well past the corner at 1.414.
    const NxCapsule reaching(Vector3f(3.0f, 0.0f, 0.0f), Vector3f(1.2f, 0.0f, 0.0f), 0.3f);
    const NxCapsule passing(Vector3f(3.0f, 0.0f, 0.0f), Vector3f(3.0f, 0.0f, 3.0f), 0.3f);
    EXPECT_TRUE(scene->checkOverlapCapsule(reaching));
    EXPECT_FALSE(scene->checkOverlapCapsule(passing));
    EXPECT_FALSE(scene->checkOverlapCapsule(reaching, NX_DYNAMIC_SHAPES));
}

TEST_F(KitQueries, SweepsFindTheFirstShapeOnTheWay)
{
    StaticBox(Vector3f(5.0f, 0.0f, 0.0f), Vector3f(0.5f, 2.0f, 2.0f));
    StaticBox(Vector3f(8.0f, 0.0f, 0.0f), Vector3f(0.5f, 2.0f, 2.0f));
    NxSweepQueryHit hits[4];
    const NxSphere ball(Vector3f::zero, 0.5f);
    // Both walls are in the way, but without NX_SF_ALL_HITS just the nearest is returned. The 4 is
    // the room in hits.
    ASSERT_EQ(scene->linearSphereSweep(ball, Vector3f(10.0f, 0.0f, 0.0f), NX_SF_STATICS | NX_SF_DYNAMICS, 4, hits), 1u);
    // The ball's front meets the first wall at x = 4.5 after 4 of the 10 m.
    EXPECT_NEAR(hits[0].t, 0.4f, 1e-3f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-3f);
    // The second wall's face is at x = 7.5, met after 7 of the 10 m, so it falls within the same
    // sweep.
    EXPECT_EQ(scene->linearSphereSweep(ball, Vector3f(10.0f, 0.0f, 0.0f), NX_SF_STATICS | NX_SF_ALL_HITS, 4, hits), 2u);
    EXPECT_EQ(scene->linearSphereSweep(ball, Vector3f(10.0f, 0.0f, 0.0f), NX_SF_DYNAMICS, 4, hits), 0u);
    // Going straight up, the ball stays within x = 0.5, far from the walls at 4.5.
    EXPECT_EQ(scene->linearSphereSweep(ball, Vector3f(0.0f, 10.0f, 0.0f), NX_SF_STATICS, 4, hits), 0u);

    const NxCapsule upright(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(0.0f, 0.5f, 0.0f), 0.5f);
    // The capsule stands parallel to the wall with the ball's radius, so its front starts at x =
    // 0.5 as well and meets the wall at the same fraction.
    ASSERT_EQ(scene->linearCapsuleSweep(upright, Vector3f(10.0f, 0.0f, 0.0f), NX_SF_STATICS, 4, hits), 1u);
    EXPECT_NEAR(hits[0].t, 0.4f, 1e-3f);
}
} // namespace
} // namespace kittest
