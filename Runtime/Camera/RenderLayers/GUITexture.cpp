/*
 * Draws textures as screen rectangles, both for GUITexture elements and for direct DrawGUITexture
 * calls. A rectangle is turned into a grid of 16 vertices in the dynamic buffer, which keeps the
 * borders at a fixed size, and is then drawn with a tint and a texture coordinate scale. An
 * element caches that tint and scale in BuildPropertySheet, and RenderGUIElement rebuilds them
 * when the texture's size or mip skip has changed. Elements place their rectangle with y up, while
 * the direct calls take y down.
 */
#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include <cmath>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUIDrawing.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(GUITexture)
IMPLEMENT_OBJECT_SERIALIZE(GUITexture)

const UInt16 kBorderedIndices[kBorderedIndexCount] = {0, 4, 1,  1, 4,  5,  1, 5,  2,  2,  5,  6,  2,  6,  3,  3,  6,  7,
                                     4, 8, 5,  5, 8,  9,  5, 9,  6,  6,  9,  10, 6,  10, 7,  7,  10, 11,
                                     8, 12, 9, 9, 12, 13, 9, 13, 10, 10, 13, 14, 10, 14, 11, 11, 14, 15};

float GUISnap(float v)
{
    return v > 0.0f ? std::trunc(v + 0.5f) : std::trunc(v - 0.5f);
}

namespace
{
// Clearing the lowest set bit leaves nothing for a power of two: 8 & 7 is 0, but 6 & 5 is 4. Zero
// passes as well, so a size not cached yet counts as needing no scale.
bool IsZeroOrPowerOfTwo(SInt32 v)
{
    return (v & (v - 1)) == 0;
}

// The global texture limit drops top mip levels, so a texture without mips has a skip of 0.
int CurrentMipSkip(const Texture& texture)
{
    return texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
}

// Texture coordinates 0-1 onto the image part of a padded device texture.
Vector2f NonPowerOfTwoScale(const Texture& texture)
{
    if (IsZeroOrPowerOfTwo(texture.GetDataWidth()) && IsZeroOrPowerOfTwo(texture.GetDataHeight()))
        return Vector2f(1.0f, 1.0f);
    // Sizes are those of the first mip level in use. The shift rounds down, so the ratio can
    // change with the skip: 5 of 8 texels is 0.625, but after a skip of 1 it is 2 of 4, or 0.5.
    // That is why the skip is cached along with the size.
    const int s = CurrentMipSkip(texture);
    const int w = texture.GetDataWidth() >> s, h = texture.GetDataHeight() >> s;
    const int dw = texture.GetGLWidth() >> s, dh = texture.GetGLHeight() >> s;
    // A small texture can shift down to 0; the ratio is then 1 instead of a division by zero.
    const float su = (dw > 0 ? (float)w / (float)dw : 1.0f) * texture.GetTexelScale().x;
    const float sv = (dh > 0 ? (float)h / (float)dh : 1.0f) * texture.GetTexelScale().y;
    return Vector2f(su, sv);
}

// The bordered grid into a chunk of the dynamic buffer; false when the buffer refuses it.
bool BuildBorderedChunk(DynamicVBO& vbo, const Rectf& rect, const Texture& texture, const Rectf& source, int left,
                        int right, int top, int bottom, bool yDown)
{
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, kBorderedVertexCount, kBorderedIndexCount,
                      DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
        return false;
    // The image's data size is used, not the padded device size, so borders count in image pixels.
    // The coordinate scale passed at draw time maps the result onto the padded texture.
    ComputeBorderedGeometry(rect, (float)texture.GetDataWidth(), (float)texture.GetDataHeight(), source, left, right,
                            top, bottom, yDown, static_cast<TextVertex*>(vertices));
    for (int i = 0; i < kBorderedIndexCount; i++)
        indices[i] = kBorderedIndices[i];
    vbo.ReleaseChunk(kBorderedVertexCount, kBorderedIndexCount);
    return true;
}

// Plain quad for textures that aren't 2D. Its texture coordinates run in device texels, from 0 to
// the width and height, rather than from 0 to 1.
bool BuildRectangleChunk(DynamicVBO& vbo, const Rectf& rect, const Texture& texture)
{
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, 4, 6, DynamicVBO::kDrawIndexedTriangles,
                      &vertices, &indices))
        return false;
    // Both edges are snapped rather than the position and size, so rectangles that share an edge
    // meet without a gap. With x = 0.4 and width 10.2 the edges land on 0 and 11.
    const float x0 = GUISnap(rect.x), y0 = GUISnap(rect.y);
    const float x1 = GUISnap(rect.x + rect.width), y1 = GUISnap(rect.y + rect.height);
    const float dw = (float)texture.GetGLWidth(), dh = (float)texture.GetGLHeight();
    TextVertex* v = static_cast<TextVertex*>(vertices);
    v[0] = {x0, y0, 0, 0, 0};
    v[1] = {x1, y0, 0, dw, 0};
    v[2] = {x0, y1, 0, 0, dh};
    v[3] = {x1, y1, 0, dw, dh};
    // The two triangles share the diagonal between corners 1 and 2.
    const UInt16 order[6] = {0, 1, 2, 1, 3, 2};
    for (int i = 0; i < 6; i++)
        indices[i] = order[i];
    vbo.ReleaseChunk(4, 6);
    return true;
}
} // namespace

