/*
 * Adds components to game objects with their requirements resolved recursively, and refuses
 * removals that would leave a dependent component behind. Adds under way are kept on a shared
 * main-thread stack, which lets a nested add recognise a requirement cycle. Script knowledge and
 * mesh assignment come through hook tables, so this code works on plain components and objects.
 * Since scripts can run during an add, objects are watched and tested again before they are
 * touched. Primitive creation, tag lookup and scene-wide messages build on the same objects.
 */
#include "Runtime/Misc/GameObjectUtility.h"

#include <algorithm>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
const char* const kUtilitySource = "Runtime/Misc/GameObjectUtility";

// The default for checkScriptForAdd: a non-empty text means refusal, so each script is turned down
// until the hook is replaced.
std::string NoScriptRuntime(Object*)
{
    return "Can't add script behaviour because the script couldn't be found.";
}

// Identifies one add by game object, class and script. The game object is held by instance ID, so
// an entry stays comparable even if a script destroys the object during the add.
struct AddInProgress
{
    SInt32 gameObject;
    int classID;
    const Object* script;
};

// The adds under way, outermost first; main thread only, like every component change.
std::vector<AddInProgress>& AddsInProgress()
{
    static std::vector<AddInProgress> adds;
    return adds;
}

// Keeps an entry on the stack for as long as the add runs, whichever return ends it. Scopes nest
// strictly with the recursion, so pop_back removes the entry that this scope pushed.
class AddScope
{
public:
    AddScope(const GameObject& gameObject, int classID, const Object* script)
    {
        AddsInProgress().push_back(AddInProgress{gameObject.GetInstanceID(), classID, script});
    }
    ~AddScope() { AddsInProgress().pop_back(); }
    AddScope(const AddScope&) = delete;
    AddScope& operator=(const AddScope&) = delete;
};

// A requirement is met by a component of the class or of a class derived from it, and by
// one that is being added further up (a cycle in the requirements).
bool HasComponentDerivedFrom(const GameObject& gameObject, int classID)
{
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
        if (Object::IsDerivedFromClassID(gameObject.GetComponentClassIDAtIndex(i), classID))
            return true;
    return false;
}

// Tells whether an unfinished add on this game object will meet the requirement. A MonoBehaviour
// under way does not count, so its pending add is not taken as meeting a requirement for its class
// or a base of it.
bool RequirementBeingAdded(const GameObject& gameObject, int requiredClassID)
{
    for (const AddInProgress& add : AddsInProgress())
        if (add.gameObject == gameObject.GetInstanceID() &&
            Object::IsDerivedFromClassID(add.classID, requiredClassID) && add.classID != ClassID_MonoBehaviour)
            return true;
    return false;
}

// Takes a snapshot of the components by instance ID. It is sorted because
// RemoveComponentsAddedSince searches it with binary_search.
std::vector<SInt32> ComponentIDs(const GameObject& gameObject)
{
    std::vector<SInt32> ids;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
        if (Component* component = gameObject.GetComponentAtIndex(i))
            ids.push_back(component->GetInstanceID());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Undoes the requirement additions of a refused add: every component that was not there
// before it began goes again, last first.
void RemoveComponentsAddedSince(GameObject& gameObject, const std::vector<SInt32>& before)
{
    // Walking from the end means that a removal does not shift the components still to be visited.
    for (int i = gameObject.GetComponentCount() - 1; i >= 0; i--)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr || std::binary_search(before.begin(), before.end(), component->GetInstanceID()))
            continue;
        // The component is detached first, so the game object no longer lists it when it is
        // deleted.
        gameObject.RemoveComponent(component);
        UnpersistAndDeleteObject(component);
    }
}

// Prefers the script's own name, since the class name alone would be the same for behaviours of
// different scripts.
std::string DisplayName(Component& component)
{
    std::string name = GetScriptComponentHooks().scriptDisplayName(component);
    return name.empty() ? Object::LookupClassName(component.GetClassID()) : name;
}
} // namespace

ZORVA_SEAM_STORAGE(ScriptComponentHooks)

ScriptComponentHooks GetDefaultScriptComponentHooks()
{
    ScriptComponentHooks table;
    ZORVA_SCRIPT_COMPONENT_HOOKS(ZORVA_SEAM_NOTHING)
    // Without the script runtime no script can become a behaviour.
    table.checkScriptForAdd = &NoScriptRuntime;
    return table;
}

