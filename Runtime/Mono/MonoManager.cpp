/*
 * Connects engine class IDs and script assets with the managed classes of the loaded assemblies.
 * After the manager's data is read, OnAfterLoad names the engine assembly and ReloadAssemblies
 * loads the domain, rebuilds the class tables, refills the cache of common handles and rebinds the
 * loaded scripts, in that order. Class and vtable handles belong to one domain, so each reload
 * replaces them. The vtable table is also published as a raw pointer into a member vector, which
 * must be published again on a rebuild and withdrawn on destruction. Script searches prune dead
 * entries from m_Scripts as they go.
 */
#include "Runtime/Mono/MonoManager.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/NativePlugins.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"

// Stores a reference as a script pointer, though in memory it is a bare instance ID.
template <> struct SerializeTraits<MonoScriptRef>
{
    static const char* GetTypeString(const MonoScriptRef* = nullptr) { return "PPtr<MonoScript>"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 8;
    template <class TransferFunction> static void Transfer(MonoScriptRef& data, TransferFunction& transfer)
    {
        // Reading starts from 0, so a transfer that supplies nothing leaves a null reference and
        // not a stale ID.
        SInt32 instanceID = transfer.IsReading() ? 0 : data.instanceID;
        transfer.TransferPPtrInstanceID(instanceID);
        // A remap can exchange the ID although it is not a read, so the result is copied back then
        // too. A plain write leaves the reference alone.
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
            data.instanceID = instanceID;
    }
};

// The order of these lines is the stored order, with the fraction between the two halves of the
// seconds. The full count is highSeconds * 2^32 + lowSeconds: a high part of 1 and a low part of 5
// make 4294967301.
template <class TransferFunction> void DateTime::Transfer(TransferFunction& transfer)
{
    TRANSFER(highSeconds);
    TRANSFER(fraction);
    TRANSFER(lowSeconds);
}

IMPLEMENT_CLASS(MonoManager)
IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

template <class TransferFunction> void MonoManager::Transfer(TransferFunction& transfer)
{
    // The base class's data comes first, and the fields follow in stored order. Reordering them
    // would misread existing data. The custom DLL and assembly lists are inherited members.
    Super::Transfer(transfer);
    TRANSFER(m_Scripts);
    TRANSFER(m_HasCompileErrors);
    TRANSFER(m_EngineDllModDate);
    TRANSFER(m_CustomDlls);
    TRANSFER(m_AssemblyNames);
    TRANSFER(m_AssemblyIdentifiers);
}

// The cache is value-initialised, so its handles are null until the first load and can be tested
// before use.
MonoManager::MonoManager() : m_CommonClasses(), m_HasCompileErrors(false)
{
    // Scripts' native calls resolve to the bundle's plug-ins.
    if (IsMonoRuntimeStarted())
        InstallNativePluginLookup(GetPluginFolderForResourcesFolder(GetMonoResourcesFolder()));
    // Without an image this still sizes and publishes the tables, so lookups made before the first
    // load find null entries.
    BuildClassIDTable(nullptr);
}

// The published table points into a member vector that is freed after this body, so the pointer
// has to be withdrawn here.
MonoManager::~MonoManager()
{
    // Another manager may have published its table since (only one exists in the player).
    if (GetClassIDVTableTable() == m_ClassIDToVTable.data())
        SetClassIDVTableTable(nullptr, 0);
}

void MonoManager::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Set after the stored lists were read and before the load mask is requested, so the engine's
    // slot holds this path whatever the data contained.
    SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), "Zorva Engine Special");
    ReloadAssemblies(GetAssemblyMaskToLoad());
}

