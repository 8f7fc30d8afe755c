/*
 * Turns an emitter's particles into camera-space quads, four vertices each, and draws them through
 * the device's dynamic vertex buffer. UpdateSceneNode shows the node only while particles exist
 * and refreshes its bounds from the emitter's state. Render builds one matrix from the particles'
 * own space to the camera, derives a size limit, fetches a buffer chunk and lets BuildQuads fill
 * it before drawing. In the sorted mode BuildQuads first calls SortByDepth, which reorders the
 * emitter's own arrays, so drawing changes their order. The sort's scratch buffers are shared by
 * all renderers, so two of them must not build quads at the same time.
 */
#include "Runtime/Filters/Particles/ParticleRenderer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Pass.h"

template <> struct SerializeTraits<UVAnimation>
{
    static constexpr bool kIsContinousMemory = false;
    // Three fields of four bytes each.
    static constexpr int kMinByteSize = 12;
    static const char* GetTypeString(const UVAnimation* = nullptr) { return "UVAnimation"; }
    template <class TransferFunction> static void Transfer(UVAnimation& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.xTile, "x Tile", kDebugPropertyMask);
        transfer.Transfer(data.yTile, "y Tile", kDebugPropertyMask);
        transfer.Transfer(data.cycles, "cycles", kDebugPropertyMask);
    }
};

IMPLEMENT_CLASS(ParticleRenderer)
IMPLEMENT_OBJECT_SERIALIZE(ParticleRenderer)

namespace
{
// Per draw, shared by every particle renderer: depths and the order of a sort.
std::vector<float>& DepthScratch()
{
    // Keeps its memory from draw to draw. It may be longer than the current particle count, so
    // entries past that count are stale.
    static std::vector<float> depths;
    return depths;
}

// The swap walk moves each particle one place per swap; past this many swaps per particle
// the frame's order is far from the last one and a sort is cheaper.
const size_t kSwapBudgetPerParticle = 8;

// Half the width of a stretched quad as a camera-space offset, added to both ends for one long
// side and subtracted for the other.
struct Corner2
{
    float x, y;
};

void WriteQuad(ParticleVertex* out, const Vector3f c[4], const ColorRGBA32& color, float uMin, float uMax, float vMin,
               float vMax)
{
    // Corners go round the quad, starting at the top left for a billboard, and v grows upwards. A
    // change of corner order must be made here and in BuildQuads together.
    const float u[4] = {uMin, uMax, uMax, uMin};
    const float v[4] = {vMax, vMax, vMin, vMin};
    for (int i = 0; i < 4; i++)
    {
        out[i].position = c[i];
        out[i].normal = Vector3f(0, 0, 1);
        out[i].color = color;
        out[i].u = u[i];
        out[i].v = v[i];
    }
}
} // namespace

ParticleRenderer::ParticleRenderer()
{
    // Hidden until UpdateSceneNode finds particles.
    SetVisible(false);
}

template <class TransferFunction> void ParticleRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles", kDebugPropertyMask);
    transfer.Transfer(m_LengthScale, "m_LengthScale", kDebugPropertyMask);
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // The first stored form kept only the number of animation frames across.
        if (!transfer.IsCurrentVersion())
        {
            // Such data has no "UV Animation" entry, so reading stops here, and the tile count
            // down and the cycles keep the values they had.
            transfer.Transfer(m_UVAnimation.xTile, "m_AnimatedTextureCount");
            return;
        }
    }
    transfer.Transfer(m_UVAnimation, "UV Animation");
}

void ParticleRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_CameraVelocityScale = 0.0f;
    m_StretchParticles = kParticleBillboard;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_UVAnimation = UVAnimation();
}

void ParticleRenderer::ValidateAfterLoad()
{
    Super::ValidateAfterLoad();
    // Written as a negated comparison so that NaN, for which every comparison is false, is also
    // replaced by 0.
    if (!(m_MaxParticleSize > 0.0f))
        m_MaxParticleSize = 0.0f;
    // BuildQuads divides by the tile counts, so neither may be below 1.
    if (!(m_UVAnimation.xTile > 1))
        m_UVAnimation.xTile = 1;
    if (!(m_UVAnimation.yTile > 1))
        m_UVAnimation.yTile = 1;
    if (!(m_UVAnimation.cycles > 0.0f))
        m_UVAnimation.cycles = 0.0f;
}

ParticleEmitter* ParticleRenderer::GetEmitter() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<ParticleEmitter>() : nullptr;
}

void ParticleRenderer::UpdateSceneNode()
{
    if (ParticleEmitter* emitter = GetEmitter())
    {
        // An emitter without particles hides the node and leaves its last bounds untouched.
        // Without any emitter the visibility is not changed either.
        const bool any = emitter->GetParticleCount() > 0;
        SetVisible(any);
        if (any)
            UpdateNodeBounds();
    }
    else
        SetNeedsUpdate(false);
    Renderer::UpdateSceneNode();
}

