/*
 * Turns a font file into one 256 x 256 coverage atlas and draws text from it. RasterizeBuiltinFont
 * has FreeType render characters 32 to 126, packs them in shelves and records each rectangle with
 * its pen metrics in a BuiltinFontFace. Measuring and drawing then need that face alone and look
 * glyphs up through Find. The atlas and the drawing buffer run from the bottom up but FreeType's
 * bitmaps from the top down, so rows are turned over once, while packing.
 */
#include "Tools/BuiltinResources/BuiltinFont.h"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H

// A linear search that gives null for a character without a glyph. The pointer leads into
// `glyphs`, so it is void once that vector changes.
const BuiltinGlyph* BuiltinFontFace::Find(int character) const
{
    for (const BuiltinGlyph& glyph : glyphs)
        if (glyph.character == character)
            return &glyph;
    return nullptr;
}

bool RasterizeBuiltinFont(const std::string& fontPath, int pixelSize, BuiltinFontFace& face, std::string& error)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        error = "FreeType could not start";
        return false;
    }
    FT_Face ftFace = nullptr;
    // The size is set only on a face that opened, and a width of 0 means the same as the height.
    // Both failures share a message; ftFace tells whether there is a face to release.
    if (FT_New_Face(library, fontPath.c_str(), 0, &ftFace) != 0 || FT_Set_Pixel_Sizes(ftFace, 0, (FT_UInt)pixelSize) != 0)
    {
        error = "cannot read the font '" + fontPath + "'";
        if (ftFace != nullptr)
            FT_Done_Face(ftFace);
        FT_Done_FreeType(library);
        return false;
    }
    // The previous contents are dropped here, so a later failure to fit leaves `face` partly
    // filled.
    face = BuiltinFontFace();
    face.pixelSize = pixelSize;
    // FreeType counts these metrics in 1/64 pixel; the shift drops the fraction, so 1180 becomes
    // 18.
    face.lineSpacing = (int)(ftFace->size->metrics.height >> 6);
    face.ascender = (int)(ftFace->size->metrics.ascender >> 6);
    face.atlasWidth = 256;
    face.atlasHeight = 256;
    face.atlas.assign((size_t)face.atlasWidth * (size_t)face.atlasHeight, 0);

    // Shelf packing, top row first, one texel of space around every glyph.
    int shelfX = 1, shelfTop = 1, shelfHeight = 0;
    bool fits = true;
    for (int character = 32; character < 127 && fits; character++)
    {
        // A character that fails to load gets no entry, and text containing it is drawn and
        // measured without it.
        if (FT_Load_Char(ftFace, (FT_ULong)character, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = ftFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Coverage bytes top row first is all the copy below understands.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0)
            continue;
        BuiltinGlyph glyph;
        glyph.character = character;
        glyph.width = (int)bitmap.width;
        glyph.height = (int)bitmap.rows;
        glyph.bearingX = slot->bitmap_left;
        glyph.bearingY = slot->bitmap_top;
        glyph.advance = (int)(slot->advance.x >> 6);
        // The glyph and its gap must end inside the row: at shelfX 240 a glyph 16 wide needs 257
        // texels, so it opens a new shelf below the tallest glyph of the current one.
        if (shelfX + glyph.width + 1 > face.atlasWidth)
        {
            shelfX = 1;
            shelfTop += shelfHeight + 1;
            shelfHeight = 0;
        }
        if (shelfTop + glyph.height + 1 > face.atlasHeight)
        {
            fits = false;
            break;
        }
        // Atlas rows run bottom-up; the glyph bitmap top-down.
        glyph.x = shelfX;
        // shelfTop counts down from the top, y up from the bottom. A glyph 12 high on the first
        // shelf gets y = 256 - 1 - 12 = 243, and its top bitmap row lands in atlas row 254.
        glyph.y = face.atlasHeight - shelfTop - glyph.height;
        for (int row = 0; row < glyph.height; row++)
        {
            // Rows are pitch bytes apart, which can be more than the glyph's width.
            const unsigned char* source = bitmap.buffer + (ptrdiff_t)row * bitmap.pitch;
            const int atlasRow = glyph.y + glyph.height - 1 - row;
            std::copy(source, source + glyph.width,
                      face.atlas.begin() + (ptrdiff_t)atlasRow * face.atlasWidth + glyph.x);
        }
        shelfX += glyph.width + 1;
        shelfHeight = std::max(shelfHeight, glyph.height);
        face.glyphs.push_back(glyph);
    }
    FT_Done_Face(ftFace);
    FT_Done_FreeType(library);
    if (!fits)
    {
        error = "the glyphs do not fit the atlas";
        return false;
    }
    return true;
}

int MeasureBuiltinText(const BuiltinFontFace& face, const std::string& text)
{
    int width = 0;
    // The cast keeps bytes above 127 from turning negative. Characters without a glyph add
    // nothing, just as drawing skips them without moving the pen.
    for (char c : text)
        if (const BuiltinGlyph* glyph = face.Find((unsigned char)c))
            width += glyph->advance;
    return width;
}

// `coverage` must already hold width * height values; drawing adds to what is there, so several
// texts can share a buffer.
void DrawBuiltinText(const BuiltinFontFace& face, const std::string& text, int penX, int baselineY,
                     std::vector<float>& coverage, int width, int height)
{
    for (char c : text)
    {
        const BuiltinGlyph* glyph = face.Find((unsigned char)c);
        if (glyph == nullptr)
            continue;
        for (int row = 0; row < glyph->height; row++)
            for (int column = 0; column < glyph->width; column++)
            {
                // With the baseline at 10, a bearingY of 12 and a height of 15, row 0 lands at y =
                // 7, so three rows hang below the baseline.
                const int x = penX + glyph->bearingX + column;
                // Row 0 of the glyph rectangle is its bottom; its top sits bearingY above the baseline.
                const int y = baselineY + glyph->bearingY - glyph->height + row;
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                const float value =
                    face.atlas[(size_t)(glyph->y + row) * (size_t)face.atlasWidth + (size_t)(glyph->x + column)] / 255.0f;
                float& target = coverage[(size_t)y * (size_t)width + (size_t)x];
                // The larger value wins, so the empty part of one glyph's box cannot erase a
                // neighbour it overlaps.
                target = std::max(target, value);
            }
        penX += glyph->advance;
    }
}
