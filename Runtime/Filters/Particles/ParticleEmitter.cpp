/*
 * Turns emission settings into new particles and keeps the two particle arrays the same length
 * through every way of adding, replacing or dropping them. Each frame UpdateAllEmitters calls
 * Update, which refreshes the shared state, lets UpdateEmission work out a count, and hands the
 * arrays to the animator, the collider and the renderer in that order. Emit makes room, asks
 * PrepareEmission for the start velocity and rotation, and leaves the placing to InitParticles.
 * The emitter's current and previous positions must describe one frame of movement, because their
 * difference becomes particle velocity; hence the resets whenever emission starts afresh.
 */
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_ABSTRACT_CLASS(ParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(ParticleEmitter)

namespace
{
const char* const kParticleEmitterSourceFile = "Runtime/Filters/Particles/ParticleEmitter";
// Times 1024 this is 1,073,740,800, which still fits in 32 bits. From here on both conversions
// return a fixed value near INT_MAX instead of multiplying.
const float kMaxEnergySeconds = 1048575.0f;

// Emission counts only; where particles start is drawn by the concrete emitters' own.
ParticleRandom gEmissionRandom(1);

// Truncation toward zero that saturates instead of overflowing (NaN counts as 0).
SInt32 TruncateToInt(float value)
{
    // NaN is the one value unequal to itself, and casting it to an integer is undefined.
    if (!(value == value))
        return 0;
    // As a float the constant rounds up to 2^31, so the test catches every value too large for the
    // cast; the next float below it, 2147483520, still fits.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return (SInt32)value;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Zero takes the second branch and still
// ends as 0.
SInt32 NearestInt(float value)
{
    return value > 0.0f ? TruncateToInt(value + 0.5f) : TruncateToInt(value - 0.5f);
}

// A target outside 0..16250 (a negative one included) is the cap.
size_t CapacityTarget(SInt32 target)
{
    // The unsigned view folds both range checks into one: -1 becomes 4294967295, lies above the
    // cap and so yields 16250, while 0 stays 0.
    return (UInt32)target > (UInt32)kMaxParticleCount ? (size_t)kMaxParticleCount : (size_t)(UInt32)target;
}

Transform* TransformOf(const GameObject& gameObject)
{
    return gameObject.QueryComponent<Transform>();
}
} // namespace

// 3 s becomes 3072 + 1 = 3073 units, and 0 s becomes 1, which still counts as alive.
SInt32 EmittedParticleEnergy(float seconds)
{
    if (seconds >= kMaxEnergySeconds)
        return INT_MAX;
    const SInt32 units = TruncateToInt(seconds * 1024.0f);
    return units == INT_MAX ? units : units + 1;
}

// Rounds down without the extra unit: 3 s is 3072, and 0.0005 s is 0, which SetParticles then
// drops. The ceiling is one below the emitted one.
SInt32 AssignedParticleEnergy(float seconds)
{
    if (seconds >= kMaxEnergySeconds)
        return INT_MAX - 1;
    return TruncateToInt(seconds * 1024.0f);
}

// z must lie in -1..1, or the root is NaN. With z = 0.6 the circle at that height has radius s =
// 0.8, so the unscaled point stays at distance 1 from the centre.
Vector3f SpherePoint(float z, float angle, float radius, const Vector3f& extent)
{
    const float s = std::sqrt(1.0f - z * z);
    const float x = (float)(std::cos((double)angle) * s);
    const float y = (float)(std::sin((double)angle) * s);
    return Vector3f(x * extent.x, y * extent.y, z * extent.z) * radius;
}

// Volume grows with the cube of the radius, so the root of an even draw fills a sphere evenly
// instead of crowding its centre: 0.125 gives 0.5. The value must not be negative, as pow then
// returns NaN.
float ParticleCubeRoot(float value)
{
    return (float)std::pow((double)value, 0.3333333432674408);
}

Vector3f RandomParticleVelocity(ParticleRandom& random, const Vector3f& extent)
{
    // One statement per draw fixes the order. As arguments of a single call they could be
    // evaluated in any order, and the same seed could give different velocities.
    const float z = random.Range(-1.0f, 1.0f);
    const float angle = random.Range(0.0f, kParticleTwoPi);
    const float radius = ParticleCubeRoot(random.GetFloat());
    return SpherePoint(z, angle, radius, extent);
}

IntrusiveList& ParticleEmitter::GetEmitterList()
{
    // Built on first use, so it exists before the first emitter links itself, whatever the order
    // of static initialisation. It links nodes that live inside the emitters and owns none of
    // them.
    static IntrusiveList list;
    return list;
}

ParticleEmitter::ParticleEmitter() : m_ListNode(this)
{
}

ParticleEmitter::~ParticleEmitter()
{
    // The node is part of this object, so the list must let go of it before the memory goes.
    m_ListNode.Unlink();
}

template <class TransferFunction> void ParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The quoted names below are the keys of the stored data, so renaming a field must leave its
    // string alone. A change in what a stored value means needs a higher version and a conversion
    // like the one at the end.
    transfer.SetVersion(2);
    transfer.Transfer(m_Emit, "m_Emit", kDebugPropertyMask);
    transfer.Transfer(minSize, "minSize", kDebugPropertyMask);
    transfer.Transfer(maxSize, "maxSize", kDebugPropertyMask);
    transfer.Transfer(minEnergy, "minEnergy", kDebugPropertyMask);
    transfer.Transfer(maxEnergy, "maxEnergy", kDebugPropertyMask);
    transfer.Transfer(minEmission, "minEmission", kDebugPropertyMask);
    transfer.Transfer(maxEmission, "maxEmission", kDebugPropertyMask);
    transfer.Transfer(worldVelocity, "worldVelocity", kDebugPropertyMask);
    transfer.Transfer(localVelocity, "localVelocity", kDebugPropertyMask);
    transfer.Transfer(rndVelocity, "rndVelocity", kDebugPropertyMask);
    transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
    transfer.Transfer(tangentVelocity, "tangentVelocity");
    transfer.Transfer(m_UseWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(m_OneShot, "m_OneShot");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // The first stored form kept the scale 40 times larger.
        if (transfer.IsOldVersion(1))
            emitterVelocityScale /= 40.0f;
    }
}

// ---- membership and lifecycle ----

void ParticleEmitter::SyncListMembership()
{
    // Changes something only when the link and the active state disagree, so it may be called at
    // any time. m_Emit plays no part: an emitter that has stopped emitting must stay listed for
    // its remaining particles to age and be drawn.
    GameObject* gameObject = GetGameObject();
    const bool active = gameObject != nullptr && gameObject->IsActive();
    if (active && !m_ListNode.IsInList())
        GetEmitterList().PushFront(m_ListNode);
    else if (!active && m_ListNode.IsInList())
        m_ListNode.Unlink();
}

void ParticleEmitter::Activate()
{
    // Forgets the old position, so a move made while inactive does not turn into a burst of
    // velocity. Existing particles are kept.
    ResetEmitterPos();
    m_State.hasEmitted = false;
    if (!m_ListNode.IsInList())
        GetEmitterList().PushFront(m_ListNode);
}

void ParticleEmitter::Deactivate(int)
{
    // The particles stay in the arrays but stand still, since the frame pass no longer reaches
    // this emitter.
    m_ListNode.Unlink();
}

void ParticleEmitter::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    ResetEmitterPos();
    if (mode == 1)
        m_State.hasEmitted = false;
    // Emptying the arrays is what lets a one-shot emitter fire again, as UpdateEmission starts a
    // burst only when no particle is left. Both branches end in SyncListMembership.
    if (m_OneShot)
        ClearParticles();
    else
        SyncListMembership();
}

