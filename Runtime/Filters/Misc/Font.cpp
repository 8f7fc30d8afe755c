/*
 * Maps character codes to quads, texture rectangles and advances for two kinds of font. A query
 * first turns the code into a glyph index through case conversion and the start offset; a grid
 * font then computes its cell, while a per-character font looks up a record. The serialized lists
 * are the source and the lookup tables are derived from them, so OnAfterLoad has to run after a
 * load or an edit of those lists before lookups agree with them. Kerning pairs bypass the glyph
 * index and are matched by raw code.
 */
#include "Runtime/Filters/Misc/Font.h"

#include <algorithm>
#include <type_traits>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

template <> struct SerializeTraits<CharacterInfo> : SerializeTraitsPlainRecord<CharacterInfo>
{
    // One 4-byte index, two 16-byte rectangles and a 4-byte width; a new field or padding changes
    // the stored record, so it needs a deliberate change here.
    static_assert(sizeof(CharacterInfo) == 40, "CharacterInfo is moved as plain memory");
    static const char* GetTypeString(const CharacterInfo* = nullptr) { return "CharacterInfo"; }
    template <class TransferFunction> static void Transfer(CharacterInfo& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.index, "index");
        transfer.Transfer(data.uv, "uv");
        transfer.Transfer(data.vert, "vert");
        transfer.Transfer(data.width, "width");
        // Records stored before the advance existed advance by their quad's width.
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            // Has to come after vert has been transferred, because the advance is taken from the
            // quad just read.
            if (!transfer.IsCurrentVersion())
                data.width = data.vert.width;
        }
    }
};

IMPLEMENT_CLASS(Font)
IMPLEMENT_OBJECT_SERIALIZE(Font)

namespace
{
const int kLowGlyphCount = 256;
} // namespace

// Carries only the source fields; the lookup tables are left out because OnAfterLoad rebuilds
// them.
template <class TransferFunction> void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(m_FontCountX, "m_FontCountX");
    transfer.Transfer(m_FontCountY, "m_FontCountY");
    transfer.Transfer(m_Kerning, "m_Kerning");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_PerCharacterKerning, "m_PerCharacterKerning");
    transfer.Transfer(m_ConvertCase, "m_ConvertCase");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_CharacterRects, "m_CharacterRects", 1);
    transfer.Transfer(m_Texture, "m_Texture", 1);
    transfer.Transfer(m_GridFont, "m_GridFont", 1);
    transfer.Transfer(m_KerningValues, "m_KerningValues", 1);
    // Older fonts counted line spacing as the gap between lines, not the line height.
    if (transfer.IsOldVersion(1))
        m_LineSpacing += 1.0f;
}

Font::Font() = default;
Font::~Font() = default;

// Resets the scalar settings only; glyph records, kerning lists, the texture and material
// references and the built tables are not touched here.
void Font::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    m_FontCountX = 16;
    m_FontCountY = 16;
    m_ConvertCase = kDontConvertCase;
}

// Can be called repeatedly, since each table is emptied before it is refilled.
void Font::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);

    // Advance factors keyed by whole glyph index; the first element for a key wins.
    m_AdvanceFactors.clear();
    for (const std::pair<char, float>& element : m_PerCharacterKerning)
    {
        const int key = (int)element.first - m_AsciiStartOffset;
        // Inserting at the lower bound keeps the array sorted by key, which the binary search in
        // GetCharacterWidth relies on. With a start offset of 32, an element for 'A' (65) gets key
        // 33.
        auto at = std::lower_bound(m_AdvanceFactors.begin(), m_AdvanceFactors.end(), key,
                                   [](const AdvanceFactor& f, int k) { return f.key < k; });
        if (at == m_AdvanceFactors.end() || at->key != key)
            m_AdvanceFactors.insert(at, AdvanceFactor{key, element.second});
    }

    // A default record has index -1, which FindGlyph reads as an empty slot.
    m_LowGlyphs.assign(kLowGlyphCount, CharacterInfo());
    m_HighGlyphs.clear();
    for (size_t p = 0; p < m_CharacterRects.size(); p++)
    {
        // Taken by reference so that a resolved -1 is written back to the list: the third such
        // record becomes glyph 2 and keeps that number even if the list is later reordered.
        CharacterInfo& record = m_CharacterRects[p];
        if (record.index == -1)
            record.index = (int)p;
        // Among duplicates below 256 the last record wins, as it overwrites the slot; from 256 up
        // the first one wins. Negative indices other than -1 enter neither table.
        if (record.index >= 0 && record.index < kLowGlyphCount)
            m_LowGlyphs[(size_t)record.index] = record;
        else if (record.index >= kLowGlyphCount)
        {
            auto at = std::lower_bound(m_HighGlyphs.begin(), m_HighGlyphs.end(), record.index,
                                       [](const CharacterInfo& c, int i) { return c.index < i; });
            if (at == m_HighGlyphs.end() || at->index != record.index)
                m_HighGlyphs.insert(at, record);
        }
    }

    // The stored map is ordered by whole code pair, the order the lookup searches.
    m_KerningTable.clear();
    // std::map iterates in key order, so a plain copy is already sorted for FindKerningPair.
    m_KerningTable.reserve(m_KerningValues.size());
    for (const auto& entry : m_KerningValues)
        m_KerningTable.push_back(Kerning{entry.first.first, entry.first.second, entry.second});

    // A font made or changed at run time shows at once; text meshes loaded with a font from
    // a file build themselves when they load.
    if (mode == 0)
        TextMesh::ApplyToAllTextMeshes();
}

