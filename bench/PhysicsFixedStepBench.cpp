// The physics manager's fixed step on a scene of engine objects: 500 awake rigid bodies (200
// two-box stacks on a static floor, giving 200 touching body pairs besides the floor
// contacts, and 100 bodies spinning in the air), 50 of them interpolating, no script
// handlers. BM_PhysicsFixedUpdate runs PhysicsManager::FixedUpdate (the saved poses, the
// simulation and the write-back of every body's pose to its transform, parents before
// children, with change messages); its baseline steps the same scene with the kit's three
// calls alone. Both count every heap allocation of the timed steps (after 100 steps of
// warm-up) through malloc itself, which the kit's allocator, Bullet and operator new reach.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "bench/BenchPhysicsWorld.h"

namespace
{
std::atomic<size_t> g_Allocations{0};
} // namespace

extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* memory, size_t size);

    void* malloc(size_t size)
    {
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_calloc(count, size);
    }

    void* realloc(void* memory, size_t size)
    {
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_realloc(memory, size);
    }
}

namespace
{
constexpr int kStacks = 200;
constexpr int kSpinning = 100;
constexpr int kInterpolating = 50;
constexpr int kWarmupSteps = 100;

// The scene, built with the engine's components as a loaded level would have them.
class Scene
{
public:
    Scene()
    {
        const size_t before = g_Allocations.load(std::memory_order_relaxed);
        m_World = new BenchPhysicsWorld();
        m_Manager = &m_World->Manager();

        GameObject* floor = Make(Vector3f(0.0f, -0.5f, 0.0f), false);
        floor->QueryComponent<BoxCollider>()->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
        int interpolating = 0;
        for (int i = 0; i < kStacks; i++)
        {
            const float x = (float)(i % 20) * 3.0f - 30.0f;
            const float z = (float)(i / 20) * 3.0f - 15.0f;
            Body(Make(Vector3f(x, 0.5f, z), true));
            Rigidbody* top = Body(Make(Vector3f(x, 1.5f, z), true));
            if (interpolating < kInterpolating / 2 && i % 8 == 0)
            {
                top->SetInterpolation(Rigidbody::kInterpolate);
                interpolating++;
            }
        }
        for (int i = 0; i < kSpinning; i++)
        {
            Rigidbody* body = Body(Make(Vector3f((float)(i % 10) * 3.0f, 20.0f, (float)(i / 10) * 3.0f), true));
            body->SetUseGravity(false);
            body->SetAngularDrag(0.0f);
            body->SetAngularVelocity(Vector3f(0.0f, 1.0f, 0.5f));
            if (interpolating < kInterpolating)
            {
                body->SetInterpolation(Rigidbody::kInterpolate);
                interpolating++;
            }
        }
        for (int i = 0; i < kWarmupSteps; i++)
            m_Manager->FixedUpdate();
        // Shows that the count sees the allocations there are.
        m_BuildingAllocations = g_Allocations.load(std::memory_order_relaxed) - before;
    }
    ~Scene() { delete m_World; }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    PhysicsManager& Manager() { return *m_Manager; }
    // Bodies awake, and body pairs touching (each stack's two boxes).
    void Count(benchmark::State& state) const
    {
        int awake = 0;
        int touching = 0;
        for (Rigidbody* body : m_Bodies)
        {
            awake += body->IsSleeping() ? 0 : 1;
            touching += body->GetPosition().y > 1.0f && body->GetPosition().y < 2.0f ? 1 : 0;
        }
        state.counters["building_allocations"] = (double)m_BuildingAllocations;
        state.counters["awake_bodies"] = awake;
        state.counters["stacked_pairs"] = touching;
    }

private:
    GameObject* Make(const Vector3f& position, bool body)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("b", {"Transform"});
        go->QueryComponent<Transform>()->SetPosition(position);
        GameObjectUtility::AddComponentsByName(*go, body ? std::vector<std::string>{"BoxCollider", "Rigidbody"}
                                                         : std::vector<std::string>{"BoxCollider"});
        return m_World->Keep(go);
    }
    Rigidbody* Body(GameObject* go)
    {
        Rigidbody* body = go->QueryComponent<Rigidbody>();
        // Kept awake: the benchmark is about bodies that move.
        body->SetSleepVelocity(0.0f);
        body->SetSleepAngularVelocity(0.0f);
        m_Bodies.push_back(body);
        return body;
    }

    BenchPhysicsWorld* m_World = nullptr;
    PhysicsManager* m_Manager = nullptr;
    std::vector<Rigidbody*> m_Bodies;
    size_t m_BuildingAllocations = 0;
};

void BM_KitStepOfTheScene(benchmark::State& state)
{
    Scene scene;
    NxScene* kit = GetDynamicsScene();
    const float step = GetTimeManager()->GetFixedDeltaTime();
    const size_t before = g_Allocations.load(std::memory_order_relaxed);
    for (auto _ : state)
    {
        kit->simulate(step);
        kit->flushStream();
        kit->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    const size_t after = g_Allocations.load(std::memory_order_relaxed);
    state.counters["allocations_per_step"] = (double)(after - before) / (double)state.iterations();
    scene.Count(state);
}
BENCHMARK(BM_KitStepOfTheScene)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PhysicsFixedUpdate(benchmark::State& state)
{
    state.SetLabel("baseline BM_KitStepOfTheScene");
    Scene scene;
    PhysicsManager& manager = scene.Manager();
    const size_t before = g_Allocations.load(std::memory_order_relaxed);
    for (auto _ : state)
        manager.FixedUpdate();
    const size_t after = g_Allocations.load(std::memory_order_relaxed);
    state.counters["allocations_per_step"] = (double)(after - before) / (double)state.iterations();
    scene.Count(state);
}
BENCHMARK(BM_PhysicsFixedUpdate)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace
