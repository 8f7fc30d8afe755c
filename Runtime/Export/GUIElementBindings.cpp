// Handlers of ZorvaEngine.GUIElement, GUITexture, GUIText and GUILayer: the screen text and
// texture overlays that a camera's GUI layer draws. Declarations and registration are
// generated from Runtime/Export/InternalCalls.txt.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Material.h"

using Zorva::Material;

namespace
{
const Camera* LenientCamera(MonoObject* camera)
{
    return dynamic_object_cast<Camera>(ResolveManagedWrapperOrNull(camera));
}

GUITexture* GUITextureOf(MonoObject* self)
{
    return ResolveWrapperAs<GUITexture>(self);
}

GUIText* GUITextOf(MonoObject* self)
{
    return ResolveWrapperAs<GUIText>(self);
}
} // namespace

// ---- GUIElement ----

// Without a camera the elements measure against the render manager's window; with neither
// there is no screen, so the rectangle is empty and nothing is hit.
ScriptingBool GUIElement_HitTest(MonoObject* self, Vector3f screenPosition, MonoObject* camera)
{
    const Camera* c = LenientCamera(camera);
    GUIElement* element = ResolveWrapperAs<GUIElement>(self);
    if (c == nullptr && GetRenderManager() == nullptr)
        return 0;
    return element->HitTest(Vector2f(screenPosition.x, screenPosition.y), c) ? 1 : 0;
}

Rectf GUIElement_GetScreenRect(MonoObject* self, MonoObject* camera)
{
    GUIElement* element = ResolveWrapperAs<GUIElement>(self);
    const Camera* c = LenientCamera(camera);
    if (c == nullptr && GetRenderManager() == nullptr)
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    return element->GetScreenRect(c);
}

// ---- GUITexture ----

ColorRGBA GUITexture_get_color(MonoObject* self)
{
    return GUITextureOf(self)->GetColor();
}

void GUITexture_set_color(MonoObject* self, ColorRGBA value)
{
    GUITextureOf(self)->SetColor(value);
}

MonoObject* GUITexture_get_texture(MonoObject* self)
{
    return WrapOrNull(GUITextureOf(self)->GetTexture());
}

void GUITexture_set_texture(MonoObject* self, MonoObject* value)
{
    Texture* texture = dynamic_object_cast<Texture>(ResolveManagedWrapperOrNull(value));
    GUITextureOf(self)->SetTexture(texture);
}

Rectf GUITexture_get_pixelInset(MonoObject* self)
{
    return GUITextureOf(self)->GetPixelInset();
}

void GUITexture_set_pixelInset(MonoObject* self, Rectf value)
{
    GUITextureOf(self)->SetPixelInset(value);
}

// ---- GUIText ----

MonoString* GUIText_get_text(MonoObject* self)
{
    return StringToManaged(GUITextOf(self)->GetText());
}

// Resolved first so that no string is alive in this frame if resolving raises; converting
// a string cannot fail, so the order shows nowhere else. A null text is the empty one.
void GUIText_set_text(MonoObject* self, MonoString* value)
{
    GUIText* text = GUITextOf(self);
    text->SetText(ManagedStringToString(value));
}

// The element's own copy of the material it draws with, so that a script can change it
// without changing other texts; the first call makes the copy and stores it.
MonoObject* GUIText_get_material(MonoObject* self)
{
    GUIText* text = GUITextOf(self);
    Material* drawn = dynamic_object_cast<Material>(text->GetMaterial());
    Material* instance = Material::GetInstantiatedMaterial(drawn, text);
    if (instance != nullptr && instance != drawn)
        text->SetMaterialInstanceID(instance->GetInstanceID());
    return WrapOrNull(instance);
}

void GUIText_set_material(MonoObject* self, MonoObject* value)
{
    Object* material = ResolveManagedWrapperOrNull(value);
    GUITextOf(self)->SetMaterialInstanceID(material != nullptr ? material->GetInstanceID() : 0);
}

void GUIText_Internal_GetPixelOffset(MonoObject* self, Vector2f* output)
{
    const Vector2f offset = GUITextOf(self)->GetPixelOffset();
    if (output != nullptr)
        *output = offset;
}

void GUIText_Internal_SetPixelOffset(MonoObject* self, Vector2f p)
{
    GUITextOf(self)->SetPixelOffset(p);
}

MonoObject* GUIText_get_font(MonoObject* self)
{
    return WrapOrNull(GUITextOf(self)->GetFont());
}

void GUIText_set_font(MonoObject* self, MonoObject* value)
{
    Font* font = dynamic_object_cast<Font>(ResolveManagedWrapperOrNull(value));
    GUITextOf(self)->SetFont(font);
}

int GUIText_get_alignment(MonoObject* self)
{
    return GUITextOf(self)->GetAlignment();
}

void GUIText_set_alignment(MonoObject* self, int value)
{
    GUITextOf(self)->SetAlignment(value);
}

int GUIText_get_anchor(MonoObject* self)
{
    return GUITextOf(self)->GetAnchor();
}

void GUIText_set_anchor(MonoObject* self, int value)
{
    GUITextOf(self)->SetAnchor(value);
}

float GUIText_get_lineSpacing(MonoObject* self)
{
    return GUITextOf(self)->GetLineSpacing();
}

void GUIText_set_lineSpacing(MonoObject* self, float value)
{
    GUITextOf(self)->SetLineSpacing(value);
}

float GUIText_get_tabSize(MonoObject* self)
{
    return GUITextOf(self)->GetTabSize();
}

void GUIText_set_tabSize(MonoObject* self, float value)
{
    GUITextOf(self)->SetTabSize(value);
}

// ---- GUILayer ----

// The layer measures against the render manager's window, so without one nothing is hit.
MonoObject* GUILayer_HitTest(MonoObject* self, Vector3f screenPosition)
{
    GUILayer* layer = ResolveWrapperAs<GUILayer>(self);
    if (GetRenderManager() == nullptr)
        return nullptr;
    return WrapOrNull(layer->HitTest(Vector2f(screenPosition.x, screenPosition.y)));
}
