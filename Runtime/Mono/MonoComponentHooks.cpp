/*
 * Answers the component utilities' questions about scripts: whether a script asset can be added,
 * what its class requires, how a new behaviour is bound, and whether one component depends on
 * another. GetScriptRuntimeComponentHooks hands the functions of the unnamed namespace out as
 * pointers. Requirements come from a managed query cached by MonoManager, and
 * ComponentMatchesManagedClass compares them with engine components and scripts alike. Adding a
 * requirement goes back through GameObjectUtility::AddComponent, so adds can nest. Managed
 * callbacks can destroy objects on the way, which is why ObjectWatch is consulted after such
 * calls.
 */
#include "Runtime/Mono/MonoComponentHooks.h"

#include <strings.h>

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kUtilitySource = "Runtime/Misc/GameObjectUtility";

// An asset without a name of its own is reported under its class name.
std::string ScriptName(const MonoScript& script)
{
    return script.GetName().empty() ? script.GetScriptClassName() : script.GetName();
}

// The component types the class declares as required, base classes included; null when
// none (or when the engine assembly offers no such query).
MonoArray* RequiredComponentTypes(MonoClass* klass)
{
    MonoManager* manager = GetMonoManagerPtr();
    // The handle is null until an assembly load has filled the cache, and again after a load
    // returned -1; a class then counts as having no requirements.
    MonoMethod* query = manager != nullptr ? manager->GetCommonClasses().getRequiredComponents : nullptr;
    if (query == nullptr || klass == nullptr)
        return nullptr;
    // The query takes a managed type object, not a class handle, so the class is wrapped for the
    // current domain first.
    void* arguments[] = {mono_type_get_object(mono_domain_get(), mono_class_get_type(klass))};
    return reinterpret_cast<MonoArray*>(InvokeMethodLoggingException(query, nullptr, arguments, nullptr));
}

MonoClass* RequiredTypeAt(MonoArray* types, int index)
{
    // The element is read without a range check here; callers keep the index below
    // GetManagedArrayLength.
    return ManagedTypeToClass(mono_array_get(types, MonoReflectionType*, index));
}

// Returns an empty string when the script can be added, else the message for the user. The tests
// go from the asset itself to its type and then to its class, so the first failure names the most
// basic cause.
std::string CheckScriptForAdd(Object* object)
{
    MonoScript* script = dynamic_object_cast<MonoScript>(object);
    if (script == nullptr)
        return "Can't add script behaviour because the script couldn't be found.";
    MonoManager* manager = GetMonoManagerPtr();
    const bool compileErrors = manager != nullptr && manager->GetHasCompileErrors();
    const std::string name = ScriptName(*script);
    const ScriptType type = script->GetScriptType();
    // Tested ahead of the general check below, which would also catch this type but blame the base
    // class.
    if (type == kScriptTypeClassNotFound)
        return compileErrors
                   ? FormatToString("Can't add script behaviour %s. You need to fix all compile errors in all scripts "
                                    "first!",
                                    name.c_str())
                   : FormatToString("Can't add script behaviour %s. The scripts file name does not match the name of "
                                    "the class defined in the script!",
                                    name.c_str());
    // The editor test comes first, so an unresolved editor script is reported as an editor script
    // and not as one still compiling.
    if (type != kScriptTypeBehaviour)
    {
        if (script->IsEditorScript())
            return FormatToString("Can't add script behaviour %s because it is an editor script. To attach a script "
                                  "it needs to be outside the 'Editor' folder.",
                                  name.c_str());
        if (type == kScriptTypeUnresolved)
            return FormatToString("Script %s has not finished compilation yet. Please wait until compilation of the "
                                  "script has finished and try again.",
                                  name.c_str());
        return FormatToString("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!",
                              name.c_str());
    }
    // The type alone is not enough: a script can be classed as a behaviour while no managed class
    // is bound to it.
    if (script->GetClass() == nullptr)
        return compileErrors ? FormatToString("Can't add script behaviour '%s'. All scripts need to successfully "
                                              "compile first!",
                                              name.c_str())
                             : FormatToString("Can't add script behaviour '%s'. The script needs to derive from "
                                              "MonoBehaviour!",
                                              name.c_str());
    return std::string();
}

// A component of a derived class satisfies a requirement for its base, because the match is a
// subclass test. Empty component slots are skipped.
bool AnyComponentMatches(GameObject& gameObject, MonoClass* klass)
{
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
        if (Component* component = gameObject.GetComponentAtIndex(i))
            if (ComponentMatchesManagedClass(*component, klass))
                return true;
    return false;
}

