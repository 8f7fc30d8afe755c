// Handlers of ZorvaEngine.Material: creation from shader text, a shader or another
// material, property access by name, tags, interpolation and script passes. Property names
// are interned before `this` is resolved. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
#include <string>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/FastPropertyName.h"

using Zorva::Material;

namespace
{
// Gives scripts access to native materials. The creation handlers receive a managed object that
// already exists, make the native material and bind the two; the other handlers go through
// MaterialOf to reach that material. Property handlers turn the name into a FastPropertyName
// first, and textures and shaders cross as wrappers that may be null.
Material* MaterialOf(MonoObject* self)
{
    return ResolveWrapperAs<Material>(self);
}

} // namespace

void Material_Internal_CreateWithString(MonoObject* mono, MonoString* contents)
{
    // Creation from text can yield no material. The handler then returns early, and the managed
    // object stays unbound.
    Material* material = Material::CreateMaterialFromShaderText(ManagedStringToString(contents), 0);
    if (material == nullptr)
        return;
    // The shader comes from the same text as the material, so both are marked as created at run
    // time. This has to follow the null test, because the shader is reached through the material.
    MarkRuntimeCreatedObject(material);
    MarkRuntimeCreatedObject(material->GetShader());
    BindWrapperToObject(mono, material);
}

void Material_Internal_CreateWithShader(MonoObject* mono, MonoObject* shader)
{
    Shader* source = ResolveWrapperAs<Shader>(shader);
    Material* material = Material::CreateMaterial(source, 0);
    MarkRuntimeCreatedObject(source);
    BindWrapperToObject(mono, material);
}

void Material_Internal_CreateWithMaterial(MonoObject* mono, MonoObject* source)
{
    Material* original = ResolveWrapperAs<Material>(source);
    // The copy is a separate native object, and only the copy is marked and bound; the source
    // keeps its own wrapper.
    Material* material = Material::CreateMaterialCopy(*original, 0);
    MarkRuntimeCreatedObject(material);
    BindWrapperToObject(mono, material);
}

MonoObject* Material_get_shader(MonoObject* self)
{
    return WrapOrNull(MaterialOf(self)->GetShader());
}

void Material_set_shader(MonoObject* self, MonoObject* value)
{
    // Null or an object that is not a Shader ends up as a null shader, and SetShader is called
    // with it either way.
    Shader* shader = dynamic_object_cast<Shader>(ResolveManagedWrapperOrNull(value));
    MaterialOf(self)->SetShader(shader);
}

ColorRGBA Material_GetColor(MonoObject* self, MonoString* propertyName)
{
    // The separate statement fixes the order. Folded into the GetColor call, the conversion would
    // run after MaterialOf, since C++17 evaluates the object expression before the arguments. The
    // other property handlers follow the same pattern.
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    return MaterialOf(self)->GetColor(name);
}

void Material_SetColor(MonoObject* self, MonoString* propertyName, ColorRGBA color)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    MaterialOf(self)->SetColor(name, color);
}

float Material_GetFloat(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    return MaterialOf(self)->GetFloat(name);
}

void Material_SetFloat(MonoObject* self, MonoString* propertyName, float value)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    MaterialOf(self)->SetFloat(name, value);
}

Matrix4x4f Material_GetMatrix(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    return MaterialOf(self)->GetMatrix(name);
}

void Material_SetMatrix(MonoObject* self, MonoString* propertyName, Matrix4x4f matrix)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    MaterialOf(self)->SetMatrix(name, matrix);
}

MonoObject* Material_GetTexture(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    return WrapOrNull(MaterialOf(self)->GetTexture(name));
}

void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // The texture is resolved after the name and before the material. Null or an object of another
    // type gives a null texture, which is still passed to SetTexture under that name.
    Texture* t = dynamic_object_cast<Texture>(ResolveManagedWrapperOrNull(texture));
    MaterialOf(self)->SetTexture(name, t);
}

void Material_Internal_GetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* output)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    // The value is read before output is tested, so a null output drops only the result: the name
    // is still interned and the material still resolved. The scale getter below works the same
    // way.
    const Vector2f offset = MaterialOf(self)->GetTextureOffset(name);
    if (output != nullptr)
        *output = offset;
}

void Material_Internal_GetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* output)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    const Vector2f scale = MaterialOf(self)->GetTextureScale(name);
    if (output != nullptr)
        *output = scale;
}

void Material_SetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f offset)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    MaterialOf(self)->SetTextureOffset(name, offset);
}

void Material_SetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f scale)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    MaterialOf(self)->SetTextureScale(name, scale);
}

ScriptingBool Material_HasProperty(MonoObject* self, MonoString* propertyName)
{
    const FastPropertyName name = ManagedStringToPropertyName(propertyName);
    return MaterialOf(self)->HasProperty(name) ? 1 : 0;
}

MonoString* Material_GetTag(MonoObject* self, MonoString* tag, ScriptingBool searchFallbacks, MonoString* defaultValue)
{
    // Here the material is resolved before the strings are converted, the reverse of the property
    // handlers.
    Material* material = MaterialOf(self);
    // The flag is inverted on the way: GetTag receives true when the script asks not to search
    // fallbacks. A searchFallbacks of 1 is passed as false and 0 as true.
    return StringToManaged(
        material->GetTag(ManagedStringToString(tag), searchFallbacks == 0, ManagedStringToString(defaultValue)));
}

// Start, end and then the material itself; t is clamped by the engine (not a number passes).
void Material_Lerp(MonoObject* self, MonoObject* start, MonoObject* end, float t)
{
    // Both ends are resolved before the target, and the blend is written into the target; no new
    // material is created.
    Material* from = ResolveWrapperAs<Material>(start);
    Material* to = ResolveWrapperAs<Material>(end);
    MaterialOf(self)->LerpFrom(*from, *to, t);
}

int Material_get_passCount(MonoObject* self)
{
    return MaterialOf(self)->GetPassCount();
}

// A script draws its pass with the scene's lighting set up as the render loop would.
ScriptingBool Material_SetPass(MonoObject* self, int pass)
{
    Material* material = MaterialOf(self);
    // The lighting has to be in place before the pass is set, and both calls must use the same
    // pass index. The setup runs even when SetPass then reports failure, and only the result of
    // SetPass goes back to the script.
    SetupScriptPassLighting(pass, *material);
    return material->SetPass(pass) ? 1 : 0;
}

void Material_CopyPropertiesFromMaterial(MonoObject* self, MonoObject* mat)
{
    // The source is resolved first, then the material that receives its properties. The argument
    // order is easy to swap by mistake: self is written and mat is only the source.
    Material* source = ResolveWrapperAs<Material>(mat);
    MaterialOf(self)->CopyPropertiesFrom(*source);
}
