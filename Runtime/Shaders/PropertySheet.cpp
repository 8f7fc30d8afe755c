/*
 * Stores shader property values by interned name id and resolves them for the shader being
 * applied. A sheet keeps floats, vectors, matrices and textures in separate maps, and matrices and
 * textures also write companion vectors (rows, _ST, _TexelSize) into the vector map. Cached
 * pointers into those maps stay good because map nodes do not move and no sheet method erases an
 * entry. Lookups try the current sheet first, then global slot 1, then slot 0, and end in a
 * neutral value. Built-in names must be interned before ids are compared, and ids derived from
 * names must be forgotten when the name table is released.
 */
#include "Runtime/Shaders/PropertySheet.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"

namespace Lumacraft
{
namespace
{
// Indexed by BuiltinMatrix, so the order must match that enum.
const char* const kBuiltinMatrixNames[kBuiltinMatrixCount] = {
    "_Object2World", "_World2Object", "_Object2Light0", "_SpotlightProjectionMatrix0",
    "_SpotlightProjectionMatrixB0"};

// Indexed by BuiltinVector. The first twenty must stay grouped by matrix, since the code computes
// a row's slot as 4 * matrix + row: "_World2Object_2" sits at 4 * 1 + 2 = 6.
const char* const kBuiltinVectorNames[kBuiltinVectorCount] = {
    "_Object2World_0", "_Object2World_1", "_Object2World_2", "_Object2World_3",
    "_World2Object_0", "_World2Object_1", "_World2Object_2", "_World2Object_3",
    "_Object2Light0_0", "_Object2Light0_1", "_Object2Light0_2", "_Object2Light0_3",
    "_SpotlightProjectionMatrix0_0", "_SpotlightProjectionMatrix0_1", "_SpotlightProjectionMatrix0_2",
    "_SpotlightProjectionMatrix0_3", "_SpotlightProjectionMatrixB0_0", "_SpotlightProjectionMatrixB0_1",
    "_SpotlightProjectionMatrixB0_2", "_SpotlightProjectionMatrixB0_3", "_ObjectSpaceCameraPos",
    "_LightColor0", "_LightHackedDiffuse0", "_ModelLightColor0", "_SpecularLightColor0",
    "_ObjectSpaceLightPos0", "_ObjectCenterModelLightColor0", "_PPLAmbient", "_SceneAmbient",
    "_MultiModelAmbient", "_MultiAmbient", "_ModelAmbient", "_AddFog", "_MultiplyFog"};

// The interned ids of both name tables, with a flag table that tells from an id alone whether it
// is built-in.
struct BuiltinNames
{
    FastPropertyName matrices[kBuiltinMatrixCount];
    FastPropertyName vectors[kBuiltinVectorCount];
    // By name index: whether the name is one of the above.
    std::vector<bool> isBuiltin;

