// Particles against the physics world: a wall of the physics scene, an emitter with a world
// particle collider, one frame of the emitter's update.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::ReceivedReports;

const ColorRGBA32 kWhite(255, 255, 255, 255);
const float kDeltaTime = 0.02f;

class WorldParticleColliderTest : public physicstest::PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        InstallSeam<PhysicsQueryHooks>() = PhysicsQueryHooks{&PhysicsSceneRaycastTest, &PhysicsSceneRaycast};
        TimeManager::TimeHolder frame{};
        frame.m_DeltaTime = kDeltaTime;
        frame.m_InvDeltaTime = 1.0f / kDeltaTime;
        time->SetReplayedFrameTime(frame, 0.0);
        // A wall whose face towards the origin is the plane x = 4.5, normal (-1, 0, 0).
        wall = Make("wall", {"BoxCollider", "Halo"}, Vector3f(5.0f, 0.0f, 0.0f));
        wall->QueryComponent<BoxCollider>()->SetSize(Vector3f(1.0f, 10.0f, 10.0f));
        system = Make("system", {"EllipsoidParticleEmitter", "WorldParticleCollider", "Halo"});
        emitter = system->QueryComponent<ParticleEmitter>();
        emitter->SetEmit(false);
        collider = system->QueryComponent<WorldParticleCollider>();
        Steps(1);
    }
    void TearDown() override
    {
        physicstest::ReportReaction() = nullptr;
        InstallSeam<PhysicsQueryHooks>() = GetDefaultPhysicsQueryHooks();
        PhysicsWorldTest::TearDown();
    }

    GameObject* wall = nullptr;
    GameObject* system = nullptr;
    ParticleEmitter* emitter = nullptr;
    WorldParticleCollider* collider = nullptr;
};

