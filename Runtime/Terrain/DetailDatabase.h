#pragma once
// The details and trees of a terrain. Details (grass, flowers, small rocks) are density maps:
// a square grid of patches, each holding per detail prototype present in it one count per
// detail sample. Prototypes are turned into small cached meshes with their textures packed
// into one atlas; per patch and render mode one mesh of all its objects is generated on
// request. Trees are plain records kept consistent with their prototypes.
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializationMacros.h"

class TerrainData;
class Texture2D;
class GameObject;
class Mesh;

struct DetailPatch
{
    DECLARE_SERIALIZE(DetailPatch)
    AABB bounds = AABB(Vector3f::zero, Vector3f::zero);
    bool dirty = false;
    std::vector<UInt8> layerIndices;
    std::vector<UInt8> numberOfObjects;
};

struct DetailPrototype
{
    DECLARE_SERIALIZE(DetailPrototype)
    enum RenderMode
    {
        kBillboard = 0,
        kVertexLit = 1,
        kGrass = 2,
    };

    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    float minWidth = 1.0f;
    float maxWidth = 2.0f;
    float minHeight = 1.0f;
    float maxHeight = 2.0f;
    float noiseSpread = 10.0f;
    float bendFactor = 1.0f;
    ColorRGBA healthyColor = ColorRGBA(67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f);
    ColorRGBA dryColor = ColorRGBA(205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f);
    float lightmapFactor = 1.0f;
    int grayscaleLighting = 0;
    int renderMode = kGrass;
    int usePrototypeMesh = 0;

    // The cached mesh, rebuilt by RefreshPrototypes; UVs in atlas coordinates.
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uvs;
    std::vector<ColorRGBA32> colors;
    std::vector<UInt16> triangles;
};

// Laid out as the scripts' TreeInstance value: lists move between them as raw copies.
struct TreeInstance
{
    DECLARE_SERIALIZE(TreeInstance)
    Vector3f position;
    float widthScale;
    float heightScale;
    ColorRGBA32 color;
    ColorRGBA32 lightmapColor;
    int index;
    // The scripts' own word: carried along, never read.
    int scriptWord;
};
static_assert(sizeof(TreeInstance) == 36, "tree instances are copied to and from scripts byte for byte");

struct TreePrototype
{
    DECLARE_SERIALIZE(TreePrototype)
    PPtr<GameObject> prefab;
    float bendFactor = 1.0f;
};

class DetailDatabase
{
public:
    DECLARE_SERIALIZE(DetailDatabase)

    enum
    {
        kDefaultPatchSamples = 8,
        // One detail mesh stays within 16-bit indices.
        kMaxDetailMeshVertices = 50000,
        // Far beyond any terrain: a grid finer than this is refused.
        kMaxPatchCount = 1024,
    };

    explicit DetailDatabase(TerrainData* owner);
    ~DetailDatabase();
    DetailDatabase(const DetailDatabase&) = delete;
    DetailDatabase& operator=(const DetailDatabase&) = delete;

    // ---- the patch grid ----
    void Init(int resolution);
    void SetDetailResolution(int resolution);
    int GetPatchCount() const { return m_PatchCount; }
    int GetPatchSamples() const { return m_PatchSamples; }
    int GetResolution() const { return m_PatchCount * m_PatchSamples; }
    // False for a patch outside the grid.
    bool IsPatchEmpty(int px, int py) const;
    bool IsPatchDirty(int px, int py) const;
    void ResetDirtyDetails();
    const DetailPatch* GetPatch(int px, int py) const;

    // ---- layers ----
    // Prototype indices with a layer in a patch under the rectangle; their count.
    int GetSupportedLayers(int x, int y, int width, int height, std::vector<int>* out) const;
    // width x height counts [y][x]; false (nothing touched) for a negative size.
    bool GetLayer(int x, int y, int width, int height, int prototype, int* out) const;
    bool SetLayers(int x, int y, int width, int height, int prototype, const int* in);
    int AddLayerIndex(int prototype, DetailPatch& patch);

    // ---- prototypes ----
    const std::vector<DetailPrototype>& GetDetailPrototypes() const { return m_DetailPrototypes; }
    void SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes);
    void RefreshPrototypes();
    void UpdateDetailPrototypesIfDirty();
    void SetPrototypesDirty() { m_PrototypesDirty = true; }
    bool ArePrototypesDirty() const { return m_PrototypesDirty; }
    static void RejectPrototype(DetailPrototype& prototype, const char* problem);
    Texture2D* GetAtlasTexture() const;

    // ---- detail meshes ----
    Mesh* BuildMesh(int px, int py, const Vector3f& size, bool useLightmap, int renderMode);
    void ComputeMeshCounts(int px, int py, int renderMode, int& vertexCount, int& indexCount) const;
    void GenerateMesh(Mesh& mesh, int px, int py, const Vector3f& size, bool useLightmap, int renderMode,
                      int vertexCount, int indexCount);

    // ---- trees ----
    const std::vector<TreeInstance>& GetTreeInstances() const { return m_TreeInstances; }
    const std::vector<TreePrototype>& GetTreePrototypes() const { return m_TreePrototypes; }
    void SetTreeInstances(const std::vector<TreeInstance>& instances);
    void SetTreePrototypes(const std::vector<TreePrototype>& prototypes);
    void ValidateTreeInstances();
    void RecalculateTreePositions();

    // ---- stored only, for the scripts' grass shader ----
    ColorRGBA m_WavingGrassTint = ColorRGBA(1.0f, 0.9f, 0.8f, 1.0f);
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;

    // After the owner has read its fields: a grid whose stored sizes disagree with its
    // patches is reported and emptied; layers whose counts are short are dropped.
    void ValidateAfterLoad();

private:
    // Calls visit(patch, px, py, lx0, lx1, ly0, ly1) for every patch the rectangle touches.
    template <class Visit> void ForEachPatch(int x, int y, int width, int height, Visit visit) const;
    void MakeBillboard(DetailPrototype& prototype);
    bool MakeFromMesh(DetailPrototype& prototype, Texture2D*& texture);
    float Random();

    bool m_PrototypesDirty = true;
    std::vector<DetailPatch> m_Patches;
    std::vector<DetailPrototype> m_DetailPrototypes;
    TerrainData* m_Owner;
    int m_PatchCount = 0;
    int m_PatchSamples = kDefaultPatchSamples;
    std::vector<Vector3f> m_RandomRotations;
    PPtr<Texture2D> m_AtlasTexture;
    SInt32 m_Seed = 0;
    std::vector<TreeInstance> m_TreeInstances;
    std::vector<TreePrototype> m_TreePrototypes;
};
