#pragma once
// Draws the particles of the emitter on the same game object: one camera-space quad per
// particle (a square billboard or a quad stretched along the velocity), optionally a cell of
// a tiled texture picked by the remaining energy, written into the device's dynamic vertex
// buffer and drawn with the current pass. Visible exactly while the emitter has particles.
#include <vector>

#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Renderer.h"

class Camera;

enum ParticleRenderMode
{
    kParticleBillboard = 0,
    kParticleStretched = 1,
    kParticleSortedBillboard = 2,
    kParticleStretchedCameraFacing = 3,
};

struct UVAnimation
{
    int xTile = 1;
    int yTile = 1;
    float cycles = 1.0f;
};

// One corner of a particle quad as written into the vertex buffer.
struct ParticleVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(ParticleVertex) == 36, "particle vertices are 36 interleaved bytes");

class ParticleRenderer : public Renderer
{
    DECLARE_OBJECT_CLASS(ParticleRenderer, Renderer, 26)
    DECLARE_OBJECT_SERIALIZE()
public:
    ParticleRenderer();

    void ValidateAfterLoad() override;
    void ResetToDefaults() override;
    void Render(int subsetIndex) override;
    AABB GetWorldAABB() override;
    AABB GetLocalAABB() override;
    void UpdateSceneNode() override;
    bool UpdatesEveryFrame() const override { return true; }

    // The emitter's frame ends here: the renderer refreshes its scene node later this frame.
    void OnEmitterUpdated() { SetNeedsUpdate(true); }

    // The quads of all particles in camera space (4 vertices each), for a world-to-view
    // matrix, the camera's velocity in the particles' space, the size cap factor (particles
    // at depth z are at most factor x z wide) and the current mode and tiles. Sorted mode
    // reorders the arrays farthest first.
    void BuildQuads(ParticleEmitter::Positions& positions, ParticleEmitter::Particles& particles,
                    const ParticleEmitter::EmitterState& state, const Matrix4x4f& view,
                    const Vector3f& cameraVelocity, float sizeCapFactor, ParticleVertex* out);
    // Sorts both arrays by ascending depth along the view's z row (farthest first), keeping
    // the order of equal depths.
    static void SortByDepth(ParticleEmitter::Positions& positions, ParticleEmitter::Particles& particles,
                            const Matrix4x4f& view);

    // Plain fields; scripts set them without checks, drawing clamps what it cannot use.
    float m_CameraVelocityScale = 0.0f;
    int m_StretchParticles = kParticleBillboard;
    float m_LengthScale = 2.0f;
    float m_VelocityScale = 0.0f;
    float m_MaxParticleSize = 0.25f;
    UVAnimation m_UVAnimation;

private:
    ParticleEmitter* GetEmitter() const;
    AABB SimulationSpaceBounds(const ParticleEmitter& emitter);
};
