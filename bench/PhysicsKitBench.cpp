// The physics kit against bare Bullet on the same world: 1000 boxes dropped onto a
// triangle-mesh floor, a 40 x 25 grid 2 m apart, 1 to 4.5 m high and each turned at random, so
// that they land on the mesh, tumble and come to rest each on its own; 500 steps of 0.02 s (the
// building of the scene is not timed). Both worlds use the same solver iterations, damping,
// friction, sleep thresholds and sleep time, and bare Bullet limits angular speeds to the
// kit's 7 rad/s after each step as the kit does, so the difference is the kit's own work per
// step: kinematic targets, damping, the contact materials and the events. (A lattice piled
// ten boxes high, as this row once was, sank through the mesh and toppled differently in
// the two worlds from the smallest difference in rounding, so they did not do the same
// work.) The counters show the same work done: bodies asleep and the boxes' mean height at the
// end. Each also counts the allocations of the steps after the first 250, the kit's (through
// its SDK allocator, which Bullet's allocations pass) apart from the kit's own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "External/PhysicsKit/NxCooking.h"
#include "External/PhysicsKit/NxPhysics.h"
#include "Tests/External/PhysicsKit/BytesStream.h"
#include "bench/BareBulletWorld.h"

namespace
{
// Bullet allocates through its aligned allocator (the kit routes that through its SDK
// allocator); the kit's own containers through operator new.
std::atomic<size_t> g_BulletAllocations{0};
std::atomic<size_t> g_NewCalls{0};

struct AllocationCount
{
    size_t bullet = g_BulletAllocations.load(std::memory_order_relaxed);
    size_t kit = g_NewCalls.load(std::memory_order_relaxed);
};
} // namespace

