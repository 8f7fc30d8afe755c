/*
 * Places newly emitted particles on a mesh. InitParticles resolves the mesh, checks the index data
 * of sub-mesh 0 and gathers pointers, matrices and the frame time in a Pass on its stack. It then
 * sends the new entries down one of three routes: vertices in turn, random triangles, or random
 * vertices. Each route draws the energy first and ends in FinishParticle, which turns a mesh point
 * and normal into position, velocity, colour and size. The draws come from one shared generator,
 * so adding or moving a draw changes the particles that follow.
 */
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(MeshParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(MeshParticleEmitter)

struct MeshParticleEmitter::Pass
{
    // Borrowed from the mesh, like the other pointers here, so a Pass must not outlive the
    // InitParticles call that fills it.
    const Vector3f* vertices = nullptr;
    // Null when the mesh has no normals.
    const Tangent* tangents = nullptr;
    // Points at the first index of sub-mesh 0, not at the start of the whole buffer.
    const UInt16* indices = nullptr;
    int indexCount = 0;
    int vertexCount = 0;
    // Triangles of a list; in a strip the first position holding a whole triangle (0 for none).
    int triangleCount = 0;
    int firstStripTriangle = 0;
    bool isStrip = false;
    Matrix3x3f scale;
    Matrix3x3f normalMatrix;
    Matrix3x3f rotation;
    Vector3f velocity;
    float deltaTime = 0.0f;
};

namespace
{
// A strip redraw that keeps landing past the last whole triangle gives up after this many
// draws and takes the first one: a strip with a single triangle at its start would otherwise
// spin for thousands of draws per particle.
const int kMaxStripRedraws = 16;

// k is the position of the triangle's last index, so it must be at least 2. Strips repeat an index
// to jump between separate pieces, and the triangles this creates have no area to emit from.
bool IsDegenerate(const UInt16* indices, int k)
{
    const UInt16 a = indices[k - 2], b = indices[k - 1], c = indices[k];
    return a == b || b == c || a == c;
}

// A zero vector comes back unchanged instead of being divided by zero. That happens for a zero
// normal or when blended normals cancel out.
Vector3f Normalized(const Vector3f& n)
{
    const float squared = Dot(n, n);
    return squared != 0.0f ? n * (1.0f / std::sqrt(squared)) : n;
}
} // namespace

ParticleRandom& MeshParticleEmitter::GetRandom()
{
    static ParticleRandom random(1);
    return random;
}

template <class TransferFunction> void MeshParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    transfer.Transfer(m_Mesh, "m_Mesh");
}

void MeshParticleEmitter::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

// The systematic vertex position is kept here; InitParticles restarts it at 0 when it does not fit
// the new mesh.
void MeshParticleEmitter::SetMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    SetDirty();
}

