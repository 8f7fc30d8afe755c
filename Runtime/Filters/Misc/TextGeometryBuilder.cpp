/*
 * Measures a text line by line and places its characters as quads inside a block that hangs from
 * an anchor. ComputeBlock runs MeasureLine over the lines to get the block's size and upper left
 * corner; GenerateGeometry starts its pen there and measures each line again to align it. Widths
 * come from the font unscaled and are multiplied by the scale on the way, except in WrapText,
 * which works in unscaled widths and edits the text itself. Wrapping or clamping therefore has to
 * happen before measuring and generating.
 */
#include "Runtime/Filters/Misc/TextGeometryBuilder.h"

#include <cmath>

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
const UInt16 kLineBreak = 10;
const UInt16 kTab = 9;
const UInt16 kBlank = 32;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; with `on` false the value passes
// through unchanged.
float Round(float v, bool on)
{
    if (!on)
        return v;
    return v > 0.0f ? std::floor(v + 0.5f) : std::ceil(v - 0.5f);
}
} // namespace

void TextGeometryBuilder::SetText(const std::string& utf8)
{
    // A failed conversion may leave part of the text behind, so it is cleared.
    if (!ConvertUTF8ToUTF16(utf8, text))
        text.clear();
}

Font* TextGeometryBuilder::GetFont() const
{
    return font != nullptr ? font : GetDefaultFont();
}

bool TextGeometryBuilder::ClampToIndexRange()
{
    if (text.size() <= (size_t)kMaxCodeUnits)
        return false;
    // 16384 code units give 65536 vertices, the last at index 65535, the highest a UInt16 holds.
    text.resize((size_t)kMaxCodeUnits);
    return true;
}

float TextGeometryBuilder::GetLineHeight() const
{
    const Font* f = GetFont();
    return f != nullptr ? lineSpacing * f->GetLineSpacing() * scale : 0.0f;
}

float TextGeometryBuilder::GetNextTabStop(float x) const
{
    if (!(tabWidth > 0.0f))
        return x;
    // A position already on a stop moves to the following one: with a tab width of 4, 5 goes to 8
    // and 8 goes to 12.
    return (std::floor(x / tabWidth) + 1.0f) * tabWidth;
}

// Blanks and tabs collect in `pending` and count only once a glyph follows, so trailing ones add
// no width. With scale 0.5, glyphs 10 wide and a blank of 4, "A" gives 5 and "A B" gives 5 + (4 +
// 10) * 0.5 = 12. `next` skips the line break, and at the end of the text it is length + 1, which
// ends a caller's loop.
float TextGeometryBuilder::MeasureLine(int start, int& next) const
{
    const int length = (int)text.size();
    const Font* f = GetFont();
    if (start >= length || text[(size_t)start] == kLineBreak || f == nullptr)
    {
        next = start + 1;
        return 0.0f;
    }
    float total = 0.0f, pending = 0.0f;
    int i = start;
    for (; i < length && text[(size_t)i] != kLineBreak; i++)
    {
        const UInt16 c = text[(size_t)i];
        if (c == kBlank)
            pending += f->GetCharacterWidth(kBlank);
        else if (c == kTab)
        {
            // A tab reaches the next stop from where the line stands, in font units.
            if (scale != 0.0f && tabWidth > 0.0f)
            {
                const float x = total + pending * scale;
                // Divided by the scale because the glyph that follows multiplies `pending` by it
                // again. At x = 6 with tab width 10 and scale 0.5 this adds 8, which becomes the
                // missing 4.
                pending += (GetNextTabStop(x) - x) / scale;
            }
        }
        else
        {
            total = total + (pending + f->GetCharacterWidth(c)) * scale;
            pending = 0.0f;
        }
    }
    next = i + 1;
    return total;
}

