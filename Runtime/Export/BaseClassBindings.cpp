// Handlers of the BaseClass binding file: objects, game objects, components, behaviours,
// transforms, script behaviours, logging and the clock. Declarations and registration are
// generated from Runtime/Export/InternalCalls.txt.
//
// A handler may raise into the calling script only while no C++ object with a destructor
// is alive in its frame: the raise unwinds straight into managed code. So `this` is
// resolved before any std::string is made, and strings live in inner scopes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{

// Marked as never returning, which lets TagNameToIDForScript end with this call and no return
// value. The message is copied to a plain array because an array has no destructor that the raise
// could skip.
[[noreturn]] void RaiseUnknownTag(MonoString* tag)
{
    // Built in a frame of its own: the text is gone before the raise leaves.
    char text[256];
    {
        const std::string message = "Tag: " + ManagedStringToString(tag) + " is not defined!";
        // The buffer bounds the message: with a very long tag name the text is cut to 255
        // characters plus the terminator.
        snprintf(text, sizeof(text), "%s", message.c_str());
    }
    RaiseZorvaException(text);
}

// Callers use the result without a null test, here and in the three resolvers like it, so they
// depend on ResolveWrapperAs raising for a wrapper it cannot resolve instead of giving null.
Transform* ResolveTransform(MonoObject* self)
{
    return ResolveWrapperAs<Transform>(self);
}

GameObject* ResolveGameObject(MonoObject* self)
{
    return ResolveWrapperAs<GameObject>(self);
}

Component* ResolveComponent(MonoObject* self)
{
    return ResolveWrapperAs<Component>(self);
}

// The owner of a component; a component without one raises like a missing object, so the
// missing owner is never touched.
GameObject* ResolveOwner(MonoObject* self)
{
    // Two different failures can raise here: the component itself does not resolve, or it resolves
    // but belongs to no game object. After this call the handlers may use the owner freely.
    GameObject* gameObject = ResolveComponent(self)->GetGameObject();
    if (gameObject == nullptr)
        RaiseZorvaException("The component is not attached to any game object!");
    return gameObject;
}

MonoBehaviour* ResolveScriptBehaviour(MonoObject* self)
{
    return ResolveWrapperAs<MonoBehaviour>(self);
}

// The component for a managed type: script classes by their instance's class, engine
// classes by name. Null for a null or unknown type.
Component* FindComponentOfType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = ManagedTypeToClass(type);
    if (klass == nullptr)
        return nullptr;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* monoBehaviourClass = manager != nullptr ? manager->GetCommonClasses().monoBehaviour : nullptr;
    // Mono counts a class as a subclass of itself, so asking for MonoBehaviour also takes this
    // branch. Without a script manager the base class is unknown and the lookup by engine class
    // name below is used.
    if (monoBehaviourClass != nullptr && mono_class_is_subclass_of(klass, monoBehaviourClass, false))
    {
        for (int i = 0; i < gameObject.GetComponentCount(); i++)
        {
            // The class ID is read by index first, so components of other classes are passed over
            // without being fetched.
            if (gameObject.GetComponentClassIDAtIndex(i) != ClassID_MonoBehaviour)
                continue;
            MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(gameObject.GetComponentAtIndex(i));
            MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
            // The instance's class is compared, not the script's name, so a request for a base
            // class finds a derived script: asking for Enemy returns a Boss that extends it. A
            // behaviour without a managed instance cannot match.
            if (instance != nullptr && mono_class_is_subclass_of(mono_object_get_class(instance), klass, false))
                return behaviour;
        }
        // A script type ends here even when nothing matched. Falling through would look its name
        // up among the engine classes, where a script that shares a name could return the wrong
        // component.
        return nullptr;
    }
    // The name carries no namespace, and a negative ID means that no engine class has it.
    const int classID = Object::LookupClassIDByName(mono_class_get_name(klass));
    return classID >= 0 ? gameObject.FindComponentOfClass(classID) : nullptr;
}

// An engine component class by name, else the script of that class name: the first
// behaviour whose instance is of the script's class or derives from it.
Component* FindComponentByName(GameObject& gameObject, const std::string& name)
{
    const int classID = Object::LookupClassIDByNameString(name);
    // Engine classes win over scripts of the same name. The Component test keeps the name of some
    // other engine class, one that can never sit on a game object, from hiding a script with that
    // name.
    if (classID >= 0 && Object::IsDerivedFromClassID(classID, ClassID_Component))
        return gameObject.FindComponentOfClass(classID);
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script = manager != nullptr ? manager->FindScriptByClassName(name) : nullptr;
    MonoClass* scriptClass = script != nullptr ? script->GetClass() : nullptr;
    // Covers three cases at once: no script manager, no script of that name, and a script whose
    // class could not be obtained.
    if (scriptClass == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (!Object::IsDerivedFromClassID(gameObject.GetComponentClassIDAtIndex(i), ClassID_MonoBehaviour))
            continue;
        MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(gameObject.GetComponentAtIndex(i));
        MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
        if (instance != nullptr && mono_class_is_subclass_of(mono_object_get_class(instance), scriptClass, false))
            return behaviour;
    }
    return nullptr;
}

// A tag name to its ID; an unknown name raises before anything else happens. The text
// lives in an inner scope, so nothing with a destructor is alive when it raises.
int TagNameToIDForScript(MonoString* tag)
{
    int tagID;
    {
        const std::string name = ManagedStringToString(tag);
        tagID = TagManager::TagNameToID(name);
        // The successful path returns from inside the scope; only a failed lookup goes on past the
        // brace, where the string has already been destroyed and raising is allowed.
        if (tagID != -1)
            return tagID;
    }
    RaiseUnknownTag(tag);
}

// Failures are logged against the game object and give null.
Component* AddComponentForScript(GameObject& gameObject, const std::string& className)
{
    std::string reason;
    Component* component = GameObjectUtility::AddComponentByName(gameObject, className, &reason);
    // A failure that comes without a reason stays silent and shows only as the null result.
    if (component == nullptr && !reason.empty())
        ReportLogEntry(reason.c_str(), 0, "Runtime/Mono/MonoExportUtility", 597, kLogPlain, &gameObject);
    return component;
}