    // Interns during static initialisation, so the ids are there before start-up calls Intern
    // again.
    BuiltinNames() { Intern(); }
    void Intern()
    {
        for (int i = 0; i < kBuiltinMatrixCount; i++)
            matrices[i].SetName(kBuiltinMatrixNames[i]);
        for (int i = 0; i < kBuiltinVectorCount; i++)
            vectors[i].SetName(kBuiltinVectorNames[i]);
        // Interning again may hand out different ids, so flags from the earlier ids must not
        // survive.
        isBuiltin.clear();
        auto mark = [this](int index) {
            if (index < 0)
                return;
            // The flag table grows only as far as the highest built-in id. Marking id 40 in an
            // empty table makes 41 entries, with just the last one true.
            if ((size_t)index >= isBuiltin.size())
                isBuiltin.resize((size_t)index + 1, false);
            isBuiltin[(size_t)index] = true;
        };
        for (const FastPropertyName& name : matrices)
            mark(name.index);
        for (const FastPropertyName& name : vectors)
            mark(name.index);
    }
    // Ids interned after the built-ins can lie beyond the end of the table, and -1 means no name;
    // both give false.
    bool Contains(int index) const { return index >= 0 && (size_t)index < isBuiltin.size() && isBuiltin[(size_t)index]; }
};
BuiltinNames gBuiltinNames;

const Vector4 kZeroVector = {0, 0, 0, 0};
const Vector4 kBuiltinInitial = {1, 0, 0, 0};
// The layout is scale x, scale y, offset x, offset y: unit scale and no offset.
const Vector4 kSTInitial = {1, 1, 0, 0};

// Not owned here: replacing a slot leaves the old sheet alive.
PropertySheet* gGlobalSheets[2] = {nullptr, nullptr};
PropertySheet* gCurrentSheet = nullptr;
unsigned long long gBuiltinReads = 0;
// Kept apart from gCurrentSheet because a shader can be made current with a null sheet, and still
// counts as current.
bool gHasCurrentShader = false;

// Name ids of the four row vectors of one matrix property.
struct RowNames
{
    int rows[4];
};
std::map<int, RowNames>* gRowNames = nullptr;

// Builds the ids of name_0 to name_3 on first use and remembers them by the matrix's id, so later
// writes of that matrix build no strings. The reference stays good until
// ForgetDerivedPropertyNames deletes the map.
const RowNames& GetRowNames(int id)
{
    if (gRowNames == nullptr)
        gRowNames = new std::map<int, RowNames>();
    auto found = gRowNames->find(id);
    if (found != gRowNames->end())
        return found->second;
    FastPropertyName name;
    name.index = id;
    const std::string base = name.GetName();
    RowNames names;
    for (int r = 0; r < 4; r++)
        names.rows[r] = FastPropertyName((base + "_" + static_cast<char>('0' + r)).c_str()).index;
    return gRowNames->emplace(id, names).first->second;
}

// Matrices are stored column by column, so a row takes every fourth element: row 1 is elements 1,
// 5, 9 and 13.
Vector4 MatrixRow(const Matrix4x4f& m, int r)
{
    return Vector4{m[r], m[4 + r], m[8 + r], m[12 + r]};
}

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

// The ids of a texture property's name_ST and name_TexelSize, interned once per texture name:
// copying a material's sheet must not rebuild and intern the strings for every texture.
struct CompanionNames
{
    int st;
    int texelSize;
};
std::map<int, CompanionNames>* gCompanionNames = nullptr;

// Works like GetRowNames, for the two companions of a texture name.
const CompanionNames& GetCompanionNames(int id)
{
    if (gCompanionNames == nullptr)
        gCompanionNames = new std::map<int, CompanionNames>();
    auto found = gCompanionNames->find(id);
    if (found != gCompanionNames->end())
        return found->second;
    FastPropertyName name;
    name.index = id;
    const std::string base = name.GetName();
    const CompanionNames names = {FastPropertyName((base + "_ST").c_str()).index,
                                  FastPropertyName((base + "_TexelSize").c_str()).index};
    return gCompanionNames->emplace(id, names).first->second;
}
} // namespace

void InternBuiltinPropertyNames()
{
    gBuiltinNames.Intern();
}

// Must run when the name table is released: the cached ids would otherwise be used for names that
// no longer own them. Both maps are made again on the next request.
void ForgetDerivedPropertyNames()
{
    delete gRowNames;
    gRowNames = nullptr;
    delete gCompanionNames;
    gCompanionNames = nullptr;
}

// The index is not range-checked; it must be a BuiltinVector slot below kBuiltinVectorCount.
const FastPropertyName& GetBuiltinVectorName(int index)
{
    return gBuiltinNames.vectors[index];
}

const FastPropertyName& GetBuiltinMatrixName(int index)
{
    return gBuiltinNames.matrices[index];
}

// ---- Sheet ----

PropertySheet::PropertySheet(const PropertySheet& other)
    : m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Matrices(other.m_Matrices)
{
    // Textures cannot be copied as plain members: each entry owns its TexEnv and points into its
    // own sheet's vector map. The environment is cloned here, and CreateCompanions aims the
    // pointers at this sheet's vectors, which the initialiser list has already copied.
    for (const auto& [id, source] : other.m_Textures)
    {
        TextureProperty& entry = m_Textures[id];
        entry.texEnv.reset(new TexEnv(*source.texEnv));
        CreateCompanions(id, entry, &source);
    }
    if (other.m_BuiltinVectors)
    {
        // The trailing parentheses zero the array, and null marks a slot that was never created.
        // The source's pointers lead into the source's maps, so each used slot is looked up again
        // here. The copied value is already present, so the initial value passed below does not
        // replace it.
        m_BuiltinVectors.reset(new Vector4*[kBuiltinVectorCount]());
        for (int i = 0; i < kBuiltinVectorCount; i++)
            if (other.m_BuiltinVectors[i] != nullptr)
                m_BuiltinVectors[i] = &InsertVectorUnlessPresent(gBuiltinNames.vectors[i].index, kBuiltinInitial);
    }
    if (other.m_BuiltinMatrices)
    {
        m_BuiltinMatrices.reset(new Matrix4x4f*[kBuiltinMatrixCount]());
        for (int i = 0; i < kBuiltinMatrixCount; i++)
            if (other.m_BuiltinMatrices[i] != nullptr)
                m_BuiltinMatrices[i] = &m_Matrices.emplace(gBuiltinNames.matrices[i].index, Identity()).first->second;
    }
}

// An absent name and a stored zero both give 0; FindFloat tells them apart.
float PropertySheet::GetFloat(FastPropertyName name) const
{
    s_NameLookups++;
    auto found = m_Floats.find(name.index);
    return found != m_Floats.end() ? found->second : 0.0f;
}

// The pointer leads to the live entry, so later writes to the property show through it. Null when
// the name is absent.
const float* PropertySheet::FindFloat(FastPropertyName name) const
{
    s_NameLookups++;
    auto found = m_Floats.find(name.index);
    return found != m_Floats.end() ? &found->second : nullptr;
}

void PropertySheet::SetVector(FastPropertyName name, const float value[4])
{
    s_NameLookups++;
    m_Vectors[name.index] = Vector4{value[0], value[1], value[2], value[3]};
}

void PropertySheet::SetVectorComponents(FastPropertyName name, float x, float y, float z, float w)
{
    s_NameLookups++;
    m_Vectors[name.index] = Vector4{x, y, z, w};
}

// Fills w with 1, so (2, 3, 4) is stored as (2, 3, 4, 1).
void PropertySheet::SetVector3(FastPropertyName name, const float value[3])
{
    s_NameLookups++;
    m_Vectors[name.index] = Vector4{value[0], value[1], value[2], 1.0f};
}

const Vector4& PropertySheet::GetVector(FastPropertyName name) const
{
    s_NameLookups++;
    auto found = m_Vectors.find(name.index);
    return found != m_Vectors.end() ? found->second : kZeroVector;
}

const Vector4* PropertySheet::FindVector(FastPropertyName name) const
{
    s_NameLookups++;
    auto found = m_Vectors.find(name.index);
    return found != m_Vectors.end() ? &found->second : nullptr;
}

// Keeps the matrix and its row vectors in step, so a program reading rows and a caller reading the
// whole matrix see the same values. It counts as one name lookup, although five entries are
// written.
void PropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& matrix)
{
    s_NameLookups++;
    const RowNames& rows = GetRowNames(name.index);
    for (int r = 0; r < 4; r++)
        m_Vectors[rows.rows[r]] = MatrixRow(matrix, r);
    m_Matrices[name.index] = matrix;
}

