// Handlers of the managed GUI's calls: ZorvaEngine.GUIUtility, GUIStyle, GUISettings,
// GUIClip, GUI and Event. None raises: styles arrive as handles of the style table (an
// unknown handle does nothing), and images and fonts that are null or gone count as absent.

#include <cstring>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextUtil.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Misc/GuiManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
Texture* ImageArgument(MonoObject* wrapper)
{
    Object* object = ResolveManagedWrapperOrNull(wrapper);
    // The class is tested before the static_cast, which checks nothing itself. Null, destroyed
    // objects and objects of another class all come out as nullptr.
    return object != nullptr && object->IsDerivedFrom(Texture::kClassID) ? static_cast<Texture*>(object) : nullptr;
}

// Same lenient lookup for fonts, used when a style is applied and when the default font is set.
Font* FontArgument(MonoObject* wrapper)
{
    Object* object = ResolveManagedWrapperOrNull(wrapper);
    return object != nullptr && object->IsDerivedFrom(Font::kClassID) ? static_cast<Font*>(object) : nullptr;
}

// The fields of a managed object right after its header.
template <class T> T FieldAt(MonoObject* object, size_t offset)
{
    // Copied with memcpy, so neither alignment nor aliasing rules are broken. The offset counts
    // from the end of the object header, 0 being the first field. It has to follow the managed
    // class's field order, which nothing here can verify, and object must not be null.
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(object) + sizeof(MonoObject) + offset, sizeof(T));
    return value;
}

// A GUIStyleState holds its background texture reference, then its text colour.
GUIStyleState ReadStyleState(MonoObject* state)
{
    GUIStyleState result;
    // A null state gives the default-constructed one, so a style may leave out states it doesn't
    // use.
    if (state == nullptr)
        return result;
    MonoObject* background = FieldAt<MonoObject*>(state, 0);
    Object* texture = ResolveManagedWrapperOrNull(background);
    // An ID is kept instead of a pointer, so a texture destroyed later leaves no dangling pointer
    // in the style record.
    result.background = texture != nullptr && texture->IsDerivedFrom(Texture::kClassID) ? texture->GetInstanceID() : 0;
    // The colour follows the texture reference, so its offset is the size of one pointer: 8 on a
    // 64-bit platform.
    result.textColor = FieldAt<ColorRGBA>(state, sizeof(MonoObject*));
    return result;
}

// A RectOffset holds left, right, top, bottom.
GUIRectOffset ReadRectOffset(MonoObject* offset)
{
    GUIRectOffset result;
    if (offset == nullptr)
        return result;
    // Four consecutive 32-bit integers, hence offsets 0, 4, 8 and 12. Reordering the managed
    // fields would silently swap the edges.
    result.left = FieldAt<SInt32>(offset, 0);
    result.right = FieldAt<SInt32>(offset, 4);
    result.top = FieldAt<SInt32>(offset, 8);
    result.bottom = FieldAt<SInt32>(offset, 12);
    return result;
}

// Converts to the UTF-16 form the style methods take. Callers pass the result as a temporary,
// which lives until the drawing or measuring call has returned.
UTF16String Text(MonoString* text)
{
    UTF16String result;
    result.InitFromManagedString(text);
    return result;
}
} // namespace

// ---- GUIUtility ----

MonoString* GUIUtility_get_systemCopyBuffer()
{
    return StringToManaged(GetPlatformServices().clipboard->GetText());
}

void GUIUtility_set_systemCopyBuffer(MonoString* value)
{
    GetPlatformServices().clipboard->SetText(ManagedStringToString(value));
}

void GUIUtility_SetHasKeyboardControl()
{
    GetGuiManager().SetHasKeyboardControl();
}

void GUIUtility_SetKeyboardDirection(int direction)
{
    GetGuiManager().SetKeyboardDirection(direction);
}

int GUIUtility_GetKeyboardDirection()
{
    return GetGuiManager().GetKeyboardDirection();
}

ScriptingBool GUIUtility_CurrentScriptHasKeyboardFocus()
{
    return GetGuiManager().CurrentScriptHasKeyboardFocus() ? 1 : 0;
}

ScriptingBool GUIUtility_GetMouseUsed()
{
    return GetGuiManager().GetMouseUsed() ? 1 : 0;
}

void GUIUtility_SetMouseUsed(ScriptingBool used)
{
    GetGuiManager().SetMouseUsed(used != 0);
}

