// Mesh colliders and scene queries against bare Bullet.
//
// BM_MeshColliderCook: a mesh collider cooking a 64,800-triangle grid (181 x 181 vertices) and
// making its shape: the collision data read from the mesh, cooked into a memory stream, the
// kit's mesh read back from it (a BVH built over it) and the shape put into the scene. Its
// baseline builds the same BVH with Bullet directly from the mesh's arrays.
//
// BM_PhysicsRaycast10k: 10,000 closest-hit rays per iteration through PhysicsManager::Raycast
// (the hit's face index and barycentric position included) on a scene of a 32,768-triangle
// mesh floor and 400 box colliders; its baseline casts the same rays with Bullet's rayTest on
// a bare collision world holding the same shapes.
#include <benchmark/benchmark.h>

#include <vector>

#include <btBulletCollisionCommon.h>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "bench/BenchPhysicsWorld.h"

namespace
{
constexpr int kCookSide = 181;  // vertices per edge: 2 * 180 * 180 = 64,800 triangles
constexpr int kFloorSide = 129; // 2 * 128 * 128 = 32,768 triangles
constexpr float kFloorHalf = 32.0f;
constexpr int kBoxSide = 20; // 400 boxes
constexpr int kRays = 10000;

// A gently waved grid of side x side vertices over [-half, half] in x and z.
struct Grid
{
    std::vector<Vector3f> vertices;
    std::vector<SInt32> triangles;
    Grid(int side, float half)
    {
        const float cell = 2.0f * half / (float)(side - 1);
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++)
                vertices.emplace_back(-half + cell * (float)x, 0.1f * (float)((x * 7 + z * 3) % 5), -half + cell * (float)z);
        for (int z = 0; z + 1 < side; z++)
            for (int x = 0; x + 1 < side; x++)
            {
                const SInt32 i = z * side + x;
                triangles.insert(triangles.end(), {i, i + side, i + 1, i + 1, i + side, i + side + 1});
            }
    }
};

class World : public BenchPhysicsWorld
{
public:
    Mesh* MakeMesh(const Grid& grid)
    {
        Mesh* mesh = Keep(new Mesh());
        mesh->SetVertices(grid.vertices.data(), (int)grid.vertices.size());
        mesh->SetTriangles(grid.triangles.data(), (int)grid.triangles.size(), 0, false);
        return mesh;
    }
    GameObject* Make(const Vector3f& position, const char* component)
    {
        GameObject* go = Keep(GameObjectUtility::CreateGameObjectWithComponents("g", {"Transform"}));
        go->QueryComponent<Transform>()->SetPosition(position);
        GameObjectUtility::AddComponentByName(*go, component, nullptr);
        return go;
    }
};

void BM_BareBulletBvhBuild(benchmark::State& state)
{
    const Grid grid(kCookSide, 50.0f);
    for (auto _ : state)
    {
        btTriangleIndexVertexArray array((int)(grid.triangles.size() / 3), const_cast<int*>(grid.triangles.data()),
                                         3 * (int)sizeof(int), (int)grid.vertices.size(),
                                         const_cast<float*>(&grid.vertices[0].x), (int)sizeof(Vector3f));
        btBvhTriangleMeshShape shape(&array, true, true);
        benchmark::DoNotOptimize(&shape);
    }
    state.counters["triangles"] = (double)(grid.triangles.size() / 3);
}
BENCHMARK(BM_BareBulletBvhBuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MeshColliderCook(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletBvhBuild");
    World world;
    const Grid grid(kCookSide, 50.0f);
    Mesh* mesh = world.MakeMesh(grid);
    MeshCollider* collider = world.Make(Vector3f::zero, "MeshCollider")->QueryComponent<MeshCollider>();
    for (auto _ : state)
    {
        collider->SetSharedMesh(mesh);
        if (collider->GetShape() == nullptr)
            state.SkipWithError("no shape");
    }
    state.counters["triangles"] = (double)(grid.triangles.size() / 3);
}
BENCHMARK(BM_MeshColliderCook)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Rays from above at spread points, straight down and slanting.
std::vector<Ray> MakeRays()
{
    std::vector<Ray> rays;
    UInt32 seed = 12345;
    auto next = [&]()
    {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / (float)(1u << 24);
    };
    for (int i = 0; i < kRays; i++)
    {
        const Vector3f origin((next() * 2.0f - 1.0f) * kFloorHalf, 10.0f, (next() * 2.0f - 1.0f) * kFloorHalf);
        rays.emplace_back(origin, Normalize(Vector3f(next() - 0.5f, -2.0f, next() - 0.5f)));
    }
    return rays;
}

Vector3f BoxPosition(int i)
{
    const float spacing = 2.0f * kFloorHalf / (float)kBoxSide;
    return Vector3f(-kFloorHalf + spacing * ((float)(i % kBoxSide) + 0.5f), 1.0f,
                    -kFloorHalf + spacing * ((float)(i / kBoxSide) + 0.5f));
}

void BM_BareBulletRayTest10k(benchmark::State& state)
{
    const Grid grid(kFloorSide, kFloorHalf);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btTriangleIndexVertexArray array((int)(grid.triangles.size() / 3), const_cast<int*>(grid.triangles.data()),
                                     3 * (int)sizeof(int), (int)grid.vertices.size(),
                                     const_cast<float*>(&grid.vertices[0].x), (int)sizeof(Vector3f));
    btBvhTriangleMeshShape floorShape(&array, true, true);
    btCollisionObject floor;
    floor.setCollisionShape(&floorShape);
    world.addCollisionObject(&floor);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<btCollisionObject> boxes(kBoxSide * kBoxSide);
    for (size_t i = 0; i < boxes.size(); i++)
    {
        const Vector3f p = BoxPosition((int)i);
        boxes[i].setCollisionShape(&boxShape);
        boxes[i].setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        world.addCollisionObject(&boxes[i]);
    }
    world.updateAabbs();
    const std::vector<Ray> rays = MakeRays();
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const Ray& ray : rays)
        {
            const Vector3f& o = ray.GetOrigin();
            const Vector3f end = ray.GetPoint(100.0f);
            const btVector3 from(o.x, o.y, o.z), to(end.x, end.y, end.z);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_BareBulletRayTest10k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PhysicsRaycast10k(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletRayTest10k");
    World world;
    const Grid grid(kFloorSide, kFloorHalf);
    world.Make(Vector3f::zero, "MeshCollider")->QueryComponent<MeshCollider>()->SetSharedMesh(world.MakeMesh(grid));
    for (int i = 0; i < kBoxSide * kBoxSide; i++)
        world.Make(BoxPosition(i), "BoxCollider");
    PhysicsManager& manager = world.Manager();
    // The broad phase as a step leaves it.
    manager.FixedUpdate();
    const std::vector<Ray> rays = MakeRays();
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const Ray& ray : rays)
        {
            RaycastHit hit;
            hits += manager.Raycast(ray, 100.0f, hit, 0xFFFFFFFFu) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_PhysicsRaycast10k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace
