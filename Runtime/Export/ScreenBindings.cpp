// Handlers of Screen.
// The engine classes behind them are not in this player yet: each call
// still resolves its `this` as every handler does, then reports that the facility is
// missing and answers a default.
#include <string>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void ReportMissing(const char* call)
{
    ReportLogEntryString(std::string(call) + " is not available in this player yet (the screen manager)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- Screen ----

MonoArray* Screen_get_resolutions()
{
    ReportMissing("ZorvaEngine.Screen::get_resolutions");
    return nullptr;
}

ScriptResolution Screen_get_currentResolution()
{
    ReportMissing("ZorvaEngine.Screen::get_currentResolution");
    return ScriptResolution();
}

ScriptingBool Screen_get_showCursor()
{
    ReportMissing("ZorvaEngine.Screen::get_showCursor");
    return 0;
}

void Screen_set_showCursor(ScriptingBool value)
{
    (void)value;
    ReportMissing("ZorvaEngine.Screen::set_showCursor");
}

ScriptingBool Screen_get_lockCursor()
{
    ReportMissing("ZorvaEngine.Screen::get_lockCursor");
    return 0;
}

void Screen_set_lockCursor(ScriptingBool value)
{
    (void)value;
    ReportMissing("ZorvaEngine.Screen::set_lockCursor");
}

int Screen_get_width()
{
    ReportMissing("ZorvaEngine.Screen::get_width");
    return 0;
}

int Screen_get_height()
{
    ReportMissing("ZorvaEngine.Screen::get_height");
    return 0;
}

ScriptingBool Screen_get_fullScreen()
{
    ReportMissing("ZorvaEngine.Screen::get_fullScreen");
    return 0;
}

void Screen_set_fullScreen(ScriptingBool value)
{
    (void)value;
    ReportMissing("ZorvaEngine.Screen::set_fullScreen");
}

ScriptingBool Screen_SetResolution(int width, int height, ScriptingBool fullscreen, int preferredRefreshRate)
{
    (void)width;
    (void)height;
    (void)fullscreen;
    (void)preferredRefreshRate;
    ReportMissing("ZorvaEngine.Screen::SetResolution");
    return 0;
}
