// Handlers of Material.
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
    ReportLogEntryString(std::string(call) + " is not available in this player yet (materials)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- Material ----

void Material_Internal_CreateWithString(MonoObject* mono, MonoString* contents)
{
    (void)mono;
    (void)contents;
    ReportMissing("ZorvaEngine.Material::Internal_CreateWithString");
}

void Material_Internal_CreateWithShader(MonoObject* mono, MonoObject* shader)
{
    (void)mono;
    (void)shader;
    ReportMissing("ZorvaEngine.Material::Internal_CreateWithShader");
}

void Material_Internal_CreateWithMaterial(MonoObject* mono, MonoObject* source)
{
    (void)mono;
    (void)source;
    ReportMissing("ZorvaEngine.Material::Internal_CreateWithMaterial");
}

MonoObject* Material_get_shader(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::get_shader");
    return nullptr;
}

void Material_set_shader(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::set_shader");
}

ColorRGBA Material_GetColor(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::GetColor");
    return ColorRGBA();
}

void Material_SetColor(MonoObject* self, MonoString* propertyName, ColorRGBA color)
{
    (void)propertyName;
    (void)color;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::SetColor");
}

float Material_GetFloat(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::GetFloat");
    return 0;
}

void Material_SetFloat(MonoObject* self, MonoString* propertyName, float value)
{
    (void)propertyName;
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::SetFloat");
}

Matrix4x4f Material_GetMatrix(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::GetMatrix");
    return Matrix4x4f();
}

void Material_SetMatrix(MonoObject* self, MonoString* propertyName, Matrix4x4f matrix)
{
    (void)propertyName;
    (void)matrix;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::SetMatrix");
}

MonoObject* Material_GetTexture(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::GetTexture");
    return nullptr;
}

void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
    (void)propertyName;
    (void)texture;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::SetTexture");
}

void Material_Internal_GetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* output)
{
    (void)propertyName;
    (void)output;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::Internal_GetTextureOffset");
}

void Material_Internal_GetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* output)
{
    (void)propertyName;
    (void)output;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::Internal_GetTextureScale");
}

void Material_SetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f offset)
{
    (void)propertyName;
    (void)offset;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::SetTextureOffset");
}

void Material_SetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f scale)
{
    (void)propertyName;
    (void)scale;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::SetTextureScale");
}

ScriptingBool Material_HasProperty(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::HasProperty");
    return 0;
}

MonoString* Material_GetTag(MonoObject* self, MonoString* tag, ScriptingBool searchFallbacks, MonoString* defaultValue)
{
    (void)tag;
    (void)searchFallbacks;
    (void)defaultValue;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::GetTag");
    return CStringToManaged("");
}

void Material_Lerp(MonoObject* self, MonoObject* start, MonoObject* end, float t)
{
    (void)start;
    (void)end;
    (void)t;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::Lerp");
}

int Material_get_passCount(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::get_passCount");
    return 0;
}

ScriptingBool Material_SetPass(MonoObject* self, int pass)
{
    (void)pass;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::SetPass");
    return 0;
}

void Material_CopyPropertiesFromMaterial(MonoObject* self, MonoObject* mat)
{
    (void)mat;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Material::CopyPropertiesFromMaterial");
}
