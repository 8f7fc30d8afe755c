/*
 * Stores a terrain's detail objects as a square grid of patches, builds the geometry and shared
 * atlas of their prototypes, and keeps the tree instances valid. A patch lists the prototypes it
 * uses as byte indices, with one block of sample counts for each. Region reads and writes go
 * through ForEachPatch, which splits a rectangle in sample coordinates into per-patch pieces.
 * Setters change the data first, then mark the owning TerrainData dirty and notify its users, so
 * listeners see the finished state.
 */
#include "Runtime/Terrain/DetailDatabase.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const int kMaxAtlasSize = 2048;
// Prototype indices are stored as bytes in the patches.
const int kMaxLayerPrototype = 255;

const FastPropertyName& MainTexture()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

// Interned at start-up, as the detail renderer's shaders expect.
struct InternMainTexture
{
    InternMainTexture() { MainTexture(); }
} g_InternMainTexture;

std::string NameOf(GameObject* object)
{
    return object != nullptr ? object->GetName() : std::string();
}
} // namespace

DetailDatabase::DetailDatabase(TerrainData* owner) : m_Owner(owner) {}

// The atlas is created by RefreshPrototypes and belongs to this database, so it is deleted here;
// it is null if no refresh has run.
DetailDatabase::~DetailDatabase()
{
    if (Texture2D* atlas = m_AtlasTexture)
        UnpersistAndDeleteObject(atlas);
}

// ---- the patch grid ----

void DetailDatabase::Init(int resolution)
{
    m_DetailPrototypes.clear();
    SetDetailResolution(resolution);
}

// Rounds the requested resolution to a whole number of samples per heightmap cell, then derives
// the patches per side. With a heightmap width of 513, a resolution of 700 gives 700 / 512 = 1.37,
// rounded to 1, so 512 * 1 / 8 = 64 patches; 1024 gives 2 and 128 patches, each subject to
// kMaxPatchCount. A ratio below one half rounds to 0 and leaves an empty grid. Existing detail
// counts are lost.
void DetailDatabase::SetDetailResolution(int resolution)
{
    const int w = m_Owner->GetHeightmap().GetWidth();
    const int r = std::max(resolution, 16);
    int count = 0;
    // A width of 1 or less would make the divisor below zero or negative, so the grid stays empty.
    if (w > 1)
    {
        const float m = (float)r / (float)(w - 1);
        const SInt64 c = m > 0.0f ? (SInt64)(m + 0.5f) : (SInt64)(m - 0.5f);
        count = (int)std::min<SInt64>(((SInt64)(w - 1) * c) / 8, kMaxPatchCount);
    }
    m_PatchCount = count;
    m_PatchSamples = kDefaultPatchSamples;
    // Clearing first makes every patch a fresh one; resize alone would keep old patches at
    // positions that mean something else in the new grid.
    m_Patches.clear();
    m_Patches.resize((size_t)count * (size_t)count);
}

const DetailPatch* DetailDatabase::GetPatch(int px, int py) const
{
    if (px < 0 || py < 0 || px >= m_PatchCount || py >= m_PatchCount)
        return nullptr;
    // Patches are stored row by row, with px running fastest.
    return &m_Patches[(size_t)px + (size_t)py * (size_t)m_PatchCount];
}

bool DetailDatabase::IsPatchEmpty(int px, int py) const
{
    const DetailPatch* patch = GetPatch(px, py);
    // Coordinates outside the grid answer false, so false does not prove that a patch with details
    // exists.
    return patch != nullptr && patch->layerIndices.empty();
}

bool DetailDatabase::IsPatchDirty(int px, int py) const
{
    const DetailPatch* patch = GetPatch(px, py);
    return patch != nullptr && patch->dirty;
}

void DetailDatabase::ResetDirtyDetails()
{
    for (DetailPatch& patch : m_Patches)
        patch.dirty = false;
}