const Matrix4x4f* PropertySheet::FindMatrix(FastPropertyName name) const
{
    s_NameLookups++;
    auto found = m_Matrices.find(name.index);
    return found != m_Matrices.end() ? &found->second : nullptr;
}

// The sheet keeps ownership of the environment. The result is not const even from a const sheet,
// so callers can change it in place.
TexEnv* PropertySheet::FindTexEnv(FastPropertyName name) const
{
    s_NameLookups++;
    auto found = m_Textures.find(name.index);
    return found != m_Textures.end() ? found->second.texEnv.get() : nullptr;
}

// Row vectors and texture companions count too: after SetMatrix on a name, its name_0 is also
// reported as present.
bool PropertySheet::HasProperty(FastPropertyName name) const
{
    s_NameLookups++;
    return m_Floats.count(name.index) != 0 || m_Vectors.count(name.index) != 0 ||
           m_Matrices.count(name.index) != 0 || m_Textures.count(name.index) != 0;
}

// An existing entry keeps its value and is returned as it is, so cached pointers and values set
// earlier survive a second creation.
Vector4& PropertySheet::InsertVectorUnlessPresent(int id, const Vector4& value)
{
    return m_Vectors.emplace(id, value).first->second;
}

// Ties a texture entry to its companion vectors in this sheet. Without a template, scale and
// offset go back to their defaults, but an _ST vector that already exists keeps its value. With a
// template, scale, offset and both companion values are copied. The template must have its st
// pointer set, because it is read unconditionally.
void PropertySheet::CreateCompanions(int id, TextureProperty& entry, const TextureProperty* templateEntry)
{
    const CompanionNames& names = GetCompanionNames(id);
    entry.st = &InsertVectorUnlessPresent(names.st, kSTInitial);
    // Drops only the cached pointer; a _TexelSize vector made earlier stays in the map.
    entry.texelSize = nullptr;
    if (templateEntry == nullptr)
    {
        entry.scale[0] = entry.scale[1] = 1.0f;
        entry.offset[0] = entry.offset[1] = 0.0f;
        return;
    }
    memcpy(entry.scale, templateEntry->scale, sizeof(entry.scale));
    memcpy(entry.offset, templateEntry->offset, sizeof(entry.offset));
    *entry.st = *templateEntry->st;
    if (templateEntry->texelSize != nullptr)
    {
        entry.texelSize = &InsertVectorUnlessPresent(names.texelSize, kSTInitial);
        *entry.texelSize = *templateEntry->texelSize;
    }
}

