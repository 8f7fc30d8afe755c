// Handlers of ZorvaEngine.Resources, ResourceFile and AssetUtility (the BaseClass binding
// file): assets by name from the game's resources, a resource file or the built-in
// resources, objects of a data file by position, and new empty engine objects.
// Declarations and registration are generated from Runtime/Export/InternalCalls.txt.
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{

bool WrapperIsOf(MonoObject* wrapper, MonoClass* klass)
{
    return wrapper != nullptr && klass != nullptr && mono_class_is_subclass_of(mono_object_get_class(wrapper), klass, false);
}

// Case-insensitively, the name begins with the folder as whole path components.
bool IsPathInsideFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return true;
    if (name.size() < folder.size() || ToLowerString(name.substr(0, folder.size())) != folder)
        return false;
    return name.size() == folder.size() || name[folder.size()] == '/';
}

// The first entry of the range whose object (or, for a game object, a component of it) is of
// the class; null when none.
MonoObject* LoadFirstOfType(ResourceRange range, MonoClass* klass, MonoReflectionType* type)
{
    for (ResourceContainer::const_iterator it = range.first; it != range.second; ++it)
    {
        if (it->second.GetInstanceID() == 0)
            continue;
        Object* object = InstanceIDToObject(it->second.GetInstanceID());
        if (object == nullptr)
            continue;
        MonoObject* wrapper = ObjectToManaged(object);
        if (WrapperIsOf(wrapper, klass))
            return wrapper;
        if (GameObject* gameObject = dynamic_object_cast<GameObject>(object))
            if (Component* component = GetComponentOfTypeForScript(*gameObject, type))
                return ObjectToManaged(component);
    }
    return nullptr;
}

// The objects under the folder of the class, each game object followed by its component of
// the class; instance IDs in visiting order (0 for a component that could not be resolved).
std::vector<SInt32> CollectAllOfType(ResourceRange range, const std::string& folder, MonoClass* klass,
                                     MonoReflectionType* type)
{
    std::vector<SInt32> collected;
    for (ResourceContainer::const_iterator it = range.first; it != range.second; ++it)
    {
        if (!IsPathInsideFolder(folder, it->first) || it->second.GetInstanceID() == 0)
            continue;
        Object* object = InstanceIDToObject(it->second.GetInstanceID());
        if (object == nullptr)
            continue;
        if (WrapperIsOf(ObjectToManaged(object), klass))
            collected.push_back(object->GetInstanceID());
        if (GameObject* gameObject = dynamic_object_cast<GameObject>(object))
            if (Component* component = GetComponentOfTypeForScript(*gameObject, type))
                collected.push_back(ObjectToManaged(component) != nullptr ? component->GetInstanceID() : 0);
    }
    return collected;
}

MonoClass* ObjectArrayClass()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetCommonClasses().object : nullptr;
}

// Element class Object whatever was asked for; a collected 0 becomes a null element.
MonoArray* MakeObjectArray(const std::vector<SInt32>& ids)
{
    MonoClass* elementClass = ObjectArrayClass();
    if (elementClass == nullptr)
        return nullptr;
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, ids.size());
    for (size_t i = 0; i < ids.size(); i++)
        mono_array_setref(array, i, ids[i] != 0 ? InstanceIDToManaged(ids[i]) : nullptr);
    return array;
}

ResourceFile* ResolveResourceFile(MonoObject* self)
{
    return ResolveWrapperAs<ResourceFile>(self);
}
} // namespace

// ---- ZorvaEngine.Resources ----

MonoObject* Resources_Load(MonoString* path, MonoReflectionType* type)
{
    if (type == nullptr)
        RaiseNullExceptionWithMessage("");
    ResourceManager* resources = GetResourceManagerPtr();
    if (resources == nullptr)
        return nullptr;
    MonoClass* klass = ManagedTypeToClass(type);
    return LoadFirstOfType(resources->FindResourcesNamed(ToLowerString(ManagedStringToString(path))), klass, type);
}

MonoArray* Resources_LoadAll(MonoString* path, MonoReflectionType* type)
{
    if (type == nullptr)
        RaiseNullExceptionWithMessage("");
    MonoClass* klass = ManagedTypeToClass(type);
    ResourceManager* resources = GetResourceManagerPtr();
    if (resources == nullptr)
        return MakeObjectArray({});
    return MakeObjectArray(
        CollectAllOfType(resources->GetAllResources(), ToLowerString(ManagedStringToString(path)), klass, type));
}

