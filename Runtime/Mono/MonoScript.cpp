/*
 * Ties a script asset to its managed class and prepares the methods the engine may call on it.
 * After loading, OnAfterLoad finds the class through the script manager and hands it to
 * BuildMethodCache, which classifies it, gathers its instance methods by name, registers the RPC
 * names and then fills a table of method pointers. A method enters that table only if its
 * signature passes the check for its slot or message; a rejected one is mostly reported and its
 * entry stays null. The free functions at the end map managed classes to engine class IDs, run
 * default constructors and build managed arrays from native data.
 */
#include "Runtime/Mono/MonoScript.h"

#include <cstring>

#include <mono/metadata/reflection.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

// Only the name of the pointer type is needed, as a message parameter type, so a declaration is
// enough.
class Collision;

IMPLEMENT_CLASS(MonoScript)
IMPLEMENT_OBJECT_SERIALIZE(MonoScript)

ScriptRPCRegistry GetDefaultScriptRPCRegistry()
{
    ScriptRPCRegistry table;
    ZORVA_SCRIPT_RPC_REGISTRY(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(ScriptRPCRegistry)

namespace
{
const char* const kMonoScriptSourceFile = "Runtime/Mono/MonoScript";
const int kScriptErrorMode = 0x804;
const int kClassNotFoundMode = 0x1004;
// Fixed slots take the indexes below the base and message N takes base + N, so both kinds share
// one table without overlapping.
const int kFixedSlotCount = kScriptMessageSlotBase;


// Slot names; 11 and 12 repeat 4 and 5 (the coroutine-capable variants).
const char* const kSlotNames[kFixedSlotCount] = {
    "Update",        "LateUpdate", "FixedUpdate",    "Awake",      "Start",       "Main",
    "OnRenderObject", "PreRender", "PostRender",     "OnEnable",   "OnDisable",   "Start",
    "Main",          "OnRenderImage", "OnDrawGizmos", "OnSceneGUI", "OnGUI",      "OnValidate",
    "OnSerializeNetworkView", "OnNetworkInstantiate",
};

// The managed classes the cache rules compare against.
struct CacheClasses
{
    MonoImage* engineImage = nullptr;
    MonoClass* monoBehaviour = nullptr;
    MonoClass* scriptableObject = nullptr;
    MonoClass* enumerator = nullptr;
    MonoClass* int32 = nullptr;
    MonoClass* renderTexture = nullptr;
    MonoClass* bitStream = nullptr;
    MonoClass* networkMessageInfo = nullptr;
    MonoClass* collision = nullptr;
    // When null, BuildMethodCache skips the search for RPC methods.
    MonoClass* rpc = nullptr;
};

// Read from the script manager's cache of the current assembly load.
CacheClasses GetCacheClasses(MonoManager* manager)
{
    CacheClasses classes;
    // Without a manager every field stays null, and BuildMethodCache then finds no usable base
    // class for the script.
    if (manager == nullptr)
        return classes;
    const CommonClassCache& common = manager->GetCommonClasses();
    classes.engineImage = manager->GetAssemblyImage(kEngineAssemblyIndex);
    classes.monoBehaviour = common.monoBehaviour;
    classes.scriptableObject = common.scriptableObject;
    classes.enumerator = common.iEnumerator;
    classes.int32 = common.systemInt32;
    classes.renderTexture = common.renderTexture;
    classes.bitStream = common.bitStream;
    classes.networkMessageInfo = common.networkMessageInfo;
    classes.collision = common.collision;
    classes.rpc = common.rpc;
    return classes;
}

// The class the engine looks a script up in: the identifier's assembly, null when the
// identifier names no loaded assembly.
MonoClass* FindScriptClass(MonoManager* manager, const std::string& className, const std::string& nameSpace,
                           const std::string& identifier)
{
    if (manager == nullptr)
        return nullptr;
    return manager->FindScriptClass(className.c_str(), nameSpace.c_str(), identifier);
}

// A null class gives an empty string, so the reports can append the result without a test.
const char* ClassNameOf(MonoClass* klass)
{
    return klass != nullptr ? mono_class_get_name(klass) : "";
}

int ParameterCount(MonoMethod* method)
{
    // A method whose signature cannot be read counts as having no parameters.
    MonoMethodSignature* signature = mono_method_signature(method);
    return signature != nullptr ? (int)mono_signature_get_param_count(signature) : 0;
}

// The declared types of a method's parameters, in order.
std::vector<MonoType*> ParameterTypes(MonoMethod* method)
{
    std::vector<MonoType*> types;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return types;
    // The iterator is the runtime's cursor: it must start as null and be passed back unchanged
    // until the call returns null.
    void* iter = nullptr;
    while (MonoType* type = mono_signature_get_params(signature, &iter))
        types.push_back(type);
    return types;
}

MonoClass* ParameterClass(MonoMethod* method, int index)
{
    const std::vector<MonoType*> types = ParameterTypes(method);
    // An index out of range gives null, which ParameterAccepts refuses.
    if (index < 0 || (size_t)index >= types.size())
        return nullptr;
    return mono_class_from_mono_type(types[(size_t)index]);
}

bool ReturnsExactly(MonoMethod* method, MonoClass* klass)
{
    if (klass == nullptr)
        return false;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return false;
    MonoType* returnType = mono_signature_get_return_type(signature);
    // Compares for identity: a method declared to return a class that implements the enumerator
    // interface does not count as a coroutine, only one declared with the interface itself.
    return returnType != nullptr && mono_class_from_mono_type(returnType) == klass;
}

// A declared parameter class accepts an expected argument class when it is System.Object
// or the expected class is it or derives from it (interfaces not considered).
bool ParameterAccepts(MonoClass* declared, MonoClass* expected)
{
    if (declared == nullptr)
        return false;
    // Tested before the expected class, so an object parameter passes even when that class is
    // null.
    if (declared == mono_get_object_class())
        return true;
    // The declared type may be wider than the argument but not narrower. With Int32 expected, int
    // and System.ValueType pass, while string fails.
    return expected != nullptr && mono_class_is_subclass_of(expected, declared, false);
}

// Checks parameter lists and logs the reason for a refusal itself, so callers only pass the result
// on. It keeps a reference to the script and must not outlive it; entries are logged against the
// script and the manager's instance ID.
class SignatureChecker
{
public:
    SignatureChecker(MonoScript& script, int identifier) : m_Script(script), m_Identifier(identifier) {}

    void Report(const std::string& message) const
    {
        ReportLogEntry(message.c_str(), 0, kMonoScriptSourceFile, 0, kScriptErrorMode, &m_Script, m_Identifier);
    }

    std::string FunctionHeader(MonoMethod* method) const
    {
        return FormatToString("Script error: %s.\n", mono_method_get_name(method));
    }

    bool CheckOneParameter(MonoMethod* method, MonoClass* expected) const
    {
        // The count comes first so that the type check below can rely on parameter 0 being there.
        if (ParameterCount(method) != 1)
        {
            Report(FunctionHeader(method) + "The function must have exactly 1 parameter.\n" +
                   "The function will be ignored.");
            return false;
        }
        if (ParameterAccepts(ParameterClass(method, 0), expected))
            return true;
        Report(FunctionHeader(method) + "The function parameter has to be of type: " + ClassNameOf(expected) + "\n" +
               "The function will be ignored.");
        return false;
    }

    bool CheckTwoParameters(MonoMethod* method, MonoClass* expected1, MonoClass* expected2) const
    {
        if (ParameterCount(method) != 2)
        {
            Report(FunctionHeader(method) + "The function must have exactly 2 parameters.\n" +
                   "The function will be ignored.");
            return false;
        }
        // Both positions must match in order; swapping the two parameters in the script fails
        // unless the types are compatible either way.
        if (ParameterAccepts(ParameterClass(method, 0), expected1) &&
            ParameterAccepts(ParameterClass(method, 1), expected2))
            return true;
        Report(FunctionHeader(method) + "The function parameters have to of type: " + ClassNameOf(expected1) +
               " and " + ClassNameOf(expected2) + "\n" + "The function will be ignored.");
        return false;
    }

    void ReportTakesParameters(const char* slotName) const
    {
        Report(std::string("Script error: ") + slotName + "() can not take parameters.");
    }

private:
    MonoScript& m_Script;
    int m_Identifier;
};

// Whether the method may fill the fixed slot; reports what disqualifies it.
bool PassesSlotRule(int slot, MonoMethod* method, const CacheClasses& classes, const SignatureChecker& checker)
{
    const char* slotName = kSlotNames[slot];
    // Slots with parameters of their own return from this switch, so neither the no-parameter rule
    // nor the coroutine rule below applies to them.
    switch (slot)
    {
    case kSlotSerializeNetworkView:
        // The message info is optional: a single parameter is checked as the bit stream alone. Any
        // other count, zero included, goes to the two-parameter check and is reported there.
        if (ParameterCount(method) == 1)
            return checker.CheckOneParameter(method, classes.bitStream);
        return checker.CheckTwoParameters(method, classes.bitStream, classes.networkMessageInfo);
    case kSlotNetworkInstantiate:
        return checker.CheckOneParameter(method, classes.networkMessageInfo);
    case kSlotRenderImage:
        return checker.CheckTwoParameters(method, classes.renderTexture, classes.renderTexture);
    case kSlotRenderObject:
    {
        // This slot takes either nothing or one int; two or more parameters are reported.
        const int count = ParameterCount(method);
        if (count == 0)
            return true;
        if (count == 1)
            return checker.CheckOneParameter(method, classes.int32);
        checker.ReportTakesParameters(slotName);
        return false;
    }
    default:
        break;
    }

    if (ParameterCount(method) != 0)
    {
        checker.ReportTakesParameters(slotName);
        return false;
    }
    // An ordinary method passes here for the coroutine-capable slots too, so a void Start fills
    // both slot 4 and slot 11.
    if (!ReturnsExactly(method, classes.enumerator))
        return true;
    switch (slot)
    {
    // Refused without a report, because the same method is accepted in the coroutine-capable slot.
    // A Start that returns an enumerator leaves slot 4 null and fills slot 11.
    case kSlotStart:
    case kSlotMain:
        return false;
    case kSlotStartCoroutine:
    case kSlotMainCoroutine:
        return true;
    default:
        // The remaining slots have no coroutine-capable twin, so an Update that returns an
        // enumerator is logged and left out.
        checker.Report(std::string("Script error: ") + slotName + "() can not be a coroutine.");
        return false;
    }
}

// How a message's native parameter type is named when a script declares the wrong one.
std::string NativeParameterName(const char* typeName)
{
    if (MessageParameterTypesEqual(typeName, MessageParameterTypeName<int>()))
        return "int";
    if (MessageParameterTypesEqual(typeName, MessageParameterTypeName<bool>()))
        return "bool";
    if (MessageParameterTypesEqual(typeName, MessageParameterTypeName<float>()))
        return "float";
    // Other types are reported under their native name, and null becomes an empty string.
    return typeName != nullptr ? typeName : "";
}

// Decides whether a script method can receive a message. The parameter count is settled first,
// then the declared type is tried against the script-side type name, the engine classes,
// Collision, managed objects and the three primitives; if none fits, the last report names the
// expected type.
bool PassesMessageCheck(MonoMethod* method, const MessageIdentifier& message, const CacheClasses& classes,
                        const SignatureChecker& checker)
{
    const std::string header = std::string("Script error: ") + message.messageName + "\n";
    const char* const footer = "The message will be ignored.";
    const int count = ParameterCount(method);
    if (count >= 2)
    {
        checker.Report(header + "The message must have 0 or 1 parameters.\n" + footer);
        return false;
    }
    // A script may leave out the argument of any message, even one that carries a value.
    if (count == 0)
        return true;
    const char* nativeType = message.parameterClassName;
    // A null type name marks a message without an argument, so a method with one parameter has
    // nothing to receive.
    if (nativeType == nullptr)
    {
        checker.Report(header + "The message may not have any parameters.\n" + footer);
        return false;
    }

    const std::vector<MonoType*> types = ParameterTypes(method);
    MonoType* parameterType = types.empty() ? nullptr : types[0];
    MonoClass* declared = parameterType != nullptr ? mono_class_from_mono_type(parameterType) : nullptr;
    // The raw type code keeps the primitive tests below exact: an enum parameter has the code of a
    // value type, not MONO_TYPE_I4, and is refused for an int message.
    const int typeCode = parameterType != nullptr ? mono_type_get_type(parameterType) : 0;
    const char* scriptType = message.scriptParameterName;
    std::string expected = scriptType != nullptr ? scriptType : NativeParameterName(nativeType);

    // A match by script-side name is enough by itself. A miss is not final, since the native type
    // is still tried below.
    if (scriptType != nullptr && declared != nullptr && classes.engineImage != nullptr &&
        declared == mono_class_from_name(classes.engineImage, "ZorvaEngine", scriptType))
        return true;

    // Here -1 means that the native type is not an engine class, which leads to the special cases
    // further down.
    const int engineClassID = Object::LookupClassIDByTypeName(nativeType);
    if (engineClassID != -1)
    {
        if (declared == mono_get_object_class())
            return true;
        if (declared != nullptr)
        {
            const int declaredClassID = GetClassIDForScriptingClass(declared);
            // The method may declare the message's own class or one of its bases, since the object
            // sent is then still of the declared type.
            if (declaredClassID != -1 && Object::IsDerivedFromClassID(engineClassID, declaredClassID))
                return true;
        }
        // Replaces the script-side name chosen above, so the report names the engine class.
        expected = Object::LookupClassName(engineClassID);
    }
    else if (MessageParameterTypesEqual(nativeType, MessageParameterTypeName<Collision*>()))
    {
        if (declared != nullptr && (declared == classes.collision || declared == mono_get_object_class()))
            return true;
        expected = "Collision";
    }
    else if (MessageParameterTypesEqual(nativeType, kMonoObjectPtrTypeName))
    {
        // The argument is already a managed object, and any declared type of the single parameter
        // is accepted here.
        return true;
    }
    else if ((MessageParameterTypesEqual(nativeType, MessageParameterTypeName<bool>()) &&
              typeCode == MONO_TYPE_BOOLEAN) ||
             (MessageParameterTypesEqual(nativeType, MessageParameterTypeName<int>()) && typeCode == MONO_TYPE_I4) ||
             (MessageParameterTypesEqual(nativeType, MessageParameterTypeName<float>()) && typeCode == MONO_TYPE_R4))
    {
        return true;
    }

    checker.Report(header + "This message parameter has to be of type: " + expected + "\n" + footer);
    return false;
}
} // namespace

// Sets up a script that has no source text, with the class name standing in for its path. Returns
// false and changes nothing when the object is not a MonoScript. The class is not looked up here;
// BuildMethodCache does that.
bool InitBuiltinScript(Object* object, const std::string& className, const std::string& assemblyIdentifier,
                       bool isEditorScript)
{
    MonoScript* script = dynamic_object_cast<MonoScript>(object);
    if (script == nullptr)
        return false;
    script->Init(std::string(), className, assemblyIdentifier, isEditorScript);
    script->SetPathName(className);
    return true;
}

// The text of a script is not part of its stored form: only the name, the path and the
// class description.
template <class TransferFunction> void MonoScript::Transfer(TransferFunction& transfer)
{
    // The resolved class, the script type and the method tables are left out of the transfer: they
    // depend on the loaded assemblies, and OnAfterLoad works them out again.
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_PathName, "m_PathName", kHideInEditorMask);
    transfer.Transfer(m_ClassName, "m_ClassName", kNotEditableMask);
    transfer.Transfer(m_AssemblyIdentifier, "m_AssemblyIdentifier", kNotEditableMask);
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kHideInEditorMask);
}