// A result of -1 clears the tables and the cache and stops. Any other failure, say a mask of 8, is
// recorded as fatal as well, but the tables, cache and scripts are still set up from the
// assemblies that did load.
SInt32 MonoManager::ReloadAssemblies(UInt32 mask)
{
    const SInt32 result = ScriptAssemblies::ReloadAssemblies(mask, GetInstanceID());
    // Each failed assembly was reported by name; without its scripts the game cannot go on.
    if (result != 0)
        PlayerRecordFatalLoadFailure("The game cannot go on: its script assemblies could not be loaded.");
    if (result == -1)
    {
        // The previous domain is gone: handles into it must not outlive it.
        BuildClassIDTable(nullptr);
        // Null handles make users such as the required-component query see that there is nothing
        // to call.
        m_CommonClasses = CommonClassCache();
        return -1;
    }
    // This must come before CacheCommonClasses, which takes the MonoBehaviour class from the table
    // built here.
    BuildClassIDTable(GetAssemblyImage(kEngineAssemblyIndex));
    CacheCommonClasses();

    // Every script asset binds to its class in the new domain.
    std::vector<Object*> scripts;
    Object::FindAllDerivedObjectPointers(MonoScript::kClassID, &scripts);
    for (Object* object : scripts)
    {
        MonoScript& script = *static_cast<MonoScript*>(object);
        // Kept in a local so that the character pointer passed below stays valid during the
        // lookup.
        const std::string nameSpace = script.GetNameSpace();
        MonoClass* klass = FindScriptClass(script.GetScriptClassName().c_str(), nameSpace.c_str(),
                                           script.GetAssemblyIdentifier());
        // The class is null when the script's assembly did not load or does not contain it; the
        // call is made all the same.
        script.BuildMethodCache(klass, this);
    }
    return result;
}

// Climbs from the class towards the root until a managed class of the same name turns up. If, say,
// ID 7 has no managed twin but its base 2 has one, the first pass finds nothing, the ID becomes 2,
// and the second pass returns that class.
MonoClass* FindManagedClassForClassID(int classID, MonoImage* image, MonoClass* objectClass, const char* nameSpace)
{
    if (image == nullptr || objectClass == nullptr)
        return nullptr;
    // Bounded by the class count: a damaged registry cannot loop forever.
    for (int steps = 0; classID >= 0 && steps <= Object::GetClassCount(); steps++)
    {
        const std::string& name = Object::LookupClassName(classID);
        if (!name.empty())
        {
            MonoClass* klass = mono_class_from_name(image, nameSpace, name.c_str());
            // A class that merely shares the name but does not derive from objectClass is passed
            // over, and the climb goes on.
            if (klass != nullptr && mono_class_is_subclass_of(klass, objectClass, false))
                return klass;
        }
        // ID 0 is the root. It is tested only after its own lookup, so the root's managed class
        // can still be returned.
        if (classID == 0)
            return nullptr;
        classID = Object::FindBaseClassID(classID);
    }
    return nullptr;
}

// Both tables are indexed directly by class ID and sized by the highest one. IDs 0, 2 and 116
// would give 117 slots, with the unused ones null.
void MonoManager::BuildClassIDTable(MonoImage* engineImage)
{
    std::vector<SInt32> classIDs;
    Object::FindDerivedClassIDs(0, classIDs, false);
    // Starting at -1 makes the size 0 when no class is registered.
    int highest = -1;
    for (SInt32 id : classIDs)
        highest = std::max(highest, (int)id);

    m_ClassIDToClass.assign((size_t)(highest + 1), nullptr);
    m_ClassIDToVTable.assign((size_t)(highest + 1), nullptr);
    // Published after assign, which may have moved the storage. The entries filled in below are
    // written in place, so the published pointer sees them.
    SetClassIDVTableTable(m_ClassIDToVTable.data(), m_ClassIDToVTable.size());

    if (engineImage == nullptr)
        return;
    // If this class is missing, FindManagedClassForClassID returns null each time and the tables
    // stay empty.
    MonoClass* objectClass = mono_class_from_name(engineImage, "ZorvaEngine", "Object");
    MonoDomain* domain = mono_domain_get();
    for (SInt32 id : classIDs)
    {
        // A negative ID would turn into a huge index in the casts below.
        if (id < 0)
            continue;
        MonoClass* klass = FindManagedClassForClassID(id, engineImage, objectClass, "ZorvaEngine");
        m_ClassIDToClass[(size_t)id] = klass;
        // A vtable belongs to a class within one domain, so it is created for the current domain
        // and cannot be carried over a reload.
        m_ClassIDToVTable[(size_t)id] = klass != nullptr ? mono_class_vtable(domain, klass) : nullptr;
    }
}

