/*
 * Keeps one alpha-map texture for every four splat layers, copies weights between those textures
 * and plain arrays, and blends the layers into the base map. Changing the layer list or either
 * resolution ends in RecalculateBasemap, which fetches the weights through GetAlphamapBytes and
 * the layers' colours through one sampler per layer. The alpha textures must match the layer list
 * before that blend starts, because layer n is read from texture n / 4, channel n % 4.
 * SetAlphamaps changes weights and notifies the owner's users, but neither runs the blend nor
 * raises m_BaseMapDirty itself.
 */
#include "Runtime/Terrain/SplatDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kSplatDatabaseSourceFile = "Runtime/Terrain/SplatDatabase";
// Clamping keeps filtering at one border of the terrain from picking up texels of the opposite
// border.
const int kClampWrap = 1;

void ReportNullAlphamap(int index, TerrainData* owner)
{
    ErrorStringAt(FormatToString("splatdatabase alphamap %d is null", index), kSplatDatabaseSourceFile, 0, owner);
}

// One layer texture as the base map samples it: a mip level as RGBA32 pixels, walked with
// 16.16 fixed-point positions that wrap with the masks.
struct LayerSampler
{
    std::vector<UInt32> pixels;
    UInt32 width = 1;
    // Positions are and-ed with these masks after every step. The result never exceeds the mask,
    // so its integer part stays below the mip's width or height. The zero defaults pin the sampler
    // to pixel 0.
    UInt32 maskX = 0, maskY = 0;
    UInt32 stepX = 0, stepY = 0;
    UInt32 column = 0, row = 0, rowOffset = 0;
};

// A 16.16 step or size that cannot be held is cut to what a UInt32 holds.
UInt32 FixedStep(double value)
{
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(value > 0.0))
        return 0;
    // Converting a double beyond the UInt32 range is undefined behaviour, so the cap has to come
    // before the cast.
    return value >= 4294967295.0 ? 0xffffffffu : (UInt32)value;
}

void PrepareSampler(LayerSampler& sampler, Texture2D* texture, const Vector2f& tileSize, const Vector3f& terrainSize,
                    int resolution, int layer, TerrainData* owner)
{
    if (texture == nullptr)
    {
        ErrorStringAt(FormatToString("Terrain splat %d is null", layer), kSplatDatabaseSourceFile, 0, owner);
        // One white pixel stands in for the layer. Masks and steps keep their zero defaults, so
        // each lookup hits index 0 and the layer still adds its weight, as white.
        sampler.pixels.assign(1, 0xffffffffu);
        return;
    }
    // The number of tiles across the terrain in x and z: 2000 units with a tile size of 15 give
    // about 133.3. The y of the tile size runs along world z.
    const float bx = terrainSize.x / tileSize.x, bz = terrainSize.z / tileSize.y;
    const float r = (float)resolution;
    // Pixels per tile: at least one, and never more than the base map holds.
    const int px = (int)std::clamp(r / bx, 1.0f, r), pz = (int)std::clamp(r / bz, 1.0f, r);
    // Texels of the full texture per base-map pixel of one tile, as an area. With 133.3 tiles on a
    // 512 base map a tile covers 3 x 3 pixels, so a 256 x 256 texture gives 65536 / 9 = 7281.
    const SInt64 ratio = ((SInt64)texture->GetDataWidth() * texture->GetDataHeight()) / ((SInt64)px * pz);
    // Each mip quarters the area, hence half the logarithm: log2(7281) is about 12.8, which
    // selects mip 6, 4 x 4 texels of a 256 texture. A texture with fewer texels than the tile has
    // pixels stays at mip 0.
    int mip = ratio >= 1 ? (int)(0.5 * std::log2((double)ratio)) : 0;
    mip = std::clamp(mip, 0, std::max(0, texture->CountMipmaps() - 1));
    // DXT data comes in blocks of 4 x 4 texels, so a mip of such a texture is never sized below 4
    // a side here.
    const int minimum = texture->GetTextureFormat() < kTexFormatDXT1 ? 1 : 4;
    const int sw = std::max(texture->GetDataWidth() >> mip, minimum);
    const int sh = std::max(texture->GetDataHeight() >> mip, minimum);
    sampler.pixels.assign((size_t)sw * (size_t)sh, 0);
    if (!texture->ExtractMipRGBA32(mip, reinterpret_cast<UInt8*>(sampler.pixels.data())))
    {
        // After a failed extraction the layer blends as black, whatever reached the buffer before
        // the failure.
        std::fill(sampler.pixels.begin(), sampler.pixels.end(), 0u);
        ErrorStringAt("Failed to get pixels of splat texture", kSplatDatabaseSourceFile, 0, owner);
    }
    sampler.width = (UInt32)sw;
    sampler.maskX = ((UInt32)sw << 16) - 1;
    sampler.maskY = ((UInt32)sh << 16) - 1;
    // Texels to advance per base-map pixel, in 16.16. In the example above, 4 * 133.3 / 512 is
    // about 1.04 texels, stored as 68266.
    sampler.stepX = FixedStep((double)((float)sw * bx / r * 65536.0f));
    sampler.stepY = FixedStep((double)((float)sh * bz / r * 65536.0f));
    // Starting half a step in samples the middle of a base-map pixel instead of its edge. The
    // column gets the same offset at the start of every row of the blend.
    sampler.row = (sampler.stepY / 2) & sampler.maskY;
}
} // namespace

