// Handlers of GUIElement, GUITexture, GUIText, GUILayer.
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
    ReportLogEntryString(std::string(call) + " is not available in this player yet (the screen GUI elements)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- GUIElement ----

ScriptingBool GUIElement_HitTest(MonoObject* self, Vector3f screenPosition, MonoObject* camera)
{
    (void)screenPosition;
    (void)camera;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIElement::HitTest");
    return 0;
}

Rectf GUIElement_GetScreenRect(MonoObject* self, MonoObject* camera)
{
    (void)camera;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIElement::GetScreenRect");
    return Rectf();
}

// ---- GUITexture ----

ColorRGBA GUITexture_get_color(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUITexture::get_color");
    return ColorRGBA();
}

void GUITexture_set_color(MonoObject* self, ColorRGBA value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUITexture::set_color");
}

MonoObject* GUITexture_get_texture(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUITexture::get_texture");
    return nullptr;
}

void GUITexture_set_texture(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUITexture::set_texture");
}

Rectf GUITexture_get_pixelInset(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUITexture::get_pixelInset");
    return Rectf();
}

void GUITexture_set_pixelInset(MonoObject* self, Rectf value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUITexture::set_pixelInset");
}

// ---- GUIText ----

MonoString* GUIText_get_text(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::get_text");
    return CStringToManaged("");
}

void GUIText_set_text(MonoObject* self, MonoString* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::set_text");
}

MonoObject* GUIText_get_material(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::get_material");
    return nullptr;
}

void GUIText_set_material(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::set_material");
}

void GUIText_Internal_GetPixelOffset(MonoObject* self, Vector2f* output)
{
    (void)output;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::Internal_GetPixelOffset");
}

void GUIText_Internal_SetPixelOffset(MonoObject* self, Vector2f p)
{
    (void)p;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::Internal_SetPixelOffset");
}

MonoObject* GUIText_get_font(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::get_font");
    return nullptr;
}

void GUIText_set_font(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::set_font");
}

int GUIText_get_alignment(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::get_alignment");
    return 0;
}

void GUIText_set_alignment(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::set_alignment");
}

int GUIText_get_anchor(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::get_anchor");
    return 0;
}

void GUIText_set_anchor(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::set_anchor");
}

float GUIText_get_lineSpacing(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::get_lineSpacing");
    return 0;
}

void GUIText_set_lineSpacing(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::set_lineSpacing");
}

float GUIText_get_tabSize(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::get_tabSize");
    return 0;
}

void GUIText_set_tabSize(MonoObject* self, float value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUIText::set_tabSize");
}

// ---- GUILayer ----

MonoObject* GUILayer_HitTest(MonoObject* self, Vector3f screenPosition)
{
    (void)screenPosition;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.GUILayer::HitTest");
    return nullptr;
}
