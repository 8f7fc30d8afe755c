// Handlers of ZorvaEngine.Font and TextMesh.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoUtility.h"

// ---- Font ----

MonoObject* Font_get_material(MonoObject* self)
{
    // The font keeps its material as an instance ID, looked up afresh on each read. If the
    // material has been destroyed since, the script sees null.
    Object* material = InstanceIDToObject(ResolveWrapperAs<Font>(self)->GetMaterialInstanceID());
    return material != nullptr ? ObjectToManaged(material) : nullptr;
}

void Font_set_material(MonoObject* self, MonoObject* value)
{
    // A null value becomes ID 0, which clears the material.
    const SInt32 id = GetWrapperInstanceIDOrZero(value);
    ResolveWrapperAs<Font>(self)->SetMaterialInstanceID(id);
}

ScriptingBool Font_HasCharacter(MonoObject* self, UInt16 c)
{
    // The argument is a single 16-bit unit, so a character that needs a surrogate pair can't be
    // asked for as a whole.
    return ResolveWrapperAs<Font>(self)->HasCharacter((int)c) ? 1 : 0;
}

// ---- TextMesh ----

MonoString* TextMesh_get_text(MonoObject* self)
{
    return StringToManaged(ResolveWrapperAs<TextMesh>(self)->GetText());
}

void TextMesh_set_text(MonoObject* self, MonoString* value)
{
    // Resolved before the string exists: a raise unwinds through no live C++ object.
    TextMesh* textMesh = ResolveWrapperAs<TextMesh>(self);
    // The text is converted to a native string, so later changes on the managed side don't reach
    // the mesh.
    textMesh->SetText(ManagedStringToString(value));
}

MonoObject* TextMesh_get_font(MonoObject* self)
{
    Font* font = ResolveWrapperAs<TextMesh>(self)->GetFont();
    return font != nullptr ? ObjectToManaged(font) : nullptr;
}

void TextMesh_set_font(MonoObject* self, MonoObject* value)
{
    // Read as an ID, so passing null stores 0 and removes the font.
    const SInt32 id = GetWrapperInstanceIDOrZero(value);
    ResolveWrapperAs<TextMesh>(self)->SetFontInstanceID(id);
}