void ParticleEmitter::ResetEmitterPos()
{
    Vector3f position(0, 0, 0);
    if (m_UseWorldSpace)
        if (GameObject* gameObject = GetGameObject())
            if (Transform* transform = TransformOf(*gameObject))
                position = transform->GetPosition();
    // Equal positions mean zero movement, so the next emission inherits no speed from a jump. In
    // local space both are the origin.
    m_EmitterPos = position;
    m_PrevEmitterPos = position;
}

void ParticleEmitter::SetEmit(bool emit)
{
    // Setting the same value again must not reset the positions, or a script that does so each
    // frame would wipe out the inherited velocity.
    if (emit == m_Emit)
        return;
    m_Emit = emit;
    SyncListMembership();
    if (emit)
        ResetEmitterPos();
}

void ParticleEmitter::ClearParticles()
{
    // Clearing a vector keeps its capacity, so the emission limit taken from it in UpdateEmission
    // stays as it was.
    m_Positions.clear();
    m_Particles.clear();
    SyncListMembership();
}

void ParticleEmitter::GrowCapacity(size_t count, bool exact)
{
    // One capacity stands for both arrays, as they are reserved together. From 100, a request for
    // 101 reserves 200; from 10000, a request for 10001 stops at 16250 rather than 20000.
    const size_t capacity = m_Particles.capacity();
    if (count <= capacity)
        return;
    // Appends double so that one-at-a-time emission stays linear; the cap is all an emitter
    // ever needs. The emission reservation is exact: its capacity limits how many live.
    const size_t target =
        exact ? count : std::min(std::max(count, capacity * 2), std::max(count, (size_t)kMaxParticleCount));
    m_Positions.reserve(target);
    m_Particles.reserve(target);
}

