#pragma once
// Bare Bullet beside the physics benchmarks' kit and engine rows, set up as the kit sets up
// a scene: its contact pools, gravity and the solver's iterations.
#include <cmath>

#include <btBulletDynamicsCommon.h>

struct BareBulletWorld
{
    static constexpr int kContactPoolSize = 8192;

    explicit BareBulletWorld(int solverIterations)
        : configuration(Pools()), dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        world.getSolverInfo().m_numIterations = solverIterations;
    }
    BareBulletWorld(const BareBulletWorld&) = delete;
    BareBulletWorld& operator=(const BareBulletWorld&) = delete;

    static btDefaultCollisionConstructionInfo Pools()
    {
        btDefaultCollisionConstructionInfo pools;
        pools.m_defaultMaxPersistentManifoldPoolSize = kContactPoolSize;
        pools.m_defaultMaxCollisionAlgorithmPoolSize = kContactPoolSize;
        return pools;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
};

// The kit damps angular velocity by (1 - damping * step) per step; Bullet by (1 - c)^seconds.
// Bullet's coefficient c for the kit's damping.
inline float BulletDamping(float damping, float step)
{
    return 1.0f - std::pow(1.0f - damping * step, 1.0f / step);
}