// Calls visit once for each patch piece of the half-open rectangle from (x, y) to (x + width, y +
// height), passing the patch and its local sample ranges, whose upper ends are exclusive. With 16
// samples per patch, x = 10 and width = 10, patch 0 gets samples 10 to 15 and patch 1 gets samples
// 0 to 3.
template <class Visit> void DetailDatabase::ForEachPatch(int x, int y, int width, int height, Visit visit) const
{
    const int s = m_PatchSamples, c = m_PatchCount;
    // An empty grid visits nothing (its clamps would name patch -1).
    if (c <= 0 || s <= 0 || width <= 0 || height <= 0)
        return;
    // The sums are taken in 64 bits because x + width can exceed the range of an int.
    const SInt64 right = (SInt64)x + width, top = (SInt64)y + height;
    auto patchOf = [s, c](SInt64 v) { return (int)std::clamp<SInt64>(v / s, 0, c - 1); };
    const int px0 = patchOf(x), px1 = patchOf(right), py0 = patchOf(y), py1 = patchOf(top);
    for (int py = py0; py <= py1; py++)
    {
        const SInt64 base = (SInt64)py * s;
        // The lower end is clamped to s - 1 as a sample index, the upper end to s because it is
        // exclusive.
        const int ly0 = (int)std::clamp<SInt64>(y - base, 0, s - 1), ly1 = (int)std::clamp<SInt64>(top - base, 0, s);
        if (ly0 >= ly1)
            continue;
        for (int px = px0; px <= px1; px++)
        {
            const SInt64 left = (SInt64)px * s;
            const int lx0 = (int)std::clamp<SInt64>(x - left, 0, s - 1), lx1 = (int)std::clamp<SInt64>(right - left, 0, s);
            // A right edge exactly on a patch border, such as 32 with 16 samples per patch, also
            // selects the next patch, but with the empty range 0 to 0; this drops it.
            if (lx0 >= lx1)
                continue;
            visit(px, py, lx0, lx1, ly0, ly1);
        }
    }
}

// Marks each prototype found in the touched patches, so the result is free of duplicates and in
// ascending order. A prototype counts as soon as a patch has a layer for it, even if its counts
// are all zero.
int DetailDatabase::GetSupportedLayers(int x, int y, int width, int height, std::vector<int>* out) const
{
    std::vector<UInt8> marks(m_DetailPrototypes.size(), 0);
    ForEachPatch(x, y, width, height, [&](int px, int py, int, int, int, int) {
        // A patch can still name a prototype past the end of a list that has become shorter; the
        // size test skips such layers.
        for (UInt8 index : m_Patches[(size_t)px + (size_t)py * (size_t)m_PatchCount].layerIndices)
            if (index < marks.size())
                marks[index] = 1;
    });
    int count = 0;
    if (out != nullptr)
        out->clear();
    for (size_t i = 0; i < marks.size(); i++)
        if (marks[i] != 0)
        {
            count++;
            if (out != nullptr)
                out->push_back((int)i);
        }
    return count;
}

// Copies one prototype's counts into out, which must hold width * height ints in row order.
// Patches without a layer for the prototype write nothing, so those entries keep what the caller
// put there.
bool DetailDatabase::GetLayer(int x, int y, int width, int height, int prototype, int* out) const
{
    if (width < 0 || height < 0)
        return false;
    const int s = m_PatchSamples;
    ForEachPatch(x, y, width, height, [&](int px, int py, int lx0, int lx1, int ly0, int ly1) {
        const DetailPatch& patch = m_Patches[(size_t)px + (size_t)py * (size_t)m_PatchCount];
        for (size_t k = 0; k < patch.layerIndices.size(); k++)
        {
            if (patch.layerIndices[k] != prototype)
                continue;
            for (int ly = ly0; ly < ly1; ly++)
                for (int lx = lx0; lx < lx1; lx++)
                {
                    const SInt64 at = ((SInt64)px * s + lx - x) + ((SInt64)py * s + ly - y) * width;
                    // Each layer owns a block of s * s counts, in the order of layerIndices. With
                    // s = 16, layer 1, row 2 and column 3 lie at (1 * 16 + 2) * 16 + 3 = 291.
                    out[at] = patch.numberOfObjects[(k * (size_t)s + (size_t)ly) * (size_t)s + (size_t)lx];
                }
        }
    });
    return true;
}

// Returns the prototype's layer position in the patch, adding a layer if there is none. The index
// and its zeroed block of counts must be appended together, since a layer's position in
// layerIndices also locates its block.
int DetailDatabase::AddLayerIndex(int prototype, DetailPatch& patch)
{
    for (size_t k = 0; k < patch.layerIndices.size(); k++)
        if (patch.layerIndices[k] == prototype)
            return (int)k;
    patch.layerIndices.push_back((UInt8)prototype);
    patch.numberOfObjects.resize(patch.numberOfObjects.size() + (size_t)m_PatchSamples * (size_t)m_PatchSamples, 0);
    return (int)patch.layerIndices.size() - 1;
}

