// Handlers of ZorvaEngine.TerrainCollider and ZorvaEngine.TerrainData. Declarations and
// registration are generated from Runtime/Export/InternalCalls.txt.
#include <cstring>
#include <vector>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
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
// Carries terrain calls from scripts to the native TerrainData and the three parts it holds:
// heightmap, detail database and splat database. A typical handler resolves the wrapper, picks the
// part concerned and forwards the arguments. Plain values such as heights, alpha maps, detail
// layers, tree instances and strip indices cross as one memory block, while prototypes are managed
// objects and cross field by field through ManagedRecord. For heights, detail layers and alpha
// maps the length of an incoming array is compared with the sizes the script names before its
// block is handed on.
TerrainData* TerrainDataOf(MonoObject* self)
{
    return ResolveWrapperAs<TerrainData>(self);
}

// One managed record object (DetailPrototype, TreePrototype, SplatPrototype), read and written
// field by field by name: the managed field order differs from the native records'.
class ManagedRecord
{
public:
    // Keeps bare pointers and owns neither. The record is built on the stack for a single
    // ToManaged or FromManaged call, and the object must not be null, because the field accessors
    // work directly on it.
    ManagedRecord(MonoClass* klass, MonoObject* object) : m_Class(klass), m_Object(object) {}

    // Mono copies the field's raw bytes into value, so T must have the size and layout of the
    // managed field. When the class has no field of that name, value keeps what it held before the
    // call.
    template <class T> void Get(const char* name, T& value) const
    {
        if (MonoClassField* field = mono_class_get_field_from_name(m_Class, name))
            mono_field_get_value(m_Object, field, &value);
    }
    // Passes the address of the value, which is what Mono expects for value-type fields only.
    // Reference fields have to go through SetObject.
    template <class T> void Set(const char* name, T value) const
    {
        if (MonoClassField* field = mono_class_get_field_from_name(m_Class, name))
            mono_field_set_value(m_Object, field, &value);
    }
    // A reference field as the instance ID of the object it names; 0 for null or a missing one.
    template <class T> void GetObject(const char* name, PPtr<T>& value) const
    {
        // Starts as null because Get leaves it alone when the field is missing; that case then
        // ends as ID 0 like a null reference. Unlike Get, this method therefore overwrites value
        // every time.
        MonoObject* wrapper = nullptr;
        Get(name, wrapper);
        // The ID is taken from the resolved object and not from the wrapper, so a wrapper that
        // resolves to nothing is stored as 0 and not as a stale ID.
        Object* object = ResolveManagedWrapperOrNull(wrapper);
        value.SetInstanceID(object != nullptr ? object->GetInstanceID() : 0);
    }
    // The object a reference names (loaded when needed), wrapped; null for 0 or a missing one.
    template <class T> void SetObject(const char* name, const PPtr<T>& value) const
    {
        Object* object = static_cast<T*>(value);
        MonoObject* wrapper = ObjectToManaged(object);
        // For a reference field Mono takes the object pointer itself, not its address. Calling Set
        // here would store the address of a local variable in the managed field.
        if (MonoClassField* field = mono_class_get_field_from_name(m_Class, name))
            mono_field_set_value(m_Object, field, wrapper);
    }

private:
    MonoClass* m_Class;
    MonoObject* m_Object;
};

