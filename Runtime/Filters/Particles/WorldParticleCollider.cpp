/*
 * Casts a ray over the step each particle took this frame and, on a hit, puts the particle at the
 * contact point with a scaled, reflected velocity. The test runs in world space, so locally
 * simulated particles are converted on the way in and back on the way out. Dead particles are
 * replaced by the last one, which keeps both arrays paired by index. Hits are queued during the
 * loop and reported afterwards to both game objects.
 */
#include "Runtime/Filters/Particles/WorldParticleCollider.h"

#include <cmath>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(WorldParticleCollider)
IMPLEMENT_OBJECT_SERIALIZE(WorldParticleCollider)

template <class TransferFunction> void WorldParticleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BounceFactor, "m_BounceFactor");
    transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
    transfer.Transfer(m_CollidesWith, "m_CollidesWith");
    transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
    transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}

// Repeats the field initialisers of the class, so a changed default has to be changed in both
// places.
void WorldParticleCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_BounceFactor = 0.5f;
    m_CollisionEnergyLoss = 0.0f;
    m_CollidesWith = BitField(0xFFFFFFFFu);
    m_SendCollisionMessage = false;
    m_MinKillVelocity = 0.0f;
}

namespace
{
// Both sides of one hit, by instance ID: a handler may destroy either before its turn.
struct ParticleCollisionMessage
{
    SInt32 particleObject;
    SInt32 hitObject;
};

void SendParticleCollision(SInt32 receiverID, SInt32 parameterID)
{
    GameObject* receiver = dynamic_object_cast<GameObject>(InstanceIDToObject(receiverID));
    GameObject* parameter = dynamic_object_cast<GameObject>(InstanceIDToObject(parameterID));
    // A side that an earlier handler destroyed neither hears nor is told about.
    if (receiver != nullptr && parameter != nullptr && receiver->IsActive())
        receiver->SendMessageToComponents(kParticleCollision, MessagePayload::FromPointer(parameter));
}
} // namespace

void WorldParticleCollider::UpdateParticleCollider(ParticleEmitter::Positions& positions,
                                                   ParticleEmitter::Particles& particles,
                                                   ParticleEmitter::EmitterState& state)
{
    // Energy is counted in ticks of 1/1024 second: a loss of 0.5 becomes 512. Very large losses
    // take a fixed value instead, because a product of 2^31 or more would not fit the cast.
    const SInt32 lossTicks =
        m_CollisionEnergyLoss >= 1048575.0f ? 2147483646 : (SInt32)(m_CollisionEnergyLoss * 1024.0f);
    // Squared to compare with SqrMagnitude; at the default 0 the strict test below kills no
    // particle for its speed.
    const float minKill2 = m_MinKillVelocity * m_MinKillVelocity;
    TimeManager* time = GetTimeManager();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;

    // Local particles are turned to world terms with the transform's position and rotation
    // (no scale), and back.
    const bool local = !state.useWorldSpace;
    Vector3f origin = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity;
    GameObject* self = GetGameObject();
    if (local && self != nullptr)
        if (Transform* transform = self->QueryComponent<Transform>())
        {
            origin = transform->GetPosition();
            rotation = transform->GetRotation();
        }
    const Quaternionf inverse = Inverse(rotation);

    const SInt32 selfID = self != nullptr ? self->GetInstanceID() : 0;
    std::vector<ParticleCollisionMessage> messages;

    size_t i = 0;
    while (i < particles.size() && i < positions.size())
    {
        ParticleEmitter::ParticleState& particle = particles[i];
        const Vector3f position = local ? rotation * positions[i] + origin : positions[i];
        const Vector3f velocity = local ? rotation * particle.velocity : particle.velocity;
        const Vector3f step = velocity * dt;
        const float length = Magnitude(step);
        // Skips resting particles, whose step would be divided by a length near zero; the negated
        // form also catches a NaN length.
        if (!(length >= 0.00001f))
        {
            i++;
            continue;
        }
        PhysicsQueryHit hit;
        // The position already includes the step, so the ray starts one step back. At y = -0.1
        // with velocity (0, -10, 0) and dt 0.02, it starts at y = 0.1 and runs 0.2 downwards.
        if (!PhysicsRaycast(Ray(position - step, step / length), length, m_CollidesWith.m_Bits, hit))
        {
            i++;
            continue;
        }
        Vector3f bounced = velocity * m_BounceFactor;
        // Mirrors the scaled velocity about the surface. Velocity (3, -4, 0) with factor 0.5 is
        // (1.5, -2, 0); the normal (0, 1, 0) turns it into (1.5, 2, 0).
        bounced = bounced - hit.normal * (2.0f * Dot(bounced, hit.normal));
        particle.velocity = local ? inverse * bounced : bounced;
        positions[i] = local ? inverse * (hit.point - origin) : hit.point;

        // Queued before the death test, so a particle that dies from this hit still reports it.
        if (m_SendCollisionMessage && hit.collider != nullptr)
            messages.push_back({selfID, hit.collider->GetGameObjectInstanceID()});

        particle.energy -= lossTicks;
        if (particle.energy <= 0 || SqrMagnitude(bounced) < minKill2)
        {
            // The last particle takes this one's place and is tested in this same pass.
            particles[i] = particles.back();
            positions[i] = positions.back();
            particles.pop_back();
            positions.pop_back();
            continue;
        }
        // Uses the converted position, so the bounds grow in the particles' own space.
        state.bounds.Encapsulate(positions[i]);
        i++;
    }

    // Handlers run scripts that may emit, clear or destroy particles, emitters and game
    // objects: only now that the loop holds no index into the arrays.
    for (const ParticleCollisionMessage& message : messages)
    {
        SendParticleCollision(message.particleObject, message.hitObject);
        SendParticleCollision(message.hitObject, message.particleObject);
    }
}
