// The particle animator (colour keys over energy, forces, damping, ageing, autodestruct), the
// particle renderer (quads, depth sorting, texture tiles, bounds, visibility) and particles
// drawn on a real driver (llvmpipe behind the surfaceless context).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{
// Drives the particle animator and renderer, first on hand-built arrays and then through whole
// game objects. The array tests fill positions and particles in step, one entry of each per
// particle, and pass both to the animator or the quad builder, which change them in place. The
// object tests call the emitter's Update first and only then the delayed calls or the renderer
// update, because those act on what the emitter left behind. The fixture installs the time and
// delayed-call managers these paths read, with a fixed 0.02 s frame. The last test reads pixels
// back from a rendered 64 x 64 target.
const ColorRGBA32 kParticleWhite(255, 255, 255, 255);

class ParticleAnimationTest : public testing::Test
{
protected:
    ParticleAnimationTest()
    {
        // Both managers must sit in their slots before a test builds an emitter, and SetDeltaTime
        // writes through the time pointer, so it has to come last.
        time = new TimeManager();
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        delayed = new DelayedCallManager();
        SetManagerByIndex(ManagerTable::kDelayedCallManager, delayed);
        SetDeltaTime(0.02f);
    }
    ~ParticleAnimationTest() override
    {
        // Each slot is emptied before its manager is deleted, so no lookup can return a dead
        // pointer. This body runs before the world member is destroyed, so the world's objects go
        // away with both slots already null.
        for (int slot : {(int)ManagerTable::kTimeManager, (int)ManagerTable::kDelayedCallManager})
        {
            GameManager* manager = GetManagerByIndex(slot);
            SetManagerByIndex(slot, nullptr);
            UnpersistAndDeleteObject(manager);
        }
    }
    void SetDeltaTime(float dt)
    {
        // The holder starts zeroed, so only the delta and its inverse carry values: 0.02 s gives
        // 50. A delta of 0 gets an inverse of 0 instead of a division by zero.
        TimeManager::TimeHolder frame{};
        frame.m_DeltaTime = dt;
        frame.m_InvDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
        time->SetReplayedFrameTime(frame, 0.0);
    }
    GameObject* MakeSystem(const std::vector<std::string>& extra)
    {
        // The emitter is always part of the system and the extra components follow it, so an
        // animator or renderer joins an object that already has its emitter.
        std::vector<std::string> components = {"Transform", "EllipsoidParticleEmitter"};
        components.insert(components.end(), extra.begin(), extra.end());
        return world.Make("system", components);
    }

    scenetest::World world;
    TimeManager* time;
    DelayedCallManager* delayed;
};

ParticleEmitter::ParticleState Particle(SInt32 energy, const Vector3f& velocity = Vector3f(0, 0, 0), float size = 1)
{
    // Energy is given in ticks of 1/1024 s, not in seconds: 512 is half a second. The initialiser
    // follows the member order velocity, size, energy, colour, so a reordered struct would break
    // it.
    return ParticleEmitter::ParticleState{velocity, size, energy, kParticleWhite};
}

std::string DescribeParticleColor(const ColorRGBA32& c)
{
    // Channels print as decimal numbers, so a failed comparison shows both colours in readable
    // form.
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
} // namespace

// ---- the animator ----