// Starts with the given object itself and then climbs through the transform parents. The result is
// true when at least one object on the way reported a call.
bool SendScriptMessageUpwards(GameObject& start, const std::string& methodName, MonoObject* value)
{
    bool called = false;
    for (GameObject* gameObject = &start; gameObject != nullptr;)
    {
        // A receiver may destroy the game object (and with it the way up).
        const ObjectWatch receiving(*gameObject);
        // The compound assignment always evaluates the call, so the message keeps climbing after
        // an object has handled it. Writing this with a short-circuit "or" would stop at the first
        // receiver.
        called |= SendScriptMessage(*gameObject, methodName, value);
        if (!receiving.IsLive())
            break;
        // The way up is read only after delivery, so a receiver that changes the parent also
        // changes where the message goes next. No transform, no parent, or a parent without a game
        // object ends the walk.
        Transform* transform = gameObject->QueryComponent<Transform>();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        gameObject = parent != nullptr ? parent->GetGameObject() : nullptr;
    }
    return called;
}

// Depth first: the object's own scripts receive the message, then each child's whole subtree in
// child order. As in the upward walk, the result tells whether anything at all was called.
bool BroadcastScriptMessage(GameObject& gameObject, const std::string& methodName, MonoObject* value)
{
    // A receiver may destroy the game object, its children with it.
    const ObjectWatch receiving(gameObject);
    bool called = SendScriptMessage(gameObject, methodName, value);
    if (!receiving.IsLive())
        return called;
    Transform* transform = gameObject.QueryComponent<Transform>();
    if (transform == nullptr)
        return called;
    // By instance ID: a receiver may reparent or destroy children during the walk.
    std::vector<SInt32> children;
    // The list is complete before any child is called. A child added during the walk is therefore
    // not visited, while one that was moved elsewhere still is, because its ID stays valid.
    for (int i = 0; i < transform->GetChildrenCount(); i++)
        if (Transform* child = transform->GetChild(i))
            children.push_back(child->GetInstanceID());
    for (SInt32 id : children)
    {
        // Looking the ID up again is what makes a destroyed child harmless: it is skipped instead
        // of being reached through a stale pointer. The parent's transform is not touched after
        // this loop starts.
        Transform* child = dynamic_object_cast<Transform>(InstanceIDToObject(id));
        if (child != nullptr && child->GetGameObject() != nullptr)
            called |= BroadcastScriptMessage(*child->GetGameObject(), methodName, value);
    }
    return called;
}

// Candidates are held by instance ID and their wrappers go straight into a managed array:
// the collector moves objects, so no managed reference is kept in native memory.
// `keep` may refuse a wrapper; the result is cut to the wrappers kept.
template <class Keep>
MonoArray* WrapIntoManagedArray(MonoClass* elementClass, const std::vector<SInt32>& candidates, Keep keep)
{
    if (elementClass == nullptr)
        return nullptr;
    MonoDomain* domain = mono_domain_get();
    // Sized for the best case, in which every candidate is kept. The array must exist before the
    // loop so that each wrapper can be stored as soon as it is made.
    MonoArray* array = mono_array_new(domain, elementClass, candidates.size());
    size_t count = 0;
    for (SInt32 id : candidates)
    {
        // An object may have gone since its ID was collected, so a failed lookup leaves the
        // candidate out.
        Object* object = InstanceIDToObject(id);
        MonoObject* wrapper = object != nullptr ? ObjectToManaged(object) : nullptr;
        // The index advances only for a kept wrapper, which leaves the kept ones packed at the
        // front. The set macro, unlike a plain store, tells the collector about the new reference.
        if (wrapper != nullptr && keep(*object, wrapper))
            mono_array_setref(array, count++, wrapper);
    }
    // Nothing was refused, so the first array already has the right length. This also covers an
    // empty candidate list, which gives an array of length zero and not null.
    if (count == candidates.size())
        return array;
    // A managed array cannot be shortened, and scripts would see its unused slots as null entries.
    // With 5 candidates and 3 kept, the three wrappers are copied into a new array of length 3.
    MonoArray* exact = mono_array_new(domain, elementClass, count);
    for (size_t i = 0; i < count; i++)
        mono_array_setref(exact, i, mono_array_get(array, MonoObject*, i));
    return exact;
}

// Null is returned only when the type or the manager is missing; a valid type without matches
// gives an empty array. Engine types are matched by class ID and script types by the class of the
// managed instance.
MonoArray* GetComponentsOfTypeForScript(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = ManagedTypeToClass(type);
    MonoManager* manager = GetMonoManagerPtr();
    if (klass == nullptr || manager == nullptr)
        return nullptr;
    // The assembly decides the kind of match, not the name, so a script class that shares a name
    // with an engine class is still matched as a script.
    const bool engineClass = mono_class_get_image(klass) == manager->GetAssemblyImage(kEngineAssemblyIndex);
    const int classID = engineClass ? Object::LookupClassIDByName(mono_class_get_name(klass)) : -1;
    std::vector<SInt32> found;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr)
            continue;
        if (engineClass)
        {
            // Derived engine classes count as matches too. An engine class without a class ID
            // keeps -1 and collects nothing.
            if (classID >= 0 && component->IsDerivedFrom(classID))
                found.push_back(component->GetInstanceID());
            continue;
        }
        MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(component);
        MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
        if (instance != nullptr && mono_class_is_subclass_of(mono_object_get_class(instance), klass, false))
            found.push_back(component->GetInstanceID());
    }
    // The element type is the Component class whatever type was asked for, so the caller receives
    // an array of components, not one of the requested type.
    return WrapIntoManagedArray(manager->GetClassForClassID(ClassID_Component), found,
                                [](Object&, MonoObject*) { return true; });
}

