#pragma once
// Puts the renderers behind the engine's per-frame and level-switch renderer update, and
// the mesh filter and renderer behind the primitive-creation hooks. Also installs the
// camera services the renderers are drawn by.
void InstallRendererServices();
