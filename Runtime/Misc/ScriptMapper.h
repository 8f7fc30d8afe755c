#pragma once
// The global manager that maps names to assets: shaders by shader name (with the old names
// of renamed shaders), text scripts and shader include files by name.
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

class TextAsset;

// A reference to an object of one class, held as its instance ID and stored as
// "PPtr<Class>". Ordered by instance ID as a signed number.
template <int ObjectClassID> struct NameMapObjectRef
{
    SInt32 instanceID = 0;
    bool operator<(const NameMapObjectRef& other) const { return instanceID < other.instanceID; }
    bool operator==(const NameMapObjectRef& other) const { return instanceID == other.instanceID; }
};

// Names of the objects of one class: the stored table from object to name(s) and its
// reverse, kept in step. Where an object may carry several names the first table is a
// multimap.
template <int ObjectClassID, bool MultipleNamesPerObject> class NameToObjectMap
{
public:
    typedef NameMapObjectRef<ObjectClassID> ObjectRef;
    typedef std::conditional_t<MultipleNamesPerObject, std::multimap<ObjectRef, std::string>,
                               std::map<ObjectRef, std::string>>
        ObjectToName;
    // Byte-wise name order; equal names keep their insertion order.
    typedef std::multimap<std::string, ObjectRef> NameToObject;

    static const char* GetTypeString() { return "NameToObjectMap"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void SetOwner(Object* owner) { m_Owner = owner; }

    void Add(SInt32 instanceID, const std::string& name);
    void Remove(SInt32 instanceID);
    // The instance IDs registered under the name, in table order.
    std::vector<SInt32> FindAll(const std::string& name) const;
    // The names the object is registered under, in table order.
    std::vector<std::string> NamesOf(SInt32 instanceID) const;
    // Rebuilds the name table from the stored table.
    void RebuildNameTable();

    const ObjectToName& GetObjectToName() const { return m_ObjectToName; }
    const NameToObject& GetNameToObject() const { return m_NameToObject; }

private:
    void MarkOwnerDirty()
    {
        if (m_Owner != nullptr)
            m_Owner->SetDirty();
    }

    ObjectToName m_ObjectToName;
    NameToObject m_NameToObject;
    Object* m_Owner = nullptr;
};

class ScriptMapper : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(ScriptMapper, GlobalGameManager, 94)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef NameToObjectMap<ClassID_Shader, false> ShaderMap;
    typedef NameToObjectMap<ClassID_TextAsset, false> TextScriptMap;
    typedef NameToObjectMap<ClassID_TextAsset, true> ShaderIncludeMap;

    ScriptMapper();

    // The shader registered under the name (loaded from its file when needed), else the
    // one its current name gives when the name is an old shader name; null when none.
    // Shaders are text assets of class Shader.
    TextAsset* FindShader(const std::string& name);
    // Registers a shader under the name it declares, replacing its earlier registration.
    void AddShader(TextAsset* shader);
    // Removes every registration of a shader (null counts as instance ID 0).
    void RemoveShader(Object* shader);
    // For each name the shader is registered under, the instance ID of the shader the name
    // resolves to now.
    void CollectShadersForNames(Object* shader, std::vector<SInt32>& instanceIDs);

    const ShaderMap& GetShaders() const { return m_Shaders; }
    const TextScriptMap& GetTextScripts() const { return m_TextScripts; }
    const ShaderIncludeMap& GetShaderIncludes() const { return m_ShaderIncludes; }

private:
    // Resolves a name in the shader table: an ordinary shader of that name wins over a
    // hidden (built-in) one.
    TextAsset* ResolveShaderName(const std::string& name) const;

    ShaderMap m_Shaders;
    TextScriptMap m_TextScripts;
    ShaderIncludeMap m_ShaderIncludes;
};

ScriptMapper& GetScriptMapper();
// Null when the manager is gone (shader destructors may run after it).
ScriptMapper* GetScriptMapperPtr();

// The current name of a renamed shader, null when the name is not an old shader name.
const char* FindCurrentShaderName(const std::string& oldName);
