// Particle emitters: emission counts and capacity, the frame pass and list membership,
// particles given and read back, the stored form, the ellipsoid emitter's placement (golden
// values from the placement formulas under a fixed seed) and the mesh emitter's vertex,
// triangle and strip modes with the mesh filter's hand-over.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{
// Checks how particle emitters decide how many particles to make, where they place them and how
// they store them. The fixture supplies a time manager with a settable frame length and a world
// that owns the objects and meshes. Tests either call Update, which derives the count from rate
// and frame time, or Emit, which asks for a count directly; both append to the positions and
// particles that are then read back. Placement is compared with formulas recomputed in the test
// from a copy of the random generator, so the order of draws matters. A frame length of 0 keeps
// particles at their exact starting points.
class ParticleEmitterTest : public testing::Test
{
protected:
    ParticleEmitterTest()
    {
        // The manager must be in its slot before a test makes an emitter, and SetDeltaTime writes
        // through this pointer.
        time = new TimeManager();
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        SetDeltaTime(0.016f);
    }
    ~ParticleEmitterTest() override
    {
        // The slot is cleared before the delete so that no lookup finds a dead manager. The world
        // member is destroyed after this body, so its emitters go away with the slot already null.
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(time);
    }

    void SetDeltaTime(float dt)
    {
        // All other times stay zero. A delta of 0 is a case the tests use, so its inverse is set
        // to 0 instead of dividing by it.
        TimeManager::TimeHolder frame{};
        frame.m_DeltaTime = dt;
        frame.m_SmoothDeltaTime = dt;
        frame.m_InvDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
        time->SetReplayedFrameTime(frame, 0.0);
    }

    EllipsoidParticleEmitter* MakeEllipsoid(const std::string& name = "ellipsoid")
    {
        return world.Make(name, {"Transform", "EllipsoidParticleEmitter"})->QueryComponent<EllipsoidParticleEmitter>();
    }
    MeshParticleEmitter* MakeMeshEmitter(Mesh* mesh)
    {
        MeshParticleEmitter* emitter =
            world.Make("mesh emitter", {"Transform", "MeshParticleEmitter"})->QueryComponent<MeshParticleEmitter>();
        // The mesh may be null; the test without a mesh relies on that.
        emitter->SetMesh(PPtr<Mesh>(mesh));
        return emitter;
    }
    Mesh* Own(Mesh* mesh)
    {
        // The world takes over the mesh and the same pointer comes back, so the call can wrap
        // MakeMesh inside an expression.
        world.Own(mesh);
        return mesh;
    }
    static Transform& TransformOf(Component* c) { return *c->GetGameObject()->QueryComponent<Transform>(); }

    scenetest::World world;
    TimeManager* time;
};

// A mesh of the given vertices with one sub-mesh of the given indices (a list or one strip).
Mesh* MakeMesh(const std::vector<Vector3f>& vertices, const std::vector<SInt32>& indices, bool strip = false,
               const std::vector<Vector3f>& normals = {})
{
    // The caller owns the returned mesh; the tests pass it to Own at once. Without normals the
    // mesh has none at all, which is a case of its own for the normal velocity.
    Mesh* mesh = new Mesh();
    mesh->SetVertices(vertices.data(), (int)vertices.size());
    if (!normals.empty())
        mesh->SetNormals(normals.data(), (int)normals.size());
    mesh->SetTriangles(indices.data(), (int)indices.size(), 0, strip);
    return mesh;
}

// Vertex i at (i, 0, 0): a particle's position names the vertex it started on.
std::vector<Vector3f> VerticesAlongX(int count)
{
    // Floats hold whole numbers exactly far beyond the 40000 used here, so the x read back gives
    // the index without error.
    std::vector<Vector3f> vertices;
    for (int i = 0; i < count; i++)
        vertices.push_back(Vector3f((float)i, 0, 0));
    return vertices;
}

std::vector<int> StartVertices(const ParticleEmitter& emitter, size_t from = 0)
{
    // This works only while particles stay where they started: a frame length of 0 and an emitter
    // that is neither moved nor scaled. The start index skips particles of earlier emissions, so a
    // second Emit can be checked alone.
    std::vector<int> out;
    for (size_t i = from; i < emitter.GetPositions().size(); i++)
        out.push_back((int)emitter.GetPositions()[i].x);
    return out;
}

// The generator as the placement formulas state it.
struct Lcg
{
    UInt32 state;
    int Next()
    {
        // Unsigned arithmetic wraps at 32 bits, which the generator depends on. The result is the
        // low 15 bits of the upper half, 0 to 32767; a state of 0 becomes 2531011 and returns 38.
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7fff);
    }
    // The factor is about 1 / 32767, so the largest draw gives about 1 and the upper end is
    // included.
    float Float() { return (float)Next() * 3.0518509e-5f; }
    float Range(float min, float max)
    {
        // The draw weighs the minimum, so the range runs backwards: 0 gives the maximum and 1 the
        // minimum, and 0.25 in the range 1 to 2 gives 1.75. Turning it round would keep the spread
        // but break every expected value.
        const float t = Float();
        return min * t + max * (1.0f - t);
    }
};

float CubeRoot(float x)
{
    // The exponent is one third as a float holds it, widened to double, and the power is taken in
    // double. A true cube root could differ in the last bits.
    return (float)std::pow((double)x, 0.3333333432674408);
}

