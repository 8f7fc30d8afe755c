#pragma once
// Assets reached by name: the game's named resources (ResourceManager, ResourceFile) and
// the engine's built-in resources, found by class and name in the built-in resource file.
#include <map>
#include <set>
#include <string>
#include <vector>
#include <string>
#include <utility>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Utilities/Seam.h"

// Lower-case path name -> object. Equal keys keep the order in which they were inserted.
typedef std::multimap<std::string, PPtr<Object>> ResourceContainer;
typedef std::pair<ResourceContainer::const_iterator, ResourceContainer::const_iterator> ResourceRange;

class ResourceManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(ResourceManager, GlobalGameManager, 147)
    DECLARE_OBJECT_SERIALIZE()
public:
    ResourceManager() = default;

    // The entries whose key equals the name in lower case, in container order.
    ResourceRange FindResourcesNamed(const std::string& name) const;
    ResourceRange GetAllResources() const { return ResourceRange(m_Container.begin(), m_Container.end()); }
    ResourceContainer& GetContainer() { return m_Container; }

private:
    ResourceContainer m_Container;
};

class ResourceFile : public NamedObject
{
    DECLARE_OBJECT_CLASS(ResourceFile, NamedObject, 142)
    DECLARE_OBJECT_SERIALIZE()
public:
    ResourceFile() = default;

    ResourceRange FindResourcesNamed(const std::string& name) const;
    ResourceRange GetAllResources() const { return ResourceRange(m_Container.begin(), m_Container.end()); }
    ResourceContainer& GetContainer() { return m_Container; }

private:
    ResourceContainer m_Container;
};

ResourceManager& GetResourceManager();
ResourceManager* GetResourceManagerPtr();

// The engine's built-in resources by name: each name maps to the class and the path ID
// ("file ID") of an object in the built-in resource file. One registry per process.
class BuiltinResources
{
public:
    struct Resource
    {
        SInt32 classID;
        SInt32 fileID;
    };

    // Reports a file ID registered twice and registers it all the same.
    void RegisterResource(SInt32 fileID, const char* name, const char* className);
    // The first entry of exactly this name whose class derives from classID and whose
    // object can be had; it gets the hide flags. Null when none; an entry of the right
    // class whose object cannot be read is reported.
    Object* GetResource(int classID, const std::string& name, int hideFlags);
    template <class T> T* GetResource(const std::string& name, int hideFlags)
    {
        return static_cast<T*>(GetResource(T::kClassID, name, hideFlags));
    }

    // Names of the registered resources whose class derives from classID, in name order.
    std::vector<std::string> GetResourceNames(int classID) const;

    void Clear();

private:
    std::multimap<std::string, Resource> m_Resources;
    std::set<SInt32> m_RegisteredFileIDs;
};

BuiltinResources& GetBuiltinResources();

// One row of the built-in resource table: what the built-in resource file holds at a path ID.
struct BuiltinResourceEntry
{
    SInt32 fileID;
    const char* name;
    const char* className;
};
// The whole table, in registration order (the resource builder writes from it).
const BuiltinResourceEntry* GetBuiltinResourceTable(int& count);

// The built-in resource table (with graphics start-up).
void RegisterBuiltinResources(BuiltinResources& resources);
// The two built-in scripts, "Terrain" at 12000 and "GUISkin" at 12001 (after graphics start-up,
// before the global managers are loaded).
void RegisterExtraBuiltinResources(BuiltinResources& resources);
// Creates an in-memory script asset and places it in the built-in resource file at fileID
// (through the persistent manager, when there is one), so that stored references to that
// path ID resolve to it without reading the file.
// Returns the script, or null when no script asset class can be created.
Object* RegisterBuiltinScript(BuiltinResources& resources, SInt32 fileID, const char* className,
                              const char* assemblyIdentifier, bool isEditorScript);

// The script asset class lives above this library: the composition root hands its initializer
// over. Until then no built-in script can be made.
#define ZORVA_BUILTIN_SCRIPT_SERVICES(ENTRY)                                                           \
    /* Fills a script asset made through the class registry: empty script text, the class name */ \
    /* (also its path name), the assembly identifier and the editor flag; false when it cannot. */ \
    ENTRY(bool, initializeBuiltinScript,                                                            \
          (Object* script, const std::string& className, const std::string& assemblyIdentifier,    \
           bool isEditorScript))

struct BuiltinScriptServices
{
    ZORVA_BUILTIN_SCRIPT_SERVICES(ZORVA_SEAM_FIELD)
};
const BuiltinScriptServices& GetBuiltinScriptServices();
BuiltinScriptServices GetDefaultBuiltinScriptServices();
ZORVA_SEAM_DECLARE(BuiltinScriptServices)
