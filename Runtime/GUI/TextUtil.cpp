/*
 * Lays out text into character quads and caret positions, and caches the results for drawing,
 * measuring and hit testing. GetCachedTextMesh returns a matching entry or constructs one: Build
 * places characters, breaks and aligns lines in shared scratch buffers, then WriteMesh copies the
 * quads into a Mesh. Carets and bounds stay in the entry, relative to the anchor column, and
 * GetTextOrigin places them in a rectangle. Draw stamps an entry with the current frame; garbage
 * collection frees entries with old stamps, so entry pointers must not be kept across it. The
 * closing utilities measure with the font last given to SetTextFont.
 */
#include "Runtime/GUI/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
const UInt16 kNewline = 10;
const UInt16 kTab = 9;
const UInt16 kSpace = 32;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, so offsets to the left and right round
// symmetrically.
float RoundAway(float v)
{
    return std::round(v);
}

// Without a time manager the frame is 0, so no entry looks old and garbage collection keeps them.
int CurrentFrame()
{
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// The cache: entries in creation order, and an index by everything of the key but the anchor
// (which a lookup may leave open), whose lists keep creation order.
struct TextCache
{
    // Owns the entries. The index holds plain pointers to them, which stay valid when this vector
    // grows because each entry has its own allocation.
    std::vector<std::unique_ptr<CachedTextMesh>> entries;
    std::unordered_map<size_t, std::vector<CachedTextMesh*>> index;
};

// Allocated once and never deleted, so no entry destructor, which deletes a mesh object, runs
// during static destruction at exit.
TextCache& Cache()
{
    static TextCache* cache = new TextCache();
    return *cache;
}

// The anchor is left out, so a lookup with an open anchor reaches the same list. Different keys
// may share a hash, so GetCachedTextMesh still compares the fields.
size_t KeyHash(const UTF16String& text, SInt32 font, float wrapWidth, float tabSize)
{
    size_t h = std::hash<int>()(font);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<float>()(wrapWidth));
    mix(std::hash<float>()(tabSize));
    mix((size_t)text.GetLength());
    const UInt16* units = text.GetBuffer();
    for (int i = 0; i < text.GetLength(); i++)
        mix(units[i]);
    return h;
}

// Has to give the same value as the hash the entry was inserted under, or Unindex would miss it
// and leave a dangling pointer.
size_t EntryHash(const CachedTextMesh& entry)
{
    return KeyHash(entry.GetText(), entry.GetFontInstanceID(), entry.GetWrapWidth(), entry.GetTabSize());
}

// Call this while the entry is still alive: its text and key are read to find the list.
void Unindex(CachedTextMesh* entry)
{
    TextCache& cache = Cache();
    auto it = cache.index.find(EntryHash(*entry));
    if (it == cache.index.end())
        return;
    std::vector<CachedTextMesh*>& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    if (list.empty())
        cache.index.erase(it);
}

// Kept as an instance ID rather than a pointer, so GetTextFont can fall back to the default font
// when the ID no longer resolves.
SInt32 gTextFont = 0;

// The layout's working copy of the quads (main thread only; reused so steady frames that lay
// out nothing new allocate nothing).
struct LayoutScratch
{
    // Four per UTF-16 unit, so unit i owns vertices i * 4 to i * 4 + 3, printable or not.
    std::vector<TextVertex> vertices;
    std::vector<bool> printable;
};
LayoutScratch& Scratch()
{
    static LayoutScratch* scratch = new LayoutScratch();
    return *scratch;
}

const int kHiddenTextMeshFlags = kHideAndDontSave;
} // namespace

// ---- UTF16String ----

void UTF16String::InitFromUTF8(const std::string& utf8)
{
    m_Units.clear();
    if (!utf8.empty())
        ConvertUTF8ToUTF16(utf8, m_Units);
}

