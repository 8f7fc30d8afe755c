#pragma once
// The default font, rasterized at build time with FreeType from a font file the system
// packages: one alpha texture holding the printable ASCII glyphs and where each glyph lies.
#include <string>
#include <vector>

struct BuiltinGlyph
{
    int character = 0;
    // Texel rectangle in the atlas (x, y from the bottom-left corner) and the pen placement.
    int x = 0, y = 0, width = 0, height = 0;
    int bearingX = 0, bearingY = 0, advance = 0;
};

struct BuiltinFontFace
{
    int pixelSize = 0;
    int lineSpacing = 0;
    int ascender = 0;
    int atlasWidth = 0;
    int atlasHeight = 0;
    std::vector<unsigned char> atlas; // alpha, rows from the bottom up
    std::vector<BuiltinGlyph> glyphs;

    const BuiltinGlyph* Find(int character) const;
};

// False (with the reason in `error`) when the font file cannot be read or the glyphs do not fit.
bool RasterizeBuiltinFont(const std::string& fontPath, int pixelSize, BuiltinFontFace& face, std::string& error);

// Draws text into an alpha coverage buffer (rows from the bottom up) with its baseline at
// `baselineY`, starting at `penX`; glyphs are taken from the atlas.
void DrawBuiltinText(const BuiltinFontFace& face, const std::string& text, int penX, int baselineY,
                     std::vector<float>& coverage, int width, int height);
int MeasureBuiltinText(const BuiltinFontFace& face, const std::string& text);
