#pragma once
// How GUI elements set their passes. Materials and shaders sit beside this library and install
// their own functions; until then the GUI draws with the device's fixed-function state: a GUI
// texture as primary colour x texture, doubled (0.5 grey leaves the texture as it is), and GUI
// text with the glyph texture's alpha over its material-less white.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class Object;
class Texture;
class DynamicVBO;
class GfxDevice;
class Font;

struct GUIDrawServices
{
    // Whether GUI text without a resolved material may still draw (no material system yet).
    bool drawTextWithoutMaterial;
    // Draws the released chunk of GUI text once per pass of the material (null: none).
    void (*drawText)(GfxDevice& device, DynamicVBO& vbo, Object* material, Font& font);
    // Draws the released chunk of a GUI texture with its tint; texture coordinates are
    // multiplied by uvScale (the image part of a padded device texture). Rectangle textures
    // address texels. `material` null: the shared GUI material.
    void (*drawTexture)(GfxDevice& device, DynamicVBO& vbo, Texture& texture, const ColorRGBA& color,
                        const Vector2f& uvScale, Object* material);
};
GUIDrawServices& GetGUIDrawServices();
void ResetGUIDrawServices();
