#pragma once
// What the frame step, render buffers and passes ask of the cameras: the frame's offscreen and
// screen cameras, the current camera's pixel size and the scene being drawn.
#include "Runtime/Shaders/PassDrawContext.h"

// The cameras with target textures, after the render manager's window has taken the screen's
// size (read once per frame, before the first camera); then the screen cameras.
void RenderFrameOffscreenCameras();
void RenderFrameScreenCameras();

// The screen took a new size: the render manager's window (and so every screen camera's
// pixel rectangle and aspect) follows before any script asks. Nothing without a manager.
void SetRenderWindowSize(int width, int height);

// Temporary render buffers sized "camera size" take the current camera's pixel rect.
bool CurrentCameraPixelSize(int& width, int& height);

// The object being drawn and the camera drawing it, as render-to-texture and script passes
// see them.
Lumacraft::PassDrawContext GetScenePassDrawContext();
