#pragma once
// The native side of a GUI style: the record the managed GUIStyle copies its settings into,
// and its drawing (background, image, text, caret and selection) and measuring; with the
// process-wide GUI state the drawing reads (colours, enabled flag, default font).
//
// Managed styles never hold a record's address: they hold a handle of the style table, which
// checks every handle a script hands back.
#include "Runtime/GUI/TextUtil.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/BasicTypes.h"

class Font;
class Texture;

struct GUIStyleState
{
    SInt32 background = 0; // Texture2D instance ID, 0 for none
    ColorRGBA textColor = ColorRGBA(0, 0, 0, 1);
};

struct GUIRectOffset
{
    int left = 0, right = 0, top = 0, bottom = 0;
    // The rectangle shrunk by the offsets.
    Rectf Remove(const Rectf& r) const
    {
        return Rectf(r.x + (float)left, r.y + (float)top, r.width - Horizontal(), r.height - Vertical());
    }
    Rectf Add(const Rectf& r) const
    {
        return Rectf(r.x - (float)left, r.y - (float)top, r.width + Horizontal(), r.height + Vertical());
    }
    // Summed as floats: scripts may set any int, and the int sum could overflow.
    float Horizontal() const { return (float)left + (float)right; }
    float Vertical() const { return (float)top + (float)bottom; }
};

class GUIStyle
{
public:
    enum StateIndex
    {
        kNormal,
        kHover,
        kActive,
        kFocused,
        kOnNormal,
        kOnHover,
        kOnActive,
        kOnFocused,
        kStateCount
    };
    enum ImagePosition
    {
        kImageLeft = 0,
        kImageAbove = 1,
        kImageOnly = 2,
        kTextOnly = 3,
    };

    void Draw(const Rectf& rect, const UTF16String& text, Texture* image, bool isHover, bool isActive, bool on,
              bool hasKeyboardFocus);
    void DrawWithTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, bool isHover,
                               bool isActive, bool on, bool hasKeyboardFocus, int cursorIndex, int selectionIndex,
                               const ColorRGBA& cursorColor, const ColorRGBA& selectionColor);
    Vector2f CalcSize(const UTF16String& text, Texture* image);
    float CalcHeight(const UTF16String& text, Texture* image, float width);
    void CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth);
    float GetLineHeight();
    Vector2f GetCursorPixelPosition(const Rectf& rect, const UTF16String& text, Texture* image, int index);
    int GetCursorStringIndex(const Rectf& rect, const UTF16String& text, Texture* image, const Vector2f& point);

    // The drawn rectangle: fixed sizes applied, then every edge on whole pixels.
    Rectf GetDrawnRect(const Rectf& rect) const;
    // The state drawn for those flags (its background resolves), kNormal at worst.
    int GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const;
    // The text layout for a rectangle, or null (image only).
    CachedTextMesh* GetTextMesh(const Rectf& rect, const UTF16String& text, Texture* image);
    // The style's font, else the default GUI font, else the built-in font.
    Font* GetCurrentFont();

    GUIStyleState states[kStateCount];
    GUIRectOffset border, margin, padding, overflow;
    SInt32 font = 0;
    int alignment = 0;
    bool wordWrap = false;
    int clipping = 0;
    int imagePosition = 0;
    Vector2f contentOffset = Vector2f(0, 0);
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;

private:
    void DrawBackground(const Rectf& rect, int state);
    void DrawContent(const Rectf& rect, const UTF16String& text, Texture* image, int state);
    // The glyphs, in the style's font; a style without one takes the default GUI font (else the
    // built-in one) for good.
    void DrawText(const Rectf& rect, CachedTextMesh& mesh, const ColorRGBA& color);
    void DrawCursorAndSelection(const Rectf& rect, const UTF16String& text, Texture* image, int cursorIndex,
                                int selectionIndex, const ColorRGBA& cursorColor, const ColorRGBA& selectionColor);
    bool IsUsable(int state) const;
};

// ---- The style table ----
// A new record with the defaults; its handle is never 0.
UInt32 CreateGUIStyleRecord();
void DestroyGUIStyleRecord(UInt32 handle);
// Null for 0, a freed handle or one never handed out.
GUIStyle* GetGUIStyleRecord(UInt32 handle);
// Frees every record (the script domain goes away).
void ClearGUIStyleRecords();
size_t GetGUIStyleRecordCount();

// ---- GUI state ----
void UpdateGUIColors(const ColorRGBA& color, const ColorRGBA& backgroundColor, const ColorRGBA& contentColor);
const ColorRGBA& GetGUIColor();
const ColorRGBA& GetGUIBackgroundColor();
const ColorRGBA& GetGUIContentColor();
void SetGUIEnabled(bool enabled);
bool GetGUIEnabled();
// A null font means the built-in font.
void SetDefaultGUIFont(Font* font);
SInt32 GetDefaultGUIFontInstanceID();
// The built-in font "Arial Rounded Bold.ttf", or null when it is missing.
Font* GetBuiltinGUIFont();
// Blinks per second of the text caret (the desktop's half-second blink).
float GetCursorFlashSpeed();
// The built-in skin's managed script instance for mode 0; null (with an error) otherwise.
MonoObject* LoadGameSkin(int skinMode);