Vector3f SphereFormula(float z, float a, float r, const Vector3f& e)
{
    // The height z fixes the radius of its circle, so z = 0.6 gives 0.8. An even draw of z covers
    // the sphere evenly. The extents then stretch each axis, and r moves the point inward; as a
    // cube root of an even draw, it fills the volume evenly.
    const float s = std::sqrt(1.0f - z * z);
    return Vector3f((float)(std::cos((double)a) * s) * e.x, (float)(std::sin((double)a) * s) * e.y, z * e.z) * r;
}

::testing::AssertionResult Near(const Vector3f& a, const Vector3f& b, float tolerance = 1e-4f)
{
    // Each component is compared on its own with an absolute tolerance. A NaN fails every
    // comparison and so counts as a mismatch.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}
} // namespace

// ---- emission counts and capacity ----

TEST_F(ParticleEmitterTest, ARateIsEmittedFrameByFrameWithTheFractionCarried)
{
    // 50 per second at 0.016 s: 0.8 a frame, so single particles with the fraction carried;
    // over 100 frames the total stays within one of 80.
    EllipsoidParticleEmitter* emitter = MakeEllipsoid();
    int total = 0;
    for (int frame = 0; frame < 100; frame++)
    {
        // The emitter has no animator to remove particles, so the growth of the count is exactly
        // what this frame emitted.
        const int before = emitter->GetParticleCount();
        emitter->Update();
        const int emitted = emitter->GetParticleCount() - before;
        ASSERT_TRUE(emitted == 0 || emitted == 1) << "frame " << frame << ": " << emitted;
        total += emitted;
    }
    // Dropping the fraction each frame would give 0 in total, and rounding it up would give 100.
    // One particle of slack covers the fraction still being carried.
    EXPECT_LE(std::abs(total - 80), 1) << total;
    // The reservation is rate x life + 1.
    EXPECT_EQ(emitter->GetParticleCapacity(), 151);
}

TEST_F(ParticleEmitterTest, CapacityAndOneShotBurstsFollowTheEmissionSettings)
{
    struct Case
    {
        const char* name;
        bool oneShot;
        float minEmission, maxEmission, maxEnergy;
        int frames;
        int expectedCount;
        int expectedCapacity;
    };
    // Capacity for a steady rate is rate x life + 1, cut to a whole number: 50 x 0.01 + 1 = 1.5
    // gives 1. A one-shot emitter reserves just its burst, so 10.6 rounds to 11 and 0.4 to 0.
    const Case cases[] = {
        // A burst of the nearest whole count, and nothing more while any of it lives.
        {"one-shot 10.6", true, 10.6f, 10.6f, 3.0f, 5, 11, 11},
        // Room for none: never emits.
        {"one-shot 0.4", true, 0.4f, 0.4f, 3.0f, 5, 0, 0},
        // A life too short for a second particle: room for one.
        {"short life", false, 50.0f, 50.0f, 0.01f, 200, 1, 1},
        // A negative rate reserves the cap but never counts above zero.
        {"negative rate", false, -50.0f, -50.0f, 3.0f, 20, 0, kMaxParticleCount},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own emitter, since a carried fraction or leftover particles would
        // change the next count.
        EllipsoidParticleEmitter* emitter = MakeEllipsoid(c.name);
        emitter->SetOneShot(c.oneShot);
        emitter->minEmission = c.minEmission;
        emitter->maxEmission = c.maxEmission;
        emitter->maxEnergy = c.maxEnergy;
        // Both ends of the energy range are set alike, so the minimum cannot end up above a
        // shortened maximum.
        emitter->minEnergy = c.maxEnergy;
        for (int frame = 0; frame < c.frames; frame++)
            emitter->Update();
        EXPECT_EQ(emitter->GetParticleCount(), c.expectedCount);
        EXPECT_EQ(emitter->GetParticleCapacity(), c.expectedCapacity);
    }

    // A one-shot emitter bursts again once its particles are gone.
    EllipsoidParticleEmitter* emitter = MakeEllipsoid("again");
    emitter->SetOneShot(true);
    emitter->minEmission = emitter->maxEmission = 4.0f;
    emitter->Update();
    ASSERT_EQ(emitter->GetParticleCount(), 4);
    // Clearing takes the place of the particles dying, as nothing here ages them.
    emitter->ClearParticles();
    emitter->Update();
    EXPECT_EQ(emitter->GetParticleCount(), 4);
}

TEST_F(ParticleEmitterTest, EmitAppendsUpToTheCapAndIgnoresCountsBelowOne)
{
    EllipsoidParticleEmitter* emitter = MakeEllipsoid();
    emitter->Emit(5);
    ASSERT_EQ(emitter->GetParticleCount(), 5);
    // This is a copy, so the comparison below also notices changed entries and not just a changed
    // count.
    const std::vector<Vector3f> positions = emitter->GetPositions();
    // A count of 0 or a negative one (a script's Emit(-3)) changes nothing: no shrinking, no
    // entries left unset.
    for (int count : {0, -1, -3, INT_MIN})
    {
        SCOPED_TRACE(count);
        emitter->Emit(count);
        EXPECT_EQ(emitter->GetParticleCount(), 5);
        EXPECT_EQ(emitter->GetPositions(), positions);
    }
    // Adding this count to the 5 present would overflow an int, so it has to be limited to the
    // free room first.
    emitter->Emit(INT_MAX);
    EXPECT_EQ(emitter->GetParticleCount(), kMaxParticleCount);
    // Every appended particle was placed: alive and white.
    for (const ParticleEmitter::ParticleState& p : emitter->GetParticles())
        ASSERT_TRUE(p.energy > 0 && p.color == ColorRGBA32(255, 255, 255, 255));
    // With the emitter full, both ways of adding a particle must leave it as it is.
    emitter->Emit(1);
    emitter->EmitParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1, 1, ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(emitter->GetParticleCount(), kMaxParticleCount);
}

