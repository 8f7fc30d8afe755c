// Terrain data against bare loops over the same amount of data.
//
// BM_TerrainSetHeights513: writing every height of a 513 x 513 map and computing the LOD
// error and height range of every patch of every level (no physics height field). Its
// baseline quantises the same 263,169 floats into 16-bit samples in a bare loop.
//
// BM_DetailMeshAtCap: the detail mesh of one patch whose 64 samples ask for 255 grass
// billboards each, cut at 50,000 vertices (12,500 objects), made and destroyed. Its baseline
// copies the finished mesh's arrays (positions, colours, UVs and 75,000 indices) with memcpy.
//
// BM_BaseMap512x4: the base map of four layers (256 x 256 textures) over a 512 x 512 alpha
// map into a 512 x 512 texture. Its baseline weighs four bytes per pixel in a bare loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
// Times three terrain operations, each paired with a plain loop or copy of similar size: setting
// heights, building a detail mesh and recalculating a base map. Each benchmark prepares its
// terrain, textures and input arrays before the timed loop, so only the operation and reading its
// result are measured. The terrain benchmarks call RegisterOnce before creating engine objects and
// delete those objects themselves at the end. The detail mesh pair shares the DetailTerrain
// fixture and passes the same BuildMesh arguments, so the copy matches the mesh being built.
constexpr int kSide = 513;

// Several benchmarks call this, and the framework may enter each one more than once, so the flag
// limits registration to the first call.
void RegisterOnce()
{
    static bool done = false;
    if (!done)
    {
        Object::RegisterAllClasses();
        done = true;
    }
}

// Heights stay within 0.25 to 0.75, so neither end of the 0 to 1 range is clamped when they are
// quantised. Rows follow each other, with sample (x, y) at y * 513 + x.
std::vector<float> Hills()
{
    std::vector<float> heights((size_t)kSide * kSide);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
            heights[(size_t)y * kSide + (size_t)x] =
                0.5f + 0.25f * std::sin((float)x * 0.05f) * std::cos((float)y * 0.07f);
    return heights;
}

void BM_QuantiseHeightsBaseline(benchmark::State& state)
{
    const std::vector<float> heights = Hills();
    std::vector<SInt16> samples(heights.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < heights.size(); i++)
        {
            const float f = heights[i] * 32766.0f;
            // Adding 0.5 before the cast rounds to nearest, and the limits hold the result in 0 to
            // 32766. A height of 0.5 gives 16383, and 1.0 gives 32766.5 before the cast and so
            // 32766. Negative input and NaN fail the comparison and give 0.
            samples[i] = (SInt16)(f > 0.0f ? std::min((int)(f + 0.5f), 32766) : 0);
        }
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QuantiseHeightsBaseline)->Unit(benchmark::kMillisecond);

void BM_TerrainSetHeights513(benchmark::State& state)
{
    RegisterOnce();
    state.SetLabel("baseline BM_QuantiseHeightsBaseline");
    const std::vector<float> heights = Hills();
    TerrainData* terrain = new TerrainData();
    // Resolution and size are set once out here, so the loop doesn't pay for them.
    terrain->GetHeightmap().SetResolution(kSide);
    terrain->GetHeightmap().SetSize(Vector3f(1000.0f, 200.0f, 1000.0f));
    for (auto _ : state)
    {
        terrain->GetHeightmap().SetHeights(0, 0, kSide, kSide, heights.data(), false);
        // Reads one computed error so that a result of the call is used; this query is inside the
        // timed part too.
        benchmark::DoNotOptimize(terrain->GetHeightmap().GetMaximumHeightError(0, 0, 5));
    }
    UnpersistAndDeleteObject(terrain);
}
BENCHMARK(BM_TerrainSetHeights513)->Unit(benchmark::kMillisecond);

// A 33-sample terrain with a detail grid of 8 x 8 patches and one grass prototype.
struct DetailTerrain
{
    // These initialisers run before the constructor body, so RegisterOnce must be called before a
    // DetailTerrain is declared, as both users do. The struct owns both objects through raw
    // pointers and deletes them in its destructor, so it must not be copied.
    TerrainData* terrain = new TerrainData();
    Texture2D* grass = new Texture2D();
    DetailTerrain()
    {
        terrain->GetHeightmap().SetResolution(33);
        terrain->GetHeightmap().SetSize(Vector3f(64.0f, 10.0f, 64.0f));
        DetailDatabase& details = terrain->GetDetailDatabase();
        // 64 samples a side over 8 patches a side makes each patch 8 x 8 samples, which is the
        // block filled below.
        details.SetDetailResolution(64);
        grass->InitTexture(8, 8, kTexFormatARGB32, false, 1);
        std::vector<DetailPrototype> prototypes(1);
        prototypes[0].prototypeTexture = grass;
        details.SetDetailPrototypes(prototypes);
        // 64 samples of 255 ask for 16,320 billboards. At four vertices each that is 65,280, above
        // the limit of 50,000, so the mesh is cut at 12,500 billboards.
        std::vector<int> full(64, 255);
        details.SetLayers(0, 0, 8, 8, 0, full.data());
    }
    ~DetailTerrain()
    {
        UnpersistAndDeleteObject(terrain);
        UnpersistAndDeleteObject(grass);
    }
};