// Returns the entry with texEnv and st both set, which the scale, offset and assignment code
// relies on without null checks.
PropertySheet::TextureProperty& PropertySheet::GetOrCreateTexEnv(FastPropertyName name)
{
    s_NameLookups++;
    auto found = m_Textures.find(name.index);
    if (found != m_Textures.end())
        return found->second;
    TextureProperty& entry = m_Textures[name.index];
    entry.texEnv.reset(new TexEnv());
    CreateCompanions(name.index, entry, nullptr);
    return entry;
}

// Makes the _TexelSize entry and caches its address. The caller fills in the value, and an entry
// that is already cached is left alone.
void PropertySheet::SetTexelSize(FastPropertyName name, TextureProperty& entry)
{
    if (entry.texelSize == nullptr)
        entry.texelSize = &InsertVectorUnlessPresent(GetCompanionNames(name.index).texelSize, kSTInitial);
}

// Recomputes _ST as scale and offset multiplied by the environment's texel scale. With scale (2,
// 1), offset (0.5, 0) and texel scale (256, 128), it becomes (512, 128, 128, 0). It must run again
// whenever the texture changes, since the texel scale is read from the environment.
void PropertySheet::UpdateST(TextureProperty& entry)
{
    const Vector2f& texel = entry.texEnv->GetTexelScale();
    *entry.st = Vector4{entry.scale[0] * texel.x, entry.scale[1] * texel.y, entry.offset[0] * texel.x,
                        entry.offset[1] * texel.y};
}

