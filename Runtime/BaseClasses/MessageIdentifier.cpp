/*
 * Keeps the process-wide list of declared messages, merges the declarations by name and numbers
 * the notifications, then defines the engine's own messages. Each static identifier adds itself to
 * the list when constructed and removes itself when destroyed. Merging reads that list and works
 * on undeclared copies, so its results never enter the list. NumberNotifications builds on the
 * merge and writes the IDs back into the original declarations, so it has to run after the static
 * initialisers and before the list is released.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <algorithm>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Utilities/LogAssert.h"

// Forward declarations are enough here: the messages below only use pointers to these classes, and
// typeid of a pointer type does not need the class to be complete.
class Collider;
class Collision;
class Component;
class GameObject;

namespace
{
// Declarations run from static initialisers in no fixed order: the list is created by
// the first one and is a plain pointer so that it outlives every static identifier.
std::vector<MessageIdentifier*>*& DeclaredList()
{
    // A null constant needs no run-time initialisation, so the pointer is valid even for the
    // earliest static constructor. Callers get a reference to it because the constructor and the
    // release function replace the pointer itself.
    static std::vector<MessageIdentifier*>* list = nullptr;
    return list;
}

const std::vector<MessageIdentifier*>& EmptyList()
{
    // Allocated once and never freed, so the returned reference stays usable while other static
    // objects are being destroyed.
    static const std::vector<MessageIdentifier*>* empty = new std::vector<MessageIdentifier*>();
    return *empty;
}

const char* kMessageIdentifierFile = "Runtime/BaseClasses/MessageIdentifier";
} // namespace

// The three strings are stored as pointers and not copied, so they must live as long as the
// identifier; string literals do. The ID stays -1 until a numbering step writes it.
MessageIdentifier::MessageIdentifier(const char* name, int options_, const char* parameterType,
                                     const char* scriptParameterType)
    : messageName(name), parameterClassName(parameterType), scriptParameterName(scriptParameterType), messageID(-1),
      options(options_), m_Declared(true)
{
    std::vector<MessageIdentifier*>*& list = DeclaredList();
    // Null means that this is the first declaration, or the first one after a release; both start
    // a new list.
    if (list == nullptr)
        list = new std::vector<MessageIdentifier*>();
    list->push_back(this);
}

MessageIdentifier::MessageIdentifier()
    : messageName(nullptr), parameterClassName(nullptr), scriptParameterName(nullptr), messageID(-1), options(0),
      m_Declared(false)
{
}

MessageIdentifier::MessageIdentifier(const MessageIdentifier& other)
    : messageName(other.messageName), parameterClassName(other.parameterClassName),
      scriptParameterName(other.scriptParameterName), messageID(other.messageID), options(other.options),
      m_Declared(false)
{
}

// Leaves m_Declared alone, because membership in the list belongs to the object and not to its
// value. A declared identifier that is assigned to stays in the list and still removes itself on
// destruction.
MessageIdentifier& MessageIdentifier::operator=(const MessageIdentifier& other)
{
    messageName = other.messageName;
    parameterClassName = other.parameterClassName;
    scriptParameterName = other.scriptParameterName;
    messageID = other.messageID;
    options = other.options;
    return *this;
}

MessageIdentifier::~MessageIdentifier()
{
    std::vector<MessageIdentifier*>* list = DeclaredList();
    // Copies were never listed, and after ReleaseMessageIdentifierList there is no list left to
    // edit.
    if (!m_Declared || list == nullptr)
        return;
    // std::remove keeps the remaining pointers in order, which matters because the merge lets the
    // earliest declaration of a name win.
    list->erase(std::remove(list->begin(), list->end(), this), list->end());
}

// The reference refers to the live list: later declarations change it, and
// ReleaseMessageIdentifierList invalidates it. Before the first declaration it is the shared empty
// list.
const std::vector<MessageIdentifier*>& GetMessageIdentifierList()
{
    std::vector<MessageIdentifier*>* list = DeclaredList();
    return list != nullptr ? *list : EmptyList();
}

// Deletes only the vector; the identifiers it points to are owned elsewhere.
void ReleaseMessageIdentifierList()
{
    std::vector<MessageIdentifier*>*& list = DeclaredList();
    delete list;
    // The null pointer is what makes the destructors of identifiers that die later return early
    // instead of touching freed memory.
    list = nullptr;
}

std::map<std::string, MessageIdentifier> MessageIdentifier::MergeByName(bool notifications)
{
    return MergeByName(notifications, GetMessageIdentifierList());
}

// Walks the list once. The first declaration of a name is copied into the map, and each later one
// is only compared with that copy, so a conflict is logged but changes nothing. Declaring "A" with
// an int and then with a float logs one error and leaves "A" with the int.
std::map<std::string, MessageIdentifier>
MessageIdentifier::MergeByName(bool notifications, const std::vector<MessageIdentifier*>& declared)
{
    std::map<std::string, MessageIdentifier> merged;
    for (const MessageIdentifier* identifier : declared)
    {
        if (identifier == nullptr || identifier->messageName == nullptr)
            continue;
        // Tests the bit rather than the whole value, so options of 3 would also count as a
        // notification.
        const bool isNotification = (identifier->options & kNotification) != 0;
        if (isNotification != notifications)
            continue;
        const std::string name = identifier->messageName;
        auto found = merged.find(name);
        if (found == merged.end())
        {
            // The map key is a string of its own, but the copied identifier still points at the
            // declaration's name.
            merged.emplace(name, *identifier);
            continue;
        }
        const MessageIdentifier& first = found->second;
        const std::string conflict = "There are conflicting definitions of the message: " + name +
                                     ". The parameter of one message has to be the same across all definitions "
                                     "of that message.";
        // Two null types match, while null against a named type is a conflict. A message without a
        // parameter must therefore be declared without one everywhere.
        if (!MessageParameterTypesEqual(first.parameterClassName, identifier->parameterClassName))
            ReportLogEntryString(conflict, 0, kMessageIdentifierFile, 55, kLogError);
        if (!MessageParameterTypesEqual(first.scriptParameterName, identifier->scriptParameterName))
            ReportLogEntryString(conflict, 0, kMessageIdentifierFile, 63, kLogError);
        // Both declarations passed the same notification filter, so what differs here is another
        // option, such as kSendToScripts being set in only one of them.
        if (first.options != identifier->options)
            ReportLogEntryString("There are conflicting options of the message: " + name, 0, kMessageIdentifierFile,
                                 70, kLogError);
    }
    return merged;
}

// IDs are dense and start at 0, so the returned vector can be indexed by ID.
std::vector<MessageIdentifier> MessageIdentifier::NumberNotifications()
{
    // The map iterates in name order, which makes the numbers independent of the order in which
    // static initialisers ran. Notifications declared as "B" and then "A" get A = 0 and B = 1.
    std::map<std::string, MessageIdentifier> merged = MergeByName(true);
    std::vector<MessageIdentifier> result;
    result.reserve(merged.size());
    std::map<std::string, int> index;
    for (auto& entry : merged)
    {
        // The size before the push is the index the identifier is about to occupy.
        entry.second.messageID = (SInt32)result.size();
        index[entry.first] = entry.second.messageID;
        result.push_back(entry.second);
    }
    // Goes over the declarations again because the merged entries are copies. Each declaration of
    // a name gets the same ID, including the duplicates that the merge dropped.
    for (MessageIdentifier* identifier : GetMessageIdentifierList())
    {
        if ((identifier->options & kNotification) == 0 || identifier->messageName == nullptr)
            continue;
        auto found = index.find(identifier->messageName);
        if (found != index.end())
            identifier->messageID = found->second;
    }
    return result;
}

// ---------------------------------------------------------------------------
// The engine's messages.

#define MESSAGE_TYPE(T) MessageParameterTypeName<T>()

// With no further arguments the message is engine-internal and its parameter type is null.
MessageIdentifier kLayersChanged("OnLayersChanged");
// The only message here with kNotification, so MergeByName(false) leaves it out and
// NumberNotifications takes it.
MessageIdentifier kDestroyedComponent("OnDestroyedComponent", MessageIdentifier::kNotification);
MessageIdentifier kDidAddComponent("OnDidAddComponent", MessageIdentifier::kEngineInternal, MESSAGE_TYPE(Component*));
MessageIdentifier kDidRemoveComponent("OnDidRemoveComponent", MessageIdentifier::kEngineInternal,
                                      MESSAGE_TYPE(Component*));
MessageIdentifier kTransformChanged("OnTransformChanged", MessageIdentifier::kEngineInternal, MESSAGE_TYPE(int));

MessageIdentifier kPreCull("OnPreCull", MessageIdentifier::kSendToScripts);
MessageIdentifier kPostRender("OnPostRender", MessageIdentifier::kSendToScripts);
MessageIdentifier kPreRender("OnPreRender", MessageIdentifier::kSendToScripts);
MessageIdentifier kBecameVisible("OnBecameVisible", MessageIdentifier::kSendToScripts);
MessageIdentifier kBecameInvisible("OnBecameInvisible", MessageIdentifier::kSendToScripts);
MessageIdentifier kWillRenderObject("OnWillRenderObject", MessageIdentifier::kSendToScripts);

MessageIdentifier kForceRecreateCollider("ForceRecreateCollider");
// The parameter type is a pseudo name and not a typeid name. Types are compared by their text, so
// it still matches between files whose literals have different addresses.
MessageIdentifier kControllerColliderHit("OnControllerColliderHit", MessageIdentifier::kSendToScripts,
                                         kMonoObjectPtrTypeName);
MessageIdentifier kControllerControllerHit("OnControllerControllerHit", MessageIdentifier::kSendToScripts,
                                           kMonoObjectPtrTypeName);
MessageIdentifier kTriggerEnter("OnTriggerEnter", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(Collider*));
MessageIdentifier kTriggerExit("OnTriggerExit", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(Collider*));
MessageIdentifier kTriggerStay("OnTriggerStay", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(Collider*));
MessageIdentifier kCollisionEnter("OnCollisionEnter", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(Collision*));
MessageIdentifier kCollisionExit("OnCollisionExit", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(Collision*));
MessageIdentifier kCollisionStay("OnCollisionStay", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(Collision*));
MessageIdentifier kJointBreak("OnJointBreak", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(float));
MessageIdentifier kParticleCollision("OnParticleCollision", MessageIdentifier::kSendToScripts,
                                     MESSAGE_TYPE(GameObject*));

MessageIdentifier kDidModifyMesh("OnDidModifyMesh");
MessageIdentifier kDidModifyMeshBounds("OnDidModifyMeshBounds");
MessageIdentifier kDidModifyMeshDelete("OnDidModifyMeshDelete");
MessageIdentifier kDidModifyMeshValidity("OnDidModifyMeshValidity");

MessageIdentifier kLevelWasLoaded("OnLevelWasLoaded", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(int));
MessageIdentifier kApplicationPause("OnApplicationPause", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(bool));
MessageIdentifier kApplicationQuit("OnApplicationQuit", MessageIdentifier::kSendToScripts);

MessageIdentifier kConnectedToServer("OnConnectedToServer", MessageIdentifier::kSendToScripts);
// The payload is an int on the native side, while the last argument names a separate type for
// scripts. The merge checks the two names independently.
MessageIdentifier kDisconnectedFromServer("OnDisconnectedFromServer", MessageIdentifier::kSendToScripts,
                                          MESSAGE_TYPE(int), "NetworkDisconnection");
MessageIdentifier kFailedToConnect("OnFailedToConnect", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(int),
                                   "NetworkConnectionError");
MessageIdentifier kServerInitialized("OnServerInitialized", MessageIdentifier::kSendToScripts);
MessageIdentifier kPlayerConnected("OnPlayerConnected", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(int),
                                   "NetworkPlayer");
MessageIdentifier kPlayerDisconnected("OnPlayerDisconnected", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(int),
                                      "NetworkPlayer");
MessageIdentifier kDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", MessageIdentifier::kSendToScripts,
                                                MESSAGE_TYPE(int), "NetworkDisconnection");
MessageIdentifier kFailedToConnectToMasterServer("OnFailedToConnectToMasterServer",
                                                 MessageIdentifier::kSendToScripts, MESSAGE_TYPE(int),
                                                 "NetworkConnectionError");

MessageIdentifier kTerrainChanged("OnTerrainChanged", MessageIdentifier::kSendToScripts, MESSAGE_TYPE(int),
                                  "TerrainChangedFlags");