MonoScript::MonoScript() : m_ScriptClass(nullptr), m_ScriptType(kScriptTypeUnresolved), m_IsEditorScript(false)
{
}

MonoScript::~MonoScript()
{
    m_MethodMap.clear();
    // No behaviour may keep pointers into this script's cache or map.
    ReleaseBehavioursOfScript(*this);
}

// Stores the identity only. A class and cache resolved earlier stay as they are until
// BuildMethodCache runs again.
void MonoScript::Init(const std::string& scriptText, const std::string& className,
                      const std::string& assemblyIdentifier, bool isEditorScript)
{
    m_Script = scriptText;
    m_ClassName = className;
    m_AssemblyIdentifier = assemblyIdentifier;
    m_IsEditorScript = isEditorScript;
    SetDirty();
}

std::string MonoScript::GetNameSpace() const
{
    if (m_AssemblyIdentifier == kEngineAssemblyIdentifier)
        return "ZorvaEngine";
    if (m_AssemblyIdentifier == kEditorAssemblyIdentifier)
        return "ZorvaEditor";
    // Scripts from other assemblies are looked up in the global namespace.
    return std::string();
}

void MonoScript::OnAfterLoad(int mode)
{
    // The base class goes first; the lookup below needs the names that the transfer has restored.
    Super::OnAfterLoad(mode);
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = FindScriptClass(manager, GetScriptClassName(), GetNameSpace(), m_AssemblyIdentifier);
    BuildMethodCache(klass, manager);
}

