#pragma once
// Lends render textures for a moment (image effects, shadows, scripts) and takes them back
// into a pool, so that the next request for the same description reuses one instead of
// making another; pooled buffers nobody asks for again are destroyed after a few frames.
// Both the lent set and the pool hold instance IDs: a buffer destroyed by other means
// (a level switch) simply drops out.
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class RenderTexture;

// Sizes relative to the current camera's pixel size, for GetTempBuffer.
enum RenderBufferSizeCode
{
    kRenderBufferCameraSize = -1,
    kRenderBufferHalfSize = -2,
    kRenderBufferThirdSize = -3,
    kRenderBufferQuarterSize = -4,
};

// What sizes relative to the camera ask of the cameras above this library: the camera
// library's answer, wired by the player; until then there is no current camera.
#define ZORVA_RENDER_BUFFER_CAMERA_QUERIES(ENTRY)                                 \
    /* The current camera's size in pixels; false when there is no current camera. */ \
    ENTRY(bool, getCurrentCameraPixelSize, (int& width, int& height))

struct RenderBufferCameraQueries
{
    ZORVA_RENDER_BUFFER_CAMERA_QUERIES(ZORVA_SEAM_FIELD)
};
const RenderBufferCameraQueries& GetRenderBufferCameraQueries();
RenderBufferCameraQueries GetDefaultRenderBufferCameraQueries();
ZORVA_SEAM_DECLARE(RenderBufferCameraQueries)

namespace RenderBufferManager
{
// Pooled buffers survive this many frame starts after their return.
constexpr int kMaxUnusedFrames = 5;

// A render texture of the description: a pooled one (oldest return first) or a new one.
// Width and height are pixels or size codes (resolved against the current camera; null
// without one). Null for a cube map whose size is not a square power of two. The surface is
// made by the first SetActive.
RenderTexture* GetTempBuffer(int width, int height, int depthFormat, int colorFormat, bool cubeMap);
// Back into the pool; reported when the texture was not lent.
void ReleaseTempBuffer(RenderTexture* texture);
// Once per frame: advances the frame counter and destroys pooled buffers unused for
// more than kMaxUnusedFrames frames.
void GarbageCollect();
// At shutdown: destroys every lent and pooled buffer.
void Cleanup();

// A render texture is going away: it leaves the lent set and the pool.
void ForgetTexture(SInt32 instanceID);

// For tests and statistics.
bool IsLent(SInt32 instanceID);
bool IsPooled(SInt32 instanceID);
int GetPooledCount();
SInt32 GetFrameCounter();
} // namespace RenderBufferManager
