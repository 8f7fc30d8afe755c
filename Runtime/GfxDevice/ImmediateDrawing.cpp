/*
 * Prepares projections and viewports for drawing in unit or pixel coordinates, draws a unit quad
 * and the sub-meshes of a VBO, and converts points between screen and world space. Matrices and
 * viewports are set on the device passed in, so a LoadOrthoMatrix or LoadPixelMatrix call comes
 * before the drawing that relies on it. The current viewport, the window rectangle and whether a
 * render texture is active come from the DrawTargetQueries table; they decide the half-pixel
 * shifts and the flip to GL's bottom-up rows.
 */
#include "Runtime/GfxDevice/ImmediateDrawing.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{

// The depth range includes 0, where DrawUnitQuad places its corners.
const float kOrthoNear = -1.0f;
const float kOrthoFar = 100.0f;

struct Vector4
{
    float x, y, z, w;
};

// The matrix is column-major: m[12] to m[14] hold the translation, which takes effect when w is 1.
Vector4 Transform(const Matrix4x4f& m, float x, float y, float z, float w)
{
    return {m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
            m[2] * x + m[6] * y + m[10] * z + m[14] * w, m[3] * x + m[7] * y + m[11] * z + m[15] * w};
}

// The camera looks down its negative z axis.
Vector3f CameraForward(const Matrix4x4f& cameraMatrix)
{
    return -cameraMatrix.GetAxisZ();
}
} // namespace

DrawTargetQueries GetDefaultDrawTargetQueries()
{
    DrawTargetQueries table;
    ZORVA_DRAW_TARGET_QUERIES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(DrawTargetQueries)

int RoundToIntAwayFromZero(float value)
{
    // Scripts hand over any float: NaN counts as 0, and what an int cannot hold stops at its
    // ends (converting such a float is undefined).
    if (std::isnan(value))
        return 0;
    // The largest float below 2^31, which is 2^31 - 128. The value itself already goes to INT_MAX,
    // so the additions further down stay within an int.
    const float kLargestBelowTwoTo31 = 2147483520.0f;
    if (value >= kLargestBelowTwoTo31)
        return INT_MAX;
    if (value <= -kLargestBelowTwoTo31)
        return INT_MIN;
    // The cast cuts toward zero, so half is added to the magnitude and the sign put back: 2.5
    // becomes 3, -2.5 becomes -3 and -0.4 becomes 0.
    return value >= 0.0f ? static_cast<int>(value + 0.5f) : -static_cast<int>(0.5f - value);
}

// Maps 0..1 in both directions to the viewport, which is what DrawUnitQuad draws. With a
// half-texel device and a 200 x 100 viewport the bounds shift by 0.0025 and 0.005; on the window
// the vertical shift is negative, so bottom is -0.005 and top 0.995.
void LoadOrthoMatrix(GfxDevice& device)
{
    float left = 0.0f, right = 1.0f, bottom = 0.0f, top = 1.0f;
    if (device.m_UsesHalfTexelOffset)
    {
        const DrawTargetQueries& queries = GetDrawTargetQueries();
        Rectf viewport;
        if (!queries.getCurrentCameraPixelViewport(viewport))
            viewport = Rectf();
        // A size of 0.1 or less, as with no camera viewport, gives no shift and avoids a division
        // by zero.
        const float ox = viewport.width > 0.1f ? 0.5f / viewport.width : 0.0f;
        float oy = viewport.height > 0.1f ? 0.5f / viewport.height : 0.0f;
        if (!queries.isRenderTextureActive())
            oy = -oy;
        left += ox;
        right += ox;
        bottom += oy;
        top += oy;
    }
    Matrix4x4f projection;
    projection.SetOrtho(left, right, bottom, top, kOrthoNear, kOrthoFar);
    device.SetProjectionMatrix(projection.GetPtr());
    device.LoadIdentityModelView();
}

// Texture coordinates equal the positions. Each is set before its vertex, because in immediate
// mode a vertex takes the coordinates current at that moment.
void DrawUnitQuad(GfxDevice& device)
{
    device.ImmediateBegin(kPrimitiveQuads);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
    {
        device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
        device.ImmediateVertex(c[0], c[1], 0.0f);
    }
    device.ImmediateEnd();
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentity, bool flip)
{
    Matrix4x4f projection;
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, kOrthoNear, kOrthoFar);
    // Edits the matrix in place, so it must run before the projection goes to the device.
    ApplyHalfPixelOffset(device, flip, projection);
    device.SetProjectionMatrix(projection.GetPtr());
    if (setIdentity)
        device.LoadIdentityModelView();
}

