// Whole physics steps of the engine and of the physics kit against the same world written
// directly on Bullet. Two scenes of 1000 unit boxes (mass 1) over a static ground box
// (200 x 1 x 200, top at y = 0), 1000 fixed steps of 0.02 s, 6 solver iterations, friction 0.6,
// no bounce, angular damping 0.05, the engine's sleep thresholds (0.15 m/s, 0.14 rad/s for 0.4 s):
//   FallingBoxes: a 40 x 25 grid 2 m apart, 2 to 11.5 m high, each box turned at random: they
//                 land, tumble and come to rest one by one, so most steps are of sleeping bodies;
//   BoxStack:     100 columns of 10 boxes resting on each other, 1.05 m apart: every body awake.
// Three ways to step the same scene:
//   BM_Engine...:     game objects with Transform, BoxCollider and Rigidbody as a loaded level has
//                     them, stepped by PhysicsManager::FixedUpdate (saved poses, the kit's step,
//                     the step's events, the write-back of every moved body to its Transform);
//   BM_Kit...:        the same engine scene stepped by the kit's three calls alone;
//   BM_BareBullet...: btDiscreteDynamicsWorld with the same shapes, masses, friction (sqrt(0.6)
//                     per body: Bullet multiplies), damping, sleep thresholds, iterations and
//                     contact pools, stepSimulation(0.02, 0). The baseline of the other two.
// Each iteration builds its scene untimed and reports the thread CPU time of its 1000 steps
// (manual time), so that the rows hold on a machine other work shares. Counters: bodies awake at
// steps 100 and 300 and at the end, and the boxes' mean height at the end: the same work done.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "bench/BareBulletWorld.h"
#include "bench/BenchPhysicsWorld.h"

namespace
{
constexpr int kBoxes = 1000;
constexpr int kSteps = 1000;
constexpr float kStep = 0.02f;
constexpr int kIterations = 6;
constexpr float kFriction = 0.6f;
constexpr float kAngularDamping = 0.05f;
constexpr float kSleepLinear = 0.15f;
constexpr float kSleepAngular = 0.14f;
constexpr float kSleepTime = 0.4f;

enum class SceneKind
{
    kFalling,
    kStack
};

struct Placement
{
    float x, y, z;
    Quaternionf rotation;
};

std::vector<Placement> Placements(SceneKind scene)
{
    std::vector<Placement> out;
    if (scene == SceneKind::kFalling)
    {
        std::mt19937 random(4);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < kBoxes; i++)
        {
            const float ax = unit(random), ay = unit(random), az = unit(random);
            const float length = std::sqrt(ax * ax + ay * ay + az * az) + 1e-6f;
            const float half = 0.5f * 3.0f * unit(random);
            const float s = std::sin(half) / length;
            out.push_back({(float)(i % 40) * 2.0f - 39.0f, 2.0f + 0.5f * (float)(i % 20), (float)(i / 40) * 2.0f - 24.0f,
                           Quaternionf(ax * s, ay * s, az * s, std::cos(half))});
        }
        return out;
    }
    for (int i = 0; i < kBoxes; i++)
    {
        const int x = i % 10, z = (i / 10) % 10, y = i / 100;
        out.push_back({((float)x - 4.5f) * 1.05f, 0.5f + (float)y, ((float)z - 4.5f) * 1.05f, Quaternionf::identity});
    }
    return out;
}

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// What a run leaves behind, to show that the ways did the same work.
struct Outcome
{
    int awake[3] = {0, 0, 0}; // at steps 100 and 300, and at the end
    double meanHeight = 0.0;

    void Report(benchmark::State& state) const
    {
        state.counters["awake_100"] = awake[0];
        state.counters["awake_300"] = awake[1];
        state.counters["awake_end"] = awake[2];
        state.counters["mean_height"] = meanHeight;
    }
};

int Checkpoint(int step)
{
    return step == 100 ? 0 : step == 300 ? 1 : -1;
}

// ---- The engine's scene ----
GameObject* MakeBox(BenchPhysicsWorld& world, const Vector3f& position, const Quaternionf& rotation, bool body)
{
    GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("box", {"Transform"});
    Transform* transform = go->QueryComponent<Transform>();
    transform->SetPosition(position);
    transform->SetRotation(rotation);
    GameObjectUtility::AddComponentsByName(*go, body ? std::vector<std::string>{"BoxCollider", "Rigidbody"}
                                                     : std::vector<std::string>{"BoxCollider"});
    return world.Keep(go);
}

