#include "Runtime/GUI/GUIClip.h"

#include <algorithm>

#include "Runtime/Camera/RenderLayers/GUIDrawing.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/GfxDevice/TextureCombiners.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Utilities/FastPropertyName.h"

namespace
{
struct ClipState
{
    Rectf rect;
    bool set = false;
    // The pixel projection the managed GUI loaded: GUI point -> matrix -> (left..right, top..bottom).
    bool matrixSet = false;
    float left = 0, right = 0, bottom = 0, top = 0;
    Matrix4x4f matrix = Matrix4x4f::identity;
};
ClipState gClip;

const SInt32 kTextColorCombine = MakeCombineWord(1, kCombineSourcePrimary, kCombineReplace, kCombineSourceTexture);
const SInt32 kTextAlphaCombine = MakeCombineWord(1, kCombineSourcePrimary, kCombineModulate, kCombineSourceTexture);
const SInt32 kTextureCombine = MakeCombineWord(1, kCombineSourcePrimary, kCombineModulate, kCombineSourceTexture);

Lumacraft::ChannelAssigns PositionAndUV()
{
    return GUIPositionAndUVChannels();
}

void SetGUIState(GfxDevice& device)
{
    SetGUIRenderState(device);
    device.SetPolygonOffset(0.0f, 0.0f);
}

// The clip rectangle in window pixels, measured from the top.
bool ClipInWindow(Rectf& out)
{
    const Rectf window = GetDrawTargetQueries().getWindowRect();
    Rectf r = gClip.rect;
    if (gClip.matrixSet && gClip.right != gClip.left && gClip.bottom != gClip.top)
    {
        const Vector3f a = gClip.matrix.MultiplyPoint3(Vector3f(r.x, r.y, 0));
        const Vector3f b = gClip.matrix.MultiplyPoint3(Vector3f(r.x + r.width, r.y + r.height, 0));
        const float sx = window.width / (gClip.right - gClip.left);
        const float sy = window.height / (gClip.bottom - gClip.top);
        const float x0 = (a.x - gClip.left) * sx, x1 = (b.x - gClip.left) * sx;
        const float y0 = (a.y - gClip.top) * sy, y1 = (b.y - gClip.top) * sy;
        r = Rectf(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
    }
    out = r;
    return true;
}

void BeginClip(GfxDevice& device)
{
    if (!gClip.set)
        return;
    Rectf r;
    ClipInWindow(r);
    // Kept inside the window: drivers handle scissor rectangles far beyond it poorly.
    const Rectf window = GetDrawTargetQueries().getWindowRect();
    const float x0 = std::max(r.x, 0.0f), y0 = std::max(r.y, 0.0f);
    const float x1 = std::min(r.x + r.width, window.width), y1 = std::min(r.y + r.height, window.height);
    RectInt pixels = RoundRectToInt(Rectf(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)));
    // The scissor counts rows from the bottom of the window.
    pixels.y = RoundToIntAwayFromZero(window.height) - pixels.y - pixels.height;
    device.SetScissorRect(pixels.x, pixels.y, pixels.width, pixels.height);
    device.SetScissorEnabled(true);
}

void EndClip(GfxDevice& device)
{
    if (gClip.set)
        device.SetScissorEnabled(false);
}

void SetClipTextureMatrix(const Rectf& rect)
{
    // Kept for shaders that clip by texture: GUI pixels onto the clip texture's opaque texels.
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (sheet == nullptr || rect.width == 0.0f || rect.height == 0.0f)
        return;
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = 0.5f / rect.width;
    m.Get(1, 1) = 0.5f / rect.height;
    m.Get(0, 3) = 0.25f - rect.x * 0.5f / rect.width;
    m.Get(1, 3) = 0.25f - rect.y * 0.5f / rect.height;
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    static const FastPropertyName name("_GUIClipTextureMatrix");
    sheet->SetMatrix(name, m);
}
} // namespace

void SetGUIClipRect(const Rectf& rect)
{
    gClip.rect = rect;
    gClip.set = true;
    SetClipTextureMatrix(rect);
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
}

void ResetGUIClip()
{
    gClip = ClipState();
}

void LoadGUIPixelMatrix(float left, float right, float bottom, float top, const Matrix4x4f& matrix)
{
    gClip.matrixSet = true;
    gClip.left = left;
    gClip.right = right;
    gClip.bottom = bottom;
    gClip.top = top;
    gClip.matrix = matrix;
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
    ComputeBorderedGeometry(rect, (float)texture->GetDataWidth(), (float)texture->GetDataHeight(), Rectf(0, 0, 1, 1),
                            left, right, top, bottom, true, static_cast<TextVertex*>(vertices));
    std::copy(kBorderedIndices, kBorderedIndices + 54, indices);
    vbo.ReleaseChunk(16, 54);

    SetGUIState(*device);
    BeginClip(*device);
    device->SetTexture(0, texture->GetTextureID(), texture->GetDimension());
    const Vector2f uvScale = GetGUITextureUVScale(*texture);
    Matrix4x4f uv;
    uv.SetScale(Vector3f(uvScale.x, uvScale.y, 1.0f));
    device->SetTextureMatrixAndTexGen(0, kTexGenDisabled, uv.GetPtr());
    device->SetTextureCombiner(0, kTextureCombine, kTextureCombine);
    const float tint[4] = {color.r, color.g, color.b, color.a};
    device->SetColor(tint);
    vbo.DrawChunk(PositionAndUV());
    device->SetTextureMatrixAndTexGen(0, kTexGenDisabled, Matrix4x4f::identity.GetPtr());
    device->ResetTextureCombiner(0);
    device->DisableTextureUnit(0);
    EndClip(*device);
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
    SetGUIState(*device);
    BeginClip(*device);
    device->SetTexture(0, texture->GetTextureID(), texture->GetDimension());
    device->SetTextureCombiner(0, kTextColorCombine, kTextAlphaCombine);
    const float tint[4] = {color.r, color.g, color.b, color.a};
    device->SetColor(tint);
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    DynamicVBO& vbo = device->GetDynamicVBO();
    if (vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, (UInt32)(quads * 4), (UInt32)(quads * 6),
                     DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
    {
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
        vbo.DrawChunk(PositionAndUV());
    }
    device->ResetTextureCombiner(0);
    device->DisableTextureUnit(0);
    EndClip(*device);
}
