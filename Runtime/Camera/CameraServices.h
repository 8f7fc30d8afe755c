#pragma once
// Puts the render manager and the cullers behind the frame step's camera hooks and the
// engine's flush of every culler before a level switch.
void InstallCameraServices();