// ---- the frame pass ----

TEST_F(ParticleEmitterTest, OnlyEmittersOfActiveGameObjectsRunInTheFramePass)
{
    EllipsoidParticleEmitter* emitter = MakeEllipsoid();
    // 1000 per second over 0.016 s is 16 particles. The check below asks for 15 to allow for a
    // fraction still being carried.
    emitter->minEmission = emitter->maxEmission = 1000.0f;
    EXPECT_TRUE(emitter->IsInEmitterList());
    ParticleEmitter::UpdateAllEmitters();
    const int afterOne = emitter->GetParticleCount();
    EXPECT_GE(afterOne, 15);

    // Inactive: out of the list, particles kept, nothing emitted even when updated directly.
    emitter->GetGameObject()->Deactivate();
    EXPECT_FALSE(emitter->IsInEmitterList());
    ParticleEmitter::UpdateAllEmitters();
    // The frame pass skips the emitter because it has left the list; this direct call shows that
    // Update also refuses by itself when the object is inactive.
    emitter->Update();
    EXPECT_EQ(emitter->GetParticleCount(), afterOne);
    emitter->GetGameObject()->Activate();
    EXPECT_TRUE(emitter->IsInEmitterList());

    // Turned off: still listed (it may hold particles for the animator), no emission.
    emitter->SetEmit(false);
    ParticleEmitter::UpdateAllEmitters();
    EXPECT_EQ(emitter->GetParticleCount(), afterOne);
    EXPECT_FALSE(emitter->GetEmitterState().isEmitting);
    emitter->SetEmit(true);
    ParticleEmitter::UpdateAllEmitters();
    // Particles kept from before do not stop a steady emitter, so the count grows from where it
    // stood.
    EXPECT_GT(emitter->GetParticleCount(), afterOne);
    EXPECT_TRUE(emitter->GetEmitterState().hasEmitted);
}

TEST_F(ParticleEmitterTest, AMovingWorldSpaceEmitterSpreadsItsParticlesAlongItsPath)
{
    EllipsoidParticleEmitter* emitter = MakeEllipsoid();
    // With an ellipsoid of no size every particle starts exactly at the emitter, so its x shows
    // the place on the path alone. The velocity scale of 0 keeps the emitter's motion from adding
    // speed.
    emitter->m_Ellipsoid = Vector3f(0, 0, 0);
    emitter->emitterVelocityScale = 0.0f;
    // The first emission records the origin as the start of the path. Without it the emitter would
    // have no earlier position when it moves to x = 10.
    emitter->Emit(1);
    emitter->ClearParticles();
    TransformOf(emitter).SetPosition(Vector3f(10, 0, 0));
    // 2000 per second gives about 32 particles this frame, enough for random places to reach both
    // ends of the path.
    emitter->minEmission = emitter->maxEmission = 2000.0f;
    emitter->Update();
    ASSERT_GE(emitter->GetParticleCount(), 20);
    float lowest = 10, highest = 0;
    for (const Vector3f& p : emitter->GetPositions())
    {
        ASSERT_TRUE(p.x >= 0.0f && p.x <= 10.0f && p.y == 0.0f && p.z == 0.0f) << p.x;
        lowest = std::min(lowest, p.x);
        highest = std::max(highest, p.x);
    }
    EXPECT_LT(lowest, 3.0f);
    EXPECT_GT(highest, 7.0f);

    // Switching emission off and on forgets the path travelled meanwhile.
    emitter->SetEmit(false);
    TransformOf(emitter).SetPosition(Vector3f(-50, 0, 0));
    emitter->SetEmit(true);
    emitter->ClearParticles();
    emitter->Update();
    // The match is exact. Had the old position been kept, the particles would be spread between 10
    // and -50.
    for (const Vector3f& p : emitter->GetPositions())
        ASSERT_EQ(p.x, -50.0f);
}

// ---- particles given from outside ----

