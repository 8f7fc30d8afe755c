#pragma once
// Adding and removing components at run time under the component requirement rules, game
// objects made from a list of components, and queries that span the whole scene.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

struct MessagePayload;
class MessageIdentifier;
class Object;
class Component;
class GameObject;

// What the component utilities need to know about scripts. The script runtime sits above
// this library; the player's wiring fills the table with its side. Until then script
// behaviours cannot be added and no script declares requirements.
#define ZORVA_SCRIPT_COMPONENT_HOOKS(ENTRY)                                                                           \
    /* The refusal text for a script that cannot become a behaviour; empty when it can. */                            \
    ENTRY(std::string, checkScriptForAdd, (Object* script))                                                           \
    /* Adds the components the script's class declares as required (through */                                        \
    /* GameObjectUtility::AddComponent); failures are logged by the hook. */                                          \
    ENTRY(void, addRequiredComponentsOfScript, (GameObject& gameObject, Object* script))                              \
    /* Binds a behaviour that sits on its game object to its script and wakes it. */                                  \
    ENTRY(void, bindScriptBehaviour, (Component& behaviour, Object* script))                                          \
    /* The script of a script class name, or null. */                                                                 \
    ENTRY(Object*, findScriptByClassName, (const std::string& className))                                             \
    /* For a behaviour with a resolved script class: whether it requires a component like */                          \
    /* `removed` (its display name then in `dependentName`) and whether it runs the same */                           \
    /* script class as `removed`. False when `candidate` is no such behaviour. */                                     \
    ENTRY(bool, inspectScriptDependent,                                                                               \
          (Component& removed, Component& candidate, bool& requiresRemoved, std::string& dependentName,                \
           bool& sameScriptClass))                                                                                     \
    /* "<script class> (Script)" for a behaviour whose script resolves; empty otherwise. */                           \
    ENTRY(std::string, scriptDisplayName, (Component& component))

struct ScriptComponentHooks
{
    ZORVA_SCRIPT_COMPONENT_HOOKS(ZORVA_SEAM_FIELD)
};

const ScriptComponentHooks& GetScriptComponentHooks();
ScriptComponentHooks GetDefaultScriptComponentHooks();
ZORVA_SEAM_DECLARE(ScriptComponentHooks)

namespace GameObjectUtility
{
// Adds a component of the class (a behaviour of `script` for MonoBehaviour), its required
// components first. Null on refusal, with the reason in `reason` when one is given; a
// refused add leaves the game object as it was.
Component* AddComponent(GameObject& gameObject, int classID, Object* script, std::string* reason);
// An engine component class name (with or without the "ZorvaEngine." prefix) or a script
// class name.
Component* AddComponentByName(GameObject& gameObject, const std::string& className, std::string* reason);
// Every failure is logged.
void AddComponentsByName(GameObject& gameObject, const std::vector<std::string>& classNames);
// The game object is returned even when some component could not be added (each failure
// is logged).
GameObject* CreateGameObjectWithComponents(const std::string& name, const std::vector<std::string>& classNames);
// Removes the component from its game object unless another component there needs it;
// true when removed (or when it has no game object). The component is not destroyed.
bool RemoveComponentWithCheck(Component& component, std::string* reason);
// Whether an add of that class (and script) for that game object is under way further up
// the call chain: a requirement cycle is cut there.
bool IsAddInProgress(const GameObject& gameObject, int classID, const Object* script);
} // namespace GameObjectUtility

// The mesh and renderer calls a primitive needs. The mesh filter and the renderers live
// above this library and install them; until then a primitive keeps an empty mesh filter
// and renderer.
#define ZORVA_PRIMITIVE_HOOKS(ENTRY)                                             \
    ENTRY(void, setSharedMesh, (Component& meshFilter, Object* mesh))            \
    ENTRY(void, setMaterial, (Component& renderer, int index, Object* material))

struct PrimitiveHooks
{
    ZORVA_PRIMITIVE_HOOKS(ZORVA_SEAM_FIELD)
};
const PrimitiveHooks& GetPrimitiveHooks();
PrimitiveHooks GetDefaultPrimitiveHooks();
ZORVA_SEAM_DECLARE(PrimitiveHooks)

enum PrimitiveType
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4
};

// A ready-made game object: mesh filter with a built-in mesh, matching collider, mesh
// renderer with the built-in default material. Null for a type outside 0 to 4.
GameObject* CreatePrimitive(int type);

// Brings a freshly created object into use: defaults, the after-load step as created, dirty.
void InitializeCreatedObject(Object& object);

// Active game objects with a tag other than 0, in the order of the tagged active list.
// Untagged game objects are never found.
GameObject* FindActiveGameObjectWithTag(int tag);
void FindActiveGameObjectsWithTag(int tag, std::vector<GameObject*>& found);

// Sends the message to the components of every active game object, in ascending
// instance-ID order. The receivers are chosen before the first message goes out: game
// objects created by a receiver get nothing, and one destroyed or deactivated by an earlier
// receiver is passed over.
void SendMessageToActiveGameObjects(const MessageIdentifier& message, const MessagePayload& payload);