// The modes differ in what FindAllObjectsOfType filters out. The scene mode drops persistent and
// inactive objects, the assets mode keeps both, and both of them drop objects that carry hide flag
// bit 4. The last mode drops nothing.
enum FindMode
{
    kFindAssets = 0,
    kFindScene = 1,
    kFindAll = 2
};

MonoArray* FindAllObjectsOfType(MonoReflectionType* type, int mode)
{
    MonoClass* klass = ManagedTypeToClass(type);
    if (klass == nullptr)
        return nullptr;
    // A negative ID means that the type does not derive from the engine's Object. That is a
    // mistake in the script, so it is logged as an error, whereas a null type above returns
    // quietly.
    const int classID = GetClassIDForScriptingClass(klass);
    if (classID < 0)
    {
        const std::string message = std::string("FindAllObjectsOfType: The type has to be derived from Object. Type is ") +
                                    mono_class_get_name(klass) + ".";
        ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoExportUtility", 64, kLogError);
        return nullptr;
    }
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(classID, &ids);
    std::vector<SInt32> candidates;
    for (SInt32 id : ids)
    {
        // The search delivers IDs only, so each has to be turned back into an object before its
        // flags and state can be read.
        Object* object = InstanceIDToObject(id);
        if (object == nullptr)
            continue;
        if (mode != kFindAll && (object->GetHideFlags() & 4) != 0)
            continue;
        if (mode == kFindScene)
        {
            // Only the scene mode excludes persistent objects; the assets mode returns them
            // together with the scene's objects.
            if (object->IsPersistent())
                continue;
            if (GameObject* gameObject = dynamic_object_cast<GameObject>(object))
            {
                if (!gameObject->IsActive())
                    continue;
            }
            else if (Component* component = dynamic_object_cast<Component>(object))
            {
                MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(object);
                MonoScript* script = behaviour != nullptr ? behaviour->GetScript() : nullptr;
                // A scriptable object is represented by a behaviour but needs no game object.
                // Without this exception the owner test below would drop every one of them.
                const bool scriptObject = script != nullptr && script->GetScriptType() == kScriptTypeScriptableObject;
                // An ordinary component counts only through its owner, so it is left out when it
                // has none or when the owner is inactive. Objects that are neither game objects
                // nor components skip this whole test.
                if (!scriptObject && (component->GetGameObject() == nullptr || !component->GetGameObject()->IsActive()))
                    continue;
            }
        }
        candidates.push_back(id);
    }
    // The search by class ID cannot tell one script class from another, so behaviours are checked
    // again by the class of their wrapper. Other objects were fully matched by the ID.
    return WrapIntoManagedArray(klass, candidates, [klass](Object& object, MonoObject* wrapper) {
        return !object.IsDerivedFrom(ClassID_MonoBehaviour) ||
               mono_class_is_subclass_of(mono_object_get_class(wrapper), klass, false);
    });
}

// The component leaves its game object first, so a behaviour is disabled (OnDisable)
// before it goes. OnDisable may destroy the component itself or its game object (which takes
// the component with it): what is gone is not destroyed again.
void DestroyComponentForScript(Object* object, void*)
{
    // The signature, with its unused second parameter, is the one ScheduleCall expects.
    // Object_DestroyImmediate calls the same function directly, so both ways of destroying a
    // component apply the same removal check.
    Component* component = dynamic_object_cast<Component>(object);
    if (component == nullptr)
        return;
    std::string reason;
    // The watch has to exist before the removal starts, since the removal is the step during which
    // the component may disappear.
    const ObjectWatch doomed(*component);
    if (GameObjectUtility::RemoveComponentWithCheck(*component, &reason))
    {
        UnpersistAndDeleteObject(doomed.Get());
        return;
    }
    // The removal was refused, so the component is still in place and can serve as the context of
    // the log entry. A refusal without a reason is not logged.
    if (reason.empty())
        return;
    const std::string message = "Can't remove component.\n" + reason;
    ReportLogEntry(message.c_str(), 0, kExportUtilityFile, 525, kLogPlain, component);
}

// Takes an instance ID and not a pointer, because the ID is what the delayed call keeps. An ID
// that no longer resolves is ignored, so destroying the same object twice does no harm.
void DestroyForScript(SInt32 instanceID, float delay)
{
    Object* object = ResolveInstanceID(instanceID);
    if (object == nullptr)
        return;
    if (object->IsDerivedFrom(ClassID_Component))
    {
        // Even a delay of zero goes through the scheduler, so a component is not destroyed inside
        // the script's own call. Both frame rate flags are given, so the call is eligible in fixed
        // and in dynamic frames. Without a manager the request is dropped.
        if (DelayedCallManager* delayed = GetDelayedCallManager())
            delayed->ScheduleCall(&DestroyComponentForScript, instanceID, delay, nullptr, 0.0f, nullptr,
                                  DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate);
        return;
    }
    DestroyObjectAfterDelay(object, delay);
}

} // namespace

// The shortcut properties: the first component of the class, null when there is none.
#define COMPONENT_SHORTCUT(property, classID)                                                                          \
    MonoObject* GameObject_get_##property(MonoObject* self)                                                            \
    {                                                                                                                  \
        return ComponentToManaged(ResolveGameObject(self)->FindComponentOfClass(classID));                             \
    }                                                                                                                  \
    MonoObject* Component_get_##property(MonoObject* self)                                                             \
    {                                                                                                                  \
        return ComponentToManaged(ResolveOwner(self)->FindComponentOfClass(classID));                                  \
    }