// Copies by length, so embedded zero units survive and the result does not depend on the managed
// string staying in place. Null gives an empty string.
void UTF16String::InitFromManagedString(MonoString* text)
{
    m_Units.clear();
    if (text == nullptr)
        return;
    const int length = mono_string_length(text);
    const mono_unichar2* chars = mono_string_chars(text);
    m_Units.assign(chars, chars + length);
}

// 0, 0.5 or 1 for left, centre and right: anchor 7 gives 7 % 3 = 1, so 0.5. The added 3 keeps
// negative anchors in range: -1 becomes column 2.
float GetAnchorColumn(int anchor)
{
    return (float)((anchor % 3 + 3) % 3) * 0.5f;
}

// 0, 0.5 or 1 for top, middle and bottom: anchor 7 gives 7 / 3 = 2, so 1. Anchors outside 0 to 8
// count as top.
float GetAnchorRow(int anchor)
{
    if (anchor < 0 || anchor > 8)
        return 0.0f;
    return (float)(anchor / 3) * 0.5f;
}

// ---- CachedTextMesh ----

CachedTextMesh::CachedTextMesh(const UTF16String& text, SInt32 font, int anchor, float wrapWidth, float tabSize)
    : m_WrapWidth(wrapWidth), m_Anchor(anchor == kAnyTextAnchor ? 0 : anchor), m_TabSize(tabSize), m_Font(font),
      m_Text(text), m_Mesh(0), m_LineHeight(0.0f), m_LastUsed(0)
{
    // An open anchor has been stored as 0 by now, so an entry made by a measuring call also serves
    // later lookups for anchor 0.
    Build();
}

CachedTextMesh::~CachedTextMesh()
{
    UnpersistAndDeleteObject(dynamic_object_cast<Mesh>(InstanceIDToObject(m_Mesh)));
}

// The mesh is held by instance ID and may have been destroyed meanwhile. The quads live only in
// the shared scratch, so getting it back takes a full layout.
Mesh* CachedTextMesh::GetMesh()
{
    if (Mesh* mesh = dynamic_object_cast<Mesh>(InstanceIDToObject(m_Mesh)))
        return mesh;
    Build();
    return dynamic_object_cast<Mesh>(InstanceIDToObject(m_Mesh));
}

Font* CachedTextMesh::GetFont() const
{
    Object* object = InstanceIDToObject(m_Font);
    if (object != nullptr && object->IsDerivedFrom(Font::kClassID))
        return static_cast<Font*>(object);
    return GetDefaultFont();
}

// Moves the half-open range [start, end) of quads and carets. Index n, the caret after the last
// character, has no quad, hence the check. Works on the shared scratch, so it is valid only during
// this entry's Build.
void CachedTextMesh::MoveCharacters(int start, int end, float dx, float dy)
{
    const int n = m_Text.GetLength();
    std::vector<TextVertex>& vertices = Scratch().vertices;
    for (int i = start; i < end; i++)
    {
        if (i < n)
            for (int k = 0; k < 4; k++)
            {
                vertices[(size_t)i * 4 + k].x += dx;
                vertices[(size_t)i * 4 + k].y += dy;
            }
        m_Carets[(size_t)i].x += dx;
        m_Carets[(size_t)i].y += dy;
    }
}

void CachedTextMesh::AlignLine(int start, int end, float width)
{
    const int column = (m_Anchor % 3 + 3) % 3;
    if (column == 1)
        MoveCharacters(start, end, -RoundAway(width * 0.5f), 0.0f);
    else if (column == 2)
        MoveCharacters(start, end, -width, 0.0f);
}