// Shared by both setters. The scale and offset arrays are read only when withScaleOffset is true,
// so SetTexture may pass null for them. errorLine is used only as the line number of the log
// entry.
TexEnv* PropertySheet::AssignTexture(FastPropertyName name, Texture* texture, bool withScaleOffset,
                                     const float scale[2], const float offset[2], int errorLine)
{
    TextureProperty& entry = GetOrCreateTexEnv(name);
    TexEnv& env = *entry.texEnv;
    // Clearing a texture keeps the entry, its scale and offset and its _ST value, so a texture
    // assigned later picks up the same scale and offset.
    if (texture == nullptr)
    {
        env.SetTexture(0, 0, kTexDimNone);
        entry.texelSize = nullptr;
        return &env;
    }
    const int dimension = texture->GetDimension();
    const int declared = env.GetDeclaredDimension();
    if (declared != kTexDimAny && declared != dimension)
    {
        // Reported, yet assigned: the binding carries the texture's own dimension, so fixed-
        // function passes still sample it through its target (an image filter declaring 2D
        // gets the camera's rectangle buffer this way).
        const std::string message =
            FormatToString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                           GetTextureDimensionName(dimension), GetTextureDimensionName(declared), name.GetName());
        ReportLogEntryString(message, 0, "External/lumacraft/Library/properties", errorLine, 1);
    }
    if (withScaleOffset)
    {
        memcpy(entry.scale, scale, sizeof(entry.scale));
        memcpy(entry.offset, offset, sizeof(entry.offset));
        // The scale goes on the diagonal and the offset into the fourth column, so the texture
        // matrix agrees with the scale and offset stored in the entry.
        Matrix4x4f& m = env.GetMatrix();
        m[0] = scale[0];
        m[5] = scale[1];
        m[12] = offset[0];
        m[13] = offset[1];
        m[14] = 0.0f;
        env.SetMatrixIsIdentity(false);
    }
    env.SetTexture(texture->GetInstanceID(), texture->GetTextureID(), dimension);
    // Comes after SetTexture, so that _ST is computed from the environment as it stands with the
    // new texture.
    UpdateST(entry);
    if (dimension == kTexDimRect)
    {
        // The entry must exist before it is written through the pointer. It holds the texel size
        // in x and y and the data width and height in z and w.
        SetTexelSize(name, entry);
        const Vector2f& size = texture->GetTexelSize();
        *entry.texelSize = Vector4{size.x, size.y, static_cast<float>(texture->GetDataWidth()),
                                   static_cast<float>(texture->GetDataHeight())};
    }
    else
        entry.texelSize = nullptr;

    return &env;
}

TexEnv* PropertySheet::SetTexture(FastPropertyName name, Texture* texture)
{
    return AssignTexture(name, texture, false, nullptr, nullptr, 250);
}

TexEnv* PropertySheet::SetTextureWithScaleOffset(FastPropertyName name, Texture* texture, float scaleX,
                                                 float scaleY, float offsetX, float offsetY)
{
    const float scale[2] = {scaleX, scaleY};
    const float offset[2] = {offsetX, offsetY};
    return AssignTexture(name, texture, true, scale, offset, 290);
}

// Changes only the scale half of the state: the entry, the matrix diagonal and x and y of _ST. The
// offset parts stay as they were. With x = 2 and a texel scale of 0.5, _ST.x becomes 1.
void PropertySheet::SetTextureScale(FastPropertyName name, float x, float y)
{
    TextureProperty& entry = GetOrCreateTexEnv(name);
    entry.scale[0] = x;
    entry.scale[1] = y;
    Matrix4x4f& m = entry.texEnv->GetMatrix();
    m[0] = x;
    m[5] = y;
    entry.texEnv->SetMatrixIsIdentity(false);
    const Vector2f& texel = entry.texEnv->GetTexelScale();
    entry.st->x = x * texel.x;
    entry.st->y = y * texel.y;
}

// The counterpart of SetTextureScale for the matrix's fourth column and z and w of _ST. On a name
// not seen before it creates an entry without a texture, so an offset can be set ahead of the
// assignment.
void PropertySheet::SetTextureOffset(FastPropertyName name, float x, float y)
{
    TextureProperty& entry = GetOrCreateTexEnv(name);
    entry.offset[0] = x;
    entry.offset[1] = y;
    Matrix4x4f& m = entry.texEnv->GetMatrix();
    m[12] = x;
    m[13] = y;
    m[14] = 0.0f;
    entry.texEnv->SetMatrixIsIdentity(false);
    const Vector2f& texel = entry.texEnv->GetTexelScale();
    entry.st->z = x * texel.x;
    entry.st->w = y * texel.y;
}

// Finds or makes the map entry and caches its address, so later access by slot needs no search. A
// value already in the sheet is kept.
Vector4& PropertySheet::CreateBuiltinVector(int index)
{
    if (!m_BuiltinVectors)
        m_BuiltinVectors.reset(new Vector4*[kBuiltinVectorCount]());
    Vector4& entry = InsertVectorUnlessPresent(gBuiltinNames.vectors[index].index, kBuiltinInitial);
    m_BuiltinVectors[index] = &entry;
    return entry;
}