// Both arrays must already contain the new entries: those from first to the end are filled in
// place, and older ones are left alone. The emitter bounds are widened by each new position, not
// rebuilt.
void MeshParticleEmitter::InitParticles(Positions& positions, Particles& particles, const Vector3f& velocity,
                                        const Matrix3x3f& rotation, int first)
{
    // Entries the pass cannot place are taken back rather than left as live particles with
    // whatever the arrays held.
    auto giveBack = [&]() {
        positions.resize((size_t)first);
        particles.resize((size_t)first);
    };

    // A missing or empty mesh ends the pass silently, ahead of the index format check that logs an
    // error.
    Mesh* mesh = m_Mesh.Resolve();
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0 || mesh->GetSubMesh(0).indexCount == 0)
        return giveBack();
    if (!mesh->Uses16BitIndices())
    {
        ReportLogEntry("Mesh particle emitter requires 16 bit index buffers. Please use a mesh with fewer vertices.", 0,
                       "Runtime/Filters/Particles/MeshParticleEmitter", 41, kLogError, this);
        return giveBack();
    }

    Pass pass;
    const SubMesh& subMesh = mesh->GetSubMesh(0);
    pass.vertexCount = mesh->GetVertexCount();
    pass.vertices = mesh->GetVertices().data();
    // Tangents are looked up with vertex indices, so an array of another length is treated as
    // absent. Normals are then zero and the normal velocity adds nothing.
    if (!mesh->GetTangentSpace().empty() && (int)mesh->GetTangentSpace().size() == pass.vertexCount)
        pass.tangents = mesh->GetTangentSpace().data();
    pass.indexCount = (int)subMesh.indexCount;
    pass.isStrip = subMesh.isTriStrip != 0;

    // Indices are checked once here so that the per-particle code can trust them.
    const size_t bufferBytes = mesh->GetIndexBuffer().size();
    // Each index takes two bytes: 6 indices starting at byte 12 need a buffer of at least 24
    // bytes. This has to pass before the loop below reads them.
    if ((size_t)subMesh.firstByte + (size_t)subMesh.indexCount * 2 > bufferBytes)
        return giveBack();
    pass.indices = reinterpret_cast<const UInt16*>(mesh->GetSubMeshIndexData(0));
    for (int i = 0; i < pass.indexCount; i++)
        if (pass.indices[i] >= pass.vertexCount)
            return giveBack();

    TimeManager* time = GetTimeManager();
    pass.deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
    pass.rotation = rotation;
    pass.velocity = velocity;
    Matrix4x4f scale;
    scale.SetIdentity();
    if (GameObject* gameObject = GetGameObject())
        if (Transform* transform = gameObject->QueryComponent<Transform>())
            transform->BuildWorldScaleMatrix(scale);
    pass.scale = Matrix3x3f(scale);
    // The inverse transpose of rotation times scale keeps normals perpendicular to the surface
    // under uneven scaling. With a scale of (2, 1, 1) points are stretched in x while the x part
    // of a normal is halved; FinishParticle restores the length.
    pass.normalMatrix = rotation;
    pass.normalMatrix *= pass.scale;
    pass.normalMatrix.InverseTransposeInPlace();

    MinMaxAABB& bounds = GetEmitterState().bounds;
    const size_t end = particles.size();
    // Systematic emission wins when both flags are set. With 4 vertices and the saved index at 3,
    // three new particles take vertices 3, 0 and 1, and the next pass goes on from 2.
    if (m_Systematic)
    {
        if (pass.vertexCount == 0)
            return giveBack();
        if (m_VertexIndex >= pass.vertexCount || m_VertexIndex < 0)
            m_VertexIndex = 0;
        for (size_t i = (size_t)first; i < end; i++)
        {
            SetupParticleFromVertex(pass, m_VertexIndex, positions[i], particles[i]);
            bounds.Encapsulate(positions[i]);
            if (++m_VertexIndex == pass.vertexCount)
                m_VertexIndex = 0;
        }
    }
    else if (m_InterpolateTriangles)
    {
        if (pass.isStrip)
        {
            // A triangle's last index is at position 2 or later, which leaves 0 free to mean that
            // none was found.
            for (int k = 2; k < pass.indexCount && pass.firstStripTriangle == 0; k++)
                if (!IsDegenerate(pass.indices, k))
                    pass.firstStripTriangle = k;
            // Fewer than three indices, or every triangle degenerate: nothing to emit from.
            if (pass.firstStripTriangle == 0)
                return giveBack();
        }
        else
        {
            // The smaller count keeps 3 * k + 2 inside the checked indices: 10 indices allow at
            // most 3 triangles, whatever the sub-mesh states.
            pass.triangleCount = std::min((int)subMesh.triangleCount, pass.indexCount / 3);
            if (pass.triangleCount <= 0)
                return giveBack();
        }
        for (size_t i = (size_t)first; i < end; i++)
        {
            if (pass.isStrip)
                SetupParticleFromStrip(pass, positions[i], particles[i]);
            else
                SetupParticleFromTriangle(pass, positions[i], particles[i]);
            bounds.Encapsulate(positions[i]);
        }
    }
    else
    {
        if (pass.vertexCount == 0)
            return giveBack();
        for (size_t i = (size_t)first; i < end; i++)
        {
            const int vertex = GetRandom().Index(pass.vertexCount);
            SetupParticleFromVertex(pass, vertex, positions[i], particles[i]);
            bounds.Encapsulate(positions[i]);
        }
    }
}

void MeshParticleEmitter::SetupParticleFromVertex(const Pass& pass, int vertex, Vector3f& position,
                                                  ParticleState& particle)
{
    ParticleRandom& random = GetRandom();
    particle.energy = EmittedParticleEnergy(random.Range(minEnergy, maxEnergy) + pass.deltaTime);
    const Vector3f normal = pass.tangents != nullptr ? pass.tangents[vertex].normal : Vector3f(0, 0, 0);
    FinishParticle(pass, pass.vertices[vertex], normal, position, particle);
}