TEST_F(ParticleEmitterTest, AssignedParticlesAreConvertedCappedAndReadBack)
{
    EllipsoidParticleEmitter* emitter = MakeEllipsoid();
    const ScriptParticle input[] = {
        {Vector3f(1, 2, 3), Vector3f(0, 1, 0), 0.5f, 1.0f, ColorRGBA(1, 0.5f, 0, 2)},
        // Below one unit of energy: dropped, but its position still counts for the bounds.
        {Vector3f(-9, 0, 0), Vector3f(0, 0, 0), 1, 0.0009f, ColorRGBA(0, 0, 0, 0)},
        {Vector3f(0, 0, 7), Vector3f(0, 0, 0), 2, 2000000.0f, ColorRGBA(-1, 0, 0, 1)},
        {Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1, 0.10009766f, ColorRGBA(0, 0, 0, 1)},
    };
    emitter->SetParticles(input, 4);
    // The second input is dropped and the later ones move up, so particle 1 below is the third
    // input.
    ASSERT_EQ(emitter->GetParticleCount(), 3);
    EXPECT_EQ(emitter->GetParticles()[0].energy, 1024);
    // 0.5 x 255 = 127.5 rounds up to 128, and the alpha of 2 is limited to 255.
    EXPECT_EQ(emitter->GetParticles()[0].color, ColorRGBA32(255, 128, 0, 255));
    EXPECT_EQ(emitter->GetParticles()[1].energy, INT_MAX - 1);
    // 0.10009766 s is about 102.5 units. The fraction is cut off here, with no extra unit added as
    // EmitParticle does.
    EXPECT_EQ(emitter->GetParticles()[2].energy, 102);
    // The -9 comes from the dropped particle; the particles that were kept start at x = 0.
    EXPECT_TRUE(NearVec(emitter->GetEmitterState().bounds.m_Min, Vector3f(-9, 0, 0)));
    EXPECT_TRUE(NearVec(emitter->GetEmitterState().bounds.m_Max, Vector3f(1, 2, 7)));

    ScriptParticle out[3];
    ASSERT_TRUE(emitter->ReadParticles(out, 0, 3));
    EXPECT_TRUE(NearVec(out[0].position, Vector3f(1, 2, 3)));
    EXPECT_EQ(out[0].energy, 1.0f);
    EXPECT_FLOAT_EQ(out[0].color.g, 128 / 255.0f);
    // Energies come back as whole units of 1/1024 s.
    EXPECT_EQ(out[2].energy, 102.0f / 1024.0f);

    // The pairs are a start and a count against three particles: a negative start, a range running
    // to 4, a count of 4, a start at the very end and a negative count. The request for 4 would
    // also overrun the output array, so a refusal must come before any writing.
    for (std::pair<int, int> range : {std::pair<int, int>{-1, 1}, {2, 2}, {0, 4}, {3, 1}, {0, -1}})
    {
        LogCapture log;
        EXPECT_FALSE(emitter->ReadParticles(out, range.first, range.second));
        EXPECT_EQ(log.Count("Reading out of bounds particles"), 1u);
    }

    // Emitted one by one, energy gets its extra unit; 0 s is one unit, huge is the largest.
    emitter->EmitParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1, 0.0f, ColorRGBA32(0, 0, 0, 255));
    // These two go behind the three assigned particles, at indices 3 and 4.
    emitter->EmitParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1, 2000000.0f, ColorRGBA32(0, 0, 0, 255));
    EXPECT_EQ(emitter->GetParticles()[3].energy, 1);
    EXPECT_EQ(emitter->GetParticles()[4].energy, INT_MAX);

    // More than the cap: one error, the first 16250 kept.
    std::vector<ScriptParticle> many(20000, ScriptParticle{Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1, 1, ColorRGBA(1, 1, 1, 1)});
    {
        // A fresh capture counts only the messages of this call: one error for the whole array,
        // not one for each of the 3750 particles too many.
        LogCapture log;
        emitter->SetParticles(many.data(), (int)many.size());
        EXPECT_EQ(log.Count("You are assigning more than 16250 particles"), 1u) << log.Text();
        EXPECT_EQ(emitter->GetParticleCount(), kMaxParticleCount);
    }
    // A null pointer is fine with a count of 0 and empties the emitter.
    emitter->SetParticles(nullptr, 0);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
}

// ---- stored form ----

TEST_F(ParticleEmitterTest, StoredFormKeepsTheFieldsAndScalesVersionOneVelocityScale)
{
    // A new emitter is unlikely to pass by accident when reading does nothing, as the fields get
    // distinct values and the flags are set by hand.
    EllipsoidParticleEmitter* emitter = MakeEllipsoid();
    emitter->minSize = 0.25f;
    emitter->maxEmission = 12;
    emitter->rndVelocity = Vector3f(1, 2, 3);
    emitter->emitterVelocityScale = 2.0f;
    emitter->m_Ellipsoid = Vector3f(4, 5, 6);
    emitter->m_MinEmitterRange = 0.5f;
    emitter->SetOneShot(true);
    emitter->SetUseWorldSpace(false);

    TypeTree tree;
    BuildClassTypeTree(*emitter, tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        if (child.m_Name != "m_GameObject")
            fields += child.m_Name + " " + child.m_Type + " " + std::to_string(child.m_MetaFlag) + "\n";
    // Vectors add their own value-type flag (8192) to what the field gives them.
    EXPECT_EQ(fields, "m_Emit bool 2048\nminSize float 2048\nmaxSize float 2048\nminEnergy float 2048\n"
                      "maxEnergy float 2048\nminEmission float 2048\nmaxEmission float 2048\n"
                      "worldVelocity Vector3f 10240\nlocalVelocity Vector3f 10240\nrndVelocity Vector3f 10240\n"
                      "emitterVelocityScale float 0\ntangentVelocity Vector3f 8192\nSimulate in Worldspace? bool 0\n"
                      "m_OneShot bool 0\nm_Ellipsoid Vector3f 10240\nm_MinEmitterRange float 0\n");

    for (bool swapped : {false, true})
    {
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*emitter, bytes, 0);
        else
            SaveObjectToBytes(*emitter, bytes, 0);
        EllipsoidParticleEmitter copy;
        // The return value is the number of bytes read. Matching the full size shows that reading
        // and writing agree on every field, in both byte orders.
        EXPECT_EQ(ReadPositional(copy, bytes, swapped), (SInt32)bytes.size());
        EXPECT_EQ(copy.minSize, 0.25f);
        EXPECT_EQ(copy.maxEmission, 12.0f);
        EXPECT_TRUE(NearVec(copy.rndVelocity, Vector3f(1, 2, 3)));
        EXPECT_TRUE(NearVec(copy.m_Ellipsoid, Vector3f(4, 5, 6)));
        EXPECT_EQ(copy.m_MinEmitterRange, 0.5f);
        EXPECT_TRUE(copy.GetOneShot());
        EXPECT_FALSE(copy.GetUseWorldSpace());
    }

    // A version-1 file kept the velocity scale 40 times larger.
    for (int version : {1, 2})
    {
        SCOPED_TRACE(version);
        // The bytes are the same in both rounds and hold a scale of 2; only the version in the
        // type tree differs. Marked as version 1 the value is divided by 40 and gives 0.05, and as
        // version 2 it is taken as it is.
        TypeTree old = tree;
        old.m_Version = version;
        std::vector<UInt8> bytes;
        SaveObjectToBytes(*emitter, bytes, 0);
        EllipsoidParticleEmitter read;
        LoadObjectFromBytesByName(read, bytes, old, 0);
        EXPECT_FLOAT_EQ(read.emitterVelocityScale, version == 1 ? 0.05f : 2.0f);
    }
}