// Walks the text once with a pen, writing a quad and a caret per unit. Lines are laid out from x =
// 0 and aligned only once closed, as their width is not known before. When a word overflows, what
// was already placed of it is moved to the next line.
void CachedTextMesh::Build()
{
    const int n = m_Text.GetLength();
    std::vector<TextVertex>& vertices = Scratch().vertices;
    std::vector<bool>& printable = Scratch().printable;
    vertices.assign((size_t)n * 4, TextVertex{0, 0, 0, 0, 0});
    printable.assign((size_t)n, false);
    m_Carets.assign((size_t)n + 1, Vector2f(0.0f, 0.0f));
    const Font* font = GetFont();
    const float L = font != nullptr ? RoundAway(font->GetLineSpacing()) : 0.0f;
    m_LineHeight = L;
    const float W = m_WrapWidth, T = m_TabSize;
    const bool kerning = font != nullptr && font->HasKerningPairs();

    float penX = 0.0f, lineY = 0.0f;
    int lineStart = 0, wordStart = 0;
    float wordWidth = 0.0f, pendingSpaces = 0.0f, spacesBeforeWord = 0.0f, lineWidth = 0.0f, widest = 0.0f;

    auto degenerate = [&](int i, float x, float y) {
        for (int k = 0; k < 4; k++)
            vertices[(size_t)i * 4 + k] = TextVertex{x, y, 0, 0, 0};
    };
    // The end is exclusive. Only closed lines count towards the widest width and the height.
    auto closeLine = [&](int end, float width) {
        AlignLine(lineStart, end, width);
        widest = std::max(widest, width);
        lineY += L;
    };

    // Runs one step past the text and treats the end as a newline, which sets the final caret and
    // closes the last line. Empty text is therefore one line high, and "a" followed by a newline
    // is two.
    for (int i = 0; i <= n; i++)
    {
        m_Carets[(size_t)i] = Vector2f(penX, lineY);
        const UInt16 c = i < n ? m_Text[i] : kNewline;
        if (c == kNewline)
        {
            if (i < n)
                degenerate(i, penX, lineY);
            // The range includes the newline's own caret, so the caret at the line's end is
            // aligned with it. Spaces at the end are not part of lineWidth.
            closeLine(i + 1, lineWidth);
            penX = lineWidth = pendingSpaces = wordWidth = 0.0f;
            lineStart = wordStart = i + 1;
            continue;
        }
        if (c == kTab)
        {
            // The next stop strictly past the pen: with T = 16, a pen at 20 goes to 32 and a pen
            // at 32 to 48. A tab size of 0 or less gives the tab no width.
            const float stop = T > 0.0f ? (std::floor(penX / T) + 1.0f) * T : penX;
            if (W != 0.0f && stop > W)
            {
                // The stop lies beyond the wrap width, so the tab itself opens the next line. The
                // line is closed before its caret and quad are set again, keeping them out of the
                // old line's alignment.
                closeLine(i, lineWidth);
                lineStart = i;
                m_Carets[(size_t)i] = Vector2f(0.0f, lineY);
                degenerate(i, 0.0f, lineY);
                penX = lineWidth = T;
            }
            else
            {
                degenerate(i, penX, lineY);
                penX = lineWidth = stop;
            }
            wordStart = i + 1;
            wordWidth = pendingSpaces = 0.0f;
            continue;
        }
        if (font == nullptr)
        {
            degenerate(i, penX, lineY);
            continue;
        }
        if (c == kSpace)
        {
            degenerate(i, penX, lineY);
            const float advance = font->GetCharacterWidth(kSpace);
            penX += advance;
            // Spaces enter lineWidth only once a printable character follows, so trailing ones do
            // not affect alignment or bounds. They also never cause a break and may run past the
            // wrap width.
            pendingSpaces += advance;
            wordStart = i + 1;
            wordWidth = 0.0f;
            continue;
        }

        Rectf vert, uv;
        font->GetCharacterRenderInfo(c, vert, uv);
        vert = Rectf(RoundAway(vert.x), RoundAway(vert.y), RoundAway(vert.width), RoundAway(vert.height));
        const float advance = RoundAway(font->GetCharacterWidth(c));
        if (kerning && i > 0)
        {
            float value = 0.0f;
            if (font->FindKerningPair((UInt8)m_Text[i - 1], (UInt8)c, value))
                penX += value;
        }
        // Remembered at the word's first character, because pendingSpaces is cleared as soon as
        // that character is placed.
        if (i == wordStart)
            spacesBeforeWord = pendingSpaces;
        // Lines advance towards larger y while the glyph's rectangle is measured the other way, so
        // its y and height are subtracted.
        const float left = penX + vert.x, right = left + vert.width;
        const float top = lineY - vert.y, bottom = lineY - vert.y - vert.height;
        TextVertex* q = &vertices[(size_t)i * 4];
        q[0] = TextVertex{left, top, 0, uv.x, uv.y + uv.height};
        q[1] = TextVertex{right, top, 0, uv.x + uv.width, uv.y + uv.height};
        q[2] = TextVertex{right, bottom, 0, uv.x + uv.width, uv.y};
        q[3] = TextVertex{left, bottom, 0, uv.x, uv.y};
        printable[(size_t)i] = true;

        // A wrap width of 0 means no wrapping. The wordWidth test keeps a word's first character
        // from breaking, so a glyph wider than the line cannot produce empty lines without end.
        if (W != 0.0f && penX + advance > W && wordWidth > 0.0f)
        {
            int breakIndex;
            float finished;
            if (wordStart == lineStart)
            {
                // A word longer than the line: broken before this character.
                breakIndex = i;
                finished = penX;
                wordStart = i;
                wordWidth = 0.0f;
            }
            else
            {
                // The whole word moves down, and the finished line loses the spaces before it.
                // With 10 per character and W = 60, "aaa bbb" overflows at the last b: the word
                // starts at 40, the finished width is 40 - 10 = 30, and the pen goes from 60 back
                // to 20.
                breakIndex = wordStart;
                finished = m_Carets[(size_t)wordStart].x - spacesBeforeWord;
            }
            const float shift = m_Carets[(size_t)breakIndex].x;
            AlignLine(lineStart, breakIndex, finished);
            widest = std::max(widest, finished);
            // Includes the current character, whose quad and caret were already written at the old
            // pen position.
            MoveCharacters(breakIndex, i + 1, -shift, L);
            lineY += L;
            lineStart = breakIndex;
            penX -= shift;
            lineWidth = penX;
            pendingSpaces = 0.0f;
        }
        penX += advance;
        wordWidth += advance;
        lineWidth += pendingSpaces + advance;
        pendingSpaces = 0.0f;
    }

    // The bounds' x mirrors the shift AlignLine gives the widest line; width and height do not
    // depend on the anchor, which lets measuring calls accept any entry.
    const float width = RoundAway(widest);
    const int column = (m_Anchor % 3 + 3) % 3;
    const float x = column == 0 ? 0.0f : column == 1 ? -RoundAway(widest / 2.0f) : -RoundAway(widest);
    m_Bounds = Rectf(x, 0.0f, width, lineY);
    WriteMesh();
}

