#pragma once
// The batch player's graphics device for the tests of the libraries that draw: Mesa's
// surfaceless EGL context (llvmpipe on the test machines), whatever display the machine has.
#include <cstdlib>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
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

// Draws the texture set on unit 0 in white over the whole frame (identity matrices), its
// coordinates running from (0, 0) at the lower left corner to (u, v) at the upper right.
inline void DrawTextureOverFrame(float u, float v)
{
    gGL.glMatrixMode(GL_PROJECTION);
    gGL.glLoadIdentity();
    gGL.glMatrixMode(GL_MODELVIEW);
    gGL.glLoadIdentity();
    gGL.glColor4f(1, 1, 1, 1);
    gGL.glBegin(GL_QUADS);
    gGL.glTexCoord3f(0, 0, 0);
    gGL.glVertex3f(-1, -1, 0);
    gGL.glTexCoord3f(u, 0, 0);
    gGL.glVertex3f(1, -1, 0);
    gGL.glTexCoord3f(u, v, 0);
    gGL.glVertex3f(1, 1, 0);
    gGL.glTexCoord3f(0, v, 0);
    gGL.glVertex3f(-1, 1, 0);
    gGL.glEnd();
}