// Each line makes two handlers: this one defines GameObject_get_rigidbody and
// Component_get_rigidbody. The property name becomes part of the function name, so it must agree
// with the generated declarations. The Component form searches the owner, and raises when there is
// none.
COMPONENT_SHORTCUT(rigidbody, ClassID_Rigidbody)
COMPONENT_SHORTCUT(camera, ClassID_Camera)
COMPONENT_SHORTCUT(light, ClassID_Light)
COMPONENT_SHORTCUT(animation, ClassID_Animation)
COMPONENT_SHORTCUT(constantForce, ClassID_ConstantForce)
COMPONENT_SHORTCUT(renderer, ClassID_Renderer)
COMPONENT_SHORTCUT(audio, ClassID_AudioSource)
COMPONENT_SHORTCUT(guiText, ClassID_GUIText)
COMPONENT_SHORTCUT(networkView, ClassID_NetworkView)
COMPONENT_SHORTCUT(guiElement, ClassID_GUIElement)
COMPONENT_SHORTCUT(guiTexture, ClassID_GUITexture)
COMPONENT_SHORTCUT(collider, ClassID_Collider)
COMPONENT_SHORTCUT(hingeJoint, ClassID_HingeJoint)
COMPONENT_SHORTCUT(particleEmitter, ClassID_ParticleEmitter)
#undef COMPONENT_SHORTCUT

// ---- Object ----

MonoString* Object_get_name(MonoObject* self)
{
    Object* object = ResolveManagedWrapper(self);
    return StringToManaged(object->GetName());
}

void Object_set_name(MonoObject* self, MonoString* value)
{
    Object* object = ResolveManagedWrapper(self);
    object->SetName(ManagedStringToString(value));
}

int Object_get_hideFlags(MonoObject* self)
{
    return ResolveManagedWrapper(self)->GetHideFlags();
}

void Object_set_hideFlags(MonoObject* self, int value)
{
    ResolveManagedWrapper(self)->SetHideFlags(value);
}

// This handler does not raise for a missing object; it compares instead. Wrappers of two different
// objects that are both gone are equal to each other and to null.
ScriptingBool Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    Object* left = ManagedToObject(lhs);
    Object* right = ManagedToObject(rhs);
    // When one side has no object, the two are equal only if the other has none either. The IDs
    // are therefore compared only for two live objects.
    if (left == nullptr || right == nullptr)
        return ToScriptingBool(left == nullptr && right == nullptr);
    return ToScriptingBool(GetWrapperInstanceID(lhs) == GetWrapperInstanceID(rhs));
}

// The return value says whether the question was answered, and the answer itself goes to the
// result parameter. On 0 the result is left unwritten and the caller has to use
// Object_CompareBaseObjects.
ScriptingBool Object_CompareBaseObjects_Fast(MonoObject* lhs, MonoObject* rhs, ScriptingBool* result)
{
    Object* left = nullptr;
    Object* right = nullptr;
    // Both sides must be confirmed before the pointers can be compared, as an unconfirmed side
    // might be missing or not loaded yet.
    if (!PeekConfirmedObject(lhs, &left) || !PeekConfirmedObject(rhs, &right))
        return 0;
    *result = ToScriptingBool(left == right);
    return 1;
}

MonoObject* Object_Internal_CloneSingle(MonoObject* data)
{
    Object* original = ResolveManagedWrapper(data);
    return ObjectToManaged(CloneSingleObject(original));
}

MonoObject* Object_Internal_InstantiateSingle(MonoObject* data, Vector3f pos, Quaternionf rot)
{
    Object* original = ResolveManagedWrapper(data);
    return ObjectToManaged(InstantiateSingleObject(original, pos, rot));
}

void Object_Destroy(MonoObject* obj, float t)
{
    // Only the ID is read from the wrapper, with zero for one that has none, so a null argument
    // reaches the quiet return and does not raise.
    DestroyForScript(GetWrapperInstanceIDOrZero(obj), t);
}

void Object_DestroyObject(MonoObject* obj, float t)
{
    DestroyForScript(GetWrapperInstanceIDOrZero(obj), t);
}

// Acts before returning to the script, with no scheduler in between. The second parameter is
// ignored, so its value makes no difference to the outcome.
void Object_DestroyImmediate(MonoObject* obj, ScriptingBool)
{
    Object* object = ResolveInstanceID(GetWrapperInstanceIDOrZero(obj));
    if (object == nullptr)
        return;
    // A component has to leave its game object properly and may be refused; any other object is
    // deleted without such a check.
    if (object->IsDerivedFrom(ClassID_Component))
        DestroyComponentForScript(object, nullptr);
    else
        UnpersistAndDeleteObject(object);
}

void Object_DontDestroyOnLoad(MonoObject* target)
{
    // A null or destroyed target is ignored here, where the name and hide flag handlers would
    // raise.
    if (Object* object = ResolveManagedWrapperOrNull(target))
        MarkDontDestroyOnLoad(object);
}

MonoArray* Object_FindObjectsOfType(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindScene);
}

// Gives the same result as Object_FindObjectsOfType, since both use the scene mode.
MonoArray* Object_FindSceneObjectsOfType(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindScene);
}

// Despite the mode's name, the result is not limited to assets: scene objects, active or not, are
// included as well.
MonoArray* Object_FindObjectsOfTypeIncludingAssets(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindAssets);
}

MonoArray* Object_FindObjectsOfTypeAll(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindAll);
}

// ---- GameObject ----

MonoObject* GameObject_get_transform(MonoObject* self)
{
    return ComponentToManaged(ResolveGameObject(self)->FindComponentOfClass(ClassID_Transform));
}

// Returns 1 only when the whole lookup succeeded from what is already in memory. On 0 the caller
// has to take the ordinary getter, so a 0 is not a statement that the transform is missing.
ScriptingBool GameObject_get_transform_Fast(MonoObject* self, Object** cachedPtr, SInt32* instanceID,
                                           UInt32* checkedEpoch)
{
    GameObject* gameObject = PeekWrapperAs<GameObject>(self);
    Component* transform = nullptr;
    // The order matters: each test supplies or protects the pointer used by the next. The output
    // fields are handed over only in the last step, after the transform has been found.
    return ToScriptingBool(gameObject != nullptr && gameObject->PeekComponentOfClass(ClassID_Transform, &transform) &&
                           PeekNewWrapperFields(transform, ClassID_Transform, cachedPtr, instanceID, checkedEpoch));
}

