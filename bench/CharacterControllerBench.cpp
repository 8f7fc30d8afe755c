// Character controllers against bare Bullet.
//
// BM_CharacterControllerMoves100: one frame of 100 character controllers, each moved once by a
// walker's step with gravity (CharacterController::Move: up, sideways and down passes of the
// kit's swept capsule, the flags, the velocity and the transform) over a floor among 100 box
// obstacles. Target: under 1 ms a frame. Its baseline sweeps the same 100 capsules once each
// along the same motion with Bullet's convexSweepTest on a bare collision world of the same
// shapes.
#include <benchmark/benchmark.h>

#include <vector>

#include <btBulletCollisionCommon.h>

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "bench/BenchPhysicsWorld.h"

namespace
{
constexpr int kSide = 10; // 10 x 10 controllers and obstacles
constexpr float kSpacing = 4.0f;
const Vector3f kMotion(0.05f, -0.02f, 0.03f);

Vector3f ControllerFeet(int i)
{
    return Vector3f((float)(i % kSide) * kSpacing, 0.0f, (float)(i / kSide) * kSpacing);
}

Vector3f ObstacleCentre(int i)
{
    return ControllerFeet(i) + Vector3f(1.5f, 0.5f, 1.5f);
}

class World : public BenchPhysicsWorld
{
public:
    World()
    {
        CharacterController::InitializeClass();
        Box(Vector3f(20.0f, -0.5f, 20.0f), Vector3f(100.0f, 1.0f, 100.0f));
        for (int i = 0; i < kSide * kSide; i++)
            Box(ObstacleCentre(i), Vector3f(1.0f, 1.0f, 1.0f));
        for (int i = 0; i < kSide * kSide; i++)
        {
            GameObject* go = Keep(GameObjectUtility::CreateGameObjectWithComponents("c", {"Transform"}));
            go->QueryComponent<Transform>()->SetPosition(ControllerFeet(i));
            GameObjectUtility::AddComponentsByName(*go, {"CharacterController"});
            CharacterController* controller = go->QueryComponent<CharacterController>();
            controller->SetCenter(Vector3f(0.0f, 1.0f + controller->GetSkinWidth(), 0.0f));
            controllers.push_back(controller);
        }
    }
    void Box(const Vector3f& centre, const Vector3f& size)
    {
        GameObject* go = Keep(GameObjectUtility::CreateGameObjectWithComponents("b", {"Transform"}));
        go->QueryComponent<Transform>()->SetPosition(centre);
        GameObjectUtility::AddComponentsByName(*go, {"BoxCollider"});
        go->QueryComponent<BoxCollider>()->SetSize(size);
    }
    std::vector<CharacterController*> controllers;
};

void BM_BareBulletConvexSweep100(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    std::vector<btCollisionObject*> objects;
    std::vector<btBoxShape*> shapes;
    auto add = [&](const Vector3f& centre, const Vector3f& half) {
        shapes.push_back(new btBoxShape(btVector3(half.x, half.y, half.z)));
        btCollisionObject* object = new btCollisionObject();
        object->setCollisionShape(shapes.back());
        object->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(centre.x, centre.y, centre.z)));
        world.addCollisionObject(object);
        objects.push_back(object);
    };
    add(Vector3f(20.0f, -0.5f, 20.0f), Vector3f(50.0f, 0.5f, 50.0f));
    for (int i = 0; i < kSide * kSide; i++)
        add(ObstacleCentre(i), Vector3f(0.5f, 0.5f, 0.5f));
    world.updateAabbs();
    // The controllers' capsule: radius 0.3 (plus the skin), 2 high.
    const btCapsuleShape capsule(0.3f + 0.08f, 2.0f - 0.6f);
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kSide * kSide; i++)
        {
            const Vector3f feet = ControllerFeet(i);
            const btVector3 from(feet.x, feet.y + 1.05f, feet.z);
            const btVector3 to = from + btVector3(kMotion.x, kMotion.y, kMotion.z);
            btCollisionWorld::ClosestConvexResultCallback result(from, to);
            world.convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), result);
            hits += result.hasHit() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    for (btCollisionObject* object : objects)
    {
        world.removeCollisionObject(object);
        delete object;
    }
    for (btBoxShape* shape : shapes)
        delete shape;
}
BENCHMARK(BM_BareBulletConvexSweep100)->Unit(benchmark::kMicrosecond);

void BM_CharacterControllerMoves100(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBulletConvexSweep100");
    World world;
    UInt32 grounded = 0;
    bool forth = true;
    for (auto _ : state)
    {
        // Back and forth, so that the walkers stay among the same obstacles.
        const Vector3f motion = forth ? kMotion : Vector3f(-kMotion.x, kMotion.y, -kMotion.z);
        forth = !forth;
        for (CharacterController* controller : world.controllers)
            grounded += controller->Move(motion) & CharacterController::kCollidedBelow;
    }
    benchmark::DoNotOptimize(grounded);
    if (grounded == 0)
        state.SkipWithError("the walkers never stood on the floor");
}
BENCHMARK(BM_CharacterControllerMoves100)->Unit(benchmark::kMicrosecond);
} // namespace
