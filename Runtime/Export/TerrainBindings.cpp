// Handlers of ZorvaEngine.TerrainCollider and ZorvaEngine.TerrainData. Declarations and
// registration are generated from Runtime/Export/InternalCalls.txt.
#include <cstring>
#include <vector>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
TerrainData* Self(MonoObject* self)
{
    return ResolveWrapperAs<TerrainData>(self);
}

MonoClass* TreePrototypeClass()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetCommonClasses().treePrototype : nullptr;
}

MonoClass* TreeInstanceClass()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetCommonClasses().treeInstance : nullptr;
}

// The first element of a managed array whose length was checked.
template <class T> T* ArrayBlock(MonoArray* array)
{
    return reinterpret_cast<T*>(mono_array_addr_with_size(array, (int)sizeof(T), 0));
}

// Raises unless the array holds at least count values (a negative count is refused too).
void CheckArrayHolds(MonoArray* array, SInt64 count, const char* what)
{
    if (array == nullptr)
        RaiseNullExceptionWithMessage("");
    if (count < 0 || (SInt64)GetManagedArrayLength(array) < count)
        RaiseIndexOutOfRangeException(what);
}

// The block of a rectangular float array, after checking that it holds width x height
// values: the sizes come from the script separately from the array.
float* HeightBlock(MonoArray* heights, int width, int height)
{
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    CheckArrayHolds(heights, (SInt64)width * (SInt64)height, "The heights array is smaller than width x height.");
    return ArrayBlock<float>(heights);
}

void SetHeights(MonoObject* self, int xBase, int yBase, int width, int height, MonoArray* heights, bool delayLod)
{
    const float* block = HeightBlock(heights, width, height);
    Self(self)->GetHeightmap().SetHeights(xBase, yBase, width, height, block, delayLod);
}
} // namespace

// ---- TerrainCollider ----
MonoObject* TerrainCollider_get_terrainData(MonoObject* self)
{
    return ObjectToManaged(ResolveWrapperAs<TerrainCollider>(self)->GetTerrainData());
}
void TerrainCollider_set_terrainData(MonoObject* self, MonoObject* value)
{
    // The ID alone: a destroyed asset's ID is passed on and leaves the collider without shape.
    const SInt32 instanceID = GetWrapperInstanceIDOrZero(value);
    ResolveWrapperAs<TerrainCollider>(self)->SetTerrainData(instanceID);
}

// ---- TerrainData ----
void TerrainData__ctor(MonoObject* self)
{
    TerrainData* terrain = new TerrainData();
    if (self != nullptr)
    {
        ManagedObjectWrapper* fields = reinterpret_cast<ManagedObjectWrapper*>(self);
        fields->instanceID = terrain->GetInstanceID();
        fields->cachedPtr = terrain;
    }
}
void TerrainData_Init(MonoObject* self, int alphamapResolution, int detailResolution, int baseMapResolution)
{
    Self(self)->Init(alphamapResolution, detailResolution, baseMapResolution);
}
void TerrainData_AddUser(MonoObject* self, MonoObject* user)
{
    GameObject* gameObject = dynamic_object_cast<GameObject>(ResolveManagedWrapperOrNull(user));
    Self(self)->AddUser(gameObject);
}
void TerrainData_RemoveUser(MonoObject* self, MonoObject* user)
{
    GameObject* gameObject = dynamic_object_cast<GameObject>(ResolveManagedWrapperOrNull(user));
    Self(self)->RemoveUser(gameObject);
}
void TerrainData_UpdateUsers(MonoObject* self, int flags)
{
    Self(self)->NotifyUsers(flags);
}
int TerrainData_get_heightmapWidth(MonoObject* self)
{
    return Self(self)->GetHeightmap().GetWidth();
}
int TerrainData_get_heightmapHeight(MonoObject* self)
{
    return Self(self)->GetHeightmap().GetHeight();
}
int TerrainData_get_heightmapResolution(MonoObject* self)
{
    return Self(self)->GetHeightmap().GetWidth();
}
void TerrainData_set_heightmapResolution(MonoObject* self, int value)
{
    Self(self)->GetHeightmap().SetResolution(value);
}
Vector3f TerrainData_get_heightmapScale(MonoObject* self)
{
    return Self(self)->GetHeightmap().GetScale();
}
Vector3f TerrainData_get_size(MonoObject* self)
{
    return Self(self)->GetHeightmap().GetSize();
}
void TerrainData_set_size(MonoObject* self, Vector3f value)
{
    Self(self)->GetHeightmap().SetSize(value);
}
int TerrainData_get_heightmapPatchSize(MonoObject* self)
{
    Self(self);
    return Heightmap::kPatchVertexCount;
}
float TerrainData_GetHeight(MonoObject* self, int x, int y)
{
    return Self(self)->GetHeightmap().GetHeight(x, y);
}
float TerrainData_GetInterpolatedHeight(MonoObject* self, float x, float y)
{
    return Self(self)->GetHeightmap().GetInterpolatedHeight(x, y);
}
MonoArray* TerrainData_GetHeights(MonoObject* self, int xBase, int yBase, int width, int height)
{
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    MonoArray* heights = CreateManagedArray2D(height, width, mono_get_single_class());
    if (heights == nullptr)
        return nullptr;
    float* block = reinterpret_cast<float*>(mono_array_addr_with_size(heights, (int)sizeof(float), 0));
    Self(self)->GetHeightmap().GetHeights(xBase, yBase, width, height, block);
    return heights;
}
void TerrainData_Internal_SetHeights(MonoObject* self, int xBase, int yBase, int width, int height, MonoArray* heights)
{
    SetHeights(self, xBase, yBase, width, height, heights, false);
}
void TerrainData_Internal_SetHeightsDelayLOD(MonoObject* self, int xBase, int yBase, int width, int height,
                                             MonoArray* heights)
{
    SetHeights(self, xBase, yBase, width, height, heights, true);
}
int TerrainData_GetAdjustedSize(MonoObject* self, int size)
{
    Self(self);
    return Heightmap::GetAdjustedSize(size);
}
float TerrainData_GetSteepness(MonoObject* self, float x, float y)
{
    return Self(self)->GetHeightmap().GetSteepness(x, y);
}
Vector3f TerrainData_GetInterpolatedNormal(MonoObject* self, float x, float y)
{
    return Self(self)->GetHeightmap().GetInterpolatedNormal(x, y);
}