// ---- the ellipsoid emitter ----

TEST_F(ParticleEmitterTest, EllipsoidPlacementFollowsItsFormulasUnderAFixedSeed)
{
    const float dt = 0.02f;
    SetDeltaTime(dt);
    EllipsoidParticleEmitter* emitter = MakeEllipsoid();
    Transform& transform = TransformOf(emitter);
    const Vector3f a(0, 2, 3), b(1, 2, 3);
    transform.SetPosition(a);
    // The quarter turn makes a missing rotation visible: local x becomes world -z, so local and
    // world vectors cannot be mistaken for each other.
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
    emitter->minEnergy = 1;
    emitter->maxEnergy = 2;
    emitter->minSize = 0.2f;
    emitter->maxSize = 0.7f;
    emitter->localVelocity = Vector3f(1, 0, 0);
    emitter->worldVelocity = Vector3f(0, 0.5f, 0);
    emitter->rndVelocity = Vector3f(0.3f, 0.2f, 0.1f);
    emitter->tangentVelocity = Vector3f(1, 2, 3);
    emitter->m_Ellipsoid = Vector3f(2, 1, 0.5f);
    emitter->m_MinEmitterRange = 0.25f;
    emitter->emitterVelocityScale = 0.1f;
    // 600 per second over 0.02 s is 12 particles.
    emitter->minEmission = emitter->maxEmission = 600;
    emitter->Emit(1); // the first emission anchors the path at a
    emitter->ClearParticles();
    transform.SetPosition(b);

    const UInt32 seed = 20261216u;
    // Seeding comes after the anchoring emission, because that one takes draws of its own and
    // would shift the sequence.
    EllipsoidParticleEmitter::GetRandom().Seed(seed);
    emitter->Update();
    // The count is taken from the emitter and not computed, since a fraction carried over may move
    // it by one.
    const int count = emitter->GetParticleCount();
    ASSERT_GE(count, 10);

    // A quarter turn about y: (x, y, z) -> (z, y, -x).
    auto R = [](const Vector3f& v) { return Vector3f(v.z, v.y, -v.x); };
    // This is the velocity all particles share. The local part turns into (0, 0, -1), the world
    // part adds (0, 0.5, 0), and moving 1 unit in 0.02 s is 50 units per second, of which a tenth
    // counts: (5, 0.5, -1) in all.
    const Vector3f base = R(emitter->localVelocity) + emitter->worldVelocity + (b - a) * (1.0f / dt) * 0.1f;
    // One generator serves the whole loop, so a draw too many or too few for one particle spoils
    // all the later ones.
    Lcg lcg{seed};
    for (int i = 0; i < count; i++)
    {
        SCOPED_TRACE(i);
        // The frame time is added to the drawn life, and one unit follows the cut to whole units.
        // A draw of 1.5 s gives 1.52 x 1024 = 1556.48 and so 1557.
        const SInt32 energy = (SInt32)((lcg.Range(1, 2) + dt) * 1024.0f) + 1;
        // The start is the old position a, plus a drift of up to one frame at the shared velocity,
        // plus a random share of the way to b.
        Vector3f position = a + base * lcg.Range(0, dt) + (b - a) * lcg.Float();
        // Declarators in one statement are evaluated from left to right, which fixes the draws as
        // height, angle, radius. The smallest radius is the cube root of 0.25, about 0.63.
        const float z = lcg.Range(-1, 1), angle = lcg.Range(0, 6.2831855f), r = CubeRoot(lcg.Range(0.25f, 1));
        // The point stays in local space because the three tangent directions below are built from
        // it; only the finished vectors are turned.
        const Vector3f p = SphereFormula(z, angle, r, emitter->m_Ellipsoid);
        position += R(p);
        // The random velocity uses the same formula with a full range of radii, so it may be
        // anything from zero up to the given extents.
        const float z2 = lcg.Range(-1, 1), angle2 = lcg.Range(0, 6.2831855f), r2 = CubeRoot(lcg.Float());
        Vector3f velocity = base + R(SphereFormula(z2, angle2, r2, emitter->rndVelocity));
        // Around y, around z (perpendicular to the point), away from the centre.
        const Vector3f t1 = Vector3f(p.z, 0, -p.x) / std::sqrt(p.z * p.z + p.x * p.x);
        const Vector3f t2 = Vector3f(-p.y, p.x, 0) / std::sqrt(p.x * p.x + p.y * p.y);
        const Vector3f t3 = p / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        velocity += R(t1 * 1.0f) + R(t2 * 2.0f) + R(t3 * 3.0f);
        const float size = lcg.Range(0.2f, 0.7f);

        const ParticleEmitter::ParticleState& got = emitter->GetParticles()[(size_t)i];
        // Energy and size must match exactly, as each comes from one draw and simple arithmetic.
        // Position and velocity get a small tolerance for the longer chain of float operations.
        EXPECT_EQ(got.energy, energy);
        EXPECT_TRUE(Near(emitter->GetPositions()[(size_t)i], position));
        EXPECT_TRUE(Near(got.velocity, velocity));
        EXPECT_EQ(got.size, size);
        EXPECT_EQ(got.color, ColorRGBA32(255, 255, 255, 255));
        EXPECT_TRUE(emitter->GetEmitterState().bounds.Contains(emitter->GetPositions()[(size_t)i]));
    }
    // Equal end states mean that the emitter and the formulas took the same number of draws, even
    // where a draw left no trace in the values.
    EXPECT_EQ(EllipsoidParticleEmitter::GetRandom().GetState(), lcg.state) << "ten draws a particle";

    // The same seed again: the same particles, bit for bit.
    const std::vector<Vector3f> first = emitter->GetPositions();
    emitter->ClearParticles();
    EllipsoidParticleEmitter::GetRandom().Seed(seed);
    emitter->Emit(count);
    EXPECT_EQ(emitter->GetPositions(), first);
}

