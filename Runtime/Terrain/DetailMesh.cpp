// The detail mesh of one patch and render mode: every object of the patch's layers of that
// mode, placed by a random sequence seeded per detail sample (so the same data give the same
// mesh), sized and tinted by Perlin noise over the terrain, lit by the lightmap when asked.
#include <algorithm>
#include <cmath>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A lightmap with a format number above this is reported as compressed and not sampled; the mesh
// is then built unlit.
const int kLastUncompressedFormat = 9;

// Clamps before rounding to the nearest byte, so a lit colour above 1 stops at 255 instead of
// wrapping. 0.5 becomes 127.5 + 0.5 = 128.
UInt8 ColorByte(float value)
{
    return (UInt8)(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}
} // namespace

// One step of a linear congruential generator on m_Seed, worked in unsigned numbers because signed
// overflow is undefined. Bits 16 to 30 form the result, from 0 to 1 with both ends possible. Each
// call moves the shared seed, so the number and order of calls decide where the later objects of a
// sample land.
float DetailDatabase::Random()
{
    m_Seed = (SInt32)((UInt32)m_Seed * 214013u + 2531011u);
    return (float)((m_Seed >> 16) & 0x7fff) * (1.0f / 32767.0f);
}

// Sizes the arrays that GenerateMesh fills, so both must skip the same layers and apply the same
// vertex limit. 300 objects of 4 vertices and 6 indices give 1200 and 1800. Without a patch both
// counts stay 0.
void DetailDatabase::ComputeMeshCounts(int px, int py, int renderMode, int& vertexCount, int& indexCount) const
{
    vertexCount = indexCount = 0;
    const DetailPatch* patch = GetPatch(px, py);
    if (patch == nullptr)
        return;
    const size_t samples = (size_t)m_PatchSamples * (size_t)m_PatchSamples;
    for (size_t k = 0; k < patch->layerIndices.size(); k++)
    {
        const size_t index = patch->layerIndices[k];
        // A layer whose index is past the end of the prototype list is skipped instead of read out
        // of bounds.
        if (index >= m_DetailPrototypes.size())
            continue;
        const DetailPrototype& prototype = m_DetailPrototypes[index];
        const int v = (int)prototype.vertices.size();
        if (prototype.renderMode != renderMode || v == 0)
            continue;
        int n = 0;
        for (size_t i = 0; i < samples; i++)
            n += patch->numberOfObjects[k * samples + i];
        // Only whole objects fit: with 49990 vertices used and 4 per object, 10 / 4 leaves room
        // for 2. A later layer with a smaller mesh may still find space.
        n = std::min(n, (kMaxDetailMeshVertices - vertexCount) / v);
        vertexCount += n * v;
        indexCount += n * (int)prototype.triangles.size();
    }
}

// Returns null when there is nothing to draw. The database keeps no pointer to the new mesh, so
// the caller has to look after it.
Mesh* DetailDatabase::BuildMesh(int px, int py, const Vector3f& size, bool useLightmap, int renderMode)
{
    int vertexCount = 0, indexCount = 0;
    ComputeMeshCounts(px, py, renderMode, vertexCount, indexCount);
    if (vertexCount == 0 || indexCount == 0)
        return nullptr;
    Mesh* mesh = new Mesh();
    mesh->SetHideFlags(kHideAndDontSave);
    GenerateMesh(*mesh, px, py, size, useLightmap, renderMode, vertexCount, indexCount);
    return mesh;
}