// Must follow the layout directly, before another entry's Build overwrites the scratch. An
// existing mesh is cleared and refilled, keeping its instance ID.
void CachedTextMesh::WriteMesh()
{
    Mesh* mesh = dynamic_object_cast<Mesh>(InstanceIDToObject(m_Mesh));
    if (mesh == nullptr)
    {
        mesh = new Mesh();
        mesh->SetHideFlags(kHiddenTextMeshFlags);
        m_Mesh = mesh->GetInstanceID();
    }
    else
        mesh->Clear();
    const std::vector<TextVertex>& vertices = Scratch().vertices;
    const std::vector<bool>& printable = Scratch().printable;
    // Characters past the limit get no quads in the mesh, though their carets and the bounds still
    // cover them. Four vertices each means 16-bit indices can address 65536 / 4 = 16384
    // characters.
    const size_t n = std::min(printable.size(), (size_t)kMaxMeshCharacters);
    std::vector<Vector3f>& positions = mesh->GetVerticesForWriting();
    std::vector<Vector2f>& uv = mesh->GetUVForWriting();
    positions.resize(n * 4);
    uv.resize(n * 4);
    std::vector<UInt16> indices;
    indices.reserve(n * 6);
    for (size_t i = 0; i < n * 4; i++)
    {
        positions[i] = Vector3f(vertices[i].x, vertices[i].y, vertices[i].z);
        uv[i] = Vector2f(vertices[i].u, vertices[i].v);
    }
    for (size_t i = 0; i < n; i++)
    {
        // Spaces, tabs and newlines keep their vertices, so character i stays at i * 4, but get no
        // triangles.
        if (!printable[i])
            continue;
        const UInt16 v = (UInt16)(i * 4);
        const UInt16 quad[6] = {(UInt16)(v + 1), (UInt16)(v + 2), v, (UInt16)(v + 2), (UInt16)(v + 3), v};
        indices.insert(indices.end(), quad, quad + 6);
    }
    mesh->SetChannelsDirty(true, true);
    mesh->SetSubMeshCount(1);
    mesh->SetSubMeshIndices(indices.data(), (int)indices.size(), 0, Mesh::kIndices16Bit);
    mesh->RecalculateBounds();
}