void TextGeometryBuilder::ComputeBlock(const Font& f, float& width, float& height, float& x0, float& y0) const
{
    const int length = (int)text.size();
    int lines = 0;
    width = 0.0f;
    int start = 0;
    // A break at the very end opens no further line: "a\n" counts one line, "a\n\nb" counts three.
    // An empty text has no lines and so no height.
    while (start < length)
    {
        int next = 0;
        const float w = MeasureLine(start, next);
        if (!(width > w))
            width = w;
        lines++;
        start = next;
    }
    height = lineSpacing * f.GetLineSpacing() * scale * (float)lines;
    // Anchors outside the nine place the block's upper left corner at the origin.
    const int a = anchor >= 0 && anchor <= 8 ? anchor : 0;
    // Columns run left, centre, right and rows top, middle, bottom. Anchor 5 is column 2 of row 1,
    // so x0 = -width and y0 = height / 2.
    const int column = a % 3, row = a / 3;
    x0 = column == 0 ? 0.0f : column == 1 ? -width / 2.0f : -width;
    y0 = row == 0 ? 0.0f : row == 1 ? height / 2.0f : height;
}

const Font* TextGeometryBuilder::ComputeBlockBounds(AABB& bounds, float& width, float& height, float& x0,
                                                    float& y0) const
{
    const Font* f = GetFont();
    if (f == nullptr)
    {
        // The other outputs stay unset on this path, so callers must check the returned font
        // before reading them.
        bounds = AABB(Vector3f::zero, Vector3f::zero);
        return nullptr;
    }
    ComputeBlock(*f, width, height, x0, y0);
    const Vector3f lo(x0, y0 - height, offsetZ), hi(x0 + width, y0, offsetZ);
    bounds = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    return f;
}

void TextGeometryBuilder::GetBounds(AABB& bounds) const
{
    float width, height, x0, y0;
    ComputeBlockBounds(bounds, width, height, x0, y0);
}