// Takes the requirements in array order and looks at the game object afresh for each. A component
// added for an earlier entry, or brought in by that one's own requirements, can therefore satisfy
// a later entry, and a type listed twice is added once if the first add succeeds.
void AddRequiredComponentsOfScript(GameObject& gameObject, Object* object)
{
    MonoScript* script = dynamic_object_cast<MonoScript>(object);
    MonoArray* types = script != nullptr ? RequiredComponentTypes(script->GetClass()) : nullptr;
    if (types == nullptr)
        return;
    MonoManager* manager = GetMonoManagerPtr();
    const int count = GetManagedArrayLength(types);
    // A requirement's Awake or OnEnable may destroy the game object: the rest are not added.
    const ObjectWatch owner(gameObject);
    for (int i = 0; i < count && owner.IsLive(); i++)
    {
        MonoClass* required = RequiredTypeAt(types, i);
        if (required == nullptr || AnyComponentMatches(gameObject, required))
            continue;
        // Declared inside the loop so that the message of one failed requirement cannot be
        // reported for the next.
        std::string reason;
        Component* added = nullptr;
        // The ID is looked up by simple name, which a script class may share with an engine class.
        // The namespace, compared without regard to case, decides: a Camera class from another
        // namespace takes the script branch.
        const int classID = Object::LookupClassIDByName(mono_class_get_name(required));
        if (strcasecmp(mono_class_get_namespace(required), "ZorvaEngine") == 0 && classID >= 0 &&
            Object::IsDerivedFromClassID(classID, ClassID_Component))
        {
            // The same class is already being added further up the call chain; starting again
            // would let classes that require each other recurse.
            if (GameObjectUtility::IsAddInProgress(gameObject, classID, nullptr))
                continue;
            added = GameObjectUtility::AddComponent(gameObject, classID, nullptr, &reason);
        }
        else
        {
            MonoScript* requiredScript = manager != nullptr ? manager->FindScriptForClass(required) : nullptr;
            // A class without a script cannot be added; a script being added further up the
            // chain is a requirement cycle and will be there once that add completes.
            if (requiredScript == nullptr ||
                GameObjectUtility::IsAddInProgress(gameObject, ClassID_MonoBehaviour, requiredScript))
                continue;
            added = GameObjectUtility::AddComponent(gameObject, ClassID_MonoBehaviour, requiredScript, &reason);
        }
        // The game object is passed along as the log's context, so it must still be alive. An add
        // that fails without giving a reason is not logged.
        if (added == nullptr && owner.IsLive() && !reason.empty())
            ReportLogEntryString(reason, 0, kUtilitySource, 0, kLogError, &gameObject);
    }
}

void BindScriptBehaviour(Component& component, Object* script)
{
    MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(&component);
    if (behaviour == nullptr || script == nullptr)
        return;
    // Awake and OnEnable may destroy the behaviour (or its game object): the caller looks again.
    const ObjectWatch self(*behaviour);
    // The script is set before Awake is called, so the behaviour has its class by then. Each later
    // step runs only if the behaviour survived the one before.
    behaviour->SetScript(script->GetInstanceID());
    if (!self.IsLive())
        return;
    behaviour->CallAwake();
    if (self.IsLive())
        InitializeCreatedObject(*behaviour);
}

// Only the class name is compared, not the namespace. Of two scripts sharing a name, the one with
// the lower instance ID is found.
Object* FindScriptByClassName(const std::string& className)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->FindScriptByClassName(className) : nullptr;
}

// Returns false, with the output arguments untouched, when the candidate is not a behaviour with a
// managed class. On true both flags are set, but dependentName is written only if requiresRemoved
// is true.
bool InspectScriptDependent(Component& removed, Component& candidate, bool& requiresRemoved,
                            std::string& dependentName, bool& sameScriptClass)
{
    MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(&candidate);
    MonoClass* klass = behaviour != nullptr ? behaviour->GetClass() : nullptr;
    if (klass == nullptr)
        return false;
    MonoBehaviour* removedBehaviour = dynamic_object_cast<MonoBehaviour>(&removed);
    // This compares exact classes: a behaviour derived from the removed one's class does not count
    // as the same.
    sameScriptClass = removedBehaviour != nullptr && removedBehaviour->GetClass() == klass;
    requiresRemoved = false;
    if (MonoArray* types = RequiredComponentTypes(klass))
    {
        const int count = GetManagedArrayLength(types);
        // One matching requirement settles the answer, so the loop stops there.
        for (int i = 0; i < count && !requiresRemoved; i++)
        {
            MonoClass* required = RequiredTypeAt(types, i);
            requiresRemoved = required != nullptr && ComponentMatchesManagedClass(removed, required);
        }
    }
    if (requiresRemoved)
        dependentName = std::string(mono_class_get_name(klass)) + " (Script)";
    return true;
}

// Gives an empty string for a component that is not a behaviour or has no script.
std::string ScriptDisplayName(Component& component)
{
    MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(&component);
    MonoScript* script = behaviour != nullptr ? behaviour->GetScript() : nullptr;
    return script != nullptr ? ScriptName(*script) + " (Script)" : std::string();
}
} // namespace

bool ComponentMatchesManagedClass(Component& component, MonoClass* managedClass)
{
    MonoClass* own = nullptr;
    // A behaviour is judged by its script class alone. If that is null it matches nothing, with no
    // fallback to the class table. Other components use the table, where an engine class without a
    // managed twin stands under its nearest base that has one.
    if (MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(&component))
        own = behaviour->GetClass();
    else if (MonoManager* manager = GetMonoManagerPtr())
        own = manager->GetClassForClassID(component.GetClassID());
    // The false leaves interfaces out of the test, so only the class itself and its base classes
    // match.
    return own != nullptr && managedClass != nullptr && mono_class_is_subclass_of(own, managedClass, false);
}

ScriptComponentHooks GetScriptRuntimeComponentHooks()
{
    // The pointers are assigned by position, so their order must follow the members of
    // ScriptComponentHooks.
    return ScriptComponentHooks{&CheckScriptForAdd,     &AddRequiredComponentsOfScript, &BindScriptBehaviour,
                                &FindScriptByClassName, &InspectScriptDependent,        &ScriptDisplayName};
}