TEST_F(ParticleEmitterTest, EllipsoidRelativeVelocityCirclesAndLeavesThePoint)
{
    // Each tangent direction alone, in local space: the first two are perpendicular to the
    // point, the third points away from it; all have length 1.
    SetDeltaTime(0.0f);
    struct Case
    {
        Vector3f tangentVelocity;
        float expectedDot; // velocity . point / |point|
    };
    for (const Case& c : {Case{Vector3f(1, 0, 0), 0.0f}, Case{Vector3f(0, 1, 0), 0.0f}, Case{Vector3f(0, 0, 1), 1.0f}})
    {
        EllipsoidParticleEmitter* emitter = MakeEllipsoid();
        // In local space, position and velocity are in the same frame and the emitter's transform
        // plays no part, so the dot product can be taken directly.
        emitter->SetUseWorldSpace(false);
        emitter->m_MinEmitterRange = 1.0f; // on the surface
        emitter->tangentVelocity = c.tangentVelocity;
        emitter->Emit(200);
        for (int i = 0; i < emitter->GetParticleCount(); i++)
        {
            const Vector3f& p = emitter->GetPositions()[(size_t)i];
            const Vector3f& v = emitter->GetParticles()[(size_t)i].velocity;
            ASSERT_NEAR(Magnitude(p), 1.0f, 1e-4f);
            // The point has length 1, so the dot product needs no division. The length check that
            // follows excludes a zero velocity, which would also give a dot product of 0.
            ASSERT_NEAR(Dot(v, p), c.expectedDot, 1e-3f) << i;
            ASSERT_NEAR(Magnitude(v), 1.0f, 1e-3f) << i;
        }
    }
}

// ---- the mesh emitter ----

TEST_F(ParticleEmitterTest, SystematicEmissionWalksTheVerticesAcrossFrames)
{
    SetDeltaTime(0.0f);
    Mesh* quad = Own(MakeMesh(VerticesAlongX(4), {0, 1, 2, 0, 2, 3}));
    MeshParticleEmitter* emitter = MakeMeshEmitter(quad);
    // Systematic emission takes vertices in index order and keeps its place between calls. Six
    // particles from four vertices wrap round to vertex 1, so the next call begins at 2.
    emitter->m_Systematic = true;
    emitter->m_InterpolateTriangles = true; // systematic wins
    emitter->Emit(6);
    EXPECT_EQ(StartVertices(*emitter), (std::vector<int>{0, 1, 2, 3, 0, 1}));
    emitter->Emit(2);
    EXPECT_EQ(StartVertices(*emitter, 6), (std::vector<int>{2, 3}));
    emitter->Emit(1);
    // The single particle used vertex 0 after the wrap, so the stored index already names the next
    // vertex to use.
    EXPECT_EQ(emitter->GetVertexIndex(), 1);

    // Vertices in order: (0,0,0) .. (3,0,0) exactly, nothing scaled or moved.
    EXPECT_TRUE(NearVec(emitter->GetPositions()[3], Vector3f(3, 0, 0)));

    // A smaller mesh restarts at its first vertex.
    emitter->Emit(1);
    ASSERT_EQ(emitter->GetVertexIndex(), 2);
    // The stored index is 2 but the new mesh has just vertices 0 and 1, so going on unchanged
    // would read past its end. The repeated index in the triangle does not matter, as the walk
    // goes over vertices.
    emitter->SetMesh(PPtr<Mesh>(Own(MakeMesh(VerticesAlongX(2), {0, 1, 1}))));
    emitter->ClearParticles();
    emitter->Emit(3);
    EXPECT_EQ(StartVertices(*emitter), (std::vector<int>{0, 1, 0}));
}

