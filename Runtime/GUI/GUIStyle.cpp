/*
 * Measures and draws styled GUI controls from a rectangle, a text and an image. A draw applies the
 * fixed sizes, picks a state with a resolvable background, draws that background, then lays out
 * image and text and hands them to the clipped drawing in GUIClip. Sizes and cursor positions come
 * from cached text meshes, as the drawn text does. The tint, enabled flag and default font are
 * shared state read during each call, so they have to be set beforehand. Style records sit in a
 * slot table and are reached by integer handles.
 */
#include "Runtime/GUI/GUIStyle.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kBuiltinFontName = "Arial Rounded Bold.ttf";

// Fonts are held by instance ID, not by pointer, so one destroyed meanwhile resolves to null and
// the next font in line is taken.
struct GUIState
{
    ColorRGBA color = ColorRGBA(1, 1, 1, 1);
    ColorRGBA backgroundColor = ColorRGBA(1, 1, 1, 1);
    ColorRGBA contentColor = ColorRGBA(1, 1, 1, 1);
    bool enabled = true;
    SInt32 defaultFont = 0;
    SInt32 fallbackFont = 0;
};
GUIState gState;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
float Round(float v)
{
    return std::round(v);
}

// The class check comes before the static_cast because an instance ID can name an object of
// another class; that gives null just as a missing object does.
Texture* ResolveTexture(SInt32 id)
{
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->IsDerivedFrom(Texture::kClassID) ? static_cast<Texture*>(object) : nullptr;
}

Font* ResolveFont(SInt32 id)
{
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->IsDerivedFrom(Font::kClassID) ? static_cast<Font*>(object) : nullptr;
}

void SetGlobalColor(const FastPropertyName& name, const ColorRGBA& color)
{
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    // Without a sheet the colour is not published to shaders; gState still holds it.
    if (sheet == nullptr)
        return;
    const float value[4] = {color.r, color.g, color.b, color.a};
    sheet->SetVector(name, value);
}

// The style table: records by slot, each slot with a generation so a stale handle never finds
// the slot's next record.
struct StyleSlot
{
    // Held by pointer so that a GUIStyle keeps its address when gStyles grows and moves its slots.
    std::unique_ptr<GUIStyle> record;
    UInt32 generation = 1;
};
std::vector<StyleSlot> gStyles;
std::vector<UInt32> gFreeSlots;
size_t gLiveStyles = 0;
// A handle is 12 generation bits above 20 bits of slot + 1. Slot 0 in generation 1 is 0x100001.
const UInt32 kSlotBits = 20;
const UInt32 kSlotMask = (1u << kSlotBits) - 1;

float LineSpacingOf(Font* font)
{
    return font != nullptr ? font->GetLineSpacing() : 0.0f;
}

// A clip rectangle for one draw, cut to the one in force; the previous one is back afterwards.
class ScopedContentClip
{
public:
    // The saved rectangle has to be a copy: GetGUIClipRect returns a reference to the live clip,
    // which Set overwrites.
    ScopedContentClip() : m_HadClip(IsGUIClipSet()), m_Saved(GetGUIClipRect()) {}
    ~ScopedContentClip()
    {
        // Without a Set the clip was not touched, so there is nothing to put back.
        if (!m_Set)
            return;
        if (m_HadClip)
            SetGUIClipRect(m_Saved);
        else
            UnsetGUIClipRect();
    }
    ScopedContentClip(const ScopedContentClip&) = delete;
    ScopedContentClip& operator=(const ScopedContentClip&) = delete;

    Rectf CutToSaved(Rectf r) const
    {
        // With no clip in force m_Saved is not a limit, and the rectangle stays whole.
        if (m_HadClip)
            r.IntersectInPlace(m_Saved);
        return r;
    }
    void Set(const Rectf& r)
    {
        SetGUIClipRect(r);
        m_Set = true;
    }

private:
    bool m_HadClip;
    Rectf m_Saved;
    bool m_Set = false;
};
} // namespace

// ---- The style table ----

