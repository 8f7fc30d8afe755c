#pragma once
// Puts the render manager and the cullers behind the frame step's camera hooks and the
// engine's flush of every culler before a level switch.
#include "Runtime/Shaders/PassDrawContext.h"

void InstallCameraServices();

// Temporary render buffers sized "camera size" take the current camera's pixel rect;
// InstallCameraServices installs this as their size query.
bool CurrentCameraPixelSize(int& width, int& height);

// The object being drawn and the camera drawing it, as render-to-texture and script passes
// see them; InstallCameraServices installs it.
Lumacraft::PassDrawContext GetScenePassDrawContext();
