/*
 * Keeps a terrain's heights as a square grid of 16-bit samples and answers height, normal, slope
 * and patch queries from it. The grid is covered by a pyramid of 17 x 17 vertex patches: level 0
 * uses every sample, each further level doubles the step, and every patch stores a height error
 * and a height range. Writers change the samples first, then bring the patch tables and any
 * existing physics height field and its colliders in line, then notify the owner's users.
 * SetHeights can put off the patch work by storing an infinite error, which ComputeDelayedLod
 * later finds and replaces.
 */
#include "Runtime/Terrain/Heightmap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshUtility.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Sample 32766 stands for height 1, so 16383 reads back as 0.5.
const float kInverseMaxSample = (float)(1.0 / 32766.0);
const float kLargestFloat = std::numeric_limits<float>::max();
const float kInfinity = std::numeric_limits<float>::infinity();

// The physics kit that made the height field; a field of an SDK that has since gone went
// with it.
NxPhysicsSDK* g_HeightFieldSDK = nullptr;

// Each level halves the patches along a side: with 3 levels, level 0 has 8 and level 3 has 1. The
// level must lie between 0 and levels, or the shift is undefined.
int PatchesPerSide(int levels, int level)
{
    return 1 << (levels - level);
}

// The patch's coarse grid: world heights of its 17 x 17 vertices.
struct PatchGrid
{
    // The first index runs along x, the second along the terrain's z, like the samples themselves.
    float g[Heightmap::kPatchVertexCount][Heightmap::kPatchVertexCount];
};

// Bilinear height at a point of the grid, where 17 * u is the vertex position: u = 8.5 / 17 lies
// midway between vertices 8 and 9. Callers stay within 0 to 16/17; at that end the next vertex is
// held at 16 so the read stays inside the grid.
float InterpolatePatchHeight(const PatchGrid& grid, float u, float v)
{
    const float x = 17.0f * u, y = 17.0f * v;
    const int ix = (int)x, iy = (int)y;
    const int ix1 = std::min(ix + 1, 16), iy1 = std::min(iy + 1, 16);
    const float fx = x - (float)ix, fy = y - (float)iy;
    return (1.0f - fy) * ((1.0f - fx) * grid.g[ix][iy] + fx * grid.g[ix1][iy]) +
           fy * ((1.0f - fx) * grid.g[ix][iy1] + fx * grid.g[ix1][iy1]);
}
} // namespace

Heightmap::Heightmap(TerrainData* owner) : m_Owner(owner) {}

Heightmap::~Heightmap()
{
    CleanupHeightField();
    m_Colliders.Clear();
}

// ---- size ----

int Heightmap::GetAdjustedSize(int requested)
{
    // Picks the size 16 * 2^levels + 1 from the number of whole patches asked for. 513 / 17 = 30
    // rounds up to 32, which is 2^5, so the size is 513; 600 / 17 = 35 goes to 64 and gives 1025.
    const int n = requested / kPatchVertexCount;
    // Copying the highest set bit into all lower ones and adding 1 gives the next power of two.
    // For a request below 17, n - 1 is negative, all bits end up set and p wraps to 0.
    UInt32 v = (UInt32)(n - 1);
    v |= v >> 16;
    v |= v >> 8;
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    const UInt32 p = v + 1;
    // Counts the exponent of p. If p is 0 the loop does not run, k stays -1 and the smallest size,
    // 33, results.
    int k = -1;
    for (UInt32 q = p; q != 0; q >>= 1)
        k++;
    const int levels = std::min(k > 1 ? k : 1, (int)kMaxLevels);
    return 16 * (1 << levels) + 1;
}

// m_Width, m_Height and m_Levels must be set before this call, since the table sizes come from
// them. Zero errors and zero ranges are already right for the flat grid it leaves. Ranges take two
// floats per patch, low then high.
void Heightmap::ResetTables()
{
    const int patches = GetTotalPatchCount();
    m_Heights.assign((size_t)m_Width * (size_t)m_Height, 0);
    m_PrecomputedError.assign((size_t)patches, 0.0f);
    m_MinMaxPatchHeights.assign((size_t)patches * 2, 0.0f);
}

