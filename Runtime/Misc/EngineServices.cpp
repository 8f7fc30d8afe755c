#include "Runtime/Misc/EngineServices.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
// Without a platform layer the input manager's state is all the input there is; a platform
// layer that keeps its own state resets that and then calls the input manager too.
void ResetInputManagerState()
{
    if (InputManager* input = GetInputManager())
        input->ResetInputState();
}
} // namespace

EngineServices GetDefaultEngineServices()
{
    EngineServices table;
    ZORVA_ENGINE_SERVICES(ZORVA_SEAM_NOTHING)
    // Without graphics the device always starts.
    table.initializeGfxDevice = [] { return true; };
    table.resetPlatformInput = ResetInputManagerState;
    return table;
}

ZORVA_SEAM_STORAGE(EngineServices)
