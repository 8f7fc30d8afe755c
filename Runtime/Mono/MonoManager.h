#pragma once
// The global manager that owns the script domain and the assemblies loaded into it.
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Serialize/SerializationMacros.h"

// A time stamp: a 48-bit count of seconds split in two, and the part below one second.
struct DateTime
{
    UInt16 highSeconds = 0;
    UInt16 fraction = 0;
    UInt32 lowSeconds = 0;

    DECLARE_SERIALIZE(DateTime)

    bool operator==(const DateTime& other) const
    {
        return highSeconds == other.highSeconds && fraction == other.fraction && lowSeconds == other.lowSeconds;
    }
};

// A reference to a MonoScript asset, held as its instance ID and stored as
// "PPtr<MonoScript>".
struct MonoScriptRef
{
    SInt32 instanceID = 0;
    bool operator<(const MonoScriptRef& other) const { return instanceID < other.instanceID; }
    bool operator==(const MonoScriptRef& other) const { return instanceID == other.instanceID; }
};

class MonoScript;

// Managed classes and methods of the engine assembly and the core library that engine code
// calls or compares against, resolved once per assembly load. Null where the lookup failed.
struct CommonClassCache
{
    MonoClass* monoBehaviour;
    MonoClass* component;
    MonoClass* scriptableObject;
    MonoClass* vector2;
    MonoClass* vector3;
    MonoClass* vector4;
    MonoClass* rect;
    MonoClass* quaternion;
    MonoClass* matrix4x4;
    MonoClass* resolution;
    MonoClass* particle;
    MonoClass* color;
    MonoClass* raycastHit;
    MonoClass* animationState;
    MonoClass* refCounted;
    MonoClass* collider;
    MonoClass* camera;
    MonoClass* renderTexture;
    MonoClass* layerMask;
    MonoClass* enumClass;
    MonoClass* iEnumerator;
    MonoClass* systemUInt16;
    MonoClass* systemUInt32;
    MonoClass* systemInt16;
    MonoClass* systemInt32;
    MonoClass* systemByte;
    MonoClass* systemSingle;
    MonoClass* systemDouble;
    MonoClass* waitForSeconds;
    MonoClass* waitForFixedUpdate;
    MonoClass* waitForEndOfFrame;
    MonoClass* www;
    MonoClass* mesh;
    MonoClass* coroutine;
    MonoClass* collision;
    MonoClass* contactPoint;
    MonoClass* controllerColliderHit;
    MonoClass* controllerControllerHit;
    MonoClass* event;
    MonoClass* object;
    MonoClass* hideInInspector;
    MonoClass* serializePrivateVariables;
    MonoClass* rpc;
    MonoClass* hostData;
    MonoClass* bitStream;
    MonoClass* guiStyle;
    MonoClass* networkPlayer;
    MonoClass* networkViewID;
    MonoClass* networkMessageInfo;
    MonoClass* animationCurve;
    MonoClass* boneWeight;
    MonoMethod* invokeMember;
    MonoMethod* invokeStatic;
    MonoMethod* getRequiredComponents;
    MonoMethod* checkIsEditorScript;
    MonoMethod* extractStackTrace;
    MonoMethod* extractStringFromException;
    MonoMethod* beginGUI;
    MonoMethod* endGUI;
    MonoMethod* beginWindows;
    MonoMethod* endWindows;
    MonoClass* detailPrototype;
    MonoClass* treePrototype;
    MonoClass* treeInstance;
    MonoClass* splatPrototype;
    MonoClass* renderBeforeQueues;
};
static_assert(sizeof(CommonClassCache) == 66 * sizeof(void*), "one handle per cached class or method");

class MonoManager : public GlobalGameManager, public ScriptAssemblies
{
    DECLARE_OBJECT_CLASS(MonoManager, GlobalGameManager, 116)
    DECLARE_OBJECT_SERIALIZE()
public:
    MonoManager();
    ~MonoManager() override;

    // After reading "mainData": loads the engine assembly and the game's assemblies into a
    // fresh script domain.
    void OnAfterLoad(int mode) override;

    // 0 when every requested assembly loaded, else the mask of those that did not; -1 when
    // no script domain could be created or the engine assembly is missing.
    SInt32 ReloadAssemblies(UInt32 mask);

    // ---- Class tables, rebuilt by every assembly load ----

    // Maps every registered class ID to its nearest managed class in the engine image (all
    // null without an image) and publishes the vtables for wrapping.
    void BuildClassIDTable(MonoImage* engineImage);
    // The managed class of a registered class ID; null before the first load or when none.
    MonoClass* GetClassForClassID(int classID) const;
    MonoVTable* GetVTableForClassID(int classID) const;

    void CacheCommonClasses();
    const CommonClassCache& GetCommonClasses() const { return m_CommonClasses; }
    // The class in namespace ZorvaEngine of the loaded images; an error when missing.
    MonoClass* GetCommonClass(const char* className);
    MonoMethod* GetCommonMethod(const char* className, const char* methodName);

    // The first class of that name in the loaded images (index order; custom assemblies
    // are not searched).
    MonoClass* FindClassInAssemblies(const char* className, const char* nameSpace) const;
    // A new object of that class without running its constructor; null when no such class.
    MonoObject* InstantiateClass(const char* className, const char* nameSpace) const;
    MonoClass* FindScriptClass(const char* className, const char* nameSpace, const std::string& identifier) const;
    // The assembly of that identifier was asked for and did not load (already reported
    // once, with its name): its scripts have no class to find.
    bool IsAssemblyMissing(const std::string& identifier) const;

    // Script assets by managed class or class name; entries of scripts that no longer
    // exist are dropped (and the manager marked changed).
    MonoScript* FindScriptForClass(MonoClass* klass);
    MonoScript* FindScriptByClassName(const std::string& className);

    bool GetHasCompileErrors() const { return m_HasCompileErrors; }
    void SetHasCompileErrors(bool value) { m_HasCompileErrors = value; }
    const DateTime& GetEngineDllModDate() const { return m_EngineDllModDate; }
    void SetEngineDllModDate(const DateTime& date) { m_EngineDllModDate = date; }
    std::set<MonoScriptRef>& GetScripts() { return m_Scripts; }

private:
    std::vector<MonoClass*> m_ClassIDToClass;
    std::vector<MonoVTable*> m_ClassIDToVTable;
    CommonClassCache m_CommonClasses;

    DateTime m_EngineDllModDate;
    // Instance IDs of every script asset of the game.
    std::set<MonoScriptRef> m_Scripts;
    bool m_HasCompileErrors;
};

// The managed class standing for an engine class ID: its own managed twin, else that of its
// nearest base that has one, ending at ZorvaEngine.Object; null when none is a subclass of
// objectClass.
MonoClass* FindManagedClassForClassID(int classID, MonoImage* image, MonoClass* objectClass, const char* nameSpace);

MonoManager& GetMonoManager();
MonoManager* GetMonoManagerPtr();
