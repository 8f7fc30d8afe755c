#pragma once
// The GUI's clip rectangle and pixel matrix, and the two ways the GUI draws: a bordered,
// tinted texture and tinted glyph quads. Both draw through the GUI's two materials, which
// multiply what they draw by a clip texture whose coordinates come from the GUI position
// through the clip rectangle's matrix: the cut follows the GUI space, whatever matrix the
// managed GUI loaded (a rotated group is cut at its own rectangle).

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <cstddef>

class Font;
class Mesh;
class Texture;

// In GUI pixels (y down). Until the first call nothing is cut; an empty rectangle cuts
// everything.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
bool IsGUIClipSet();
// Nothing is cut again; the pixel matrix stays.
void UnsetGUIClipRect();
// Forgets the clip rectangle (nothing cut).
void ResetGUIClip();

// Draws made from BeginGUIDrawBatch to the matching EndGUIDrawBatch (scopes nest) are kept
// back and sent together at the end, or before anyone else uses the graphics device
// (GetGfxDevice), as few batches as give the picture of drawing them in turn: draws of the same
// material, texture, tint and clip join one batch when the draws they pass over do not overlap
// them. Outside a scope each draw is sent at once.
void BeginGUIDrawBatch();
void EndGUIDrawBatch();
void SendPendingGUIDraws();
size_t GetPendingGUIDrawBatchCount();

// Destroys the GUI's materials and clip texture, made again at the next draw (the graphics
// device they were made for goes away).
void CleanupGUIResources();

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
