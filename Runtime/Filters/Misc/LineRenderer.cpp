/*
 * Keeps a list of points with widths and colours, and at each draw turns them into a strip for the
 * current camera. Script calls change the stored points or settings and mark what has to follow:
 * the object as changed, the bounds as stale, the scene node as due for an update. UpdateSceneNode
 * then refreshes the bounds, while Render reads the points afresh and hands them to
 * BuildLineStrip. Fewer than two points make no strip, so visibility follows the point count on
 * load and on resizing.
 */
#include "Runtime/Filters/Misc/LineRenderer.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Utilities/LogAssert.h"

// Only the widths and the two colours are stored; the rest is set at each draw.
template <> struct SerializeTraits<LineParameters>
{
    static constexpr bool kIsContinousMemory = false;
    // Two floats and two colours of four bytes each: 8 + 8 = 16.
    static constexpr int kMinByteSize = 16;
    static const char* GetTypeString(const LineParameters* = nullptr) { return "LineParameters"; }
    template <class TransferFunction> static void Transfer(LineParameters& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.startWidth, "startWidth", kDebugPropertyMask);
        transfer.Transfer(data.endWidth, "endWidth", kDebugPropertyMask);
        transfer.Transfer(data.m_StartColor, "m_StartColor", kDebugPropertyMask);
        transfer.Transfer(data.m_EndColor, "m_EndColor", kDebugPropertyMask);
    }
};

IMPLEMENT_CLASS_HAS_INIT(LineRenderer)
IMPLEMENT_OBJECT_SERIALIZE(LineRenderer)

namespace
{
const ColorRGBA32 kWhite(255, 255, 255, 255);

// The world points of the line being drawn, shared by every line renderer; its capacity stays
// from draw to draw.
std::vector<Vector3f>& WorldPointScratch()
{
    // Render clears and refills this list before reading it, so no point carries over from one
    // line to the next.
    static std::vector<Vector3f> scratch;
    return scratch;
}

} // namespace

void LineRenderer::InitializeClass()
{
    // Data stored under m_WorldSpace is still read into m_UseWorldSpace.
    RegisterAllowedFieldRename("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
}

LineRenderer::LineRenderer()
{
    // A new line has no points yet, so it stays hidden until defaults, loading or SetVertexCount
    // give it two.
    SetVisible(false);
}

LineRenderer::~LineRenderer() = default;

template <class TransferFunction> void LineRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Positions, "m_Positions", kDebugPropertyMask);
    transfer.Transfer(m_Parameters, "m_Parameters", kDebugPropertyMask);
    transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
}

void LineRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_UseWorldSpace = true;
    // Two points are the fewest that make a strip, which is why the line can be shown straight
    // away below.
    m_Positions.assign({Vector3f(0, 0, 0), Vector3f(0, 0, 1)});
    m_Parameters.m_StartColor = kWhite;
    m_Parameters.m_EndColor = kWhite;
    SetVisible(true);
}

void LineRenderer::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    SetVisible(m_Positions.size() >= 2);
    if (mode == 0)
        m_GeometryDirty = true;
}

// ---- script calls ----

void LineRenderer::SetPosition(int index, const Vector3f& position)
{
    SetDirty();
    m_GeometryDirty = true;
    SetNeedsUpdate(true);
    if (index < 0 || index >= (int)m_Positions.size())
    {
        ReportLogEntry("LineRenderer.SetPosition index out of bounds!", 0, "Runtime/Filters/Misc/LineRenderer", 52,
                       kLogError, this);
        return;
    }
    m_Positions[(size_t)index] = position;
}

void LineRenderer::SetVertexCount(int count)
{
    m_GeometryDirty = true;
    SetNeedsUpdate(true);
    // A count is a list size: a negative one would become an enormous allocation.
    m_Positions.resize(count > 0 ? (size_t)count : 0u, Vector3f(0, 0, 0));
    // Growing adds points at the origin and shrinking drops them from the end, so the count may
    // cross two either way: going from 3 to 1 hides the line, going back to 2 shows it.
    SetVisible(m_Positions.size() >= 2);
    SetDirty();
}

void LineRenderer::SetUseWorldSpace(bool useWorldSpace)
{
    // The stored points are not converted: the same numbers are read in the other space from now
    // on, which moves the bounds as well.
    m_UseWorldSpace = useWorldSpace;
    SetDirty();
    m_GeometryDirty = true;
    SetNeedsUpdate(true);
}