TEST_F(ParticleAnimationTest, ColoursRunThroughTheKeysAsEnergyFalls)
{
    // The animator stands alone without a game object, since AnimateParticles takes all it works
    // on as arguments.
    ParticleAnimator animator;
    const ColorRGBA32 keys[5] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(0, 0, 0, 0), ColorRGBA32(10, 20, 30, 40),
                                 ColorRGBA32(100, 0, 0, 200), ColorRGBA32(0, 90, 0, 7)};
    std::copy(keys, keys + 5, animator.m_ColorAnimation);
    ParticleEmitter::EmitterState state;
    // 2 s are 2048 ticks, the full life the energies below are measured against. The four gaps
    // between five keys then span 512 ticks each, with key 0 at full energy and key 4 at none.
    state.maxEnergy = 2.0f;
    struct Case
    {
        SInt32 energy;
        const char* expected;
    };
    // Energy / 2048 x 4 gives the place counted up from key 4. For 768 that is 1.5: past key 3 and
    // halfway to key 2, so red goes from 100 toward 10 and lands on 55, and alpha from 200 toward
    // 40 lands on 120.
    const Case cases[] = {
        // Half the maximum life: key 2 exactly.
        {1024, "10,20,30,40"},
        // Full life: key 1 blended 255/256 of the way toward key 0.
        {2048, "254,254,254,254"},
        // About to die: key 4.
        {1, "0,90,0,7"},
        // Three eighths of the life: halfway (128/256) from key 3 toward key 2, the falling
        // channels too.
        {768, "55,10,15,120"},
    };
    ParticleEmitter::Positions positions(std::size(cases), Vector3f(0, 0, 0));
    ParticleEmitter::Particles particles;
    for (const Case& c : cases)
        particles.push_back(Particle(c.energy));
    // A step of 0 s ages nothing, so each colour comes from exactly the energy in its case, and no
    // removal shifts the indices the loop below compares.
    animator.AnimateParticles(0.0f, positions, particles, state);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(DescribeParticleColor(particles[i].color), cases[i].expected) << cases[i].energy;

    // Colour animation off leaves the colours alone; a maximum energy of 0 stays at the top of
    // the keys (by the birth key) rather than reading outside them.
    animator.m_DoesAnimateColor = false;
    particles[0].color = ColorRGBA32(1, 2, 3, 4);
    animator.AnimateParticles(0.0f, positions, particles, state);
    EXPECT_EQ(DescribeParticleColor(particles[0].color), "1,2,3,4");
    animator.m_DoesAnimateColor = true;
    for (float maxEnergy : {0.0f, -2.0f})
    {
        // Particle 3 has 768 ticks and showed a blend of keys 2 and 3 before. With no usable
        // maximum it must now show the same colour as a particle at full life, for zero and
        // negative alike.
        state.maxEnergy = maxEnergy;
        animator.AnimateParticles(0.0f, positions, particles, state);
        EXPECT_EQ(DescribeParticleColor(particles[3].color), "254,254,254,254") << maxEnergy;
    }
}

TEST_F(ParticleAnimationTest, ParticlesAgeMoveAndDieInOnePass)
{
    // The velocity is damped first and the force added after: 4 x 0.25^0.5 = 2 along x, then -10 x
    // 0.5 = -5 along y. The other order would damp the force as well and give -2.5. The position
    // then moves by the new velocity: 2 x 0.5 = 1.
    ParticleAnimator animator;
    animator.m_Damping = 0.25f;
    animator.m_Force = Vector3f(0, -10, 0);
    animator.m_SizeGrow = 1.0f;
    ParticleEmitter::EmitterState state;
    state.maxEnergy = 1.0f;
    state.useWorldSpace = true;
    ParticleEmitter::Positions positions = {Vector3f(0, 0, 0), Vector3f(1, 1, 1), Vector3f(2, 2, 2)};
    // The middle particle has exactly the 512 ticks the step takes, which tests the boundary: an
    // energy of 0 counts as dead.
    ParticleEmitter::Particles particles = {Particle(1000, Vector3f(4, 0, 0), 2), Particle(512), Particle(600, Vector3f(0, 0, 8))};
    // Half a second: 512 ticks. The second particle dies at exactly 0 and the last one takes
    // its place; damping 0.25 per second keeps half the velocity, size doubles per second.
    state.bounds.Init();
    animator.AnimateParticles(0.5f, positions, particles, state);
    ASSERT_EQ(particles.size(), 2u);
    EXPECT_EQ(particles[0].energy, 1000 - 512);
    EXPECT_EQ(particles[1].energy, 600 - 512);
    EXPECT_TRUE(NearVec(particles[0].velocity, Vector3f(2, -5, 0)));
    EXPECT_TRUE(NearVec(positions[0], Vector3f(1, -2.5f, 0)));
    EXPECT_TRUE(NearVec(particles[1].velocity, Vector3f(0, -5, 4)));
    EXPECT_TRUE(NearVec(positions[1], Vector3f(2, -0.5f, 4)));
    // Growth compounds: 2 x (1 + 1)^0.5, not 2 x (1 + 0.5) = 3.
    EXPECT_NEAR(particles[0].size, 2.0f * std::sqrt(2.0f), 1e-5f);
    // The box holds the survivors at their new places only. The dead particle's point (1, 1, 1)
    // would have raised the top from -0.5 to 1.
    EXPECT_TRUE(NearVec(state.bounds.m_Min, Vector3f(1, -2.5f, 0)));
    EXPECT_TRUE(NearVec(state.bounds.m_Max, Vector3f(2, -0.5f, 4)));

    // Frames shorter than a tick take nothing at once but are carried: 0.0006 s twice.
    const SInt32 before = particles[0].energy;
    // 0.0006 s is 0.6144 ticks. The first call takes none and keeps the fraction; the second
    // reaches 1.2288 and takes one. The half-second step before was a whole 512 ticks, so it left
    // no fraction to disturb this.
    animator.AnimateParticles(0.0006f, positions, particles, state);
    EXPECT_EQ(particles[0].energy, before);
    animator.AnimateParticles(0.0006f, positions, particles, state);
    EXPECT_EQ(particles[0].energy, before - 1);
}