int GameObject_get_layer(MonoObject* self)
{
    return (int)ResolveGameObject(self)->GetLayer();
}

void GameObject_set_layer(MonoObject* self, int value)
{
    ResolveGameObject(self)->SetLayer((unsigned)value);
}

ScriptingBool GameObject_get_active(MonoObject* self)
{
    return ToScriptingBool(ResolveGameObject(self)->IsActive());
}

void GameObject_set_active(MonoObject* self, ScriptingBool value)
{
    GameObject* gameObject = ResolveGameObject(self);
    if (value != 0)
        gameObject->Activate();
    else
        gameObject->Deactivate(0);
}

// Called for a managed object that already exists, so the new game object is tied to that wrapper
// instead of getting a new one. Every object made here starts with a Transform.
void GameObject_Internal_CreateGameObject(MonoObject* mono, MonoString* name)
{
    // Only a null name gets the default; an empty string from the script is used as given.
    GameObject* gameObject = GameObjectUtility::CreateGameObjectWithComponents(
        name != nullptr ? ManagedStringToString(name) : std::string("New Game Object"), {"Transform"});
    if (mono != nullptr)
    {
        ManagedObjectWrapper* fields = reinterpret_cast<ManagedObjectWrapper*>(mono);
        // The cast relies on the managed object having the layout of ManagedObjectWrapper. ID and
        // pointer are written together so that the two describe the same object.
        fields->instanceID = gameObject->GetInstanceID();
        fields->cachedPtr = gameObject;
    }
}

MonoObject* GameObject_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return ComponentToManaged(FindComponentOfType(*ResolveGameObject(self), type));
}

MonoObject* GameObject_GetComponentByName(MonoObject* self, MonoString* type)
{
    // Resolved in a statement of its own, because this may raise. Inside the next expression it
    // could run while the converted name was already alive.
    GameObject* gameObject = ResolveGameObject(self);
    return ComponentToManaged(FindComponentByName(*gameObject, ManagedStringToString(type)));
}

MonoString* GameObject_get_tag(MonoObject* self)
{
    GameObject* gameObject = ResolveGameObject(self);
    const std::string& name = TagManager::TagIDToName(gameObject->GetTag());
    // An empty name means that the object carries a tag ID the tag manager has no name for, and
    // the script gets an exception rather than an empty tag.
    if (name.empty())
        RaiseZorvaException("GameObject has undefined tag!");
    return StringToManaged(name);
}

void GameObject_set_tag(MonoObject* self, MonoString* value)
{
    // The tag is looked up first, so an undefined name raises before the object is touched and its
    // old tag stays in place.
    const int tag = TagNameToIDForScript(value);
    ResolveGameObject(self)->SetTag((UInt16)tag);
}

// An undefined tag name raises instead of comparing as false, so a misspelt name in a script is
// noticed.
ScriptingBool GameObject_CompareTag(MonoObject* self, MonoString* tag)
{
    const int tagID = TagNameToIDForScript(tag);
    return ToScriptingBool(ResolveGameObject(self)->GetTag() == (UInt32)tagID);
}

MonoObject* GameObject_FindGameObjectWithTag(MonoString* tag)
{
    const int tagID = TagNameToIDForScript(tag);
    return ObjectToManaged(FindActiveGameObjectWithTag(tagID));
}

MonoArray* GameObject_FindGameObjectsWithTag(MonoString* tag)
{
    const int tagID = TagNameToIDForScript(tag);
    std::vector<SInt32> ids;
    {
        // The pointers live only in this scope and are reduced to IDs at once. Nothing below
        // depends on a game object surviving while the wrappers are made.
        std::vector<GameObject*> found;
        FindActiveGameObjectsWithTag(tagID, found);
        for (GameObject* gameObject : found)
            ids.push_back(gameObject->GetInstanceID());
    }
    MonoManager* manager = GetMonoManagerPtr();
    // Without a manager the element class is null, and so is the result; with one, a tag that
    // nobody carries gives an empty array.
    return WrapIntoManagedArray(manager != nullptr ? manager->GetClassForClassID(ClassID_GameObject) : nullptr, ids,
                                [](Object&, MonoObject*) { return true; });
}

MonoObject* GameObject_CreatePrimitive(int type)
{
    return ObjectToManaged(CreatePrimitive(type));
}

MonoObject* GameObject_Find(MonoString* name)
{
    Transform* found = FindTransformByGlobalPath(ManagedStringToString(name));
    return found != nullptr ? ObjectToManaged(found->GetGameObject()) : nullptr;
}

// A class that cannot be added does not raise: the reason is logged against the game object and
// the script receives null.
MonoObject* GameObject_AddComponent(MonoObject* self, MonoString* className)
{
    GameObject* gameObject = ResolveGameObject(self);
    return ComponentToManaged(AddComponentForScript(*gameObject, ManagedStringToString(className)));
}

// The trailing integer is ignored, so a message that nobody received is reported only through the
// return value.
ScriptingBool GameObject_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int)
{
    GameObject* gameObject = ResolveGameObject(self);
    return ToScriptingBool(SendScriptMessage(*gameObject, ManagedStringToString(methodName), value));
}

ScriptingBool GameObject_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int)
{
    GameObject* gameObject = ResolveGameObject(self);
    return ToScriptingBool(SendScriptMessageUpwards(*gameObject, ManagedStringToString(methodName), value));
}

ScriptingBool GameObject_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int)
{
    GameObject* gameObject = ResolveGameObject(self);
    return ToScriptingBool(BroadcastScriptMessage(*gameObject, ManagedStringToString(methodName), value));
}

MonoArray* GameObject_GetComponents(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentsOfTypeForScript(*ResolveGameObject(self), type);
}

// ---- Component ----

MonoObject* Component_get_transform(MonoObject* self)
{
    return ComponentToManaged(ResolveOwner(self)->FindComponentOfClass(ClassID_Transform));
}

MonoObject* Component_get_gameObject(MonoObject* self)
{
    return ObjectToManaged(ResolveComponent(self)->GetGameObject());
}

