#include "Runtime/GUI/GUIClip.h"

#include <algorithm>
#include <string>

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

// A point of GUI space (y down) -> clip texture coordinates: the opaque inner texels
// (0.25..0.75) inside the clip rectangle, the transparent border outside it.
Matrix4x4f ClipTextureMatrix()
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    const Rectf& r = gClip.rect;
    if (!gClip.set)
    {
        // Nothing cut: every point on the inner texels.
        m.Get(0, 0) = m.Get(1, 1) = 0.0f;
        m.Get(0, 3) = m.Get(1, 3) = 0.5f;
        return m;
    }
    // Far edges are kept finite, so that the matrix stays finite; nothing of the GUI lies that
    // far out.
    const float kFar = 1.0e7f;
    const float x0 = std::clamp(r.x, -kFar, kFar), x1 = std::clamp(r.x + r.width, -kFar, kFar);
    const float y0 = std::clamp(r.y, -kFar, kFar), y1 = std::clamp(r.y + r.height, -kFar, kFar);
    if (!(x1 > x0) || !(y1 > y0))
    {
        // An empty (or unreadable) rectangle cuts everything: every point on the border.
        m.Get(0, 0) = m.Get(1, 1) = 0.0f;
        m.Get(0, 3) = m.Get(1, 3) = -1.0f;
        return m;
    }
    const float w = x1 - x0, h = y1 - y0;
    m.Get(0, 0) = 0.5f / w;
    m.Get(1, 1) = 0.5f / h;
    m.Get(0, 3) = 0.25f - x0 * 0.5f / w;
    m.Get(1, 3) = 0.25f - y0 * 0.5f / h;
    return m;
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
    GfxDevice* device = GetGfxDevice();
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

// Draws the released chunk, in GUI space with the loaded pixel matrix and an identity
// modelview, once per pass of the material with its texture and colour.
void DrawChunkWithGUIMaterial(GfxDevice& device, DynamicVBO& vbo, GUIMaterialKind kind, Texture& texture,
                              const ColorRGBA& color)
{
    Zorva::Material* material = GetGUIMaterial(kind);
    if (material == nullptr)
        return;
    const float tint[4] = {color.r, color.g, color.b, color.a};
    if (kind == kTextureMaterial)
    {
        if (Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0))
            sheet->SetVector(gGUIColorName, tint);
    }
    else
        material->GetProperties().SetVector(gColorName, tint);
    material->GetProperties().SetTexture(gMainTextureName, &texture);
    device.SetPolygonOffsetBias(0.0f, 0.0f);
    device.SetPolygonOffset(0.0f, 0.0f);
    DrawGUIChunkWithMaterial(vbo, *material);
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

void CleanupGUIResources()
{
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
    GfxDevice* device = GetGfxDevice();
    if (texture == nullptr || device == nullptr)
        return;
    DynamicVBO& vbo = device->GetDynamicVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, 16, 54,
                      DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
        return;
    const Vector2f part = ImagePart(*texture);
    const float tw = part.x != 0.0f ? (float)texture->GetDataWidth() / part.x : (float)texture->GetDataWidth();
    const float th = part.y != 0.0f ? (float)texture->GetDataHeight() / part.y : (float)texture->GetDataHeight();
    ComputeBorderedGeometry(rect, tw, th, Rectf(0, 0, part.x, part.y), left, right, top, bottom, true,
                            static_cast<TextVertex*>(vertices));
    std::copy(kBorderedIndices, kBorderedIndices + 54, indices);
    vbo.ReleaseChunk(16, 54);
    DrawChunkWithGUIMaterial(*device, vbo, kTextureMaterial, *texture, color);
}

void DrawGUITextQuads(Font& font, const Mesh& mesh, const Vector2f& origin, float scale, const ColorRGBA& color)
{
    GfxDevice* device = GetGfxDevice();
    Texture* texture = font.GetTexture();
    const UInt16* quadIndices = reinterpret_cast<const UInt16*>(mesh.GetSubMeshIndexData(0));
    const size_t quads = mesh.GetSubMeshCount() > 0 ? (size_t)mesh.GetSubMesh(0).indexCount / 6 : 0;
    if (device == nullptr || texture == nullptr || quadIndices == nullptr || quads == 0 || !mesh.Uses16BitIndices())
        return;
    const std::vector<Vector3f>& positions = mesh.GetVertices();
    const std::vector<Vector2f>& uv = mesh.GetUV();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    DynamicVBO& vbo = device->GetDynamicVBO();
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, (UInt32)(quads * 4), (UInt32)(quads * 6),
                      DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
        return;
    TextVertex* out = static_cast<TextVertex*>(vertices);
    UInt32 v = 0, n = 0;
    for (size_t q = 0; q < quads; q++)
    {
        // Each quad's triangles are (1, 2, 0) and (2, 3, 0) of its four corners.
        const UInt32 first = quadIndices[q * 6 + 2];
        if ((size_t)first + 4 > positions.size() || (size_t)first + 4 > uv.size())
            continue;
        for (UInt32 k = 0; k < 4; k++)
        {
            const Vector3f& p = positions[first + k];
            out[v + k] = TextVertex{origin.x + p.x * scale, origin.y + p.y * scale, 0, uv[first + k].x, uv[first + k].y};
        }
        const UInt16 order[6] = {1, 2, 0, 2, 3, 0};
        for (int k = 0; k < 6; k++)
            indices[n++] = (UInt16)(v + order[k]);
        v += 4;
    }
    vbo.ReleaseChunk(v, n);
    DrawChunkWithGUIMaterial(*device, vbo, kTextMaterial, *texture, color);
}
