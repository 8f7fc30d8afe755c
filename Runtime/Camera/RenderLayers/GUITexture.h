#pragma once
// A texture shown as a screen rectangle: the transform's world position is its centre and its
// world scale its size, in viewport units, and a pixel inset adds a fixed offset and size. Four
// borders in texture pixels keep the edges at pixel size while the middle stretches.
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Filters/Misc/TextGeometryBuilder.h"
#include "Runtime/Math/Color.h"

class Texture;

class GUITexture : public GUIElement
{
    DECLARE_OBJECT_CLASS(GUITexture, GUIElement, 131)
    DECLARE_OBJECT_SERIALIZE()
public:
    GUITexture();

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void RenderGUIElement() override;
    Rectf GetScreenRect(const Camera* camera) override;

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    // The tint the draws use: the colour at the last sheet build.
    const ColorRGBA& GetDrawnColor() const { return m_DrawnColor; }
    const Rectf& GetPixelInset() const { return m_PixelInset; }
    void SetPixelInset(const Rectf& inset) { m_PixelInset = inset; }
    void SetBorders(int left, int right, int top, int bottom)
    {
        m_LeftBorder = left;
        m_RightBorder = right;
        m_TopBorder = top;
        m_BottomBorder = bottom;
    }

    Rectf CalculateScreenRect(const Rectf& pixelRect) const;
    // Takes the tint and the texture's sampling scale for the next draws.
    void BuildPropertySheet();
    // The scale of texture coordinates onto the image part of the device texture.
    const Vector2f& GetUVScale() const { return m_UVScale; }

private:
    PPtr<Texture> m_Texture;
    ColorRGBA m_Color = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    Rectf m_PixelInset;
    int m_LeftBorder = 0;
    int m_RightBorder = 0;
    int m_TopBorder = 0;
    int m_BottomBorder = 0;

    // What the last sheet build took.
    bool m_SheetBuilt = false;
    ColorRGBA m_DrawnColor = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    Vector2f m_UVScale = Vector2f(1.0f, 1.0f);
    SInt32 m_CachedWidth = 0;
    SInt32 m_CachedHeight = 0;
    SInt32 m_CachedMipSkip = 0;
};

// Halves away from zero, as a float.
float GUISnap(float v);
// The scale of texture coordinates 0-1 onto the image part of a padded device texture.
Vector2f GetGUITextureUVScale(const Texture& texture);

// The 3 x 3 grid of a bordered texture: 16 vertices (row r, column c at 4 r + c) for a rectangle
// in pixels, a texture of tw x th pixels, a normalized source rectangle and borders in texture
// pixels. yDown: rect.y is the top edge (GUI coordinates).
const int kBorderedVertexCount = 16;
void ComputeBorderedGeometry(const Rectf& rect, float tw, float th, const Rectf& source, int left, int right,
                             int top, int bottom, bool yDown, TextVertex vertices[kBorderedVertexCount]);
// The grid's nine quads as two triangles each.
const int kBorderedIndexCount = 54;
extern const UInt16 kBorderedIndices[kBorderedIndexCount];

// Draws a texture into a rectangle in GUI coordinates (y down) with the projection the caller
// set up, the way the shared GUI material draws; a material of its own is not drawn with yet.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& source, int left, int right, int top,
                    int bottom, Object* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                    Object* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, Object* material);
