#include "Runtime/GUI/GUIClip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/RenderLayers/GUIDrawing.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/FastPropertyName.h"

namespace
{
struct ClipState
{
    Rectf rect;
    bool set = false;
};
ClipState gClip;

// The GUI's two materials and the clip texture: made on first use, kept for the process (by
// instance ID, so one destroyed behind the GUI's back is made again).
struct GUIResources
{
    SInt32 textureMaterial = 0;
    SInt32 textMaterial = 0;
    SInt32 clipTexture = 0;
};
GUIResources gResources;

const int kGUIHideFlags = kHideAndDontSave;

// Interned at program start: shaders parsed later find them by name.
const FastPropertyName gGUIColorName("_InternalGUIColor");
const FastPropertyName gClipTextureName("_GUIClipTexture");
const FastPropertyName gClipMatrixName("_GUIClipTextureMatrix");
const FastPropertyName gMainTextureName("_MainTex");
const FastPropertyName gColorName("_Color");

// Both GUI shaders: one pass of two stages (the drawn texture tinted by a constant colour,
// then its alpha times the clip texture's), else three single-stage passes through the frame
// buffer's alpha. `tint` names the colour constant; `first`, `alphaOnly` and `clipStage` are
// the combines that differ between drawing textures and drawing glyphs.
std::string GUIShaderText(const char* tint, const char* first, const char* alphaOnly, const char* clipStage)
{
    const std::string constant = std::string("ConstantColor [") + tint + "] ";
    return std::string("Shader \"__GUI_SHADER_TEXTURECLIP\" {\n"
                       " Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
                       " SubShader {\n"
                       "  Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off ZWrite Off Fog { Mode Off } ZTest Always\n"
                       "  Pass {\n"
                       "   SetTexture [_MainTex] { ") +
           constant + "combine " + first +
           " }\n"
           "   SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }\n"
           "  }\n"
           " }\n"
           " SubShader {\n"
           "  Lighting Off Cull Off ZWrite Off Fog { Mode Off } ZTest Always\n"
           "  Pass { ColorMask A SetTexture [_MainTex] { " +
           constant + "combine " + alphaOnly +
           " } }\n"
           "  Pass { ColorMask A Blend DstAlpha Zero SetTexture [_GUIClipTexture] { combine " +
           clipStage +
           " } }\n"
           "  Pass { ColorMask RGB Blend DstAlpha OneMinusDstAlpha SetTexture [_MainTex] { " +
           constant +
           "combine constant * texture } }\n"
           " }\n"
           "}\n";
}

const std::string& TextureShaderText()
{
    static const std::string text =
        GUIShaderText("_InternalGUIColor", "constant * texture, constant * texture alpha",
                      "constant * texture, constant * texture alpha", "texture, texture alpha");
    return text;
}

const std::string& TextShaderText()
{
    static const std::string text =
        GUIShaderText("_Color", "constant, constant * texture alpha", "constant * texture alpha, constant * texture alpha",
                      "previous, previous * texture alpha");
    return text;
}

// What the clip rectangle leaves: everything, nothing, or the area inside [x0, x1] x [y0, y1].
struct ClipArea
{
    enum Mode
    {
        kNothingCut,
        kEverythingCut,
        kRect,
    };
    Mode mode = kNothingCut;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

ClipArea CurrentClipArea()
{
    ClipArea area;
    if (!gClip.set)
        return area;
    // Far edges are kept finite, so that the matrix stays finite; nothing of the GUI lies that
    // far out.
    const float kFar = 1.0e7f;
    const Rectf& r = gClip.rect;
    area.x0 = std::clamp(r.x, -kFar, kFar);
    area.x1 = std::clamp(r.x + r.width, -kFar, kFar);
    area.y0 = std::clamp(r.y, -kFar, kFar);
    area.y1 = std::clamp(r.y + r.height, -kFar, kFar);
    // An empty (or unreadable) rectangle cuts everything.
    area.mode = (area.x1 > area.x0 && area.y1 > area.y0) ? ClipArea::kRect : ClipArea::kEverythingCut;
    return area;
}

// A point of GUI space (y down) -> clip texture coordinates: the opaque inner texels
// (0.25..0.75) inside the clip area, the transparent border outside it.
Matrix4x4f ClipTextureMatrix(const ClipArea& area)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    if (area.mode != ClipArea::kRect)
    {
        // Every point on the inner texels, or every point on the border.
        const float at = area.mode == ClipArea::kNothingCut ? 0.5f : -1.0f;
        m.Get(0, 0) = m.Get(1, 1) = 0.0f;
        m.Get(0, 3) = m.Get(1, 3) = at;
        return m;
    }
    const float w = area.x1 - area.x0, h = area.y1 - area.y0;
    m.Get(0, 0) = 0.5f / w;
    m.Get(1, 1) = 0.5f / h;
    m.Get(0, 3) = 0.25f - area.x0 * 0.5f / w;
    m.Get(1, 3) = 0.25f - area.y0 * 0.5f / h;
    return m;
}

Matrix4x4f ClipTextureMatrix()
{
    return ClipTextureMatrix(CurrentClipArea());
}

void ApplyClipMatrix()
{
    if (Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0))
        sheet->SetMatrix(gClipMatrixName, ClipTextureMatrix());
}

