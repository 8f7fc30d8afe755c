/*
 * Records where the transform has been and draws the recent positions as a ribbon. UpdateSceneNode
 * drops expired points, adds a new one at the front after enough movement, and decides on
 * visibility and self-destruction. Render copies the points, builds the strip for the current
 * camera and replaces the world bounds with those of the points drawn. Positions and times lie in
 * two parallel lists, newest first, which must grow and shrink together.
 */
#include "Runtime/Filters/Misc/TrailRenderer.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Pass.h"

IMPLEMENT_CLASS_HAS_INIT(TrailRenderer)
IMPLEMENT_OBJECT_SERIALIZE(TrailRenderer)

namespace
{
// The points of the trail being drawn, shared by every trail; its capacity stays.
std::vector<Vector3f>& PointScratch()
{
    static std::vector<Vector3f> scratch;
    return scratch;
}

void OnTrailTransformChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<TrailRenderer*>(receiver)->TransformChanged();
}

// The five keys, stored as a record of their own.
struct Gradient
{
    // Points at the owner's five colours, so a read writes straight into them and nothing is
    // copied back.
    ColorRGBA32* keys;
};
} // namespace

template <> struct SerializeTraits<Gradient>
{
    static constexpr bool kIsContinousMemory = false;
    static const char* GetTypeString(const Gradient* = nullptr) { return "Gradient"; }
    template <class TransferFunction> static void Transfer(Gradient& data, TransferFunction& transfer)
    {
        static const char* const kNames[5] = {"m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]"};
        for (int i = 0; i < 5; i++)
            transfer.Transfer(data.keys[i], kNames[i]);
    }
};

void TrailRenderer::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_TrailRenderer, kTransformChanged, &OnTrailTransformChanged, nullptr);
}

TrailRenderer::TrailRenderer()
{
    SetVisible(false);
}

TrailRenderer::~TrailRenderer() = default;

template <class TransferFunction> void TrailRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Time, "m_Time", kDebugPropertyMask);
    transfer.Transfer(m_LineParameters.startWidth, "m_StartWidth", kDebugPropertyMask);
    transfer.Transfer(m_LineParameters.endWidth, "m_EndWidth", kDebugPropertyMask);
    Gradient gradient{m_Colors};
    transfer.Transfer(gradient, "m_Colors", kDebugPropertyMask);
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    // m_Autodestruct has three states: 0 is off, 1 is on, and 2 is on with a trail that has
    // already been long enough to show. Only on or off is stored.
    bool autodestruct = m_Autodestruct != 0;
    transfer.Transfer(autodestruct, "m_Autodestruct");
    if constexpr (!std::is_same_v<TransferFunction, BinaryWriteTransfer> && !std::is_same_v<TransferFunction, ProxyTransfer>)
    {
        if (!autodestruct)
            m_Autodestruct = 0;
        else if (m_Autodestruct == 0)
            m_Autodestruct = 1;
    }
}

void TrailRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    for (int i = 0; i < 4; i++)
        m_Colors[i] = ColorRGBA32(255, 255, 255, 255);
    // The points run from newest to oldest, so the last key belongs to the tail, which fades out.
    m_Colors[4] = ColorRGBA32(255, 255, 255, 0);
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    // Makes the next update record a first point even if the transform stays still.
    m_Moved = true;
    m_PointPositions.clear();
    m_PointTimes.clear();
}

void TrailRenderer::SetTime(float time)
{
    m_Time = time;
    SetDirty();
}

void TrailRenderer::SetStartWidth(float width)
{
    m_LineParameters.startWidth = width;
    SetDirty();
}

void TrailRenderer::SetEndWidth(float width)
{
    m_LineParameters.endWidth = width;
    SetDirty();
}

void TrailRenderer::SetAutodestruct(bool value)
{
    m_Autodestruct = value ? 1 : 0;
    SetDirty();
}

AABB TrailRenderer::GetLocalAABB()
{
    Transform* transform = TransformOf(*this);
    if (transform == nullptr)
        return m_WorldBounds;
    // The bounds are kept in world space, so they are brought into the transform's frame by
    // undoing its position and rotation.
    return InverseTransformAABBByPositionRotation(m_WorldBounds, transform->GetRotation(), transform->GetPosition());
}