int Font::GlyphIndex(int code) const
{
    // With conversion on, only the low byte of the code counts, read as signed, and only ASCII
    // letters change. For upper case and a start offset of 32, 'a' (97) becomes 65 and then glyph
    // 33.
    if (m_ConvertCase == kUpperCase || m_ConvertCase == kLowerCase)
    {
        int c = (int)(SInt8)(code & 0xFF);
        if (m_ConvertCase == kUpperCase && c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        else if (m_ConvertCase == kLowerCase && c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        code = c;
    }
    return code - m_AsciiStartOffset;
}

// The pointer leads into the lookup tables, so it must not be kept across an OnAfterLoad.
const CharacterInfo* Font::FindGlyph(int glyphIndex) const
{
    if (glyphIndex < 0)
        return nullptr;
    if (glyphIndex < kLowGlyphCount)
    {
        // The table stays empty until OnAfterLoad has run.
        if (m_LowGlyphs.empty())
            return nullptr;
        const CharacterInfo& entry = m_LowGlyphs[(size_t)glyphIndex];
        return entry.index == -1 ? nullptr : &entry;
    }
    auto at = std::lower_bound(m_HighGlyphs.begin(), m_HighGlyphs.end(), glyphIndex,
                               [](const CharacterInfo& c, int i) { return c.index < i; });
    return at != m_HighGlyphs.end() && at->index == glyphIndex ? &*at : nullptr;
}

void Font::GetCharacterRenderInfo(int code, Rectf& vert, Rectf& uv) const
{
    const int i = GlyphIndex(code);
    if (m_GridFont)
    {
        // A grid of no cells is read as one cell.
        const int countX = GridCountX();
        const float cx = 1.0f / (float)countX;
        const float cy = 1.0f / (float)GridCountY();
        // Cells run left to right and rows count down from the top edge at v = 1. In a 16 by 16
        // grid, glyph 33 is row 2, column 1: u0 = 0.0625 and top = 0.875, so the rectangle starts
        // at v = 0.8125 and is 0.0625 wide and high.
        const int row = i / countX;
        const int col = i % countX;
        const float u0 = (float)col * cx;
        const float top = 1.0f - (float)row * cy;
        vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        uv = Rectf(u0, top - cy, (u0 + cx) - u0, top - (top - cy));
        return;
    }
    const CharacterInfo* glyph = FindGlyph(i);
    if (glyph == nullptr)
    {
        vert = Rectf();
        uv = Rectf();
        return;
    }
    vert = glyph->vert;
    uv = glyph->uv;
}

// Here m_Kerning scales every advance and has nothing to do with kerning pairs. A grid glyph
// advances one unit times its own factor, if it has one: factor 0.6 with kerning 1.5 gives 0.9. A
// per-character glyph uses its stored width, and a missing one advances by 0.
float Font::GetCharacterWidth(int code) const
{
    const int i = GlyphIndex(code);
    if (m_GridFont)
    {
        auto at = std::lower_bound(m_AdvanceFactors.begin(), m_AdvanceFactors.end(), i,
                                   [](const AdvanceFactor& f, int k) { return f.key < k; });
        if (at != m_AdvanceFactors.end() && at->key == i)
            return at->factor * m_Kerning;
        return m_Kerning;
    }
    const CharacterInfo* glyph = FindGlyph(i);
    return glyph != nullptr ? glyph->width * m_Kerning : 0.0f;
}

float Font::GetBlankWidth() const
{
    // The code still passes through GlyphIndex, so a grid font's blank width can be tuned by an
    // advance factor stored for the tab character.
    return GetCharacterWidth(m_GridFont ? 9 : 32);
}

bool Font::HasCharacter(int code) const
{
    const int i = GlyphIndex(code);
    if (m_GridFont)
        return i < GridCountX() * GridCountY();
    if (i < 0)
        return false;
    // Empty slots have width 0, so one test covers them; a low glyph recorded with a zero advance
    // therefore also counts as absent here.
    if (i < kLowGlyphCount)
        return !m_LowGlyphs.empty() && m_LowGlyphs[(size_t)i].width != 0.0f;
    return FindGlyph(i) != nullptr;
}

bool Font::FindKerningPair(UInt16 previous, UInt16 current, float& value) const
{
    // The comparison must order by first code, then second, just as the map's pair keys do. On a
    // miss, value is left unchanged.
    auto at = std::lower_bound(m_KerningTable.begin(), m_KerningTable.end(), KerningPair(previous, current),
                               [](const Kerning& k, const KerningPair& key) {
                                   return k.first != key.first ? k.first < key.first : k.second < key.second;
                               });
    if (at == m_KerningTable.end() || at->first != previous || at->second != current)
        return false;
    value = at->value;
    return true;
}

Object* Font::GetMaterial() const
{
    return ResolveInstanceID(m_DefaultMaterial.GetInstanceID());
}

Texture* Font::GetTexture() const
{
    if (Texture* texture = m_Texture.Resolve())
        return texture;
    // A font may keep its glyphs only in its material.
    static const FastPropertyName mainTexture("_MainTex");
    Zorva::Material* material = dynamic_object_cast<Zorva::Material>(GetMaterial());
    return material != nullptr ? material->GetTexture(mainTexture) : nullptr;
}

float Font::GetGridPixelScale() const
{
    // Looked up before the grid test, so a missing texture is reported for per-character fonts
    // too.
    Texture* texture = GetTexture();
    if (texture == nullptr)
    {
        ReportLogEntry("Unable to find texture for font", 0, "Runtime/Filters/Misc/Font", 0, 1,
                       const_cast<Font*>(this));
        return 1.0f;
    }
    if (!m_GridFont)
        return 1.0f;
    // A texture narrower than its cell count still has cells of one pixel.
    int cellWidth = texture->GetDataWidth() / GridCountX();
    if (cellWidth <= 0)
        cellWidth = 1;
    // Integer division drops any remainder: a 256-pixel texture with 16 cells per row gives 1/16,
    // and a 250-pixel one gives 1/15.
    return 1.0f / (float)cellWidth;
}

void Font::AddCharacterInfo(const Rectf& uv, const Rectf& vert, float width, int code)
{
    CharacterInfo info;
    // The offset is subtracted now, so set it before adding records; a later change does not shift
    // them. Case conversion is not applied.
    info.index = code - m_AsciiStartOffset;
    info.uv = uv;
    info.vert = vert;
    info.width = width;
    m_CharacterRects.push_back(info);
}

Font* GetDefaultFont()
{
    // Keeps the instance ID rather than a pointer, so each call resolves the object afresh. A
    // failed fetch stores 0, and the next call asks for the resource again.
    static SInt32 cached = 0;
    if (Font* font = dynamic_object_cast<Font>(ResolveInstanceID(cached)))
        return font;
    Font* font = static_cast<Font*>(GetBuiltinResources().GetResource(Font::kClassID, "Arial Rounded Bold.ttf", 15));
    cached = font != nullptr ? font->GetInstanceID() : 0;
    return font;
}

float LineSpacingFromStoredGap(const Font* font, float gap)
{
    const float fontSpacing = font != nullptr ? font->GetLineSpacing() : 0.0f;
    // A spacing of 20 with a stored gap of 5 gives 25 / 20 = 1.25, and a gap of 0 gives exactly 1.
    return fontSpacing != 0.0f ? (fontSpacing + gap) / fontSpacing : gap;
}