AABB ParticleRenderer::SimulationSpaceBounds(const ParticleEmitter& emitter)
{
    const ParticleEmitter::EmitterState& state = emitter.GetEmitterState();
    // The bounds cover particle centres only, so half the largest size is added on each side:
    // centres from 0 to 10 with size 2 give -1 to 11, stored as centre 5 and half-extent 6.
    const float h = state.maxParticleSize * 0.5f;
    const Vector3f min = state.bounds.m_Min - Vector3f(h, h, h);
    const Vector3f max = state.bounds.m_Max + Vector3f(h, h, h);
    return AABB((min + max) * 0.5f, (max - min) * 0.5f);
}

AABB ParticleRenderer::GetWorldAABB()
{
    ParticleEmitter* emitter = GetEmitter();
    if (emitter == nullptr)
        return AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    const AABB box = SimulationSpaceBounds(*emitter);
    Transform* transform = GetGameObject()->QueryComponent<Transform>();
    // World-space particles already have world bounds. For local ones only rotation and position
    // are applied, not the transform's scale.
    if (emitter->GetEmitterState().useWorldSpace || transform == nullptr)
        return box;
    return TransformAABBByPositionRotation(box, transform->GetRotation(), transform->GetPosition());
}

AABB ParticleRenderer::GetLocalAABB()
{
    ParticleEmitter* emitter = GetEmitter();
    if (emitter == nullptr)
        return AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    const AABB box = SimulationSpaceBounds(*emitter);
    Transform* transform = GetGameObject()->QueryComponent<Transform>();
    // The mirror case of GetWorldAABB: here it is the world-space box that has to be converted.
    if (!emitter->GetEmitterState().useWorldSpace || transform == nullptr)
        return box;
    return InverseTransformAABBByPositionRotation(box, transform->GetRotation(), transform->GetPosition());
}

void ParticleRenderer::SortByDepth(ParticleEmitter::Positions& positions, ParticleEmitter::Particles& particles,
                                   const Matrix4x4f& view)
{
    const size_t count = particles.size();
    std::vector<float>& d = DepthScratch();
    if (d.size() < count)
        d.assign(count, 0.0f);
    for (size_t i = 0; i < count; i++)
    {
        const Vector3f& p = positions[i];
        // Only the rotation part of the view's third row is used; the translation would add the
        // same amount to each depth and change no order. The camera looks along negative z, so
        // ascending depth puts the farthest particle first, as blending needs.
        d[i] = view.Get(2, 0) * p.x + view.Get(2, 1) * p.y + view.Get(2, 2) * p.z;
    }

    // Last frame's order is usually nearly right: walk it with swaps of neighbours, which
    // never exchange equal depths.
    size_t budget = count * kSwapBudgetPerParticle;
    // Depths 3, 1, 2 become 1, 3, 2, then 1, 2, 3, after which the walk steps back once, finds
    // that pair in order and runs to the end.
    size_t i = 0;
    while (i + 1 < count)
    {
        if (d[i] > d[i + 1])
        {
            // Leaves i before the last pair, which is how the test after the loop tells a walk cut
            // short from a finished one. For 100 particles that happens after 800 swaps.
            if (budget-- == 0)
                break;
            // The depth and both arrays move together, or the depths would no longer describe the
            // particles beside them.
            std::swap(d[i], d[i + 1]);
            std::swap(positions[i], positions[i + 1]);
            std::swap(particles[i], particles[i + 1]);
            // The smaller depth may also belong before its new left neighbour, so that pair is
            // checked again. At the front there is none, and the walk goes on to pair 1.
            i = i > 0 ? i - 1 : 1;
        }
        else
            i++;
    }
    if (i + 1 >= count)
        return;

    // Out of budget: a stable sort ends in the order the walk would have reached.
    static std::vector<UInt32> order;
    // Sorts indices rather than particles: order[k] becomes the old place of the particle that
    // belongs in slot k.
    order.resize(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](UInt32 a, UInt32 b) { return d[a] < d[b]; });
    static ParticleEmitter::Positions sortedPositions;
    static ParticleEmitter::Particles sortedParticles;
    sortedPositions.resize(count);
    sortedParticles.resize(count);
    for (size_t k = 0; k < count; k++)
    {
        // Gathered into separate buffers, because writing straight back would overwrite particles
        // not yet copied.
        sortedPositions[k] = positions[order[k]];
        sortedParticles[k] = particles[order[k]];
    }
    // The order is stored in the emitter's arrays, which gives next frame's walk a nearly sorted
    // start.
    std::copy(sortedPositions.begin(), sortedPositions.end(), positions.begin());
    std::copy(sortedParticles.begin(), sortedParticles.end(), particles.begin());
}