TEST_F(WorldParticleColliderTest, AParticleThatReachesTheWallLandsOnItAndBouncesBack)
{
    struct Case
    {
        const char* name;
        float bounce, energyLoss, minKillVelocity;
        UInt32 layers;
        Vector3f velocity;
        SInt32 energy;
        // Expected: alive, position x, velocity x, energy.
        bool alive;
        float x, vx;
        SInt32 energyAfter;
    };
    const Case cases[] = {
        {"half bounce", 0.5f, 0.0f, 0.0f, ~0u, {10, 0, 0}, 1000, true, 4.5f, -5.0f, 1000},
        {"full bounce", 1.0f, 0.0f, 0.0f, ~0u, {10, 0, 0}, 1000, true, 4.5f, -10.0f, 1000},
        {"stops dead", 0.0f, 0.0f, 0.0f, ~0u, {10, 0, 0}, 1000, true, 4.5f, 0.0f, 1000},
        {"too slow after the hit", 0.0f, 0.0f, 0.1f, ~0u, {10, 0, 0}, 1000, false, 0, 0, 0},
        {"energy taken", 0.5f, 0.5f, 0.0f, ~0u, {10, 0, 0}, 600, true, 4.5f, -5.0f, 88},
        {"energy runs out", 0.5f, 0.5f, 0.0f, ~0u, {10, 0, 0}, 512, false, 0, 0, 0},
        {"loss below a tick", 0.5f, 0.0009f, 0.0f, ~0u, {10, 0, 0}, 600, true, 4.5f, -5.0f, 600},
        {"layer not collided with", 0.5f, 0.5f, 0.0f, 0u, {10, 0, 0}, 600, true, 4.6f, 10.0f, 600},
        {"short of the wall", 0.5f, 0.5f, 0.0f, ~0u, {1, 0, 0}, 600, true, 4.6f, 1.0f, 600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        collider->m_BounceFactor = c.bounce;
        collider->m_CollisionEnergyLoss = c.energyLoss;
        collider->m_MinKillVelocity = c.minKillVelocity;
        collider->m_CollidesWith = BitField(c.layers);
        emitter->ClearParticles();
        // The frame's step ends past the face (or, slowly, just short of it).
        const Vector3f position = c.velocity.x > 5.0f ? Vector3f(4.6f, 0.0f, 0.0f) : Vector3f(4.6f - 0.5f, 0.0f, 0.0f);
        emitter->EmitParticle(position, c.velocity, 1.0f, (float)c.energy / 1024.0f, kWhite);
        emitter->GetParticlesForWriting()[0].energy = c.energy;
        emitter->Update();
        ASSERT_EQ(emitter->GetParticleCount(), c.alive ? 1 : 0);
        if (!c.alive)
            continue;
        const float expectedX = c.velocity.x > 5.0f ? c.x : 4.1f;
        EXPECT_NEAR(emitter->GetPositions()[0].x, expectedX, 1e-4f);
        EXPECT_NEAR(emitter->GetParticles()[0].velocity.x, c.vx, 1e-4f);
        EXPECT_EQ(emitter->GetParticles()[0].energy, c.energyAfter);
    }
}

// A rotated emitter simulating in its own space bounces off the world-space wall and keeps
// the result in its own space.
TEST_F(WorldParticleColliderTest, LocalParticlesBounceInWorldTermsAndStayLocal)
{
    emitter->SetUseWorldSpace(false);
    // A quarter turn about y: local +z is world +x.
    Trans(system)->SetRotation(Quaternionf(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)));
    emitter->EmitParticle(Vector3f(0.0f, 0.0f, 4.6f), Vector3f(0.0f, 0.0f, 10.0f), 1.0f, 1.0f, kWhite);
    emitter->Update();
    ASSERT_EQ(emitter->GetParticleCount(), 1);
    EXPECT_NEAR(emitter->GetPositions()[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(emitter->GetPositions()[0].z, 4.5f, 1e-4f);
    EXPECT_NEAR(emitter->GetParticles()[0].velocity.x, 0.0f, 1e-4f);
    EXPECT_NEAR(emitter->GetParticles()[0].velocity.z, -5.0f, 1e-4f);
}

// Each hit tells both game objects about the other, also for a particle that dies at it; the
// messages come after the loop, so a handler that clears the particles under it is safe.
TEST_F(WorldParticleColliderTest, CollisionMessagesGoBothWaysAfterTheParticleLoop)
{
    collider->m_SendCollisionMessage = true;
    collider->m_BounceFactor = 0.0f;
    collider->m_MinKillVelocity = 0.1f;
    emitter->EmitParticle(Vector3f(4.6f, 0.0f, 0.0f), Vector3f(10, 0, 0), 1.0f, 1.0f, kWhite);
    emitter->EmitParticle(Vector3f(4.6f, 1.0f, 0.0f), Vector3f(10, 0, 0), 1.0f, 1.0f, kWhite);
    emitter->EmitParticle(Vector3f(4.6f, 2.0f, 0.0f), Vector3f(10, 0, 0), 1.0f, 1.0f, kWhite);
    emitter->Update();
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    ASSERT_EQ(ReceivedReports().size(), 6u);
    for (size_t i = 0; i < ReceivedReports().size(); i++)
    {
        const physicstest::ReceivedReport& report = ReceivedReports()[i];
        EXPECT_EQ(report.message, "OnParticleCollision");
        const bool toSystem = i % 2 == 0;
        EXPECT_EQ(report.receiver, (toSystem ? system : wall)->GetInstanceID());
        EXPECT_EQ(report.otherObject, (toSystem ? wall : system)->GetInstanceID());
    }

    // A handler that clears the particles and emits others while the collider runs.
    ReceivedReports().clear();
    collider->m_MinKillVelocity = 0.0f;
    static ParticleEmitter* s_Emitter;
    s_Emitter = emitter;
    physicstest::ReportReaction() = [](const physicstest::ReceivedReport&) {
        s_Emitter->ClearParticles();
        s_Emitter->EmitParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1.0f, 1.0f, kWhite);
    };
    for (int i = 0; i < 3; i++)
        emitter->EmitParticle(Vector3f(4.6f, (float)i, 0.0f), Vector3f(10, 0, 0), 1.0f, 1.0f, kWhite);
    emitter->Update();
    EXPECT_EQ(ReceivedReports().size(), 6u);
    EXPECT_EQ(emitter->GetParticleCount(), 1);
}

// A handler destroys or deactivates another emitter, the one the frame's pass over all
// emitters comes to next: the pass goes on without it.
TEST_F(WorldParticleColliderTest, AHandlerMayRemoveTheNextEmitterOfTheFramesPass)
{
    static SInt32 s_Victim;
    static bool s_Destroy;
    physicstest::ReportReaction() = [](const physicstest::ReceivedReport&) {
        if (GameObject* victim = dynamic_object_cast<GameObject>(InstanceIDToObject(s_Victim)))
        {
            if (s_Destroy)
                UnpersistAndDeleteObject(victim);
            else
                victim->Deactivate();
        }
    };
    for (bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destroyed" : "deactivated");
        // The pass comes to the emitter made last first.
        GameObject* victim = Make("victim", {"EllipsoidParticleEmitter"});
        GameObject* shooter = Make("shooter", {"EllipsoidParticleEmitter", "WorldParticleCollider", "Halo"});
        victim->QueryComponent<ParticleEmitter>()->SetEmit(false);
        ParticleEmitter* shots = shooter->QueryComponent<ParticleEmitter>();
        shots->SetEmit(false);
        shooter->QueryComponent<WorldParticleCollider>()->m_SendCollisionMessage = true;
        s_Victim = victim->GetInstanceID();
        s_Destroy = destroy;
        ReceivedReports().clear();
        shots->EmitParticle(Vector3f(4.6f, 0.0f, 0.0f), Vector3f(10, 0, 0), 1.0f, 1.0f, kWhite);
        ParticleEmitter::UpdateAllEmitters();
        EXPECT_EQ(ReceivedReports().size(), 2u);
        EXPECT_EQ(shots->GetParticleCount(), 1);
        EXPECT_EQ(InstanceIDToObject(s_Victim) == nullptr, destroy);
    }
}
} // namespace