UInt32 CreateGUIStyleRecord()
{
    UInt32 slot;
    if (!gFreeSlots.empty())
    {
        slot = gFreeSlots.back();
        gFreeSlots.pop_back();
    }
    else
    {
        // Slot + 1 must fit in 20 bits, so the table stops at 1048575 slots; 0 reports that it is
        // full.
        if (gStyles.size() >= kSlotMask)
            return 0;
        gStyles.emplace_back();
        slot = (UInt32)gStyles.size() - 1;
    }
    gStyles[slot].record = std::make_unique<GUIStyle>();
    gLiveStyles++;
    // Slot + 1 keeps every handle non-zero.
    return ((gStyles[slot].generation & ((1u << (32 - kSlotBits)) - 1)) << kSlotBits) | (slot + 1);
}

// Gives null for handle 0, a slot beyond the table, another generation or an emptied slot. The
// table keeps ownership: the pointer dies with DestroyGUIStyleRecord.
GUIStyle* GetGUIStyleRecord(UInt32 handle)
{
    const UInt32 slotPlusOne = handle & kSlotMask;
    if (slotPlusOne == 0 || slotPlusOne > gStyles.size())
        return nullptr;
    StyleSlot& slot = gStyles[slotPlusOne - 1];
    // The handle has room for 12 generation bits, so the slot's counter is cut to the same 12
    // before comparing.
    if ((handle >> kSlotBits) != (slot.generation & ((1u << (32 - kSlotBits)) - 1)))
        return nullptr;
    return slot.record.get();
}

void DestroyGUIStyleRecord(UInt32 handle)
{
    // Ignoring a handle that is already destroyed keeps its slot from entering gFreeSlots twice,
    // which would give two records one slot.
    if (GetGUIStyleRecord(handle) == nullptr)
        return;
    const UInt32 slot = (handle & kSlotMask) - 1;
    gStyles[slot].record.reset();
    // Outstanding handles stop matching here: once 0x100001 is destroyed, the slot's next record
    // gets 0x200001.
    gStyles[slot].generation++;
    gFreeSlots.push_back(slot);
    gLiveStyles--;
}

void ClearGUIStyleRecords()
{
    // Destroys through rebuilt handles instead of clearing gStyles: the slots must survive with
    // their raised generations, or new records would repeat old handles.
    for (size_t i = 0; i < gStyles.size(); i++)
        if (gStyles[i].record != nullptr)
            DestroyGUIStyleRecord(((gStyles[i].generation & ((1u << (32 - kSlotBits)) - 1)) << kSlotBits) |
                                  (UInt32)(i + 1));
}

size_t GetGUIStyleRecordCount()
{
    return gLiveStyles;
}

// ---- GUI state ----

void UpdateGUIColors(const ColorRGBA& color, const ColorRGBA& backgroundColor, const ColorRGBA& contentColor)
{
    // The colours are kept unmultiplied because the draws multiply them themselves, while the
    // shader globals get the products. With alphas 0.5 and 0.5 the background global has alpha
    // 0.25.
    gState.color = color;
    gState.backgroundColor = backgroundColor;
    gState.contentColor = contentColor;
    static const FastPropertyName colorName("_InternalGUIColor");
    static const FastPropertyName backgroundName("_InternalGUIBackgroundColor");
    static const FastPropertyName contentName("_InternalGUIContentColor");
    // Sending texture draws writes this same global with their own tint, so a later draw replaces
    // the value.
    SetGlobalColor(colorName, color);
    SetGlobalColor(backgroundName, color * backgroundColor);
    SetGlobalColor(contentName, color * contentColor);
}

const ColorRGBA& GetGUIColor()
{
    return gState.color;
}
const ColorRGBA& GetGUIBackgroundColor()
{
    return gState.backgroundColor;
}
const ColorRGBA& GetGUIContentColor()
{
    return gState.contentColor;
}
void SetGUIEnabled(bool enabled)
{
    gState.enabled = enabled;
}
bool GetGUIEnabled()
{
    return gState.enabled;
}

