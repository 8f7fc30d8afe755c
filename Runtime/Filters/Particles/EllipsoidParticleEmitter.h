#pragma once
// Starts each new particle at a random point inside an ellipsoid (or an ellipsoidal shell)
// around the emitter, with the base velocity plus a random velocity and a velocity relative
// to the emission point.
#include "Runtime/Filters/Particles/ParticleEmitter.h"

class EllipsoidParticleEmitter : public ParticleEmitter
{
    DECLARE_OBJECT_CLASS(EllipsoidParticleEmitter, ParticleEmitter, 15)
    DECLARE_OBJECT_SERIALIZE()
public:
    EllipsoidParticleEmitter() = default;

    void InitParticles(Positions& positions, Particles& particles, const Vector3f& velocity,
                       const Matrix3x3f& rotation, int first) override;
    void SetupParticle(Vector3f& position, ParticleState& particle, const Vector3f& velocity,
                       const Matrix3x3f& rotation, float deltaTime);

    // Radii along the emitter's local axes.
    Vector3f m_Ellipsoid = Vector3f(1, 1, 1);
    // Inner limit of the shell as a fraction of the radii; 0 fills the ellipsoid.
    float m_MinEmitterRange = 0.0f;

    // The generator all ellipsoid emitters share.
    static ParticleRandom& GetRandom();
};
