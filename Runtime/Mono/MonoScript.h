#pragma once
// The asset that stands for one script class of the game: which managed class a behaviour
// or scriptable object is made of, its classification, and the method cache through which
// the per-frame callers and the message dispatch reach the script's callbacks by slot.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/Seam.h"

class MonoManager;
typedef struct _MonoArray MonoArray;

// Classification of a script class.
enum ScriptType
{
    kScriptTypeUnresolved = -1,
    kScriptTypeBehaviour = 0,           // derives from MonoBehaviour: usable as a component
    kScriptTypeScriptableObject = 1,    // derives from ScriptableObject
    kScriptTypeUnusableClass = 2,       // neither, or an editor script that is not a scriptable object
    kScriptTypeEditorScriptableObject = 3,
    kScriptTypeClassNotFound = 4,
};

// The fixed callback slots of the method cache; the engine messages follow from
// kScriptMessageSlotBase on (slot kScriptMessageSlotBase + message ID).
enum ScriptMethodSlot
{
    kSlotUpdate = 0,
    kSlotLateUpdate,
    kSlotFixedUpdate,
    kSlotAwake,
    kSlotStart,             // a plain Start only
    kSlotMain,              // a plain Main only
    kSlotRenderObject,
    kSlotPreRender,
    kSlotPostRender,
    kSlotOnEnable,
    kSlotOnDisable,
    kSlotStartCoroutine,    // Start, coroutine or not
    kSlotMainCoroutine,     // Main, coroutine or not
    kSlotRenderImage,
    kSlotDrawGizmos,
    kSlotSceneGUI,
    kSlotOnGUI,
    kSlotValidate,
    kSlotSerializeNetworkView,
    kSlotNetworkInstantiate,
    kScriptMessageSlotBase = 20,
};

typedef std::vector<MonoMethod*> ScriptMethodCache;
// Every instance method of the class and its bases by name, compared byte-wise.
typedef std::map<std::string, MonoMethod*, std::less<>> ScriptMethodMap;

class MonoScript : public TextAsset
{
    DECLARE_OBJECT_CLASS(MonoScript, TextAsset, 115)
    DECLARE_OBJECT_SERIALIZE()
public:
    MonoScript();
    ~MonoScript() override;

    // Stores the text and the class description and marks the script changed. Resolving
    // the class is left to OnAfterLoad, which the caller runs afterwards.
    void Init(const std::string& scriptText, const std::string& className, const std::string& assemblyIdentifier,
              bool isEditorScript);

    // Resolves the class in the script manager's assemblies and builds the cache.
    void OnAfterLoad(int mode) override;

    // Classifies the class (null allowed), fills the method map and the cache. True when
    // the class is usable; a signature problem leaves its slot empty and is not a failure.
    // The manager may be null (no script runtime): the class is then not found.
    bool BuildMethodCache(MonoClass* scriptClass, MonoManager* manager);

    std::string GetNameSpace() const;
    std::string GetScriptClassName() const override { return m_ClassName; }
    const std::string& GetAssemblyIdentifier() const { return m_AssemblyIdentifier; }
    bool IsEditorScript() const { return m_IsEditorScript; }

    MonoClass* GetClass() const { return m_ScriptClass; }
    ScriptType GetScriptType() const { return m_ScriptType; }
    const ScriptMethodCache& GetMethodCache() const { return m_MethodCache; }
    const ScriptMethodMap& GetMethodMap() const { return m_MethodMap; }
    // Null when no class is resolved or the class has no instance method of that name.
    MonoMethod* FindMethod(const char* name) const;

private:
    void CollectMethods(MonoClass* klass, MonoClass* monoBehaviourClass);

    MonoClass* m_ScriptClass;
    ScriptMethodCache m_MethodCache;
    ScriptMethodMap m_MethodMap;
    std::string m_ClassName;
    std::string m_AssemblyIdentifier;
    ScriptType m_ScriptType;
    bool m_IsEditorScript;
};

// The namespaces of the two special assembly identifiers.
#define kEngineAssemblyIdentifier "Zorva Engine Special"
#define kEditorAssemblyIdentifier "Zorva Editor Special"

// What the script runtime tells networking, above it, as it reads a script class; the
// composition root fills it before any script is read.
#define ZORVA_SCRIPT_RPC_REGISTRY(ENTRY)                                                    \
    /* Called with the name of every script method that carries the RPC attribute. */ \
    ENTRY(void, registerRPCName, (const char* methodName))

struct ScriptRPCRegistry
{
    ZORVA_SCRIPT_RPC_REGISTRY(ZORVA_SEAM_FIELD)
};
const ScriptRPCRegistry& GetScriptRPCRegistry();
ScriptRPCRegistry GetDefaultScriptRPCRegistry();
ZORVA_SEAM_DECLARE(ScriptRPCRegistry)

// A script asset made through the class registry for a built-in script: empty text, the
// class name (also its path name), the assembly identifier and the editor flag. False when
// the object is no script asset.
bool InitBuiltinScript(Object* object, const std::string& className, const std::string& assemblyIdentifier,
                       bool isEditorScript);

// The engine class ID of a managed class (its own or its nearest engine base's), -1 when it
// has none. Scriptable objects are stored as MonoBehaviour objects.
int GetClassIDForScriptingClass(MonoClass* klass);

// Runs the parameterless constructor that the object's own class declares, if any. The
// exception it raised, or null, comes back through exception.
void InvokeDefaultConstructor(MonoObject* object, MonoException** exception);

// Zero-filled arrays of rank 2 and 3 in the current domain, dimensions in argument order.
MonoArray* CreateManagedArray2D(int length0, int length1, MonoClass* elementClass);
MonoArray* CreateManagedArray3D(int length0, int length1, int length2, MonoClass* elementClass);
// A one-dimensional array of count elements holding a byte copy of the source (elements
// of a value type). A null source or a count below 1 gives an empty array.
MonoArray* CreateManagedArrayFromBuffer(const void* source, int count, MonoClass* elementClass);
MonoArray* CreateManagedArrayFromStridedBuffer(const void* source, int count, MonoClass* elementClass,
                                               size_t strideInBytes);