TEST_F(ParticleAnimationTest, AutodestructDestroysTheGameObjectAtTheNextDelayedRun)
{
    GameObject* go = MakeSystem({"ParticleAnimator"});
    // The id is kept because the object pointer dangles once the destruction has run; looking the
    // id up is the way to ask whether the object still exists.
    const SInt32 id = go->GetInstanceID();
    ParticleEmitter* emitter = go->QueryComponent<ParticleEmitter>();
    ParticleAnimator* animator = go->QueryComponent<ParticleAnimator>();
    // One-shot matters here: the emitter would start a new burst as soon as the old one is gone,
    // unless the destruction takes precedence.
    emitter->SetOneShot(true);
    emitter->minEmission = emitter->maxEmission = 3;
    emitter->minEnergy = emitter->maxEnergy = 0.05f;
    animator->SetAutodestruct(true);

    emitter->Update();
    ASSERT_EQ(emitter->GetParticleCount(), 3);
    EXPECT_EQ(animator->GetAutodestructState(), 2);
    int frames = 0;
    // At about 20 ticks a frame the short lives end after a few frames. The limit of 10 keeps a
    // particle that never dies from hanging the test; the assertion after the loop then reports
    // it.
    while (emitter->GetParticleCount() > 0 && frames++ < 10)
    {
        emitter->Update();
        // Running the delayed calls in every frame shows that nothing was scheduled while
        // particles lived, nor in the frame that removed the last one.
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        ASSERT_NE(InstanceIDToObject(id), nullptr);
    }
    ASSERT_EQ(emitter->GetParticleCount(), 0);
    // The update that finds nothing left schedules the destruction and emits no new burst.
    emitter->Update();
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    EXPECT_NE(InstanceIDToObject(id), nullptr);
    // The object survives the update that schedules its end and goes only here, so the emitter is
    // never deleted in the middle of its own Update.
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(InstanceIDToObject(id), nullptr);
}

TEST_F(ParticleAnimationTest, AnArmedEmitterSwitchedOffWithoutParticlesIsDestroyed)
{
    GameObject* go = MakeSystem({"ParticleAnimator"});
    const SInt32 id = go->GetInstanceID();
    ParticleEmitter* emitter = go->QueryComponent<ParticleEmitter>();
    // An emission of 0 leaves the emitter without particles while it still counts as emitting.
    // Having no particles is therefore not enough for destruction; emission must be off too.
    emitter->minEmission = emitter->maxEmission = 0;
    go->QueryComponent<ParticleAnimator>()->SetAutodestruct(true);
    emitter->Update();
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    ASSERT_NE(InstanceIDToObject(id), nullptr) << "still emitting";
    emitter->SetEmit(false);
    emitter->Update();
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(InstanceIDToObject(id), nullptr);
}