bool DetailDatabase::SetLayers(int x, int y, int width, int height, int prototype, const int* in)
{
    // Layers name their prototype in a byte: a prototype past 255 cannot have one.
    if ((unsigned)prototype >= (unsigned)m_DetailPrototypes.size() || prototype > kMaxLayerPrototype)
    {
        ReportLogEntry("Detail index out of bounds in DetailDatabase.SetLayers", 0, "Runtime/Terrain/DetailDatabase",
                       209, kLogError);
        return false;
    }
    if (width < 0 || height < 0)
        return false;
    const int s = m_PatchSamples;
    ForEachPatch(x, y, width, height, [&](int px, int py, int lx0, int lx1, int ly0, int ly1) {
        DetailPatch& patch = m_Patches[(size_t)px + (size_t)py * (size_t)m_PatchCount];
        // This can reallocate numberOfObjects, so it has to run before any reference into that
        // array is taken.
        const size_t k = (size_t)AddLayerIndex(prototype, patch);
        for (int ly = ly0; ly < ly1; ly++)
            for (int lx = lx0; lx < lx1; lx++)
            {
                const SInt64 at = ((SInt64)px * s + lx - x) + ((SInt64)py * s + ly - y) * width;
                // Counts are stored in a byte: 300 becomes 255 and -4 becomes 0.
                const UInt8 count = (UInt8)std::clamp(in[at], 0, 255);
                UInt8& stored = patch.numberOfObjects[(k * (size_t)s + (size_t)ly) * (size_t)s + (size_t)lx];
                // Just a patch with a changed count turns dirty, so writing back the same values
                // leaves the flag alone.
                if (stored != count)
                {
                    stored = count;
                    patch.dirty = true;
                }
            }
    });
    m_Owner->SetDirty();
    m_Owner->NotifyUsers(TerrainData::kTreeInstancesOrDetailLayers);
    return true;
}

// Brings loaded patch data back to the sizes the other methods index by without further checks. A
// grid whose dimensions disagree is emptied as a whole; in a valid grid each patch is trimmed on
// its own.
void DetailDatabase::ValidateAfterLoad()
{
    const bool gridValid = m_PatchCount >= 0 && m_PatchCount <= kMaxPatchCount && m_PatchSamples > 0 &&
                           m_PatchSamples <= 255 && m_Patches.size() == (size_t)m_PatchCount * (size_t)m_PatchCount;
    if (!gridValid)
    {
        // An empty grid with an unusable sample count loses nothing, so it is reset without an
        // error.
        if (!(m_PatchCount == 0 && m_Patches.empty()))
            ErrorStringObject("The terrain's detail patches are damaged: their sizes disagree. They are emptied.",
                              m_Owner);
        m_PatchCount = 0;
        m_PatchSamples = kDefaultPatchSamples;
        m_Patches.clear();
        return;
    }
    const size_t perLayer = (size_t)m_PatchSamples * (size_t)m_PatchSamples;
    for (DetailPatch& patch : m_Patches)
    {
        // Counts for fewer layers than the patch names: the layers without counts go.
        const size_t layers = std::min(patch.layerIndices.size(), patch.numberOfObjects.size() / perLayer);
        patch.layerIndices.resize(layers);
        patch.numberOfObjects.resize(layers * perLayer);
    }
}

// ---- prototypes ----

void DetailDatabase::RejectPrototype(DetailPrototype& prototype, const char*)
{
    // The prototype keeps its place in the list with empty geometry, because patches refer to
    // prototypes by position.
    prototype.vertices.clear();
    prototype.uvs.clear();
    prototype.colors.clear();
    prototype.triangles.clear();
}

// Builds a quad one unit wide and high, standing on y = 0 and centred on x. The lower corners are
// darker with alpha 0, the upper ones white with alpha 255. The uvs span the full texture until
// RefreshPrototypes maps them into the atlas.
void DetailDatabase::MakeBillboard(DetailPrototype& prototype)
{
    const ColorRGBA32 dark(160, 160, 160, 0), light(255, 255, 255, 255);
    prototype.vertices = {Vector3f(-0.5f, 0.0f, 0.0f), Vector3f(-0.5f, 1.0f, 0.0f), Vector3f(0.5f, 1.0f, 0.0f),
                          Vector3f(0.5f, 0.0f, 0.0f)};
    prototype.uvs = {Vector2f(0.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f)};
    prototype.colors = {dark, light, light, dark};
    prototype.normals.assign(4, Vector3f(0.0f, 1.0f, 0.0f));
    prototype.triangles = {0, 1, 2, 3, 2, 0};
}

