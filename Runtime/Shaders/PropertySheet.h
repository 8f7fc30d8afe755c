#pragma once
// Values that shaders read by property name: floats, four-float vectors (colours too), matrices
// and textures, each map ordered by interned name id. Materials, parsed shaders and lights own
// sheets; two process-wide global sheets carry engine-set values (slot 0 engine-wide, slot 1
// the light being drawn). Per-object and per-light values are written every frame through
// cached entry pointers (map nodes never move), never through a name lookup.
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/FastPropertyName.h"

namespace Lumacraft
{
struct Vector4
{
    float x, y, z, w;

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    friend bool operator==(const Vector4& a, const Vector4& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
};

// Slots of the built-in vectors. 0-19 are the rows of the five built-in matrices: row r of
// matrix m is slot 4m + r.
enum BuiltinVector
{
    kBuiltinObject2World0 = 0,
    kBuiltinWorld2Object0 = 4,
    kBuiltinObject2Light00 = 8,
    kBuiltinSpotlightProjection00 = 12,
    kBuiltinSpotlightProjectionB00 = 16,
    kBuiltinObjectSpaceCameraPos = 20,
    kBuiltinLightColor0 = 21,
    kBuiltinLightHackedDiffuse0 = 22,
    kBuiltinModelLightColor0 = 23,
    kBuiltinSpecularLightColor0 = 24,
    kBuiltinObjectSpaceLightPos0 = 25,
    kBuiltinObjectCenterModelLightColor0 = 26,
    kBuiltinPPLAmbient = 27,
    kBuiltinSceneAmbient = 28,
    kBuiltinMultiModelAmbient = 29,
    kBuiltinMultiAmbient = 30,
    kBuiltinModelAmbient = 31,
    kBuiltinAddFog = 32,
    kBuiltinMultiplyFog = 33,
    kBuiltinVectorCount = 34
};

enum BuiltinMatrix
{
    kBuiltinMatrixObject2World = 0,
    kBuiltinMatrixWorld2Object = 1,
    kBuiltinMatrixObject2Light0 = 2,
    kBuiltinMatrixSpotlightProjection0 = 3,
    kBuiltinMatrixSpotlightProjectionB0 = 4,
    kBuiltinMatrixCount = 5
};

struct PropertyInfo;

const FastPropertyName& GetBuiltinVectorName(int index);
const FastPropertyName& GetBuiltinMatrixName(int index);
// Start-up interns the built-in names (again, after a clean-up released the name table);
// clean-up forgets the ids derived from names (matrix rows, texture companions).
void InternBuiltinPropertyNames();
void ForgetDerivedPropertyNames();

class PropertySheet
{
public:
    struct TextureProperty
    {
        float scale[2] = {1.0f, 1.0f};
        float offset[2] = {0.0f, 0.0f};
        std::unique_ptr<TexEnv> texEnv;
        // The name_ST entry of the vector map: always present.
        Vector4* st = nullptr;
        // The name_TexelSize entry, only while a rectangle texture is assigned.
        Vector4* texelSize = nullptr;
    };
    typedef std::map<int, float> Floats;
    typedef std::map<int, Vector4> Vectors;
    typedef std::map<int, Matrix4x4f> Matrices;
    typedef std::map<int, TextureProperty> Textures;

    PropertySheet() = default;
    PropertySheet(const PropertySheet& other);
    PropertySheet& operator=(const PropertySheet&) = delete;
    ~PropertySheet() = default;

    void SetFloat(FastPropertyName name, float value)
    {
        s_NameLookups++;
        m_Floats[name.index] = value;
    }
    float GetFloat(FastPropertyName name) const;
    void SetVector(FastPropertyName name, const float value[4]);
    void SetVectorComponents(FastPropertyName name, float x, float y, float z, float w);
    void SetVector3(FastPropertyName name, const float value[3]);
    // The shared zero vector when absent.
    const Vector4& GetVector(FastPropertyName name) const;
    // Also sets the four row vectors name_0 .. name_3.
    void SetMatrix(FastPropertyName name, const Matrix4x4f& matrix);
    const Matrix4x4f* FindMatrix(FastPropertyName name) const;
    const float* FindFloat(FastPropertyName name) const;
    const Vector4* FindVector(FastPropertyName name) const;
    TexEnv* FindTexEnv(FastPropertyName name) const;
    bool HasProperty(FastPropertyName name) const;

    TextureProperty& GetOrCreateTexEnv(FastPropertyName name);
    // Assigns a texture (null: none), keeping scale and offset; logs a dimension clash.
    TexEnv* SetTexture(FastPropertyName name, Texture* texture);
    TexEnv* SetTextureWithScaleOffset(FastPropertyName name, Texture* texture, float scaleX, float scaleY,
                                      float offsetX, float offsetY);
    void SetTextureScale(FastPropertyName name, float x, float y);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    void SetTexelSize(FastPropertyName name, TextureProperty& entry);