SplatDatabase::SplatDatabase(TerrainData* owner) : m_Owner(owner) {}

// The base map is destroyed together with the database; the alpha-map textures are left alone.
SplatDatabase::~SplatDatabase()
{
    if (Texture2D* basemap = GetBasemap())
        UnpersistAndDeleteObject(basemap);
}

void SplatDatabase::Init(int alphamapResolution, int baseMapResolution)
{
    m_AlphamapResolution = alphamapResolution;
    m_BaseMapResolution = baseMapResolution;
}

Texture2D* SplatDatabase::GetAlphaTexture(int index) const
{
    if (index < 0 || index >= (int)m_AlphaTextures.size())
        return nullptr;
    return m_AlphaTextures[(size_t)index];
}

Texture2D* SplatDatabase::GetBasemap() const
{
    return m_BaseMap;
}

// The name takes the current length of the list as its number, so the texture has to be created
// before it is appended. Returns null when the resize fails; otherwise the caller takes the
// texture over.
Texture2D* SplatDatabase::AllocateAlphamap(const ColorRGBA& color)
{
    Texture2D* texture = new Texture2D();
    if (!texture->Resize(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true))
    {
        UnpersistAndDeleteObject(texture);
        return nullptr;
    }
    texture->SetWrapMode(kClampWrap);
    InitAlphamap(*texture, color);
    texture->SetName(FormatToString("SplatAlpha %d", (int)m_AlphaTextures.size()));
    return texture;
}

