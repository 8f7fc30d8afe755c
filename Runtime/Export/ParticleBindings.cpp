// Handlers of ZorvaEngine.ParticleEmitter, ParticleAnimator, ParticleRenderer and
// TrailRenderer. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt. Every handler resolves its component first, before it
// owns anything a raised exception could skip.
#include <vector>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// The resolvers in this namespace raise for a null or dead wrapper, so the handlers use the
// returned pointer without testing it. The property macros take them by name as their resolve
// argument.
ParticleEmitter* Emitter(MonoObject* self)
{
    return ResolveWrapperAs<ParticleEmitter>(self);
}
ParticleAnimator* Animator(MonoObject* self)
{
    return ResolveWrapperAs<ParticleAnimator>(self);
}
// Resolves to ParticleRenderer, and is the resolver that the ParticleRenderer field macros are
// given.
ParticleRenderer* ParticleDrawer(MonoObject* self)
{
    return ResolveWrapperAs<ParticleRenderer>(self);
}
TrailRenderer* Trail(MonoObject* self)
{
    return ResolveWrapperAs<TrailRenderer>(self);
}

// The records of one get_particles call; keeps its capacity.
std::vector<ScriptParticle>& ParticleScratch()
{
    // One buffer serves every emitter, so its contents hold only until the next get_particles
    // call, and two calls must not use it at the same time. Being static, it also needs no cleanup
    // if an exception leaves the handler early.
    static std::vector<ScriptParticle> scratch;
    return scratch;
}
} // namespace

// Plain fields: a read, or a store without a change mark.
#define PARTICLE_FIELD(Class, resolve, property, Type, member)                                                       \
    Type Class##_get_##property(MonoObject* self) { return resolve(self)->member; }                                   \
    void Class##_set_##property(MonoObject* self, Type value) { resolve(self)->member = value; }
// Through the component's own accessors (which mark what they change).
#define PARTICLE_CALLS(Class, resolve, property, Type, getter, setter)                                               \
    Type Class##_get_##property(MonoObject* self) { return resolve(self)->getter(); }                                 \
    void Class##_set_##property(MonoObject* self, Type value) { resolve(self)->setter(value); }
// Flags cross to scripts as ScriptingBool: reads give exactly 1 or 0, and a write takes any
// non-zero value as true, so 2 is stored as true and reads back as 1. Like PARTICLE_FIELD, it
// stores straight into the member and marks no change.
#define PARTICLE_FLAG(Class, resolve, property, member)                                                               \
    ScriptingBool Class##_get_##property(MonoObject* self) { return resolve(self)->member ? 1 : 0; }                  \
    void Class##_set_##property(MonoObject* self, ScriptingBool value) { resolve(self)->member = value != 0; }

// ---- ParticleEmitter ----

PARTICLE_FIELD(ParticleEmitter, Emitter, minSize, float, minSize)
PARTICLE_FIELD(ParticleEmitter, Emitter, maxSize, float, maxSize)
PARTICLE_FIELD(ParticleEmitter, Emitter, minEnergy, float, minEnergy)
PARTICLE_FIELD(ParticleEmitter, Emitter, maxEnergy, float, maxEnergy)
PARTICLE_FIELD(ParticleEmitter, Emitter, minEmission, float, minEmission)
PARTICLE_FIELD(ParticleEmitter, Emitter, maxEmission, float, maxEmission)
PARTICLE_FIELD(ParticleEmitter, Emitter, emitterVelocityScale, float, emitterVelocityScale)
PARTICLE_FIELD(ParticleEmitter, Emitter, worldVelocity, Vector3f, worldVelocity)
PARTICLE_FIELD(ParticleEmitter, Emitter, localVelocity, Vector3f, localVelocity)
PARTICLE_FIELD(ParticleEmitter, Emitter, rndVelocity, Vector3f, rndVelocity)

ScriptingBool ParticleEmitter_get_emit(MonoObject* self)
{
    return Emitter(self)->GetEmit() ? 1 : 0;
}
void ParticleEmitter_set_emit(MonoObject* self, ScriptingBool value)
{
    // Goes through the setter rather than a PARTICLE_FIELD store, so whatever SetEmit does besides
    // storing still happens.
    Emitter(self)->SetEmit(value != 0);
}
ScriptingBool ParticleEmitter_get_useWorldSpace(MonoObject* self)
{
    return Emitter(self)->GetUseWorldSpace() ? 1 : 0;
}
void ParticleEmitter_set_useWorldSpace(MonoObject* self, ScriptingBool value)
{
    Emitter(self)->SetUseWorldSpace(value != 0);
}
int ParticleEmitter_get_particleCount(MonoObject* self)
{
    return Emitter(self)->GetParticleCount();
}

