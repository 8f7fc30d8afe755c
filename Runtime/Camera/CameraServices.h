#pragma once
// Puts the render manager and the cullers behind the frame step's camera hooks and the
// engine's flush of every culler before a level switch.
#include "Runtime/Shaders/PassDrawContext.h"

void InstallCameraServices();

// The object being drawn and the camera drawing it, as render-to-texture and script passes
// see them; InstallCameraServices installs it.
Lumacraft::PassDrawContext GetScenePassDrawContext();