    // Built-in entries: created (1, 0, 0, 0) / identity unless present, then cached.
    Vector4& CreateBuiltinVector(int index);
    void CreateBuiltinMatrix(int index);
    // The cached entry, created when this sheet never made it.
    Vector4& GetBuiltinVector(int index)
    {
        Vector4* slot = m_BuiltinVectors ? m_BuiltinVectors[index] : nullptr;
        return slot != nullptr ? *slot : CreateBuiltinVector(index);
    }
    // Writes the matrix and its four rows through the cache.
    void SetBuiltinMatrix(int index, const Matrix4x4f& matrix);
    bool HasBuiltinVector(int index) const { return m_BuiltinVectors && m_BuiltinVectors[index] != nullptr; }
    bool HasBuiltinMatrix(int index) const { return m_BuiltinMatrices && m_BuiltinMatrices[index] != nullptr; }

    static PropertySheet* CreateFromPropertyInfos(const std::vector<PropertyInfo*>& infos);
    void AssignFrom(const PropertySheet& other, bool overwrite);
    void LerpFrom(const PropertySheet& a, const PropertySheet& b, float t);

    const Floats& GetFloats() const { return m_Floats; }
    const Vectors& GetVectors() const { return m_Vectors; }
    const Matrices& GetMatrices() const { return m_Matrices; }
    const Textures& GetTextures() const { return m_Textures; }

    // Searches by name since start-up, all sheets together: what the built-in caches must
    // keep off the per-object path.
    static inline long long s_NameLookups = 0;

private:
    void CreateCompanions(int id, TextureProperty& entry, const TextureProperty* templateEntry);
    Vector4& InsertVectorUnlessPresent(int id, const Vector4& value);
    void UpdateST(TextureProperty& entry);
    TexEnv* AssignTexture(FastPropertyName name, Texture* texture, bool withScaleOffset, const float scale[2],
                          const float offset[2], int errorLine);

    Floats m_Floats;
    Vectors m_Vectors;
    Matrices m_Matrices;
    Textures m_Textures;
    std::unique_ptr<Vector4*[]> m_BuiltinVectors;
    std::unique_ptr<Matrix4x4f*[]> m_BuiltinMatrices;
};

// ---- Declared properties (a shader's Properties block) ----
enum PropertyKind
{
    kPropertyColor = 0,
    kPropertyVector = 1,
    kPropertyFloat = 2,
    kPropertyRange = 3,
    kPropertyTexture = 4,
};

struct PropertyInfo
{
    FastPropertyName name;
    std::string description;
    int kind = kPropertyFloat;
    // Color and Vector: four values; Float: [0]; Range: value, minimum, maximum.
    float values[4] = {0, 0, 0, 0};
    std::unique_ptr<TexEnv> texEnv; // Texture: the template environment

    PropertyInfo() = default;
    PropertyInfo(const PropertyInfo& other);
};
typedef std::vector<PropertyInfo*> PropertyInfos;

void AddColorPropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description,
                          const float color[4]);
void AddVectorPropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description,
                           const float vector[4]);
void AddFloatPropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description, float value);
void AddRangePropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description, float value,
                          float minimum, float maximum);
void AddTexturePropertyInfo(PropertyInfos& list, FastPropertyName name, const std::string& description,
                            TexEnv* templateTexEnv);
// Position of the first declaration of the name, -1 when none.
int FindPropertyInfo(const PropertyInfos& list, FastPropertyName name);
void MergeGlobalPropertyInfos(PropertyInfos& destination, const PropertyInfos& source);
void DeletePropertyInfos(PropertyInfos& list);

// ---- Global sheets ----
PropertySheet* GetGlobalPropertySheet(int slot);
// Replaces the pointer; the previous sheet is not deleted.
void SetGlobalPropertySheet(int slot, PropertySheet* sheet);

// ---- Lookup through the shader being applied ----
// The parsed shader makes its current sheet the one searched first while it applies passes;
// until it does, no shader is current and property references evaluate to neutral values.
void SetCurrentShaderSheet(PropertySheet* sheet);
void ClearCurrentShader();
bool HasCurrentShader();
PropertySheet* GetCurrentShaderSheet();
// Current sheet, then global sheets 1 and 0; 0, the zero vector, the identity matrix, or the
// shared empty environment when none has the name.
float LookupFloat(int id);
const Vector4& LookupVector(int id);
const Matrix4x4f& LookupMatrix(int id);
TexEnv& LookupTexEnv(int id);
// Lookups of built-in values and of global textures since the process began: a pass whose
// set-up reads none depends on nothing the renderer changes from object to object (their
// matrices, lights, light textures, ambient).
unsigned long long GetBuiltinReadCount();
} // namespace Lumacraft
