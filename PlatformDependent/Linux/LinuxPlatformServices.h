#pragma once
// The engine's platform services (Runtime/Misc/PlatformServices.h) on Linux: the screen manager,
// the preferences file, the desktop's URL handler (only web and mail addresses reach it),
// the kernel's and processor's own answers and the bundle the player runs.
#include "Runtime/Misc/PlatformServices.h"

PlatformServices GetLinuxPlatformServices();