// The point x = 0, y = 0 of the layout in the rectangle, on whole pixels. For anchor 4, a 200 by
// 50 rectangle and text 20 high, it is 100 right and 15 down from the corner. Text taller than the
// rectangle overhangs it.
Vector2f CachedTextMesh::GetTextOrigin(const Rectf& rect) const
{
    return Vector2f(RoundAway(rect.x + rect.width * GetAnchorColumn(m_Anchor)),
                    RoundAway(rect.y + (rect.height - m_Bounds.height) * GetAnchorRow(m_Anchor)));
}

Vector2f CachedTextMesh::GetCursorPosition(const Rectf& rect, int index) const
{
    // There is one caret more than characters, so the text length itself is a valid index: the
    // position after the last character.
    index = std::clamp(index, 0, m_Text.GetLength());
    const Vector2f origin = GetTextOrigin(rect);
    return Vector2f(origin.x + m_Carets[(size_t)index].x, origin.y + m_Carets[(size_t)index].y);
}

// Binary search over the carets, which are ordered by line and then by x. The nearest caret on the
// point's line wins: with carets at 0, 10 and 20, x = 14 gives index 1 and x = 16 gives index 2.
int CachedTextMesh::GetCursorIndex(const Rectf& rect, const Vector2f& point) const
{
    const Vector2f origin = GetTextOrigin(rect);
    const Vector2f p(point.x - origin.x, point.y - origin.y);
    const float L = m_LineHeight;
    const int n = m_Text.GetLength();
    int lo = 0, hi = n;
    while (lo <= hi)
    {
        const int mid = (lo + hi) / 2;
        const Vector2f& c = m_Carets[(size_t)mid];
        if (p.y - L >= c.y)
            lo = mid + 1;
        else if (p.y < c.y)
            hi = mid - 1;
        else
        {
            const Vector2f& next = m_Carets[(size_t)std::min(mid + 1, n)];
            // At the end of a line there is no neighbour to compare with; the large value makes
            // points well to the right stay on this caret instead of moving to the next line.
            const float nextX = (mid < n && next.y == c.y) ? next.x : 10000.0f;
            if (p.x > (nextX + c.x) / 2.0f)
            {
                lo = mid + 1;
                continue;
            }
            const Vector2f& previous = m_Carets[(size_t)std::max(mid - 1, 0)];
            const float previousX = (mid > 0 && previous.y == c.y) ? previous.x : -10000.0f;
            if (p.x < (previousX + c.x) / 2.0f)
            {
                hi = mid - 1;
                continue;
            }
            return mid;
        }
    }
    // No caret matched: a point above the first line ends with hi = -1 and gives 0, one below the
    // last line gives the text length.
    return hi >= 0 ? hi : 0;
}

void CachedTextMesh::MarkUsed()
{
    m_LastUsed = CurrentFrame();
}

