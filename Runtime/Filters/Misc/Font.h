#pragma once
// A glyph texture and the metrics that place its glyphs. A grid font cuts its texture into
// equal cells, one glyph per cell in code order, each one unit wide and high; a per-character
// font carries a record per glyph with its texture rectangle, its quad in pixels and its
// advance. Lookups run from tables built after load: a 256-entry table for glyph indices
// 0-255, sorted arrays for the rest, for the advance factors and for the kerning pairs.
//
// The fields are public through setters so that tools (the built-in resource builder, which
// rasterizes a font file into one of these) can fill a font and call OnAfterLoad.
#include <map>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Math/Rect.h"

class Texture;

struct CharacterInfo
{
    // Glyph index; -1 stands for the record's own position in the list.
    int index = -1;
    Rectf uv;   // normalized texture rectangle
    Rectf vert; // quad relative to the pen, in pixels
    float width = 0.0f;
};

class Font : public NamedObject
{
    DECLARE_OBJECT_CLASS(Font, NamedObject, 128)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum ConvertCase
    {
        kDontConvertCase = 0,
        kUpperCase = 1,
        kLowerCase = 2,
    };
    typedef std::pair<UInt16, UInt16> KerningPair;
    typedef std::map<KerningPair, float> KerningValues;
    typedef std::vector<std::pair<char, float>> PerCharacterKerning;

    Font();
    ~Font() override;

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;

    // ---- Lookups ----
    // Both rectangles all zero when the font lacks the glyph.
    void GetCharacterRenderInfo(int code, Rectf& vert, Rectf& uv) const;
    // The advance, already multiplied by the kerning factor.
    float GetCharacterWidth(int code) const;
    // The advance of blanks and tab stops: code 9 for grid fonts, 32 for per-character fonts.
    float GetBlankWidth() const;
    bool HasCharacter(int code) const;
    bool FindKerningPair(UInt16 previous, UInt16 current, float& value) const;
    bool HasKerningPairs() const { return !m_KerningTable.empty(); }
    // Grid fonts: 1 / (texture width / cells per row); otherwise 1.
    float GetGridPixelScale() const;
    // The glyph texture, else the default material's "_MainTex"; null when neither resolves.
    Texture* GetTexture() const;

    // Appends a record for the code; lookups change at the next OnAfterLoad.
    void AddCharacterInfo(const Rectf& uv, const Rectf& vert, float width, int code);

    // ---- Fields ----
    int GetAsciiStartOffset() const { return m_AsciiStartOffset; }
    void SetAsciiStartOffset(int offset) { m_AsciiStartOffset = (SInt16)offset; }
    int GetFontCountX() const { return m_FontCountX; }
    int GetFontCountY() const { return m_FontCountY; }
    void SetFontCount(int x, int y)
    {
        m_FontCountX = (SInt16)x;
        m_FontCountY = (SInt16)y;
    }
    float GetKerning() const { return m_Kerning; }
    void SetKerning(float kerning) { m_Kerning = kerning; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    int GetConvertCase() const { return m_ConvertCase; }
    void SetConvertCase(int mode) { m_ConvertCase = mode; }
    bool IsGridFont() const { return m_GridFont; }
    void SetGridFont(bool grid) { m_GridFont = grid; }
    SInt32 GetTextureInstanceID() const { return m_Texture.GetInstanceID(); }
    void SetTextureInstanceID(SInt32 id) { m_Texture.SetInstanceID(id); }
    SInt32 GetMaterialInstanceID() const { return m_DefaultMaterial.GetInstanceID(); }
    void SetMaterialInstanceID(SInt32 id) { m_DefaultMaterial.SetInstanceID(id); }
    // The default material when its reference resolves.
    Object* GetMaterial() const;
    std::vector<CharacterInfo>& GetCharacterRects() { return m_CharacterRects; }
    const std::vector<CharacterInfo>& GetCharacterRects() const { return m_CharacterRects; }
    PerCharacterKerning& GetPerCharacterKerning() { return m_PerCharacterKerning; }
    KerningValues& GetKerningValues() { return m_KerningValues; }

private:
    struct Kerning
    {
        UInt16 first, second;
        float value;
    };
    struct AdvanceFactor
    {
        int key;
        float factor;
    };

    int GlyphIndex(int code) const;
    const CharacterInfo* FindGlyph(int glyphIndex) const;
    int GridCountX() const { return m_FontCountX > 0 ? m_FontCountX : 1; }
    int GridCountY() const { return m_FontCountY > 0 ? m_FontCountY : 1; }

    SInt16 m_AsciiStartOffset = 0;
    SInt16 m_FontCountX = 16;
    SInt16 m_FontCountY = 16;
    float m_Kerning = 1.0f;
    float m_LineSpacing = 0.1f;
    PerCharacterKerning m_PerCharacterKerning;
    int m_ConvertCase = kDontConvertCase;
    PPtr<MaterialReferenceType> m_DefaultMaterial;
    std::vector<CharacterInfo> m_CharacterRects;
    PPtr<Texture> m_Texture;
    bool m_GridFont = true;
    KerningValues m_KerningValues;

    // Built by OnAfterLoad.
    std::vector<Kerning> m_KerningTable;
    std::vector<AdvanceFactor> m_AdvanceFactors;
    std::vector<CharacterInfo> m_LowGlyphs;
    std::vector<CharacterInfo> m_HighGlyphs;
};

// The built-in default font, fetched once and kept; null while the resource is missing.
Font* GetDefaultFont();

// Older text components stored the gap between lines in the font's units: the multiplier of
// the font's line spacing it stands for. A font without line height (or no font) has nothing
// to divide by: the value stays as stored.
float LineSpacingFromStoredGap(const Font* font, float gap);
