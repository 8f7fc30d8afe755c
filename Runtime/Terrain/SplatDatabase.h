#pragma once
// The splat layers of a terrain: per layer a texture and its tile size, the layers' weights in
// alpha-map textures (four layers a texture, one per channel) and the base map, one texture
// of the blended surface for drawing the terrain far away.
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializationMacros.h"

class TerrainData;
class Texture2D;

struct SplatPrototype
{
    DECLARE_SERIALIZE(SplatPrototype)
    PPtr<Texture2D> texture;
    Vector2f tileSize = Vector2f(15.0f, 15.0f);
};

class SplatDatabase
{
public:
    DECLARE_SERIALIZE(SplatDatabase)

    enum
    {
        kMinResolution = 16,
        kMaxResolution = 2048,
    };

    explicit SplatDatabase(TerrainData* owner);
    ~SplatDatabase();
    SplatDatabase(const SplatDatabase&) = delete;
    SplatDatabase& operator=(const SplatDatabase&) = delete;

    void Init(int alphamapResolution, int baseMapResolution);

    // Null for an index outside the list or a texture that is gone.
    Texture2D* GetAlphaTexture(int index) const;
    int GetAlphaTextureCount() const { return (int)m_AlphaTextures.size(); }
    int GetDepth() const { return (int)m_Splats.size(); }
    const std::vector<SplatPrototype>& GetSplatPrototypes() const { return m_Splats; }
    Texture2D* GetBasemap() const;
    int GetAlphamapResolution() const { return m_AlphamapResolution; }
    int GetBaseMapResolution() const { return m_BaseMapResolution; }
    bool IsBaseMapDirty() const { return m_BaseMapDirty; }
    void SetBaseMapDirty(bool dirty) { m_BaseMapDirty = dirty; }

    void SetSplatPrototypes(const std::vector<SplatPrototype>& splats);
    // Blocks [y][x][layer] of weights 0..1. A block that does not lie inside the alpha map, or a
    // size that is negative, is refused (false) before anything is read, written or allocated.
    bool GetAlphamaps(int x, int y, int width, int height, float* out) const;
    bool SetAlphamaps(int x, int y, int width, int height, const float* in);
    void SetAlphamapResolution(int resolution);
    void SetBaseMapResolution(int resolution);
    void RecalculateBasemap();
    void RecalculateBasemapIfDirty();

    Texture2D* AllocateAlphamap(const ColorRGBA& color);
    static void InitAlphamap(Texture2D& texture, const ColorRGBA& color);
    // Resolution^2 * layers bytes, [pixel][layer].
    void GetAlphamapBytes(UInt8* out) const;

private:
    // The weights as if every alpha map had resolution x resolution pixels.
    void GetAlphamapBytes(UInt8* out, int resolution) const;
    bool BlockInside(int x, int y, int width, int height) const;

    std::vector<SplatPrototype> m_Splats;
    std::vector<PPtr<Texture2D>> m_AlphaTextures;
    PPtr<Texture2D> m_BaseMap;
    TerrainData* m_Owner;
    int m_AlphamapResolution = 512;
    int m_BaseMapResolution = 512;
    bool m_BaseMapDirty = true;
};
