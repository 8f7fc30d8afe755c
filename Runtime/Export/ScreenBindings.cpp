// Handlers of ZorvaEngine.Screen: display modes, the window size, full screen and the cursor,
// on the one screen manager. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
#include <cstddef>
#include <vector>

#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Mono/MonoManager.h"

static_assert(sizeof(ScriptResolution) == sizeof(ScreenManager::Resolution), "a resolution crosses word for word");
static_assert(offsetof(ScriptResolution, refreshRate) == offsetof(ScreenManager::Resolution, refreshRate),
              "a resolution crosses word for word");

// Each size once, with its highest refresh rate, sorted by width and then height.
MonoArray* Screen_get_resolutions()
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return nullptr;
    const std::vector<ScreenManager::Resolution> modes = GetScreenManager().GetDisplayModes(0);
    return CreateValueArray(manager->GetCommonClasses().resolution, modes.empty() ? nullptr : modes.data(),
                            modes.size(), sizeof(ScriptResolution));
}

ScriptResolution Screen_get_currentResolution()
{
    const ScreenManager::Resolution mode = GetScreenManager().GetCurrentDisplayMode();
    return ScriptResolution{mode.width, mode.height, mode.refreshRate};
}

// What scripts asked for, not what is applied while the application is in the background.
ScriptingBool Screen_get_showCursor()
{
    return GetScreenManager().GetShowCursor() ? 1 : 0;
}

void Screen_set_showCursor(ScriptingBool value)
{
    GetScreenManager().SetShowCursor(value != 0);
}

// The lock actually applied: one asked for in the background reads back false.
ScriptingBool Screen_get_lockCursor()
{
    return GetScreenManager().IsCursorLocked() ? 1 : 0;
}

void Screen_set_lockCursor(ScriptingBool value)
{
    GetScreenManager().SetLockCursor(value != 0);
}

int Screen_get_width()
{
    return GetScreenManager().GetWidth();
}

int Screen_get_height()
{
    return GetScreenManager().GetHeight();
}

ScriptingBool Screen_get_fullScreen()
{
    return GetScreenManager().IsFullScreen() ? 1 : 0;
}

void Screen_set_fullScreen(ScriptingBool value)
{
    GetScreenManager().SetFullscreen(value != 0);
}

ScriptingBool Screen_SetResolution(int width, int height, ScriptingBool fullscreen, int preferredRefreshRate)
{
    return GetScreenManager().SetResolution(width, height, fullscreen != 0, preferredRefreshRate) ? 1 : 0;
}