// Drops the old heights instead of resampling them. The spacing in m_Scale stays, so the world
// size changes with the sample count until SetSize is called: 513 samples at spacing 1 span 512,
// 1025 span 1024.
void Heightmap::SetResolution(int requested)
{
    const int size = GetAdjustedSize(requested);
    // Recovers the level count from the adjusted size: 513 stops at 5, as 16 * 32 + 1 = 513.
    int levels = 0;
    while (16 * (1 << levels) + 1 < size)
        levels++;
    m_Levels = levels;
    m_Width = m_Height = size;
    ResetTables();
    UpdateHeightField();
    UpdateColliders();
    Changed();
    m_Owner->NotifyUsers(TerrainData::kHeightmap);
}

Vector3f Heightmap::GetSize() const
{
    return Vector3f((float)(m_Width - 1) * m_Scale.x, m_Scale.y, (float)(m_Height - 1) * m_Scale.z);
}

// m_Scale holds the distance between samples in x and z but the full height in y. A width of 1000
// over 513 samples gives 1000 / 512 = 1.953125. With no cells to divide by, only the height is
// taken.
void Heightmap::SetSize(const Vector3f& size)
{
    if (m_Width > 1 && m_Height > 1)
        m_Scale = Vector3f(size.x / (float)(m_Width - 1), size.y, size.z / (float)(m_Height - 1));
    else
        m_Scale.y = size.y;
    // The stored errors are in world units, so a new scale makes all of them stale.
    PrecomputeError(0, 0, m_Width, m_Height, false);
    UpdateHeightField();
    UpdateColliders();
    Changed();
    m_Owner->NotifyUsers(TerrainData::kHeightmap);
}

void Heightmap::Changed()
{
    if (m_Owner != nullptr)
        m_Owner->SetDirty();
}

// ---- heights ----

float Heightmap::WorldHeight(int x, int y) const
{
    // Samples are stored x first, with y running along the world's z. There is no bounds check:
    // callers clamp or stay inside a patch. Sample 16383 with m_Scale.y = 600 gives 300.
    return (float)m_Heights[(size_t)x * (size_t)m_Height + (size_t)y] * m_Scale.y / 32766.0f;
}

float Heightmap::ClampedWorldHeight(int x, int y) const
{
    return WorldHeight(std::clamp(x, 0, m_Width - 1), std::clamp(y, 0, m_Height - 1));
}

// Positions outside the grid take the nearest edge sample, whereas GetRawHeight answers 0 there.
float Heightmap::GetHeight(int x, int y) const
{
    if (m_Heights.empty())
        return 0.0f;
    return ClampedWorldHeight(x, y);
}

int Heightmap::GetRawHeight(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return 0;
    return m_Heights[(size_t)x * (size_t)m_Height + (size_t)y];
}

// Treats the cell as two triangles split along the diagonal from h00 to h11. With h00 = 0, h10 =
// 10 and h11 = 20, the point (0.75, 0.25) gives 7.5 + 2.5 = 10. Where tx equals ty both formulas
// give h00 + (h11 - h00) * tx, so the surface has no step at the diagonal.
float Heightmap::InterpolateCell(float h00, float h10, float h01, float h11, float tx, float ty)
{
    if (tx > ty)
        return h00 + (h10 - h00) * tx + (h11 - h10) * ty;
    return h00 + (h11 - h01) * tx + (h01 - h00) * ty;
}