// 4 x 4 alpha: the inner 2 x 2 opaque, the border clear; point sampled, clamped.
Texture2D* MakeClipTexture()
{
    Texture2D* texture = new Texture2D();
    if (!texture->InitTexture(4, 4, kTexFormatAlpha8, false, 1) || texture->GetRawImageData() == nullptr ||
        texture->GetRawImageDataSize() < 16)
    {
        UnpersistAndDeleteObject(texture);
        return nullptr;
    }
    UInt8* alpha = texture->GetRawImageData();
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            alpha[y * 4 + x] = (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 255 : 0;
    texture->SetHideFlags(kGUIHideFlags);
    texture->SetFilterMode(kTexFilterNearest);
    texture->SetWrapMode(kTexWrapClamp);
    texture->Apply();
    return texture;
}

Zorva::Material* ResolveMaterial(SInt32 id)
{
    return dynamic_object_cast<Zorva::Material>(InstanceIDToObject(id));
}

Zorva::Material* EnsureMaterial(SInt32& id, const std::string& text)
{
    if (Zorva::Material* material = ResolveMaterial(id))
        return material;
    Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText(text, kGUIHideFlags);
    id = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// The clip texture, bound on global sheet 0 with eye-linear coordinates through the clip
// matrix; false when it cannot be had.
bool EnsureClipTexture()
{
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (sheet == nullptr)
        return false;
    Texture2D* texture = dynamic_object_cast<Texture2D>(InstanceIDToObject(gResources.clipTexture));
    // A graphics device made since holds none of its pixels.
    GfxDevice* device = PeekGfxDevice();
    if (texture != nullptr && device != nullptr && device->FindGLTextureName(texture->GetTextureID()) == 0)
        texture->Apply();
    Lumacraft::TexEnv* env = sheet->FindTexEnv(gClipTextureName);
    if (texture != nullptr && env != nullptr && env->GetTextureInstanceID() == texture->GetInstanceID())
        return true;
    if (texture == nullptr)
    {
        texture = MakeClipTexture();
        if (texture == nullptr)
            return false;
        gResources.clipTexture = texture->GetInstanceID();
    }
    env = sheet->SetTexture(gClipTextureName, texture);
    if (env == nullptr)
        return false;
    env->SetTexGen(kTexGenEyeLinear);
    env->SetMatrixName(gClipMatrixName.index);
    ApplyClipMatrix();
    return true;
}

enum GUIMaterialKind
{
    kTextureMaterial,
    kTextMaterial,
};

Zorva::Material* GetGUIMaterial(GUIMaterialKind kind)
{
    // The material first: making its shader starts the shader library, whose global sheet
    // holds the clip texture.
    Zorva::Material* material = kind == kTextureMaterial
                                    ? EnsureMaterial(gResources.textureMaterial, TextureShaderText())
                                    : EnsureMaterial(gResources.textMaterial, TextShaderText());
    return material != nullptr && EnsureClipTexture() ? material : nullptr;
}

void DestroyMaterialAndShader(SInt32& id)
{
    if (Zorva::Material* material = ResolveMaterial(id))
    {
        Shader* shader = material->GetShader();
        UnpersistAndDeleteObject(material);
        UnpersistAndDeleteObject(shader);
    }
    id = 0;
}

// ---- Kept-back draws ----
// A GUI draw is recorded with what it is drawn with (material, texture, tint, clip matrix) and
// joins the latest batch drawn with the same, unless a batch after that one holds a draw it
// overlaps: the draws a batch passes over cover none of its pixels, so drawing them in batch
// order gives the picture of drawing them in turn. A grid of buttons thus becomes two draws,
// the backgrounds and the labels. Batches are sent at the end of the repaint (or of the draw,
// outside one) and before anyone else uses the graphics device.

struct GUIDrawKey
{
    GUIMaterialKind kind = kTextureMaterial;
    SInt32 texture = 0;
    ColorRGBA color;
    Matrix4x4f clip;

    bool operator==(const GUIDrawKey& o) const
    {
        return kind == o.kind && texture == o.texture && color == o.color &&
               std::equal(clip.m_Data, clip.m_Data + 16, o.clip.m_Data);
    }
};

// Bounds in GUI space; edges that touch count as overlapping.
struct GUIBox
{
    float x0, y0, x1, y1;
    bool Overlaps(const GUIBox& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    bool OverlapsFlat(const GUIBox& o) const
    {
        return (x0 <= o.x1) & (o.x0 <= x1) & (y0 <= o.y1) & (o.y0 <= y1);
    }
    void Add(const GUIBox& o)
    {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
};

GUIBox BoundsOf(const TextVertex* vertices, size_t count)
{
    const float inf = std::numeric_limits<float>::infinity();
    GUIBox box{inf, inf, -inf, -inf};
    bool finite = true;
    for (size_t i = 0; i < count; i++)
    {
        finite = finite && std::isfinite(vertices[i].x) && std::isfinite(vertices[i].y);
        box.Add(GUIBox{vertices[i].x, vertices[i].y, vertices[i].x, vertices[i].y});
    }
    // Where unreadable coordinates land is unknown: such a draw overlaps everything.
    return finite ? box : GUIBox{-inf, -inf, inf, inf};
}

struct GUIBatch
{
    GUIDrawKey key;
    // A material of several passes draws each pass over the whole batch: its draws are not
    // joined, or a later one's first pass would come before an earlier one's last.
    bool joinable = false;
    GUIBox bounds{};
    std::vector<GUIBox> parts;
    std::vector<TextVertex> vertices;
    std::vector<UInt16> indices;
};

struct GUIBatches
{
    // Kept between frames (their storage is reused); the first `used` are pending.
    std::vector<GUIBatch> list;
    size_t used = 0;
    int scopes = 0;
    // The tint of the last texture draw recorded, left in "_InternalGUIColor" after sending.
    ColorRGBA lastTextureTint;
    bool textureTinted = false;
    std::vector<TextVertex> scratchVertices, cutVertices;
    std::vector<UInt16> scratchIndices, cutIndices;
};
GUIBatches gBatches;

// How far back a draw looks for its batch, in draws compared: beyond, it starts a new batch.
const size_t kBatchSearchLimit = 2048;

GUIBatch& BatchFor(const GUIDrawKey& key, const GUIBox& box, size_t vertexCount, bool joinable)
{
    if (joinable)
    {
        size_t compared = 0;
        for (size_t i = gBatches.used; i-- > 0;)
        {
            GUIBatch& batch = gBatches.list[i];
            if (batch.joinable && batch.key == key)
            {
                if (batch.vertices.size() + vertexCount <= DynamicVBO::kMaxChunkVertices)
                    return batch;
                break;
            }
            if (!batch.bounds.Overlaps(box))
                continue;
            // Without early exit: the common answer is no overlap at all.
            bool blocked = false;
            for (const GUIBox& part : batch.parts)
                blocked |= part.OverlapsFlat(box);
            compared += batch.parts.size();
            if (blocked || compared > kBatchSearchLimit)
                break;
        }
    }
    if (gBatches.used == gBatches.list.size())
        gBatches.list.emplace_back();
    GUIBatch& batch = gBatches.list[gBatches.used++];
    batch.key = key;
    batch.joinable = joinable;
    batch.bounds = box;
    return batch;
}

// Draws one batch in GUI space with the loaded pixel matrix and an identity modelview, once per
// pass of its material.
void DrawBatch(GfxDevice& device, const GUIBatch& batch)
{
    Texture* texture = dynamic_object_cast<Texture>(InstanceIDToObject(batch.key.texture));
    Zorva::Material* material = GetGUIMaterial(batch.key.kind);
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (texture == nullptr || material == nullptr || sheet == nullptr || batch.vertices.empty())
        return;
    const ColorRGBA& color = batch.key.color;
    const float tint[4] = {color.r, color.g, color.b, color.a};
    if (batch.key.kind == kTextureMaterial)
        sheet->SetVector(gGUIColorName, tint);
    else
        material->GetProperties().SetVector(gColorName, tint);
    material->GetProperties().SetTexture(gMainTextureName, texture);
    sheet->SetMatrix(gClipMatrixName, batch.key.clip);
    DynamicVBO& vbo = device.GetDynamicVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, (UInt32)batch.vertices.size(),
                      (UInt32)batch.indices.size(), DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
        return;
    std::copy(batch.vertices.begin(), batch.vertices.end(), static_cast<TextVertex*>(vertices));
    std::copy(batch.indices.begin(), batch.indices.end(), indices);
    vbo.ReleaseChunk((UInt32)batch.vertices.size(), (UInt32)batch.indices.size());
    device.SetPolygonOffsetBias(0.0f, 0.0f);
    device.SetPolygonOffset(0.0f, 0.0f);
    DrawGUIChunkWithMaterial(vbo, *material);
}

void SendGUIDraws()
{
    SetGfxDeviceDeferredDraws(nullptr);
    if (gBatches.used == 0)
        return;
    if (GfxDevice* device = PeekGfxDevice())
        for (size_t i = 0; i < gBatches.used; i++)
            DrawBatch(*device, gBatches.list[i]);
    for (size_t i = 0; i < gBatches.used; i++)
    {
        GUIBatch& batch = gBatches.list[i];
        batch.parts.clear();
        batch.vertices.clear();
        batch.indices.clear();
    }
    gBatches.used = 0;
    // The globals as drawing in turn leaves them.
    ApplyClipMatrix();
    if (gBatches.textureTinted)
    {
        const ColorRGBA& c = gBatches.lastTextureTint;
        const float tint[4] = {c.r, c.g, c.b, c.a};
        if (Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0))
            sheet->SetVector(gGUIColorName, tint);
        gBatches.textureTinted = false;
    }
}

// The quads of a draw (every six indices two triangles over four corners of an axis-aligned
// rectangle, texture coordinates affine across it, as glyphs and bordered textures are) cut to
// the clip area on the CPU: the same pixels as the clip texture keeps, and draws under
// different clips can share a batch. Quads cut away or of no area are left out. False, with
// nothing written, when some quad is not such a rectangle.
bool CutQuads(const TextVertex* vertices, size_t vertexCount, const UInt16* indices, size_t indexCount,
              const ClipArea& area, std::vector<TextVertex>& outVertices, std::vector<UInt16>& outIndices)
{
    outVertices.clear();
    outIndices.clear();
    if (indexCount % 6 != 0)
        return false;
    for (size_t q = 0; q < indexCount; q += 6)
    {
        // The quad's four distinct corners.
        UInt16 corners[4];
        int distinct = 0;
        for (size_t k = 0; k < 6; k++)
        {
            const UInt16 index = indices[q + k];
            if (index >= vertexCount)
                return false;
            if (std::find(corners, corners + distinct, index) != corners + distinct)
                continue;
            if (distinct == 4)
                return false;
            corners[distinct++] = index;
        }
        if (distinct != 4)
            return false;
        float x0 = vertices[corners[0]].x, x1 = x0, y0 = vertices[corners[0]].y, y1 = y0;
        for (int k = 1; k < 4; k++)
        {
            x0 = std::min(x0, vertices[corners[k]].x);
            x1 = std::max(x1, vertices[corners[k]].x);
            y0 = std::min(y0, vertices[corners[k]].y);
            y1 = std::max(y1, vertices[corners[k]].y);
        }
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
            return false;
        // at[0] (x0, y0), at[1] (x1, y0), at[2] (x0, y1), at[3] (x1, y1).
        const TextVertex* at[4] = {};
        for (int k = 0; k < 4; k++)
        {
            const TextVertex& v = vertices[corners[k]];
            if ((v.x != x0 && v.x != x1) || (v.y != y0 && v.y != y1))
                return false;
            const int slot = (v.x == x1 && x1 != x0 ? 1 : 0) + (v.y == y1 && y1 != y0 ? 2 : 0);
            if (at[slot] != nullptr)
            {
                if (x1 == x0 || y1 == y0)
                    continue; // no area: left out below
                return false;
            }
            at[slot] = &v;
        }
        if (!(x1 > x0) || !(y1 > y0))
            continue;
        float cx0 = x0, cx1 = x1, cy0 = y0, cy1 = y1;
        if (area.mode == ClipArea::kEverythingCut)
            continue;
        if (area.mode == ClipArea::kRect)
        {
            cx0 = std::max(x0, area.x0);
            cx1 = std::min(x1, area.x1);
            cy0 = std::max(y0, area.y0);
            cy1 = std::min(y1, area.y1);
            if (!(cx1 > cx0) || !(cy1 > cy0))
                continue;
        }
        // A corner's texture coordinates by bilinear interpolation, which is the affine map
        // itself for an affine quad.
        auto corner = [&](float x, float y) {
            const float fx = (x - x0) / (x1 - x0), fy = (y - y0) / (y1 - y0);
            const float u = (at[0]->u * (1 - fx) + at[1]->u * fx) * (1 - fy) + (at[2]->u * (1 - fx) + at[3]->u * fx) * fy;
            const float v = (at[0]->v * (1 - fx) + at[1]->v * fx) * (1 - fy) + (at[2]->v * (1 - fx) + at[3]->v * fx) * fy;
            return TextVertex{x, y, at[0]->z, u, v};
        };
        const UInt16 base = (UInt16)outVertices.size();
        const bool whole = cx0 == x0 && cx1 == x1 && cy0 == y0 && cy1 == y1;
        outVertices.push_back(whole ? *at[0] : corner(cx0, cy0));
        outVertices.push_back(whole ? *at[1] : corner(cx1, cy0));
        outVertices.push_back(whole ? *at[3] : corner(cx1, cy1));
        outVertices.push_back(whole ? *at[2] : corner(cx0, cy1));
        const UInt16 order[6] = {0, 1, 2, 0, 2, 3};
        for (UInt16 k : order)
            outIndices.push_back((UInt16)(base + k));
        if (outVertices.size() > DynamicVBO::kMaxChunkVertices)
            return false;
    }
    return true;
}

// Records a draw of triangles over the vertices (indices from 0); sent at once outside a batch
// scope.
void AddGUIDraw(GUIMaterialKind kind, Texture& texture, const ColorRGBA& color, const TextVertex* vertices,
                size_t vertexCount, const UInt16* indices, size_t indexCount)
{
    Zorva::Material* material = GetGUIMaterial(kind);
    if (material == nullptr || vertexCount == 0 || indexCount == 0)
        return;
    GUIDrawKey key;
    key.kind = kind;
    key.texture = texture.GetInstanceID();
    key.color = color;
    const ClipArea area = CurrentClipArea();
    GUIBox box = BoundsOf(vertices, vertexCount);
    const bool inside = area.mode == ClipArea::kNothingCut ||
                        (area.mode == ClipArea::kRect && box.x0 >= area.x0 && box.x1 <= area.x1 &&
                         box.y0 >= area.y0 && box.y1 <= area.y1);
    if (inside)
        key.clip = ClipTextureMatrix(ClipArea());
    else if (CutQuads(vertices, vertexCount, indices, indexCount, area, gBatches.cutVertices, gBatches.cutIndices))
    {
        // Cut already: drawn with nothing cut.
        if (gBatches.cutVertices.empty())
            return;
        key.clip = ClipTextureMatrix(ClipArea());
        vertices = gBatches.cutVertices.data();
        vertexCount = gBatches.cutVertices.size();
        indices = gBatches.cutIndices.data();
        indexCount = gBatches.cutIndices.size();
        box = BoundsOf(vertices, vertexCount);
    }
    else
        key.clip = ClipTextureMatrix(area);
    GUIBatch& batch = BatchFor(key, box, vertexCount, material->GetPassCount() == 1);
    const UInt16 base = (UInt16)batch.vertices.size();
    batch.vertices.insert(batch.vertices.end(), vertices, vertices + vertexCount);
    const size_t firstIndex = batch.indices.size();
    batch.indices.resize(firstIndex + indexCount);
    UInt16* out = batch.indices.data() + firstIndex;
    for (size_t i = 0; i < indexCount; i++)
        out[i] = (UInt16)(base + indices[i]);
    batch.parts.push_back(box);
    batch.bounds.Add(box);
    if (kind == kTextureMaterial)
    {
        gBatches.lastTextureTint = color;
        gBatches.textureTinted = true;
    }
    SetGfxDeviceDeferredDraws(&SendGUIDraws);
    if (gBatches.scopes == 0)
        SendGUIDraws();
}

// The part of a padded device texture the image fills.
Vector2f ImagePart(const Texture& texture)
{
    const Vector2f scale = GetGUITextureUVScale(texture);
    const Vector2f texel = texture.GetTexelScale();
    // The texture's own texel scale is applied when the texture is bound.
    return Vector2f(texel.x != 0.0f ? scale.x / texel.x : scale.x, texel.y != 0.0f ? scale.y / texel.y : scale.y);
}
} // namespace

void SetGUIClipRect(const Rectf& rect)
{
    gClip.rect = rect;
    gClip.set = true;
    ApplyClipMatrix();
}

const Rectf& GetGUIClipRect()
{
    return gClip.rect;
}

bool IsGUIClipSet()
{
    return gClip.set;
}

void UnsetGUIClipRect()
{
    gClip.set = false;
    ApplyClipMatrix();
}

void ResetGUIClip()
{
    gClip = ClipState();
    ApplyClipMatrix();
}

void BeginGUIDrawBatch()
{
    gBatches.scopes++;
}

void EndGUIDrawBatch()
{
    if (gBatches.scopes > 0 && --gBatches.scopes == 0)
        SendGUIDraws();
}

void SendPendingGUIDraws()
{
    SendGUIDraws();
}

size_t GetPendingGUIDrawBatchCount()
{
    return gBatches.used;
}

void CleanupGUIResources()
{
    SendGUIDraws();
    DestroyMaterialAndShader(gResources.textureMaterial);
    DestroyMaterialAndShader(gResources.textMaterial);
    UnpersistAndDeleteObject(dynamic_object_cast<Texture2D>(InstanceIDToObject(gResources.clipTexture)));
    gResources.clipTexture = 0;
}

void LoadGUIPixelMatrix(float left, float right, float bottom, float top, const Matrix4x4f& matrix)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    Matrix4x4f ortho;
    ortho.SetOrtho(left, right, bottom, top, -1.0f, 100.0f);
    Matrix4x4f projection;
    MultiplyMatrices4x4(ortho, matrix, projection);
    ApplyHalfPixelOffset(*device, true, projection);
    device->SetProjectionMatrix(projection.GetPtr());
    device->LoadIdentityModelView();
}

void DrawGUIClippedTexture(const Rectf& rect, Texture* texture, const ColorRGBA& color, int left, int right, int top,
                           int bottom)
{
    if (texture == nullptr || PeekGfxDevice() == nullptr)
        return;
    const Vector2f part = ImagePart(*texture);
    const float tw = part.x != 0.0f ? (float)texture->GetDataWidth() / part.x : (float)texture->GetDataWidth();
    const float th = part.y != 0.0f ? (float)texture->GetDataHeight() / part.y : (float)texture->GetDataHeight();
    TextVertex vertices[kBorderedVertexCount];
    ComputeBorderedGeometry(rect, tw, th, Rectf(0, 0, part.x, part.y), left, right, top, bottom, true, vertices);
    AddGUIDraw(kTextureMaterial, *texture, color, vertices, kBorderedVertexCount, kBorderedIndices, kBorderedIndexCount);
}

void DrawGUITextQuads(Font& font, const Mesh& mesh, const Vector2f& origin, float scale, const ColorRGBA& color)
{
    Texture* texture = font.GetTexture();
    const UInt16* quadIndices = reinterpret_cast<const UInt16*>(mesh.GetSubMeshIndexData(0));
    const size_t quads = mesh.GetSubMeshCount() > 0 ? (size_t)mesh.GetSubMesh(0).indexCount / 6 : 0;
    if (PeekGfxDevice() == nullptr || texture == nullptr || quadIndices == nullptr || quads == 0 ||
        !mesh.Uses16BitIndices())
        return;
    const std::vector<Vector3f>& positions = mesh.GetVertices();
    const std::vector<Vector2f>& uv = mesh.GetUV();
    std::vector<TextVertex>& out = gBatches.scratchVertices;
    std::vector<UInt16>& indices = gBatches.scratchIndices;
    out.clear();
    indices.clear();
    for (size_t q = 0; q < quads; q++)
    {
        // Each quad's triangles are (1, 2, 0) and (2, 3, 0) of its four corners.
        const UInt32 first = quadIndices[q * 6 + 2];
        if ((size_t)first + 4 > positions.size() || (size_t)first + 4 > uv.size())
            continue;
        const UInt16 v = (UInt16)out.size();
        for (UInt32 k = 0; k < 4; k++)
        {
            const Vector3f& p = positions[first + k];
            out.push_back(TextVertex{origin.x + p.x * scale, origin.y + p.y * scale, 0, uv[first + k].x, uv[first + k].y});
        }
        const UInt16 order[6] = {1, 2, 0, 2, 3, 0};
        for (int k = 0; k < 6; k++)
            indices.push_back((UInt16)(v + order[k]));
    }
    AddGUIDraw(kTextMaterial, *texture, color, out.data(), out.size(), indices.data(), indices.size());
}
