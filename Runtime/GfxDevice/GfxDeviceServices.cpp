/*
 * Fills the engine, player loop and screenshot service tables with function pointers, so that
 * their callers reach the graphics device without naming it. The adapters look the device up on
 * each call instead of keeping a pointer, so they follow its creation and destruction and do
 * nothing while there is none.
 */
#include "Runtime/GfxDevice/GfxDeviceServices.h"

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
void InvalidateDeviceState()
{
    if (GfxDevice* device = GetGfxDevice())
        device->InvalidateState();
}

void DestroyDeviceAndContexts()
{
    // The device goes before the contexts, because GL objects can only be deleted while a context
    // is current.
    DestroyGfxDevice();
    if (HasMasterGraphicsContext())
    {
        RestoreMasterGraphicsContext();
        DestroyMasterGraphicsContext();
    }
}

bool BeginFrame()
{
    GfxDevice* device = GetGfxDevice();
    // Without a device the frame counts as begun; false comes only from a device that refuses.
    return device == nullptr || device->BeginFrame();
}

void EndFrame()
{
    if (GfxDevice* device = GetGfxDevice())
        device->EndFrame();
}

void PresentFrame()
{
    if (GfxDevice* device = GetGfxDevice())
        device->PresentFrame();
}

// The frame being drawn, from the current context, before the frame's buffers are swapped.
bool ReadScreenPixels(int x, int y, int width, int height, UInt8* rgba)
{
    if (GetGfxDevice() == nullptr || GetCurrentGLContext() == nullptr || gGL.glReadPixels == nullptr)
        return false;
    // Rows are packed without padding, so rgba needs width * height * 4 bytes. The setting stays
    // in the context afterwards.
    gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gGL.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return true;
}

void ResetStats()
{
    if (GfxDevice* device = GetGfxDevice())
        device->GetStats().Reset();
}
} // namespace

void InstallGfxDeviceServices()
{
    EngineServices& engine = GetEngineServices();
    engine.setGfxBatchMode = &SetGLContextBatchMode;
    engine.initializeGfxDevice = &InitializeGfxDeviceGlobal;
    engine.invalidateGfxDeviceState = &InvalidateDeviceState;
    engine.destroyGfxDevice = &DestroyDeviceAndContexts;

    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.gfxBeginFrame = &BeginFrame;
    loop.gfxEndFrame = &EndFrame;
    loop.gfxPresentFrame = &PresentFrame;
    loop.resetGfxDeviceStats = &ResetStats;

    GetScreenshotServices().readScreenPixels = &ReadScreenPixels;
    GetScreenshotServices().encodeRGB24AsPNG = &ConvertRGB24ToPNGBuffer;
}
