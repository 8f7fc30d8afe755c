#pragma once
// GUI text: the UTF-16 text the scripts hand over, and the process-wide cache of laid-out
// strings. A string laid out in one font with one anchor, wrap width and tab size becomes one
// quad per character plus the caret position of every character; entries are found again by
// that key and dropped once they have not been drawn for more than 5 frames.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Filters/Misc/TextGeometryBuilder.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"

class Font;
class Mesh;

// Owned UTF-16 text, no terminator.
class UTF16String
{
public:
    UTF16String() = default;
    explicit UTF16String(const char* utf8) { InitFromUTF8(utf8); }
    void InitFromUTF8(const std::string& utf8);
    // A null string gives the empty text.
    void InitFromManagedString(MonoString* text);
    void Assign(const UInt16* units, size_t count) { m_Units.assign(units, units + count); }

    int GetLength() const { return (int)m_Units.size(); }
    const UInt16* GetBuffer() const { return m_Units.data(); }
    UInt16 operator[](int index) const { return m_Units[(size_t)index]; }
    bool operator==(const UTF16String& other) const { return m_Units == other.m_Units; }
    bool Empty() const { return m_Units.empty(); }

private:
    std::vector<UInt16> m_Units;
};

// Anchor 0..8 (upper left .. lower right); 9, in a lookup only, matches any anchor.
const int kAnyTextAnchor = 9;
float GetAnchorColumn(int anchor);
float GetAnchorRow(int anchor);

// One laid-out string. Its glyph quads live in a hidden mesh of its own (four vertices per
// character, triangles for the printable ones as sub-mesh 0), which goes with the entry.
class CachedTextMesh
{
public:
    CachedTextMesh(const UTF16String& text, SInt32 font, int anchor, float wrapWidth, float tabSize);
    ~CachedTextMesh();
    CachedTextMesh(const CachedTextMesh&) = delete;
    CachedTextMesh& operator=(const CachedTextMesh&) = delete;

    // Where the anchor point of the text lies in the rect, in whole pixels.
    Vector2f GetTextOrigin(const Rectf& rect) const;
    // The caret before the character at the index (clamped to the text), in pixels.
    Vector2f GetCursorPosition(const Rectf& rect, int index) const;
    // The caret index nearest to a point.
    int GetCursorIndex(const Rectf& rect, const Vector2f& point) const;
    // Draws the glyphs with their anchor point at the text origin of the rect, tinted, and
    // stamps the entry as used in this frame.
    void Draw(const Rectf& rect, const ColorRGBA& color);
    void MarkUsed();

    // The entry's font, or the default font.
    Font* GetFont() const;
    const Rectf& GetBounds() const { return m_Bounds; }
    const UTF16String& GetText() const { return m_Text; }
    SInt32 GetFontInstanceID() const { return m_Font; }
    int GetAnchor() const { return m_Anchor; }
    float GetWrapWidth() const { return m_WrapWidth; }
    float GetTabSize() const { return m_TabSize; }
    int GetLastUsedFrame() const { return m_LastUsed; }
    const std::vector<Vector2f>& GetCaretPositions() const { return m_Carets; }
    float GetLineHeight() const { return m_LineHeight; }
    // The entry's mesh: four corners per character (characters that draw nothing have four
    // equal corners), laid out again when something destroyed it. Null only when no mesh can
    // be made.
    Mesh* GetMesh();
    SInt32 GetMeshInstanceID() const { return m_Mesh; }

    // Meshes reach 16-bit indices: longer texts keep the quads of this many characters.
    static const int kMaxMeshCharacters = 16383;

private:
    void Build();
    void AlignLine(int start, int end, float width);
    void MoveCharacters(int start, int end, float dx, float dy);
    void WriteMesh();

    float m_WrapWidth;
    int m_Anchor;
    float m_TabSize;
    SInt32 m_Font;
    Rectf m_Bounds;
    UTF16String m_Text;
    SInt32 m_Mesh;
    std::vector<Vector2f> m_Carets;
    float m_LineHeight;
    int m_LastUsed;
};

// The first entry of the cache, in creation order, for the key; built and appended when there
// is none (anchor 9 then means 0). A null font means the default font. Never null.
CachedTextMesh* GetCachedTextMesh(const UTF16String& text, Font* font, int anchor, float wrapWidth, float tabSize);
// Once per frame: entries not drawn for more than 5 frames go.
void GarbageCollectCachedTextMeshes();
// At a level load: every entry goes.
void ClearCachedTextMeshes();
size_t GetCachedTextMeshCount();

// The font used for text without a font of its own.
void SetTextFont(Font* font);
Font* GetTextFont();
Vector2f CalcTextSize(const UTF16String& text);
float CalcTextHeight(const UTF16String& text, float width);
Vector2f GetTextCursorPosition(const Rectf& rect, const UTF16String& text, int anchor, bool wordWrap, int index);