MonoClass* MonoManager::GetClassForClassID(int classID) const
{
    // IDs outside the table give null: with 117 slots, 116 is the last one looked up and 117 is
    // refused.
    if (classID < 0 || (size_t)classID >= m_ClassIDToClass.size())
        return nullptr;
    return m_ClassIDToClass[(size_t)classID];
}

// Follows the same bounds as GetClassForClassID. Null also means that the ID has no managed class.
MonoVTable* MonoManager::GetVTableForClassID(int classID) const
{
    if (classID < 0 || (size_t)classID >= m_ClassIDToVTable.size())
        return nullptr;
    return m_ClassIDToVTable[(size_t)classID];
}

MonoClass* MonoManager::FindClassInAssemblies(const char* className, const char* nameSpace) const
{
    for (MonoImage* image : m_AssemblyImages)
    {
        // Slots of assemblies that are not loaded hold no image.
        if (image == nullptr)
            continue;
        // Mono takes the namespace before the class name, the reverse of this method's own
        // parameters.
        if (MonoClass* klass = mono_class_from_name(image, nameSpace, className))
            return klass;
    }
    return nullptr;
}

MonoObject* MonoManager::InstantiateClass(const char* className, const char* nameSpace) const
{
    MonoClass* klass = FindClassInAssemblies(className, nameSpace);
    if (klass == nullptr)
        return nullptr;
    // The fields are zero at this point; running a constructor is left to the caller.
    return mono_object_new(mono_domain_get(), klass);
}

// A missing class is logged but does not stop the load, so callers must be ready for null.
MonoClass* MonoManager::GetCommonClass(const char* className)
{
    MonoClass* klass = FindClassInAssemblies(className, "ZorvaEngine");
    if (klass == nullptr)
    {
        const std::string message =
            FormatToString("Mono Class %s couldn't be found! This might lead to random crashes later on!", className);
        ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", 1040, kLogError);
    }
    return klass;
}

MonoMethod* MonoManager::GetCommonMethod(const char* className, const char* methodName)
{
    MonoClass* klass = FindClassInAssemblies(className, "ZorvaEngine");
    // The -1 accepts any number of parameters, so the name alone selects the method. The class is
    // looked up without GetCommonClass so that a missing class produces one message here, not two.
    MonoMethod* method = klass != nullptr ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
    if (method == nullptr)
    {
        const std::string message = FormatToString(
            "Mono Class %s and method %s couldn't be found! This might lead to random crashes later on!", className,
            methodName);
        ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", 1056, kLogError);
    }
    return method;
}

namespace
{
// Does the same lookup as GetCommonMethod but stays silent when the class or method is absent.
MonoMethod* FindOptionalEngineMethod(const MonoManager& manager, const char* className, const char* methodName)
{
    MonoClass* klass = manager.FindClassInAssemblies(className, "ZorvaEngine");
    return klass != nullptr ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
}
} // namespace