// The names must match the managed class's fields exactly, since an unknown name is skipped
// without an error. A field added here needs its counterpart in the FromManaged overload below, or
// it is lost when a script reads the prototypes and assigns them back.
void ToManaged(const ManagedRecord& r, const DetailPrototype& p)
{
    r.SetObject("prototype", p.prototype);
    r.SetObject("prototypeTexture", p.prototypeTexture);
    r.Set("healthyColor", p.healthyColor);
    r.Set("dryColor", p.dryColor);
    r.Set("minWidth", p.minWidth);
    r.Set("maxWidth", p.maxWidth);
    r.Set("minHeight", p.minHeight);
    r.Set("maxHeight", p.maxHeight);
    r.Set("noiseSpread", p.noiseSpread);
    r.Set("bendFactor", p.bendFactor);
    r.Set("lightmapFactor", p.lightmapFactor);
    r.Set("grayscaleLighting", p.grayscaleLighting);
    r.Set("renderMode", p.renderMode);
    r.Set("usePrototypeMesh", p.usePrototypeMesh);
}
// Reads into a record that already holds its native defaults. The number and colour fields keep
// those when the managed class lacks the name, while the two references become 0.
void FromManaged(const ManagedRecord& r, DetailPrototype& p)
{
    r.GetObject("prototype", p.prototype);
    r.GetObject("prototypeTexture", p.prototypeTexture);
    r.Get("healthyColor", p.healthyColor);
    r.Get("dryColor", p.dryColor);
    r.Get("minWidth", p.minWidth);
    r.Get("maxWidth", p.maxWidth);
    r.Get("minHeight", p.minHeight);
    r.Get("maxHeight", p.maxHeight);
    r.Get("noiseSpread", p.noiseSpread);
    r.Get("bendFactor", p.bendFactor);
    r.Get("lightmapFactor", p.lightmapFactor);
    r.Get("grayscaleLighting", p.grayscaleLighting);
    r.Get("renderMode", p.renderMode);
    r.Get("usePrototypeMesh", p.usePrototypeMesh);
}
void ToManaged(const ManagedRecord& r, const TreePrototype& p)
{
    r.SetObject("prefab", p.prefab);
    r.Set("bendFactor", p.bendFactor);
}
// RecordsFromManaged picks this overload by the native record type, so a new record kind needs its
// own ToManaged and FromManaged pair and a class in CommonClassCache.
void FromManaged(const ManagedRecord& r, TreePrototype& p)
{
    r.GetObject("prefab", p.prefab);
    r.Get("bendFactor", p.bendFactor);
}
void ToManaged(const ManagedRecord& r, const SplatPrototype& p)
{
    r.SetObject("texture", p.texture);
    r.Set("tileSize", p.tileSize);
}
void FromManaged(const ManagedRecord& r, SplatPrototype& p)
{
    r.GetObject("texture", p.texture);
    r.Get("tileSize", p.tileSize);
}

// The common script classes of the record kinds; null before scripting has started.
MonoClass* RecordClass(MonoClass* CommonClassCache::*which)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetCommonClasses().*which : nullptr;
}

// A new array of new managed records, one per native record (no constructor runs).
template <class Native> MonoArray* RecordsToManaged(const std::vector<Native>& records, MonoClass* klass)
{
    // Without a class neither the array nor its elements can be created, so the script gets null,
    // not an empty array. With a class, an empty list gives an array of length 0.
    if (klass == nullptr)
        return nullptr;
    MonoArray* array = mono_array_new(mono_domain_get(), klass, records.size());
    for (size_t i = 0; i < records.size(); i++)
    {
        MonoObject* element = mono_object_new(mono_domain_get(), klass);
        // The element goes into the array before its fields are filled, so it is reachable from
        // there while ToManaged creates wrappers for the objects it refers to. The setref form is
        // the one for storing references in a managed array.
        mono_array_setref(array, i, element);
        ToManaged(ManagedRecord(klass, element), records[i]);
    }
    return array;
}

// Raises for a null array or a null element. It runs before the handler owns anything with a
// destructor (the raise unwinds straight into managed code), so nothing has changed yet.
void CheckRecordArray(MonoArray* array)
{
    if (array == nullptr)
        RaiseNullExceptionWithMessage("");
    const int count = GetManagedArrayLengthOrZero(array);
    // The whole array is looked at before anything is converted, so a null in the last slot
    // refuses the assignment and leaves the stored prototypes as they were.
    for (int i = 0; i < count; i++)
        if (mono_array_get(array, MonoObject*, i) == nullptr)
            RaiseNullExceptionWithMessage("");
}