// The fast paths of the component getters: a missing owner raises, so it is left to the
// ordinary handler, as is anything that would load.
ScriptingBool Component_get_transform_Fast(MonoObject* self, Object** cachedPtr, SInt32* instanceID,
                                          UInt32* checkedEpoch)
{
    Component* component = PeekWrapperAs<Component>(self);
    GameObject* gameObject = nullptr;
    Component* transform = nullptr;
    // The owner is tested for null apart from the success of the peek, because the peek can
    // succeed and still find no owner. The component search that follows needs a real object.
    return ToScriptingBool(component != nullptr && component->PeekGameObject(&gameObject) && gameObject != nullptr &&
                           gameObject->PeekComponentOfClass(ClassID_Transform, &transform) &&
                           PeekNewWrapperFields(transform, ClassID_Transform, cachedPtr, instanceID, checkedEpoch));
}

ScriptingBool Component_get_gameObject_Fast(MonoObject* self, Object** cachedPtr, SInt32* instanceID,
                                           UInt32* checkedEpoch)
{
    Component* component = PeekWrapperAs<Component>(self);
    GameObject* gameObject = nullptr;
    return ToScriptingBool(component != nullptr && component->PeekGameObject(&gameObject) &&
                           PeekNewWrapperFields(gameObject, ClassID_GameObject, cachedPtr, instanceID, checkedEpoch));
}

ScriptingBool Component_get_active(MonoObject* self)
{
    return ToScriptingBool(ResolveOwner(self)->IsActive());
}

// The state belongs to the owner, so setting it through one component affects every other
// component on the same game object.
void Component_set_active(MonoObject* self, ScriptingBool value)
{
    GameObject* gameObject = ResolveOwner(self);
    if (value != 0)
        gameObject->Activate();
    else
        gameObject->Deactivate(0);
}

// The search runs over the owner's components, so a component can find its siblings and also
// itself.
MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return ComponentToManaged(FindComponentOfType(*ResolveOwner(self), type));
}

MonoString* Component_get_tag(MonoObject* self)
{
    GameObject* gameObject = ResolveOwner(self);
    const std::string& name = TagManager::TagIDToName(gameObject->GetTag());
    if (name.empty())
        RaiseZorvaException("GameObject has undefined tag!");
    return StringToManaged(name);
}

void Component_set_tag(MonoObject* self, MonoString* value)
{
    const int tag = TagNameToIDForScript(value);
    ResolveOwner(self)->SetTag((UInt16)tag);
}

ScriptingBool Component_CompareTag(MonoObject* self, MonoString* tag)
{
    const int tagID = TagNameToIDForScript(tag);
    return ToScriptingBool(ResolveOwner(self)->GetTag() == (UInt32)tagID);
}

ScriptingBool Component_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int)
{
    GameObject* gameObject = ResolveOwner(self);
    return ToScriptingBool(SendScriptMessage(*gameObject, ManagedStringToString(methodName), value));
}

ScriptingBool Component_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int)
{
    GameObject* gameObject = ResolveOwner(self);
    return ToScriptingBool(SendScriptMessageUpwards(*gameObject, ManagedStringToString(methodName), value));
}

ScriptingBool Component_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int)
{
    GameObject* gameObject = ResolveOwner(self);
    return ToScriptingBool(BroadcastScriptMessage(*gameObject, ManagedStringToString(methodName), value));
}

MonoArray* Component_GetComponents(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentsOfTypeForScript(*ResolveOwner(self), type);
}

// ---- Behaviour ----

ScriptingBool Behaviour_get_enabled(MonoObject* self)
{
    // Unlike the active state above, this flag is the behaviour's own, so no owner is needed to
    // read or set it.
    return ToScriptingBool(ResolveWrapperAs<Behaviour>(self)->GetEnabled());
}

void Behaviour_set_enabled(MonoObject* self, ScriptingBool value)
{
    ResolveWrapperAs<Behaviour>(self)->SetEnabled(value != 0);
}

// ---- Transform ----

Vector3f Transform_get_position(MonoObject* self)
{
    return ResolveTransform(self)->GetPosition();
}

void Transform_set_position(MonoObject* self, Vector3f value)
{
    ResolveTransform(self)->SetPosition(value);
}

Vector3f Transform_get_localPosition(MonoObject* self)
{
    return ResolveTransform(self)->GetLocalPosition();
}

void Transform_set_localPosition(MonoObject* self, Vector3f value)
{
    ResolveTransform(self)->SetLocalPosition(value);
}

Quaternionf Transform_get_rotation(MonoObject* self)
{
    return ResolveTransform(self)->GetRotation();
}

void Transform_set_rotation(MonoObject* self, Quaternionf value)
{
    ResolveTransform(self)->SetRotation(value);
}

Quaternionf Transform_get_localRotation(MonoObject* self)
{
    return ResolveTransform(self)->GetLocalRotation();
}

void Transform_set_localRotation(MonoObject* self, Quaternionf value)
{
    ResolveTransform(self)->SetLocalRotation(value);
}

Vector3f Transform_get_localScale(MonoObject* self)
{
    return ResolveTransform(self)->GetLocalScale();
}

void Transform_set_localScale(MonoObject* self, Vector3f value)
{
    ResolveTransform(self)->SetLocalScale(value);
}

// The fast paths of the local-space accessors. A change reaches the transform-changed
// listeners, which are engine components only: that message is never delivered to scripts.
ScriptingBool Transform_get_localPosition_Fast(MonoObject* self, Vector3f* result)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    if (transform == nullptr)
        return 0;
    *result = transform->GetLocalPosition();
    return 1;
}

// Returns 0 before anything has changed, so the ordinary setter can then do the whole job. Once
// the position has been set the result must be 1, or the caller would apply the change a second
// time.
ScriptingBool Transform_set_localPosition_Fast(MonoObject* self, Vector3f value)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    if (transform == nullptr)
        return 0;
    transform->SetLocalPosition(value);
    return 1;
}

