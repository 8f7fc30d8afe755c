/*
 * Lays out a string through one shared builder, then either draws it as glyph quads or works out
 * its screen rectangle. RenderGUIElement and GetScreenRect each choose a font, call PrepareLayout
 * and place the local geometry from the transform. Pixel-correct mode works in pixels from a
 * snapped origin, while scaled mode works in viewport units from 0 to 1. Because the builder is
 * shared by every text, its result must be used up before another text is laid out.
 */
#include "Runtime/Camera/RenderLayers/GUIText.h"

#include <cmath>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUIDrawing.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextGeometryBuilder.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(GUIText)
IMPLEMENT_OBJECT_SERIALIZE(GUIText)

namespace
{
// Rounds to the nearest whole number with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
float Snap(float v)
{
    return v > 0.0f ? std::trunc(v + 0.5f) : std::trunc(v - 0.5f);
}

// Instance ID of the default font, shared by all texts and filled in by GetFontAndMaterial. It is
// 0 until the first lookup finds the font.
SInt32 gDefaultFont = 0;

Vector3f WorldPosition(const GUIElement& element)
{
    GameObject* go = element.GetGameObject();
    Transform* t = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    return t != nullptr ? t->GetPosition() : Vector3f::zero;
}

// Without a Transform the scale is 1 on each axis, so scaled text keeps its unscaled size instead
// of collapsing to nothing.
Vector3f LossyScale(const GUIElement& element)
{
    GameObject* go = element.GetGameObject();
    Transform* t = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    return t != nullptr ? t->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
}
} // namespace

template <class TransferFunction> void GUIText::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text", 2048);
    transfer.Transfer(m_Anchor, "m_Anchor", 2048);
    transfer.Transfer(m_Alignment, "m_Alignment", 2048);
    transfer.Transfer(m_PixelOffset, "m_PixelOffset");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
    // Upgrades of older data, done only by the SafeBinaryRead transfer. Version 1 data gets
    // pixel-correct mode turned off. Versions 1 and 2 hold line spacing as a gap that is converted
    // using the font, so this has to run after m_Font and m_LineSpacing have been read.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (transfer.IsOldVersion(1))
            m_PixelCorrect = false;
        if (transfer.IsOldVersion(1) || transfer.IsOldVersion(2))
            m_LineSpacing = LineSpacingFromStoredGap(GetFont(), m_LineSpacing);
    }
}

void GUIText::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Anchor = 0;
    m_Alignment = 0;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelCorrect = true;
}

void GUIText::SetText(const std::string& text)
{
    m_Text = text;
    // A new string may be reported as cut again, even if the previous one already was.
    m_CutReported = false;
}

void GUIText::SetFont(Font* font)
{
    m_Font = PPtr<Font>(font);
    SetDirty();
}

void GUIText::SetMaterialInstanceID(SInt32 id)
{
    m_Material.SetInstanceID(id);
    SetDirty();
}

Font* GUIText::GetFont() const
{
    if (Font* font = m_Font.Resolve())
        return font;
    return GetDefaultFont();
}

// Picks the font and material separately. A text's own material beats its font's, and the default
// font fills whatever is still missing. A text with only a material gets the default font with
// that material; a text whose font has no material gets its own font with the default font's
// material.
std::pair<Font*, Object*> GUIText::GetFontAndMaterial() const
{
    Font* font = m_Font.Resolve();
    Object* material = ResolveInstanceID(m_Material.GetInstanceID());
    if (font != nullptr)
    {
        if (material != nullptr)
            return {font, material};
        if (Object* fontMaterial = font->GetMaterial())
            return {font, fontMaterial};
    }
    Font* defaultFont = dynamic_object_cast<Font>(ResolveInstanceID(gDefaultFont));
    // Reached only when something is missing. A failed default lookup returns two nulls, even if
    // the text has a font of its own, so callers must check both.
    if (defaultFont == nullptr)
    {
        defaultFont = GetDefaultFont();
        if (defaultFont == nullptr)
        {
            ReportLogEntry("Couldn't load default font!", 0, "Runtime/Camera/RenderLayers/GUIText", 237, kLogPlain);
            return {nullptr, nullptr};
        }
        gDefaultFont = defaultFont->GetInstanceID();
        if (defaultFont->GetMaterial() == nullptr)
        {
            ReportLogEntry("Couldn't load default font material!", 0, "Runtime/Camera/RenderLayers/GUIText", 242,
                           kLogPlain);
            return {nullptr, nullptr};
        }
    }
    return {font != nullptr ? font : defaultFont, material != nullptr ? material : defaultFont->GetMaterial()};
}

void GUIText::ConfigureGeometryBuilder(TextGeometryBuilder& builder, Font* font) const
{
    builder.SetFont(font);
    builder.SetText(m_Text);
    builder.offsetZ = 0.0f;
    builder.alignment = m_Alignment;
    builder.anchor = m_Anchor;
    // Font measurements below use the font read back from the builder, which may be null, rather
    // than the parameter.
    Font* used = builder.GetFont();
    // Only scaled mode with a non-grid font shrinks the layout, to a tenth; the other cases lay
    // out at 1.
    builder.scale = !m_PixelCorrect && used != nullptr && !used->IsGridFont() ? 0.1f : 1.0f;
    builder.lineSpacing = m_LineSpacing;
    // A tab size is counted in blanks: 4 with a blank 5 wide gives a tab width of 20.
    builder.tabWidth = used != nullptr ? m_TabSize * used->GetBlankWidth() : 0.0f;
    builder.pixelCorrect = m_PixelCorrect;
}

