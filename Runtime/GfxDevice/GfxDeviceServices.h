#pragma once
// Puts the graphics device behind the engine's and the frame step's graphics hooks: batch
// mode, start-up, invalidation after a level load, shutdown, and the frame's begin, end,
// present and statistics reset.
void InstallGfxDeviceServices();
