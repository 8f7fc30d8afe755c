#pragma once
// The GL object behind a render texture: a framebuffer object whose colour (or depth)
// attachment is the texture named by the render texture's instance ID, with a renderbuffer
// for whatever the texture does not provide. The device creates, switches and destroys
// them (GfxDevice::CreateRenderSurface and its neighbours).
//
// Surfaces are framebuffer objects only. Off-screen pixel buffers with contexts of their own
// are what drivers without framebuffer objects would need; neither EGL on Mesa nor SDL offer
// them to this player, so without framebuffer objects there are no render surfaces at all.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct RenderSurface
{
    unsigned int framebuffer = 0;
    // The depth renderbuffer of a colour surface, or the colour renderbuffer of a depth
    // surface; 0 when none.
    unsigned int extraRenderbuffer = 0;
    SInt32 width = 0;
    SInt32 height = 0;
    SInt32 depthFormat = 0; // 0 none, 1 16-bit, 2 24-bit
    TextureID textureName = 0;
    SInt32 colorFormat = 0; // 0 colour, 1 depth texture
    bool cubeMap = false;
    bool powerOfTwo = false;
    // Mip levels, regenerated whenever rendering leaves the surface; off when the driver
    // cannot generate them.
    bool mipMap = false;

    // Cube map, 2-D for power-of-two sizes, otherwise rectangle.
    int GetDimension() const;
};

enum RenderSurfaceDepthFormat
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2,
};

enum RenderSurfaceColorFormat
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
};

// The name a framebuffer status is reported with ("INCOMPLETE_ATTACHMENT" ... "unknown error").
const char* GetFramebufferStatusName(unsigned int status);
