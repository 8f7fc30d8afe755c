// Handlers of Light.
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
    ReportLogEntryString(std::string(call) + " is not available in this player yet (lights)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- Light ----

int Light_get_type(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_type");
    return 0;
}

void Light_set_type(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_type");
}

ColorRGBA Light_get_color(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_color");
    return ColorRGBA();
}

void Light_set_color(MonoObject* self, ColorRGBA value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_color");
}

float Light_get_intensity(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_intensity");
    return 0;
}

void Light_set_intensity(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_intensity");
}

int Light_get_shadows(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_shadows");
    return 0;
}

void Light_set_shadows(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_shadows");
}

ScriptingBool Light_get_attenuate(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_attenuate");
    return 0;
}

void Light_set_attenuate(MonoObject* self, ScriptingBool value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_attenuate");
}

float Light_get_range(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_range");
    return 0;
}

void Light_set_range(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_range");
}

float Light_get_spotAngle(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_spotAngle");
    return 0;
}

void Light_set_spotAngle(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_spotAngle");
}

MonoObject* Light_get_cookie(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_cookie");
    return nullptr;
}

void Light_set_cookie(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_cookie");
}

MonoObject* Light_get_flare(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_flare");
    return nullptr;
}

void Light_set_flare(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_flare");
}

int Light_get_renderMode(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_renderMode");
    return 0;
}

void Light_set_renderMode(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_renderMode");
}

int Light_get_cullingMask(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::get_cullingMask");
    return 0;
}

void Light_set_cullingMask(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Light::set_cullingMask");
}

int Light_get_pixelLightCount()
{
    ReportMissing("ZorvaEngine.Light::get_pixelLightCount");
    return 0;
}

void Light_set_pixelLightCount(int value)
{
    (void)value;
    ReportMissing("ZorvaEngine.Light::set_pixelLightCount");
}

MonoArray* Light_GetLights(int type, int layer)
{
    (void)type;
    (void)layer;
    ReportMissing("ZorvaEngine.Light::GetLights");
    return nullptr;
}
