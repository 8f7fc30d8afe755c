/*
 * Paints the built-in textures in code and turns them into Texture2D objects. PaintBuiltinPicture
 * chooses a recipe by resource name and passes GameSkin names on to PaintSkinPicture; both return
 * false for a name they do not know. A recipe sizes the picture and then usually layers panels or
 * discs on it, whose edges are smoothed by turning a distance in texels into coverage. Row 0 is
 * the bottom row, which the gradients, the window's title band and the text drawing rely on.
 * MakeTextureFromPicture copies the finished pixels into a texture.
 */
#include "Tools/BuiltinResources/BuiltinPictures.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tools/BuiltinResources/BuiltinFont.h"

namespace
{
float Clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

ColorRGBA Mix(const ColorRGBA& a, const ColorRGBA& b, float t)
{
    return ColorRGBA(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t);
}

// Paints `color` over the pixel with the given coverage.
void Over(ColorRGBA& target, const ColorRGBA& color, float coverage)
{
    // Colours are stored without alpha multiplied in, so they are weighted by alpha here and
    // divided by the resulting alpha. White at coverage 0.5 over opaque black gives outA = 1 and a
    // grey of 0.5; over an empty pixel the colour stays white with alpha 0.5.
    const float a = Clamp01(color.a * coverage);
    const float outA = a + target.a * (1.0f - a);
    // When both are fully transparent nothing changes, and the divisions by zero below are
    // avoided.
    if (outA <= 0.0f)
        return;
    target.r = (color.r * a + target.r * target.a * (1.0f - a)) / outA;
    target.g = (color.g * a + target.g * target.a * (1.0f - a)) / outA;
    target.b = (color.b * a + target.b * target.a * (1.0f - a)) / outA;
    target.a = outA;
}

// Distance from a texel centre to a rounded rectangle inset by `inset` (negative inside).
float RoundedDistance(const Picture& picture, int x, int y, float inset, float radius)
{
    const float px = (float)x + 0.5f - picture.width * 0.5f;
    const float py = (float)y + 0.5f - picture.height * 0.5f;
    // Half the size of the inner rectangle whose corners are the centres of the rounded corners: a
    // width of 32 with inset 0 and radius 5 gives 16 - 5 = 11.
    const float halfW = picture.width * 0.5f - inset - radius;
    const float halfH = picture.height * 0.5f - inset - radius;
    // Beyond the inner rectangle the distance to its nearest point counts, which rounds the
    // corners; within it, the nearer side counts. Subtracting the radius puts zero on the panel's
    // edge. For texel (0, 16) of that 32 x 32 panel, px is -15.5, dx is 4.5 and the result is
    // -0.5.
    const float dx = std::max(std::fabs(px) - halfW, 0.0f);
    const float dy = std::max(std::fabs(py) - halfH, 0.0f);
    const float outside = std::sqrt(dx * dx + dy * dy);
    const float inside = std::min(std::max(std::fabs(px) - halfW, std::fabs(py) - halfH), 0.0f);
    return outside + inside - radius;
}

// A rounded panel: a vertical gradient from `bottom` to `top`, a one-texel border.
struct Panel
{
    ColorRGBA top;
    ColorRGBA bottom;
    ColorRGBA border;
    float radius;
};

void PaintPanel(Picture& picture, const Panel& panel, float inset = 0.0f)
{
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
        {
            const float d = RoundedDistance(picture, x, y, inset, panel.radius);
            // Coverage falls from 1 to 0 across one texel around the edge: d = -0.5 gives 1, d = 0
            // gives 0.5 and d = 0.5 gives 0.
            const float fill = Clamp01(0.5f - d);
            const float t = picture.height > 1 ? (float)y / (float)(picture.height - 1) : 0.0f;
            // The border colour covers the whole shape and the gradient goes over it one texel
            // further in, so a ring remains. A translucent gradient lets the border colour show
            // through, which makes the order of the two calls matter.
            Over(picture.At(x, y), panel.border, fill);
            Over(picture.At(x, y), Mix(panel.bottom, panel.top, t), Clamp01(0.5f - (d + 1.0f)));
        }
}

// A soft round spot: colour `color`, alpha falling smoothly from the centre to the rim.
void PaintBlob(Picture& picture, const ColorRGBA& color, float power)
{
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
        {
            // Texel centres are mapped to -1..1 in both directions, so the spot touches the
            // picture's sides and the corners clamp to alpha 0.
            const float dx = ((float)x + 0.5f) / picture.width * 2.0f - 1.0f;
            const float dy = ((float)y + 0.5f) / picture.height * 2.0f - 1.0f;
            const float falloff = Clamp01(1.0f - (dx * dx + dy * dy));
            ColorRGBA c = color;
            // A higher power narrows the spot: a falloff of 0.5 gives 0.25 at power 2 and 0.125 at
            // power 3. The alpha of `color` is not used.
            c.a = std::pow(falloff, power);
            // The pixel is replaced and not blended, so it keeps the colour even where alpha is 0.
            picture.At(x, y) = c;
        }
}

void PaintDisc(Picture& picture, float cx, float cy, float radius, const ColorRGBA& color)
{
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
        {
            const float dx = (float)x + 0.5f - cx;
            const float dy = (float)y + 0.5f - cy;
            // The same one-texel ramp as for panels: at a distance equal to the radius the
            // coverage is 0.5.
            Over(picture.At(x, y), color, Clamp01(radius - std::sqrt(dx * dx + dy * dy) + 0.5f));
        }
}

// A tick: two strokes, drawn as a row of discs.
void PaintCheck(Picture& picture, const ColorRGBA& color)
{
    const float w = (float)picture.width;
    const float h = (float)picture.height;
    // With y upwards, the tick starts at the left, dips to its low point and rises to the right.
    // In a 16 x 16 picture the points are (4, 8), (6.72, 4.48) and (12, 11.52).
    const float points[3][2] = {{w * 0.25f, h * 0.5f}, {w * 0.42f, h * 0.28f}, {w * 0.75f, h * 0.72f}};
    for (int stroke = 0; stroke < 2; stroke++)
        for (int step = 0; step <= 16; step++)
        {
            // The discs lie close enough to merge into a line: at 16 x 16 the longer stroke is 8.8
            // texels, so the steps are 0.55 apart against a radius of 1.28.
            const float t = (float)step / 16.0f;
            const float x = points[stroke][0] + (points[stroke + 1][0] - points[stroke][0]) * t;
            const float y = points[stroke][1] + (points[stroke + 1][1] - points[stroke][1]) * t;
            PaintDisc(picture, x, y, w * 0.08f, color);
        }
}

const ColorRGBA kBorder(0.1f, 0.1f, 0.1f, 0.9f);
// The Esc overlay: its text and the panel behind it share one size.
const int kEscWidth = 256;
const int kEscHeight = 32;

// The states of a control: normal, hover, active (pressed); "on" variants are tinted blue.
Panel ControlPanel(float brightness, bool on, float radius)
{
    const ColorRGBA tint = on ? ColorRGBA(0.55f, 0.7f, 1.0f, 1.0f) : ColorRGBA(1, 1, 1, 1);
    auto shade = [&](float v) { return ColorRGBA(v * tint.r, v * tint.g, v * tint.b, 0.85f); };
    // The top is lighter than the bottom by 0.2, as if lit from above: a brightness of 0.45 gives
    // 0.57 and 0.37 before the tint.
    return Panel{shade(brightness + 0.12f), shade(brightness - 0.08f), kBorder, radius};
}

// `on` asks for the blue tint, which buttons use; `check` asks for the tick, which toggles use.
struct ControlState
{
    float brightness;
    bool on;
    bool check;
};

// The table is built on the first call and then kept, so references and iterators into it stay
// valid between calls.
const std::map<std::string, ControlState>& ButtonStates()
{
    static const std::map<std::string, ControlState> states = {
        {"button", {0.45f, false, false}},       {"button hover", {0.55f, false, false}},
        {"button active", {0.3f, false, false}}, {"button on", {0.45f, true, false}},
        {"button on hover", {0.55f, true, false}},
    };
    return states;
}

const std::map<std::string, ControlState>& ToggleStates()
{
    static const std::map<std::string, ControlState> states = {
        {"toggle", {0.45f, false, false}},        {"toggle hover", {0.55f, false, false}},
        {"toggle active", {0.3f, false, false}},  {"toggle on", {0.45f, false, true}},
        {"toggle on hover", {0.55f, false, true}}, {"toggle on active", {0.3f, false, true}},
    };
    return states;
}

// Takes the name without folder and extension. An unknown name returns false and leaves `picture`
// as it was.
bool PaintSkinPicture(const std::string& name, Picture& picture)
{
    if (auto it = ButtonStates().find(name); it != ButtonStates().end())
    {
        picture = Picture(32, 32);
        PaintPanel(picture, ControlPanel(it->second.brightness, it->second.on, 5.0f));
        return true;
    }
    if (auto it = ToggleStates().find(name); it != ToggleStates().end())
    {
        picture = Picture(16, 16);
        // A toggle shows that it is on by the tick, so the panel itself is never tinted.
        PaintPanel(picture, ControlPanel(it->second.brightness, false, 3.0f));
        if (it->second.check)
            PaintCheck(picture, ColorRGBA(0.95f, 0.95f, 0.95f, 1.0f));
        return true;
    }
    const Panel dark{ColorRGBA(0.12f, 0.12f, 0.12f, 0.8f), ColorRGBA(0.08f, 0.08f, 0.08f, 0.8f), kBorder, 4.0f};
    if (name == "box")
    {
        picture = Picture(32, 32);
        PaintPanel(picture, dark);
        return true;
    }
    if (name == "window" || name == "window on")
    {
        picture = Picture(64, 64);
        PaintPanel(picture, dark);
        // The title band along the top.
        const float title = name == "window on" ? 0.5f : 0.35f;
        // In the 64-texel picture the band covers rows 46 to 62, leaving the top border row free.
        // The distance test, inset by one texel, keeps it inside the rounded corners.
        for (int y = picture.height - 18; y < picture.height - 1; y++)
            for (int x = 1; x < picture.width - 1; x++)
                if (RoundedDistance(picture, x, y, 1.0f, 4.0f) < 0.0f)
                    Over(picture.At(x, y), ColorRGBA(title, title, title, 0.9f), 1.0f);
        return true;
    }
    if (name == "textfield" || name == "textfield hover" || name == "textfield on")
    {
        picture = Picture(16, 16);
        const float base = name == "textfield" ? 0.1f : name == "textfield hover" ? 0.16f : 0.2f;
        // The "on" state is marked by a blue edge in place of the dark one. Equal top and bottom
        // colours make the fill flat.
        const ColorRGBA edge = name == "textfield on" ? ColorRGBA(0.5f, 0.65f, 1.0f, 1.0f) : kBorder;
        PaintPanel(picture, Panel{ColorRGBA(base, base, base, 0.9f), ColorRGBA(base, base, base, 0.9f), edge, 2.0f});
        return true;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It decides whether the picture pairs below are wide or tall.
    const bool horizontal = name.rfind("horizontal", 0) == 0;
    if (name == "horizontal scrollbar" || name == "vertical scrollbar")
    {
        picture = horizontal ? Picture(32, 16) : Picture(16, 32);
        PaintPanel(picture, Panel{ColorRGBA(0.1f, 0.1f, 0.1f, 0.6f), ColorRGBA(0.1f, 0.1f, 0.1f, 0.6f), kBorder, 6.0f});
        return true;
    }
    if (name == "horizontal scrollbar thumb" || name == "vertical scrollbar thumb")
    {
        picture = horizontal ? Picture(32, 16) : Picture(16, 32);
        // The inset leaves two clear texels on each side, so the thumb looks narrower than a
        // scrollbar picture of the same size.
        PaintPanel(picture, ControlPanel(0.5f, false, 5.0f), 2.0f);
        return true;
    }
    if (name == "horizontalslider" || name == "verticalslider")
    {
        // A thin groove through the middle.
        picture = horizontal ? Picture(32, 12) : Picture(12, 32);
        const Panel groove{ColorRGBA(0.05f, 0.05f, 0.05f, 0.8f), ColorRGBA(0.05f, 0.05f, 0.05f, 0.8f), kBorder, 2.0f};
        // An inset of 4 in a 12-texel picture leaves a groove 4 texels thick.
        PaintPanel(picture, groove, 4.0f);
        return true;
    }
    if (name == "slider thumb" || name == "slidert humb hover" || name == "slider thumb active")
    {
        picture = Picture(16, 16);
        const float v = name == "slider thumb" ? 0.6f : name == "slidert humb hover" ? 0.75f : 0.45f;
        // The smaller disc covers all but a one-texel ring of the dark one, so it has to be
        // painted second.
        PaintDisc(picture, 8.0f, 8.0f, 7.0f, kBorder);
        PaintDisc(picture, 8.0f, 8.0f, 6.0f, ColorRGBA(v, v, v, 1.0f));
        return true;
    }
    return false;
}
} // namespace

// The face is needed only for the text picture, which returns false without one; the other recipes
// ignore it. Whenever the result is false, `picture` is unchanged.
bool PaintBuiltinPicture(const std::string& name, const BuiltinFontFace* face, Picture& picture)
{
    if (name == "Soft.psd")
    {
        picture = Picture(64, 64);
        PaintBlob(picture, ColorRGBA(1, 1, 1, 1), 2.0f);
        // The halo reads the falloff from the colour as well.
        for (ColorRGBA& c : picture.pixels)
            c.r = c.g = c.b = c.a;
        return true;
    }
    if (name == "Default-Particle.psd")
    {
        picture = Picture(64, 64);
        PaintBlob(picture, ColorRGBA(1, 1, 1, 1), 3.0f);
        return true;
    }
    if (name == "EscToExit_back.png")
    {
        picture = Picture(kEscWidth, kEscHeight);
        // The border and the fill are laid over each other, so alpha inside is 0.6 + 0.6 * 0.4 =
        // 0.84, with the outermost ring at 0.6.
        PaintPanel(picture, Panel{ColorRGBA(0, 0, 0, 0.6f), ColorRGBA(0, 0, 0, 0.6f), ColorRGBA(0, 0, 0, 0.6f), 8.0f});
        return true;
    }
    if (name == "EscToExit_text.png")
    {
        if (face == nullptr)
            return false;
        picture = Picture(kEscWidth, kEscHeight);
        const std::string text = "Press Esc to exit";
        std::vector<float> coverage((size_t)picture.width * (size_t)picture.height, 0.0f);
        // Centres the text. If it is wider than the picture it starts at the left edge, and
        // DrawBuiltinText cuts off the rest.
        const int penX = std::max(0, (picture.width - MeasureBuiltinText(*face, text)) / 2);
        // The baseline is counted from the bottom row: an ascender of 18 gives (32 - 18) / 2 + 2 =
        // 9.
        DrawBuiltinText(*face, text, penX, (picture.height - face->ascender) / 2 + 2, coverage, picture.width,
                        picture.height);
        for (size_t i = 0; i < coverage.size(); i++)
            picture.pixels[i] = ColorRGBA(1, 1, 1, coverage[i]);
        return true;
    }
    const std::string prefix = "GameSkin/";
    const std::string suffix = ".png";
    // The strict length test requires at least one character between folder and extension and
    // keeps the two from overlapping. "GameSkin/box.png" has 16 characters, so 16 - 9 - 4 = 3 of
    // them, "box", are passed on.
    if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return PaintSkinPicture(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), picture);
    return false;
}

// The texture is made with new and handed to the caller. `clamp` decides two things together: a
// clamped texture gets no mipmaps, a repeating one does.
Texture2D* MakeTextureFromPicture(const Picture& picture, const std::string& name, bool clamp)
{
    Texture2D* texture = new Texture2D();
    texture->SetName(name);
    // GUI pictures are drawn at their own size: no mipmaps.
    texture->InitTexture(picture.width, picture.height, kTexFormatARGB32, !clamp, 1);
    texture->SetPixels(0, 0, picture.width, picture.height, picture.pixels.data(), (int)picture.pixels.size(), 0);
    // This follows SetPixels because the smaller levels are made from the full-size pixels.
    texture->RebuildMipMaps();
    texture->GetSettings().m_WrapMode = clamp ? kTexWrapClamp : kTexWrapRepeat;
    return texture;
}
