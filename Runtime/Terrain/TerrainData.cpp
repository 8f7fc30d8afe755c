/*
 * Ties a terrain's heightmap, splat and detail data into one asset, tells registered game objects
 * when it changes, and lays down which fields of the terrain types are stored. After a load the
 * parts are validated and marked dirty before users are told, and the height field is recreated
 * last. Users are kept as instance IDs and looked up at each notice; they are not stored with the
 * asset, so they have to register again after a load.
 */
#include "Runtime/Terrain/TerrainData.h"

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(TerrainData)
IMPLEMENT_OBJECT_SERIALIZE(TerrainData)

TerrainData::TerrainData() : m_SplatDatabase(this), m_DetailDatabase(this), m_Heightmap(this) {}

TerrainData::~TerrainData() = default;

void TerrainData::Init(int alphamapResolution, int detailResolution, int baseMapResolution)
{
    m_DetailDatabase.Init(detailResolution);
    m_SplatDatabase.Init(alphamapResolution, baseMapResolution);
    m_SplatDatabase.SetBaseMapDirty(true);
}

void TerrainData::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Validation comes before NotifyUsers because handlers run inside that call and may read the
    // heightmap and details at once.
    m_Heightmap.ValidateAfterLoad();
    m_DetailDatabase.ValidateAfterLoad();
    m_SplatDatabase.SetBaseMapDirty(true);
    m_DetailDatabase.SetPrototypesDirty();
    // kLoaded is 31, that is 1 + 2 + 4 + 8 + 16: a handler testing for one of those flags finds it
    // set, while kDelayedHeightmapUpdate (32) is not.
    NotifyUsers(kLoaded);
    m_Heightmap.RecreateHeightField();
}

Texture2D* TerrainData::GetLightmap() const
{
    return m_Lightmap;
}

void TerrainData::SetLightmap(Texture2D* lightmap)
{
    // Null counts as ID 0. The IDs are compared so that setting the current lightmap again does
    // not mark the asset dirty.
    const SInt32 id = lightmap != nullptr ? lightmap->GetInstanceID() : 0;
    if (id == m_Lightmap.GetInstanceID())
        return;
    m_Lightmap = PPtr<Texture2D>(id, 0);
    SetDirty();
}

void TerrainData::AddUser(GameObject* user)
{
    // The set holds an ID once: a user added twice gets one message per notice and is gone after a
    // single RemoveUser. A null user goes in as ID 0, which NotifyUsers skips.
    m_Users.insert(user != nullptr ? user->GetInstanceID() : 0);
}

void TerrainData::RemoveUser(GameObject* user)
{
    m_Users.erase(user != nullptr ? user->GetInstanceID() : 0);
}

void TerrainData::NotifyUsers(int flags)
{
    // A handler may add or remove users: the walk goes over a copy.
    const std::vector<SInt32> users(m_Users.begin(), m_Users.end());
    // Changes a handler makes count from the next notice: a user added meanwhile is not called in
    // this one, and one removed meanwhile still is if its ID resolves.
    for (SInt32 id : users)
    {
        if (id == 0)
            continue;
        // The ID may no longer lead to a GameObject; such a user is passed over, but its entry
        // stays in m_Users.
        GameObject* user = dynamic_object_cast<GameObject>(ResolveInstanceID(id));
        if (user != nullptr)
            user->SendMessageToComponents(kTerrainChanged, MessagePayload::FromInt(flags));
    }
}

// ---- the stored form ----

template <class TransferFunction> void TerrainData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase", kHideInEditorMask);
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase", kHideInEditorMask);
    transfer.Transfer(m_Heightmap, "m_Heightmap", kHideInEditorMask);
    transfer.Transfer(m_Lightmap, "m_Lightmap");
}

template <class TransferFunction> void SplatPrototype::Transfer(TransferFunction& transfer)
{
    TRANSFER(texture);
    TRANSFER(tileSize);
}

template <class TransferFunction> void SplatDatabase::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Splats);
    TRANSFER(m_AlphaTextures);
    TRANSFER(m_AlphamapResolution);
    TRANSFER(m_BaseMapResolution);
}

template <class TransferFunction> void DetailPatch::Transfer(TransferFunction& transfer)
{
    TRANSFER(bounds);
    TRANSFER(layerIndices);
    TRANSFER(numberOfObjects);
}

template <class TransferFunction> void DetailPrototype::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(prototype);
    TRANSFER(prototypeTexture);
    TRANSFER(minWidth);
    TRANSFER(maxWidth);
    TRANSFER(minHeight);
    TRANSFER(maxHeight);
    TRANSFER(noiseSpread);
    TRANSFER(bendFactor);
    TRANSFER(healthyColor);
    TRANSFER(dryColor);
    transfer.Transfer(grayscaleLighting, "grayscaleLighting", kDontAnimateMask);
    TRANSFER(lightmapFactor);
    TRANSFER(renderMode);
    // Read before the version check below, which overwrites it for version 1 data: a set prototype
    // gives 1, a null one 0.
    TRANSFER(usePrototypeMesh);
    // Before version 2 a layer with a prototype object always drew its mesh.
    if (transfer.IsOldVersion(1))
        usePrototypeMesh = prototype.IsNull() ? 0 : 1;
}

template <class TransferFunction> void TreeInstance::Transfer(TransferFunction& transfer)
{
    TRANSFER(position);
    TRANSFER(widthScale);
    TRANSFER(heightScale);
    TRANSFER(color);
    TRANSFER(lightmapColor);
    TRANSFER(index);
}

template <class TransferFunction> void TreePrototype::Transfer(TransferFunction& transfer)
{
    TRANSFER(prefab);
    TRANSFER(bendFactor);
}

template <class TransferFunction> void DetailDatabase::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Patches);
    TRANSFER(m_DetailPrototypes);
    TRANSFER(m_PatchCount);
    TRANSFER(m_PatchSamples);
    TRANSFER(m_RandomRotations);
    TRANSFER(m_AtlasTexture);
    TRANSFER(m_WavingGrassTint);
    TRANSFER(m_WavingGrassStrength);
    TRANSFER(m_WavingGrassAmount);
    TRANSFER(m_WavingGrassSpeed);
    TRANSFER(m_TreeInstances);
    TRANSFER(m_TreePrototypes);
}

template <class TransferFunction> void Heightmap::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Heights);
    TRANSFER(m_PrecomputedError);
    TRANSFER(m_MinMaxPatchHeights);
    TRANSFER(m_DefaultPhysicMaterial);
    TRANSFER(m_Width);
    TRANSFER(m_Height);
    TRANSFER(m_Levels);
    TRANSFER(m_Scale);
}