namespace
{
// The built-in object of that name and type (loaded with those hide flags on first use), as
// the script's type or one derived from it; null otherwise.
MonoObject* GetBuiltinResourceForScript(MonoReflectionType* type, MonoString* path, int hideFlags)
{
    MonoClass* klass = ManagedTypeToClass(type);
    if (klass == nullptr)
        return nullptr;
    Object* object = GetBuiltinResources().GetResource(GetClassIDForScriptingClass(klass), ManagedStringToString(path),
                                                       hideFlags);
    MonoObject* wrapper = ObjectToManaged(object);
    return WrapperIsOf(wrapper, klass) ? wrapper : nullptr;
}
} // namespace

MonoObject* Resources_GetBuiltinResource(MonoReflectionType* type, MonoString* path, int flags)
{
    return GetBuiltinResourceForScript(type, path, flags);
}

// ---- ZorvaEngine.ResourceFile ----

MonoObject* ResourceFile_Load(MonoObject* self, MonoString* path, MonoReflectionType* type)
{
    if (type == nullptr)
        RaiseNullExceptionWithMessage("");
    ResourceFile* file = ResolveResourceFile(self);
    MonoClass* klass = ManagedTypeToClass(type);
    return LoadFirstOfType(file->FindResourcesNamed(ToLowerString(ManagedStringToString(path))), klass, type);
}

MonoArray* ResourceFile_LoadAll(MonoObject* self, MonoString* path, MonoReflectionType* type)
{
    if (type == nullptr)
        RaiseNullExceptionWithMessage("");
    ResourceFile* file = ResolveResourceFile(self);
    MonoClass* klass = ManagedTypeToClass(type);
    return MakeObjectArray(
        CollectAllOfType(file->GetAllResources(), ToLowerString(ManagedStringToString(path)), klass, type));
}

// ---- ZorvaEngine.AssetUtility ----

MonoObject* AssetUtility_CreateEngineObject(MonoString* className)
{
    const int classID = Object::LookupClassIDByNameString(ManagedStringToString(className));
    if (classID < 0)
        return nullptr;
    Object* object = Object::CreateInstanceOfClass(classID, 0);
    if (object == nullptr)
        return nullptr;
    object->ResetToDefaults();
    return ObjectToManaged(object);
}

namespace
{
// Scripts name data files relative to the data folder; one that leads out of it is refused
// with an error on every call.
bool IsScriptDataFilePathAllowed(const std::string& path)
{
    if (GetPersistentManager().IsInsideDataFolder(path))
        return true;
    PersistentManager::ReportOutsideDataFolder(path);
    return false;
}
} // namespace

MonoObject* AssetUtility_LoadWithPathAndFileID(MonoString* path, int index)
{
    const std::string name = ManagedStringToString(path);
    if (!IsScriptDataFilePathAllowed(name))
        return nullptr;
    std::set<SInt32> ids;
    GetPersistentManager().CollectInstanceIDsOfFile(name, ids);
    if (index < 0 || (size_t)index >= ids.size())
        return nullptr;
    std::set<SInt32>::const_iterator it = ids.begin();
    std::advance(it, index);
    return ObjectToManaged(ResolveInstanceID(*it));
}

int AssetUtility_GetObjectCountAtPath(MonoString* path)
{
    const std::string name = ManagedStringToString(path);
    if (!IsScriptDataFilePathAllowed(name))
        return 0;
    return GetPersistentManager().CountObjectsInFile(name);
}

void AssetUtility_CreateAsset(MonoObject*, MonoString*)
{
    ReportLogEntry("SaveAsset is not supported in the player!", 0, kBaseClassFile, 0, kLogError);
}

void AssetUtility_AddAssetToSameFile(MonoObject*, MonoObject*)
{
    ReportLogEntry("AddAssetToSameFile is not supported in the player!", 0, kBaseClassFile, 0, kLogError);
}

void AssetUtility_SaveAsset(MonoObject*)
{
    ReportLogEntry("SaveAsset is not supported in the player!", 0, kBaseClassFile, 0, kLogError);
}
