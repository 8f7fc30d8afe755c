#pragma once
// Lets the particles of the emitter on the same game object collide with the physics world.
// It has no update of its own: the emitter's frame calls it after the animator, so it sees
// this frame's positions and the velocities that brought the particles there. A particle
// whose path during the frame meets a collider lands on it, bounces off it (scaled by the
// bounce factor), loses energy, and dies when it runs out or has become too slow.
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Serialize/SerializedValueTypes.h"

class WorldParticleCollider : public Component
{
    DECLARE_OBJECT_CLASS(WorldParticleCollider, Component, 76)
    DECLARE_OBJECT_SERIALIZE()
public:
    WorldParticleCollider() = default;
    void ResetToDefaults() override;

    // May move and re-aim particles, shorten and reorder both arrays, and grows the state's
    // bounds by the particles it moved.
    void UpdateParticleCollider(ParticleEmitter::Positions& positions, ParticleEmitter::Particles& particles,
                                ParticleEmitter::EmitterState& state);

    // Plain fields, as stored.
    float m_BounceFactor = 0.5f;
    // Seconds of energy taken at each hit.
    float m_CollisionEnergyLoss = 0.0f;
    BitField m_CollidesWith = BitField(0xFFFFFFFFu);
    bool m_SendCollisionMessage = false;
    float m_MinKillVelocity = 0.0f;
};
