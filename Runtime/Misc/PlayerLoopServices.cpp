#include "Runtime/Misc/PlayerLoopServices.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
bool Yes()
{
    return true;
}
std::string ParentOfBundle()
{
    const std::string bundle = GetPlayerLoopServices().getApplicationBundlePath();
    return bundle.empty() ? std::string() : GetParentFolder(bundle);
}
void NoScreen(int& width, int& height)
{
    width = 0;
    height = 0;
}
int DefaultPreference(const char*, int defaultValue)
{
    return defaultValue;
}
bool NoEventsRead(std::istream&)
{
    return true;
}
void ResetInput()
{
    if (InputManager* input = GetInputManager())
        input->ResetInputState();
}
} // namespace

PlayerLoopServices GetDefaultPlayerLoopServices()
{
    PlayerLoopServices table;
    ZORVA_PLAYER_LOOP_SERVICES(ZORVA_SEAM_NOTHING)
    // Without the shell: no bundle (so no folder around it), no screen, a cursor shown,
    // every resolution change taken, the caller's default for every preference.
    table.getApplicationContainerFolder = ParentOfBundle;
    table.getScreenSize = NoScreen;
    table.getCursorShowRequest = Yes;
    table.setResolution = [](int, int, bool, int) { return true; };
    table.setupBatchModeScreen = Yes;
    table.getPlayerPrefsInt = DefaultPreference;
    // Without a platform layer the input manager's state is all the input there is.
    table.resumePlatformInput = ResetInput;
    // Without graphics every frame may be rendered (and nothing is); without a GUI there is
    // no record to read.
    table.gfxBeginFrame = Yes;
    table.readReproductionEvents = NoEventsRead;
    return table;
}

ZORVA_SEAM_STORAGE(PlayerLoopServices)