void TrailRenderer::UpdateSceneNode()
{
    Renderer::UpdateSceneNode();
    TimeManager* time = GetTimeManager();
    const float now = time != nullptr ? (float)time->GetCurTime() : 0.0f;
    // The oldest point is at the back, so the loop can stop at the first one still young enough.
    // With m_Time at 5, a point recorded at 2 goes once the time passes 7.
    while (!m_PointTimes.empty() && now > m_Time + m_PointTimes.back())
    {
        m_PointTimes.pop_back();
        m_PointPositions.pop_back();
    }

    if (m_Moved)
    {
        Transform* transform = TransformOf(*this);
        const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
        // Compares squares to avoid a root: a distance of 0.1 means a squared length above 0.01.
        // The empty check comes first because front() needs a point.
        if (m_PointPositions.empty() || SqrMagnitude(p - m_PointPositions.front()) >
                                            m_MinVertexDistance * m_MinVertexDistance)
        {
            m_PointPositions.push_front(p);
            m_PointTimes.push_front(now);
        }
        // The list cannot be empty here, as an empty one has just received p. The box only grows
        // in this step; Render later shrinks it to the points still drawn.
        MinMaxAABB box(m_WorldBounds);
        box.Encapsulate(m_PointPositions.front());
        m_WorldBounds = box.ToAABB();
    }
    UpdateNodeBounds();

    // A third point shows the trail and moves an autodestruct of 1 on to 2.
    if (m_PointPositions.size() > 2)
    {
        SetVisible(true);
        if (m_Autodestruct != 0)
            m_Autodestruct = 2;
    }
    else
    {
        // State 2 shows that the trail was once long enough and has since run out. A trail still
        // in state 1 has not reached three points, so its game object is kept.
        if (m_Autodestruct == 2 && IsPlayModeActive())
            DestroyObjectAfterDelay(GetGameObject(), -100.0f);
        SetVisible(false);
    }
    // Points expire with time even when nothing moves, so the next update is requested regardless
    // of movement.
    SetNeedsUpdate(true);
    m_Moved = false;
}

void TrailRenderer::Render(int)
{
    const int n = (int)m_PointPositions.size();
    if (n <= 1)
        return;
    GfxDevice* device = GetGfxDevice();
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (device == nullptr || camera == nullptr)
        return;

    std::vector<Vector3f>& points = PointScratch();
    // Works on a copy, so moving the head below leaves the recorded points alone. The check for n
    // above makes sure that index 0 exists.
    points.assign(m_PointPositions.begin(), m_PointPositions.end());
    // The head of the strip sits at the transform, between recorded points too.
    if (Transform* transform = TransformOf(*this))
        points[0] = transform->GetPosition();

    DynamicVBO& vbo = device->GetDynamicVBO();
    void* memory = nullptr;
    const UInt32 vertexCount = 2u * (UInt32)n;
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0, vertexCount, 0,
                      DynamicVBO::kDrawTriangleStrip, &memory, nullptr))
        return;
    MinMaxAABB box;
    m_LineParameters.outVertices = static_cast<LineVertex*>(memory);
    // Set keys take the place of the start and end colours in the line parameters.
    m_LineParameters.colorKeys = m_Colors;
    m_LineParameters.cameraMatrix = camera->GetWorldToCameraMatrix();
    m_LineParameters.outBounds = &box;
    BuildLineStrip(m_LineParameters, points.data(), n);
    // The chunk, the local box and the keys were lent for this one build, so no pointer to them is
    // kept.
    m_LineParameters.outVertices = nullptr;
    m_LineParameters.outBounds = nullptr;
    m_LineParameters.colorKeys = nullptr;
    vbo.ReleaseChunk(vertexCount, 0);

    // The box encloses only the centre points, while the ribbon reaches half its width to either
    // side. Adding the whole larger width leaves room: widths of 1 and 0.5 grow the box by 1 each
    // way, where the ribbon reaches 0.5.
    const float grow = std::max(m_LineParameters.startWidth, m_LineParameters.endWidth);
    m_WorldBounds = AABB(box.GetCenter(), box.GetExtent() + Vector3f(grow, grow, grow));

    device->LoadIdentityModelView();
    if (const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass())
        vbo.DrawChunk(pass->channels);
}