// The world-space position takes the fast path only while the parent chain is in memory:
// walking it must not load.
ScriptingBool Transform_get_position_Fast(MonoObject* self, Vector3f* result)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    if (transform == nullptr || !transform->IsParentChainResolved())
        return 0;
    *result = transform->GetPosition();
    return 1;
}

ScriptingBool Transform_set_position_Fast(MonoObject* self, Vector3f value)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    // Setting a world position depends on the parents as much as reading it does, so the setter
    // needs the same test as the getter. The local-space paths do without it.
    if (transform == nullptr || !transform->IsParentChainResolved())
        return 0;
    transform->SetPosition(value);
    return 1;
}

ScriptingBool Transform_get_localRotation_Fast(MonoObject* self, Quaternionf* result)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    if (transform == nullptr)
        return 0;
    *result = transform->GetLocalRotation();
    return 1;
}

ScriptingBool Transform_set_localRotation_Fast(MonoObject* self, Quaternionf value)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    if (transform == nullptr)
        return 0;
    transform->SetLocalRotation(value);
    return 1;
}

ScriptingBool Transform_get_localScale_Fast(MonoObject* self, Vector3f* result)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    if (transform == nullptr)
        return 0;
    *result = transform->GetLocalScale();
    return 1;
}

ScriptingBool Transform_set_localScale_Fast(MonoObject* self, Vector3f value)
{
    Transform* transform = PeekWrapperAs<Transform>(self);
    if (transform == nullptr)
        return 0;
    transform->SetLocalScale(value);
    return 1;
}

Vector3f Transform_get_lossyScale(MonoObject* self)
{
    return ResolveTransform(self)->GetLossyScale();
}

Matrix4x4f Transform_get_worldToLocalMatrix(MonoObject* self)
{
    return ResolveTransform(self)->GetWorldToLocalMatrix();
}

Matrix4x4f Transform_get_localToWorldMatrix(MonoObject* self)
{
    return ResolveTransform(self)->GetLocalToWorldMatrix();
}

MonoObject* Transform_get_parent(MonoObject* self)
{
    return ObjectToManaged(ResolveTransform(self)->GetParent());
}

void Transform_set_parent(MonoObject* self, MonoObject* value)
{
    // A null or destroyed parent, or one that is not a transform, becomes null here and detaches
    // the object instead of raising. Only the transform being moved has to exist.
    Transform* parent = dynamic_object_cast<Transform>(ResolveManagedWrapperOrNull(value));
    ResolveTransform(self)->SetParent(parent, Transform::kWorldPositionStays);
}

MonoObject* Transform_get_root(MonoObject* self)
{
    return ObjectToManaged(ResolveTransform(self)->GetRoot());
}

int Transform_get_childCount(MonoObject* self)
{
    return ResolveTransform(self)->GetChildrenCount();
}

int Transform_GetChildCount(MonoObject* self)
{
    return ResolveTransform(self)->GetChildrenCount();
}

MonoObject* Transform_GetChild(MonoObject* self, int index)
{
    Transform* transform = ResolveTransform(self);
    // With 3 children the indices 0 to 2 are valid, while -1 and 3 raise. The test uses the
    // current count, so an index kept from before a change in the hierarchy may no longer pass.
    if (index < 0 || index >= transform->GetChildrenCount())
        RaiseZorvaException("Transform child out of bounds");
    return ObjectToManaged(transform->GetChild(index));
}

MonoObject* Transform_Find(MonoObject* self, MonoString* name)
{
    Transform* transform = ResolveTransform(self);
    return ObjectToManaged(transform->FindChildByPath(ManagedStringToString(name)));
}

void Transform_DetachChildren(MonoObject* self)
{
    Transform* transform = ResolveTransform(self);
    // Detaching a child removes it from the list, so the next one moves up to index 0. Three
    // children take three passes; counting an index upwards would skip every second child.
    while (transform->GetChildrenCount() > 0)
    {
        Transform* child = transform->GetChild(0);
        // Stops when a child cannot be fetched or refuses to move. The count would not fall in
        // either case, and the loop would run forever.
        if (child == nullptr || !child->SetParent(nullptr, Transform::kWorldPositionStays))
            break;
    }
}

ScriptingBool Transform_IsChildOf(MonoObject* self, MonoObject* parent)
{
    // The other transform is resolved with a raise, so a null argument is an error here, not a
    // plain false as in a comparison.
    Transform* other = ResolveTransform(parent);
    return ToScriptingBool(ResolveTransform(self)->IsChildOf(other));
}

Vector3f Transform_TransformDirection(MonoObject* self, Vector3f direction)
{
    return ResolveTransform(self)->TransformDirection(direction);
}

Vector3f Transform_InverseTransformDirection(MonoObject* self, Vector3f direction)
{
    return ResolveTransform(self)->InverseTransformDirection(direction);
}

Vector3f Transform_TransformPoint(MonoObject* self, Vector3f position)
{
    return ResolveTransform(self)->TransformPoint(position);
}

Vector3f Transform_InverseTransformPoint(MonoObject* self, Vector3f position)
{
    return ResolveTransform(self)->InverseTransformPoint(position);
}

void Transform_RotateAround(MonoObject* self, Vector3f axis, float angle)
{
    ResolveTransform(self)->RotateAround(axis, angle);
}

void Transform_RotateAroundLocal(MonoObject* self, Vector3f axis, float angle)
{
    ResolveTransform(self)->RotateAroundLocal(axis, angle);
}