float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    if (m_Heights.empty())
        return 0.0f;
    // u and v run from 0 to 1 over the cells, not the samples: with 513 samples, 0.5 falls on
    // sample 256.
    const float x = u * (float)(m_Width - 1), y = v * (float)(m_Height - 1);
    // Far outside (or not a number) the edge sample answers; the cast stays defined.
    const float limit = (float)std::max(m_Width, m_Height);
    const int ix = std::isnan(x) ? 0 : (int)std::clamp(x, -limit, limit);
    const int iy = std::isnan(y) ? 0 : (int)std::clamp(y, -limit, limit);
    const float tx = x - (float)ix, ty = y - (float)iy;
    return InterpolateCell(ClampedWorldHeight(ix, iy), ClampedWorldHeight(ix + 1, iy), ClampedWorldHeight(ix, iy + 1),
                           ClampedWorldHeight(ix + 1, iy + 1), tx, ty);
}

bool Heightmap::BlockInside(int x0, int y0, int width, int height) const
{
    // The sums are 64-bit so that a huge width or height cannot overflow and pass. An empty block
    // is accepted.
    return x0 >= 0 && y0 >= 0 && width >= 0 && height >= 0 && (SInt64)x0 + width <= m_Width &&
           (SInt64)y0 + height <= m_Height;
}

// Writes fractions of the full height row by row, y outermost, which is the transpose of the
// stored order. out needs room for width * height values and is left untouched when the block does
// not fit.
bool Heightmap::GetHeights(int x0, int y0, int width, int height, float* out) const
{
    if (!BlockInside(x0, y0, width, height))
        return false;
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            out[(size_t)j * (size_t)width + (size_t)i] = (float)GetRawHeight(x0 + i, y0 + j) * kInverseMaxSample;
    return true;
}

// Packs one physics sample: height in the low 16 bits, the material in bits 16 to 22 and again in
// 24 to 30 for the cell's two triangles, and bit 23 set on every sample. Height 256 with material
// 3 gives 0x03830100. The mask keeps a large material index from spilling into bit 23.
UInt32 Heightmap::PhysicsSample(int height, UInt32 material)
{
    material &= 0x7fu;
    return ((UInt32)height & 0xffffu) | (material << 16) | (1u << 23) | (material << 24);
}

bool Heightmap::SetHeights(int x0, int y0, int width, int height, const float* in, bool delayLod)
{
    if (!BlockInside(x0, y0, width, height))
        return false;
    // A missing physics field is not created here; it will take the new heights when it is first
    // built.
    NxHeightField* field = GetNxHeightFieldIfExists();
    std::vector<UInt32> block;
    if (field != nullptr)
        block.resize((size_t)width * (size_t)height);
    const UInt32 material = (UInt32)GetMaterialIndex();
    for (int i = 0; i < width; i++)
        for (int j = 0; j < height; j++)
        {
            const float f = in[(size_t)j * (size_t)width + (size_t)i] * 32766.0f;
            // Not a number and everything at or below 0 store 0; the cast never sees a
            // value it cannot hold.
            int n = 0;
            // Rounds to the nearest sample: 0.25 * 32766 = 8191.5 is stored as 8192.
            if (f > 0.0f)
                n = f >= 32767.0f ? kMaxSample : std::min((int)(f + 0.5f), (int)kMaxSample);
            m_Heights[(size_t)(x0 + i) * (size_t)m_Height + (size_t)(y0 + j)] = (SInt16)n;
            // The block is laid out x first, because the field's rows run along x, while the input
            // is y first.
            if (field != nullptr)
                block[(size_t)i * (size_t)height + (size_t)j] = PhysicsSample(n, material);
        }
    if (field != nullptr && width > 0 && height > 0)
    {
        field->modifySamples((UInt32)x0, (UInt32)y0, (UInt32)width, (UInt32)height, (UInt32)height * 4, block.data());
        UpdateColliders();
    }
    // Has to follow the loop, since it reads the new samples. With delayLod it only marks the
    // patches, and their height ranges stay old until ComputeDelayedLod runs.
    PrecomputeError(x0, y0, width, height, delayLod);
    Changed();
    m_Owner->NotifyUsers(delayLod ? TerrainData::kDelayedHeightmapUpdate : TerrainData::kHeightmap);
    return true;
}