MonoMethod* MonoScript::FindMethod(const char* name) const
{
    // The class test matters after a failed rebuild: BuildMethodCache resets m_ScriptClass at once
    // but clears the map only later, so the map may still hold methods of the previous class.
    if (m_ScriptClass == nullptr || name == nullptr)
        return nullptr;
    auto found = m_MethodMap.find(name);
    return found != m_MethodMap.end() ? found->second : nullptr;
}

void MonoScript::CollectMethods(MonoClass* klass, MonoClass* monoBehaviourClass)
{
    // Iterative walk up the bases: a derived method hides a base method of the same name,
    // and the first of several overloads enumerated wins.
    for (MonoClass* walk = klass; walk != nullptr;)
    {
        void* iter = nullptr;
        while (MonoMethod* method = mono_class_get_methods(walk, &iter))
        {
            MonoMethodSignature* signature = mono_method_signature(method);
            // Static methods are left out, because the cached methods are called on a script
            // instance.
            if (signature == nullptr || !mono_signature_is_instance(signature))
                continue;
            // Emplace keeps an existing entry, and this is what makes the derived method and the
            // first overload win.
            m_MethodMap.emplace(mono_method_get_name(method), method);
        }
        MonoClass* parent = mono_class_get_parent(walk);
        // For A deriving from B deriving from MonoBehaviour, A and B are collected and the walk
        // stops. A class outside MonoBehaviour is walked up to and including System.Object.
        if (parent == nullptr || parent == monoBehaviourClass)
            break;
        walk = parent;
    }
}