Font* GetBuiltinGUIFont()
{
    // A destroyed font fails to resolve here and is fetched from the builtin resources again. A
    // failed fetch stores ID 0 and gives null.
    if (Font* font = ResolveFont(gState.fallbackFont))
        return font;
    Font* font = static_cast<Font*>(GetBuiltinResources().GetResource(Font::kClassID, kBuiltinFontName, 15));
    gState.fallbackFont = font != nullptr ? font->GetInstanceID() : 0;
    return font;
}

void SetDefaultGUIFont(Font* font)
{
    // Null selects the builtin font rather than no font.
    if (font == nullptr)
        font = static_cast<Font*>(GetBuiltinResources().GetResource(Font::kClassID, kBuiltinFontName, 15));
    gState.defaultFont = font != nullptr ? font->GetInstanceID() : 0;
}

SInt32 GetDefaultGUIFontInstanceID()
{
    return gState.defaultFont;
}

float GetCursorFlashSpeed()
{
    // The desktop's caret blinks every half second: 30 ticks of 1/60 s.
    const unsigned caretTicks = 30;
    // 60 / 30 gives 2 changes a second.
    return 60.0f / (float)caretTicks;
}

// A mode other than 0 is logged and gives null. A resource that is missing or is no MonoBehaviour
// also gives null, without a log entry from here.
MonoObject* LoadGameSkin(int skinMode)
{
    if (skinMode != 0)
    {
        ReportLogEntry("Asked for builtin editor skin in a player - This should NEVER happen", 0,
                       "Runtime/Export/Generated/GUIUtility", 0, kLogPlain);
        return nullptr;
    }
    Object* skin = GetBuiltinResources().GetResource(ClassID_MonoBehaviour, "GameSkin/GameSkin.guiskin", 9);
    if (skin == nullptr || !skin->IsDerivedFrom(MonoBehaviour::kClassID))
        return nullptr;
    return static_cast<MonoBehaviour*>(skin)->GetInstance();
}

// ---- GUIStyle ----

Font* GUIStyle::GetCurrentFont()
{
    // The style's own font wins, then the default, then the builtin one; a font that no longer
    // resolves falls through to the next. Callers can still get null when the builtin font cannot
    // be loaded.
    if (Font* own = ResolveFont(font))
        return own;
    if (Font* defaultFont = ResolveFont(gState.defaultFont))
        return defaultFont;
    return GetBuiltinGUIFont();
}

// A fixed size of 0 means the caller's size counts. Position and size are rounded separately: x
// 10.4 and width 20.4 give 10 and 20.
Rectf GUIStyle::GetDrawnRect(const Rectf& rect) const
{
    Rectf r = rect;
    if (fixedWidth != 0.0f)
        r.width = fixedWidth;
    if (fixedHeight != 0.0f)
        r.height = fixedHeight;
    return Rectf(Round(r.x), Round(r.y), Round(r.width), Round(r.height));
}

// A state counts as present only through its background texture; a text colour alone does not make
// it selectable.
bool GUIStyle::IsUsable(int state) const
{
    return ResolveTexture(states[state].background) != nullptr;
}

// Later tests overwrite earlier ones, so active beats focused and focused beats hover.
int GUIStyle::GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const
{
    const int base = on ? kOnNormal : kNormal;
    const int hover = base + kHover, active = base + kActive, focused = base + kFocused;
    int candidate = -1;
    if (isHover && IsUsable(hover))
        candidate = hover;
    if (hasKeyboardFocus)
    {
        // A focused control without a focused background borrows the hover look, even when the
        // pointer is elsewhere.
        if (IsUsable(focused))
            candidate = focused;
        else if (IsUsable(hover))
            candidate = hover;
    }
    // Active needs hover too: a pressed control shows as released while the pointer is off it.
    if (isActive && isHover && IsUsable(active))
        candidate = active;
    // Disabled overrides whatever was picked above.
    if (!gState.enabled)
        candidate = base;
    int result;
    if (!on)
        result = (candidate >= 0 && IsUsable(candidate)) ? candidate : kNormal;
    else
    {
        // An "on" control falls back twice, to kOnNormal and then to kNormal. The result may have
        // no background at all; its text colour is still used.
        result = (gState.enabled && candidate >= 0 && IsUsable(candidate)) ? candidate : kOnNormal;
        if (!IsUsable(result))
            result = kNormal;
    }
    return result;
}