// ---- normals ----

Vector3f Heightmap::CalculateNormalSobel(int x, int y) const
{
    if (m_Heights.empty())
        return Vector3f(0.0f, 1.0f, 0.0f);
    auto h = [this](int i, int j) { return ClampedWorldHeight(i, j); };
    // Weighted differences of the neighbours on either side, 1-2-1 across. Beyond the border the
    // edge sample is repeated, so the lookups stay in range there.
    const float gx = (h(x + 1, y - 1) + 2.0f * h(x + 1, y) + h(x + 1, y + 1) - h(x - 1, y - 1) - 2.0f * h(x - 1, y) -
                      h(x - 1, y + 1)) /
                     m_Scale.x;
    const float gz = (h(x - 1, y + 1) + 2.0f * h(x, y + 1) + h(x + 1, y + 1) - h(x - 1, y - 1) - 2.0f * h(x, y - 1) -
                      h(x + 1, y - 1)) /
                     m_Scale.z;
    // The fixed y part keeps the length above 0, so the division holds on flat ground, where the
    // result is (0, 1, 0).
    const Vector3f n(-gx, 5.0f, -gz);
    return n / Magnitude(n);
}

Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
    if (m_Heights.empty())
        return Vector3f(0.0f, 1.0f, 0.0f);
    const float x = u * (float)(m_Width - 1), y = v * (float)(m_Height - 1);
    const float limit = (float)std::max(m_Width, m_Height);
    const int ix = std::isnan(x) ? 0 : (int)std::clamp(x, -limit, limit);
    const int iy = std::isnan(y) ? 0 : (int)std::clamp(y, -limit, limit);
    const float tx = x - (float)ix, ty = y - (float)iy;
    // Blends the normals of the four cell corners bilinearly. The blend of unit vectors that
    // differ is shorter than 1, hence the rescaling below.
    const Vector3f n = (1.0f - ty) * ((1.0f - tx) * CalculateNormalSobel(ix, iy) + tx * CalculateNormalSobel(ix + 1, iy)) +
                       ty * ((1.0f - tx) * CalculateNormalSobel(ix, iy + 1) + tx * CalculateNormalSobel(ix + 1, iy + 1));
    const float length = Magnitude(n);
    return length > 0.0f ? n / length : n;
}

float Heightmap::GetSteepness(float u, float v) const
{
    // Rounding can leave y a little above 1, for which acos would return NaN.
    const float y = std::clamp(GetInterpolatedNormal(u, v).y, -1.0f, 1.0f);
    // Turns radians into degrees: y = 0.7071 gives about 45.
    return std::acos(y) * 0.5f / 3.1415927f * 360.0f;
}

// ---- level of detail ----

bool Heightmap::PatchInside(int px, int py, int level) const
{
    // The top level, m_Levels, is included: there one patch covers the whole terrain.
    if (m_Width == 0 || level < 0 || level > m_Levels)
        return false;
    const int n = PatchesPerSide(m_Levels, level);
    return px >= 0 && py >= 0 && px < n && py < n;
}

int Heightmap::GetPatchIndex(int px, int py, int level) const
{
    if (!PatchInside(px, py, level))
        return -1;
    // The levels lie one after another in the tables, finest first. With 3 levels, patch (1, 2) of
    // level 1 comes after the 64 patches of level 0 and has index 64 + 2 * 4 + 1 = 73.
    int index = 0;
    for (int k = 0; k < level; k++)
        index += 1 << (2 * (m_Levels - k));
    return index + py * PatchesPerSide(m_Levels, level) + px;
}

