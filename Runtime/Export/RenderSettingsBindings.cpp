// Handlers of RenderSettings.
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
    ReportLogEntryString(std::string(call) + " is not available in this player yet (the level's render settings)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- RenderSettings ----

ScriptingBool RenderSettings_get_fog()
{
    ReportMissing("ZorvaEngine.RenderSettings::get_fog");
    return 0;
}

void RenderSettings_set_fog(ScriptingBool value)
{
    (void)value;
    ReportMissing("ZorvaEngine.RenderSettings::set_fog");
}

ColorRGBA RenderSettings_get_fogColor()
{
    ReportMissing("ZorvaEngine.RenderSettings::get_fogColor");
    return ColorRGBA();
}

void RenderSettings_set_fogColor(ColorRGBA value)
{
    (void)value;
    ReportMissing("ZorvaEngine.RenderSettings::set_fogColor");
}

float RenderSettings_get_fogDensity()
{
    ReportMissing("ZorvaEngine.RenderSettings::get_fogDensity");
    return 0;
}

void RenderSettings_set_fogDensity(float value)
{
    (void)value;
    ReportMissing("ZorvaEngine.RenderSettings::set_fogDensity");
}

ColorRGBA RenderSettings_get_ambientLight()
{
    ReportMissing("ZorvaEngine.RenderSettings::get_ambientLight");
    return ColorRGBA();
}

void RenderSettings_set_ambientLight(ColorRGBA value)
{
    (void)value;
    ReportMissing("ZorvaEngine.RenderSettings::set_ambientLight");
}

float RenderSettings_get_haloStrength()
{
    ReportMissing("ZorvaEngine.RenderSettings::get_haloStrength");
    return 0;
}

void RenderSettings_set_haloStrength(float value)
{
    (void)value;
    ReportMissing("ZorvaEngine.RenderSettings::set_haloStrength");
}

float RenderSettings_get_flareStrength()
{
    ReportMissing("ZorvaEngine.RenderSettings::get_flareStrength");
    return 0;
}

void RenderSettings_set_flareStrength(float value)
{
    (void)value;
    ReportMissing("ZorvaEngine.RenderSettings::set_flareStrength");
}

MonoObject* RenderSettings_get_skybox()
{
    ReportMissing("ZorvaEngine.RenderSettings::get_skybox");
    return nullptr;
}

void RenderSettings_set_skybox(MonoObject* value)
{
    (void)value;
    ReportMissing("ZorvaEngine.RenderSettings::set_skybox");
}
