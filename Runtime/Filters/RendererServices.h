#pragma once
// Puts the particle emitters and renderers behind the engine's per-frame and level-switch
// updates, and the mesh filter and renderer behind the primitive-creation hooks. Also
// installs the camera services the renderers are drawn by.
void InstallRendererServices();
