/*
 * Keeps the tables that map names to shaders, text scripts and shader includes, and finds shaders
 * through them. Each NameToObjectMap stores object-to-name entries and derives the reverse table
 * from them, after a load as well as on each change. FindShader looks a name up in the reverse
 * table, resolves the IDs to live objects and, failing that, tries once more with the current name
 * of a renamed shader. Changes mark the owning ScriptMapper dirty, which works because its
 * constructor registers it as owner.
 */
#include "Runtime/Misc/ScriptMapper.h"

#include <cstring>

#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

template <int ObjectClassID> struct SerializeTraits<NameMapObjectRef<ObjectClassID>>
{
    static const char* GetTypeString(const NameMapObjectRef<ObjectClassID>* = nullptr)
    {
        // Without this check any other class would silently be stored as a text asset reference.
        static_assert(ObjectClassID == ClassID_Shader || ObjectClassID == ClassID_TextAsset,
                      "name maps hold shaders or text assets");
        return ObjectClassID == ClassID_Shader ? "PPtr<Shader>" : "PPtr<TextAsset>";
    }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 8;
    template <class TransferFunction>
    static void Transfer(NameMapObjectRef<ObjectClassID>& data, TransferFunction& transfer)
    {
        // Reading starts from 0, not from the old ID. The result is copied back only when reading
        // or remapping, so writing leaves the reference untouched.
        SInt32 instanceID = transfer.IsReading() ? 0 : data.instanceID;
        transfer.TransferPPtrInstanceID(instanceID);
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
            data.instanceID = instanceID;
    }
};

// ---- NameToObjectMap ----

template <int ObjectClassID, bool Multiple>
template <class TransferFunction>
void NameToObjectMap<ObjectClassID, Multiple>::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Reference collection sees every object; the table itself stays as it is.
        ObjectToName copy = m_ObjectToName;
        transfer.Transfer(copy, "m_ObjectToName");
    }
    else
    {
        TRANSFER(m_ObjectToName);
    }
    // Only the object-to-name table is stored, so the reverse table must be rebuilt or it would
    // still describe the state before the read.
    if (transfer.IsReading())
        RebuildNameTable();
}

// Where an object has a single name, its ID must be removed first: insert keeps an existing entry.
// Adding 7 as "A" and then as "B" would store only "A" while both names find 7, and "B" would
// vanish at the next rebuild.
template <int ObjectClassID, bool Multiple>
void NameToObjectMap<ObjectClassID, Multiple>::Add(SInt32 instanceID, const std::string& name)
{
    ObjectRef ref;
    ref.instanceID = instanceID;
    m_ObjectToName.insert(std::make_pair(ref, name));
    m_NameToObject.insert(std::make_pair(name, ref));
    MarkOwnerDirty();
}

template <int ObjectClassID, bool Multiple> void NameToObjectMap<ObjectClassID, Multiple>::Remove(SInt32 instanceID)
{
    // This table is ordered by name, so finding an ID means scanning all of it. Every entry of the
    // ID goes, and the owner is marked dirty even if there was none.
    for (auto it = m_NameToObject.begin(); it != m_NameToObject.end();)
    {
        if (it->second.instanceID == instanceID)
            it = m_NameToObject.erase(it);
        else
            ++it;
    }
    ObjectRef ref;
    ref.instanceID = instanceID;
    m_ObjectToName.erase(ref);
    MarkOwnerDirty();
}

// Equal names come back in the order they were added, but after a rebuild in instance ID order.
// ResolveShaderName depends on this order when several shaders share a name.
template <int ObjectClassID, bool Multiple>
std::vector<SInt32> NameToObjectMap<ObjectClassID, Multiple>::FindAll(const std::string& name) const
{
    std::vector<SInt32> result;
    auto range = m_NameToObject.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        result.push_back(it->second.instanceID);
    return result;
}

template <int ObjectClassID, bool Multiple>
std::vector<std::string> NameToObjectMap<ObjectClassID, Multiple>::NamesOf(SInt32 instanceID) const
{
    std::vector<std::string> names;
    ObjectRef ref;
    ref.instanceID = instanceID;
    auto range = m_ObjectToName.equal_range(ref);
    for (auto it = range.first; it != range.second; ++it)
        names.push_back(it->second);
    return names;
}

template <int ObjectClassID, bool Multiple> void NameToObjectMap<ObjectClassID, Multiple>::RebuildNameTable()
{
    m_NameToObject.clear();
    for (const auto& entry : m_ObjectToName)
        m_NameToObject.insert(std::make_pair(entry.second, entry.first));
}