// Copies the shared mesh of the prototype's game object and hands back its main texture. Geometry
// is filled in step by step, so each failure goes through RejectPrototype, which drops vertices
// already copied. The texture is assigned at the very end and may be null even on success.
bool DetailDatabase::MakeFromMesh(DetailPrototype& prototype, Texture2D*& texture)
{
    GameObject* object = prototype.prototype;
    const std::string name = NameOf(object);
    if (object == nullptr)
    {
        RejectPrototype(prototype, "Missing prototype");
        return false;
    }
    Renderer* renderer = dynamic_object_cast<Renderer>(object->FindComponentOfClass(ClassID_Renderer));
    // The comma expression empties the prototype first and then yields false as the result.
    if (renderer == nullptr)
        return RejectPrototype(prototype, ("Missing renderer " + name).c_str()), false;
    if (renderer->GetMaterialCount() != 1)
        return RejectPrototype(prototype, (name + " must have exactly one material.").c_str()), false;
    Zorva::Material* material = dynamic_object_cast<Zorva::Material>(ResolveInstanceID(renderer->GetMaterialInstanceID(0)));
    if (material == nullptr)
        return RejectPrototype(prototype, ("Missing material " + name).c_str()), false;
    MeshFilter* filter = object->QueryComponent<MeshFilter>();
    if (filter == nullptr)
        return RejectPrototype(prototype, ("Missing mesh filter " + name).c_str()), false;
    Mesh* mesh = filter->GetSharedMesh();
    if (mesh == nullptr)
        return RejectPrototype(prototype, ("Missing mesh " + name).c_str()), false;
    prototype.vertices = mesh->GetVertices();
    if (prototype.vertices.empty())
        return RejectPrototype(prototype, ("No vertices available " + name).c_str()), false;
    const size_t n = prototype.vertices.size();
    prototype.colors = mesh->GetColors();
    // Colours are optional: if there is not one per vertex, all vertices become white. Normals
    // likewise default to straight up, whereas missing uvs reject the mesh.
    if (prototype.colors.size() != n)
        prototype.colors.assign(n, ColorRGBA32(255, 255, 255, 255));
    const std::vector<Tangent>& tangents = mesh->GetTangentSpace();
    prototype.normals.assign(n, Vector3f(0.0f, 1.0f, 0.0f));
    if (tangents.size() == n)
        for (size_t i = 0; i < n; i++)
            prototype.normals[i] = tangents[i].normal;
    prototype.uvs = mesh->GetUV();
    if (prototype.uvs.size() != n)
        return RejectPrototype(prototype, ("No uvs available " + name).c_str()), false;
    std::vector<SInt32> triangles;
    mesh->GetAllTriangles(triangles);
    if (triangles.empty())
        return RejectPrototype(prototype, ("No triangles available " + name).c_str()), false;
    prototype.triangles.resize(triangles.size());
    for (size_t i = 0; i < triangles.size(); i++)
        prototype.triangles[i] = (UInt16)triangles[i];
    texture = dynamic_object_cast<Texture2D>(material->GetTexture(MainTexture()));
    return true;
}

Texture2D* DetailDatabase::GetAtlasTexture() const
{
    return m_AtlasTexture;
}