// The records of an array that CheckRecordArray accepted; fields a class lacks keep the
// native defaults.
template <class Native> std::vector<Native> RecordsFromManaged(MonoArray* array, MonoClass* klass)
{
    // The length is fixed first, so a missing class still yields one default record per element: 3
    // managed prototypes give 3 records either way.
    std::vector<Native> records((size_t)GetManagedArrayLengthOrZero(array));
    if (klass == nullptr)
        return records;
    for (size_t i = 0; i < records.size(); i++)
        FromManaged(ManagedRecord(klass, mono_array_get(array, MonoObject*, i)), records[i]);
    return records;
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
    // The signs are tested one by one because a product hides them: -2 x -3 is 6 and would pass
    // the length check.
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    // The factors are widened before multiplying. 70000 x 70000 is 4,900,000,000, beyond the
    // 2,147,483,647 an int can hold, and a wrapped result could be smaller than the array.
    CheckArrayHolds(heights, (SInt64)width * (SInt64)height, "The heights array is smaller than width x height.");
    return ArrayBlock<float>(heights);
}

void SetHeights(MonoObject* self, int xBase, int yBase, int width, int height, MonoArray* heights, bool delayLod)
{
    // The array is checked before the heightmap is touched, so a refused call changes no height.
    // Only the delayed variant of the script call passes true for delayLod.
    const float* block = HeightBlock(heights, width, height);
    TerrainDataOf(self)->GetHeightmap().SetHeights(xBase, yBase, width, height, block, delayLod);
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
        // The managed object is viewed as its native layout, so ManagedObjectWrapper must mirror
        // the leading fields of the managed class.
        ManagedObjectWrapper* fields = reinterpret_cast<ManagedObjectWrapper*>(self);
        // The ID and the cached pointer are written together and must name the same object. They
        // tie the script object to the new terrain, which the other handlers then reach through
        // the wrapper.
        fields->instanceID = terrain->GetInstanceID();
        fields->cachedPtr = terrain;
    }
}
void TerrainData_Init(MonoObject* self, int alphamapResolution, int detailResolution, int baseMapResolution)
{
    TerrainDataOf(self)->Init(alphamapResolution, detailResolution, baseMapResolution);
}
void TerrainData_AddUser(MonoObject* self, MonoObject* user)
{
    // There is no null test between the cast and AddUser, so a user that does not resolve arrives
    // there as a null pointer.
    GameObject* gameObject = dynamic_object_cast<GameObject>(ResolveManagedWrapperOrNull(user));
    TerrainDataOf(self)->AddUser(gameObject);
}
void TerrainData_RemoveUser(MonoObject* self, MonoObject* user)
{
    GameObject* gameObject = dynamic_object_cast<GameObject>(ResolveManagedWrapperOrNull(user));
    TerrainDataOf(self)->RemoveUser(gameObject);
}
void TerrainData_UpdateUsers(MonoObject* self, int flags)
{
    TerrainDataOf(self)->NotifyUsers(flags);
}
int TerrainData_get_heightmapWidth(MonoObject* self)
{
    return TerrainDataOf(self)->GetHeightmap().GetWidth();
}
int TerrainData_get_heightmapHeight(MonoObject* self)
{
    return TerrainDataOf(self)->GetHeightmap().GetHeight();
}
// The resolution is a single number and is answered with the width; the height is not consulted.
int TerrainData_get_heightmapResolution(MonoObject* self)
{
    return TerrainDataOf(self)->GetHeightmap().GetWidth();
}
void TerrainData_set_heightmapResolution(MonoObject* self, int value)
{
    TerrainDataOf(self)->GetHeightmap().SetResolution(value);
}
Vector3f TerrainData_get_heightmapScale(MonoObject* self)
{
    return TerrainDataOf(self)->GetHeightmap().GetScale();
}
Vector3f TerrainData_get_size(MonoObject* self)
{
    return TerrainDataOf(self)->GetHeightmap().GetSize();
}
void TerrainData_set_size(MonoObject* self, Vector3f value)
{
    TerrainDataOf(self)->GetHeightmap().SetSize(value);
}
int TerrainData_get_heightmapPatchSize(MonoObject* self)
{
    // The answer is a constant, so the result is dropped and the call remains only for what
    // resolving the wrapper does with self. Removing it would make the property answer without
    // looking at the object.
    TerrainDataOf(self);
    return Heightmap::kPatchVertexCount;
}
MonoObject* TerrainData_get_lightmap(MonoObject* self)
{
    return ObjectToManaged(TerrainDataOf(self)->GetLightmap());
}
void TerrainData_set_lightmap(MonoObject* self, MonoObject* value)
{
    Texture2D* lightmap = dynamic_object_cast<Texture2D>(ResolveManagedWrapperOrNull(value));
    TerrainDataOf(self)->SetLightmap(lightmap);
}
float TerrainData_GetHeight(MonoObject* self, int x, int y)
{
    return TerrainDataOf(self)->GetHeightmap().GetHeight(x, y);
}
float TerrainData_GetInterpolatedHeight(MonoObject* self, float x, float y)
{
    return TerrainDataOf(self)->GetHeightmap().GetInterpolatedHeight(x, y);
}
MonoArray* TerrainData_GetHeights(MonoObject* self, int xBase, int yBase, int width, int height)
{
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    // Height comes first, so scripts index the result as [y, x]. Width 3 and height 2 make a [2,
    // 3] array of 6 floats, in which [1, 2] is value 1 x 3 + 2 = 5 of the block.
    MonoArray* heights = CreateManagedArray2D(height, width, mono_get_single_class());
    if (heights == nullptr)
        return nullptr;
    float* block = reinterpret_cast<float*>(mono_array_addr_with_size(heights, (int)sizeof(float), 0));
    TerrainDataOf(self)->GetHeightmap().GetHeights(xBase, yBase, width, height, block);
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
// Answers a question about a size and does not apply it: the heightmap's static function gets the
// number alone, and the terrain keeps its resolution.
int TerrainData_GetAdjustedSize(MonoObject* self, int size)
{
    TerrainDataOf(self);
    return Heightmap::GetAdjustedSize(size);
}
float TerrainData_GetSteepness(MonoObject* self, float x, float y)
{
    return TerrainDataOf(self)->GetHeightmap().GetSteepness(x, y);
}
Vector3f TerrainData_GetInterpolatedNormal(MonoObject* self, float x, float y)
{
    return TerrainDataOf(self)->GetHeightmap().GetInterpolatedNormal(x, y);
}

// Tree instances are copied as one block, not field by field like the prototypes, so the native
// TreeInstance and the managed struct must agree in size, field order and padding.
MonoArray* TerrainData_get_treeInstances(MonoObject* self)
{
    MonoClass* klass = RecordClass(&CommonClassCache::treeInstance);
    const std::vector<TreeInstance>& trees = TerrainDataOf(self)->GetDetailDatabase().GetTreeInstances();
    return CreateManagedArrayFromBuffer(trees.data(), (int)trees.size(), klass);
}
void TerrainData_set_treeInstances(MonoObject* self, MonoArray* value)
{
    if (value == nullptr)
        RaiseNullExceptionWithMessage("");
    // The terrain is resolved and the null array refused before the vector exists, because a raise
    // leaves through managed code and would skip the vector's destructor.
    TerrainData* terrain = TerrainDataOf(self);
    std::vector<TreeInstance> trees((size_t)GetManagedArrayLengthOrZero(value));
    // An empty array skips the copy, as there is no first element to point at, and the empty list
    // is still set, which replaces the trees held so far.
    if (!trees.empty())
        std::memcpy(trees.data(), mono_array_addr_with_size(value, (int)sizeof(TreeInstance), 0),
                    trees.size() * sizeof(TreeInstance));
    terrain->GetDetailDatabase().SetTreeInstances(trees);
}

MonoArray* TerrainData_get_treePrototypes(MonoObject* self)
{
    MonoClass* klass = RecordClass(&CommonClassCache::treePrototype);
    return RecordsToManaged(TerrainDataOf(self)->GetDetailDatabase().GetTreePrototypes(), klass);
}
void TerrainData_set_treePrototypes(MonoObject* self, MonoArray* value)
{
    // Comes first because RecordsFromManaged builds a vector and reads each element without a null
    // test of its own.
    CheckRecordArray(value);
    TerrainData* terrain = TerrainDataOf(self);
    terrain->GetDetailDatabase().SetTreePrototypes(
        RecordsFromManaged<TreePrototype>(value, RecordClass(&CommonClassCache::treePrototype)));
}
void TerrainData_RecalculateTreePositions(MonoObject* self)
{
    TerrainDataOf(self)->GetDetailDatabase().RecalculateTreePositions();
}

int TerrainData_get_mipLevels(MonoObject* self)
{
    return TerrainDataOf(self)->GetHeightmap().GetLevels();
}
float TerrainData_get_wavingGrassStrength(MonoObject* self)
{
    return TerrainDataOf(self)->GetDetailDatabase().m_WavingGrassStrength;
}
void TerrainData_set_wavingGrassStrength(MonoObject* self, float value)
{
    TerrainData* terrain = TerrainDataOf(self);
    terrain->GetDetailDatabase().m_WavingGrassStrength = value;
    // The value is written straight into a member of the detail database, so nothing else on this
    // path marks the terrain as changed. The two wavingGrass setters below follow the same
    // pattern.
    terrain->SetDirty();
}
float TerrainData_get_wavingGrassAmount(MonoObject* self)
{
    return TerrainDataOf(self)->GetDetailDatabase().m_WavingGrassAmount;
}
void TerrainData_set_wavingGrassAmount(MonoObject* self, float value)
{
    TerrainData* terrain = TerrainDataOf(self);
    terrain->GetDetailDatabase().m_WavingGrassAmount = value;
    terrain->SetDirty();
}
float TerrainData_get_wavingGrassSpeed(MonoObject* self)
{
    return TerrainDataOf(self)->GetDetailDatabase().m_WavingGrassSpeed;
}
void TerrainData_set_wavingGrassSpeed(MonoObject* self, float value)
{
    TerrainData* terrain = TerrainDataOf(self);
    terrain->GetDetailDatabase().m_WavingGrassSpeed = value;
    terrain->SetDirty();
}
// The detail map is square: width, height and resolution are three names for one stored number.
int TerrainData_get_detailWidth(MonoObject* self)
{
    return TerrainDataOf(self)->GetDetailDatabase().GetResolution();
}
int TerrainData_get_detailHeight(MonoObject* self)
{
    return TerrainDataOf(self)->GetDetailDatabase().GetResolution();
}
int TerrainData_get_detailResolution(MonoObject* self)
{
    return TerrainDataOf(self)->GetDetailDatabase().GetResolution();
}
void TerrainData_set_detailResolution(MonoObject* self, int value)
{
    TerrainDataOf(self)->GetDetailDatabase().SetDetailResolution(value);
}
int TerrainData_get_patchCount(MonoObject* self)
{
    return TerrainDataOf(self)->GetDetailDatabase().GetPatchCount();
}
// This is also the length of the third dimension in the arrays that GetAlphamaps returns and
// Internal_SetAlphamaps expects.
int TerrainData_get_alphamapLayers(MonoObject* self)
{
    return TerrainDataOf(self)->GetSplatDatabase().GetDepth();
}
int TerrainData_get_alphamapResolution(MonoObject* self)
{
    return TerrainDataOf(self)->GetSplatDatabase().GetAlphamapResolution();
}
void TerrainData_set_alphamapResolution(MonoObject* self, int value)
{
    TerrainDataOf(self)->GetSplatDatabase().SetAlphamapResolution(value);
}
// Width and height both come from the one alphamap resolution, as the map is square.
int TerrainData_get_alphamapWidth(MonoObject* self)
{
    return TerrainDataOf(self)->GetSplatDatabase().GetAlphamapResolution();
}
int TerrainData_get_alphamapHeight(MonoObject* self)
{
    return TerrainDataOf(self)->GetSplatDatabase().GetAlphamapResolution();
}
int TerrainData_get_baseMapResolution(MonoObject* self)
{
    return TerrainDataOf(self)->GetSplatDatabase().GetBaseMapResolution();
}
void TerrainData_set_baseMapResolution(MonoObject* self, int value)
{
    TerrainDataOf(self)->GetSplatDatabase().SetBaseMapResolution(value);
}
int TerrainData_get_alphamapTextureCount(MonoObject* self)
{
    return TerrainDataOf(self)->GetSplatDatabase().GetAlphaTextureCount();
}
MonoArray* TerrainData_ComputeDelayedLod(MonoObject* self)
{
    TerrainData* terrain = TerrainDataOf(self);
    std::vector<int> patches;
    // The heightmap fills the list, and the script receives it in the same order as a plain int
    // array.
    terrain->GetHeightmap().ComputeDelayedLod(patches);
    return CreateManagedArrayFromBuffer(patches.data(), (int)patches.size(), mono_get_int32_class());
}
float TerrainData_GetMaximumHeightError(MonoObject* self, int x, int y, int level)
{
    return TerrainDataOf(self)->GetHeightmap().GetMaximumHeightError(x, y, level);
}
AABB TerrainData_GetBounds(MonoObject* self, int x, int y, int level)
{
    return TerrainDataOf(self)->GetHeightmap().GetPatchBounds(x, y, level);
}
int TerrainData_GetTotalPatchCount(MonoObject* self)
{
    const Heightmap& heightmap = TerrainDataOf(self)->GetHeightmap();
    // The count is one more than the index of patch (0, 0) at level GetLevels(). This relies on
    // indices starting at 0 and on that patch having the highest one: an index of 20 gives 21
    // patches.
    return heightmap.GetPatchIndex(0, 0, heightmap.GetLevels()) + 1;
}
// A null index array sets no strip.
void TerrainData_UpdatePatchMesh(MonoObject* self, MonoObject* mesh, int x, int y, int level, ScriptingBool normals,
                                 MonoArray* indices)
{
    Mesh& target = *ResolveWrapperAs<Mesh>(mesh);
    const Heightmap& heightmap = TerrainDataOf(self)->GetHeightmap();
    const int count = GetManagedArrayLengthOrZero(indices);
    // The count is in 16-bit indices, not bytes. An empty array is treated like a null one,
    // because asking for the address of its first element would make no sense.
    heightmap.UpdatePatchMesh(target, x, y, level, normals != 0, count > 0 ? ArrayBlock<UInt16>(indices) : nullptr,
                              count);
}
void TerrainData_UpdatePatchIndicesFast(MonoObject* mesh, MonoArray* indices)
{
    Mesh& target = *ResolveWrapperAs<Mesh>(mesh);
    const int count = GetManagedArrayLengthOrZero(indices);
    // Replaces only the indices of submesh 0 and takes no terrain, so the vertices stay as an
    // earlier call left them. The flags say that the values are 16-bit and form a strip, not a
    // triangle list.
    target.SetSubMeshIndices(count > 0 ? ArrayBlock<UInt16>(indices) : nullptr, count, 0,
                             Mesh::kIndices16Bit | Mesh::kIndicesStrip);
}
// Patch coordinates outside the grid name no patch: empty and clean.
ScriptingBool TerrainData_IsPatchEmpty(MonoObject* self, int x, int y)
{
    const DetailDatabase& details = TerrainDataOf(self)->GetDetailDatabase();
    // The grid is square, so one patch count bounds both axes. With a count of 8 the valid
    // coordinates run from 0 to 7, and x = 8 answers true without reaching the database.
    if (x < 0 || y < 0 || x >= details.GetPatchCount() || y >= details.GetPatchCount())
        return true;
    return details.IsPatchEmpty(x, y);
}
ScriptingBool TerrainData_IsPatchDirty(MonoObject* self, int x, int y)
{
    const DetailDatabase& details = TerrainDataOf(self)->GetDetailDatabase();
    // The bounds match those of TerrainData_IsPatchEmpty but the answer is the opposite constant,
    // so a loop that runs past the edge finds nothing to rebuild there.
    if (x < 0 || y < 0 || x >= details.GetPatchCount() || y >= details.GetPatchCount())
        return false;
    return details.IsPatchDirty(x, y);
}
void TerrainData_ResetDirtyDetails(MonoObject* self)
{
    TerrainDataOf(self)->GetDetailDatabase().ResetDirtyDetails();
}
void TerrainData_RefreshPrototypes(MonoObject* self)
{
    TerrainDataOf(self)->GetDetailDatabase().RefreshPrototypes();
}
void TerrainData_UpdateDetailPrototypesIfDirty(MonoObject* self)
{
    TerrainDataOf(self)->GetDetailDatabase().UpdateDetailPrototypesIfDirty();
}
MonoArray* TerrainData_get_detailPrototypes(MonoObject* self)
{
    MonoClass* klass = RecordClass(&CommonClassCache::detailPrototype);
    return RecordsToManaged(TerrainDataOf(self)->GetDetailDatabase().GetDetailPrototypes(), klass);
}
void TerrainData_set_detailPrototypes(MonoObject* self, MonoArray* value)
{
    CheckRecordArray(value);
    TerrainData* terrain = TerrainDataOf(self);
    terrain->GetDetailDatabase().SetDetailPrototypes(
        RecordsFromManaged<DetailPrototype>(value, RecordClass(&CommonClassCache::detailPrototype)));
}
// Null before the first prototype refresh made an atlas.
MonoObject* TerrainData_get_plantAtlasTexture(MonoObject* self)
{
    return ObjectToManaged(TerrainDataOf(self)->GetDetailDatabase().GetAtlasTexture());
}
// The prototype indices with a layer under the rectangle, ascending.
MonoArray* TerrainData_GetSupportedLayers(MonoObject* self, int xBase, int yBase, int totalWidth, int totalHeight)
{
    const DetailDatabase& details = TerrainDataOf(self)->GetDetailDatabase();
    std::vector<int> layers;
    // The list is filled through the pointer. When no layer is found it stays empty, and the array
    // is then created with a length of 0.
    details.GetSupportedLayers(xBase, yBase, totalWidth, totalHeight, &layers);
    return CreateManagedArrayFromBuffer(layers.data(), (int)layers.size(), mono_get_int32_class());
}
// The script owns the new mesh and destroys it; null when the patch has nothing for the mode.
MonoObject* TerrainData_GenerateDetailMesh(MonoObject* self, int patchX, int patchY, Vector3f size,
                                           ScriptingBool lightmap, int renderMode)
{
    Mesh* mesh = TerrainDataOf(self)->GetDetailDatabase().BuildMesh(patchX, patchY, size, lightmap != 0, renderMode);
    return ObjectToManaged(mesh);
}
MonoArray* TerrainData_GetDetailLayer(MonoObject* self, int xBase, int yBase, int width, int height, int layer)
{
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    // The array has the [y, x] order of TerrainData_GetHeights but holds ints, so the block handed
    // to GetLayer must have room for width x height of them.
    MonoArray* details = CreateManagedArray2D(height, width, mono_get_int32_class());
    if (details == nullptr)
        return nullptr;
    TerrainDataOf(self)->GetDetailDatabase().GetLayer(xBase, yBase, width, height, layer, ArrayBlock<int>(details));
    return details;
}
void TerrainData_Internal_SetDetailLayer(MonoObject* self, int xBase, int yBase, int width, int height, int layer,
                                         MonoArray* details)
{
    CheckArrayHolds(details, (SInt64)width * (SInt64)height, "The details array is smaller than width x height.");
    TerrainDataOf(self)->GetDetailDatabase().SetLayers(xBase, yBase, width, height, layer, ArrayBlock<int>(details));
}
MonoArray* TerrainData_GetAlphamaps(MonoObject* self, int x, int y, int width, int height)
{
    if (width < 0 || height < 0)
        RaiseIndexOutOfRangeException("The block size is negative.");
    const int layers = TerrainDataOf(self)->GetSplatDatabase().GetDepth();
    // The layer is the last dimension, so the weights of one point lie side by side. Width 4,
    // height 2 and 3 layers make a [2, 4, 3] array of 24 floats.
    MonoArray* map = CreateManagedArray3D(height, width, layers, mono_get_single_class());
    if (map == nullptr)
        return nullptr;
    TerrainDataOf(self)->GetSplatDatabase().GetAlphamaps(x, y, width, height, ArrayBlock<float>(map));
    return map;
}
void TerrainData_Internal_SetAlphamaps(MonoObject* self, int x, int y, int width, int height, MonoArray* map)
{
    TerrainData* terrain = TerrainDataOf(self);
    // The layer count comes from the terrain and not from the script, so the terrain has to be
    // resolved before the array can be checked. A 512 x 512 block with 4 layers needs 1,048,576
    // values.
    const SInt64 layers = terrain->GetSplatDatabase().GetDepth();
    CheckArrayHolds(map, (SInt64)width * (SInt64)height * layers,
                    "The alpha-map array is smaller than width x height x layers.");
    terrain->GetSplatDatabase().SetAlphamaps(x, y, width, height, ArrayBlock<float>(map));
}
MonoObject* TerrainData_GetAlphamapTexture(MonoObject* self, int index)
{
    const SplatDatabase& splats = TerrainDataOf(self)->GetSplatDatabase();
    // An index outside the range gives null and does not raise: with 2 textures, 0 and 1 are valid
    // and 2 returns null.
    if (index < 0 || index >= splats.GetAlphaTextureCount())
        return nullptr;
    return ObjectToManaged(splats.GetAlphaTexture(index));
}
MonoObject* TerrainData_GetBaseMap(MonoObject* self)
{
    return ObjectToManaged(TerrainDataOf(self)->GetSplatDatabase().GetBasemap());
}
void TerrainData_RecalculateBaseMapIfDirty(MonoObject* self)
{
    TerrainDataOf(self)->GetSplatDatabase().RecalculateBasemapIfDirty();
}
void TerrainData_SetBaseMapDirty(MonoObject* self)
{
    TerrainDataOf(self)->GetSplatDatabase().SetBaseMapDirty(true);
}
MonoArray* TerrainData_get_splatPrototypes(MonoObject* self)
{
    MonoClass* klass = RecordClass(&CommonClassCache::splatPrototype);
    return RecordsToManaged(TerrainDataOf(self)->GetSplatDatabase().GetSplatPrototypes(), klass);
}
void TerrainData_set_splatPrototypes(MonoObject* self, MonoArray* value)
{
    // The same order as in the other prototype setters: the check that can raise, then the
    // terrain, and only then the native vector. A rejected array leaves the splat prototypes
    // unchanged.
    CheckRecordArray(value);
    TerrainData* terrain = TerrainDataOf(self);
    terrain->GetSplatDatabase().SetSplatPrototypes(
        RecordsFromManaged<SplatPrototype>(value, RecordClass(&CommonClassCache::splatPrototype)));
}