// ---- the particle renderer ----

namespace
{
// Quads for particles seen by an identity view (camera space = world space).
std::vector<ParticleVertex> Quads(ParticleRenderer& renderer, ParticleEmitter::Positions& positions,
                                  ParticleEmitter::Particles& particles, float maxEnergy = 1.0f,
                                  float sizeCap = -1000.0f)
{
    // The buffer needs four vertices per particle before the call, as BuildQuads gets only a bare
    // pointer. The cap factor is multiplied by the negative camera z, so the default of -1000
    // allows 1000 units at depth 1 and in effect caps nothing.
    ParticleEmitter::EmitterState state;
    state.maxEnergy = maxEnergy;
    std::vector<ParticleVertex> out(particles.size() * 4);
    renderer.BuildQuads(positions, particles, state, Matrix4x4f(Matrix4x4f::kIdentity), Vector3f(0, 0, 0), sizeCap,
                        out.data());
    return out;
}

// The cell a quad shows in a 4 x 4 sheet: column from u, row from v (row 0 at the top).
int Cell(const ParticleVertex* quad)
{
    // Vertex 0 is the quad's top left corner. With u = 0.25 and v = 0.75 this gives column 1, row
    // 1 and so cell 5. Rounding absorbs small float errors that truncation would turn into the
    // neighbouring cell.
    const int column = (int)std::lround(quad[0].u * 4.0f);
    const int row = (int)std::lround((1.0f - quad[0].v) * 4.0f);
    return row * 4 + column;
}
} // namespace

TEST_F(ParticleAnimationTest, BillboardsAreCameraFacingSquaresCappedInSize)
{
    ParticleRenderer renderer;
    renderer.ResetToDefaults();
    ParticleEmitter::Positions positions = {Vector3f(1, 2, -5), Vector3f(0, 0, -2)};
    ParticleEmitter::Particles particles = {Particle(10, Vector3f(0, 0, 0), 2), Particle(10, Vector3f(0, 0, 0), 4)};
    particles[0].color = ColorRGBA32(9, 8, 7, 6);
    // At depth 2 the cap factor 0.5 allows 1 unit; at depth 5, 2.5.
    for (int mode : {(int)kParticleBillboard, 7, -1})
    {
        SCOPED_TRACE(mode);
        // Modes 7 and -1 name no known mode and must give the same quads as the plain billboard.
        renderer.m_StretchParticles = mode;
        // The first particle keeps its size 2, below its cap of 2.5, and reaches 1 unit each way
        // from (1, 2). The second asks for 4 but gets 1, so its corners lie 0.5 from the centre.
        const std::vector<ParticleVertex> v = Quads(renderer, positions, particles, 1.0f, -0.5f);
        EXPECT_TRUE(NearVec(v[0].position, Vector3f(0, 3, -5)));
        EXPECT_TRUE(NearVec(v[1].position, Vector3f(2, 3, -5)));
        EXPECT_TRUE(NearVec(v[2].position, Vector3f(2, 1, -5)));
        EXPECT_TRUE(NearVec(v[3].position, Vector3f(0, 1, -5)));
        EXPECT_TRUE(NearVec(v[4].position, Vector3f(-0.5f, 0.5f, -2)));
        EXPECT_TRUE(NearVec(v[6].position, Vector3f(0.5f, -0.5f, -2)));
        EXPECT_TRUE(NearVec(v[0].normal, Vector3f(0, 0, 1)));
        EXPECT_EQ(v[0].color, ColorRGBA32(9, 8, 7, 6));
        // Whole texture, vertex 0 at (0, 1) round to vertex 3 at (0, 0).
        EXPECT_EQ(v[0].u, 0.0f);
        EXPECT_EQ(v[0].v, 1.0f);
        EXPECT_EQ(v[2].u, 1.0f);
        EXPECT_EQ(v[2].v, 0.0f);
    }

    // Stretched: the quad runs from the particle ahead along its velocity by the length
    // scale times the size.
    renderer.m_StretchParticles = kParticleStretched;
    ParticleEmitter::Positions one = {Vector3f(0, 0, -5)};
    // The quad ends at x = 2 although the speed is 3: under the default settings the length comes
    // from the scale and the size of 1, and the velocity gives the direction. The width is still
    // the size, 0.5 to each side.
    ParticleEmitter::Particles moving = {Particle(10, Vector3f(3, 0, 0), 1)};
    const std::vector<ParticleVertex> v = Quads(renderer, one, moving);
    EXPECT_TRUE(NearVec(v[0].position, Vector3f(0, 0.5f, -5)));
    EXPECT_TRUE(NearVec(v[1].position, Vector3f(2, 0.5f, -5)));
    EXPECT_TRUE(NearVec(v[2].position, Vector3f(2, -0.5f, -5)));
}