// Returns true when the script has a usable class, even if some of its methods were refused. On
// false, m_ScriptClass is null, m_MethodCache is empty and m_ScriptType tells the reason.
bool MonoScript::BuildMethodCache(MonoClass* scriptClass, MonoManager* manager)
{
    // Reset before any early return, so a failed build cannot leave pointers to the previous class
    // in use.
    m_ScriptClass = nullptr;
    m_MethodCache.clear();
    const int identifier = manager != nullptr ? manager->GetInstanceID() : 0;

    if (scriptClass == nullptr)
    {
        // Set before the missing-assembly test, because that path returns without a report.
        m_ScriptType = kScriptTypeClassNotFound;
        // Its assembly failed to load and was reported: the file name is not the cause.
        if (manager != nullptr && manager->IsAssemblyMissing(m_AssemblyIdentifier))
            return false;
        const std::string message = "Couldn't load the script \"" + GetScriptClassName() +
                                    "\" because its file name doesn't match the class name.\n"
                                    "Please make sure the file name of the script is the same as the class defined "
                                    "inside it.";
        ReportLogEntry(message.c_str(), 0, kMonoScriptSourceFile, 0, kClassNotFoundMode, this, identifier);
        m_ScriptType = kScriptTypeClassNotFound;
        return false;
    }

    const CacheClasses classes = GetCacheClasses(manager);
    // The null tests guard the runtime call, and the subclass test also accepts the base class
    // itself.
    if (classes.monoBehaviour != nullptr && mono_class_is_subclass_of(scriptClass, classes.monoBehaviour, true))
        m_ScriptType = kScriptTypeBehaviour;
    else if (classes.scriptableObject != nullptr &&
             mono_class_is_subclass_of(scriptClass, classes.scriptableObject, true))
        m_ScriptType = kScriptTypeScriptableObject;
    else
    {
        m_ScriptType = kScriptTypeUnusableClass;
        return false;
    }

    if (m_IsEditorScript)
    {
        // An editor script must be a ScriptableObject; one that derives from MonoBehaviour is
        // marked unusable.
        if (m_ScriptType != kScriptTypeScriptableObject)
        {
            m_ScriptType = kScriptTypeUnusableClass;
            return false;
        }
        m_ScriptType = kScriptTypeEditorScriptableObject;
    }

    // Must be set before the loops below, since FindMethod answers null as long as there is no
    // class.
    m_ScriptClass = scriptClass;
    m_MethodMap.clear();
    CollectMethods(scriptClass, classes.monoBehaviour);

    if (classes.rpc != nullptr)
    {
        for (const auto& entry : m_MethodMap)
        {
            MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(entry.second);
            if (attributes == nullptr)
                continue;
            // The answer is taken before the attribute data is freed on the next line.
            const bool isRPC = mono_custom_attrs_has_attr(attributes, classes.rpc);
            mono_custom_attrs_free(attributes);
            if (isRPC)
                GetScriptRPCRegistry().registerRPCName(entry.first.c_str());
        }
    }

    const MessageHandler& handler = GetMessageHandler();
    const int messageCount = handler.GetMessageCount();
    // Every entry starts as null, meaning that the script does not handle it. With a base of 20
    // and 3 messages the table has 23 entries, and message 2 sits at index 22.
    m_MethodCache.assign((size_t)(kFixedSlotCount + messageCount), nullptr);
    const SignatureChecker checker(*this, identifier);

    for (int slot = 0; slot < kFixedSlotCount; slot++)
    {
        MonoMethod* method = FindMethod(kSlotNames[slot]);
        if (method != nullptr && PassesSlotRule(slot, method, classes, checker))
            m_MethodCache[(size_t)slot] = method;
    }

    for (int messageID = 0; messageID < messageCount; messageID++)
    {
        const MessageIdentifier message = handler.GetMessageIdentifier(messageID);
        // A skipped message still keeps its null entry, so the index of a later message does not
        // shift.
        if ((message.options & MessageIdentifier::kSendToScripts) == 0 || message.messageName == nullptr)
            continue;
        MonoMethod* method = FindMethod(message.messageName);
        if (method != nullptr && PassesMessageCheck(method, message, classes, checker))
            m_MethodCache[(size_t)(kScriptMessageSlotBase + messageID)] = method;
    }
    return true;
}