void DetailDatabase::GenerateMesh(Mesh& mesh, int px, int py, const Vector3f& size, bool useLightmap, int renderMode,
                                  int vertexCount, int indexCount)
{
    // This return comes before mesh.Clear, so without a patch the mesh keeps its former content.
    const DetailPatch* patch = GetPatch(px, py);
    if (patch == nullptr)
        return;
    std::vector<Vector3f> positions((size_t)vertexCount);
    std::vector<ColorRGBA32> colors((size_t)vertexCount);
    std::vector<Vector2f> uvs((size_t)vertexCount);
    std::vector<UInt16> indices((size_t)indexCount);
    // Normals are filled for vertex lit meshes only and corners for billboards only; an array left
    // empty is handed to the mesh as null.
    std::vector<Vector3f> normals(renderMode == DetailPrototype::kVertexLit ? (size_t)vertexCount : 0);
    std::vector<Vector2f> corners(renderMode == DetailPrototype::kBillboard ? (size_t)vertexCount : 0);

    Texture2D* lightmap = useLightmap ? m_Owner->GetLightmap() : nullptr;
    if (lightmap != nullptr && lightmap->GetTextureFormat() > kLastUncompressedFormat)
    {
        ReportLogEntry("Compressed texture formats are not supported for terrain lightmaps. Please make the texture a "
                       "RGB or RGBA format.",
                       0, "Runtime/Terrain/DetailDatabase", 629, kLogError);
        lightmap = nullptr;
    }

    const Heightmap& heightmap = m_Owner->GetHeightmap();
    const int s = m_PatchSamples, c = m_PatchCount;
    const float cell = 1.0f / (float)(s * c);
    int vertices = 0, written = 0;
    for (size_t k = 0; k < patch->layerIndices.size(); k++)
    {
        const size_t index = patch->layerIndices[k];
        if (index >= m_DetailPrototypes.size())
            continue;
        const DetailPrototype& p = m_DetailPrototypes[index];
        const int v = (int)p.vertices.size();
        if (p.renderMode != renderMode || v == 0)
            continue;
        ColorRGBA healthy = p.healthyColor, dry = p.dryColor;
        // Alpha 0 here carries through the tint, so every billboard and grass vertex ends with
        // alpha 0; vertex lit details keep the alpha of their colours.
        if (renderMode != DetailPrototype::kVertexLit)
            healthy.a = dry.a = 0.0f;
        const bool vertexLit = renderMode == DetailPrototype::kVertexLit;
        const float colorScale = vertexLit ? 1.0f : 0.5f;
        const float lightScale = vertexLit ? 2.0f : 1.0f;
        // Pulls the light towards a constant 0.5 as lightmapFactor falls. At factor 0 the scaled
        // light is 2 * 0.5 = 1 for vertex lit and 1 * 0.5 = 0.5 otherwise, the same as colorScale
        // without a lightmap.
        const float lightBias = 0.5f * (1.0f - p.lightmapFactor);

        for (int ly = 0; ly < s; ly++)
            for (int lx = 0; lx < s; lx++)
            {
                int n = patch->numberOfObjects[((size_t)k * (size_t)s + (size_t)ly) * (size_t)s + (size_t)lx];
                if (n == 0)
                    continue;
                // Corner of the sample as a fraction of the terrain: with 4 patches of 8 samples,
                // px 1 and lx 3 give 1/4 + 3/32 = 0.34375.
                const float x0 = (float)px / (float)c + (float)lx / (float)(c * s);
                const float z0 = (float)py / (float)c + (float)ly / (float)(c * s);
                // Seeding per sample keeps a changed count from moving objects in other samples.
                // With s = 8, layer 1, ly 2 and lx 3 give (8 + 2) * 8 + 3 = 83, and the patch adds
                // its multiple of 1013. The layer's place in the patch counts, not its prototype
                // index.
                m_Seed = (SInt32)(((UInt32)k * (UInt32)s + (UInt32)ly) * (UInt32)s + (UInt32)lx +
                                  1013u * ((UInt32)px * (UInt32)c + (UInt32)py));
                n = std::min(n, (kMaxDetailMeshVertices - vertices) / v);
                // Counts from another call than ComputeMeshCounts never write past the arrays.
                n = std::min(n, (vertexCount - vertices) / v);
                if (!p.triangles.empty())
                    n = std::min(n, (indexCount - written) / (int)p.triangles.size());
                for (int object = 0; object < n; object++)
                {
                    // x must be drawn before z, and both before the rotation, or the same data
                    // would give another mesh.
                    const float x = x0 + Random() * cell;
                    const float z = z0 + Random() * cell;
                    // size.y plays no part: the heightmap already answers in world units.
                    const Vector3f position(x * size.x, heightmap.GetInterpolatedHeight(x, z), z * size.z);
                    // Noise of -0.69 gives 0 and 0.793 gives 1. f is not clamped, so noise beyond
                    // these values takes sizes slightly past their limits, while colours are
                    // clamped in ColorByte.
                    const float f =
                        (PerlinNoise::Noise(position.x * p.noiseSpread, position.z * p.noiseSpread) + 0.69f) / 1.483f;
                    const float g = 1.0f - f;
                    ColorRGBA color(healthy.r * f + dry.r * g, healthy.g * f + dry.g * g, healthy.b * f + dry.b * g,
                                    healthy.a * f + dry.a * g);
                    if (lightmap != nullptr)
                    {
                        ColorRGBA light = lightmap->GetPixelBilinear(0, x, z);
                        if (p.grayscaleLighting != 0)
                            light.r = light.g = light.b = 0.3f * light.r + 0.59f * light.g + 0.11f * light.b;
                        color.r = color.r * lightScale * (light.r * p.lightmapFactor + lightBias);
                        color.g = color.g * lightScale * (light.g * p.lightmapFactor + lightBias);
                        color.b = color.b * lightScale * (light.b * p.lightmapFactor + lightBias);
                    }
                    else
                    {
                        color.r *= colorScale;
                        color.g *= colorScale;
                        color.b *= colorScale;
                    }
                    const UInt8 tint[4] = {ColorByte(color.r), ColorByte(color.g), ColorByte(color.b),
                                           ColorByte(color.a)};

                    if (renderMode == DetailPrototype::kBillboard)
                    {
                        // Half the width blended from minimum to maximum: widths 1 to 2 at f = 0.5
                        // give 0.25 + 0.5 = 0.75, a quad 1.5 wide.
                        const float halfWidth = (p.maxWidth - p.minWidth) / 2.0f * f + p.minWidth / 2.0f;
                        const float height = (p.maxHeight - p.minHeight) * f + p.minHeight;
                        // A larger mesh than the quad repeats its corners.
                        const Vector2f quad[4] = {Vector2f(-halfWidth, 0.0f), Vector2f(-halfWidth, height),
                                                  Vector2f(halfWidth, height), Vector2f(halfWidth, 0.0f)};
                        for (int i = 0; i < v; i++)
                        {
                            // All vertices of a billboard sit at its root; the offsets that spread
                            // them travel in the second UV set.
                            positions[(size_t)(vertices + i)] = position;
                            corners[(size_t)(vertices + i)] = quad[i % 4];
                        }
                    }
                    else
                    {
                        // This is half the turning angle, as a quaternion needs: up to pi here
                        // makes up to a full turn about the y axis.
                        const float angle = Random() * 6.283185f * 0.5f;
                        const Quaternionf rotation(0.0f, std::sin(angle), 0.0f, std::cos(angle));
                        const float width = f * p.maxWidth + g * p.minWidth;
                        const float height = f * p.maxHeight + g * p.minHeight;
                        Matrix4x4f matrix;
                        matrix.SetTRS(position, rotation, Vector3f(width, height, width));
                        for (int i = 0; i < v; i++)
                        {
                            positions[(size_t)(vertices + i)] = matrix.MultiplyPoint3(p.vertices[(size_t)i]);
                            if (vertexLit)
                                normals[(size_t)(vertices + i)] = RotateVectorByQuat(rotation, p.normals[(size_t)i]);
                        }
                    }
                    for (int i = 0; i < v; i++)
                    {
                        uvs[(size_t)(vertices + i)] = p.uvs[(size_t)i];
                        const ColorRGBA32& cached = p.colors[(size_t)i];
                        colors[(size_t)(vertices + i)] =
                            ColorRGBA32((UInt8)(cached.r * tint[0] / 255), (UInt8)(cached.g * tint[1] / 255),
                                        (UInt8)(cached.b * tint[2] / 255), (UInt8)(cached.a * tint[3] / 255));
                    }
                    // The vertex limit of 50000 keeps the shifted indices within 16 bits.
                    for (UInt16 t : p.triangles)
                        indices[(size_t)written++] = (UInt16)(t + vertices);
                    vertices += v;
                }
            }
    }

    mesh.Clear();
    mesh.SetVertices(positions.data(), vertexCount);
    mesh.SetColors32(colors.data(), vertexCount);
    mesh.SetNormals(normals.empty() ? nullptr : normals.data(), normals.empty() ? 0 : vertexCount);
    mesh.SetUV(uvs.data(), vertexCount);
    mesh.SetUV1(corners.empty() ? nullptr : corners.data(), corners.empty() ? 0 : vertexCount);
    mesh.SetSubMeshIndices(indices.data(), indexCount, 0, Mesh::kIndices16Bit);
}
