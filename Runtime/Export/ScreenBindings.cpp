// Handlers of ZorvaEngine.Screen: display modes, the window size, full screen and the cursor,
// on the player's screen (a platform service). Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
#include <cstddef>
#include <vector>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoManager.h"

static_assert(sizeof(ScriptResolution) == sizeof(ScreenResolution), "a resolution crosses word for word");
static_assert(offsetof(ScriptResolution, refreshRate) == offsetof(ScreenResolution, refreshRate),
              "a resolution crosses word for word");

static PlayerScreen& Screen()
{
    return *GetPlatformServices().screen;
}

// Each size once, with its highest refresh rate, sorted by width and then height.
MonoArray* Screen_get_resolutions()
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return nullptr;
    const std::vector<ScreenResolution> modes = Screen().GetResolutions();
    return CreateValueArray(manager->GetCommonClasses().resolution, modes.empty() ? nullptr : modes.data(),
                            modes.size(), sizeof(ScriptResolution));
}

ScriptResolution Screen_get_currentResolution()
{
    const ScreenResolution mode = Screen().GetCurrentResolution();
    return ScriptResolution{mode.width, mode.height, mode.refreshRate};
}

// What scripts asked for, not what is applied while the application is in the background.
ScriptingBool Screen_get_showCursor()
{
    return Screen().GetShowCursor() ? 1 : 0;
}

void Screen_set_showCursor(ScriptingBool value)
{
    Screen().SetShowCursor(value != 0);
}

// The lock actually applied: one asked for in the background reads back false.
ScriptingBool Screen_get_lockCursor()
{
    return Screen().IsCursorLocked() ? 1 : 0;
}

void Screen_set_lockCursor(ScriptingBool value)
{
    Screen().SetLockCursor(value != 0);
}

int Screen_get_width()
{
    return Screen().GetWidth();
}

int Screen_get_height()
{
    return Screen().GetHeight();
}

ScriptingBool Screen_get_fullScreen()
{
    return Screen().IsFullScreen() ? 1 : 0;
}

void Screen_set_fullScreen(ScriptingBool value)
{
    Screen().SetFullScreen(value != 0);
}

ScriptingBool Screen_SetResolution(int width, int height, ScriptingBool fullscreen, int preferredRefreshRate)
{
    return Screen().SetResolution(width, height, fullscreen != 0, preferredRefreshRate) ? 1 : 0;
}
