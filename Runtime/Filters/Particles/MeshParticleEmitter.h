#pragma once
// Starts new particles on a mesh: on its vertices in order or at random, or at random points
// of the triangles of its first sub-mesh, optionally pushed out along the mesh normal. The
// game object's mesh filter hands its mesh over whenever it changes.
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

class MeshParticleEmitter : public ParticleEmitter
{
    DECLARE_OBJECT_CLASS(MeshParticleEmitter, ParticleEmitter, 87)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshParticleEmitter() = default;

    void ResetToDefaults() override;
    void InitParticles(Positions& positions, Particles& particles, const Vector3f& velocity,
                       const Matrix3x3f& rotation, int first) override;

    void SetMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    int GetVertexIndex() const { return m_VertexIndex; }

    bool m_InterpolateTriangles = false;
    bool m_Systematic = false;
    float m_MinNormalVelocity = 0.0f;
    float m_MaxNormalVelocity = 0.0f;

    // The generator all mesh emitters share.
    static ParticleRandom& GetRandom();

    // What one emission pass reads of the mesh and the transform, checked and prepared once.
    struct Pass;

private:
    void SetupParticleFromVertex(const Pass& pass, int vertex, Vector3f& position, ParticleState& particle);
    void SetupParticleFromTriangle(const Pass& pass, Vector3f& position, ParticleState& particle);
    void SetupParticleFromStrip(const Pass& pass, Vector3f& position, ParticleState& particle);
    // Barycentric weights (two draws), then FinishParticle with the weighted point and normal.
    void FinishFromTriangle(const Pass& pass, const UInt16* triangle, Vector3f& position, ParticleState& particle);
    // Position, velocity, colour and size from a point and normal of the mesh (local, before
    // the scale); the energy was drawn before.
    void FinishParticle(const Pass& pass, const Vector3f& point, const Vector3f& normal, Vector3f& position,
                        ParticleState& particle);

    // Next vertex of systematic emission; survives from frame to frame, not stored.
    SInt32 m_VertexIndex = 0;
    PPtr<Mesh> m_Mesh;
};