namespace GameObjectUtility
{
// Needs an exact match of class and script, unlike RequirementBeingAdded, which accepts derived
// classes and disregards the script. Two different scripts being added to one game object are
// therefore told apart.
bool IsAddInProgress(const GameObject& gameObject, int classID, const Object* script)
{
    for (const AddInProgress& add : AddsInProgress())
        if (add.gameObject == gameObject.GetInstanceID() && add.classID == classID && add.script == script)
            return true;
    return false;
}

// Works in a fixed order: refusals, requirements, creation, attachment, then script binding or a
// second reset. It calls itself for each missing engine requirement. A null result with an empty
// reason means that a script destroyed something during the add, which callers can tell from a
// refusal by the text.
Component* AddComponent(GameObject& gameObject, int classID, Object* script, std::string* reasonOut)
{
    // Refusals are always decided; only their text is dropped when nobody asked for it.
    std::string scratch;
    std::string& reason = reasonOut != nullptr ? *reasonOut : scratch;
    const std::string& className = Object::LookupClassName(classID);

    if (classID < 0 || !Object::IsDerivedFromClassID(classID, ClassID_Component))
    {
        reason = FormatToString("Can't add component because '%s' is not derived from Component.", className.c_str());
        return nullptr;
    }
    // A component of a derived class counts as a duplicate too, unless the requested class allows
    // several.
    if (HasComponentDerivedFrom(gameObject, classID) && !AllowsSeveralComponentsOfClass(classID))
    {
        reason = FormatToString("Can't add component '%s' to %s because such a component is already added to the "
                                "game object!",
                                className.c_str(), gameObject.GetName().c_str());
        return nullptr;
    }
    // The script is judged before any requirement is added, so a refused script leaves
    // nothing behind.
    if (classID == ClassID_MonoBehaviour)
    {
        const std::string refusal = script != nullptr
                                        ? GetScriptComponentHooks().checkScriptForAdd(script)
                                        : std::string("Can't add script behaviour because the script couldn't be found.");
        if (!refusal.empty())
        {
            reason = refusal;
            return nullptr;
        }
    }

    // Must be pushed before the requirements are handled. If A requires B and B requires A, adding
    // A pushes A and then adds B, whose own loop finds A on the stack and skips it, so the
    // recursion ends.
    AddScope scope(gameObject, classID, script);
    // Taken before the first requirement goes in, so that a failed creation further down can
    // remove exactly what this add brought along.
    const std::vector<SInt32> before = ComponentIDs(gameObject);
    // The scripts of the requirements and of the component itself (Awake, OnEnable) may
    // destroy the game object or the component: the add then gives null, and no reason, since
    // nothing refused it.
    const ObjectWatch owner(gameObject);
    for (SInt32 required : GetRequiredComponentClasses(classID))
    {
        // Tested anew for each requirement, because an earlier one may have brought this one with
        // it through its own requirements.
        if (HasComponentDerivedFrom(gameObject, required) || RequirementBeingAdded(gameObject, required))
            continue;
        std::string requirementReason;
        // The requirement gets a reason string of its own, so its refusal is logged here and does
        // not end up as the reason for the outer add.
        const bool added = AddComponent(gameObject, required, nullptr, &requirementReason) != nullptr;
        // Has to come before the logging below and the next round, since both use the game object.
        if (!owner.IsLive())
        {
            reason.clear();
            return nullptr;
        }
        // A failed requirement is logged but does not stop the outer add. An empty reason means
        // that nothing refused it, so there is nothing to log.
        if (!added && !requirementReason.empty())
            ReportLogEntryString(requirementReason, 0, kUtilitySource, 0, kLogError, &gameObject);
    }
    if (classID == ClassID_MonoBehaviour)
        GetScriptComponentHooks().addRequiredComponentsOfScript(gameObject, script);
    // The script's requirements run through the same add path and can wake scripts as well, so the
    // owner is tested once more.
    if (!owner.IsLive())
    {
        reason.clear();
        return nullptr;
    }

    Component* component = dynamic_object_cast<Component>(Object::CreateInstanceOfClass(classID));
    if (component == nullptr)
    {
        // The requirements are already attached at this point and have to be taken off again for
        // the refusal to leave no trace.
        RemoveComponentsAddedSince(gameObject, before);
        reason = FormatToString("Can't add component because the component '%s' can't be produced.", className.c_str());
        return nullptr;
    }
    // Gives the component valid values before it is attached, as attaching may already run code
    // that reads them.
    component->ResetToDefaults();
    // The watch must exist before AddComponentInternal, which may wake scripts that destroy the
    // new component.
    const ObjectWatch made(*component);
    gameObject.AddComponentInternal(component);
    if (owner.IsLive() && made.IsLive())
    {
        if (classID == ClassID_MonoBehaviour)
            GetScriptComponentHooks().bindScriptBehaviour(*component, script);
        else
            component->ResetToDefaults(); // now on its game object, it can fit itself to it
    }
    reason.clear();
    // Binding or resetting may have run scripts too, so both objects are tested again before the
    // pointer is used or handed out.
    if (!owner.IsLive() || !made.IsLive())
        return nullptr;
    component->SetDirty();
    return component;
}

// Resolves a name in two steps, engine classes first and script classes second. A component class
// therefore wins over a script of the same name.
Component* AddComponentByName(GameObject& gameObject, const std::string& requested, std::string* reasonOut)
{
    std::string name = requested;
    // The prefix is 12 characters long, so "ZorvaEngine.BoxCollider" becomes "BoxCollider". A name
    // shorter than the prefix simply compares unequal. The script lookup below uses the shortened
    // name as well.
    if (name.compare(0, 12, "ZorvaEngine.") == 0)
        name.erase(0, 12);
    const int classID = Object::LookupClassIDByNameString(name);
    // A known class that is no component is not refused yet, because a script may still carry that
    // name.
    if (classID >= 0 && Object::IsDerivedFromClassID(classID, ClassID_Component))
        return AddComponent(gameObject, classID, nullptr, reasonOut);
    if (Object* script = GetScriptComponentHooks().findScriptByClassName(name))
        return AddComponent(gameObject, ClassID_MonoBehaviour, script, reasonOut);
    // Reached when neither lookup gave something to add. A negative ID selects the text for an
    // unknown class, any other ID the one for a class that is no component.
    if (reasonOut != nullptr)
        *reasonOut = classID < 0
                         ? FormatToString("Can't add component because class '%s' doesn't exist!", name.c_str())
                         : FormatToString("Can't add component because '%s' is not derived from Component.", name.c_str());
    return nullptr;
}

void AddComponentsByName(GameObject& gameObject, const std::vector<std::string>& classNames)
{
    for (const std::string& name : classNames)
    {
        std::string reason;
        if (AddComponentByName(gameObject, name, &reason) == nullptr)
            ReportLogEntryString(reason, 0, kUtilitySource, 0, kLogError, &gameObject);
    }
}

GameObject* CreateGameObjectWithComponents(const std::string& name, const std::vector<std::string>& classNames)
{
    GameObject* gameObject = new GameObject();
    gameObject->ResetToDefaults();
    // Named before the components are added, so that a refusal that quotes the game object's name
    // shows it.
    gameObject->SetName(name);
    std::string reason;
    for (const std::string& className : classNames)
        if (AddComponentByName(*gameObject, className, &reason) == nullptr)
            ReportLogEntryString(reason, 0, kUtilitySource, 0, kLogError, gameObject);
    return gameObject;
}

// Collects the names of the components that need this one and counts those of its kind, then
// decides. A dependent blocks the removal only if no second component of the same kind would
// remain to serve it.
bool RemoveComponentWithCheck(Component& component, std::string* reasonOut)
{
    GameObject* gameObject = component.GetGameObject();
    // Nothing can depend on a component without a game object. This return leaves the reason text
    // as the caller passed it.
    if (gameObject == nullptr)
        return true;
    const int classID = component.GetClassID();
    std::string dependents;
    // The loop visits the component being removed as well, so a count of 1 stands for the
    // component alone.
    int sameKind = 0;
    auto addDependent = [&dependents](const std::string& name) {
        if (!dependents.empty())
            dependents += ", ";
        dependents += name;
    };
    for (int i = 0; i < gameObject->GetComponentCount(); i++)
    {
        const int otherClassID = gameObject->GetComponentClassIDAtIndex(i);
        // Requirements name exact classes: a component of a derived class is no dependent
        // of its base.
        const RequiredComponentList& required = GetRequiredComponentClasses(otherClassID);
        // The search relies on the requirement list being sorted by class ID.
        if (std::binary_search(required.begin(), required.end(), classID))
            addDependent(Object::LookupClassName(otherClassID));

        Component* other = gameObject->GetComponentAtIndex(i);
        bool requiresRemoved = false;
        bool sameScriptClass = false;
        std::string dependentName;
        // When the hook answers true, the script class decides the kind instead of the class ID.
        // Otherwise two behaviours of unrelated scripts would count as substitutes for each other.
        if (other != nullptr && GetScriptComponentHooks().inspectScriptDependent(component, *other, requiresRemoved,
                                                                                 dependentName, sameScriptClass))
        {
            if (requiresRemoved)
                addDependent(dependentName);
            if (sameScriptClass)
                sameKind++;
        }
        else if (otherClassID == classID)
            sameKind++;
    }
    // With two BoxColliders and one component that requires BoxCollider, sameKind is 2 and either
    // collider may go. With a single one it is 1, and the removal is refused.
    if (dependents.empty() || sameKind > 1)
    {
        if (reasonOut != nullptr)
            reasonOut->clear();
        gameObject->RemoveComponent(&component);
        return true;
    }
    if (reasonOut != nullptr)
        *reasonOut = FormatToString("Can't remove %s because %s depend on it!", DisplayName(component).c_str(),
                                    dependents.c_str());
    return false;
}
} // namespace GameObjectUtility