// Caches the matrix and its four row vectors together, which also guarantees that the vector cache
// array exists. SetBuiltinMatrix depends on that when it indexes the array.
void PropertySheet::CreateBuiltinMatrix(int index)
{
    if (!m_BuiltinMatrices)
        m_BuiltinMatrices.reset(new Matrix4x4f*[kBuiltinMatrixCount]());
    Matrix4x4f& matrix = m_Matrices.emplace(gBuiltinNames.matrices[index].index, Identity()).first->second;
    m_BuiltinMatrices[index] = &matrix;
    // New rows start as the rows of the matrix they belong to: programs read the rows, and
    // must not see (1, 0, 0, 0) four times where the matrix is the identity.
    for (int r = 0; r < 4; r++)
    {
        const int slot = index * 4 + r;
        // Has to be asked before CreateBuiltinVector, which inserts the row and would make the
        // answer true each time. For matrix 1 the slots are 4 to 7.
        const bool existed = m_Vectors.count(gBuiltinNames.vectors[slot].index) != 0;
        Vector4& row = CreateBuiltinVector(slot);
        if (!existed)
            row = MatrixRow(matrix, r);
    }
}

// Writes through cached pointers, so once the entries exist the write costs no map search and
// leaves s_NameLookups unchanged.
void PropertySheet::SetBuiltinMatrix(int index, const Matrix4x4f& matrix)
{
    // A writer that reaches a sheet which never made the entry gets it made, not a crash.
    if (!HasBuiltinMatrix(index))
        CreateBuiltinMatrix(index);
    for (int r = 0; r < 4; r++)
    {
        Vector4* row = m_BuiltinVectors[index * 4 + r];
        if (row == nullptr)
            row = &CreateBuiltinVector(index * 4 + r);
        *row = MatrixRow(matrix, r);
    }
    *m_BuiltinMatrices[index] = matrix;
}

// Builds a sheet holding the declared default values; the caller owns the result. When a name is
// declared twice with the same kind, the later declaration wins. A range contributes only its
// value, not its limits.
PropertySheet* PropertySheet::CreateFromPropertyInfos(const std::vector<PropertyInfo*>& infos)
{
    PropertySheet* sheet = new PropertySheet();
    for (const PropertyInfo* info : infos)
    {
        switch (info->kind)
        {
            case kPropertyFloat:
            case kPropertyRange: sheet->SetFloat(info->name, info->values[0]); break;
            case kPropertyColor:
            case kPropertyVector: sheet->SetVector(info->name, info->values); break;
            case kPropertyTexture:
            {
                TextureProperty& entry = sheet->m_Textures[info->name.index];
                // The template is cloned because the PropertyInfo keeps its own environment; a
                // declaration without one gets an empty environment.
                entry.texEnv.reset(info->texEnv ? new TexEnv(*info->texEnv) : new TexEnv());
                sheet->CreateCompanions(info->name.index, entry, nullptr);
                // A later declaration of the name starts again from the defaults.
                *entry.st = kSTInitial;
                break;
            }
            default: break;
        }
    }
    return sheet;
}

// Merges another sheet into this one. With overwrite false, names already here keep their values.
// Values are assigned into existing nodes, so cached built-in pointers still lead to the right
// entries. Matrix rows come across with the vectors, as they live in that map.
void PropertySheet::AssignFrom(const PropertySheet& other, bool overwrite)
{
    for (const auto& [id, value] : other.m_Floats)
        if (overwrite || m_Floats.count(id) == 0)
            m_Floats[id] = value;
    for (const auto& [id, value] : other.m_Vectors)
        if (overwrite || m_Vectors.count(id) == 0)
            m_Vectors[id] = value;
    for (const auto& [id, value] : other.m_Matrices)
        if (overwrite || m_Matrices.count(id) == 0)
            m_Matrices[id] = value;
    for (const auto& [id, source] : other.m_Textures)
    {
        auto found = m_Textures.find(id);
        if (found != m_Textures.end() && !overwrite)
            continue;
        TextureProperty& entry = m_Textures[id];
        // Frees the environment held before, so a TexEnv pointer fetched earlier for this name
        // must not be used afterwards.
        entry.texEnv.reset(new TexEnv(*source.texEnv));
        CreateCompanions(id, entry, &source);
    }
}