// Finds the nearest class in the bases, starting with the class itself, that the engine knows by
// name. A user class deriving from MonoBehaviour gives the ID of MonoBehaviour; null or a class
// without an engine base gives -1.
int GetClassIDForScriptingClass(MonoClass* klass)
{
    for (MonoClass* walk = klass; walk != nullptr; walk = mono_class_get_parent(walk))
    {
        const char* nameSpace = mono_class_get_namespace(walk);
        if (nameSpace == nullptr || std::strcmp(nameSpace, "ZorvaEngine") != 0)
            continue;
        const char* name = mono_class_get_name(walk);
        // ScriptableObject is looked up under the name MonoBehaviour, so both give the same class
        // ID.
        if (std::strcmp(name, "ScriptableObject") == 0)
            name = "MonoBehaviour";
        const int classID = Object::LookupClassIDByName(name);
        if (classID != -1)
            return classID;
    }
    return -1;
}

// Runs the parameterless constructor declared by the object's own class. If there is none, nothing
// is called and the exception result stays null.
void InvokeDefaultConstructor(MonoObject* object, MonoException** exception)
{
    // Cleared first, so the caller reads null on each path where nothing was raised.
    if (exception != nullptr)
        *exception = nullptr;
    if (object == nullptr)
        return;
    MonoClass* klass = mono_object_get_class(object);
    void* iter = nullptr;
    while (MonoMethod* method = mono_class_get_methods(klass, &iter))
    {
        if (std::strcmp(mono_method_get_name(method), ".ctor") != 0 || ParameterCount(method) != 0)
            continue;
        MonoObject* raised = nullptr;
        // Passing the address of raised makes the runtime hand a managed exception back instead of
        // letting it escape. It is dropped when the caller gave no place for it.
        mono_runtime_invoke(method, object, nullptr, &raised);
        if (exception != nullptr)
            *exception = reinterpret_cast<MonoException*>(raised);
        return;
    }
}