void GUIUtility_SetKeyboardScriptInstanceID(int instanceID)
{
    GetGuiManager().SetKeyboardScriptInstanceID(instanceID);
}

MonoObject* GUIUtility_Internal_LoadSkin(int skinMode)
{
    // Returned as it comes, since LoadGameSkin already yields a managed object.
    return LoadGameSkin(skinMode);
}

// ---- GUIStyle ----

void GUIStyle_Init(MonoObject* self)
{
    // Returns before a record is created; otherwise the record would have no owner to destroy it.
    if (self == nullptr)
        return;
    const SInt32 handle = (SInt32)CreateGUIStyleRecord();
    // The handle is stored in the first field of the managed style, the same place
    // GUIStyle_Cleanup reads it from. That field must stay first in the managed class.
    std::memcpy(reinterpret_cast<char*>(self) + sizeof(MonoObject), &handle, sizeof(handle));
}

void GUIStyle_Cleanup(MonoObject* self)
{
    if (self == nullptr)
        return;
    DestroyGUIStyleRecord((UInt32)FieldAt<SInt32>(self, 0));
    // The handle is zeroed after the record is destroyed, so a second Cleanup hands over 0 and not
    // the handle of a record that is gone.
    const SInt32 none = 0;
    std::memcpy(reinterpret_cast<char*>(self) + sizeof(MonoObject), &none, sizeof(none));
}

void GUIStyle_Internal_ApplyToCache(int handle, MonoObject* font, MonoObject* normal, MonoObject* hover,
                                    MonoObject* active, MonoObject* focused, MonoObject* onNormal, MonoObject* onHover,
                                    MonoObject* onActive, MonoObject* onFocused, MonoObject* border,
                                    MonoObject* padding, MonoObject* margin, MonoObject* overflow,
                                    ScriptingBool wordWrap, int alignment, int clipping, Vector2f contentOffset,
                                    int imagePosition, float fixedWidth, float fixedHeight)
{
    // Copies every setting of the managed style into its native record. The other style calls read
    // only that record, so a change made in a script has no effect on drawing until this has run
    // again.
    GUIStyle* style = GetGUIStyleRecord((UInt32)handle);
    if (style == nullptr)
        return;
    Font* f = FontArgument(font);
    style->font = f != nullptr ? f->GetInstanceID() : 0;
    // The position in this array is the state's index in the record: the four plain states take 0
    // to 3 and their on variants 4 to 7, so hover is 1 and onHover is 5. The order must match the
    // one GUIStyle uses when it picks a state.
    MonoObject* states[GUIStyle::kStateCount] = {normal, hover, active, focused, onNormal, onHover, onActive, onFocused};
    for (int i = 0; i < GUIStyle::kStateCount; i++)
        style->states[i] = ReadStyleState(states[i]);
    style->border = ReadRectOffset(border);
    // The parameters list padding before margin, the reverse of these two lines. Both have the
    // same type, so a mix-up would compile without complaint.
    style->margin = ReadRectOffset(margin);
    style->padding = ReadRectOffset(padding);
    style->overflow = ReadRectOffset(overflow);
    style->wordWrap = wordWrap != 0;
    style->alignment = alignment;
    style->clipping = clipping;
    style->contentOffset = contentOffset;
    style->imagePosition = imagePosition;
    style->fixedWidth = fixedWidth;
    style->fixedHeight = fixedHeight;
}

void GUIStyle_Internal_Draw(int handle, Rectf position, MonoString* text, MonoObject* image, ScriptingBool isHover,
                            ScriptingBool isActive, ScriptingBool on, ScriptingBool hasKeyboardFocus)
{
    // The text and image are converted only when the handle is known, so an unknown one costs just
    // the lookup.
    if (GUIStyle* style = GetGUIStyleRecord((UInt32)handle))
        style->Draw(position, Text(text), ImageArgument(image), isHover != 0, isActive != 0, on != 0,
                    hasKeyboardFocus != 0);
}

void GUIStyle_Internal_DrawWithTextSelection(int handle, Rectf position, MonoString* text, MonoObject* image,
                                             ScriptingBool isHover, ScriptingBool isActive, ScriptingBool on,
                                             ScriptingBool hasKeyboardFocus, int cursorIndex, int selectionIndex,
                                             ColorRGBA cursorColor, ColorRGBA selectionColor)
{
    if (GUIStyle* style = GetGUIStyleRecord((UInt32)handle))
        style->DrawWithTextSelection(position, Text(text), ImageArgument(image), isHover != 0, isActive != 0, on != 0,
                                     hasKeyboardFocus != 0, cursorIndex, selectionIndex, cursorColor, selectionColor);
}

