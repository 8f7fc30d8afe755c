/*
 * Ages, recolours, moves and resizes live particles once per update, and removes the dead ones.
 * UpdateAnimator handles the empty case, where the game object may be destroyed, then resets the
 * bounds and lets AnimateParticles do the work. That method first derives per-frame steps and
 * factors, then applies them to each particle while rebuilding the bounds. Time is counted in
 * ticks of 1/1024 second, with the unused fraction carried to the next update. Positions and
 * particles are parallel arrays and must be changed together.
 */
#include "Runtime/Filters/Particles/ParticleAnimator.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(ParticleAnimator)
IMPLEMENT_OBJECT_SERIALIZE(ParticleAnimator)

namespace
{
// Red goes in the lowest byte and alpha in the highest: (255, 128, 0, 10) gives 0x0A0080FF.
// Unpacked relies on the same order.
UInt32 Packed(const ColorRGBA32& c)
{
    return (UInt32)c.r | ((UInt32)c.g << 8) | ((UInt32)c.b << 16) | ((UInt32)c.a << 24);
}

ColorRGBA32 Unpacked(UInt32 v)
{
    return ColorRGBA32((UInt8)v, (UInt8)(v >> 8), (UInt8)(v >> 16), (UInt8)(v >> 24));
}

// a + (b - a) x w / 256 per channel, two channels at a time.
UInt32 BlendKeys(UInt32 a, UInt32 b, UInt32 w)
{
    // A falling channel makes the difference wrap around, which the final mask removes: from 200
    // to 100 with w = 128 the result is 150.
    const UInt32 low = ((a & 0x00FF00FFu) + ((((b & 0x00FF00FFu) - (a & 0x00FF00FFu)) * w) >> 8)) & 0x00FF00FFu;
    // This pair is shifted down by 8 before the subtraction, so multiplying by w moves it back
    // into place and no shift follows.
    const UInt32 high = ((a & 0xFF00FF00u) + w * (((b >> 8) & 0x00FF00FFu) - ((a & 0xFF00FF00u) >> 8))) & 0xFF00FF00u;
    return low | high;
}
} // namespace

ParticleRandom& ParticleAnimator::GetRandom()
{
    static ParticleRandom random(1);
    return random;
}

ParticleAnimator::ParticleAnimator()
{
    const UInt8 alphas[5] = {10, 180, 255, 180, 10};
    for (int i = 0; i < 5; i++)
        m_ColorAnimation[i] = ColorRGBA32(255, 255, 255, alphas[i]);
}

template <class TransferFunction> void ParticleAnimator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DoesAnimateColor, "Does Animate Color?");
    static const char* const kKeyNames[5] = {"colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]",
                                             "colorAnimation[3]", "colorAnimation[4]"};
    for (int i = 0; i < 5; i++)
        transfer.Transfer(m_ColorAnimation[i], kKeyNames[i], kDebugPropertyMask);
    transfer.Transfer(m_WorldRotationAxis, "worldRotationAxis");
    transfer.Transfer(m_LocalRotationAxis, "localRotationAxis");
    transfer.Transfer(m_SizeGrow, "sizeGrow", kDebugPropertyMask);
    transfer.Transfer(m_RndForce, "rndForce", kDebugPropertyMask);
    transfer.Transfer(m_Force, "force", kDebugPropertyMask);
    transfer.Transfer(m_Damping, "damping", kDebugPropertyMask);
    transfer.Transfer(m_StopSimulation, "stopSimulation", kHideInEditorMask);
    // Three states are stored as one bool, so whether particles have been seen is not saved.
    bool autodestruct = m_AutodestructState != 0;
    transfer.Transfer(autodestruct, "autodestruct");
    if constexpr (!std::is_same_v<TransferFunction, BinaryWriteTransfer> && !std::is_same_v<TransferFunction, ProxyTransfer>)
    {
        // A stored true keeps an armed or seen state as it is.
        if (!autodestruct)
            m_AutodestructState = 0;
        else if (m_AutodestructState == 0)
            m_AutodestructState = 1;
    }
}

// State 2 is enough by itself, as particles have been seen. The second condition covers an emitter
// that emitted and stopped without this animator seeing a live particle. UpdateAnimator asks only
// when no particles are left.
bool ParticleAnimator::WillAutoDestruct(const ParticleAnimator& animator, const ParticleEmitter::EmitterState& state)
{
    if (animator.m_AutodestructState == 0 || !IsPlayModeActive())
        return false;
    return animator.m_AutodestructState == 2 || (state.hasEmitted && !state.isEmitting);
}

void ParticleAnimator::UpdateAnimator(ParticleEmitter::Positions& positions, ParticleEmitter::Particles& particles,
                                      ParticleEmitter::EmitterState& state)
{
    if (particles.empty())
    {
        // Drops the leftover fraction so that it does not age the next batch.
        m_EnergyCarry = 0.0f;
        if (WillAutoDestruct(*this, state))
            DestroyObjectAfterDelay(GetGameObject(), -100.0f);
        return;
    }
    // Done before the stop check, so a halted animator still notes that particles existed.
    if (m_AutodestructState == 1)
        m_AutodestructState = 2;
    if (m_StopSimulation)
        return;
    // Comes after the stop check: a halted simulation keeps its last bounds, while a running one
    // rebuilds them from the survivors.
    state.bounds.Init();
    TimeManager* time = GetTimeManager();
    AnimateParticles(time != nullptr ? time->GetDeltaTime() : 0.0f, positions, particles, state);
    state.maxParticleSize = m_SizeGrow * state.maxEnergy + state.maxSize;
}