TEST_F(ParticleAnimationTest, SortedBillboardsOrderTheEmitterFarthestFirstAndStably)
{
    // Depth is camera z: more negative is farther. Sizes name the particles.
    const float depths[] = {-1, -5, -3, -5, -2, -3, -9};
    ParticleEmitter::Positions positions;
    ParticleEmitter::Particles particles;
    for (size_t i = 0; i < std::size(depths); i++)
    {
        positions.push_back(Vector3f(0, 0, depths[i]));
        particles.push_back(Particle(10, Vector3f(0, 0, 0), (float)i));
    }
    ParticleRenderer renderer;
    renderer.m_StretchParticles = kParticleSortedBillboard;
    // The vertices are thrown away; what counts is that building sorted quads reorders the two
    // arrays themselves.
    Quads(renderer, positions, particles);
    std::vector<int> order;
    for (const ParticleEmitter::ParticleState& p : particles)
        order.push_back((int)p.size);
    // Particles 1 and 3 share depth 5, and 2 and 5 share depth 3. Each pair must keep its order,
    // or overlapping particles would flicker from frame to frame.
    EXPECT_EQ(order, (std::vector<int>{6, 1, 3, 2, 5, 4, 0}));
    // Positions and particles are separate arrays, so a swap done in just one would give particles
    // each other's places.
    for (size_t i = 0; i < positions.size(); i++)
        EXPECT_EQ(positions[i].z, depths[order[i]]);

    // A first frame in the reverse order with many equal depths runs out of swaps and sorts:
    // the order is the one the walk would reach, equal depths in their old order.
    const int count = 4000;
    positions.clear();
    particles.clear();
    for (int i = 0; i < count; i++)
    {
        // Integer division gives three neighbours the same depth: 0, 0, 0, -1, -1, -1 and so on.
        // The list starts nearest first, the opposite of the wanted order.
        positions.push_back(Vector3f(0, 0, -(float)(i / 3)));
        particles.push_back(Particle(10, Vector3f(0, 0, 0), (float)i));
    }
    ParticleRenderer::SortByDepth(positions, particles, Matrix4x4f(Matrix4x4f::kIdentity));
    for (int i = 1; i < count; i++)
    {
        ASSERT_LE(positions[(size_t)i - 1].z, positions[(size_t)i].z);
        if (positions[(size_t)i - 1].z == positions[(size_t)i].z)
        {
            // Size holds the index before sorting, so a strict rise within one depth proves the
            // sort stable.
            ASSERT_LT(particles[(size_t)i - 1].size, particles[(size_t)i].size) << "equal depths keep their order";
        }
    }
}