TextGeometryBuilder& GUIText::PrepareLayout(Font* font)
{
    static TextGeometryBuilder builder;
    // Every setting is written again on each call, since the builder still holds those of the text
    // laid out before.
    ConfigureGeometryBuilder(builder, font);
    // Each character takes four vertices, so 16384 characters use 65536, exactly what a 16-bit
    // index can address.
    if (builder.ClampToIndexRange())
        ReportCutText();
    return builder;
}

// The flag limits the message to one per string, since layout runs again at every draw and query.
void GUIText::ReportCutText()
{
    if (m_CutReported)
        return;
    m_CutReported = true;
    ReportLogEntry("GUIText: text longer than 16384 characters is cut to its first 16384", 0,
                   "Runtime/Camera/RenderLayers/GUIText", 0, kLogError, this);
}

Rectf GUIText::GetScreenRect(const Camera* camera)
{
    if (m_Text.empty())
        return Rectf();
    // A text's own font places it even while the default font is missing.
    Font* font = m_Font.Resolve();
    if (font == nullptr)
        font = GetFontAndMaterial().first;
    if (font == nullptr)
        return Rectf();
    const TextGeometryBuilder& builder = PrepareLayout(font);
    AABB bounds;
    builder.GetBounds(bounds);
    const Vector3f c = bounds.GetCenter(), e = bounds.GetExtent();
    const Vector3f p = WorldPosition(*this);
    const Rectf window = GetRenderManager()->GetWindowRect();
    const float W = window.width, H = window.height;
    if (m_PixelCorrect)
    {
        // The origin is snapped, not the glyph box: with W = 800, p.x = 0.5 and an offset of 3.3,
        // 403.3 becomes 403.
        const float px = Snap(W * p.x + m_PixelOffset.x), py = Snap(H * p.y + m_PixelOffset.y);
        // Layout units are divided by the font's grid pixel scale, so a scale of 2 halves the box.
        const float k = 1.0f / font->GetGridPixelScale();
        return Rectf(px + k * c.x - k * e.x, py + k * c.y - k * e.y, 2.0f * k * e.x, 2.0f * k * e.y);
    }
    const Vector3f s = LossyScale(*this);
    // At scale 1 one layout unit covers 0.05 of the viewport. An extent of 2 gives ex = 0.1, and
    // with W = 800 a rectangle 160 pixels wide.
    const float sx = 0.05f * s.x, sy = 0.05f * s.y;
    const Rectf r = camera != nullptr ? camera->GetScreenViewportRect() : window;
    // The pixel offset becomes a viewport fraction first: 40 pixels in an 800 pixel viewport add
    // 0.05.
    const float cx = m_PixelOffset.x / r.width + p.x + sx * c.x;
    const float cy = m_PixelOffset.y / r.height + p.y + sy * c.y;
    const float ex = sx * e.x, ey = sy * e.y;
    return Rectf(W * (cx - ex), H * (cy - ey), W * 2.0f * ex, H * 2.0f * ey);
}

void GUIText::RenderGUIElement()
{
    if (m_Text.empty())
        return;
    // The colour of a text is its material's: without one there is nothing to draw with.
    const std::pair<Font*, Object*> fm = GetFontAndMaterial();
    Zorva::Material* material = dynamic_object_cast<Zorva::Material>(fm.second);
    if (fm.first == nullptr || material == nullptr)
        return;
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    GfxDevice* device = GetGfxDevice();
    if (camera == nullptr || device == nullptr)
        return;

    const TextGeometryBuilder& builder = PrepareLayout(fm.first);
    // Counted from the builder's text after any cut, not from m_Text, so the request stays within
    // the index range.
    const UInt32 n = (UInt32)builder.text.size();
    DynamicVBO& vbo = device->GetDynamicVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    // Four vertices and six indices per character is the space reserved. ReleaseChunk then gets
    // the counts GenerateGeometry really produced.
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, 4 * n, 6 * n,
                      DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
        return;
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    builder.GenerateGeometry(static_cast<TextVertex*>(vertices), indices, vertexCount, indexCount, bounds);
    vbo.ReleaseChunk((UInt32)vertexCount, (UInt32)indexCount);

    // The early returns all come before this push, so it is matched by the pop at the end. A new
    // return in between would leave the matrix stack unbalanced.
    device->PushMatrices();
    const Rectf r = camera->GetScreenViewportRect();
    const Vector3f p = WorldPosition(*this);
    Matrix4x4f model;
    if (m_PixelCorrect)
    {
        LoadPixelMatrix(Rectf(0.0f, 0.0f, r.width, r.height), *device, true, false);
        const float g = 1.0f / fm.first->GetGridPixelScale();
        model.SetTranslate(Vector3f(Snap(r.width * p.x + m_PixelOffset.x), Snap(r.height * p.y + m_PixelOffset.y), 0));
        Matrix4x4f scale;
        scale.SetScale(Vector3f(g, g, 1.0f));
        // The scale applies to the glyphs before the move, so it doesn't disturb the whole-pixel
        // origin.
        model = model * scale;
    }
    else
    {
        Matrix4x4f ortho;
        // A projection spanning 0 to 1 on both axes lets the model matrix use viewport units
        // directly.
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device->SetProjectionMatrix(ortho.GetPtr());
        const Vector3f s = LossyScale(*this);
        model.SetTranslate(Vector3f(p.x + m_PixelOffset.x / r.width, p.y + m_PixelOffset.y / r.height, 0.0f));
        Matrix4x4f scale;
        scale.SetScale(Vector3f(0.05f * s.x, 0.05f * s.y, 1.0f));
        model = model * scale;
    }
    device->LoadModelViewMatrix(model.GetPtr());
    device->SetPolygonOffset(0.0f, 0.0f);
    DrawGUIChunkWithMaterial(vbo, *material);
    device->PopMatrices();
}
