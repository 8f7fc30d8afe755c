#pragma once
// The height field of a terrain: a square grid of 16-bit samples with a world scale, a
// pyramid of 17 x 17-vertex patches with the LOD error and height range of every patch, height
// and normal queries, and the physics kit's height field kept in step with the samples.
// Sample (x, y) is m_Heights[x * m_Height + y]; x runs along world x, y along world z.
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class TerrainData;
class Mesh;
class PhysicMaterial;
class NxHeightField;
struct NxHeightFieldDesc;

// A collider built on the physics height field: it rebuilds its shape whenever the field
// changes. Its node sits in the heightmap's collider list while it has a shape.
class HeightFieldUser
{
public:
    virtual void CreateShape() = 0;

protected:
    ~HeightFieldUser() = default;
};

class Heightmap
{
public:
    DECLARE_SERIALIZE(Heightmap)

    enum
    {
        kPatchVertexCount = 17,
        kMaxSample = 32766,
        // 16 * 2^8 + 1 = 4097 samples a side; a larger request gets this.
        kMaxLevels = 8,
    };

    explicit Heightmap(TerrainData* owner);
    virtual ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;
    virtual void Unused() {}

    // ---- size ----
    // The resolution SetResolution would give (16 * 2^levels + 1), changing nothing.
    static int GetAdjustedSize(int requested);
    void SetResolution(int requested);
    Vector3f GetSize() const;
    void SetSize(const Vector3f& size);
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetLevels() const { return m_Levels; }
    const Vector3f& GetScale() const { return m_Scale; }
    int GetPatchVertexCount() const { return m_PatchVertexCount; }

    // ---- heights ----
    float GetHeight(int x, int y) const;
    float GetInterpolatedHeight(float u, float v) const;
    // Blocks [y][x] of normalised heights. A block that does not lie inside the map is refused
    // (false) before anything is read, written or allocated.
    bool GetHeights(int x0, int y0, int width, int height, float* out) const;
    bool SetHeights(int x0, int y0, int width, int height, const float* in, bool delayLod);
    // The raw sample; 0 outside the map.
    int GetRawHeight(int x, int y) const;
    const std::vector<SInt16>& GetRawHeights() const { return m_Heights; }

    // ---- normals ----
    Vector3f CalculateNormalSobel(int x, int y) const;
    Vector3f GetInterpolatedNormal(float u, float v) const;
    float GetSteepness(float u, float v) const;

    // ---- level of detail ----
    // -1 for a patch or level outside the pyramid.
    int GetPatchIndex(int px, int py, int level) const;
    int GetTotalPatchCount() const;
    // 0 outside the pyramid.
    float GetMaximumHeightError(int px, int py, int level) const;
    // The empty box outside the pyramid.
    AABB GetPatchBounds(int px, int py, int level) const;
    // 17 x 17 world heights; false (nothing written) outside the pyramid.
    bool GetPatchHeights(int px, int py, int level, float* out) const;
    // Recomputes the patches written with delayed LOD; their indices, ascending.
    void ComputeDelayedLod(std::vector<int>& patches);
    float ComputeMaximumHeightError(int px, int py, int level) const;
    void UpdatePatchMinMax(int px, int py, int level);
    void PrecomputeError(int x0, int y0, int width, int height, bool delayLod);
    // The patch's min and max normalised heights; 0, 0 outside the pyramid.
    void GetPatchMinMax(int px, int py, int level, float& lo, float& hi) const;
    // Fills the 17 x 17 vertices (and UVs, and normals when asked) of a patch, relative to its
    // first vertex; with indices, sets sub-mesh 0 to that strip. False outside the pyramid.
    bool UpdatePatchMesh(Mesh& mesh, int px, int py, int level, bool withNormals, const UInt16* indices,
                         int indexCount) const;
    static float InterpolateCell(float h00, float h10, float h01, float h11, float tx, float ty);

    // ---- physics ----
    int GetMaterialIndex() const;
    void SetDefaultPhysicMaterial(PhysicMaterial* material);
    SInt32 GetDefaultPhysicMaterialID() const { return m_DefaultPhysicMaterial.GetInstanceID(); }
    void BuildHeightFieldDesc(NxHeightFieldDesc& desc, std::vector<UInt32>& samples) const;
    void CreateHeightField();
    void RecreateHeightField();
    NxHeightField* GetNxHeightField();
    NxHeightField* GetNxHeightFieldIfExists() const { return m_HeightField; }
    void UpdateHeightField();
    void UpdateColliders();
    void CleanupHeightField();
    // Colliders link their node (whose owner is the HeightFieldUser) here while they have a shape.
    IntrusiveList& GetColliderList() { return m_Colliders; }

    // After the owner has read its fields: a map whose stored sizes disagree is reported and
    // replaced by a flat one of the nearest valid shape.
    void ValidateAfterLoad();

private:
    float WorldHeight(int x, int y) const;
    float ClampedWorldHeight(int x, int y) const;
    static UInt32 PhysicsSample(int height, UInt32 material);
    void Changed();
    bool BlockInside(int x0, int y0, int width, int height) const;
    bool PatchInside(int px, int py, int level) const;
    void ResetTables();

    TerrainData* m_Owner;
    std::vector<SInt16> m_Heights;
    std::vector<float> m_PrecomputedError;
    std::vector<float> m_MinMaxPatchHeights;
    PPtr<PhysicMaterial> m_DefaultPhysicMaterial;
    IntrusiveList m_Colliders;
    NxHeightField* m_HeightField = nullptr;
    // Before a resolution is set, an empty map: nothing to draw, query or collide with.
    int m_Width = 0;
    int m_Height = 0;
    int m_Levels = 0;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    int m_PatchVertexCount = kPatchVertexCount;
};