// Blends floats and vectors only; matrices and textures are left alone. The names come from a: one
// missing in b blends towards zero, and one found only in b is skipped. With a = 4, b = 8 and t =
// 0.25 the result is 8 * 0.25 + 4 * 0.75 = 5. t is not clamped.
void PropertySheet::LerpFrom(const PropertySheet& a, const PropertySheet& b, float t)
{
    for (const auto& [id, value] : a.m_Floats)
    {
        auto other = b.m_Floats.find(id);
        const float bValue = other != b.m_Floats.end() ? other->second : 0.0f;
        m_Floats[id] = bValue * t + value * (1.0f - t);
    }
    for (const auto& [id, value] : a.m_Vectors)
    {
        auto other = b.m_Vectors.find(id);
        const Vector4& bValue = other != b.m_Vectors.end() ? other->second : kZeroVector;
        m_Vectors[id] = Vector4{bValue.x * t + value.x * (1.0f - t), bValue.y * t + value.y * (1.0f - t),
                                bValue.z * t + value.z * (1.0f - t), bValue.w * t + value.w * (1.0f - t)};
    }
}

// ---- Declarations ----

PropertyInfo::PropertyInfo(const PropertyInfo& other)
    : name(other.name), description(other.description), kind(other.kind),
      texEnv(other.texEnv ? new TexEnv(*other.texEnv) : nullptr)
{
    memcpy(values, other.values, sizeof(values));
}

namespace
{
// The list owns the new entry until DeletePropertyInfos. The returned pointer lets the callers
// fill in the values for their kind.
PropertyInfo* AddInfo(PropertyInfos& list, FastPropertyName name, const std::string& description, int kind)
{
    PropertyInfo* info = new PropertyInfo();
    info->name = name;
    info->description = description;
    info->kind = kind;
    list.push_back(info);
    return info;
}
} // namespace

void AddColorPropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description,
                          const float color[4])
{
    memcpy(AddInfo(list, name, description, kPropertyColor)->values, color, sizeof(float) * 4);
}

void AddVectorPropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description,
                           const float vector[4])
{
    memcpy(AddInfo(list, name, description, kPropertyVector)->values, vector, sizeof(float) * 4);
}

void AddFloatPropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description, float value)
{
    AddInfo(list, name, description, kPropertyFloat)->values[0] = value;
}

void AddRangePropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description, float value,
                          float minimum, float maximum)
{
    PropertyInfo* info = AddInfo(list, name, description, kPropertyRange);
    info->values[0] = value;
    info->values[1] = minimum;
    info->values[2] = maximum;
}

// Takes ownership of templateTexEnv, so the caller must not delete it or pass it twice. Null is
// accepted.
void AddTexturePropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description,
                            TexEnv* templateTexEnv)
{
    AddInfo(list, name, description, kPropertyTexture)->texEnv.reset(templateTexEnv);
}