namespace
{
MonoArray* CreateMultiDimensionalArray(const uintptr_t* lengths, int rank, MonoClass* elementClass)
{
    if (elementClass == nullptr)
        return nullptr;
    // Three bounds limit the rank to 3. Managed arrays made in C# start at index 0 in each
    // dimension, hence the zeros.
    intptr_t lowerBounds[3] = {0, 0, 0};
    return mono_array_new_full(mono_domain_get(), mono_array_class_get(elementClass, (uint32_t)rank),
                               const_cast<uintptr_t*>(lengths), lowerBounds);
}

uintptr_t Length(int value)
{
    // A negative length becomes 0; cast directly, -1 would turn into the largest unsigned value.
    return value > 0 ? (uintptr_t)value : 0;
}
} // namespace

MonoArray* CreateManagedArray2D(int length0, int length1, MonoClass* elementClass)
{
    // Lengths of 4 and -1 give a 4 by 0 array, not null.
    const uintptr_t lengths[2] = {Length(length0), Length(length1)};
    return CreateMultiDimensionalArray(lengths, 2, elementClass);
}

MonoArray* CreateManagedArray3D(int length0, int length1, int length2, MonoClass* elementClass)
{
    const uintptr_t lengths[3] = {Length(length0), Length(length1), Length(length2)};
    return CreateMultiDimensionalArray(lengths, 3, elementClass);
}