Vector2f GetGUITextureUVScale(const Texture& texture)
{
    return NonPowerOfTwoScale(texture);
}

// Columns and rows are worked out separately and then combined. tw and th must not be zero, as the
// borders are divided by them, and opposite borders must fit inside the rectangle for the grid
// lines to stay in order.
void ComputeBorderedGeometry(const Rectf& rect, float tw, float th, const Rectf& source, int left, int right,
                             int top, int bottom, bool yDown, TextVertex vertices[kBorderedVertexCount])
{
    // Borders keep their pixel size on screen and only the middle stretches. For x = 10, width
    // 100, borders of 8 and a full 64 pixel wide source, xs is 10, 18, 102, 110 and us is 0,
    // 0.125, 0.875, 1.
    const float xs[4] = {GUISnap(rect.x), GUISnap(rect.x) + (float)left, GUISnap(rect.x + rect.width) - (float)right,
                         GUISnap(rect.x + rect.width)};
    const float us[4] = {source.x, source.x + (float)left / tw, source.x + source.width - (float)right / tw,
                         source.x + source.width};
    // Row 0 is the bottom of the image, so the bottom border goes with the low v and the top
    // border with the high one.
    const float vs[4] = {source.y, source.y + (float)bottom / th, source.y + source.height - (float)top / th,
                         source.y + source.height};
    float ys[4];
    // The rows keep their v and only their y changes, which keeps the image upright in either
    // system. For y = 20, height 50, bottom 5 and top 4, y down gives 70, 65, 24, 20 and y up
    // gives 20, 25, 66, 70.
    if (yDown)
    {
        ys[0] = GUISnap(rect.y + rect.height);
        ys[1] = GUISnap(rect.y + rect.height) - (float)bottom;
        ys[2] = GUISnap(rect.y) + (float)top;
        ys[3] = GUISnap(rect.y);
    }
    else
    {
        ys[0] = GUISnap(rect.y);
        ys[1] = GUISnap(rect.y) + (float)bottom;
        ys[2] = GUISnap(rect.y + rect.height) - (float)top;
        ys[3] = GUISnap(rect.y + rect.height);
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            vertices[4 * r + c] = TextVertex{xs[c], ys[r], 0.0f, us[c], vs[r]};
}

template <class TransferFunction> void GUITexture::Transfer(TransferFunction& transfer)
{
    // Only the settings are stored. The drawn tint, coordinate scale and cached sizes are derived
    // again after loading.
    Super::Transfer(transfer);
    transfer.Transfer(m_Texture, "m_Texture", 2048);
    transfer.Transfer(m_Color, "m_Color", 2048);
    transfer.Transfer(m_PixelInset, "m_PixelInset");
    transfer.Transfer(m_LeftBorder, "m_LeftBorder");
    transfer.Transfer(m_RightBorder, "m_RightBorder");
    transfer.Transfer(m_TopBorder, "m_TopBorder");
    transfer.Transfer(m_BottomBorder, "m_BottomBorder");
}

GUITexture::GUITexture() : m_CachedMipSkip(Texture::GetMasterTextureLimit())
{
}

// Copies the loaded colour into the drawn tint if the texture resolves. The cached size may still
// be 0 here, which gives a scale of 1; the first draw then notices the real size and builds again.
void GUITexture::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    BuildPropertySheet();
}

void GUITexture::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Color = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf();
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
}

Texture* GUITexture::GetTexture() const
{
    return m_Texture.Resolve();
}

// The size and skip are cached before the build because BuildPropertySheet decides from the cached
// size whether a scale is needed. A null texture leaves the cached values alone, and nothing is
// drawn until there is a texture again.
void GUITexture::SetTexture(Texture* texture)
{
    m_Texture = PPtr<Texture>(texture);
    if (texture != nullptr)
    {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedMipSkip = CurrentMipSkip(*texture);
    }
    BuildPropertySheet();
}

void GUITexture::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    // Draws use m_DrawnColor, so a new colour shows only once the sheet is built. Without a
    // texture the build does nothing, and the next SetTexture with a texture picks the colour up.
    BuildPropertySheet();
    SetDirty();
}