// Returns a fresh managed array holding copies of the particles. Changing its elements does not
// touch the emitter until the array is handed back through set_particles.
MonoArray* ParticleEmitter_get_particles(MonoObject* self)
{
    // Resolved ahead of the manager check, so a dead emitter raises even when no MonoManager
    // exists.
    ParticleEmitter* emitter = Emitter(self);
    MonoManager* manager = GetMonoManagerPtr();
    // The element class comes from the manager, so without one there is no array to build and the
    // script gets null, not an empty array.
    if (manager == nullptr)
        return nullptr;
    std::vector<ScriptParticle>& records = ParticleScratch();
    // Shrinking keeps the capacity: after a call with 100 particles, one with 40 sets the size to
    // 40 and allocates nothing. Old records may remain in the buffer at this point, and the read
    // below has to overwrite them.
    records.resize((size_t)emitter->GetParticleCount());
    emitter->ReadParticles(records.data(), 0, (int)records.size());
    // With no particles the source pointer is passed as null with a count of 0, since data() of an
    // empty vector must not be read through.
    return CreateValueArray(manager->GetCommonClasses().particle, records.empty() ? nullptr : records.data(),
                            records.size(), sizeof(ScriptParticle));
}

// Replaces the emitter's particles with the records of the array, passing null and an empty array
// on in the same way, as no records and a count of 0.
void ParticleEmitter_set_particles(MonoObject* self, MonoArray* value)
{
    ParticleEmitter* emitter = Emitter(self);
    // Null removes every particle.
    const int count = value != nullptr ? GetManagedArrayLength(value) : 0;
    // The elements are read in place, with no intermediate copy, so the managed struct must have
    // the layout of ScriptParticle. The size is passed along with the array, and the pointer is
    // used only for the call below.
    const ScriptParticle* records =
        count > 0 ? static_cast<const ScriptParticle*>(GetValueArrayElements(value, sizeof(ScriptParticle))) : nullptr;
    emitter->SetParticles(records, count);
}

void ParticleEmitter_ClearParticles(MonoObject* self)
{
    Emitter(self)->ClearParticles();
}

void ParticleEmitter_Emit2(MonoObject* self, int count)
{
    // The component is kept in a local because two calls follow, so the wrapper is resolved and
    // checked once.
    ParticleEmitter* emitter = Emitter(self);
    // The reset comes before the emission, so Emit starts from the reset state. It happens
    // whatever the count is, including zero and below.
    emitter->ResetEmitterPos();
    // A negative count emits nothing rather than shrinking the arrays.
    emitter->Emit(count);
}

// Adds a single particle with explicit values. Unlike Emit2 it does not call ResetEmitterPos.
void ParticleEmitter_Emit3(MonoObject* self, Vector3f pos, Vector3f velocity, float size, float energy, ColorRGBA color)
{
    // The script's colour is converted to the packed ColorRGBA32 form that EmitParticle takes.
    const ColorRGBA32 packed(color);
    Emitter(self)->EmitParticle(pos, velocity, size, energy, packed);
}

// ---- ParticleAnimator ----

PARTICLE_FLAG(ParticleAnimator, Animator, doesAnimateColor, m_DoesAnimateColor)
PARTICLE_FIELD(ParticleAnimator, Animator, worldRotationAxis, Vector3f, m_WorldRotationAxis)
PARTICLE_FIELD(ParticleAnimator, Animator, localRotationAxis, Vector3f, m_LocalRotationAxis)
PARTICLE_FIELD(ParticleAnimator, Animator, rndForce, Vector3f, m_RndForce)
PARTICLE_FIELD(ParticleAnimator, Animator, force, Vector3f, m_Force)
PARTICLE_FIELD(ParticleAnimator, Animator, sizeGrow, float, m_SizeGrow)
PARTICLE_FIELD(ParticleAnimator, Animator, damping, float, m_Damping)

ScriptingBool ParticleAnimator_get_autodestruct(MonoObject* self)
{
    return Animator(self)->GetAutodestruct() ? 1 : 0;
}
void ParticleAnimator_set_autodestruct(MonoObject* self, ScriptingBool value)
{
    // Uses the setter, unlike the ParticleAnimator properties above, which write their members
    // directly.
    Animator(self)->SetAutodestruct(value != 0);
}

// ---- ParticleRenderer ----

PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, particleRenderMode, int, m_StretchParticles)
PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, lengthScale, float, m_LengthScale)
PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, velocityScale, float, m_VelocityScale)
PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, cameraVelocityScale, float, m_CameraVelocityScale)
PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, maxParticleSize, float, m_MaxParticleSize)
PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, uvAnimationXTile, int, m_UVAnimation.xTile)
PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, uvAnimationYTile, int, m_UVAnimation.yTile)
PARTICLE_FIELD(ParticleRenderer, ParticleDrawer, uvAnimationCycles, float, m_UVAnimation.cycles)

// ---- TrailRenderer ----

PARTICLE_CALLS(TrailRenderer, Trail, time, float, GetTime, SetTime)
PARTICLE_CALLS(TrailRenderer, Trail, startWidth, float, GetStartWidth, SetStartWidth)
PARTICLE_CALLS(TrailRenderer, Trail, endWidth, float, GetEndWidth, SetEndWidth)

ScriptingBool TrailRenderer_get_autodestruct(MonoObject* self)
{
    return Trail(self)->GetAutodestruct() ? 1 : 0;
}
void TrailRenderer_set_autodestruct(MonoObject* self, ScriptingBool value)
{
    // Any non-zero value counts as true, as in PARTICLE_FLAG, but the change goes through the
    // component's setter.
    Trail(self)->SetAutodestruct(value != 0);
}