void GUIStyle_Internal_GetCursorPixelPosition(int handle, Rectf position, MonoString* text, MonoObject* image,
                                              int index, Vector2f* result)
{
    // The result goes out through a pointer and is written in either case, so the script never
    // reads a stale position.
    GUIStyle* style = GetGUIStyleRecord((UInt32)handle);
    *result = style != nullptr ? style->GetCursorPixelPosition(position, Text(text), ImageArgument(image), index)
                               : Vector2f(0, 0);
}

int GUIStyle_Internal_GetCursorStringIndex(int handle, Rectf position, MonoString* text, MonoObject* image,
                                           Vector2f point)
{
    GUIStyle* style = GetGUIStyleRecord((UInt32)handle);
    return style != nullptr ? style->GetCursorStringIndex(position, Text(text), ImageArgument(image), point) : 0;
}

void GUIStyle_Internal_CalcSize(int handle, MonoString* text, MonoObject* image, Vector2f* result)
{
    GUIStyle* style = GetGUIStyleRecord((UInt32)handle);
    *result = style != nullptr ? style->CalcSize(Text(text), ImageArgument(image)) : Vector2f(0, 0);
}

float GUIStyle_Internal_CalcHeight(int handle, MonoString* text, MonoObject* image, float width)
{
    GUIStyle* style = GetGUIStyleRecord((UInt32)handle);
    // An unknown handle measures as 0, which a script can't tell from a style that really has no
    // height.
    return style != nullptr ? style->CalcHeight(Text(text), ImageArgument(image), width) : 0.0f;
}

void GUIStyle_Internal_CalcMinMaxWidth(int handle, MonoString* text, MonoObject* image, float* minWidth,
                                       float* maxWidth)
{
    *minWidth = *maxWidth = 0.0f;
    // Both outputs were zeroed beforehand, so they're defined even when the handle is unknown. The
    // style receives them by reference and fills them in place.
    if (GUIStyle* style = GetGUIStyleRecord((UInt32)handle))
        style->CalcMinMaxWidth(Text(text), ImageArgument(image), *minWidth, *maxWidth);
}

float GUIStyle_Internal_GetLineHeight(int handle)
{
    GUIStyle* style = GetGUIStyleRecord((UInt32)handle);
    return style != nullptr ? style->GetLineHeight() : 0.0f;
}

float GUIStyle_Internal_GetCursorFlashOffset()
{
    // The offset is simply the time of the last event as held by the GUI manager.
    return GetGuiManager().GetLastEventTime();
}

void GUIStyle_SetDefaultFont(MonoObject* font)
{
    // A null, destroyed or wrongly typed font arrives as nullptr.
    SetDefaultGUIFont(FontArgument(font));
}

// ---- GUISettings, GUIClip ----

float GUISettings_Internal_GetCursorFlashSpeed()
{
    return GetCursorFlashSpeed();
}

void GUIClip_SetGUIClipRect(Rectf rect)
{
    SetGUIClipRect(rect);
}

void GUIClip_LoadPixelMatrix(float left, float right, float bottom, float top, Matrix4x4f matrix)
{
    LoadGUIPixelMatrix(left, right, bottom, top, matrix);
}

// ---- GUI ----

int GUI_get_depth()
{
    return GetGuiManager().GetDepth();
}

void GUI_set_depth(int value)
{
    GetGuiManager().SetDepth(value);
}

void GUI_Internal_UpdateColors(ColorRGBA color, ColorRGBA backgroundColor, ColorRGBA contentColor)
{
    // The three colours are replaced together, so a script that changes one has to pass the other
    // two as well.
    UpdateGUIColors(color, backgroundColor, contentColor);
}

void GUI_Internal_SetEnabled(ScriptingBool enabled)
{
    SetGUIEnabled(enabled != 0);
}

// ---- Event ----

MonoObject* Event_Internal_ExtractDragObject(int instanceID, MonoObject* fallback)
{
    Object* object = InstanceIDToObject(instanceID);
    // The fallback is returned untouched, null included, when the ID no longer leads to a live
    // object, for instance because it was destroyed during the drag.
    return object != nullptr ? ObjectToManaged(object) : fallback;
}
