// Handlers of Shader.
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
    ReportLogEntryString(std::string(call) + " is not available in this player yet (shader assets)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- Shader ----

MonoObject* Shader_Find(MonoString* name)
{
    (void)name;
    ReportMissing("ZorvaEngine.Shader::Find");
    return nullptr;
}

ScriptingBool Shader_get_isSupported(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Shader::get_isSupported");
    return 0;
}

void Shader_EnableKeyword(MonoString* keyword)
{
    (void)keyword;
    ReportMissing("ZorvaEngine.Shader::EnableKeyword");
}

void Shader_DisableKeyword(MonoString* keyword)
{
    (void)keyword;
    ReportMissing("ZorvaEngine.Shader::DisableKeyword");
}

void Shader_SetGlobalColor(MonoString* propertyName, ColorRGBA color)
{
    (void)propertyName;
    (void)color;
    ReportMissing("ZorvaEngine.Shader::SetGlobalColor");
}

void Shader_SetGlobalFloat(MonoString* propertyName, float value)
{
    (void)propertyName;
    (void)value;
    ReportMissing("ZorvaEngine.Shader::SetGlobalFloat");
}

void Shader_SetGlobalMatrix(MonoString* propertyName, Matrix4x4f mat)
{
    (void)propertyName;
    (void)mat;
    ReportMissing("ZorvaEngine.Shader::SetGlobalMatrix");
}

void Shader_SetGlobalTexture(MonoString* propertyName, MonoObject* tex)
{
    (void)propertyName;
    (void)tex;
    ReportMissing("ZorvaEngine.Shader::SetGlobalTexture");
}

void Shader_SetGlobalTexGenMode(MonoString* propertyName, int mode)
{
    (void)propertyName;
    (void)mode;
    ReportMissing("ZorvaEngine.Shader::SetGlobalTexGenMode");
}

void Shader_SetGlobalTextureMatrixName(MonoString* propertyName, MonoString* matrixName)
{
    (void)propertyName;
    (void)matrixName;
    ReportMissing("ZorvaEngine.Shader::SetGlobalTextureMatrixName");
}

void Shader_ClearAll()
{
    ReportMissing("ZorvaEngine.Shader::ClearAll");
}

ColorRGBA Shader_GetStaticColor(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Shader::GetStaticColor");
    return ColorRGBA();
}

void Shader_SetStaticColor(MonoObject* self, MonoString* propertyName, ColorRGBA color)
{
    (void)propertyName;
    (void)color;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Shader::SetStaticColor");
}

float Shader_GetStaticFloat(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Shader::GetStaticFloat");
    return 0;
}

void Shader_SetStaticFloat(MonoObject* self, MonoString* propertyName, float value)
{
    (void)propertyName;
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Shader::SetStaticFloat");
}

MonoObject* Shader_GetStaticTexture(MonoObject* self, MonoString* propertyName)
{
    (void)propertyName;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Shader::GetStaticTexture");
    return nullptr;
}

void Shader_SetStaticTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
    (void)propertyName;
    (void)texture;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.Shader::SetStaticTexture");
}