void RunEngineScene(benchmark::State& state, SceneKind kind, bool kitCallsOnly)
{
    Outcome outcome;
    for (auto _ : state)
    {
        BenchPhysicsWorld* world = new BenchPhysicsWorld();
        PhysicsManager& manager = world->Manager();
        manager.SetSolverIterationCount(kIterations);
        GameObject* ground = MakeBox(*world, Vector3f(0.0f, -0.5f, 0.0f), Quaternionf::identity, false);
        ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
        std::vector<Rigidbody*> bodies;
        for (const Placement& p : Placements(kind))
            bodies.push_back(MakeBox(*world, Vector3f(p.x, p.y, p.z), p.rotation, true)->QueryComponent<Rigidbody>());
        NxScene* kit = GetDynamicsScene();
        const float step = GetTimeManager()->GetFixedDeltaTime();
        if (std::fabs(step - kStep) > 1e-6f)
        {
            state.SkipWithError("the fixed step is not 0.02 s");
            delete world;
            return;
        }

        outcome = Outcome();
        double seconds = 0.0;
        for (int s = 1; s <= kSteps; s++)
        {
            const double start = ThreadSeconds();
            if (kitCallsOnly)
            {
                kit->simulate(step);
                kit->flushStream();
                kit->fetchResults(NX_RIGID_BODY_FINISHED, true);
            }
            else
                manager.FixedUpdate();
            seconds += ThreadSeconds() - start;
            const int checkpoint = Checkpoint(s);
            if (checkpoint >= 0)
                for (Rigidbody* body : bodies)
                    outcome.awake[checkpoint] += body->IsSleeping() ? 0 : 1;
        }
        state.SetIterationTime(seconds);
        for (Rigidbody* body : bodies)
        {
            outcome.awake[2] += body->IsSleeping() ? 0 : 1;
            outcome.meanHeight += body->GetPosition().y;
        }
        outcome.meanHeight /= (double)bodies.size();
        delete world;
    }
    outcome.Report(state);
}

// ---- The same world on bare Bullet ----

void RunBareScene(benchmark::State& state, SceneKind kind)
{
    Outcome outcome;
    const btScalar deactivationBefore = gDeactivationTime;
    gDeactivationTime = kSleepTime;
    for (auto _ : state)
    {
        BareBulletWorld bare(kIterations);
        btDiscreteDynamicsWorld& world = bare.world;
        // The engine's bounce threshold.
        world.getSolverInfo().m_restitutionVelocityThreshold = 2.0f;

        const float friction = std::sqrt(kFriction);
        btBoxShape groundShape(btVector3(100.0f, 0.5f, 100.0f));
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &groundShape);
        groundInfo.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        groundInfo.m_friction = friction;
        groundInfo.m_restitution = 0.0f;
        btRigidBody ground(groundInfo);
        world.addRigidBody(&ground);

        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        boxShape.calculateLocalInertia(1.0f, inertia);
        std::vector<btRigidBody*> boxes;
        for (const Placement& p : Placements(kind))
        {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            info.m_startWorldTransform.setRotation(btQuaternion(p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w));
            info.m_friction = friction;
            info.m_restitution = 0.0f;
            btRigidBody* body = new btRigidBody(info);
            body->setDamping(0.0f, BulletDamping(kAngularDamping, kStep));
            body->setSleepingThresholds(kSleepLinear, kSleepAngular);
            world.addRigidBody(body);
            boxes.push_back(body);
        }

        outcome = Outcome();
        double seconds = 0.0;
        for (int s = 1; s <= kSteps; s++)
        {
            const double start = ThreadSeconds();
            world.stepSimulation(kStep, 0);
            seconds += ThreadSeconds() - start;
            const int checkpoint = Checkpoint(s);
            if (checkpoint >= 0)
                for (btRigidBody* body : boxes)
                    outcome.awake[checkpoint] += body->isActive() ? 1 : 0;
        }
        state.SetIterationTime(seconds);
        for (btRigidBody* body : boxes)
        {
            outcome.awake[2] += body->isActive() ? 1 : 0;
            outcome.meanHeight += body->getWorldTransform().getOrigin().y();
        }
        outcome.meanHeight /= (double)boxes.size();
        for (btRigidBody* body : boxes)
        {
            world.removeRigidBody(body);
            delete body;
        }
        world.removeRigidBody(&ground);
    }
    gDeactivationTime = deactivationBefore;
    outcome.Report(state);
}

void BM_BareBulletFallingBoxes(benchmark::State& state)
{
    RunBareScene(state, SceneKind::kFalling);
}
BENCHMARK(BM_BareBulletFallingBoxes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KitFallingBoxes(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletFallingBoxes");
    RunEngineScene(state, SceneKind::kFalling, true);
}
BENCHMARK(BM_KitFallingBoxes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EngineFallingBoxes(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletFallingBoxes");
    RunEngineScene(state, SceneKind::kFalling, false);
}
BENCHMARK(BM_EngineFallingBoxes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareBulletBoxStack(benchmark::State& state)
{
    RunBareScene(state, SceneKind::kStack);
}
BENCHMARK(BM_BareBulletBoxStack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KitBoxStack(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletBoxStack");
    RunEngineScene(state, SceneKind::kStack, true);
}
BENCHMARK(BM_KitBoxStack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EngineBoxStack(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletBoxStack");
    RunEngineScene(state, SceneKind::kStack, false);
}
BENCHMARK(BM_EngineBoxStack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
