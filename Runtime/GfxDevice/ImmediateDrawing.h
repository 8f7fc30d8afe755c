#pragma once
// Stateless drawing helpers on the device for scripts, cameras, image filters and the GUI:
// orthographic and pixel-space projections, viewports given from the top of the window,
// sub-mesh draws and conversions between world points and a camera's pixels.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class Object;

class GfxDevice;
class VBO;
namespace Lumacraft
{
struct ChannelAssigns;
}

// What the helpers ask of the target being drawn, which the cameras, render textures and the
// render manager above the device know: the current camera's pixel viewport, whether a render
// texture is the target, the window. The player's wiring installs the scene's answers; until
// then there is no current camera, no render texture is active and the window is empty.
#define ZORVA_DRAW_TARGET_QUERIES(ENTRY)                                              \
    /* The current camera's pixel viewport; false when there is no current camera. */ \
    ENTRY(bool, getCurrentCameraPixelViewport, (Rectf& viewport))                     \
    ENTRY(bool, isRenderTextureActive, ())                                            \
    /* The render manager's window rectangle, in pixels. */                           \
    ENTRY(Rectf, getWindowRect, ())

struct DrawTargetQueries
{
    ZORVA_DRAW_TARGET_QUERIES(ZORVA_SEAM_FIELD)
};
const DrawTargetQueries& GetDrawTargetQueries();
DrawTargetQueries GetDefaultDrawTargetQueries();
ZORVA_SEAM_DECLARE(DrawTargetQueries)

struct RectInt
{
    int x, y, width, height;
    bool operator==(const RectInt& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// Rounds to nearest with halves away from zero; NaN gives 0, values past the int range its ends.
int RoundToIntAwayFromZero(float value);

// Projection: the unit square (0..1 both ways, near -1, far 100); modelview identity.
void LoadOrthoMatrix(GfxDevice& device);
// The unit square as one immediate quad (under LoadOrthoMatrix, the whole viewport), every
// texture unit's coordinates those of its corners: how image filters, grab passes and the
// screen-space shadows copy one texture over the target.
void DrawUnitQuad(GfxDevice& device);
// Projection over the rectangle in pixels, near -1, far 100; modelview identity on request.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentity, bool flip);
// The current camera's pixel viewport; nothing without a current camera.
void LoadPixelMatrixOfCurrentCamera(GfxDevice& device);
void LoadPixelMatrix(float left, float right, float bottom, float top, GfxDevice& device);
// Shifts a projection by half a pixel on devices that sample texels at their corners.
void ApplyHalfPixelOffset(const GfxDevice& device, bool flip, Matrix4x4f& projection);
void GetHalfPixelOffset(const GfxDevice& device, float& x, float& y);

// Each edge rounded as above, held to +-2^29 pixels first.
RectInt RoundRectToInt(const Rectf& rect);
// A rectangle measured from the top of the window to one measured from the bottom, where the
// target is drawn that way round (see the function).
void FlipScreenRectForGL(const GfxDevice& device, RectInt& rect);
// A viewport given from the top of the window, in pixels.
void SetGLViewport(GfxDevice& device, const Rectf& rect);
// The viewport and a pixel projection over the whole window.
void SetupPixelCorrectViewport(GfxDevice& device);

// One sub-mesh's indices as the mesh records them.
struct SubMeshRange
{
    int firstIndexByte;
    int indexCount;
    bool triangleStrip;
    int primitiveCount;
};
// Draws one sub-mesh (an index past the last is the last); false when nothing was drawn.
bool DrawVBOSubMesh(VBO& vbo, const Lumacraft::ChannelAssigns& channels, const SubMeshRange* subMeshes,
                    int subMeshCount, int vertexCount, int subMeshIndex, UInt32 flags);
// The same, or every sub-mesh in order for index -1.
void DrawVBOSubMeshes(VBO& vbo, const Lumacraft::ChannelAssigns& channels, const SubMeshRange* subMeshes,
                      int subMeshCount, int vertexCount, int subMeshIndex, UInt32 flags);

// Screen point (x, y in pixels, z the distance from the camera) to a world point. The camera
// matrix is the camera's camera-to-world matrix. False (and the origin) when the point cannot
// be unprojected.
bool CameraScreenToWorldPoint(const Vector3f& screen, const Matrix4x4f& cameraMatrix,
                              const Matrix4x4f& inverseViewProjection, const Rectf& viewport, Vector3f& out);
// World point to (x, y in pixels, depth along the view axis). False (and the origin) for a
// point on the camera plane.
bool CameraWorldToScreenPoint(const Vector3f& world, const Matrix4x4f& cameraMatrix, const Matrix4x4f& viewProjection,
                              const Rectf& viewport, Vector3f& out);

// (n - 1) x round(value / (n - 1)): a value snapped to a grid of n - 1 steps.
int RoundToMultipleOfSizeMinusOne(float value, int n);
void SetFlagTrue(UInt8& flag);
// The object a reference holds (by instance ID), marked changed: its owner is about to edit
// it. Null when it does not resolve.
Object* GetOwnedObjectForEdit(SInt32 heldInstanceID);
