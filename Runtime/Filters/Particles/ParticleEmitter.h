#pragma once
// The component that owns a game object's particles. Positions and the rest of each particle
// live in two parallel arrays so that the renderer and the collider can walk the positions
// alone. Every emitter of an active game object sits in one global list; once per frame the
// player walks it and each emitter emits, then drives its game object's animator, world
// collider and renderer. Where a new particle starts is the concrete emitter's business
// (ellipsoid or mesh).
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

// No emitter holds more particles than this.
const int kMaxParticleCount = 16250;

// The particle code's generator: every particle source file keeps its own, seeded with 1 and
// never reseeded, so a frame's particles depend only on the order in which emitters run.
class ParticleRandom
{
public:
    explicit ParticleRandom(UInt32 seed = 1) : m_State(seed) {}
    void Seed(UInt32 seed) { m_State = seed; }
    UInt32 GetState() const { return m_State; }
    // 15 bits, 0..32767.
    int Next()
    {
        m_State = m_State * 214013u + 2531011u;
        return (int)((m_State >> 16) & 0x7fff);
    }
    // 0..1 inclusive.
    float GetFloat() { return (float)Next() * 3.0518509e-5f; }
    // t weights min: min at t = 1, max at t = 0.
    float Range(float min, float max)
    {
        const float t = GetFloat();
        return min * t + max * (1.0f - t);
    }
    // An index below count. A 15-bit draw cannot reach past 32767, so larger counts take a
    // second draw for the high bits; small counts cost one draw.
    int Index(int count)
    {
        if (count <= 0x8000)
            return Next() % count;
        const UInt32 wide = ((UInt32)Next() << 15) | (UInt32)Next();
        return (int)(wide % (UInt32)count);
    }

private:
    UInt32 m_State;
};

// Energy in the integer unit of 1/1024 s. Emitters add one unit (so that a particle born this
// frame survives the ageing of the same frame); an assignment from a script does not.
SInt32 EmittedParticleEnergy(float seconds);
SInt32 AssignedParticleEnergy(float seconds);

const float kParticleTwoPi = 6.2831855f;

// The point (cos(angle) s, sin(angle) s, z) x radius with s = sqrt(1 - z z), scaled per axis;
// the trigonometry runs in double.
Vector3f SpherePoint(float z, float angle, float radius, const Vector3f& extent);
// The cube root the emitters use for radii (in double, exponent one third as a float).
float ParticleCubeRoot(float value);
// The random start velocity of both emitters: three draws (height, angle, radius) of a point
// in the unit sphere, scaled per axis by the extent.
Vector3f RandomParticleVelocity(ParticleRandom& random, const Vector3f& extent);

// The script side's particle record, 48 bytes.
struct ScriptParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float energy; // seconds
    ColorRGBA color;
};
static_assert(sizeof(ScriptParticle) == 48, "the managed Particle record is 48 bytes");

class ParticleEmitter : public Component
{
    DECLARE_OBJECT_CLASS(ParticleEmitter, Component, 88)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct ParticleState
    {
        Vector3f velocity;
        float size;
        SInt32 energy; // 1/1024 s; dead at 0 or below
        ColorRGBA32 color;
    };
    // Handed by reference to the animator, the world collider and the renderer every frame.
    struct EmitterState
    {
        MinMaxAABB bounds;
        float maxSize = 0.0f;
        float maxParticleSize = 0.0f;
        float maxEnergy = 0.0f;
        bool useWorldSpace = false;
        bool hasEmitted = false;
        bool isEmitting = false;
    };
    typedef std::vector<Vector3f> Positions;
    typedef std::vector<ParticleState> Particles;

    ParticleEmitter();
    ~ParticleEmitter() override;

    void OnAfterLoad(int mode) override;
    void Activate() override;
    void Deactivate(int mode) override;

    // The frame pass over the global list; an emitter may leave the list during its update.
    static void UpdateAllEmitters();
    static IntrusiveList& GetEmitterList();

    void Update();
    void UpdateEmission(float deltaTime);
    // Appends count particles placed by the concrete emitter; a count of 0 or less emits none.
    void Emit(int count);
    void EmitParticle(const Vector3f& position, const Vector3f& velocity, float size, float energy,
                      const ColorRGBA32& color);
    // Replaces all particles; those without energy are dropped.
    void SetParticles(const ScriptParticle* particles, int count);
    // False (reported) when the range is outside the particles; nothing is copied then.
    bool ReadParticles(ScriptParticle* out, int first, int count) const;
    void ClearParticles();
    void SetEmit(bool emit);
    bool GetEmit() const { return m_Emit; }
    void ResetEmitterPos();
    void PrepareEmission(Vector3f& velocity, Matrix3x3f& rotation);

    // Fills every entry from `first` to the end of both arrays and extends the bounds by each
    // new position. An emitter that cannot place them shrinks the arrays back to `first`.
    virtual void InitParticles(Positions& positions, Particles& particles, const Vector3f& velocity,
                               const Matrix3x3f& rotation, int first) = 0;

    int GetParticleCount() const { return (int)m_Particles.size(); }
    int GetParticleCapacity() const { return (int)m_Particles.capacity(); }
    const Positions& GetPositions() const { return m_Positions; }
    const Particles& GetParticles() const { return m_Particles; }
    Positions& GetPositionsForWriting() { return m_Positions; }
    Particles& GetParticlesForWriting() { return m_Particles; }
    EmitterState& GetEmitterState() { return m_State; }
    const EmitterState& GetEmitterState() const { return m_State; }
    const Vector3f& GetEmitterPos() const { return m_EmitterPos; }
    const Vector3f& GetPrevEmitterPos() const { return m_PrevEmitterPos; }
    bool IsInEmitterList() const { return m_ListNode.IsInList(); }

    // Plain fields (scripts and tests set them without checks).
    float minSize = 0.1f, maxSize = 0.1f;
    float minEnergy = 3.0f, maxEnergy = 3.0f;
    float minEmission = 50.0f, maxEmission = 50.0f;
    float emitterVelocityScale = 0.05f;
    Vector3f worldVelocity = Vector3f(0, 0, 0);
    Vector3f localVelocity = Vector3f(0, 0, 0);
    Vector3f tangentVelocity = Vector3f(0, 0, 0);
    Vector3f rndVelocity = Vector3f(0, 0, 0);

    bool GetUseWorldSpace() const { return m_UseWorldSpace; }
    void SetUseWorldSpace(bool value) { m_UseWorldSpace = value; }
    bool GetOneShot() const { return m_OneShot; }
    void SetOneShot(bool value) { m_OneShot = value; }

protected:
    // The emission pass of the concrete emitters reads these.
    Vector3f m_EmitterPos = Vector3f(0, 0, 0);
    Vector3f m_PrevEmitterPos = Vector3f(0, 0, 0);

private:
    // Links or unlinks with the game object's active state.
    void SyncListMembership();
    // Room for at least `count` particles in both arrays; capacity never shrinks.
    void GrowCapacity(size_t count, bool exact = false);

    Positions m_Positions;
    Particles m_Particles;
    EmitterState m_State;
    float m_EmissionFraction = 0.0f;
    bool m_UseWorldSpace = true;
    bool m_Emit = true;
    bool m_OneShot = false;
    bool m_FirstEmission = true;
    IntrusiveListNode m_ListNode;
};
