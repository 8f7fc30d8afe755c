#pragma once
// The GUI's clip rectangle and pixel matrix, and the two ways the GUI draws: a bordered,
// tinted texture and tinted glyph quads. Every draw is cut at the clip rectangle, which the
// device's scissor rectangle carries, placed through the pixel matrix the managed GUI loaded.
#include <vector>

#include "Runtime/Filters/Misc/TextGeometryBuilder.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Font;
class Mesh;
class Texture;

// In GUI pixels (y down). Until the first call nothing is cut.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
bool IsGUIClipSet();
// Nothing is cut again; the pixel matrix stays.
void UnsetGUIClipRect();
// Forgets the clip rectangle and the pixel matrix (nothing cut, GUI pixels are window pixels).
void ResetGUIClip();

// The projection becomes the orthographic one (left, right, bottom, top, near -1, far 100)
// times the matrix, half-pixel adjusted; the modelview the identity.
void LoadGUIPixelMatrix(float left, float right, float bottom, float top, const Matrix4x4f& matrix);

// The texture stretched over the rect with borders that keep their size, multiplied by the
// colour; nothing for a null texture.
void DrawGUIClippedTexture(const Rectf& rect, Texture* texture, const ColorRGBA& color, int left, int right, int top,
                           int bottom);
// The glyph quads of a text mesh (sub-mesh 0: two triangles per printable character), placed at
// origin + corner * scale, in the colour with the glyphs' alpha.
void DrawGUITextQuads(Font& font, const Mesh& mesh, const Vector2f& origin, float scale, const ColorRGBA& color);