// The member definitions are in this source file, so each kind of map used elsewhere needs its
// instantiation here.
template class NameToObjectMap<ClassID_Shader, false>;
template class NameToObjectMap<ClassID_TextAsset, false>;
template class NameToObjectMap<ClassID_TextAsset, true>;

// ---- ScriptMapper ----

IMPLEMENT_CLASS(ScriptMapper)
IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

template <class TransferFunction> void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Shaders);
    TRANSFER(m_TextScripts);
    TRANSFER(m_ShaderIncludes);
}

namespace
{
// Shaders that were renamed: old name (a leading blank is part of some) to current name, in
// search order.
const struct
{
    const char* oldName;
    const char* currentName;
} kShaderRenames[] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Lightmapped/Bumped Specular"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Diffuse Fast"},
    {" Decal", "Decal"},
};

// Hide flags 1, 4 and 8 together mark a built-in shader.
const int kBuiltinShaderHideFlags = 13;

// Null for ID 0, for an object that cannot be resolved and for one that is not a shader; the class
// test is what makes the cast below valid.
TextAsset* ResolveShaderInstanceID(SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = ResolveInstanceID(instanceID);
    if (object == nullptr || !object->IsDerivedFrom(ClassID_Shader))
        return nullptr;
    // Every shader is a text asset.
    return static_cast<TextAsset*>(object);
}

SInt32 InstanceIDOf(Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}
} // namespace

// Compares whole names, leading blank included: " Glossy" gives "Specular", while "Glossy" gives
// null.
const char* FindCurrentShaderName(const std::string& oldName)
{
    for (const auto& rename : kShaderRenames)
        if (oldName == rename.oldName)
            return rename.currentName;
    return nullptr;
}

ScriptMapper::ScriptMapper()
{
    // Without an owner the maps would still work, but their changes would not mark the manager
    // dirty.
    m_Shaders.SetOwner(this);
    m_TextScripts.SetOwner(this);
    m_ShaderIncludes.SetOwner(this);
}

TextAsset* ScriptMapper::ResolveShaderName(const std::string& name) const
{
    TextAsset* candidate = nullptr;
    for (SInt32 instanceID : m_Shaders.FindAll(name))
    {
        TextAsset* shader = ResolveShaderInstanceID(instanceID);
        if (shader == nullptr)
            continue;
        // All three bits must be set: flags 9 give 9 & 13 = 9, an ordinary shader, while flags 29
        // give 13, a built-in one.
        const bool builtin = (shader->GetHideFlags() & kBuiltinShaderHideFlags) == kBuiltinShaderHideFlags;
        // The last ordinary shader wins, and among built-in ones the first. For built-in 5,
        // ordinary 9 and ordinary 12, in that order, the result is 12.
        if (!builtin || candidate == nullptr)
            candidate = shader;
    }
    return candidate;
}

TextAsset* ScriptMapper::FindShader(const std::string& name)
{
    // The name is tried as given first, so a shader registered under an old name is preferred to
    // the renamed one.
    if (TextAsset* shader = ResolveShaderName(name))
        return shader;
    const char* currentName = FindCurrentShaderName(name);
    if (currentName == nullptr)
        return nullptr;
    return ResolveShaderName(currentName);
}

// Removing first keeps both tables in step. The name is copied into the table, so a shader whose
// declared name changes has to be added again. Null only clears the entries of ID 0.
void ScriptMapper::AddShader(TextAsset* shader)
{
    RemoveShader(shader);
    if (shader == nullptr)
        return;
    m_Shaders.Add(shader->GetInstanceID(), shader->GetScriptClassName());
}

void ScriptMapper::RemoveShader(Object* shader)
{
    m_Shaders.Remove(InstanceIDOf(shader));
}

// Appends to the vector without clearing it. The ID found can belong to another shader, as when an
// ordinary shader shares the name of the built-in one passed in.
void ScriptMapper::CollectShadersForNames(Object* shader, std::vector<SInt32>& instanceIDs)
{
    for (const std::string& name : m_Shaders.NamesOf(InstanceIDOf(shader)))
        if (TextAsset* found = ResolveShaderName(name))
            instanceIDs.push_back(found->GetInstanceID());
}

// Dereferences the slot unchecked, so it may be called only while the manager is bound;
// GetScriptMapperPtr is for callers that can run without it.
ScriptMapper& GetScriptMapper()
{
    return *static_cast<ScriptMapper*>(GetManagerByIndex(ManagerTable::kScriptMapper));
}

ScriptMapper* GetScriptMapperPtr()
{
    return static_cast<ScriptMapper*>(GetManagerByIndexIfPresent(ManagerTable::kScriptMapper));
}