void ParticleRenderer::BuildQuads(ParticleEmitter::Positions& positions, ParticleEmitter::Particles& particles,
                                  const ParticleEmitter::EmitterState& state, const Matrix4x4f& view,
                                  const Vector3f& cameraVelocity, float sizeCapFactor, ParticleVertex* out)
{
    // Unknown modes draw as billboards.
    int mode = m_StretchParticles;
    if (mode < kParticleBillboard || mode > kParticleStretchedCameraFacing)
        mode = kParticleBillboard;
    if (mode == kParticleSortedBillboard)
        SortByDepth(positions, particles, view);

    // Tile counts below one (a script's) count as one.
    const int xTile = std::max(m_UVAnimation.xTile, 1);
    const int yTile = std::max(m_UVAnimation.yTile, 1);
    const bool animated = xTile > 1 || yTile > 1;
    const int frames = xTile * yTile;
    const float cycles = m_UVAnimation.cycles;
    // The frames shown over a whole life: 4 by 2 tiles and 3 cycles give 24. Multiplied and
    // limited in double, since a large cycle count would not fit an int.
    const int total = animated ? (int)std::max(std::min((double)cycles * frames, 2147483647.0), -2147483647.0) : 1;
    const float du = 1.0f / (float)xTile, dv = 1.0f / (float)yTile;
    // Without a positive life or cycle count the rate is undefined: the first cell shows.
    const double rate =
        state.maxEnergy > 0.0f && cycles > 0.0f ? (double)frames / ((state.maxEnergy / cycles) * 1026.0) : 0.0;

    const size_t count = particles.size();
    for (size_t i = 0; i < count; i++)
    {
        const Vector3f& P = positions[i];
        const ParticleEmitter::ParticleState& particle = particles[i];
        Vector3f c[4];
        const Vector3f A = view.MultiplyPoint3(P);
        if (mode == kParticleBillboard || mode == kParticleSortedBillboard)
        {
            // Both the factor and the z of a point in front of the camera are negative, so the
            // limit is positive and grows with distance.
            const float s = std::min(particle.size, sizeCapFactor * A.z);
            const float h = s * 0.5f;
            c[0] = Vector3f(A.x - h, A.y + h, A.z);
            c[1] = Vector3f(A.x + h, A.y + h, A.z);
            c[2] = Vector3f(A.x + h, A.y - h, A.z);
            c[3] = Vector3f(A.x - h, A.y - h, A.z);
        }
        else
        {
            // The stretch follows movement relative to the camera, as far as the scale says; a
            // scale of 0 leaves the particle's own velocity.
            const Vector3f relative = particle.velocity - cameraVelocity * m_CameraVelocityScale;
            const float squared = Dot(relative, relative);
            // Chosen so that relative * k has the length speed * m_VelocityScale + m_LengthScale *
            // size. Speed 4, scales 0.1 and 2 and size 0.5 give k = 0.35 and a length of 1.4. A
            // particle almost at rest gets 0, which avoids dividing by zero and puts both ends in
            // one place.
            const float k = squared > 0.00001f ? m_VelocityScale + m_LengthScale * particle.size / std::sqrt(squared)
                                               : 0.0f;
            Corner2 o;
            Vector3f B;
            if (mode == kParticleStretched)
            {
                B = view.MultiplyPoint3(P + relative * k);
                float dx = B.x - A.x, dy = B.y - A.y;
                float length = std::sqrt(dx * dx + dy * dy);
                // Seen end-on or at rest, the quad has no direction on screen; the x axis stands
                // in, so the division below is valid and the quad keeps its width.
                if (dx * dx + dy * dy < 0.00001f)
                {
                    dx = 1.0f;
                    dy = 0.0f;
                    length = 1.0f;
                }
                const float s = std::min(particle.size, sizeCapFactor * B.z);
                // The screen direction turned by 90 degrees, at half the width: a direction of (3,
                // 4) and size 2 give (-0.8, 0.6), which has length 1.
                o = Corner2{-dy / length * s * 0.5f, dx / length * s * 0.5f};
            }
            else
            {
                B = view.MultiplyPoint3(P - relative * k);
                const Vector3f d = A - B;
                // The x and y of the cross product of A, the line from the eye to the particle,
                // with the quad's long axis. It is perpendicular to both, which turns the flat
                // side towards the camera.
                float cx = A.y * d.z - A.z * d.y, cy = A.z * d.x - A.x * d.z;
                const float squaredC = cx * cx + cy * cy;
                // Zero when both ends coincide or the axis points straight at the eye; the offset
                // then stays zero and the quad has no width.
                if (squaredC != 0.0f)
                {
                    const float inverse = 1.0f / std::sqrt(squaredC);
                    cx *= inverse;
                    cy *= inverse;
                }
                const float s = std::min(particle.size, sizeCapFactor * B.z);
                o = Corner2{cx * s * 0.5f, cy * s * 0.5f};
            }
            // Corners 0 and 3 lie at the particle, 1 and 2 at the far end, so u runs along the
            // stretch.
            c[0] = Vector3f(A.x + o.x, A.y + o.y, A.z);
            c[1] = Vector3f(B.x + o.x, B.y + o.y, B.z);
            c[2] = Vector3f(B.x - o.x, B.y - o.y, B.z);
            c[3] = Vector3f(A.x - o.x, A.y - o.y, A.z);
        }

        float uMin = 0, uMax = 1, vMin = 0, vMax = 1;
        if (animated)
        {
            // Energy falls with age, so the ticks fall and the frame rises. With 8 cells, one
            // cycle and a maxEnergy of 3 s the rate is 8 / 3078: a new particle of 3073 units has
            // 7.99 ticks, cut to 7, and shows frame 8 - 7 - 1 = 0; near death it has 0 ticks and
            // shows frame 7.
            const double ticks = std::min((double)particle.energy * rate, 2147483647.0);
            const double ticksOrZero = ticks > 0.0 ? ticks : 0.0;
            const long long wide = (long long)total - (long long)ticksOrZero - 1;
            int frame = (int)std::max<long long>(0, std::min<long long>(wide, std::max(total, 1) - 1));
            // Zero ticks would otherwise select the last frame.
            if (rate <= 0.0)
                frame = 0;
            // Cells run left to right from the top row. With 4 by 2 tiles, frame 5 is row 1,
            // column 1: u from 0.25 to 0.5, v from 0 to 0.5. In later cycles the row passes yTile
            // and v drops below 0, which shows the same cells again if the texture repeats.
            const int row = frame / xTile;
            const int column = frame - row * xTile;
            uMin = (float)column * du;
            uMax = uMin + du;
            vMin = (1.0f - dv) - (float)row * dv;
            vMax = vMin + dv;
        }
        WriteQuad(out + 4 * i, c, particle.color, uMin, uMax, vMin, vMax);
    }
}