__attribute__((noinline)) void* operator new(size_t size)
{
    g_NewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

namespace
{
constexpr int kColumns = 40; // boxes per row of the grid
constexpr int kBoxes = 1000;
constexpr float kSpacing = 2.0f;
constexpr float kHalf = 0.5f;
constexpr int kSteps = 500;
constexpr int kWarmupSteps = 250;
constexpr int kCheckStep = 100; // bodies awake then are counted (microseconds of the seconds timed)
constexpr float kStep = 0.02f;
constexpr int kSolverIterations = 6;
constexpr float kAngularDamping = 0.05f;
constexpr float kSleepLinear = 0.15f;
constexpr float kSleepAngular = 0.14f;
constexpr float kSleepTime = 0.4f;
constexpr int kFloorCells = 24; // per edge: 2 * 24 * 24 triangles
constexpr float kFloorHalf = 45.0f;
constexpr float kMaxAngularVelocity = 7.0f; // the kit's default

void* CountedAlloc(size_t size)
{
    g_BulletAllocations.fetch_add(1, std::memory_order_relaxed);
    return malloc(size);
}

void CountedFree(void* memory)
{
    free(memory);
}

struct Floor
{
    Floor()
    {
        for (int z = 0; z <= kFloorCells; z++)
            for (int x = 0; x <= kFloorCells; x++)
                points.insert(points.end(), {-kFloorHalf + 2.0f * kFloorHalf * (float)x / kFloorCells, 0.0f,
                                             -kFloorHalf + 2.0f * kFloorHalf * (float)z / kFloorCells});
        const int row = kFloorCells + 1;
        for (int z = 0; z < kFloorCells; z++)
            for (int x = 0; x < kFloorCells; x++)
            {
                const int a = z * row + x;
                indices.insert(indices.end(), {a, a + row + 1, a + 1, a, a + row, a + row + 1});
            }
    }
    int VertexCount() const { return (int)points.size() / 3; }
    int TriangleCount() const { return (int)indices.size() / 3; }
    std::vector<float> points;
    std::vector<int> indices;
};

// Where each box starts: its place in the grid, a height and a turn about a random axis.
std::vector<btTransform> Placements()
{
    std::vector<btTransform> out;
    std::mt19937 random(4);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < kBoxes; i++)
    {
        const btVector3 axis(unit(random), unit(random), unit(random));
        const float angle = 1.5f * unit(random);
        const btQuaternion turn = axis.length2() > 1e-6f ? btQuaternion(axis.normalized(), angle) : btQuaternion::getIdentity();
        const btVector3 at((float)(i % kColumns) * kSpacing - 39.0f, 1.0f + 0.5f * (float)(i % 8),
                           (float)(i / kColumns) * kSpacing - 24.0f);
        out.emplace_back(turn, at);
    }
    return out;
}


void BM_BareBulletBoxesOnMesh(benchmark::State& state)
{
    const btScalar deactivationBefore = gDeactivationTime;
    gDeactivationTime = kSleepTime;
    btAlignedAllocSetCustom(&CountedAlloc, &CountedFree);
    for (auto _ : state)
    {
        state.PauseTiming();
        Floor floor;
        BareBulletWorld bare(kSolverIterations);
        btDiscreteDynamicsWorld& world = bare.world;

        btTriangleIndexVertexArray mesh(floor.TriangleCount(), floor.indices.data(), 3 * sizeof(int),
                                        floor.VertexCount(), floor.points.data(), 3 * sizeof(float));
        btBvhTriangleMeshShape floorShape(&mesh, true, true);
        btRigidBody floorBody(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &floorShape));
        floorBody.setFriction(std::sqrt(0.5f));
        world.addRigidBody(&floorBody);

        btBoxShape boxShape(btVector3(kHalf, kHalf, kHalf));
        btVector3 inertia;
        boxShape.calculateLocalInertia(1.0f, inertia);
        std::vector<std::unique_ptr<btRigidBody>> boxes;
        for (const btTransform& placement : Placements())
        {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
            info.m_startWorldTransform = placement;
            info.m_friction = std::sqrt(0.5f);
            boxes.emplace_back(new btRigidBody(info));
            boxes.back()->setDamping(0.0f, BulletDamping(kAngularDamping, kStep));
            boxes.back()->setSleepingThresholds(kSleepLinear, kSleepAngular);
            world.addRigidBody(boxes.back().get());
        }
        state.ResumeTiming();

        AllocationCount before;
        for (int step = 0; step < kSteps; step++)
        {
            if (step == kWarmupSteps)
                before = AllocationCount();
            if (step == kCheckStep)
            {
                int awake = 0;
                for (auto& box : boxes)
                    awake += box->isActive() ? 1 : 0;
                state.counters["awake_100"] = awake;
            }
            world.stepSimulation(kStep, 0);
            for (auto& box : boxes)
                if (box->isActive())
                {
                    const btVector3 w = box->getAngularVelocity();
                    if (w.length2() > kMaxAngularVelocity * kMaxAngularVelocity)
                        box->setAngularVelocity(w * (kMaxAngularVelocity / w.length()));
                }
        }
        const AllocationCount after;

        state.PauseTiming();
        state.counters["bullet_allocations_per_step"] = (double)(after.bullet - before.bullet) / (kSteps - kWarmupSteps);
        int sleepingBare = 0;
        double heightBare = 0.0;
        int belowBare = 0;
        for (auto& box : boxes)
        {
            sleepingBare += box->isActive() ? 0 : 1;
            heightBare += box->getWorldTransform().getOrigin().y();
            belowBare += box->getWorldTransform().getOrigin().y() < 0.0f ? 1 : 0;
        }
        state.counters["below_floor"] = belowBare;
        state.counters["sleeping_bodies"] = sleepingBare;
        state.counters["mean_height"] = heightBare / (double)boxes.size();
        for (auto& box : boxes)
            world.removeRigidBody(box.get());
        world.removeRigidBody(&floorBody);
        boxes.clear();
        state.ResumeTiming();
    }
    btAlignedAllocSetCustom(nullptr, nullptr);
    gDeactivationTime = deactivationBefore;
}
BENCHMARK(BM_BareBulletBoxesOnMesh)->Iterations(1)->Unit(benchmark::kMillisecond);