void SplatDatabase::InitAlphamap(Texture2D& texture, const ColorRGBA& color)
{
    ImageReference image;
    if (!texture.GetImageReference(&image, 0, 0))
    {
        ErrorStringAt("Unable to retrieve image reference", kSplatDatabaseSourceFile, 0);
        return;
    }
    auto byte = [](float c) { return (UInt8)(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // ARGB32 stores alpha first. Components are clamped and rounded, so 0.5 becomes 128. The
    // four-byte copy below relies on the texture having this format, which both callers request
    // just before.
    const UInt8 pixel[4] = {byte(color.a), byte(color.r), byte(color.g), byte(color.b)};
    for (SInt32 y = 0; y < image.GetHeight(); y++)
    {
        UInt8* row = image.GetRowPtr(y);
        for (SInt32 x = 0; x < image.GetWidth(); x++)
            memcpy(row + (size_t)x * 4, pixel, 4);
    }
    texture.Apply();
}

void SplatDatabase::SetSplatPrototypes(const std::vector<SplatPrototype>& splats)
{
    // Rounds up to whole textures: 5 layers need 2, and no layers need none.
    const size_t needed = (splats.size() + 3) / 4;
    while (m_AlphaTextures.size() < needed)
    {
        // The very first texture starts with red at one, giving layer 0 full weight everywhere.
        // Later textures start at zero, so adding layers does not change the existing blend.
        const ColorRGBA color = m_AlphaTextures.empty() ? ColorRGBA(1.0f, 0.0f, 0.0f, 0.0f) : ColorRGBA(0, 0, 0, 0);
        m_AlphaTextures.push_back(PPtr<Texture2D>(AllocateAlphamap(color)));
    }
    if (needed < m_AlphaTextures.size())
    {
        for (size_t i = needed; i < m_AlphaTextures.size(); i++)
            if (Texture2D* texture = m_AlphaTextures[i])
                UnpersistAndDeleteObject(texture);
        m_AlphaTextures.resize(needed);
    }
    // The list is replaced only once the textures fit it, and the rebuild reads both. Users are
    // notified last, when the base map already shows the new layers.
    m_Splats = splats;
    RecalculateBasemap();
    m_Owner->SetDirty();
    m_Owner->NotifyUsers(TerrainData::kSplatPrototypes);
}

bool SplatDatabase::BlockInside(int x, int y, int width, int height) const
{
    // The sums are made in 64 bits, so a huge x plus width cannot wrap around and pass the test.
    // An empty block is accepted.
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 && (SInt64)x + width <= m_AlphamapResolution &&
           (SInt64)y + height <= m_AlphamapResolution;
}

bool SplatDatabase::GetAlphamaps(int x, int y, int width, int height, float* out) const
{
    if (!BlockInside(x, y, width, height))
        return false;
    const int layers = GetDepth();
    std::vector<ColorRGBA> block((size_t)width * (size_t)height);
    for (int k = 0; k < (int)m_AlphaTextures.size(); k++)
    {
        // The last texture may be only partly used: with 5 layers, texture 1 supplies a single
        // channel.
        const int channels = std::min(4, layers - 4 * k);
        Texture2D* texture = GetAlphaTexture(k);
        if (texture == nullptr)
        {
            ReportNullAlphamap(k, m_Owner);
            // Layers of a null or unreadable texture come back as zero weights, and the call still
            // succeeds.
            std::fill(block.begin(), block.end(), ColorRGBA(0, 0, 0, 0));
        }
        else if (!texture->GetPixels(x, y, width, height, 0, block.data()))
            std::fill(block.begin(), block.end(), ColorRGBA(0, 0, 0, 0));
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
            {
                const ColorRGBA& c = block[(size_t)j * (size_t)width + (size_t)i];
                const float components[4] = {c.r, c.g, c.b, c.a};
                for (int channel = 0; channel < channels; channel++)
                    out[((size_t)j * (size_t)width + (size_t)i) * (size_t)layers + (size_t)(4 * k + channel)] =
                        components[channel];
            }
    }
    return true;
}

bool SplatDatabase::SetAlphamaps(int x, int y, int width, int height, const float* in)
{
    if (!BlockInside(x, y, width, height))
        return false;
    const int layers = GetDepth();
    std::vector<ColorRGBA> block((size_t)width * (size_t)height);
    for (int k = 0; k < (int)m_AlphaTextures.size(); k++)
    {
        // Channels with no layer behind them are written as zero.
        std::fill(block.begin(), block.end(), ColorRGBA(0, 0, 0, 0));
        const int channels = std::min(4, layers - 4 * k);
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
            {
                float components[4] = {0, 0, 0, 0};
                for (int channel = 0; channel < channels; channel++)
                    components[channel] =
                        in[((size_t)j * (size_t)width + (size_t)i) * (size_t)layers + (size_t)(4 * k + channel)];
                block[(size_t)j * (size_t)width + (size_t)i] =
                    ColorRGBA(components[0], components[1], components[2], components[3]);
            }
        Texture2D* texture = GetAlphaTexture(k);
        if (texture == nullptr)
        {
            ReportNullAlphamap(k, m_Owner);
            // The weights meant for a null texture are dropped while the other textures are still
            // written.
            continue;
        }
        texture->SetPixels(x, y, width, height, block.data(), (int)block.size(), 0);
        texture->Apply();
    }
    m_Owner->NotifyUsers(TerrainData::kAlphamaps);
    return true;
}

void SplatDatabase::GetAlphamapBytes(UInt8* out) const
{
    GetAlphamapBytes(out, m_AlphamapResolution);
}

void SplatDatabase::GetAlphamapBytes(UInt8* out, int a) const
{
    const int layers = GetDepth();
    const size_t pixels = (size_t)a * (size_t)a;
    std::vector<UInt8> rgba;
    for (int k = 0; k < (int)m_AlphaTextures.size(); k++)
    {
        const int channels = std::min(4, layers - 4 * k);
        Texture2D* texture = GetAlphaTexture(k);
        int w = 0, h = 0;
        if (texture == nullptr)
            ReportNullAlphamap(k, m_Owner);
        else
        {
            // The texture's own size decides what it extracts; a texture that disagrees with the
            // stated resolution gives what overlaps and zeros elsewhere.
            w = std::max(texture->GetDataWidth(), 4);
            h = std::max(texture->GetDataHeight(), 4);
            rgba.assign((size_t)w * (size_t)h * 4, 0);
            if (!texture->ExtractMipRGBA32(0, rgba.data()))
                w = h = 0;
            else
            {
                w = texture->GetDataWidth();
                h = texture->GetDataHeight();
            }
        }
        for (size_t p = 0; p < pixels; p++)
        {
            const int x = (int)(p % (size_t)a), y = (int)(p / (size_t)a);
            const bool inside = x < w && y < h;
            for (int c = 0; c < channels; c++)
                out[p * (size_t)layers + (size_t)(4 * k + c)] =
                    inside ? rgba[((size_t)y * (size_t)w + (size_t)x) * 4 + (size_t)c] : 0;
        }
    }
}

// Discards all painted weights: every alpha map is resized and refilled, leaving layer 0 at full
// weight and the rest at zero.
void SplatDatabase::SetAlphamapResolution(int resolution)
{
    m_AlphamapResolution = std::clamp(resolution, (int)kMinResolution, (int)kMaxResolution);
    for (size_t k = 0; k < m_AlphaTextures.size(); k++)
    {
        Texture2D* texture = m_AlphaTextures[k];
        if (texture == nullptr)
            continue;
        texture->Resize(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true);
        InitAlphamap(*texture, k == 0 ? ColorRGBA(1.0f, 0.0f, 0.0f, 0.0f) : ColorRGBA(0, 0, 0, 0));
    }
    RecalculateBasemap();
}

void SplatDatabase::SetBaseMapResolution(int resolution)
{
    m_BaseMapResolution = std::clamp(resolution, (int)kMinResolution, (int)kMaxResolution);
    RecalculateBasemap();
}

void SplatDatabase::RecalculateBasemapIfDirty()
{
    if (m_BaseMapDirty)
        RecalculateBasemap();
}

void SplatDatabase::RecalculateBasemap()
{
    // Resolutions stored by Init or read from a file are used within the range the setters allow.
    const int r = std::clamp(m_BaseMapResolution, (int)kMinResolution, (int)kMaxResolution);
    const int a = std::clamp(m_AlphamapResolution, (int)kMinResolution, (int)kMaxResolution);
    const int layers = GetDepth();

    Texture2D* basemap = GetBasemap();
    if (basemap == nullptr)
    {
        basemap = new Texture2D();
        m_BaseMap = PPtr<Texture2D>(basemap);
        basemap->SetHideFlags(kHideAndDontSave);
        basemap->InitTexture(r, r, kTexFormatRGBA32, true, 1);
        basemap->SetWrapMode(kClampWrap);
    }
    else if (basemap->GetDataWidth() != r || basemap->GetDataHeight() != r ||
             basemap->GetTextureFormat() != kTexFormatRGBA32 || !basemap->HasMipMap())
        basemap->Resize(r, r, kTexFormatRGBA32, true);
    ImageReference image;
    // Leaving here keeps m_BaseMapDirty as it was, so a map already marked dirty is tried again by
    // the next RecalculateBasemapIfDirty.
    if (!basemap->GetImageReference(&image, 0, 0))
        return;

    // Without layers the base map is plain white with alpha 255, whereas blended pixels get alpha
    // 0.
    if (layers == 0)
    {
        for (SInt32 y = 0; y < image.GetHeight(); y++)
            memset(image.GetRowPtr(y), 255, (size_t)image.GetWidth() * 4);
    }
    else
    {
        const Vector3f size = m_Owner->GetHeightmap().GetSize();
        std::vector<LayerSampler> samplers((size_t)layers);
        for (int n = 0; n < layers; n++)
            PrepareSampler(samplers[(size_t)n], m_Splats[(size_t)n].texture, m_Splats[(size_t)n].tileSize, size, r, n,
                           m_Owner);
        std::vector<UInt8> weights((size_t)a * (size_t)a * (size_t)layers);
        // The buffer is sized with the clamped resolution, so that same value must be passed on;
        // the overload using the stored resolution could write past its end.
        GetAlphamapBytes(weights.data(), a);

        // Alpha-map pixels per base-map pixel in 16.16. With a = 512 and r = 1024 this is 0x8000,
        // so base pixel 3 reads weight 1. At the 2048 limit the products stay within 2^27, and the
        // index stays below a.
        const UInt32 e = ((UInt32)a << 16) / (UInt32)r;
        for (int j = 0; j < r; j++)
        {
            const UInt32 ay = ((UInt32)j * e) >> 16;
            for (LayerSampler& s : samplers)
            {
                s.column = (s.stepX / 2) & s.maskX;
                s.rowOffset = (s.row >> 16) * s.width;
            }
            UInt32* row = reinterpret_cast<UInt32*>(image.GetRowPtr(j));
            for (int k = 0; k < r; k++)
            {
                const UInt32 ax = ((UInt32)k * e) >> 16;
                const UInt8* weight = &weights[((size_t)ay * (size_t)a + ax) * (size_t)layers];
                // Red and blue travel together in two 16-bit lanes, green alone; each channel
                // saturates at 255 when the layers' weights add up to more than one.
                UInt32 redBlue = 0, green = 0;
                for (int n = 0; n < layers; n++)
                {
                    LayerSampler& s = samplers[(size_t)n];
                    const UInt32 t = s.pixels[s.rowOffset + (s.column >> 16)];
                    const UInt32 w = weight[n];
                    // 255 * 255 is 65025, which fits 16 bits, so red cannot spill into blue. The
                    // mask removes the fraction that blue shifts down into red's lane. One layer
                    // adds at most 254 per lane, leaving room for 258 layers before a lane
                    // overflows.
                    redBlue += (((t & 0xff00ffu) * w) >> 8) & 0xff00ffu;
                    green += (((t >> 8) & 0xffu) * w) >> 8;
                    s.column = (s.column + s.stepX) & s.maskX;
                }
                const UInt32 red = std::min(redBlue & 0xffffu, 255u), blue = std::min(redBlue >> 16, 255u);
                const UInt8 bytes[4] = {(UInt8)red, (UInt8)std::min(green, 255u), (UInt8)blue, 0};
                memcpy(&row[k], bytes, 4);
            }
            // Rows advance once per base-map row, after all its pixels are done, because rowOffset
            // is derived from them at the start of the next one.
            for (LayerSampler& s : samplers)
                s.row = (s.row + s.stepY) & s.maskY;
        }
    }
    basemap->Apply();
    m_BaseMapDirty = false;
}