// ---- the frame ----

void ParticleEmitter::UpdateAllEmitters()
{
    // By instance ID: collision messages run scripts that may destroy or deactivate any
    // emitter, the next one of the list included. Emitters they activate wait a frame.
    IntrusiveList& list = GetEmitterList();
    std::vector<SInt32> emitters;
    for (IntrusiveListNode* node = list.First(); node != list.End(); node = node->GetNext())
        emitters.push_back(node->GetOwner<ParticleEmitter>()->GetInstanceID());
    for (SInt32 id : emitters)
    {
        ParticleEmitter* emitter = dynamic_object_cast<ParticleEmitter>(InstanceIDToObject(id));
        // The object may still exist but have been deactivated by an earlier emitter's scripts in
        // this same pass.
        if (emitter != nullptr && emitter->m_ListNode.IsInList())
            emitter->Update();
    }
}

void ParticleEmitter::Update()
{
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;

    // The settings are plain fields that scripts may change between frames, so they are copied
    // before the animator, collider and renderer read them. The renderer takes its bounds margin
    // and its animation rate from here.
    m_State.maxSize = maxSize;
    m_State.maxParticleSize = maxSize;
    m_State.maxEnergy = maxEnergy;
    m_State.useWorldSpace = m_UseWorldSpace;
    if (m_Emit)
        m_State.hasEmitted = true;
    m_State.isEmitting = m_Emit;

    ParticleAnimator* animator = gameObject->QueryComponent<ParticleAnimator>();
    if (m_Emit)
    {
        // A one-shot burst that has died out must not come back while the animator is about
        // to destroy the game object.
        const bool dying = animator != nullptr && m_OneShot && m_Particles.empty() &&
                           ParticleAnimator::WillAutoDestruct(*animator, m_State);
        if (!dying)
        {
            TimeManager* time = GetTimeManager();
            UpdateEmission(time != nullptr ? time->GetDeltaTime() : 0.0f);
        }
    }
    if (animator != nullptr)
        animator->UpdateAnimator(m_Positions, m_Particles, m_State);
    if (WorldParticleCollider* collider = gameObject->QueryComponent<WorldParticleCollider>())
    {
        // Its collision messages run scripts, which may destroy this emitter or its game object.
        const SInt32 selfID = GetInstanceID();
        collider->UpdateParticleCollider(m_Positions, m_Particles, m_State);
        // The ID lookup must come first: if it no longer yields this object, reading any member,
        // as GetGameObject does, would touch freed memory.
        if (InstanceIDToObject(selfID) != this || GetGameObject() != gameObject)
            return;
    }
    // Last, so that the renderer is told about the particles as ageing and collisions have left
    // them.
    if (ParticleRenderer* renderer = gameObject->QueryComponent<ParticleRenderer>())
        renderer->OnEmitterUpdated();
}