void GUIStyle::DrawBackground(const Rectf& rect, int state)
{
    Texture* background = ResolveTexture(states[state].background);
    if (background == nullptr)
        return;
    ColorRGBA color = gState.color * gState.backgroundColor;
    // Disabled controls are drawn at half alpha, as DrawContent does for text and image.
    if (!gState.enabled)
        color.a *= 0.5f;
    DrawGUIClippedTexture(overflow.Add(rect), background, color, border.left, border.right, border.top, border.bottom);
}

// Line breaks depend on the rect, the image and the padding, so drawing and cursor lookups must
// pass the same ones to agree. Null for kImageOnly, which callers have to check or rule out first.
CachedTextMesh* GUIStyle::GetTextMesh(const Rectf& rect, const UTF16String& text, Texture* image)
{
    if (imagePosition == kImageOnly)
        return nullptr;
    float wrapWidth = 0.0f;
    if (wordWrap)
    {
        const Rectf content = padding.Remove(rect);
        wrapWidth = content.width;
        if (imagePosition == kImageLeft && image != nullptr && image->GetDataHeight() > 0 && image->GetDataWidth() > 0)
        {
            const float iw = (float)image->GetDataWidth(), ih = (float)image->GetDataHeight();
            // The image takes its scaled width from the line. With content 100 x 20 and a 40 x 40
            // image, s is 0.5, the image takes 20 and the text wraps at 80.
            const float s = std::clamp(std::min(content.height / ih, content.width / iw), 0.0f, 1.0f);
            wrapWidth -= Round(s * iw);
        }
    }
    return GetCachedTextMesh(text, GetCurrentFont(), alignment, wrapWidth, 16.0f);
}