void MonoManager::CacheCommonClasses()
{
    CommonClassCache& c = m_CommonClasses;
    // Taken from the class ID table and not by name, which is why the table must already be built
    // for this domain.
    c.monoBehaviour = GetClassForClassID(ClassID_MonoBehaviour);
    c.component = GetCommonClass("Component");
    c.scriptableObject = GetCommonClass("ScriptableObject");
    c.vector2 = GetCommonClass("Vector2");
    c.vector3 = GetCommonClass("Vector3");
    c.vector4 = GetCommonClass("Vector4");
    c.rect = GetCommonClass("Rect");
    c.quaternion = GetCommonClass("Quaternion");
    c.matrix4x4 = GetCommonClass("Matrix4x4");
    c.resolution = GetCommonClass("Resolution");
    c.particle = GetCommonClass("Particle");
    c.color = GetCommonClass("Color");
    c.raycastHit = GetCommonClass("RaycastHit");
    c.animationState = GetCommonClass("AnimationState");
    c.refCounted = GetCommonClass("RefCounted");
    c.collider = GetCommonClass("Collider");
    c.camera = GetCommonClass("Camera");
    c.renderTexture = GetCommonClass("RenderTexture");
    c.layerMask = GetCommonClass("LayerMask");
    c.enumClass = mono_get_enum_class();

    // Core library classes are fetched straight from its image, because GetCommonClass searches
    // only the engine's namespace. A miss here is not logged.
    MonoImage* corlib = mono_get_corlib();
    c.iEnumerator = mono_class_from_name(corlib, "System.Collections", "IEnumerator");
    c.systemUInt16 = mono_class_from_name(corlib, "System", "UInt16");
    c.systemUInt32 = mono_class_from_name(corlib, "System", "UInt32");
    c.systemInt16 = mono_class_from_name(corlib, "System", "Int16");
    c.systemInt32 = mono_class_from_name(corlib, "System", "Int32");
    c.systemByte = mono_class_from_name(corlib, "System", "Byte");
    c.systemSingle = mono_class_from_name(corlib, "System", "Single");
    c.systemDouble = mono_class_from_name(corlib, "System", "Double");

    c.waitForSeconds = GetCommonClass("WaitForSeconds");
    c.waitForFixedUpdate = GetCommonClass("WaitForFixedUpdate");
    c.waitForEndOfFrame = GetCommonClass("WaitForEndOfFrame");
    c.www = GetCommonClass("WWW");
    c.mesh = GetCommonClass("Mesh");
    c.coroutine = GetCommonClass("Coroutine");
    c.collision = GetCommonClass("Collision");
    c.contactPoint = GetCommonClass("ContactPoint");
    c.controllerColliderHit = GetCommonClass("ControllerColliderHit");
    c.controllerControllerHit = GetCommonClass("ControllerControllerHit");
    c.event = GetCommonClass("Event");
    c.object = GetCommonClass("Object");
    c.hideInInspector = GetCommonClass("HideInInspector");
    c.serializePrivateVariables = GetCommonClass("SerializePrivateVariables");
    c.rpc = GetCommonClass("RPC");
    c.hostData = GetCommonClass("HostData");
    c.bitStream = GetCommonClass("BitStream");
    c.guiStyle = GetCommonClass("GUIStyle");
    c.networkPlayer = GetCommonClass("NetworkPlayer");
    c.networkViewID = GetCommonClass("NetworkViewID");
    c.networkMessageInfo = GetCommonClass("NetworkMessageInfo");
    c.animationCurve = GetCommonClass("AnimationCurve");
    c.boneWeight = GetCommonClass("BoneWeight");

    // These handles are called without further lookup, and a failed one stays null, so code that
    // invokes them has to check first, as the required-component query does.
    c.invokeMember = GetCommonMethod("SetupCoroutine", "InvokeMember");
    c.invokeStatic = GetCommonMethod("SetupCoroutine", "InvokeStatic");
    c.getRequiredComponents = GetCommonMethod("AttributeHelperEngine", "GetRequiredComponents");
    c.checkIsEditorScript = GetCommonMethod("AttributeHelperEngine", "CheckIsEditorScript");
    c.extractStackTrace = GetCommonMethod("StackTraceUtility", "ExtractStackTrace");
    c.extractStringFromException = GetCommonMethod("StackTraceUtility", "ExtractStringFromException");

    // The immediate-mode GUI is optional: a game without it has no such classes.
    c.beginGUI = FindOptionalEngineMethod(*this, "GUIUtility", "BeginGUI");
    c.endGUI = FindOptionalEngineMethod(*this, "GUIUtility", "EndGUI");
    c.beginWindows = FindOptionalEngineMethod(*this, "GUI", "BeginWindows");
    c.endWindows = FindOptionalEngineMethod(*this, "GUI", "EndWindows");

    c.detailPrototype = GetCommonClass("DetailPrototype");
    c.treePrototype = GetCommonClass("TreePrototype");
    c.treeInstance = GetCommonClass("TreeInstance");
    c.splatPrototype = GetCommonClass("SplatPrototype");
    c.renderBeforeQueues = GetCommonClass("RenderBeforeQueues");

    // Lets stack traces name script files relative to the project.
    if (MonoMethod* setProjectFolder = GetCommonMethod("StackTraceUtility", "SetProjectFolder"))
    {
        void* arguments[1] = {StringToManaged(GetPlayerDataFolder())};
        // Mono hands a managed exception back through this pointer, so a throwing SetProjectFolder
        // is logged and the load continues.
        MonoObject* exception = nullptr;
        mono_runtime_invoke(setProjectFolder, nullptr, arguments, &exception);
        if (exception != nullptr)
            LogManagedException(exception, nullptr);
    }
}