void CachedTextMesh::Draw(const Rectf& rect, const ColorRGBA& color)
{
    // Stamped before the early return, so an entry with empty text that is drawn every frame is
    // kept too.
    MarkUsed();
    Font* font = GetFont();
    if (font == nullptr || m_Text.Empty())
        return;
    const Vector2f origin = GetTextOrigin(rect);
    const float scale = font->GetGridPixelScale();
    // The inverse of the font's grid scale, so a scale of 2 draws at 0.5; a scale of 0 falls back
    // to 1.
    const float factor = scale != 0.0f ? 1.0f / scale : 1.0f;
    if (Mesh* mesh = GetMesh())
        DrawGUITextQuads(*font, *mesh, origin, factor, color);
}

// ---- The cache ----

CachedTextMesh* GetCachedTextMesh(const UTF16String& text, Font* font, int anchor, float wrapWidth, float tabSize)
{
    // The default font may be missing as well; the entry is then keyed with font ID 0.
    if (font == nullptr)
        font = GetDefaultFont();
    const SInt32 fontID = font != nullptr ? font->GetInstanceID() : 0;
    TextCache& cache = Cache();
    const size_t hash = KeyHash(text, fontID, wrapWidth, tabSize);
    auto it = cache.index.find(hash);
    if (it != cache.index.end())
        for (CachedTextMesh* entry : it->second)
            if ((anchor == kAnyTextAnchor || entry->GetAnchor() == anchor) && entry->GetFontInstanceID() == fontID &&
                entry->GetWrapWidth() == wrapWidth && entry->GetTabSize() == tabSize && entry->GetText() == text)
                return entry;
    // The lookup does not stamp the entry, and a new one starts at frame 0. One that is only
    // measured can be freed by the next collection after frame 5.
    cache.entries.push_back(std::make_unique<CachedTextMesh>(text, fontID, anchor, wrapWidth, tabSize));
    CachedTextMesh* entry = cache.entries.back().get();
    cache.index[hash].push_back(entry);
    return entry;
}

void GarbageCollectCachedTextMeshes()
{
    TextCache& cache = Cache();
    const int frame = CurrentFrame();
    // Goes backwards, because erasing shifts only the later entries, which were already visited.
    for (size_t i = cache.entries.size(); i-- > 0;)
    {
        CachedTextMesh* entry = cache.entries[i].get();
        // At frame 10 an entry last used in frame 5 stays and one from frame 4 goes.
        if (frame - entry->GetLastUsedFrame() > 5)
        {
            // Has to come before the erase, which destroys the entry that Unindex reads.
            Unindex(entry);
            cache.entries.erase(cache.entries.begin() + (std::ptrdiff_t)i);
        }
    }
}

// Entry pointers handed out earlier are invalid after this.
void ClearCachedTextMeshes()
{
    TextCache& cache = Cache();
    cache.index.clear();
    cache.entries.clear();
}

size_t GetCachedTextMeshCount()
{
    return Cache().entries.size();
}

// ---- Text utilities ----

void SetTextFont(Font* font)
{
    gTextFont = font != nullptr ? font->GetInstanceID() : 0;
}

Font* GetTextFont()
{
    Object* object = InstanceIDToObject(gTextFont);
    if (object != nullptr && object->IsDerivedFrom(Font::kClassID))
        return static_cast<Font*>(object);
    return GetDefaultFont();
}

Vector2f CalcTextSize(const UTF16String& text)
{
    const Rectf& bounds = GetCachedTextMesh(text, GetTextFont(), kAnyTextAnchor, 0.0f, 16.0f)->GetBounds();
    return Vector2f(bounds.width, bounds.height);
}

// A width of 0 measures the text unwrapped, as 0 turns wrapping off in the layout.
float CalcTextHeight(const UTF16String& text, float width)
{
    return GetCachedTextMesh(text, GetTextFont(), kAnyTextAnchor, width, 16.0f)->GetBounds().height;
}

// Here the anchor matters, since carets are stored already aligned; an entry with another anchor
// would give a shifted position.
Vector2f GetTextCursorPosition(const Rectf& rect, const UTF16String& text, int anchor, bool wordWrap, int index)
{
    return GetCachedTextMesh(text, GetTextFont(), anchor, wordWrap ? rect.width : 0.0f, 16.0f)
        ->GetCursorPosition(rect, index);
}