void GUITexture::BuildPropertySheet()
{
    Texture* texture = GetTexture();
    // Returning before m_SheetBuilt is set lets the first draw that has a texture do the build.
    if (texture == nullptr)
        return;
    m_UVScale = Vector2f(1.0f, 1.0f);
    if (!IsZeroOrPowerOfTwo(m_CachedWidth) || !IsZeroOrPowerOfTwo(m_CachedHeight))
        m_UVScale = NonPowerOfTwoScale(*texture);
    m_DrawnColor = m_Color;
    m_SheetBuilt = true;
}

Rectf GUITexture::CalculateScreenRect(const Rectf& r) const
{
    GameObject* go = GetGameObject();
    Transform* t = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    const Vector3f p = t != nullptr ? t->GetPosition() : Vector3f::zero;
    const Vector3f s = t != nullptr ? t->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    const Rectf& i = m_PixelInset;
    const float x = (p.x - 0.5f * s.x) * r.width + i.x;
    const float width = ((p.x + 0.5f * s.x) * r.width + (i.x + i.width)) - x;
    const float y = (p.y - 0.5f * s.y) * r.height + i.y;
    const float height = ((p.y + 0.5f * s.y) * r.height + (i.y + i.height)) - y;
    return Rectf(x, y, width, height);
}

Rectf GUITexture::GetScreenRect(const Camera* camera)
{
    const Rectf r = camera != nullptr ? camera->GetScreenViewportRect() : GetRenderManager()->GetWindowRect();
    return CalculateScreenRect(r);
}

void GUITexture::RenderGUIElement()
{
    Texture* texture = GetTexture();
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    GfxDevice* device = GetGfxDevice();
    if (texture == nullptr || camera == nullptr || device == nullptr)
        return;
    const int mipSkip = CurrentMipSkip(*texture);
    // Catches changes made to the texture or the global mip limit since the last build, which
    // don't notify this element.
    if (texture->GetDataWidth() != m_CachedWidth || texture->GetDataHeight() != m_CachedHeight ||
        mipSkip != m_CachedMipSkip || !m_SheetBuilt)
    {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedMipSkip = mipSkip;
        BuildPropertySheet();
    }
    const Rectf r = camera->GetScreenViewportRect();
    device->PushMatrices();
    LoadPixelMatrix(Rectf(0.0f, 0.0f, r.width, r.height), *device, true, false);
    const Rectf rect = CalculateScreenRect(r);
    device->SetPolygonOffset(0.0f, 0.0f);
    DynamicVBO& vbo = device->GetDynamicVBO();
    // Borders apply only to 2D textures; other kinds fill the whole rectangle with a plain quad.
    const bool built = texture->GetDimension() == kTexDim2D
                           ? BuildBorderedChunk(vbo, rect, *texture, Rectf(0, 0, 1, 1), m_LeftBorder, m_RightBorder,
                                                m_TopBorder, m_BottomBorder, false)
                           : BuildRectangleChunk(vbo, rect, *texture);
    // A refused chunk skips the draw but still reaches the pop, which keeps the matrix stack
    // balanced.
    if (built)
        DrawGUITextureChunk(*device, vbo, *texture, m_DrawnColor, m_UVScale);
    device->PopMatrices();
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& source, int left, int right, int top,
                    int bottom, Object* materialObject)
{
    // A null texture is logged, while a missing device or a refused chunk ends the call silently.
    if (texture == nullptr)
    {
        ReportLogEntry("DrawGUITexture: texture is null", 0, "Runtime/Camera/RenderLayers/GUITexture", 501, kLogError);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    DynamicVBO& vbo = device->GetDynamicVBO();
    // No matrices are pushed or set here. The grid is built with y down, so the rectangle's y is
    // its top edge.
    if (!BuildBorderedChunk(vbo, screenRect, *texture, source, left, right, top, bottom, true))
        return;
    // Both branches below draw the chunk just built. A given material gets neither the grey tint
    // nor the coordinate scale from this call, only the texture.
    device->SetPolygonOffset(0.0f, 0.0f);
    // A given material draws the texture as its "_MainTex", which it keeps afterwards.
    if (Zorva::Material* material = dynamic_object_cast<Zorva::Material>(materialObject))
    {
        static const FastPropertyName mainTexture("_MainTex");
        material->SetTexture(mainTexture, texture);
        DrawGUIChunkWithMaterial(vbo, *material);
        return;
    }
    // The shared material keeps its neutral grey.
    DrawGUITextureChunk(*device, vbo, *texture, ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f), NonPowerOfTwoScale(*texture));
}

// Uses the whole texture as the source.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                    Object* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), left, right, top, bottom, material);
}

// Zero borders collapse the outer cells: for x = 10 and width 100 the columns are 10, 10, 110,
// 110, so the middle cell shows the whole texture.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, Object* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, material);
}