void ParticleAnimator::AnimateParticles(float dt, ParticleEmitter::Positions& positions,
                                        ParticleEmitter::Particles& particles, ParticleEmitter::EmitterState& state)
{
    const Vector3f forceStep = m_Force * dt;
    Vector3f rotationStep = m_WorldRotationAxis + m_LocalRotationAxis;
    // Both axes must be in the space the particles live in: the local one is turned to world
    // space, or the world one to local space.
    if (GameObject* gameObject = GetGameObject())
        if (Transform* transform = gameObject->QueryComponent<Transform>())
            rotationStep = state.useWorldSpace
                               ? m_WorldRotationAxis + transform->TransformDirection(m_LocalRotationAxis)
                               : transform->InverseTransformDirection(m_WorldRotationAxis) + m_LocalRotationAxis;
    rotationStep = rotationStep * dt;
    // A power of the frame time makes damping independent of frame rate: at 0.5, two half-second
    // steps of about 0.707 equal one full step of 0.5.
    const float dampingFactor = (float)std::pow((double)m_Damping, (double)dt);
    const Vector3f randomStep = m_RndForce * dt;

    SInt32 ticks;
    const float elapsed = dt + m_EnergyCarry;
    if (elapsed < 1048575.0f)
    {
        // Whole ticks are taken and the rest is kept: a step of 0.01 s is 10.24 ticks, so 10 are
        // used, and the saved fractions make the fifth such frame take 11.
        ticks = (SInt32)(elapsed * 1024.0f);
        m_EnergyCarry = elapsed - (float)ticks / 1024.0f;
    }
    else
    {
        ticks = 2147483646;
        m_EnergyCarry = elapsed - 2147483648.0f / 1024.0f;
    }

    // Without a positive maximum energy the key position would be infinite, NaN or below key 0:
    // such particles stay at the top, by the birth key.
    const bool knownLife = state.maxEnergy > 0.0f;
    const float colourScale = knownLife ? (4.0f / state.maxEnergy) / 1024.0f : 0.0f;
    UInt32 table[5];
    // Reversed because energy counts down: table[0] is the last colour key, at death, and table[4]
    // the first, at birth.
    for (int i = 0; i < 5; i++)
        table[i] = Packed(m_ColorAnimation[4 - i]);
    const float growFactor = (float)std::pow((double)(m_SizeGrow + 1.0f), (double)dt);
    // Just under 4, so that k is at most 3 and table[k + 1] stays inside the table.
    const float topPosition = 4.0f - 0.00001f;
    ParticleRandom& random = GetRandom();

    size_t count = particles.size();
    size_t i = 0;
    while (i < count)
    {
        ParticleEmitter::ParticleState& p = particles[i];
        // Energies near the lower limit must not wrap around into long life.
        p.energy = p.energy < INT32_MIN + ticks ? INT32_MIN : p.energy - ticks;
        // The last particle fills the gap and i stays put, so the moved one is aged in this pass
        // too. Particle order is not preserved.
        if (p.energy <= 0)
        {
            count--;
            particles[i] = particles[count];
            positions[i] = positions[count];
            particles.pop_back();
            positions.pop_back();
            continue;
        }
        if (m_DoesAnimateColor)
        {
            float position = knownLife ? (float)p.energy * colourScale : topPosition;
            if (position > topPosition)
                position = topPosition;
            // Written as a negation so that NaN is caught as well.
            if (!(position >= 0.0f))
                position = 0.0f;
            const int k = (int)position;
            // With a maximum energy of 2 s, 1280 ticks left give position 2.5, so k = 2 and w =
            // 128. The default alphas 255 and 180 then blend to 217.
            const UInt32 w = (UInt32)((position - (float)k) * 255.0f + 0.5f);
            p.color = Unpacked(BlendKeys(table[k], table[k + 1], w));
        }
        Vector3f v = p.velocity * dampingFactor + forceStep;
        const float rz = random.GetFloat(), ry = random.GetFloat(), rx = random.GetFloat();
        // Equals step * (1 - 2r), from +step down to -step: r = 0.25 adds half a step.
        v.z += randomStep.z * (1.0f - rz) - randomStep.z * rz;
        v.y += randomStep.y * (1.0f - ry) - randomStep.y * ry;
        v.x += randomStep.x * (1.0f - rx) - randomStep.x * rx;
        const Vector3f& R = rotationStep;
        // Adds the cross product of R and v, a small-angle turn: R = (0, 0, 0.1) takes (1, 0, 0)
        // to (1, 0.1, 0). Large steps also lengthen the velocity.
        p.velocity = Vector3f(v.x + R.y * v.z - R.z * v.y, v.y + R.z * v.x - R.x * v.z, v.z + R.x * v.y - R.y * v.x);
        positions[i] += p.velocity * dt;
        p.size *= growFactor;
        // Encloses centres; particle size is reported separately through maxParticleSize.
        state.bounds.Encapsulate(positions[i]);
        i++;
    }
}