MonoArray* TerrainData_get_treeInstances(MonoObject* self)
{
    MonoClass* klass = TreeInstanceClass();
    const std::vector<TreeInstance>& trees = Self(self)->GetDetailDatabase().GetTreeInstances();
    return CreateManagedArrayFromBuffer(trees.data(), (int)trees.size(), klass);
}
void TerrainData_set_treeInstances(MonoObject* self, MonoArray* value)
{
    if (value == nullptr)
        RaiseNullExceptionWithMessage("");
    TerrainData* terrain = Self(self);
    std::vector<TreeInstance> trees((size_t)GetManagedArrayLengthOrZero(value));
    if (!trees.empty())
        std::memcpy(trees.data(), mono_array_addr_with_size(value, (int)sizeof(TreeInstance), 0),
                    trees.size() * sizeof(TreeInstance));
    terrain->GetDetailDatabase().SetTreeInstances(trees);
}

MonoArray* TerrainData_get_treePrototypes(MonoObject* self)
{
    TerrainData* terrain = Self(self);
    MonoClass* klass = TreePrototypeClass();
    if (klass == nullptr)
        return nullptr;
    const std::vector<TreePrototype>& prototypes = terrain->GetDetailDatabase().GetTreePrototypes();
    MonoClassField* prefabField = mono_class_get_field_from_name(klass, "prefab");
    MonoClassField* bendField = mono_class_get_field_from_name(klass, "bendFactor");
    MonoArray* array = mono_array_new(mono_domain_get(), klass, prototypes.size());
    for (size_t i = 0; i < prototypes.size(); i++)
    {
        MonoObject* element = mono_object_new(mono_domain_get(), klass);
        mono_array_setref(array, i, element);
        GameObject* prefab = prototypes[i].prefab;
        MonoObject* managedPrefab = ObjectToManaged(prefab);
        float bend = prototypes[i].bendFactor;
        mono_field_set_value(element, prefabField, managedPrefab);
        mono_field_set_value(element, bendField, &bend);
    }
    return array;
}
void TerrainData_set_treePrototypes(MonoObject* self, MonoArray* value)
{
    // Every check that raises comes before anything is owned here: a raise skips destructors.
    if (value == nullptr)
        RaiseNullExceptionWithMessage("");
    const int count = GetManagedArrayLengthOrZero(value);
    for (int i = 0; i < count; i++)
        if (mono_array_get(value, MonoObject*, i) == nullptr)
            RaiseNullExceptionWithMessage("");
    TerrainData* terrain = Self(self);
    MonoClass* klass = TreePrototypeClass();
    if (klass == nullptr)
        return;
    MonoClassField* prefabField = mono_class_get_field_from_name(klass, "prefab");
    MonoClassField* bendField = mono_class_get_field_from_name(klass, "bendFactor");
    std::vector<TreePrototype> prototypes((size_t)count);
    for (int i = 0; i < count; i++)
    {
        MonoObject* element = mono_array_get(value, MonoObject*, i);
        MonoObject* prefab = nullptr;
        mono_field_get_value(element, prefabField, &prefab);
        Object* resolved = ResolveManagedWrapperOrNull(prefab);
        prototypes[(size_t)i].prefab.SetInstanceID(resolved != nullptr ? resolved->GetInstanceID() : 0);
        mono_field_get_value(element, bendField, &prototypes[(size_t)i].bendFactor);
    }
    terrain->GetDetailDatabase().SetTreePrototypes(prototypes);
}
void TerrainData_RecalculateTreePositions(MonoObject* self)
{
    Self(self)->GetDetailDatabase().RecalculateTreePositions();
}