void GUIStyle::DrawContent(const Rectf& rect, const UTF16String& text, Texture* image, int state)
{
    const Rectf c = padding.Remove(rect);
    CachedTextMesh* mesh = nullptr;
    float tw = 0, th = 0, iw = 0, ih = 0;
    // Ruling out kImageOnly also rules out the null that GetTextMesh returns for it.
    if (!text.Empty() && imagePosition != kImageOnly)
    {
        mesh = GetTextMesh(rect, text, image);
        tw = mesh->GetBounds().width;
        th = mesh->GetBounds().height;
    }
    if (image != nullptr && imagePosition != kTextOnly)
    {
        iw = (float)image->GetDataWidth();
        ih = (float)image->GetDataHeight();
    }
    float cw = 0, ch = 0;
    switch (imagePosition)
    {
    case kImageLeft:
        if (iw > 0 && ih > 0)
        {
            // The image gets what the text leaves and is never enlarged. In a 100 x 20 box with
            // text 60 wide, a 40 x 40 image gets min(0.5, 1) and becomes 20 x 20. Text wider than
            // the box makes the scale negative; the clamp turns that into 0 and the image
            // disappears.
            const float s = std::clamp(std::min(c.height / ih, (c.width - tw) / iw), 0.0f, 1.0f);
            iw = Round(iw * s);
            ih = Round(ih * s);
        }
        cw = iw + tw;
        ch = std::max(th, ih);
        break;
    case kImageAbove:
        if (iw > 0 && ih > 0)
        {
            // Same fit with the axes swapped: here the text takes height away from the image.
            const float s = std::clamp(std::min(c.width / iw, (c.height - th) / ih), 0.0f, 1.0f);
            iw = Round(iw * s);
            ih = Round(ih * s);
        }
        cw = std::max(iw, tw);
        ch = ih + th;
        break;
    case kImageOnly:
        if (iw > 0 && ih > 0)
        {
            // There is no lower clamp here, but a negative scale gives a negative width, which the
            // width test before drawing rejects.
            const float s = std::min(std::min(c.height / ih, c.width / iw), 1.0f);
            iw = Round(iw * s);
            ih = Round(ih * s);
        }
        cw = iw;
        ch = ih;
        break;
    default:
        cw = tw;
        ch = th;
        break;
    }
    // The free space is shared out by the anchor factor: content 80 wide in a 100 wide box with
    // factor 0.5 starts 10 to the right. Rounding keeps the block on whole pixels.
    const float x = Round(c.x + (c.width - cw) * GetAnchorColumn(alignment) + contentOffset.x);
    const float y = Round(c.y + (c.height - ch) * GetAnchorRow(alignment) + contentOffset.y);
    Rectf imageRect, textRect;
    switch (imagePosition)
    {
    case kImageLeft:
        imageRect = Rectf(x, y + (ch - ih) * 0.5f, iw, ih);
        textRect = Rectf(x + iw + 1.0f, y + (ch - th) * 0.5f, tw, th);
        // Inside the block the lower of the two items is centred on the taller one.
        break;
    case kImageAbove:
        imageRect = Rectf(Round(x + (cw - iw) * 0.5f), y, iw, ih);
        textRect = Rectf(Round(x + (cw - tw) * 0.5f), y + ih, tw, th);
        break;
    case kImageOnly:
        imageRect = Rectf(Round(x + (cw - iw) * 0.5f), y, iw, ih);
        break;
    default:
        textRect = Rectf(x, y, tw, th);
        break;
    }

    // The state colours the text but not the image, which takes just the GUI-wide tints.
    ColorRGBA textColor = states[state].textColor * gState.color * gState.contentColor;
    ColorRGBA imageColor = gState.color * gState.contentColor;
    if (!gState.enabled)
    {
        textColor.a *= 0.5f;
        imageColor.a *= 0.5f;
    }

    ScopedContentClip scope;
    // Clips only content that is larger than its box, so content that fits keeps the clip in
    // force. The draws below record the clip when they are made, so the scope may restore it
    // before they are sent.
    if (clipping != 0 && (cw > c.width || ch > c.height))
        scope.Set(scope.CutToSaved(Rectf(c.x + contentOffset.x, c.y + contentOffset.y, c.width, c.height)));
    // A null image leaves iw at 0, so this test also keeps the null from being drawn.
    if (imageRect.width > 0)
        DrawGUIClippedTexture(imageRect, image, imageColor, 0, 0, 0, 0);
    if (mesh != nullptr && textRect.width > 0)
        DrawText(textRect, *mesh, textColor);
}

void GUIStyle::DrawText(const Rectf& rect, CachedTextMesh& mesh, const ColorRGBA& color)
{
    // A style without a font of its own keeps the one its text was first drawn with.
    if (ResolveFont(font) == nullptr)
    {
        // Same order as GetCurrentFont, so the font stored below is the one the mesh was asked for
        // with.
        Font* fallback = ResolveFont(gState.defaultFont);
        if (fallback == nullptr)
            fallback = GetBuiltinGUIFont();
        // Leaves before the font is stored, so a later draw looks for a fallback again.
        if (fallback == nullptr || fallback->GetTexture() == nullptr)
        {
            ReportLogEntry("Couldn't load default font or font material!", 0, "Runtime/GUI/GUIStyle", 0, kLogPlain);
            return;
        }
        font = fallback->GetInstanceID();
    }
    mesh.Draw(rect, color);
}