TEST_F(ParticleEmitterTest, MeshesWithoutTrianglesToEmitFromEmitNothing)
{
    struct Case
    {
        const char* name;
        std::vector<SInt32> indices;
        bool strip;
        bool systematic;
        bool interpolate;
    };
    // Two indices cannot form a triangle. In the last strip every run of three repeats an index (0
    // 0 1, 0 1 1, 1 1 2, 1 2 2), so there is no surface to choose from.
    const Case cases[] = {
        {"empty sub-mesh", {}, false, false, false},
        {"strip of two indices", {0, 1}, true, false, true},
        {"strip of degenerate triangles", {0, 0, 1, 1, 2, 2}, true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshParticleEmitter* emitter = MakeMeshEmitter(Own(MakeMesh(VerticesAlongX(4), c.indices, c.strip)));
        emitter->m_Systematic = c.systematic;
        emitter->m_InterpolateTriangles = c.interpolate;
        // This marker is added first, so the test can tell whether a failed emission grows the
        // arrays or overwrites what they hold.
        emitter->EmitParticle(Vector3f(5, 5, 5), Vector3f(0, 0, 0), 1, 1, ColorRGBA32(1, 2, 3, 4));
        emitter->Emit(10);
        // The given particle stays; no entry is left behind unset.
        ASSERT_EQ(emitter->GetParticleCount(), 1);
        EXPECT_EQ(emitter->GetParticles()[0].color, ColorRGBA32(1, 2, 3, 4));
    }

    // No mesh at all.
    MeshParticleEmitter* bare = MakeMeshEmitter(nullptr);
    bare->Emit(10);
    EXPECT_EQ(bare->GetParticleCount(), 0);

    // 32-bit indices: one error per pass and nothing placed.
    meshtest::MeshBlob blob;
    blob.use16BitIndices = 0;
    blob.vertices = VerticesAlongX(3);
    // Each index is written as four bytes with the lowest first, so 2 becomes 2, 0, 0, 0.
    for (UInt32 index : {0u, 1u, 2u})
        for (int byte = 0; byte < 4; byte++)
            blob.indexBytes.push_back((UInt8)(index >> (8 * byte)));
    blob.subMeshes = {{0, 3, 0, 1}};
    Mesh* wide = Own(new Mesh());
    meshtest::ReadBlob(*wide, blob.Build(false), false);
    // The rest of the test means nothing if the mesh was loaded with 16-bit indices, so this is
    // checked first.
    ASSERT_FALSE(wide->Uses16BitIndices());
    MeshParticleEmitter* emitter = MakeMeshEmitter(wide);
    for (int pass = 0; pass < 2; pass++)
    {
        // A new capture for each pass shows that the error comes once per call: not once for each
        // of the five particles, and not only the first time.
        LogCapture log;
        emitter->Emit(5);
        EXPECT_EQ(log.Count("Mesh particle emitter requires 16 bit index buffers. Please use a mesh with fewer vertices."),
                  1u);
        EXPECT_EQ(emitter->GetParticleCount(), 0);
    }
}

TEST_F(ParticleEmitterTest, TrianglesAndStripsPlaceParticlesOnTheirSurfaces)
{
    SetDeltaTime(0.0f);
    // A strip with a degenerate stretch between two triangles of the plane z = 0, x in 0..1
    // and x in 10..11; and the same two triangles as a list.
    const std::vector<Vector3f> vertices = {Vector3f(0, 0, 0),  Vector3f(1, 0, 0),  Vector3f(0, 1, 0),
                                            Vector3f(10, 0, 0), Vector3f(11, 0, 0), Vector3f(10, 1, 0)};
    struct Case
    {
        const char* name;
        std::vector<SInt32> indices;
        bool strip;
    };
    // The strip has eight runs of three indices, and only the first (0 1 2) and the last (3 4 5)
    // are triangles. A particle on a run such as 2 2 3 would lie on the line between the two
    // triangles and fail the surface check.
    const Case cases[] = {
        {"strip", {0, 1, 2, 2, 2, 3, 3, 3, 4, 5}, true},
        {"list", {0, 1, 2, 3, 4, 5}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshParticleEmitter* emitter = MakeMeshEmitter(Own(MakeMesh(vertices, c.indices, c.strip)));
        emitter->m_InterpolateTriangles = true;
        emitter->Emit(400);
        ASSERT_EQ(emitter->GetParticleCount(), 400);
        int near = 0, far = 0;
        for (const Vector3f& p : emitter->GetPositions())
        {
            // The far triangle is the near one moved by 10 along x. Shifting it back lets a single
            // test, x and y not negative and x + y at most 1, serve both.
            const float x = p.x >= 10 ? p.x - 10 : p.x;
            ASSERT_TRUE(x >= -1e-5f && p.y >= -1e-5f && x + p.y <= 1.0f + 1e-5f && p.z == 0.0f)
                << p.x << ", " << p.y;
            (p.x >= 10 ? far : near)++;
        }
        // An even choice gives each triangle about 200 of the 400 particles. A limit of 50 leaves
        // ample room for chance and still notices a triangle that is hardly ever chosen.
        EXPECT_GT(near, 50);
        EXPECT_GT(far, 50);
    }
}

TEST_F(ParticleEmitterTest, ScaledMeshesStretchPointsAndKeepNormalsPerpendicular)
{
    SetDeltaTime(0.0f);
    // The plane x + y = 1 with its normal; scaled (2, 1, 1) it becomes x / 2 + y = 1, whose
    // normal is (1, 2, 0) / sqrt(5).
    const Vector3f n = Vector3f(1, 1, 0) / std::sqrt(2.0f);
    Mesh* mesh = Own(MakeMesh({Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 1)}, {0, 1, 2}, false, {n, n, n}));
    MeshParticleEmitter* emitter = MakeMeshEmitter(mesh);
    // Walking the vertices in order ties particle i to vertex i, which the expected positions
    // below depend on. Equal limits for the normal velocity remove the random part.
    emitter->m_Systematic = true;
    emitter->m_MinNormalVelocity = emitter->m_MaxNormalVelocity = 3.0f;
    TransformOf(emitter).SetLocalScale(Vector3f(2, 1, 1));
    emitter->Emit(3);
    // Normals take the inverse of the scale: (1, 1, 0) becomes (0.5, 1, 0), the direction of (1,
    // 2, 0). Scaling them like points would give (2, 1, 0), which leans against the surface. The
    // result is brought back to length 1, so the speed is exactly 3.
    const Vector3f expectedNormal = Vector3f(1, 2, 0) / std::sqrt(5.0f);
    const Vector3f expectedPositions[] = {Vector3f(2, 0, 0), Vector3f(0, 1, 0), Vector3f(2, 0, 1)};
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Near(emitter->GetPositions()[(size_t)i], expectedPositions[i]));
        EXPECT_TRUE(Near(emitter->GetParticles()[(size_t)i].velocity, expectedNormal * 3.0f));
    }

    // Without normals there is no normal velocity.
    Mesh* bare = Own(MakeMesh({Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 1)}, {0, 1, 2}));
    // The emitter still asks for a normal velocity of 3, so the zero below comes from the mesh
    // having no normals.
    emitter->SetMesh(PPtr<Mesh>(bare));
    emitter->ClearParticles();
    emitter->Emit(3);
    for (const ParticleEmitter::ParticleState& p : emitter->GetParticles())
        EXPECT_TRUE(NearVec(p.velocity, Vector3f(0, 0, 0)));
}