int Heightmap::GetTotalPatchCount() const
{
    if (m_Width == 0)
        return 0;
    // Adds up four times fewer patches per level: 3 levels give 64 + 16 + 4 + 1 = 85.
    int count = 0;
    for (int k = 0; k <= m_Levels; k++)
        count += 1 << (2 * (m_Levels - k));
    return count;
}

// Answers 0 for a patch outside the pyramid, and infinity while its delayed update is still
// waiting.
float Heightmap::GetMaximumHeightError(int px, int py, int level) const
{
    const int index = GetPatchIndex(px, py, level);
    return index < 0 ? 0.0f : m_PrecomputedError[(size_t)index];
}

// The range comes back as fractions of the full height; GetPatchBounds multiplies it by m_Scale.y.
void Heightmap::GetPatchMinMax(int px, int py, int level, float& lo, float& hi) const
{
    const int index = GetPatchIndex(px, py, level);
    lo = index < 0 ? 0.0f : m_MinMaxPatchHeights[(size_t)index * 2];
    hi = index < 0 ? 0.0f : m_MinMaxPatchHeights[(size_t)index * 2 + 1];
}

AABB Heightmap::GetPatchBounds(int px, int py, int level) const
{
    const int index = GetPatchIndex(px, py, level);
    if (index < 0)
        return AABB(Vector3f::zero, Vector3f::zero);
    // Patch edges fall on multiples of 16 * s samples: px = 1 on level 1 spans samples 32 to 64,
    // so its centre is 48 and its half size 16, times the spacing. The box is given as centre and
    // half size.
    const float s = (float)(1 << level);
    const float x0 = 16.0f * (float)px * s * m_Scale.x, x1 = 16.0f * (float)(px + 1) * s * m_Scale.x;
    const float z0 = 16.0f * (float)py * s * m_Scale.z, z1 = 16.0f * (float)(py + 1) * s * m_Scale.z;
    const float y0 = m_MinMaxPatchHeights[(size_t)index * 2] * m_Scale.y;
    const float y1 = m_MinMaxPatchHeights[(size_t)index * 2 + 1] * m_Scale.y;
    return AABB(Vector3f((x0 + x1) / 2.0f, (y0 + y1) / 2.0f, (z0 + z1) / 2.0f),
                Vector3f((x1 - x0) / 2.0f, (y1 - y0) / 2.0f, (z1 - z0) / 2.0f));
}

bool Heightmap::GetPatchHeights(int px, int py, int level, float* out) const
{
    if (!PatchInside(px, py, level))
        return false;
    const int s = 1 << level;
    // Neighbours share their border: vertex 16 of one patch is vertex 0 of the next. The last
    // vertex of the last patch is sample 16 * 2^m_Levels = m_Width - 1, so no clamping is needed.
    for (int i = 0; i < kPatchVertexCount; i++)
        for (int j = 0; j < kPatchVertexCount; j++)
            out[i * kPatchVertexCount + j] = WorldHeight((16 * px + i) * s, (16 * py + j) * s);
    return true;
}

// Largest world height difference between the full samples under a patch and the surface drawn
// from its coarser grid. Level 0 uses every sample, so its error is 0.
float Heightmap::ComputeMaximumHeightError(int px, int py, int level) const
{
    if (level == 0 || !PatchInside(px, py, level))
        return 0.0f;
    const int s = 1 << level;
    PatchGrid grid;
    for (int i = 0; i < kPatchVertexCount; i++)
        for (int j = 0; j < kPatchVertexCount; j++)
            grid.g[i][j] = WorldHeight((16 * px + i) * s, (16 * py + j) * s);
    float error = 0.0f;
    const int last = 16 * s;
    for (int a = 0; a <= last; a++)
    {
        // The 17 cancels in InterpolatePatchHeight, leaving a / s as the grid position: on level
        // 1, a = 3 falls at 1.5, midway between vertices 1 and 2.
        const float u = (float)a / (17.0f * (float)s);
        const int x = std::min(16 * px * s + a, m_Width - 1);
        for (int b = 0; b <= last; b++)
        {
            const float approximation = InterpolatePatchHeight(grid, u, (float)b / (17.0f * (float)s));
            const float real = WorldHeight(x, std::min(16 * py * s + b, m_Height - 1));
            error = std::max(error, std::fabs(approximation - real));
        }
    }
    return error;
}