void GUIStyle::DrawCursorAndSelection(const Rectf& rect, const UTF16String& text, Texture* image, int cursorIndex,
                                      int selectionIndex, const ColorRGBA& cursorColor,
                                      const ColorRGBA& selectionColor)
{
    if (!gState.enabled)
        return;
    Rectf c = padding.Remove(rect);
    ScopedContentClip scope;
    if (clipping != 0)
    {
        c = scope.CutToSaved(c);
        c.x += contentOffset.x;
        c.y += contentOffset.y;
        scope.Set(c);
    }
    const float L = LineSpacingOf(GetCurrentFont());
    Texture* white = GetBuiltinWhiteTexture();
    auto fill = [&](const Rectf& r, const ColorRGBA& color) {
        DrawGUIClippedTexture(r, white, color * gState.color, 0, 0, 0, 0);
    };
    // Equal indices mean no selection: a caret one pixel wide and one line high.
    if (cursorIndex == selectionIndex)
    {
        const Vector2f p = GetCursorPixelPosition(rect, text, image, cursorIndex);
        fill(Rectf(p.x, p.y, 1, L), cursorColor);
        return;
    }
    // Ordering the indices makes a selection dragged backwards look like one dragged forwards.
    const Vector2f p1 = GetCursorPixelPosition(rect, text, image, std::min(cursorIndex, selectionIndex));
    const Vector2f p2 = GetCursorPixelPosition(rect, text, image, std::max(cursorIndex, selectionIndex));
    // Equal y means both ends are on one line. The extra pixel includes the end position: from 10
    // to 30 is 21 wide.
    if (p1.y == p2.y)
        fill(Rectf(p1.x, p1.y, p2.x - p1.x + 1, L), selectionColor);
    else
    {
        // A selection over several lines takes three pieces, the first running from its start to
        // the right edge.
        fill(Rectf(p1.x, p1.y, c.x + c.width - p1.x, L), selectionColor);
        // The lines in between are one block. With L 16, p1.y 0 and p2.y 48 it is 32 high, two
        // lines; for neighbouring lines the height is 0.
        fill(Rectf(c.x, p1.y + L, c.width, p2.y - p1.y - L), selectionColor);
        // A selection ending at the left edge covers nothing of its last line, and the extra pixel
        // would show there.
        if (p2.x != c.x)
            fill(Rectf(c.x, p2.y, p2.x - c.x + 1, L), selectionColor);
    }
}

void GUIStyle::Draw(const Rectf& rect, const UTF16String& text, Texture* image, bool isHover, bool isActive, bool on,
                    bool hasKeyboardFocus)
{
    // State and rectangle are settled once, so background and content agree on both.
    const Rectf drawn = GetDrawnRect(rect);
    const int state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(drawn, state);
    DrawContent(drawn, text, image, state);
}

void GUIStyle::DrawWithTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, bool isHover,
                                     bool isActive, bool on, bool hasKeyboardFocus, int cursorIndex,
                                     int selectionIndex, const ColorRGBA& cursorColor,
                                     const ColorRGBA& selectionColor)
{
    const Rectf drawn = GetDrawnRect(rect);
    const int state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(drawn, state);
    // Drawn between background and content so that the text stays readable on top of the
    // selection.
    if (hasKeyboardFocus)
        DrawCursorAndSelection(drawn, text, image, cursorIndex, selectionIndex, cursorColor, selectionColor);
    DrawContent(drawn, text, image, state);
}

Vector2f GUIStyle::CalcSize(const UTF16String& text, Texture* image)
{
    // With both sizes fixed the content cannot matter, and no text mesh is made.
    if (fixedWidth != 0.0f && fixedHeight != 0.0f)
        return Vector2f(fixedWidth, fixedHeight);
    float tw = 0, th = 0, iw = 0, ih = 0;
    if (!text.Empty() && imagePosition != kImageOnly)
    {
        const Rectf& bounds = GetTextMesh(Rectf(0, 0, 0, 0), text, image)->GetBounds();
        tw = bounds.width;
        th = bounds.height;
    }
    if (image != nullptr && imagePosition != kTextOnly)
    {
        // The image counts at its full size, since there is no box yet to shrink it into.
        iw = (float)image->GetDataWidth();
        ih = (float)image->GetDataHeight();
    }
    Vector2f size;
    switch (imagePosition)
    {
    // Text 60 x 16 beside an image 20 x 20 gives 80 x 20; padding totals of 8 and 4 make it 88 x
    // 24.
    case kImageLeft: size = Vector2f(tw + iw, std::max(th, ih)); break;
    case kImageAbove: size = Vector2f(std::max(tw, iw), th + ih); break;
    case kImageOnly: size = Vector2f(iw, ih); break;
    default: size = Vector2f(tw, th); break;
    }
    // Empty content still gets one line of height, so an empty text field does not collapse to its
    // padding.
    if (text.Empty() && image == nullptr && imagePosition != kImageOnly)
        size.y = LineSpacingOf(GetCurrentFont());
    size.x += padding.Horizontal();
    size.y += padding.Vertical();
    // A fixed size replaces the sum including padding, because GetDrawnRect uses it as the whole
    // outer size.
    if (fixedWidth != 0.0f)
        size.x = fixedWidth;
    if (fixedHeight != 0.0f)
        size.y = fixedHeight;
    return size;
}