// Rebuilds all prototype geometry, packs the textures into one atlas and moves the uvs into it.
// The slots run parallel to the prototypes, with null where there is no texture, so that rects[i]
// belongs to prototype i.
void DetailDatabase::RefreshPrototypes()
{
    std::vector<Texture2D*> slots(m_DetailPrototypes.size(), nullptr);
    for (size_t i = 0; i < m_DetailPrototypes.size(); i++)
    {
        DetailPrototype& prototype = m_DetailPrototypes[i];
        if (prototype.usePrototypeMesh == 0)
        {
            Texture2D* texture = prototype.prototypeTexture;
            if (texture != nullptr)
            {
                MakeBillboard(prototype);
                slots[i] = texture;
            }
            else
            {
                GameObject* object = prototype.prototype;
                RejectPrototype(prototype, object == nullptr ? "Missing prototype"
                                                             : ("Missing prototype " + NameOf(object)).c_str());
            }
        }
        else
            MakeFromMesh(prototype, slots[i]);
    }

    Texture2D* atlas = m_AtlasTexture;
    // The atlas object is created once and reused by later refreshes, so a pointer from
    // GetAtlasTexture stays the same across them.
    if (atlas == nullptr)
    {
        atlas = new Texture2D();
        m_AtlasTexture = PPtr<Texture2D>(atlas);
        atlas->SetHideFlags(kHideAndDontSave);
        atlas->InitTexture(2, 2, kTexFormatARGB32, true, 1);
        atlas->SetWrapMode(1);
    }
    std::vector<Rectf> rects;
    // If packing fails, each prototype gets an empty rectangle, which keeps rects[i] valid below
    // and collapses the uvs to (0, 0).
    if (!Texture2D::PackTextures(*atlas, slots, 0, kMaxAtlasSize, rects))
        rects.assign(slots.size(), Rectf(0.0f, 0.0f, 0.0f, 0.0f));
    for (size_t i = 0; i < m_DetailPrototypes.size(); i++)
    {
        const Rectf& rect = rects[i];
        // A rectangle with x = 0.5 and width 0.25 maps u = 0 to 0.5 and u = 1 to 0.75. This relies
        // on the uvs having been rebuilt earlier in this call; mapping them twice would shrink
        // them into the wrong part of the atlas.
        for (Vector2f& uv : m_DetailPrototypes[i].uvs)
            uv = Vector2f(rect.x + uv.x * rect.width, rect.y + uv.y * rect.height);
    }
    m_PrototypesDirty = false;
}

void DetailDatabase::UpdateDetailPrototypesIfDirty()
{
    if (m_PrototypesDirty)
        RefreshPrototypes();
}

// Geometry and atlas are rebuilt before the users are notified, so they can read both at once. The
// patches are not touched: their bytes now refer to whatever prototype stands at that position.
void DetailDatabase::SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes)
{
    m_DetailPrototypes = prototypes;
    RefreshPrototypes();
    m_Owner->SetDirty();
    m_Owner->NotifyUsers(TerrainData::kTreeOrDetailPrototypes);
}

// ---- trees ----

void DetailDatabase::ValidateTreeInstances()
{
    const int count = (int)m_TreePrototypes.size();
    for (TreeInstance& tree : m_TreeInstances)
    {
        tree.position.x = std::clamp(tree.position.x, 0.0f, 1.0f);
        tree.position.y = std::clamp(tree.position.y, 0.0f, 1.0f);
        tree.position.z = std::clamp(tree.position.z, 0.0f, 1.0f);
        // With three prototypes, index 5 becomes 2 and -1 becomes 0.
        tree.index = tree.index < 0 ? 0 : std::min(tree.index, count - 1);
    }
}

void DetailDatabase::SetTreeInstances(const std::vector<TreeInstance>& instances)
{
    m_TreeInstances = instances;
    ValidateTreeInstances();
    m_Owner->SetDirty();
    m_Owner->NotifyUsers(TerrainData::kTreeInstancesOrDetailLayers);
}

void DetailDatabase::SetTreePrototypes(const std::vector<TreePrototype>& prototypes)
{
    m_TreePrototypes = prototypes;
    // A shorter prototype list can leave trees with an index past its end, so they are checked
    // again before anyone is notified.
    ValidateTreeInstances();
    m_Owner->SetDirty();
    m_Owner->NotifyUsers(TerrainData::kTreeOrDetailPrototypes);
}

// Puts each tree back on the ground after a height change. Tree positions are fractions of the
// terrain size, so the sampled height is divided by the full height: 50 on a terrain 200 high
// gives 0.25. Unlike SetTreeInstances, it neither marks the owner dirty nor notifies its users.
void DetailDatabase::RecalculateTreePositions()
{
    const Heightmap& heightmap = m_Owner->GetHeightmap();
    const float height = heightmap.GetSize().y;
    for (TreeInstance& tree : m_TreeInstances)
        tree.position.y = heightmap.GetInterpolatedHeight(tree.position.x, tree.position.z) / height;
}