// Tries a rotation from direction and up vector first, then falls back to one that ignores the up
// vector. When the target practically coincides with the transform's position, the rotation stays
// as it was.
void Transform_LookAt(MonoObject* self, Vector3f worldPosition, Vector3f worldUp)
{
    Transform* transform = ResolveTransform(self);
    // Points from the transform to the target and is not normalised, so its length is the distance
    // between them.
    const Vector3f direction = worldPosition - transform->GetPosition();
    Quaternionf rotation;
    if (QuaternionFromLookDirection(direction, worldUp, rotation))
    {
        transform->SetRotationWithoutNormalizing(rotation);
        return;
    }
    const float length = Magnitude(direction);
    // Protects the division below. Written as a negation, the test also returns for a length that
    // is not a number, which a plain "less than" would let through.
    if (!(length > 0.00001f))
        return;
    Matrix3x3f matrix;
    // Turns the forward axis (0, 0, 1) onto the unit direction. For a target 5 units straight
    // above, the direction (0, 5, 0) divided by 5 gives (0, 1, 0), and the roll around it is
    // whatever the shortest construction leaves.
    matrix.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), direction / length);
    QuaternionFromRotationMatrix(matrix, rotation);
    transform->SetRotationWithoutNormalizing(rotation);
}

// ---- MonoBehaviour ----

namespace
{
void InvokeForScript(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    // Both checks that may raise, this one and the rate test, come before the method name is
    // converted to a native string.
    MonoBehaviour* behaviour = ResolveScriptBehaviour(self);
    // Exactly zero is allowed and stands for a single call; otherwise the rate must exceed
    // 0.00001. So 0.5 passes, while 0.00001 itself, negative values and NaN raise.
    if (!(repeatRate == 0.0f || repeatRate > 0.00001f))
        RaiseZorvaException("Invoke repeat rate has to be larger than 0.00001F)");
    behaviour->InvokeDelayed(ManagedStringToString(methodName), time, repeatRate);
}
} // namespace

void MonoBehaviour_Invoke(MonoObject* self, MonoString* methodName, float time)
{
    // A rate of zero always passes the check, so this form can raise only for the behaviour
    // itself.
    InvokeForScript(self, methodName, time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    // A script may pass zero here too, which has the same effect as Invoke.
    InvokeForScript(self, methodName, time, repeatRate);
}

void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour* behaviour = ResolveScriptBehaviour(self);
    behaviour->CancelInvoke(ManagedStringToString(methodName));
}

void MonoBehaviour_Internal_CancelInvokeAll(MonoObject* self)
{
    ResolveScriptBehaviour(self)->CancelAllInvokes();
}

ScriptingBool MonoBehaviour_IsInvoking(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour* behaviour = ResolveScriptBehaviour(self);
    return ToScriptingBool(behaviour->IsInvoking(ManagedStringToString(methodName)));
}

ScriptingBool MonoBehaviour_Internal_IsInvokingAll(MonoObject* self)
{
    return ToScriptingBool(ResolveScriptBehaviour(self)->IsInvokingAny());
}

// ---- Time ----

float Time_get_time()
{
    // The time getters give zero when there is no time manager, and the setters do nothing, so
    // scripts can use the clock without an exception.
    return GetTimeManager() != nullptr ? GetTimeManager()->GetTime() : 0;
}

float Time_get_timeSinceLevelLoad()
{
    return GetTimeManager() != nullptr ? GetTimeManager()->GetTimeSinceLevelLoad() : 0;
}

float Time_get_deltaTime()
{
    return GetTimeManager() != nullptr ? GetTimeManager()->GetDeltaTime() : 0;
}

float Time_get_fixedTime()
{
    return GetTimeManager() != nullptr ? GetTimeManager()->GetFixedTime() : 0;
}

float Time_get_smoothDeltaTime()
{
    return GetTimeManager() != nullptr ? GetTimeManager()->GetSmoothDeltaTime() : 0;
}

float Time_get_fixedDeltaTime()
{
    return GetTimeManager() != nullptr ? GetTimeManager()->GetFixedDeltaTime() : 0;
}

void Time_set_fixedDeltaTime(float value)
{
    if (TimeManager* time = GetTimeManager())
        time->SetFixedDeltaTime(value);
}

float Time_get_timeScale()
{
    // Without a manager this is zero as well, not the value 1 of normal speed.
    return GetTimeManager() != nullptr ? GetTimeManager()->GetTimeScale() : 0;
}

void Time_set_timeScale(float value)
{
    if (TimeManager* time = GetTimeManager())
        time->SetTimeScale(value);
}

int Time_get_frameCount()
{
    return GetTimeManager() != nullptr ? GetTimeManager()->GetFrameCount() : 0;
}

float Time_get_realtimeSinceStartup()
{
    return GetTimeManager() != nullptr ? (float)GetTimeManager()->GetRealtimeSinceStartup() : 0.0f;
}

int Time_get_captureFramerate()
{
    return GetTimeManager() != nullptr ? GetTimeManager()->GetCaptureFramerate() : 0;
}

void Time_set_captureFramerate(int value)
{
    if (TimeManager* time = GetTimeManager())
        time->SetCaptureFramerate(value);
}

// ---- Debug ----

void Debug_DrawLine(Vector3f, Vector3f, ColorRGBA)
{
}

void Debug_Break()
{
}

void Debug_Internal_Log(int logType, MonoString* message, MonoObject* context)
{
    // The context is optional: a null or destroyed object still lets the message through, only
    // without an object attached.
    Object* contextObject = ResolveManagedWrapperOrNull(context);
    // Type 0 gives 0x4400, type 1 gives 0x4200 and every other value 0x4100. The three share the
    // bit 0x4000 and differ in one further bit.
    const int mode = logType == 0 ? 0x4400 : logType == 1 ? 0x4200 : 0x4100;
    const std::string text = ManagedStringToString(message);
    ReportLogEntry(text.c_str(), 0, kBaseClassFile, 1567, mode, contextObject);
}

ScriptingBool Debug_get_isDebugBuild()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    // Missing build settings count as a debug build, so only settings that are present and say
    // otherwise give false.
    return ToScriptingBool(settings == nullptr || settings->GetIsDebugBuild());
}

// Stands outside the unnamed namespace, so that other source files can link to the type lookup,
// which is itself private to this one.
Component* GetComponentOfTypeForScript(GameObject& gameObject, MonoReflectionType* type)
{
    return FindComponentOfType(gameObject, type);
}