void ParticleRenderer::Render(int)
{
    ParticleEmitter* emitter = GetEmitter();
    if (emitter == nullptr || emitter->GetParticleCount() == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (device == nullptr || camera == nullptr)
        return;

    const ParticleEmitter::EmitterState& state = emitter->GetEmitterState();
    Matrix4x4f view = camera->GetWorldToCameraMatrix();
    Vector3f cameraVelocity = camera->GetVelocity();
    Transform* transform = GetGameObject()->QueryComponent<Transform>();
    // Local particles need the transform put in front of the view. The camera's velocity is turned
    // the same way, because BuildQuads subtracts it from the particles' velocities.
    if (!state.useWorldSpace && transform != nullptr)
    {
        Matrix4x4f local;
        MultiplyMatrices4x4(view, transform->GetWorldTRMatrix(), local);
        view = local;
        cameraVelocity = transform->InverseTransformDirection(cameraVelocity);
    }
    // Negative to match the negative z in front of the camera. In perspective, a far plane 200
    // wide at distance 100 and a maximum of 0.25 give -0.5: at z = -10 the limit is 5, a quarter
    // of the 20 units visible there.
    float sizeCap = -camera->GetFarPlaneWorldWidth() * m_MaxParticleSize;
    if (!camera->GetOrthographic())
        sizeCap /= camera->GetFar();

    const UInt32 vertexCount = 4u * (UInt32)emitter->GetParticleCount();
    DynamicVBO& vbo = device->GetDynamicVBO();
    void* memory = nullptr;
    // The channels requested must match the fields WriteQuad fills. If no chunk is to be had,
    // nothing is drawn or sorted this time.
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskNormal | kVertexChannelMaskColor |
                          kVertexChannelMaskTexCoord0,
                      vertexCount, 0, DynamicVBO::kDrawQuads, &memory, nullptr))
        return;
    BuildQuads(emitter->GetPositionsForWriting(), emitter->GetParticlesForWriting(), state, view, cameraVelocity,
               sizeCap, static_cast<ParticleVertex*>(memory));
    vbo.ReleaseChunk(vertexCount, 0);
    // The vertices are already in camera space, so any other model-view matrix would transform
    // them a second time.
    device->LoadIdentityModelView();
    if (const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass())
        vbo.DrawChunk(pass->channels);
}