void TextGeometryBuilder::GenerateGeometry(TextVertex* vertices, UInt16* indices, int& vertexCount, int& indexCount,
                                           AABB& bounds) const
{
    vertexCount = 0;
    indexCount = 0;
    float width, height, x0, y0;
    const Font* f = ComputeBlockBounds(bounds, width, height, x0, y0);
    if (f == nullptr)
        return;
    const bool rounding = pixelCorrect && !f->IsGridFont();
    const bool kerning = f->HasKerningPairs();
    const float lineHeight = lineSpacing * f->GetLineSpacing() * scale;
    const int length = (int)text.size();

    // Four vertices at one spot without indices draw nothing but keep the vertex count at four per
    // code unit. Their u and v stay as the caller's array holds them.
    auto placeholders = [&](float x, float y) {
        for (int k = 0; k < 4; k++)
        {
            TextVertex& v = vertices[vertexCount++];
            v.x = Round(x, rounding);
            v.y = Round(y, rounding);
            v.z = offsetZ;
        }
    };

    float penX = x0, penY = y0;
    bool lineStart = true;
    for (int i = 0; i < length; i++)
    {
        const UInt16 c = text[(size_t)i];
        // The pen stands at x0 here, so the shift places the line within the block: in a block 100
        // wide, a line of 60 moves by 20 when centred and by 40 when right-aligned.
        if (lineStart)
        {
            int next = 0;
            const float w = MeasureLine(i, next);
            if (alignment == 1)
                penX += (width - w) / 2.0f;
            else if (alignment == 2)
                penX += width - w;
            lineStart = false;
        }
        if (c == kBlank)
        {
            placeholders(penX, penY);
            penX += f->GetCharacterWidth(kBlank) * scale;
        }
        else if (c == kTab)
        {
            // Stops are counted from the block's left edge, so x0 is taken off before rounding
            // down to a stop and added back after.
            if (tabWidth > 0.0f)
                penX = x0 + (std::floor((penX - x0) / tabWidth) + 1.0f) * tabWidth;
            placeholders(penX, penY);
        }
        else if (c == kLineBreak)
        {
            penY -= lineHeight;
            placeholders(x0, penY);
            penX = x0;
            lineStart = true;
        }
        else
        {
            Rectf vert, uv;
            f->GetCharacterRenderInfo(c, vert, uv);
            vert.x *= scale;
            vert.y *= scale;
            vert.width *= scale;
            vert.height *= scale;
            float value = 0.0f;
            // The pair's value moves the pen before the quad is placed, so it shifts this glyph
            // and those after it on the line.
            if (i > 0 && kerning && f->FindKerningPair(text[(size_t)i - 1], c, value))
                penX += value * scale;
            // Equals 4 * i, as each earlier code unit added four vertices. The cast to UInt16
            // below holds only for texts within kMaxCodeUnits, which this method does not check.
            const int n = vertexCount;
            const float left = penX + vert.x, right = penX + vert.x + vert.width;
            const float bottom = penY + vert.y, top = penY + vert.y + vert.height;
            const TextVertex quad[4] = {
                {Round(left, rounding), Round(bottom, rounding), offsetZ, uv.x, uv.y + uv.height},
                {Round(right, rounding), Round(bottom, rounding), offsetZ, uv.x + uv.width, uv.y + uv.height},
                {Round(right, rounding), Round(top, rounding), offsetZ, uv.x + uv.width, uv.y},
                {Round(left, rounding), Round(top, rounding), offsetZ, uv.x, uv.y},
            };
            for (int k = 0; k < 4; k++)
                vertices[vertexCount++] = quad[k];
            // Two triangles wound the same way round, sharing the corner pair 0 and 2. For the
            // fourth code unit, n = 12 gives 13, 14, 12 and 14, 15, 12.
            const UInt16 order[6] = {1, 2, 0, 2, 3, 0};
            for (int k = 0; k < 6; k++)
                indices[indexCount++] = (UInt16)(n + order[k]);
            penX += f->GetCharacterWidth(c) * scale;
            // Rounding the pen too makes the next glyph start on a whole position instead of
            // carrying a fraction along the line.
            penX = Round(penX, rounding);
        }
    }
}

// Breaks greedily, replacing a blank or tab in place, so the text keeps its length. With glyphs 10
// wide, a blank of 5 and maxWidth 30, "ab cd" reaches 25 + 20 = 45 at its second word, so the
// blank becomes a break and the result is 2. A word with no blank or tab before it on its line
// stays whole, even when it is too wide.
int TextGeometryBuilder::WrapText(float maxWidth)
{
    const Font* f = GetFont();
    if (f == nullptr)
        return 1;
    int lines = 1;
    float lineWidth = 0.0f; // up to the end of the last finished word
    float wordWidth = 0.0f;
    int lastBreakable = -1; // last blank or tab on this line
    const int length = (int)text.size();
    for (int i = 0; i <= length; i++)
    {
        // One step past the end acts as a line break, so the last word is checked against the
        // width too.
        const UInt16 c = i < length ? text[(size_t)i] : kLineBreak;
        const bool endsWord = c == kBlank || c == kTab || c == kLineBreak;
        if (!endsWord)
        {
            wordWidth += f->GetCharacterWidth(c);
            continue;
        }
        if (lineWidth + wordWidth > maxWidth && lastBreakable >= 0)
        {
            // The word starts the next line; the blank before it becomes the break.
            text[(size_t)lastBreakable] = kLineBreak;
            lines++;
            lineWidth = wordWidth;
        }
        else
            lineWidth += wordWidth;
        wordWidth = 0.0f;
        // The made-up break at the end must not count as another line.
        if (i == length)
            break;
        if (c == kLineBreak)
        {
            lines++;
            lineWidth = 0.0f;
            lastBreakable = -1;
        }
        else
        {
            lineWidth += f->GetCharacterWidth(c);
            lastBreakable = i;
        }
    }
    return lines;
}
