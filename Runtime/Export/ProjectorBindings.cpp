// Handlers of Projector, Skybox.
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
    ReportLogEntryString(std::string(call) +
                             " is not available in this player yet (projectors, lens flares, sky boxes)",
                         0, "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- Projector ----

float Projector_get_nearClipPlane(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_nearClipPlane");
    return 0;
}

void Projector_set_nearClipPlane(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_nearClipPlane");
}

float Projector_get_farClipPlane(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_farClipPlane");
    return 0;
}

void Projector_set_farClipPlane(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_farClipPlane");
}

float Projector_get_fieldOfView(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_fieldOfView");
    return 0;
}

void Projector_set_fieldOfView(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_fieldOfView");
}

float Projector_get_aspectRatio(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_aspectRatio");
    return 0;
}

void Projector_set_aspectRatio(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_aspectRatio");
}

ScriptingBool Projector_get_orthographic(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_orthographic");
    return 0;
}

void Projector_set_orthographic(MonoObject* self, ScriptingBool value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_orthographic");
}

float Projector_get_orthographicSize(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_orthographicSize");
    return 0;
}

void Projector_set_orthographicSize(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_orthographicSize");
}

int Projector_get_ignoreLayers(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_ignoreLayers");
    return 0;
}

void Projector_set_ignoreLayers(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_ignoreLayers");
}

MonoObject* Projector_get_material(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::get_material");
    return nullptr;
}

void Projector_set_material(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Projector::set_material");
}

// ---- Skybox ----

MonoObject* Skybox_get_material(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Skybox::get_material");
    return nullptr;
}

void Skybox_set_material(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Skybox::set_material");
}