// Without a current camera viewport both matrices stay as they were.
void LoadPixelMatrixOfCurrentCamera(GfxDevice& device)
{
    Rectf viewport;
    if (GetDrawTargetQueries().getCurrentCameraPixelViewport(viewport))
        LoadPixelMatrix(viewport, device, true, true);
}

// The edges may be given in either order: bottom 480 and top 0 make a height of -480, and y then
// grows downward.
void LoadPixelMatrix(float left, float right, float bottom, float top, GfxDevice& device)
{
    LoadPixelMatrix(Rectf(left, bottom, right - left, top - bottom), device, true, true);
}

void ApplyHalfPixelOffset(const GfxDevice& device, bool flip, Matrix4x4f& projection)
{
    if (!device.m_UsesHalfTexelOffset)
        return;
    float b = GetDrawTargetQueries().isRenderTextureActive() ? 0.5f : -0.5f;
    if (flip)
        b = -b;
    // Changes the translation column, which is a plain shift while w is 1, as in the orthographic
    // matrices built here. For a width of 200 the x scale is 2/200 = 0.01, so half a pixel is
    // 0.005.
    projection.Get(0, 3) -= 0.5f * projection.Get(0, 0);
    projection.Get(1, 3) -= b * projection.Get(1, 1);
}

// Gives the shift in pixels; y has the sign ApplyHalfPixelOffset uses when flip is false.
void GetHalfPixelOffset(const GfxDevice& device, float& x, float& y)
{
    if (!device.m_UsesHalfTexelOffset)
    {
        x = y = 0.0f;
        return;
    }
    x = 0.5f;
    y = GetDrawTargetQueries().isRenderTextureActive() ? 0.5f : -0.5f;
}

RectInt RoundRectToInt(const Rectf& rect)
{
    // No target is this large; the limit leaves room for the sums and flips done with the
    // result (NaN becomes 0).
    const float kLimit = (float)(1 << 29);
    // std::clamp passes NaN through, and the rounding then turns it into 0. Position and size are
    // rounded separately: x 0.5 with width 1.5 gives 1 and 2, so the right edge lands on 3.
    auto round = [kLimit](float v) { return RoundToIntAwayFromZero(std::clamp(v, -kLimit, kLimit)); };
    return RectInt{round(rect.x), round(rect.y), round(rect.width), round(rect.height)};
}

void FlipScreenRectForGL(const GfxDevice& device, RectInt& rect)
{
    // GL counts rows from the bottom; only a target drawn upside down needs the other way.
    if (GetDrawTargetQueries().isRenderTextureActive())
        return;
    if (device.m_RenderTexturesAreUpright && !device.GetInvertProjectionMatrix())
        return;
    const int windowHeight = RoundToIntAwayFromZero(GetDrawTargetQueries().getWindowRect().height);
    // In a window 600 high, y 10 with height 100 becomes 490. The same area given as y 110 with
    // height -100 also ends as y 490 and height 100, so the height passed on is not negative.
    if (rect.height > 0)
        rect.y = windowHeight - rect.y - rect.height;
    else
    {
        rect.y = windowHeight - rect.y;
        rect.height = -rect.height;
    }
}

// Rounds before flipping, so the flip is exact integer arithmetic.
void SetGLViewport(GfxDevice& device, const Rectf& rect)
{
    RectInt r = RoundRectToInt(rect);
    FlipScreenRectForGL(device, r);
    device.SetViewport(r.x, r.y, r.width, r.height);
}

// Viewport and projection come from the same rectangle, so one unit is one pixel of the window.
void SetupPixelCorrectViewport(GfxDevice& device)
{
    const Rectf window = GetDrawTargetQueries().getWindowRect();
    SetGLViewport(device, window);
    LoadPixelMatrix(window, device, true, false);
}

bool DrawVBOSubMesh(VBO& vbo, const Lumacraft::ChannelAssigns& channels, const SubMeshRange* subMeshes,
                    int subMeshCount, int vertexCount, int subMeshIndex, UInt32 flags)
{
    if (subMeshes == nullptr || subMeshCount <= 0)
        return false;
    // An index past the end draws the last sub-mesh, while a negative one draws nothing.
    if (subMeshIndex >= subMeshCount)
        subMeshIndex = subMeshCount - 1;
    if (subMeshIndex < 0)
        return false;
    const SubMeshRange& sub = subMeshes[subMeshIndex];
    // These numbers are cast to unsigned below, where a negative one would turn into a huge offset
    // or count.
    if (sub.firstIndexByte < 0 || sub.indexCount < 0 || sub.primitiveCount < 0 || vertexCount < 0)
        return false;
    return vbo.DrawVBO(channels, static_cast<UInt32>(sub.firstIndexByte), static_cast<UInt32>(sub.indexCount),
                       sub.triangleStrip, static_cast<UInt32>(sub.primitiveCount), static_cast<UInt32>(vertexCount),
                       flags);
}

