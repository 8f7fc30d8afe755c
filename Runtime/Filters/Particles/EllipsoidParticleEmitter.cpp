#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"

#include <cmath>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(EllipsoidParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(EllipsoidParticleEmitter)

namespace
{
// The direction divided by its length, or zero when the length is not above 0.00001.
Vector3f DivideOrZero(const Vector3f& direction, float length)
{
    return length > 0.00001f ? direction / length : Vector3f(0, 0, 0);
}
} // namespace

ParticleRandom& EllipsoidParticleEmitter::GetRandom()
{
    static ParticleRandom random(1);
    return random;
}

template <class TransferFunction> void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid", kDebugPropertyMask);
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}

void EllipsoidParticleEmitter::InitParticles(Positions& positions, Particles& particles, const Vector3f& velocity,
                                             const Matrix3x3f& rotation, int first)
{
    TimeManager* time = GetTimeManager();
    const float deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
    MinMaxAABB& bounds = GetEmitterState().bounds;
    for (size_t i = (size_t)first; i < particles.size(); i++)
    {
        SetupParticle(positions[i], particles[i], velocity, rotation, deltaTime);
        bounds.Encapsulate(positions[i]);
    }
}

void EllipsoidParticleEmitter::SetupParticle(Vector3f& position, ParticleState& particle, const Vector3f& velocity,
                                             const Matrix3x3f& rotation, float deltaTime)
{
    ParticleRandom& random = GetRandom();
    particle.energy = EmittedParticleEnergy(random.Range(minEnergy, maxEnergy) + deltaTime);

    // As if emitted at a random moment of the frame, somewhere along the emitter's path.
    position = m_PrevEmitterPos + velocity * random.Range(0.0f, deltaTime) +
               (m_EmitterPos - m_PrevEmitterPos) * random.GetFloat();

    const float z = random.Range(-1.0f, 1.0f);
    const float angle = random.Range(0.0f, kParticleTwoPi);
    const float radius = ParticleCubeRoot(random.Range(m_MinEmitterRange, 1.0f));
    const Vector3f p = SpherePoint(z, angle, radius, m_Ellipsoid);
    position += rotation.MultiplyVector3(p);

    particle.velocity = velocity + rotation.MultiplyVector3(RandomParticleVelocity(random, rndVelocity));

    // Relative to the emission point: around the local y axis, around the local z axis, and
    // away from the centre. All three are perpendicular to the radial direction but the last.
    const float X = p.x, Y = p.y, Z = p.z;
    const Vector3f aroundY = DivideOrZero(Vector3f(Z, 0, -X), std::sqrt(Z * Z + X * X));
    const Vector3f aroundZ = DivideOrZero(Vector3f(-Y, X, 0), std::sqrt(X * X + Y * Y));
    const Vector3f outward = DivideOrZero(p, std::sqrt(X * X + Y * Y + Z * Z));
    particle.velocity += rotation.MultiplyVector3(aroundY * tangentVelocity.x);
    particle.velocity += rotation.MultiplyVector3(aroundZ * tangentVelocity.y);
    particle.velocity += rotation.MultiplyVector3(outward * tangentVelocity.z);

    particle.color = ColorRGBA32(255, 255, 255, 255);
    particle.size = random.Range(minSize, maxSize);
}