void ParticleEmitter::UpdateEmission(float deltaTime)
{
    // The most that can be alive at once: 50 a second living 3 s gives 150 + 1 = 151. A one-shot
    // emitter needs room for its largest burst only.
    const SInt32 target = m_OneShot ? NearestInt(maxEmission) : TruncateToInt(maxEmission * maxEnergy) + 1;
    GrowCapacity(CapacityTarget(target), true);

    SInt32 count = 0;
    if (!m_OneShot)
    {
        // The part of a particle that did not fit last frame is added in. At 50 a second and 0.05
        // s a frame x is 2.5: 2 are emitted and 0.5 is kept, so the next frame reaches 3.
        const float x = gEmissionRandom.Range(minEmission, maxEmission) * deltaTime + m_EmissionFraction;
        count = TruncateToInt(x);
        // Taken before the limit on room below, so particles refused for lack of room are lost and
        // do not pile up for a later frame.
        m_EmissionFraction = x - (float)count;
    }
    else if (m_Particles.empty())
        count = NearestInt(gEmissionRandom.Range(minEmission, maxEmission));

    // Capacity is the limit on living particles: with 151 reserved and 150 alive, one more may be
    // born. It never shrinks, so lowering the emission settings later does not lower the limit.
    const SInt32 room = (SInt32)(m_Particles.capacity() - m_Particles.size());
    if (room <= count)
        count = room;

    if (m_UseWorldSpace)
    {
        // Shifted even in frames that emit nothing; otherwise the next emission would divide
        // several frames of movement by the time of one.
        m_PrevEmitterPos = m_EmitterPos;
        GameObject* gameObject = GetGameObject();
        Transform* transform = gameObject != nullptr ? TransformOf(*gameObject) : nullptr;
        m_EmitterPos = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    }
    else
    {
        m_EmitterPos = Vector3f(0, 0, 0);
        m_PrevEmitterPos = Vector3f(0, 0, 0);
    }

    if (count >= 1)
        Emit(count);
}

void ParticleEmitter::Emit(int count)
{
    // A negative count from a script would otherwise shrink the arrays or fill them with
    // entries nobody initialised.
    if (count <= 0)
        return;
    if (m_FirstEmission)
    {
        // UpdateEmission may just have moved the position from the initial origin to the real
        // place. Without this the first particles would inherit that jump as speed.
        ResetEmitterPos();
        m_FirstEmission = false;
    }
    const size_t old = m_Particles.size();
    // With 16000 alive, a request for 500 adds only 250.
    const size_t total = std::min(old + (size_t)count, (size_t)kMaxParticleCount);
    if (total <= old)
        return;
    GrowCapacity(total);
    m_Positions.resize(total);
    m_Particles.resize(total);

    Vector3f velocity;
    Matrix3x3f rotation;
    // Must precede InitParticles: it fills velocity and rotation and, in world space, refreshes
    // the emitter position that concrete emitters read.
    PrepareEmission(velocity, rotation);
    InitParticles(m_Positions, m_Particles, velocity, rotation, (int)old);
}