void DrawVBOSubMeshes(VBO& vbo, const Lumacraft::ChannelAssigns& channels, const SubMeshRange* subMeshes,
                      int subMeshCount, int vertexCount, int subMeshIndex, UInt32 flags)
{
    // -1 stands for all sub-meshes. Results are dropped, so one that cannot be drawn does not stop
    // the others.
    if (subMeshIndex != -1)
    {
        DrawVBOSubMesh(vbo, channels, subMeshes, subMeshCount, vertexCount, subMeshIndex, flags);
        return;
    }
    for (int i = 0; i < subMeshCount; i++)
        DrawVBOSubMesh(vbo, channels, subMeshes, subMeshCount, vertexCount, i, flags);
}

// screen.z is the distance along the camera's forward axis, not along the ray, the same measure
// CameraWorldToScreenPoint returns. The viewport must have a width and height other than 0.
bool CameraScreenToWorldPoint(const Vector3f& screen, const Matrix4x4f& cameraMatrix,
                              const Matrix4x4f& inverseViewProjection, const Rectf& viewport, Vector3f& out)
{
    // Maps pixels to -1..1: x 150 in a viewport that starts at 0 and is 200 wide gives 0.5.
    const float nx = (screen.x - viewport.x) * 2.0f / viewport.width - 1.0f;
    const float ny = (screen.y - viewport.y) * 2.0f / viewport.height - 1.0f;
    // Any depth inside the frustum gives the ray; the distance is applied below.
    const float nz = 0.95f;
    const Vector4 unprojected = Transform(inverseViewProjection, nx, ny, nz, 1.0f);
    if (std::fabs(unprojected.w) <= 1e-7f)
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    const Vector3f p(unprojected.x / unprojected.w, unprojected.y / unprojected.w, unprojected.z / unprojected.w);
    const Vector3f c = cameraMatrix.GetPosition();
    const Vector3f f = CameraForward(cameraMatrix);
    const float depth = Dot(p - c, f);
    // A point level with the camera has no depth to scale by, and the perspective case below
    // divides by it.
    if (std::fabs(depth) < 1e-6f)
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    const Matrix4x4f& m = inverseViewProjection;
    // With this bottom row w stays 1, so the view rays are parallel and the point slides along the
    // forward axis. Otherwise the ray from the camera is scaled: at depth 10 and screen.z 5 the
    // result lies halfway to p.
    const bool orthographic = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    if (orthographic)
        out = p - f * (depth - screen.z);
    else
        out = c + (p - c) * (screen.z / depth);
    return true;
}

// Returns false just when w is too close to 0 to divide by. A point behind the camera still
// returns true, with a negative out.z, so callers that care must test the sign.
bool CameraWorldToScreenPoint(const Vector3f& world, const Matrix4x4f& cameraMatrix, const Matrix4x4f& viewProjection,
                              const Rectf& viewport, Vector3f& out)
{
    const Vector4 clip = Transform(viewProjection, world.x, world.y, world.z, 1.0f);
    if (std::fabs(clip.w) <= 1e-7f)
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    out.x = viewport.x + (clip.x / clip.w + 1.0f) * viewport.width * 0.5f;
    out.y = viewport.y + (clip.y / clip.w + 1.0f) * viewport.height * 0.5f;
    out.z = Dot(world - cameraMatrix.GetPosition(), CameraForward(cameraMatrix));
    return true;
}

// With n = 5 the step is 4: a value of 10 is 2.5 steps, which rounds to 3 and gives 12. With n = 1
// there is no step to divide by and the result is 0.
int RoundToMultipleOfSizeMinusOne(float value, int n)
{
    const int steps = n - 1;
    if (steps == 0)
        return 0;
    return steps * RoundToIntAwayFromZero(value / static_cast<float>(steps));
}

void SetFlagTrue(UInt8& flag)
{
    flag = 1;
}

// The object is marked dirty before the caller changes it, so use this for edits and not for plain
// reads. An ID that resolves to no object gives null, which the caller must check.
Object* GetOwnedObjectForEdit(SInt32 heldInstanceID)
{
    Object* object = ResolveInstanceID(heldInstanceID);
    if (object != nullptr)
        object->SetDirty();
    return object;
}