// Copies a tightly packed native buffer into a new managed array. A null source or negative count
// gives an empty array, while a null element class gives null.
MonoArray* CreateManagedArrayFromBuffer(const void* source, int count, MonoClass* elementClass)
{
    if (elementClass == nullptr)
        return nullptr;
    if (source == nullptr || count < 0)
        count = 0;
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, (uintptr_t)count);
    if (array == nullptr || count == 0)
        return array;
    const int elementSize = mono_class_array_element_size(elementClass);
    // One raw copy: 3 elements of 12 bytes take 36 bytes. It bypasses the collector's write
    // barrier, so the element class must be a value type that holds no object references and has
    // the same layout as the source.
    std::memcpy(mono_array_addr_with_size(array, elementSize, 0), source, (size_t)count * (size_t)elementSize);
    return array;
}

// As above, but for elements that lie strideInBytes apart in the source, such as one field in an
// array of structures. The stride may exceed the element size, and the bytes in between are
// skipped.
MonoArray* CreateManagedArrayFromStridedBuffer(const void* source, int count, MonoClass* elementClass,
                                               size_t strideInBytes)
{
    if (elementClass == nullptr)
        return nullptr;
    if (source == nullptr || count < 0)
        count = 0;
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, (uintptr_t)count);
    if (array == nullptr)
        return array;
    const int elementSize = mono_class_array_element_size(elementClass);
    const char* bytes = static_cast<const char*>(source);
    // With a stride of 32 and 12-byte elements, element 2 is read at byte 64 and written at byte
    // 24. A null source has set the count to 0, so it is never read.
    for (int i = 0; i < count; i++)
        std::memcpy(mono_array_addr_with_size(array, elementSize, (uintptr_t)i), bytes + (size_t)i * strideInBytes,
                    (size_t)elementSize);
    return array;
}
