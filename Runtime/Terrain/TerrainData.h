#pragma once
// The terrain asset: heightmap, splat maps, details and trees, and a lightmap. Game objects
// that show the terrain register as its users and receive "OnTerrainChanged" with a set of
// TerrainChangedFlags whenever its data changes.
#include <set>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/Heightmap.h"
#include "Runtime/Terrain/SplatDatabase.h"

class GameObject;
class Texture2D;

class TerrainData : public NamedObject
{
    DECLARE_OBJECT_CLASS(TerrainData, NamedObject, 156)
    DECLARE_OBJECT_SERIALIZE()
public:
    // TerrainChangedFlags.
    enum ChangedFlags
    {
        kHeightmap = 1,
        kTreeOrDetailPrototypes = 2,
        kTreeInstancesOrDetailLayers = 4,
        kSplatPrototypes = 8,
        kAlphamaps = 16,
        kDelayedHeightmapUpdate = 32,
        kLoaded = 31,
    };

    TerrainData();
    ~TerrainData() override;

    void Init(int alphamapResolution, int detailResolution, int baseMapResolution);
    void OnAfterLoad(int mode) override;

    Texture2D* GetLightmap() const;
    void SetLightmap(Texture2D* lightmap);

    void AddUser(GameObject* user);
    void RemoveUser(GameObject* user);
    const std::set<SInt32>& GetUsers() const { return m_Users; }
    void NotifyUsers(int flags);

    Heightmap& GetHeightmap() { return m_Heightmap; }
    const Heightmap& GetHeightmap() const { return m_Heightmap; }
    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    const SplatDatabase& GetSplatDatabase() const { return m_SplatDatabase; }
    DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
    const DetailDatabase& GetDetailDatabase() const { return m_DetailDatabase; }

private:
    SplatDatabase m_SplatDatabase;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;
    PPtr<Texture2D> m_Lightmap;
    std::set<SInt32> m_Users;
};