class CountingKitAllocator : public NxUserAllocator
{
public:
    void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size) override { return CountedAlloc(size); }
    void* realloc(void* memory, size_t size) override
    {
        g_BulletAllocations.fetch_add(1, std::memory_order_relaxed);
        return ::realloc(memory, size);
    }
    void free(void* memory) override { ::free(memory); }
};

void BM_KitBoxesOnMesh(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletBoxesOnMesh");
    CountingKitAllocator allocator;
    for (auto _ : state)
    {
        state.PauseTiming();
        NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator);
        sdk->setParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, kSleepLinear * kSleepLinear);
        sdk->setParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, kSleepAngular * kSleepAngular);
        NxSceneDesc sceneDesc;
        sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
        sceneDesc.timeStepMethod = NX_TIMESTEP_VARIABLE;
        NxScene* scene = sdk->createScene(sceneDesc);

        Floor floor;
        NxTriangleMeshDesc meshDesc;
        meshDesc.numVertices = (UInt32)floor.VertexCount();
        meshDesc.numTriangles = (UInt32)floor.TriangleCount();
        meshDesc.pointStrideBytes = 3 * sizeof(float);
        meshDesc.triangleStrideBytes = 3 * sizeof(int);
        meshDesc.points = floor.points.data();
        meshDesc.triangles = floor.indices.data();
        kittest::BytesStream cooked;
        NxCookTriangleMesh(meshDesc, cooked);
        NxTriangleMeshShapeDesc floorShape;
        floorShape.meshData = sdk->createTriangleMesh(cooked);
        NxActorDesc floorActor;
        floorActor.shapes.push_back(&floorShape);
        scene->createActor(floorActor);

        NxBoxShapeDesc box;
        box.dimensions = Vector3f(kHalf, kHalf, kHalf);
        NxBodyDesc body;
        body.mass = 1.0f;
        body.angularDamping = kAngularDamping;
        body.solverIterationCount = kSolverIterations;
        NxActorDesc actor;
        actor.body = &body;
        actor.shapes.push_back(&box);
        for (const btTransform& placement : Placements())
        {
            const btVector3& at = placement.getOrigin();
            const btQuaternion turn = placement.getRotation();
            actor.globalPose.t = Vector3f(at.x(), at.y(), at.z());
            NxActor* made = scene->createActor(actor);
            made->setGlobalOrientationQuat(Quaternionf(turn.x(), turn.y(), turn.z(), turn.w()));
        }
        state.ResumeTiming();

        AllocationCount before;
        for (int step = 0; step < kSteps; step++)
        {
            if (step == kWarmupSteps)
                before = AllocationCount();
            if (step == kCheckStep)
            {
                int awake = 0;
                for (UInt32 i = 0; i < scene->getNbActors(); i++)
                    awake += scene->getActors()[i]->isDynamic() && !scene->getActors()[i]->isSleeping() ? 1 : 0;
                state.counters["awake_100"] = awake;
            }
            scene->simulate(kStep);
            scene->flushStream();
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
        const AllocationCount after;

        state.PauseTiming();
        state.counters["bullet_allocations_per_step"] = (double)(after.bullet - before.bullet) / (kSteps - kWarmupSteps);
        state.counters["kit_allocations_per_step"] = (double)(after.kit - before.kit) / (kSteps - kWarmupSteps);
        UInt32 sleeping = 0;
        double height = 0.0;
        UInt32 bodies = 0;
        UInt32 below = 0;
        for (UInt32 i = 0; i < scene->getNbActors(); i++)
        {
            NxActor* actor = scene->getActors()[i];
            if (!actor->isDynamic())
                continue;
            sleeping += actor->isSleeping() ? 1 : 0;
            height += actor->getGlobalPosition().y;
            below += actor->getGlobalPosition().y < 0.0f ? 1 : 0;
            bodies++;
        }
        state.counters["sleeping_bodies"] = (double)sleeping;
        state.counters["mean_height"] = height / (double)bodies;
        state.counters["below_floor"] = below;
        sdk->release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KitBoxesOnMesh)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