void BM_DetailMeshCopyBaseline(benchmark::State& state)
{
    RegisterOnce();
    DetailTerrain t;
    // The caller owns the returned mesh and deletes it after the loop. Null is handled by skipping
    // the benchmark, since there would be nothing to copy.
    Mesh* mesh = t.terrain->GetDetailDatabase().BuildMesh(0, 0, Vector3f(64.0f, 10.0f, 64.0f), false, 2);
    if (mesh == nullptr)
    {
        state.SkipWithError("no detail mesh");
        return;
    }
    std::vector<SInt32> triangles;
    mesh->GetAllTriangles(triangles);
    // Narrowing to 16 bits loses nothing: with at most 50,000 vertices the highest index is
    // 49,999. It is done before timing, so the loop copies 75,000 indices as 150,000 bytes.
    std::vector<UInt16> indices(triangles.begin(), triangles.end());
    std::vector<Vector3f> positions(mesh->GetVertices().size());
    // Colours and UVs are sized from the vertex count, so the copies below rely on the mesh having
    // one of each per vertex.
    std::vector<ColorRGBA32> colors(positions.size());
    std::vector<Vector2f> uvs(positions.size());
    std::vector<UInt16> indexCopy(indices.size());
    for (auto _ : state)
    {
        memcpy(positions.data(), mesh->GetVertices().data(), positions.size() * sizeof(Vector3f));
        memcpy(colors.data(), mesh->GetColors().data(), colors.size() * sizeof(ColorRGBA32));
        memcpy(uvs.data(), mesh->GetUV().data(), uvs.size() * sizeof(Vector2f));
        memcpy(indexCopy.data(), indices.data(), indices.size() * sizeof(UInt16));
        benchmark::ClobberMemory();
    }
    UnpersistAndDeleteObject(mesh);
}
BENCHMARK(BM_DetailMeshCopyBaseline)->Unit(benchmark::kMicrosecond);

void BM_DetailMeshAtCap(benchmark::State& state)
{
    RegisterOnce();
    state.SetLabel("baseline BM_DetailMeshCopyBaseline");
    DetailTerrain t;
    for (auto _ : state)
    {
        Mesh* mesh = t.terrain->GetDetailDatabase().BuildMesh(0, 0, Vector3f(64.0f, 10.0f, 64.0f), false, 2);
        benchmark::DoNotOptimize(mesh->GetVertexCount());
        // Deleting inside the loop counts the destruction as part of the measured time and keeps
        // meshes from piling up over the iterations.
        UnpersistAndDeleteObject(mesh);
    }
}
BENCHMARK(BM_DetailMeshAtCap)->Unit(benchmark::kMicrosecond);

void BM_WeighBytesBaseline(benchmark::State& state)
{
    // Four weights of 64 add up to 256, which the shift by 8 below turns into a full weight of
    // one.
    std::vector<UInt8> weights((size_t)512 * 512 * 4, 64);
    std::vector<UInt32> texels((size_t)4 * 256, 0x80c04020u);
    std::vector<UInt32> out((size_t)512 * 512);
    for (auto _ : state)
    {
        for (size_t p = 0; p < out.size(); p++)
        {
            UInt32 sum = 0;
            for (size_t n = 0; n < 4; n++)
            {
                // Each layer has its own run of 256 texels, and the mask repeats it across the
                // pixels: pixel 300 reads column 44 of each layer.
                const UInt32 t = texels[n * 256 + (p & 255)], w = weights[p * 4 + n];
                // Weighs two 8-bit channels in one multiplication, with the empty byte between
                // them taking the low channel's product. 0x80c04020 masks to 0x00c00020, times 64
                // is 0x30000800, and shifted and masked it is 0x00300008; four such layers add up
                // to 0x00c00020. Even with both channels and the weight at 255 the product fits in
                // 32 bits.
                sum += (((t & 0xff00ffu) * w) >> 8) & 0xff00ffu;
            }
            out[p] = sum;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WeighBytesBaseline)->Unit(benchmark::kMillisecond);

void BM_BaseMap512x4(benchmark::State& state)
{
    RegisterOnce();
    state.SetLabel("baseline BM_WeighBytesBaseline");
    TerrainData* terrain = new TerrainData();
    terrain->GetHeightmap().SetResolution(33);
    terrain->GetHeightmap().SetSize(Vector3f(500.0f, 50.0f, 500.0f));
    SplatDatabase& splats = terrain->GetSplatDatabase();
    splats.SetAlphamapResolution(512);
    splats.SetBaseMapResolution(512);
    std::vector<Texture2D*> textures;
    std::vector<SplatPrototype> layers(4);
    for (int n = 0; n < 4; n++)
    {
        Texture2D* texture = new Texture2D();
        texture->InitTexture(256, 256, kTexFormatARGB32, true, 1);
        // The exclusive-or with n gives each layer a different red pattern: at x = 5 the layers
        // hold 5, 4, 7 and 6. With n below 4 the value stays within 0 to 255.
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                texture->SetPixel(0, x, y, ColorRGBA((float)(x ^ n) / 255.0f, (float)y / 255.0f, 0.5f, 1.0f));
        texture->Apply();
        textures.push_back(texture);
        layers[(size_t)n].texture = texture;
    }
    splats.SetSplatPrototypes(layers);
    // Four weights per pixel, one for each layer set just above; at 0.25 each they sum to 1, so
    // all four layers contribute to each pixel.
    std::vector<float> weights((size_t)512 * 512 * 4, 0.25f);
    splats.SetAlphamaps(0, 0, 512, 512, weights.data());
    for (auto _ : state)
    {
        splats.RecalculateBasemap();
        benchmark::DoNotOptimize(splats.GetBasemap());
    }
    // The alpha textures are reached through splats, which belongs to the terrain, so they have to
    // be deleted before it. The layer textures are held in the local vector and can go last.
    for (int k = 0; k < splats.GetAlphaTextureCount(); k++)
        UnpersistAndDeleteObject(splats.GetAlphaTexture(k));
    UnpersistAndDeleteObject(terrain);
    for (Texture2D* texture : textures)
        UnpersistAndDeleteObject(texture);
}
BENCHMARK(BM_BaseMap512x4)->Unit(benchmark::kMillisecond);
} // namespace