void MeshParticleEmitter::SetupParticleFromTriangle(const Pass& pass, Vector3f& position, ParticleState& particle)
{
    ParticleRandom& random = GetRandom();
    particle.energy = EmittedParticleEnergy(random.Range(minEnergy, maxEnergy) + pass.deltaTime);
    const int k = random.Index(pass.triangleCount);
    FinishFromTriangle(pass, pass.indices + 3 * k, position, particle);
}

// Picks a triangle by the position of its last index. A whole triangle on the first draw is used
// directly; otherwise the search below runs. Whole triangles that follow degenerate ones are
// therefore chosen more often. InitParticles must have set firstStripTriangle, the fallback that
// guarantees a usable result.
void MeshParticleEmitter::SetupParticleFromStrip(const Pass& pass, Vector3f& position, ParticleState& particle)
{
    ParticleRandom& random = GetRandom();
    particle.energy = EmittedParticleEnergy(random.Range(minEnergy, maxEnergy) + pass.deltaTime);
    // n indices hold n - 2 overlapping triangles: with 6 indices there are 4, whose last indices
    // are at positions 2 to 5.
    const int positions = pass.indexCount - 2;
    int k = random.Index(positions) + 2;
    if (IsDegenerate(pass.indices, k))
    {
        // A new draw, walking forward from it to the first whole triangle.
        int found = 0;
        for (int draw = 0; draw < kMaxStripRedraws && found == 0; draw++)
        {
            for (int at = random.Index(positions) + 2; at < pass.indexCount; at++)
                if (!IsDegenerate(pass.indices, at))
                {
                    found = at;
                    break;
                }
        }
        k = found != 0 ? found : pass.firstStripTriangle;
    }
    // Step back from the last index to the first, since FinishFromTriangle reads three indices
    // forward.
    FinishFromTriangle(pass, pass.indices + (k - 2), position, particle);
}

void MeshParticleEmitter::FinishFromTriangle(const Pass& pass, const UInt16* t, Vector3f& position,
                                             ParticleState& particle)
{
    ParticleRandom& random = GetRandom();
    float b0 = random.GetFloat(), b1 = random.GetFloat();
    // Two free weights cover a square, half of which lies outside the triangle. Mirroring that
    // half back keeps the spread even without a new draw: 0.8 and 0.7 become 0.2 and 0.3, leaving
    // 0.5 for the third corner.
    if (b0 + b1 > 1.0f)
    {
        b0 = 1.0f - b0;
        b1 = 1.0f - b1;
    }
    const float b2 = 1.0f - b0 - b1;
    const Vector3f point = pass.vertices[t[0]] * b0 + pass.vertices[t[1]] * b1 + pass.vertices[t[2]] * b2;
    Vector3f normal(0, 0, 0);
    if (pass.tangents != nullptr)
        normal = pass.tangents[t[0]].normal * b0 + pass.tangents[t[1]].normal * b1 + pass.tangents[t[2]].normal * b2;
    FinishParticle(pass, point, normal, position, particle);
}

void MeshParticleEmitter::FinishParticle(const Pass& pass, const Vector3f& point, const Vector3f& normal,
                                         Vector3f& position, ParticleState& particle)
{
    ParticleRandom& random = GetRandom();
    const Vector3f p = pass.scale.MultiplyVector3(point);
    // Scaling and blending change a normal's length, so it is made unit length again; otherwise
    // the velocity range below would not be a speed.
    const Vector3f n = pass.tangents != nullptr ? Normalized(pass.normalMatrix.MultiplyVector3(normal)) : normal;

    // Spreads the start over the frame: a random point on the emitter's path plus a random part of
    // the frame's travel, so a fast emitter leaves no clumps. The scaled mesh point is rotated but
    // not translated, as the emitter positions supply the translation.
    position = m_PrevEmitterPos + pass.velocity * random.Range(0.0f, pass.deltaTime) +
               (m_EmitterPos - m_PrevEmitterPos) * random.GetFloat() + pass.rotation.MultiplyVector3(p);
    // The normal was already rotated by normalMatrix, so it is added as it is, while the random
    // velocity below still needs the rotation.
    particle.velocity = pass.velocity + n * random.Range(m_MinNormalVelocity, m_MaxNormalVelocity);
    particle.velocity += pass.rotation.MultiplyVector3(RandomParticleVelocity(random, rndVelocity));
    particle.color = ColorRGBA32(255, 255, 255, 255);
    particle.size = random.Range(minSize, maxSize);
}