// Takes the range over the vertices the patch uses at its own level. Dividing by m_Scale.y stores
// fractions, so that part of the scale must not be 0.
void Heightmap::UpdatePatchMinMax(int px, int py, int level)
{
    const int index = GetPatchIndex(px, py, level);
    if (index < 0)
        return;
    const int s = 1 << level;
    float lo = kInfinity, hi = -kInfinity;
    for (int i = 0; i < kPatchVertexCount; i++)
        for (int j = 0; j < kPatchVertexCount; j++)
        {
            const float h = WorldHeight((16 * px + i) * s, (16 * py + j) * s);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    m_MinMaxPatchHeights[(size_t)index * 2] = lo / m_Scale.y;
    m_MinMaxPatchHeights[(size_t)index * 2 + 1] = hi / m_Scale.y;
}

void Heightmap::PrecomputeError(int x0, int y0, int width, int height, bool delayLod)
{
    if (m_Width == 0)
        return;
    for (int level = 0; level <= m_Levels; level++)
    {
        const SInt64 s = 1 << level;
        const int n = PatchesPerSide(m_Levels, level);
        for (int py = 0; py < n; py++)
        {
            // The test is wide and includes both ends, so patches that merely share a border with
            // the block are refreshed too. A change to sample 16 alone reaches level 0 patches 0
            // and 1, which both use it, but not patch 2, which starts at 32.
            if (!(16 * py * s + 17 * s >= y0 && (SInt64)y0 + height >= 16 * py * s))
                continue;
            for (int px = 0; px < n; px++)
            {
                if (!(16 * px * s + 17 * s >= x0 && (SInt64)x0 + width >= 16 * px * s))
                    continue;
                const size_t index = (size_t)GetPatchIndex(px, py, level);
                // Infinity marks the patch as waiting, since a computed error from finite heights
                // stays finite.
                if (delayLod)
                    m_PrecomputedError[index] = kInfinity;
                else
                {
                    m_PrecomputedError[index] = ComputeMaximumHeightError(px, py, level);
                    UpdatePatchMinMax(px, py, level);
                }
            }
        }
    }
    Changed();
}

// Finishes the work left by delayed SetHeights calls and replaces the list with the table indices
// of the patches it recomputed. The marks are gone afterwards, so a second call returns an empty
// list and does not mark the owner dirty.
void Heightmap::ComputeDelayedLod(std::vector<int>& patches)
{
    patches.clear();
    if (m_Width == 0)
        return;
    for (int level = 0; level <= m_Levels; level++)
    {
        const int n = PatchesPerSide(m_Levels, level);
        for (int py = 0; py < n; py++)
            for (int px = 0; px < n; px++)
            {
                const int index = GetPatchIndex(px, py, level);
                if (m_PrecomputedError[(size_t)index] > kLargestFloat)
                {
                    m_PrecomputedError[(size_t)index] = ComputeMaximumHeightError(px, py, level);
                    UpdatePatchMinMax(px, py, level);
                    patches.push_back(index);
                }
            }
    }
    if (!patches.empty())
        Changed();
}

// Positions in x and z start at the patch's own corner, while the UVs span the whole terrain. On a
// 65-sample map, column 3 of patch 1 on level 1 is sample 38: its x is 6 * m_Scale.x and its u is
// 38 / 64.
bool Heightmap::UpdatePatchMesh(Mesh& mesh, int px, int py, int level, bool withNormals, const UInt16* indices,
                                int indexCount) const
{
    if (!PatchInside(px, py, level))
        return false;
    const int n = kPatchVertexCount * kPatchVertexCount;
    std::vector<Vector3f>& vertices = mesh.GetVerticesForWriting();
    std::vector<Vector2f>& uv = mesh.GetUVForWriting();
    std::vector<Tangent>& tangents = mesh.GetTangentSpaceForWriting();
    vertices.resize((size_t)n);
    uv.resize((size_t)n);
    // Normals travel in the tangent array; it is emptied when they are not wanted so that no old
    // ones remain.
    if (withNormals)
        tangents.resize((size_t)n);
    else
        tangents.clear();
    const int s = 1 << level;
    for (int t = 0; t < kPatchVertexCount; t++)
        for (int i = 0; i < kPatchVertexCount; i++)
        {
            const size_t k = (size_t)(t * kPatchVertexCount + i);
            const int x = (16 * px + t) * s, y = (16 * py + i) * s;
            vertices[k] = Vector3f((float)(t * s) * m_Scale.x, WorldHeight(x, y), (float)(i * s) * m_Scale.z);
            uv[k] = Vector2f((float)(16 * px * s + t * s) / (float)(m_Width - 1),
                             (float)(16 * py * s + i * s) / (float)(m_Height - 1));
            if (withNormals)
                tangents[k].normal = CalculateNormalSobel(x, y);
        }
    mesh.SetChannelsDirty(true, false);
    // Without indices the mesh keeps the ones it has. Given ones are taken as a triangle strip,
    // not a list.
    if (indexCount > 0 && indices != nullptr)
        mesh.SetSubMeshIndices(indices, indexCount, 0, Mesh::kIndices16Bit | Mesh::kIndicesStrip);
    return true;
}

// ---- physics ----

int Heightmap::GetMaterialIndex() const
{
    PhysicMaterial* material = m_DefaultPhysicMaterial;
    return material != nullptr ? (int)material->GetMaterialIndex() : 0;
}

void Heightmap::SetDefaultPhysicMaterial(PhysicMaterial* material)
{
    // Only the reference is stored here; the samples take the new material index when they are
    // next packed.
    m_DefaultPhysicMaterial = material;
    Changed();
}

// desc points into samples, so the caller must keep that vector alive and unchanged until the
// physics kit has read it. Stored heights are already in row order along x, so they convert one to
// one.
void Heightmap::BuildHeightFieldDesc(NxHeightFieldDesc& desc, std::vector<UInt32>& samples) const
{
    samples.resize(m_Heights.size());
    const UInt32 material = (UInt32)GetMaterialIndex();
    for (size_t i = 0; i < m_Heights.size(); i++)
        samples[i] = PhysicsSample(m_Heights[i], material);
    desc.nbRows = (UInt32)m_Width;
    desc.nbColumns = (UInt32)m_Height;
    desc.format = NX_HF_S16_TM;
    desc.sampleStride = 4;
    desc.samples = samples.data();
    desc.verticalExtent = 0.0f;
    desc.convexEdgeThreshold = 4.0f;
    desc.flags = 0;
}

// Builds the field or reloads an existing one in place, which keeps its pointer valid for its
// holders. Nothing is built without an SDK or with fewer than 2 samples a side.
void Heightmap::CreateHeightField()
{
    NxPhysicsSDK* sdk = NxGetPhysicsSDK();
    // A field from another SDK is only forgotten, as releasing it through the present one would
    // hand over a foreign pointer.
    if (m_HeightField != nullptr && g_HeightFieldSDK != sdk)
        m_HeightField = nullptr;
    if (sdk == nullptr || m_Width < 2 || m_Height < 2)
        return;
    NxHeightFieldDesc desc;
    std::vector<UInt32> samples;
    BuildHeightFieldDesc(desc, samples);
    if (m_HeightField != nullptr)
        m_HeightField->loadFromDesc(desc);
    else
    {
        m_HeightField = sdk->createHeightField(desc);
        g_HeightFieldSDK = sdk;
    }
}

// Builds a field even where none existed, unlike UpdateHeightField, which only refreshes one that
// is there.
void Heightmap::RecreateHeightField()
{
    CreateHeightField();
    UpdateColliders();
}

// Creates the field on first use. The result can still be null, for example without an SDK, so
// callers must check it.
NxHeightField* Heightmap::GetNxHeightField()
{
    if (GetNxHeightFieldIfExists() == nullptr)
        CreateHeightField();
    return GetNxHeightFieldIfExists();
}

void Heightmap::UpdateHeightField()
{
    if (GetNxHeightFieldIfExists() != nullptr)
        CreateHeightField();
}

// Has the users rebuild their shapes, so it must run after the field has been updated.
void Heightmap::UpdateColliders()
{
    IntrusiveListNode* node = m_Colliders.First();
    while (node != m_Colliders.End())
    {
        // The next node is fetched first, in case CreateShape unlinks or moves the current one.
        IntrusiveListNode* next = node->GetNext();
        if (HeightFieldUser* user = node->GetOwner<HeightFieldUser>())
            user->CreateShape();
        node = next;
    }
}

void Heightmap::CleanupHeightField()
{
    if (m_HeightField != nullptr && g_HeightFieldSDK == NxGetPhysicsSDK() && g_HeightFieldSDK != nullptr)
        g_HeightFieldSDK->releaseHeightField(*m_HeightField);
    m_HeightField = nullptr;
}

// Sizes are checked first, because the later steps index the tables through them. A map with no
// samples and zero sizes passes as merely empty.
void Heightmap::ValidateAfterLoad()
{
    bool valid = m_Levels >= 1 && m_Levels <= kMaxLevels && m_Width == 16 * (1 << m_Levels) + 1 && m_Height == m_Width;
    if (valid)
    {
        const size_t patches = (size_t)GetTotalPatchCount();
        valid = m_Heights.size() == (size_t)m_Width * (size_t)m_Height && m_PrecomputedError.size() == patches &&
                m_MinMaxPatchHeights.size() == patches * 2;
    }
    if (!valid && !(m_Width == 0 && m_Height == 0 && m_Heights.empty()))
    {
        ErrorStringObject("The terrain's heightmap is damaged: its sizes disagree. It is replaced by a flat one.",
                          m_Owner);
        // A plausible level count is kept, so the flat replacement has the resolution that count
        // stands for.
        const int levels = std::clamp(m_Levels, 1, (int)kMaxLevels);
        m_Levels = levels;
        m_Width = m_Height = 16 * (1 << levels) + 1;
        ResetTables();
    }
    // Brings negative samples up to 0 and large ones down to the limit, the same range SetHeights
    // stores.
    for (SInt16& h : m_Heights)
        h = (SInt16)std::clamp((int)h, 0, (int)kMaxSample);

    // Every height, normal, patch bound and the physics height field scale by these: NaN or
    // infinity spreads into all of them, 0 divides by zero, a negative part turns the
    // terrain inside out.
    const Vector3f stored = m_Scale;
    bool scaleValid = true;
    for (int i = 0; i < 3; i++)
    {
        // NaN fails this test as well. Only the bad parts are replaced: (2, NaN, 2) becomes (2, 1,
        // 2), while the message shows the values as they were read.
        if (!(std::isfinite(m_Scale[i]) && m_Scale[i] > 0.0f))
        {
            m_Scale[i] = 1.0f;
            scaleValid = false;
        }
    }
    if (!scaleValid)
    {
        ErrorStringObject(FormatToString("The terrain's heightmap scale (%g, %g, %g) is damaged: each part must be a "
                                         "finite number above 0. Those that are not are set to 1.",
                                         (double)stored.x, (double)stored.y, (double)stored.z),
                          m_Owner);
        // The stored patch bounds and errors were made with the damaged scale.
        PrecomputeError(0, 0, m_Width, m_Height, false);
    }
}