void ParticleEmitter::PrepareEmission(Vector3f& velocity, Matrix3x3f& rotation)
{
    GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject != nullptr ? TransformOf(*gameObject) : nullptr;
    if (m_UseWorldSpace)
    {
        Quaternionf worldRotation = Quaternionf::identity;
        if (transform != nullptr)
        {
            m_EmitterPos = transform->GetPosition();
            worldRotation = transform->GetRotation();
        }
        RotationMatrix3x3FromQuaternion(worldRotation, rotation);
        TimeManager* time = GetTimeManager();
        const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
        // A move of 0.5 in a 0.02 s frame is a speed of 25, and a scale of 0.05 passes on 1.25 of
        // it. Without a time manager the inverse is 0 and nothing is inherited.
        velocity = rotation.MultiplyVector3(localVelocity) + worldVelocity +
                   (m_EmitterPos - m_PrevEmitterPos) * inverseDelta * emitterVelocityScale;
    }
    else
    {
        // Particles in local space move with the emitter, so neither its rotation nor its movement
        // is added; the world velocity is turned into local axes instead.
        rotation.SetIdentity();
        velocity = localVelocity + (transform != nullptr ? transform->InverseTransformDirection(worldVelocity)
                                                         : worldVelocity);
    }
}

// ---- particles given from outside ----

void ParticleEmitter::EmitParticle(const Vector3f& position, const Vector3f& velocity, float size, float energy,
                                   const ColorRGBA32& color)
{
    if (m_Particles.size() >= (size_t)kMaxParticleCount)
        return;
    // Room in both arrays comes first, so neither push can reallocate and a failed allocation
    // cannot leave one array longer than the other.
    GrowCapacity(m_Particles.size() + 1);
    m_Positions.push_back(position);
    m_Particles.push_back(ParticleState{velocity, size, EmittedParticleEnergy(energy), color});
    SyncListMembership();
}

void ParticleEmitter::SetParticles(const ScriptParticle* particles, int count)
{
    if (count > kMaxParticleCount)
    {
        const std::string message = "You are assigning more than " + std::to_string(kMaxParticleCount) + " particles";
        ReportLogEntry(message.c_str(), 0, kParticleEmitterSourceFile, 356, kLogError, this);
        count = kMaxParticleCount;
    }
    // A null pointer or a negative count empties the emitter.
    if (count < 0 || particles == nullptr)
        count = 0;
    m_State.bounds.Init();
    GrowCapacity((size_t)count);
    m_Positions.resize((size_t)count);
    m_Particles.resize((size_t)count);
    // k is the next slot to keep and never passes i. A record without energy leaves k in place and
    // the next one overwrites it: energies of 1, 0 and 2 s end as two particles in slots 0 and 1.
    size_t k = 0;
    for (int i = 0; i < count; i++)
    {
        const ScriptParticle& in = particles[i];
        m_Positions[k] = in.position;
        m_State.bounds.Encapsulate(in.position);
        ParticleState& out = m_Particles[k];
        out.velocity = in.velocity;
        out.size = in.size;
        out.energy = AssignedParticleEnergy(in.energy);
        out.color = ColorRGBA32(in.color);
        if (out.energy >= 1)
            k++;
    }
    m_Positions.resize(k);
    m_Particles.resize(k);
}

bool ParticleEmitter::ReadParticles(ScriptParticle* out, int first, int count) const
{
    // Summed in 64 bits, as first + count could overflow an int. A count of 0 at the very end
    // passes and copies nothing.
    if (first < 0 || count < 0 || (long long)first + count > (long long)m_Particles.size())
    {
        ReportLogEntry("Reading out of bounds particles", 0, kParticleEmitterSourceFile, 335, kLogError,
                       const_cast<ParticleEmitter*>(this));
        return false;
    }
    for (int i = 0; i < count; i++)
    {
        const ParticleState& p = m_Particles[(size_t)(first + i)];
        ScriptParticle& o = out[i];
        o.position = m_Positions[(size_t)(first + i)];
        o.velocity = p.velocity;
        o.size = p.size;
        // The factor is 1/1024, so a particle just emitted with 3 s (3073 units) reads back as
        // slightly more than 3.
        o.energy = (float)p.energy * 0.0009765625f;
        o.color = ColorRGBA(p.color.r / 255.0f, p.color.g / 255.0f, p.color.b / 255.0f, p.color.a / 255.0f);
    }
    return true;
}
