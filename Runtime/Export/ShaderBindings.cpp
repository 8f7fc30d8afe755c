// Handlers of ZorvaEngine.Shader: finding shaders by name, keywords, the engine-wide
// properties that shaders read after a material's own, and a shader's static properties.
// Property names are interned before anything else. Declarations and registration are
// generated from Runtime/Export/InternalCalls.txt.
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/FastPropertyName.h"

namespace
{
Shader* ShaderOf(MonoObject* self)
{
    return ResolveWrapperAs<Shader>(self);
}

// May be null, so each caller tests the sheet before use and silently drops the value when there
// is none.
Lumacraft::PropertySheet* GlobalSheet()
{
    return Lumacraft::GetGlobalPropertySheet(0);
}
} // namespace

MonoObject* Shader_Find(MonoString* name)
{
    ScriptMapper* mapper = GetScriptMapperPtr();
    // A missing mapper and a name with no shader both give the script null, not an exception.
    return mapper != nullptr ? WrapOrNull(mapper->FindShader(ManagedStringToString(name))) : nullptr;
}

ScriptingBool Shader_get_isSupported(MonoObject* self)
{
    return ShaderOf(self)->IsSupported() ? 1 : 0;
}

void Shader_EnableKeyword(MonoString* keyword)
{
    EnableShaderKeyword(GetShaderKeywordIndex(ManagedStringToString(keyword)));
}

void Shader_DisableKeyword(MonoString* keyword)
{
    // Uses the same name-to-index lookup as Shader_EnableKeyword, so the same spelling reaches the
    // same keyword.
    DisableShaderKeyword(GetShaderKeywordIndex(ManagedStringToString(keyword)));
}

void Shader_SetGlobalColor(MonoString* propertyName, ColorRGBA color)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // The sheet has no separate colour entry here: a colour is stored as a four-float vector in r,
    // g, b, a order. Orange (1, 0.5, 0, 1) becomes {1, 0.5, 0, 1}.
    const float value[4] = {color.r, color.g, color.b, color.a};
    if (Lumacraft::PropertySheet* sheet = GlobalSheet())
        sheet->SetVector(name, value);
}

void Shader_SetGlobalFloat(MonoString* propertyName, float value)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    if (Lumacraft::PropertySheet* sheet = GlobalSheet())
        sheet->SetFloat(name, value);
}

void Shader_SetGlobalMatrix(MonoString* propertyName, Matrix4x4f mat)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    if (Lumacraft::PropertySheet* sheet = GlobalSheet())
        sheet->SetMatrix(name, mat);
}

// The texture is required: null or gone raises.
void Shader_SetGlobalTexture(MonoString* propertyName, MonoObject* tex)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // Resolved before the sheet is tested, so a bad texture raises even when there is no sheet to
    // store it in.
    Texture* texture = ResolveWrapperAs<Texture>(tex);
    if (Lumacraft::PropertySheet* sheet = GlobalSheet())
        sheet->SetTexture(name, texture);
}

// Both act on a texture environment that the global sheet already holds for the name; for
// a name without one they do nothing.
void Shader_SetGlobalTexGenMode(MonoString* propertyName, int mode)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    Lumacraft::PropertySheet* sheet = GlobalSheet();
    // The conditional folds two cases into one null: no global sheet, and a sheet with no
    // environment under this name. FindTexEnv adds nothing here, so the texture has to be set
    // under that name before its mode can be.
    if (Lumacraft::TexEnv* env = sheet != nullptr ? sheet->FindTexEnv(name) : nullptr)
        env->SetTexGen(mode);
}

void Shader_SetGlobalTextureMatrixName(MonoString* propertyName, MonoString* matrixName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // The matrix is named, not passed: its name is interned like any property name and the
    // environment keeps only the index. The matrix values come in separately, for example through
    // Shader_SetGlobalMatrix under the same name.
    const FastPropertyName matrix = ManagedStringToPropertyName(matrixName);
    Lumacraft::PropertySheet* sheet = GlobalSheet();
    // Interning both names comes first, so they are registered even when no environment is found
    // and nothing else changes.
    if (Lumacraft::TexEnv* env = sheet != nullptr ? sheet->FindTexEnv(name) : nullptr)
        env->SetMatrixName(matrix.index);
}

void Shader_ClearAll()
{
    // Despite the handler's name, this does not empty the global sheet itself; it asks for a
    // reload of all shaders.
    Shader::ReloadAllShaders();
}

ColorRGBA Shader_GetStaticColor(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // The property name is converted before the shader is resolved, and the other static property
    // handlers keep that order. Static values belong to this one shader and do not touch the
    // global sheet.
    return ShaderOf(self)->GetStaticColor(name);
}

void Shader_SetStaticColor(MonoObject* self, MonoString* propertyName, ColorRGBA color)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    ShaderOf(self)->SetStaticColor(name, color);
}

float Shader_GetStaticFloat(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    return ShaderOf(self)->GetStaticFloat(name);
}

void Shader_SetStaticFloat(MonoObject* self, MonoString* propertyName, float value)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    ShaderOf(self)->SetStaticFloat(name, value);
}

MonoObject* Shader_GetStaticTexture(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // A property without a texture answers null to the script.
    return WrapOrNull(ShaderOf(self)->GetStaticTexture(name));
}

void Shader_SetStaticTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // Here the texture is optional, whereas Shader_SetGlobalTexture requires one: null, or an
    // object that is not a Texture, becomes a null pointer and is passed on.
    Texture* t = dynamic_object_cast<Texture>(ResolveManagedWrapperOrNull(texture));
    // The shader itself is still required, so a null or destroyed self raises at this point, after
    // the name and texture have been converted.
    ShaderOf(self)->SetStaticTexture(name, t);
}