int FindPropertyInfo(const PropertyInfos& list, FastPropertyName name)
{
    for (size_t i = 0; i < list.size(); i++)
        if (list[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

// Adds the declarations the destination lacks, as deep copies, so each list can be deleted on its
// own. The first declaration of a name stays.
void MergeGlobalPropertyInfos(PropertyInfos& destination, const PropertyInfos& source)
{
    for (const PropertyInfo* info : source)
    {
        const int at = FindPropertyInfo(destination, info->name);
        if (at == -1)
        {
            destination.push_back(new PropertyInfo(*info));
            continue;
        }
        const int kind = destination[at]->kind;
        // A mismatch is only reported. Vector is accepted against any kind, so Color against
        // Vector is silent while Color against Float prints a message.
        if (kind != info->kind && kind != kPropertyVector && info->kind != kPropertyVector)
            ConsolePrintf("Global type mismatch on %s\n", info->name.GetName());
    }
}

void DeletePropertyInfos(PropertyInfos& list)
{
    for (PropertyInfo* info : list)
        delete info;
    list.clear();
}

// ---- Global sheets and lookup ----

PropertySheet* GetGlobalPropertySheet(int slot)
{
    return slot == 0 || slot == 1 ? gGlobalSheets[slot] : nullptr;
}

// Slots other than 0 and 1 are ignored, just as the getter returns null for them.
void SetGlobalPropertySheet(int slot, PropertySheet* sheet)
{
    if (slot == 0 || slot == 1)
        gGlobalSheets[slot] = sheet;
}

void SetCurrentShaderSheet(PropertySheet* sheet)
{
    gCurrentSheet = sheet;
    gHasCurrentShader = true;
}

void ClearCurrentShader()
{
    gCurrentSheet = nullptr;
    gHasCurrentShader = false;
}

bool HasCurrentShader()
{
    return gHasCurrentShader;
}

PropertySheet* GetCurrentShaderSheet()
{
    return gCurrentSheet;
}

namespace
{
// Find is one of the sheet's Find methods wrapped in a lambda, which lets floats, vectors and
// matrices share one search order.
template <class T, class Find> const T* FindInChain(int id, Find find)
{
    FastPropertyName name;
    name.index = id;
    if (gCurrentSheet != nullptr)
        if (const T* found = find(*gCurrentSheet, name))
            return found;
    // Counted only once the current sheet has missed: a value the sheet itself supplies does not
    // make the pass depend on the global sheets.
    if (gBuiltinNames.Contains(id))
        gBuiltinReads++;
    // Slot 1 goes first, so the values of the light being drawn hide engine-wide ones of the same
    // name.
    for (int slot = 1; slot >= 0; slot--)
        if (gGlobalSheets[slot] != nullptr)
            if (const T* found = find(*gGlobalSheets[slot], name))
                return found;
    return nullptr;
}
} // namespace

float LookupFloat(int id)
{
    const float* found =
        FindInChain<float>(id, [](const PropertySheet& s, FastPropertyName n) { return s.FindFloat(n); });
    return found != nullptr ? *found : 0.0f;
}

// The reference leads into a sheet or to the shared zero vector, so a later write to the property
// shows through it.
const Vector4& LookupVector(int id)
{
    const Vector4* found =
        FindInChain<Vector4>(id, [](const PropertySheet& s, FastPropertyName n) { return s.FindVector(n); });
    return found != nullptr ? *found : kZeroVector;
}

const Matrix4x4f& LookupMatrix(int id)
{
    static const Matrix4x4f kIdentity = Identity();
    const Matrix4x4f* found =
        FindInChain<Matrix4x4f>(id, [](const PropertySheet& s, FastPropertyName n) { return s.FindMatrix(n); });
    return found != nullptr ? *found : kIdentity;
}

// Does not use FindInChain, because an entry may exist and still hold no texture. The order is the
// current sheet's own texture, the global texture named as its default, a global of the same name,
// and then its own empty environment. A name the current sheet lacks goes straight to the global
// sheets.
TexEnv& LookupTexEnv(int id)
{
    // Shared by all failed lookups and returned by non-const reference, so a change made through
    // it would show up in each of them.
    static TexEnv* emptyEnv = new TexEnv();
    FastPropertyName name;
    name.index = id;
    if (gCurrentSheet != nullptr)
    {
        if (TexEnv* env = gCurrentSheet->FindTexEnv(name))
        {
            if (!env->HasNoTexture())
                return *env;
            // From here on the answer depends on the global sheets, so it counts as a built-in
            // read even when they have nothing to offer.
            gBuiltinReads++;
            FastPropertyName defaultName;
            defaultName.index = env->GetDefaultTextureName();
            // Default textures are looked for in slot 0 only, and -1 means the property names no
            // default.
            if (defaultName.index != -1 && gGlobalSheets[0] != nullptr)
                if (TexEnv* global = gGlobalSheets[0]->FindTexEnv(defaultName))
                    return *global;
            for (int slot = 1; slot >= 0; slot--)
                if (gGlobalSheets[slot] != nullptr)
                    if (TexEnv* global = gGlobalSheets[slot]->FindTexEnv(name))
                        return *global;
            // Its own environment still knows the declared dimension, which picks the
            // built-in default texture; the shared empty one would always bind 2D.
            return *env;
        }
    }
    gBuiltinReads++;
    for (int slot = 1; slot >= 0; slot--)
        if (gGlobalSheets[slot] != nullptr)
            if (TexEnv* env = gGlobalSheets[slot]->FindTexEnv(name))
                return *env;
    return *emptyEnv;
}

// The count only rises, so compare its value before and after a pass's set-up; an unchanged count
// means no such read took place.
unsigned long long GetBuiltinReadCount()
{
    return gBuiltinReads;
}
} // namespace Lumacraft