// Searches only the assembly with the given identifier, unlike FindClassInAssemblies, so equally
// named classes in different assemblies are kept apart.
MonoClass* MonoManager::FindScriptClass(const char* className, const char* nameSpace,
                                        const std::string& identifier) const
{
    const int index = GetAssemblyIndexForIdentifier(identifier);
    MonoImage* image = GetAssemblyImage(index);
    if (image == nullptr)
        return nullptr;
    return mono_class_from_name(image, nameSpace, className);
}

bool MonoManager::IsAssemblyMissing(const std::string& identifier) const
{
    const int index = GetAssemblyIndexForIdentifier(identifier);
    // An unknown identifier and a slot without a name both give false; only a named assembly
    // without an image counts as missing.
    return index >= 0 && !GetAssemblyName(index).empty() && GetAssemblyImage(index) == nullptr;
}

// Walks m_Scripts in instance-ID order, dropping entries whose script is gone, and returns
// the first live script the predicate accepts.
template <class Predicate> static MonoScript* FindLiveScript(MonoManager& manager, Predicate matches)
{
    std::set<MonoScriptRef>& scripts = manager.GetScripts();
    for (auto it = scripts.begin(); it != scripts.end();)
    {
        MonoScript* script = nullptr;
        if (it->instanceID != 0)
        {
            // Objects already in memory are preferred, and the script is loaded only if it is not
            // there. Searching can therefore load assets.
            Object* object = InstanceIDToObject(it->instanceID);
            if (object == nullptr)
                object = LoadObjectForInstanceID(it->instanceID);
            // An ID that now belongs to another type of object also ends up null here and is
            // dropped like a missing one.
            script = dynamic_object_cast<MonoScript>(object);
        }
        if (script == nullptr)
        {
            // The erase returns the next entry, so the loop continues without advancing the
            // iterator itself.
            it = scripts.erase(it);
            manager.SetDirty();
            continue;
        }
        // The search ends at the first match, so dead entries with higher IDs stay in the set
        // until a later search reaches them.
        if (matches(*script))
            return script;
        ++it;
    }
    return nullptr;
}

MonoScript* MonoManager::FindScriptForClass(MonoClass* klass)
{
    // Scripts without a class also report null, so searching for null would wrongly return the
    // first of them.
    if (klass == nullptr)
        return nullptr;
    return FindLiveScript(*this, [&](MonoScript& script) { return script.GetClass() == klass; });
}

// The namespace is ignored; among equal names the lowest instance ID wins.
MonoScript* MonoManager::FindScriptByClassName(const std::string& className)
{
    return FindLiveScript(*this, [&](MonoScript& script) { return script.GetScriptClassName() == className; });
}

// Dereferences the slot unchecked, so the manager must exist. Code that may run without one uses
// GetMonoManagerPtr and tests for null.
MonoManager& GetMonoManager()
{
    return *static_cast<MonoManager*>(GetManagerByIndex(ManagerTable::kMonoManager));
}

MonoManager* GetMonoManagerPtr()
{
    return static_cast<MonoManager*>(GetManagerByIndexIfPresent(ManagerTable::kMonoManager));
}