TEST_F(ParticleAnimationTest, TilesRunThroughTheCellsOverALife)
{
    ParticleRenderer renderer;
    renderer.m_UVAnimation = UVAnimation{4, 4, 1.0f};
    // Energies from the full second down to the last tick.
    ParticleEmitter::Positions positions;
    ParticleEmitter::Particles particles;
    // One particle for every tick of the second stands in for watching a single particle live;
    // each of the 16 cells should cover 64 ticks.
    for (SInt32 energy = 1024; energy >= 1; energy -= 1)
    {
        positions.push_back(Vector3f(0, 0, -1));
        particles.push_back(Particle(energy));
    }
    std::vector<ParticleVertex> v = Quads(renderer, positions, particles);
    std::vector<int> cells;
    // A cell is noted only when it differs from the one before. The comparison with 0 to 15
    // therefore fails on a skipped, repeated or backward step.
    for (size_t i = 0; i < particles.size(); i++)
        if (cells.empty() || cells.back() != Cell(&v[i * 4]))
            cells.push_back(Cell(&v[i * 4]));
    std::vector<int> all(16);
    for (int i = 0; i < 16; i++)
        all[(size_t)i] = i;
    EXPECT_EQ(cells, all);
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 0.25f);
    EXPECT_FLOAT_EQ(v[0].v, 1.0f);
    EXPECT_FLOAT_EQ(v[3].v, 0.75f);

    // Two cycles run the sixteen cells twice over the same life.
    renderer.m_UVAnimation.cycles = 2.0f;
    v = Quads(renderer, positions, particles);
    int wraps = 0;
    // The remainder folds cell numbers past 15 back into the sheet, so only a real restart counts
    // as a fall. Two passes have one such fall, from 15 to 0 halfway through the life.
    for (size_t i = 1; i < particles.size(); i++)
        wraps += Cell(&v[i * 4]) % 16 < Cell(&v[(i - 1) * 4]) % 16;
    EXPECT_EQ(wraps, 1);

    // Tile counts below one, or no life or cycles to divide by, stay within the sheet.
    struct Case
    {
        UVAnimation tiles;
        float maxEnergy;
    };
    // A huge cycle count such as 1e30 yields a tile number no int can hold, so it has to be dealt
    // with before any conversion.
    for (const Case& c : {Case{{0, -3, 1.0f}, 1.0f}, Case{{4, 4, 1.0f}, 0.0f}, Case{{4, 4, -1.0f}, 1.0f},
                          Case{{4, 4, 1e30f}, 1.0f}})
    {
        renderer.m_UVAnimation = c.tiles;
        v = Quads(renderer, positions, particles, c.maxEnergy);
        for (const ParticleVertex& vertex : v)
        {
            ASSERT_TRUE(vertex.u >= 0.0f && vertex.u <= 1.0f && std::isfinite(vertex.v)) << vertex.u << " " << vertex.v;
            ASSERT_TRUE(std::isfinite(vertex.position.x));
        }
    }
}

TEST_F(ParticleAnimationTest, TheRendererShowsWhileTheEmitterHasParticles)
{
    GameObject* go = MakeSystem({"ParticleRenderer"});
    ParticleEmitter* emitter = go->QueryComponent<ParticleEmitter>();
    ParticleRenderer* renderer = go->QueryComponent<ParticleRenderer>();
    emitter->SetEmit(false);
    emitter->Update();
    // The emitter's update passes its state on and this call applies it to visibility and scene
    // node, so each check below needs both, in this order.
    Renderer::UpdateAllRenderers();
    EXPECT_FALSE(renderer->GetVisible());

    const ScriptParticle p[] = {{Vector3f(1, 2, 3), Vector3f(0, 0, 0), 1, 1, ColorRGBA(1, 0, 0, 1)},
                                {Vector3f(-1, 0, 5), Vector3f(0, 0, 0), 1, 1, ColorRGBA(1, 0, 0, 1)}};
    emitter->SetParticles(p, 2);
    emitter->Update();
    EXPECT_TRUE(renderer->IsInUpdateList());
    Renderer::UpdateAllRenderers();
    EXPECT_TRUE(renderer->GetVisible());
    EXPECT_NE(world.scene->FindNode(renderer->GetInstanceID()), nullptr);
    // The particles' box grown by half the largest size (0.1 by default).
    const MinMaxAABB box(renderer->GetWorldAABB());
    // The two points span (-1, 0, 3) to (1, 2, 5), and 0.05 is added on every side. The size of 1
    // given to the particles does not enter.
    EXPECT_TRUE(NearVec(box.m_Min, Vector3f(-1.05f, -0.05f, 2.95f)));
    EXPECT_TRUE(NearVec(box.m_Max, Vector3f(1.05f, 2.05f, 5.05f)));

    emitter->ClearParticles();
    emitter->Update();
    Renderer::UpdateAllRenderers();
    EXPECT_FALSE(renderer->GetVisible());
    EXPECT_EQ(world.scene->FindNode(renderer->GetInstanceID()), nullptr);
}

