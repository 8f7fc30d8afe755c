// Particles per frame at the emitter's cap (16,250): the animator's pass (ageing, colour keys,
// damping, a constant and a random force, rotation, integration, bounds) against a bare loop
// that only integrates the positions (BM_BareParticleLoop); and the particle renderer's
// billboards (four 36-byte vertices a particle, 144 bytes, camera space, tile animation on)
// against a memset of the same 2.3 MB (BM_MemsetBillboards).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int kParticles = kMaxParticleCount;
constexpr float kDeltaTime = 0.016f;

// Log sink that drops every message; RegisterOnce installs it before registering the classes, so
// log output from then on is discarded.
void Quiet(const char*, size_t)
{
}

// Particle i is split over two parallel arrays, positions[i] and particles[i], which must stay the
// same length. The fixed seed gives each benchmark the same starting cloud, and each builds its
// own, so movement in one run does not carry over to another.
struct Cloud
{
    ParticleEmitter::Positions positions;
    ParticleEmitter::Particles particles;
    ParticleEmitter::EmitterState state;

    Cloud()
    {
        ParticleRandom random(7);
        for (int i = 0; i < kParticles; i++)
        {
            positions.push_back(Vector3f(random.Range(-5, 5), random.Range(-5, 5), random.Range(-5, 5)));
            // Lives long enough never to die during the run.
            particles.push_back(ParticleEmitter::ParticleState{
                Vector3f(random.Range(-1, 1), random.Range(0, 2), random.Range(-1, 1)), random.Range(0.1f, 0.5f),
                1 << 30, ColorRGBA32(255, 255, 255, 255)});
        }
        state.maxEnergy = 3.0f;
        state.maxSize = 0.5f;
        state.useWorldSpace = true;
    }
};

void RegisterOnce()
{
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so the flag keeps the registration to the first call.
    static bool done = false;
    if (!done)
    {
        SetLogOutputSink(Quiet);
        Object::RegisterAllClasses();
        done = true;
    }
}

void BM_AnimateParticles(benchmark::State& state)
{
    RegisterOnce();
    Cloud cloud;
    ParticleAnimator* animator = new ParticleAnimator();
    animator->m_Force = Vector3f(0, -9.81f, 0);
    animator->m_RndForce = Vector3f(1, 1, 1);
    animator->m_Damping = 0.8f;
    animator->m_SizeGrow = 0.1f;
    animator->m_WorldRotationAxis = Vector3f(0, 1, 0);
    for (auto _ : state)
    {
        // Each frame starts from fresh bounds instead of those the frame before left; the reset is
        // inside the timed loop.
        cloud.state.bounds.Init();
        animator->AnimateParticles(kDeltaTime, cloud.positions, cloud.particles, cloud.state);
        benchmark::DoNotOptimize(cloud.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
    state.SetLabel("baseline BM_BareParticleLoop");
    delete animator;
}
BENCHMARK(BM_AnimateParticles)->Unit(benchmark::kMicrosecond);

void BM_BareParticleLoop(benchmark::State& state)
{
    Cloud cloud;
    for (auto _ : state)
    {
        // Positions carry over between iterations, so the cloud keeps drifting: a velocity of 1
        // adds 0.016 per pass. The work per pass does not depend on where the particles are.
        for (int i = 0; i < kParticles; i++)
            cloud.positions[(size_t)i] += cloud.particles[(size_t)i].velocity * kDeltaTime;
        benchmark::DoNotOptimize(cloud.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_BareParticleLoop)->Unit(benchmark::kMicrosecond);

void BM_BuildBillboards(benchmark::State& state)
{
    RegisterOnce();
    Cloud cloud;
    ParticleRenderer* renderer = new ParticleRenderer();
    renderer->m_UVAnimation = UVAnimation{4, 4, 1.0f};
    Matrix4x4f view;
    view.SetInverseOfTR(Vector3f(0, 2, -30), AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.3f));
    // Sized and filled before timing, so the loop pays for no allocation: 16,250 * 4 = 65,000
    // vertices, 2,340,000 bytes. BuildQuads gets only a raw pointer, so the room for four vertices
    // a particle must be ensured here.
    std::vector<ParticleVertex> vertices((size_t)kParticles * 4);
    for (auto _ : state)
    {
        renderer->BuildQuads(cloud.positions, cloud.particles, cloud.state, view, Vector3f(0, 0, 0), -0.25f,
                             vertices.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    // 144 is written out, not derived from sizeof(ParticleVertex); a change of the vertex layout
    // must be carried over here and in BM_MemsetBillboards, or the byte rates will be wrong.
    state.SetBytesProcessed(state.iterations() * kParticles * 144);
    state.SetLabel("baseline BM_MemsetBillboards");
    delete renderer;
}
BENCHMARK(BM_BuildBillboards)->Unit(benchmark::kMicrosecond);

void BM_MemsetBillboards(benchmark::State& state)
{
    std::vector<ParticleVertex> vertices((size_t)kParticles * 4);
    for (auto _ : state)
    {
        std::memset(static_cast<void*>(vertices.data()), 0x3f, vertices.size() * sizeof(ParticleVertex));
        benchmark::DoNotOptimize(vertices.data());
        // Makes the compiler treat the written memory as read, so it cannot drop the memset as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kParticles * 144);
}
BENCHMARK(BM_MemsetBillboards)->Unit(benchmark::kMicrosecond);
} // namespace