TEST_F(ParticleEmitterTest, RandomVerticesReachPastTheFifteenBitRange)
{
    SetDeltaTime(0.0f);
    const int count = 40000;
    // The only triangle uses vertices 0 to 2, so reaching the others shows that the draw is over
    // all vertices and not over the index list.
    MeshParticleEmitter* emitter = MakeMeshEmitter(Own(MakeMesh(VerticesAlongX(count), {0, 1, 2})));
    emitter->Emit(3000);
    int beyond = 0;
    std::set<int> seen;
    for (int vertex : StartVertices(*emitter))
    {
        ASSERT_TRUE(vertex >= 0 && vertex < count);
        // One 15-bit draw ends at 32767 and could never reach the last 7232 vertices. Of 3000
        // draws about 540 should land there.
        beyond += vertex > 32767;
        seen.insert(vertex);
    }
    // About 18% of the draws land past 32767.
    EXPECT_GT(beyond, 300);
    // Some repeats are expected: 3000 even draws from 40000 give about 2890 different vertices. A
    // generator stuck on few values falls well below the limit.
    EXPECT_GT(seen.size(), 2500u);
}

TEST_F(ParticleEmitterTest, TheMeshFilterHandsItsMeshToTheEmitter)
{
    Mesh* first = Own(MakeMesh(VerticesAlongX(3), {0, 1, 2}));
    Mesh* second = Own(MakeMesh(VerticesAlongX(4), {0, 1, 2}));
    GameObject* go = world.Make("filtered", {"Transform", "MeshFilter", "MeshParticleEmitter"});
    MeshFilter* filter = go->QueryComponent<MeshFilter>();
    MeshParticleEmitter* emitter = go->QueryComponent<MeshParticleEmitter>();
    // The emitter is already on the object, so setting the filter's mesh has to pass it on at
    // once.
    filter->SetSharedMesh(PPtr<Mesh>(first));
    EXPECT_EQ(emitter->GetMesh().GetInstanceID(), first->GetInstanceID());

    // An emitter added later gets the filter's mesh as it joins.
    GameObject* later = world.Make("later", {"Transform", "MeshFilter"});
    later->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(second));
    std::string error;
    // Here the order is reversed: the filter has its mesh before the emitter exists, so the
    // hand-over must happen while the component is being added.
    GameObjectUtility::AddComponentByName(*later, "MeshParticleEmitter", &error);
    MeshParticleEmitter* added = later->QueryComponent<MeshParticleEmitter>();
    ASSERT_NE(added, nullptr) << error;
    EXPECT_EQ(added->GetMesh().GetInstanceID(), second->GetInstanceID());
}