void LineRenderer::SetWidth(float start, float end)
{
    m_Parameters.startWidth = start;
    m_Parameters.endWidth = end;
    m_GeometryDirty = true;
    SetDirty();
}

void LineRenderer::SetColors(const ColorRGBA& start, const ColorRGBA& end)
{
    // Colours do not affect the bounds, so the geometry flag stays as it is.
    m_Parameters.m_StartColor = ColorRGBA32(start);
    m_Parameters.m_EndColor = ColorRGBA32(end);
    SetDirty();
}

// ---- drawing ----

void LineRenderer::Render(int)
{
    const int n = (int)m_Positions.size();
    if (n < 2)
        return;
    GfxDevice* device = GetGfxDevice();
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (device == nullptr || camera == nullptr)
        return;

    std::vector<Vector3f>& points = WorldPointScratch();
    points.clear();
    points.reserve((size_t)n);
    // A null transform here means the points are taken as they are, either because they are world
    // positions or because there is no transform to apply.
    Transform* transform = m_UseWorldSpace ? nullptr : TransformOf(*this);
    if (transform == nullptr)
        points.insert(points.end(), m_Positions.begin(), m_Positions.end());
    else
        for (const Vector3f& p : m_Positions)
            points.push_back(transform->TransformPoint(p));

    // Two vertices a point: a line longer than the buffer's largest chunk is refused there.
    DynamicVBO& vbo = device->GetDynamicVBO();
    void* memory = nullptr;
    // Three points need 6 vertices, 144 bytes at 24 bytes each.
    const UInt32 vertexCount = 2u * (UInt32)n;
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0, vertexCount, 0,
                      DynamicVBO::kDrawTriangleStrip, &memory, nullptr))
        return;
    // BuildLineStrip extends whatever box it is given, so it needs a real one; the result is
    // dropped because the bounds come from BoundsOfPoints.
    MinMaxAABB unused(Vector3f::zero, Vector3f::zero);
    m_Parameters.outVertices = static_cast<LineVertex*>(memory);
    m_Parameters.outBounds = &unused;
    m_Parameters.cameraMatrix = camera->GetWorldToCameraMatrix();
    BuildLineStrip(m_Parameters, points.data(), n);
    // Both pointers were good for this draw only: one leads into the chunk about to be released,
    // the other to a local variable.
    m_Parameters.outVertices = nullptr;
    m_Parameters.outBounds = nullptr;

    vbo.ReleaseChunk(vertexCount, 0);
    device->LoadIdentityModelView();
    if (const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass())
        vbo.DrawChunk(pass->channels);
}

// Transforms each point before boxing it, which gives a tighter box than transforming a finished
// box would. With pointsInFrame set, toFrame is not used.
AABB LineRenderer::BoundsOfPoints(bool pointsInFrame, const Matrix4x4f& toFrame) const
{
    MinMaxAABB box;
    for (const Vector3f& p : m_Positions)
        box.Encapsulate(pointsInFrame ? p : toFrame.MultiplyPoint3(p));
    return AABB(box.GetCenter(), box.GetExtent());
}

AABB LineRenderer::GetLocalAABB()
{
    // Only world points need the transform here; local ones are already in the wanted frame.
    // GetWorldAABB makes the opposite choice.
    Transform* transform = m_UseWorldSpace ? TransformOf(*this) : nullptr;
    return BoundsOfPoints(transform == nullptr, transform != nullptr ? transform->GetWorldToLocalMatrix()
                                                                     : Matrix4x4f(Matrix4x4f::kIdentity));
}

AABB LineRenderer::GetWorldAABB()
{
    Transform* transform = m_UseWorldSpace ? nullptr : TransformOf(*this);
    return BoundsOfPoints(transform == nullptr, transform != nullptr ? transform->GetLocalToWorldMatrix()
                                                                     : Matrix4x4f(Matrix4x4f::kIdentity));
}

void LineRenderer::UpdateSceneNode()
{
    Renderer::UpdateSceneNode();
    // Clearing the flag after the refresh lets later updates skip it until a point, the space or a
    // width changes.
    if (m_GeometryDirty)
    {
        UpdateNodeBounds();
        m_GeometryDirty = false;
    }
}
