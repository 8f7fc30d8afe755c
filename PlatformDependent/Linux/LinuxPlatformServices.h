#pragma once
// The engine's platform services (Runtime/Misc/PlatformServices.h) on Linux: the screen manager,
// the preferences file, the desktop's URL handler (only web and mail addresses reach it),
// the kernel's and processor's own answers, the bundle the player runs and the desktop's clipboard.
#include "Runtime/Misc/PlatformServices.h"

PlatformServices GetLinuxPlatformServices();