namespace
{
// The strings are looked up at creation: the collider as a component class name, the mesh as a
// built-in resource name.
struct PrimitiveRecipe
{
    const char* name;
    const char* collider;
    const char* mesh;
};

// Indexed directly by PrimitiveType, so the rows must keep the order of the enum: type 3 has to be
// the Cube row. The Cylinder shares the CapsuleCollider.
const PrimitiveRecipe kPrimitives[] = {
    {"Sphere", "SphereCollider", "New-Sphere.mb"},   {"Capsule", "CapsuleCollider", "New-Capsule.mb"},
    {"Cylinder", "CapsuleCollider", "New-Cylinder.mb"}, {"Cube", "BoxCollider", "Cube.mb"},
    {"Plane", "MeshCollider", "New-Plane.mb"},
};

const int kBuiltinHideFlags = 15;
} // namespace

PrimitiveHooks GetDefaultPrimitiveHooks()
{
    PrimitiveHooks table;
    ZORVA_PRIMITIVE_HOOKS(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(PrimitiveHooks)

GameObject* CreatePrimitive(int type)
{
    // Guards the table index below, as the type arrives as a plain int.
    if (type < kPrimitiveSphere || type > kPrimitivePlane)
        return nullptr;
    const PrimitiveRecipe& recipe = kPrimitives[type];
    GameObject* gameObject =
        GameObjectUtility::CreateGameObjectWithComponents(recipe.name, {"MeshFilter", recipe.collider, "MeshRenderer"});
    BuiltinResources& resources = GetBuiltinResources();
    Object* mesh = resources.GetResource(ClassID_Mesh, recipe.mesh, kBuiltinHideFlags);
    // Each component is looked up again instead of assumed, since a failed add above is only
    // logged and leaves the game object without it.
    if (Component* filter = gameObject->FindComponentOfClass(ClassID_MeshFilter))
        GetPrimitiveHooks().setSharedMesh(*filter, mesh);
    // Fitted again, now that the mesh is there.
    if (Component* collider = gameObject->FindComponentOfClass(ClassID_Collider))
        collider->ResetToDefaults();
    Object* material = resources.GetResource(ClassID_Material, "Default-Diffuse.mat", kBuiltinHideFlags);
    if (Component* renderer = gameObject->FindComponentOfClass(ClassID_Renderer))
        GetPrimitiveHooks().setMaterial(*renderer, 0, material);
    return gameObject;
}

// The defaults are set before the after-load step, so that step starts from valid values.
void InitializeCreatedObject(Object& object)
{
    object.ResetToDefaults();
    // A script the object runs as it settles may destroy it.
    const ObjectWatch self(object);
    object.OnAfterLoad(0);
    if (self.IsLive())
        object.SetDirty();
}

GameObject* FindActiveGameObjectWithTag(int tag)
{
    // Tag 0 means untagged, so the list is not searched for it.
    if (tag == 0)
        return nullptr;
    IntrusiveList& list = GetActiveGameObjectLists()[kTaggedActiveList];
    for (IntrusiveListNode* node = list.First(); node != list.End(); node = node->GetNext())
    {
        GameObject* gameObject = node->GetOwner<GameObject>();
        if (gameObject != nullptr && gameObject->GetTag() == (UInt32)tag)
            return gameObject;
    }
    return nullptr;
}

void FindActiveGameObjectsWithTag(int tag, std::vector<GameObject*>& found)
{
    // Cleared before the tag test, so earlier contents are gone for tag 0 as well.
    found.clear();
    if (tag == 0)
        return;
    IntrusiveList& list = GetActiveGameObjectLists()[kTaggedActiveList];
    for (IntrusiveListNode* node = list.First(); node != list.End(); node = node->GetNext())
    {
        GameObject* gameObject = node->GetOwner<GameObject>();
        if (gameObject != nullptr && gameObject->GetTag() == (UInt32)tag)
            found.push_back(gameObject);
    }
}

void SendMessageToActiveGameObjects(const MessageIdentifier& message, const MessagePayload& payload)
{
    // Held by instance ID: a receiver may destroy other game objects.
    std::vector<SInt32> gameObjects;
    Object::FindAllDerivedObjects(ClassID_GameObject, &gameObjects);
    for (SInt32 instanceID : gameObjects)
    {
        // Each ID is resolved right before its message, so an object destroyed by an earlier
        // receiver gives null, and the active state is the current one.
        GameObject* gameObject = dynamic_object_cast<GameObject>(InstanceIDToObject(instanceID));
        if (gameObject != nullptr && gameObject->IsActive())
            gameObject->SendMessageToComponents(message, payload);
    }
}