int TerrainData_get_mipLevels(MonoObject* self)
{
    return Self(self)->GetHeightmap().GetLevels();
}
float TerrainData_get_wavingGrassStrength(MonoObject* self)
{
    return Self(self)->GetDetailDatabase().m_WavingGrassStrength;
}
void TerrainData_set_wavingGrassStrength(MonoObject* self, float value)
{
    TerrainData* terrain = Self(self);
    terrain->GetDetailDatabase().m_WavingGrassStrength = value;
    terrain->SetDirty();
}
float TerrainData_get_wavingGrassAmount(MonoObject* self)
{
    return Self(self)->GetDetailDatabase().m_WavingGrassAmount;
}
void TerrainData_set_wavingGrassAmount(MonoObject* self, float value)
{
    TerrainData* terrain = Self(self);
    terrain->GetDetailDatabase().m_WavingGrassAmount = value;
    terrain->SetDirty();
}
float TerrainData_get_wavingGrassSpeed(MonoObject* self)
{
    return Self(self)->GetDetailDatabase().m_WavingGrassSpeed;
}
void TerrainData_set_wavingGrassSpeed(MonoObject* self, float value)
{
    TerrainData* terrain = Self(self);
    terrain->GetDetailDatabase().m_WavingGrassSpeed = value;
    terrain->SetDirty();
}
int TerrainData_get_detailWidth(MonoObject* self)
{
    return Self(self)->GetDetailDatabase().GetResolution();
}
int TerrainData_get_detailHeight(MonoObject* self)
{
    return Self(self)->GetDetailDatabase().GetResolution();
}
int TerrainData_get_detailResolution(MonoObject* self)
{
    return Self(self)->GetDetailDatabase().GetResolution();
}
void TerrainData_set_detailResolution(MonoObject* self, int value)
{
    Self(self)->GetDetailDatabase().SetDetailResolution(value);
}
int TerrainData_get_patchCount(MonoObject* self)
{
    return Self(self)->GetDetailDatabase().GetPatchCount();
}
int TerrainData_get_alphamapLayers(MonoObject* self)
{
    return Self(self)->GetSplatDatabase().GetDepth();
}
int TerrainData_get_alphamapResolution(MonoObject* self)
{
    return Self(self)->GetSplatDatabase().GetAlphamapResolution();
}
void TerrainData_set_alphamapResolution(MonoObject* self, int value)
{
    Self(self)->GetSplatDatabase().SetAlphamapResolution(value);
}
int TerrainData_get_alphamapWidth(MonoObject* self)
{
    return Self(self)->GetSplatDatabase().GetAlphamapResolution();
}
int TerrainData_get_alphamapHeight(MonoObject* self)
{
    return Self(self)->GetSplatDatabase().GetAlphamapResolution();
}
int TerrainData_get_baseMapResolution(MonoObject* self)
{
    return Self(self)->GetSplatDatabase().GetBaseMapResolution();
}
void TerrainData_set_baseMapResolution(MonoObject* self, int value)
{
    Self(self)->GetSplatDatabase().SetBaseMapResolution(value);
}
int TerrainData_get_alphamapTextureCount(MonoObject* self)
{
    return Self(self)->GetSplatDatabase().GetAlphaTextureCount();
}
MonoArray* TerrainData_ComputeDelayedLod(MonoObject* self)
{
    TerrainData* terrain = Self(self);
    std::vector<int> patches;
    terrain->GetHeightmap().ComputeDelayedLod(patches);
    return CreateManagedArrayFromBuffer(patches.data(), (int)patches.size(), mono_get_int32_class());
}
float TerrainData_GetMaximumHeightError(MonoObject* self, int x, int y, int level)
{
    return Self(self)->GetHeightmap().GetMaximumHeightError(x, y, level);
}
AABB TerrainData_GetBounds(MonoObject* self, int x, int y, int level)
{
    return Self(self)->GetHeightmap().GetPatchBounds(x, y, level);
}
int TerrainData_GetTotalPatchCount(MonoObject* self)
{
    const Heightmap& heightmap = Self(self)->GetHeightmap();
    return heightmap.GetPatchIndex(0, 0, heightmap.GetLevels()) + 1;
}
// Patch coordinates outside the grid name no patch: empty and clean.
ScriptingBool TerrainData_IsPatchEmpty(MonoObject* self, int x, int y)
{
    const DetailDatabase& details = Self(self)->GetDetailDatabase();
    if (x < 0 || y < 0 || x >= details.GetPatchCount() || y >= details.GetPatchCount())
        return true;
    return details.IsPatchEmpty(x, y);
}
ScriptingBool TerrainData_IsPatchDirty(MonoObject* self, int x, int y)
{
    const DetailDatabase& details = Self(self)->GetDetailDatabase();
    if (x < 0 || y < 0 || x >= details.GetPatchCount() || y >= details.GetPatchCount())
        return false;
    return details.IsPatchDirty(x, y);
}
void TerrainData_ResetDirtyDetails(MonoObject* self)
{
    Self(self)->GetDetailDatabase().ResetDirtyDetails();
}
void TerrainData_RefreshPrototypes(MonoObject* self)
{
    Self(self)->GetDetailDatabase().RefreshPrototypes();
}
void TerrainData_UpdateDetailPrototypesIfDirty(MonoObject* self)
{
    Self(self)->GetDetailDatabase().UpdateDetailPrototypesIfDirty();
}
MonoArray* TerrainData_GetDetailLayer(MonoObject* self, int xBase, int yBase, int width, int height, int layer)
{
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    MonoArray* details = CreateManagedArray2D(height, width, mono_get_int32_class());
    if (details == nullptr)
        return nullptr;
    Self(self)->GetDetailDatabase().GetLayer(xBase, yBase, width, height, layer, ArrayBlock<int>(details));
    return details;
}
void TerrainData_Internal_SetDetailLayer(MonoObject* self, int xBase, int yBase, int width, int height, int layer,
                                         MonoArray* details)
{
    CheckArrayHolds(details, (SInt64)width * (SInt64)height, "The details array is smaller than width x height.");
    Self(self)->GetDetailDatabase().SetLayers(xBase, yBase, width, height, layer, ArrayBlock<int>(details));
}
MonoArray* TerrainData_GetAlphamaps(MonoObject* self, int x, int y, int width, int height)
{
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    const int layers = Self(self)->GetSplatDatabase().GetDepth();
    MonoArray* map = CreateManagedArray3D(height, width, layers, mono_get_single_class());
    if (map == nullptr)
        return nullptr;
    Self(self)->GetSplatDatabase().GetAlphamaps(x, y, width, height, ArrayBlock<float>(map));
    return map;
}
void TerrainData_Internal_SetAlphamaps(MonoObject* self, int x, int y, int width, int height, MonoArray* map)
{
    TerrainData* terrain = Self(self);
    const SInt64 layers = terrain->GetSplatDatabase().GetDepth();
    CheckArrayHolds(map, (SInt64)width * (SInt64)height * layers,
                    "The alpha-map array is smaller than width x height x layers.");
    terrain->GetSplatDatabase().SetAlphamaps(x, y, width, height, ArrayBlock<float>(map));
}
MonoObject* TerrainData_GetAlphamapTexture(MonoObject* self, int index)
{
    const SplatDatabase& splats = Self(self)->GetSplatDatabase();
    if (index < 0 || index >= splats.GetAlphaTextureCount())
        return nullptr;
    return ObjectToManaged(splats.GetAlphaTexture(index));
}
MonoObject* TerrainData_GetBaseMap(MonoObject* self)
{
    return ObjectToManaged(Self(self)->GetSplatDatabase().GetBasemap());
}
void TerrainData_RecalculateBaseMapIfDirty(MonoObject* self)
{
    Self(self)->GetSplatDatabase().RecalculateBasemapIfDirty();
}
void TerrainData_SetBaseMapDirty(MonoObject* self)
{
    Self(self)->GetSplatDatabase().SetBaseMapDirty(true);
}
