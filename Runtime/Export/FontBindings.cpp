// Handlers of ZorvaEngine.Font and TextMesh. The text-mesh class is not in this player yet:
// its calls still resolve their `this` as every handler does, then report that the facility
// is missing and answer a default.
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Filters/Misc/Font.h"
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
    ReportLogEntryString(std::string(call) + " is not available in this player yet (text meshes)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- Font ----

MonoObject* Font_get_material(MonoObject* self)
{
    Object* material = InstanceIDToObject(ResolveWrapperAs<Font>(self)->GetMaterialInstanceID());
    return material != nullptr ? ObjectToManaged(material) : nullptr;
}

void Font_set_material(MonoObject* self, MonoObject* value)
{
    const SInt32 id = GetWrapperInstanceIDOrZero(value);
    ResolveWrapperAs<Font>(self)->SetMaterialInstanceID(id);
}

ScriptingBool Font_HasCharacter(MonoObject* self, UInt16 c)
{
    return ResolveWrapperAs<Font>(self)->HasCharacter((int)c) ? 1 : 0;
}

// ---- TextMesh ----

MonoString* TextMesh_get_text(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.TextMesh::get_text");
    return CStringToManaged("");
}

void TextMesh_set_text(MonoObject* self, MonoString* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.TextMesh::set_text");
}

MonoObject* TextMesh_get_font(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.TextMesh::get_font");
    return nullptr;
}

void TextMesh_set_font(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.TextMesh::set_font");
}