float GUIStyle::CalcHeight(const UTF16String& text, Texture* image, float width)
{
    if (fixedHeight != 0.0f)
        return fixedHeight;
    float th = 0, ih = image != nullptr ? (float)image->GetDataHeight() : 0.0f;
    // The height 1000 stands in for an unknown one. It matters only when wrapping beside an image,
    // where it enters the image's scale.
    if (CachedTextMesh* mesh = GetTextMesh(Rectf(0, 0, width, 1000), text, image))
        th = mesh->GetBounds().height;
    float content;
    switch (imagePosition)
    {
    case kImageLeft: content = std::max(ih, th); break;
    case kImageAbove: content = th + ih; break;
    case kImageOnly: content = ih; break;
    default: content = th; break;
    }
    return padding.Vertical() + content;
}

// A fixed width is returned as it is, with no padding added. Otherwise the text is measured with
// wrap width 0, whatever wordWrap says.
void GUIStyle::CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth)
{
    if (fixedWidth != 0.0f)
    {
        minWidth = maxWidth = fixedWidth;
        return;
    }
    const float t = GetCachedTextMesh(text, GetCurrentFont(), alignment, 0.0f, 16.0f)->GetBounds().width;
    maxWidth = t;
    // Wrapping text can shrink to 32: a text 200 wide gives 32 and 200, one 20 wide gives 20 for
    // both. An image 16 wide on the left and padding of 8 turn the first pair into 56 and 224.
    minWidth = wordWrap ? std::min(t, 32.0f) : t;
    if (image != nullptr)
    {
        const float w = (float)image->GetDataWidth();
        if (imagePosition == kImageAbove)
        {
            minWidth = std::max(minWidth, w);
            maxWidth = std::max(maxWidth, w);
        }
        else if (imagePosition == kImageOnly)
            minWidth = maxWidth = w;
        else if (imagePosition == kImageLeft)
        {
            minWidth += w;
            maxWidth += w;
        }
    }
    minWidth += padding.Horizontal();
    maxWidth += padding.Horizontal();
}

float GUIStyle::GetLineHeight()
{
    return LineSpacingOf(GetCurrentFont());
}

Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& rect, const UTF16String& text, Texture* image, int index)
{
    CachedTextMesh* mesh = GetTextMesh(rect, text, image);
    // A style that shows no text has no cursor position; the origin stands for that.
    if (mesh == nullptr)
        return Vector2f(0, 0);
    // The mesh works in the padded rectangle without the scroll, so contentOffset is added
    // afterwards to match the drawn text.
    const Vector2f p = mesh->GetCursorPosition(padding.Remove(rect), index);
    return Vector2f(p.x + contentOffset.x, p.y + contentOffset.y);
}

int GUIStyle::GetCursorStringIndex(const Rectf& rect, const UTF16String& text, Texture* image, const Vector2f& point)
{
    CachedTextMesh* mesh = GetTextMesh(rect, text, image);
    if (mesh == nullptr)
        return 0;
    // Reverse of GetCursorPixelPosition: the offset is taken off the point before the mesh is
    // asked.
    return mesh->GetCursorIndex(padding.Remove(rect), Vector2f(point.x - contentOffset.x, point.y - contentOffset.y));
}
