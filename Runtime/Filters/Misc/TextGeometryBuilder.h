#pragma once
// Lays out a UTF-16 text with a font into textured quads: positions and texture coordinates
// as {x, y, z, u, v} records, 16-bit triangle indices and the bounds of the text block. Every
// code unit takes four vertices (blanks, tabs and line breaks get position-only placeholders),
// so vertex 4 i stays tied to code unit i. A value object: filled, used and thrown away by one
// caller; the caller sizes the output arrays (4 vertices and 6 indices per code unit).
#include <string>
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Utilities/BasicTypes.h"

class Font;

struct TextVertex
{
    float x, y, z;
    float u, v;
};

class TextGeometryBuilder
{
public:
    // 16-bit indices reach 65536 vertices: four per code unit.
    static const int kMaxCodeUnits = 65536 / 4;

    TextGeometryBuilder() = default;

    // Illegal UTF-8 empties the text.
    void SetText(const std::string& utf8);
    void SetText(const UInt16* units, int count) { text.assign(units, units + count); }
    // Null selects the built-in default font.
    void SetFont(Font* f) { font = f; }
    Font* GetFont() const;

    // Shortens the text to what 16-bit indices can reach; true when it cut something.
    bool ClampToIndexRange();

    // Width of the line that starts at `start` and the index where the next line begins.
    float MeasureLine(int start, int& next) const;
    void GetBounds(AABB& bounds) const;
    // Writes into arrays of room for 4 vertices and 6 indices per code unit.
    void GenerateGeometry(TextVertex* vertices, UInt16* indices, int& vertexCount, int& indexCount,
                          AABB& bounds) const;
    float GetLineHeight() const;
    float GetNextTabStop(float x) const;
    // Breaks lines at blanks and tabs so that they fit maxWidth (unscaled advances);
    // returns the line count.
    int WrapText(float maxWidth);

    std::vector<UInt16> text;
    Font* font = nullptr;
    float offsetZ = 0.0f;
    SInt16 alignment = 0;
    SInt16 anchor = 0;
    float scale = 1.0f;
    float lineSpacing = 0.0f;
    float tabWidth = 0.0f;
    bool pixelCorrect = false;

private:
    // Block width and height; the anchor's offset of the block's upper left corner.
    void ComputeBlock(const Font& f, float& width, float& height, float& x0, float& y0) const;
    // The font, the block as ComputeBlock gives it and its bounds at offsetZ; without a font,
    // null and an empty box at the origin.
    const Font* ComputeBlockBounds(AABB& bounds, float& width, float& height, float& x0, float& y0) const;
};
