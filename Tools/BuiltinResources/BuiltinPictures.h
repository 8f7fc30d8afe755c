#pragma once
// The pictures of the built-in resource file, painted from formulas: the soft blobs of halos
// and particles, the "press Esc" overlay and the pictures of the default GUI skin.
#include <string>
#include <vector>

#include "Runtime/Math/Color.h"

class Texture2D;
struct BuiltinFontFace;

// An RGBA picture, rows from the bottom up, as the engine stores texels.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<ColorRGBA> pixels;

    Picture(int w, int h) : width(w), height(h), pixels((size_t)w * (size_t)h, ColorRGBA(0, 0, 0, 0)) {}
    ColorRGBA& At(int x, int y) { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
};

// The picture of a registry name ("Soft.psd", "GameSkin/button.png", ...), or false for a
// name this builder has no picture for. `face` writes the text of the Esc overlay (may be
// null: the text picture is then left out).
bool PaintBuiltinPicture(const std::string& name, const BuiltinFontFace* face, Picture& picture);

// An ARGB32 texture holding the picture: clamped and without mipmaps for GUI pictures,
// repeating with mipmaps otherwise.
Texture2D* MakeTextureFromPicture(const Picture& picture, const std::string& name, bool clamp);
