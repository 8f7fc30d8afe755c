#pragma once
// Ages, moves, colours and kills the particles of the emitter on the same game object, and
// can destroy its game object once the emitter has nothing left to show. It has no update of
// its own: the emitter's frame drives it after emitting.
#include "Runtime/Filters/Particles/ParticleEmitter.h"

class ParticleAnimator : public Component
{
    DECLARE_OBJECT_CLASS(ParticleAnimator, Component, 12)
    DECLARE_OBJECT_SERIALIZE()
public:
    ParticleAnimator();

    void UpdateAnimator(ParticleEmitter::Positions& positions, ParticleEmitter::Particles& particles,
                        ParticleEmitter::EmitterState& state);
    void AnimateParticles(float deltaTime, ParticleEmitter::Positions& positions,
                          ParticleEmitter::Particles& particles, ParticleEmitter::EmitterState& state);
    // Whether the next update that finds no particles destroys the game object.
    static bool WillAutoDestruct(const ParticleAnimator& animator, const ParticleEmitter::EmitterState& state);

    bool GetAutodestruct() const { return m_AutodestructState != 0; }
    // True arms it (again); false turns it off.
    void SetAutodestruct(bool value) { m_AutodestructState = value ? 1 : 0; }
    int GetAutodestructState() const { return m_AutodestructState; }

    // The generator all animators share.
    static ParticleRandom& GetRandom();

    bool m_DoesAnimateColor = true;
    // From birth (key 0) to death (key 4).
    ColorRGBA32 m_ColorAnimation[5];
    Vector3f m_WorldRotationAxis = Vector3f(0, 0, 0);
    Vector3f m_LocalRotationAxis = Vector3f(0, 0, 0);
    float m_SizeGrow = 0.0f;
    Vector3f m_RndForce = Vector3f(0, 0, 0);
    Vector3f m_Force = Vector3f(0, 0, 0);
    float m_Damping = 1.0f;
    bool m_StopSimulation = false;

private:
    // 0 off, 1 armed, 2 armed and particles seen since.
    SInt32 m_AutodestructState = 0;
    // Elapsed time too small to take from the energies yet (seconds).
    float m_EnergyCarry = 0.0f;
};