// ---- drawn on a real driver ----

namespace
{
class ParticleGLTest : public scenetest::GLWorldTest
{
protected:
    ParticleGLTest() : GLWorldTest(64, 64) {}
};
} // namespace

TEST_F(ParticleGLTest, ParticlesAreDrawnAsColouredSquares)
{
    Camera* camera = MakeTargetCamera(Vector3f(0, 0, -5), 2.0f, ColorRGBA(0, 0, 0, 1));
    GameObject* go = world->Make("particles", {"Transform", "EllipsoidParticleEmitter", "ParticleRenderer"});
    ParticleEmitter* emitter = go->QueryComponent<ParticleEmitter>();
    ParticleRenderer* renderer = go->QueryComponent<ParticleRenderer>();
    // The shader outputs the vertex colour and uses no texture, so the pixels show the particle
    // colours directly. With culling off, the winding of the quads cannot hide them.
    renderer->SetMaterial(MaterialFromText("Shader \"Particle\" { SubShader { Cull Off BindChannels { Bind \"vertex\", "
                                           "vertex Bind \"color\", color } Pass { } } }")
                              ->GetInstanceID(),
                          0);
    // Emission is off so that the two assigned particles are the only ones in the picture.
    emitter->SetEmit(false);
    const ScriptParticle p[] = {{Vector3f(-1, 0, 0), Vector3f(0, 0, 0), 1, 1, ColorRGBA(1, 0, 0, 1)},
                                {Vector3f(1, 0, 0), Vector3f(0, 0, 0), 1, 1, ColorRGBA(0, 1, 0, 1)}};
    emitter->SetParticles(p, 2);
    emitter->Update();

    // Thresholds leave room for rounding in the driver. Anything in between is reported as
    // "mixed", so a blended or wrong colour fails by name.
    auto probe = [&](const std::vector<UInt8>& rgba, const Vector3f& at) {
        const UInt8* c = PixelAt(rgba, *camera, at);
        if (c[0] > 200 && c[1] < 60 && c[2] < 60)
            return std::string("red");
        if (c[1] > 200 && c[0] < 60 && c[2] < 60)
            return std::string("green");
        if (c[0] < 40 && c[1] < 40 && c[2] < 40)
            return std::string("background");
        return std::string("mixed");
    };
    std::vector<UInt8> frame = RenderTarget();
    EXPECT_EQ(probe(frame, Vector3f(-1, 0, 0)), "red");
    // The red square has size 1 around (-1, 0), so it covers x from -1.5 to -0.5 and y from -0.5
    // to 0.5. This probe lies near a corner, the origin falls in the gap between the squares, and
    // y = 0.8 is above the edge.
    EXPECT_EQ(probe(frame, Vector3f(-1.3f, 0.3f, 0)), "red");
    EXPECT_EQ(probe(frame, Vector3f(1, 0, 0)), "green");
    EXPECT_EQ(probe(frame, Vector3f(0, 0, 0)), "background");
    EXPECT_EQ(probe(frame, Vector3f(-1, 0.8f, 0)), "background");

    // Without particles nothing is drawn.
    emitter->ClearParticles();
    emitter->Update();
    frame = RenderTarget();
    EXPECT_EQ(probe(frame, Vector3f(-1, 0, 0)), "background");
}
