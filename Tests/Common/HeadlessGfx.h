#pragma once
// The batch player's graphics device for the tests of the libraries that draw: Mesa's
// surfaceless EGL context (llvmpipe on the test machines), whatever display the machine has.
#include <cstdlib>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"

inline bool StartHeadlessGfxDevice()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    SetGLContextBatchMode(true);
    return InitializeGfxDeviceGlobal();
}

inline void StopHeadlessGfxDevice()
{
    DestroyGfxDeviceAndContexts();
}
