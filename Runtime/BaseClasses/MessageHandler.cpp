/*
 * Numbers messages by name, gathers callbacks per class ID and turns both into tables from which a
 * message reaches the callback for its receiver's class. The order of calls matters:
 * InitializeMessageIdentifiers gives out the IDs, registrations then use them as indices, and
 * BuildMessageTables merges inherited callbacks and fills one enabled bit per class and message.
 * Registration writes to m_Registrations while dispatch reads m_ClassTables, so a callback has no
 * effect until the next build. HandleMessage tests for a callback before it dispatches; Dispatch
 * and GetDispatchCallback consult the tables alone.
 */
#include "Runtime/BaseClasses/MessageHandler.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/LogAssert.h"

// The handler is allocated on first use and never deleted, so it stays usable while static objects
// are being destroyed.
MessageHandler& GetMessageHandler()
{
    static MessageHandler* handler = new MessageHandler();
    return *handler;
}

int GetHighestComponentClassID()
{
    // Once found, the value is kept for good. RegistrationTable therefore still takes the maximum
    // with the class ID it is given.
    static int highest = -1;
    if (highest >= 0)
        return highest;
    std::vector<SInt32> derived;
    Object::FindDerivedClassIDs(ClassID_Component, derived, false);
    int found = -1;
    for (SInt32 id : derived)
        found = std::max(found, (int)id);
    // Before the registry is built nothing is known yet; ask again later.
    if (found >= 0)
        highest = found;
    return found;
}

void MessageHandler::InitializeMessageIdentifiers()
{
    InitializeMessageIdentifiers(GetMessageIdentifierList());
}

void MessageHandler::InitializeMessageIdentifiers(const std::vector<MessageIdentifier*>& declared)
{
    // The map iterates in name order, so IDs are dense, start at 0 and follow the sorted names:
    // "A", "B", "C" become 0, 1, 2. Adding a name shifts the IDs of those after it, so an ID holds
    // only for the current set of names. Each ID is also the index into m_Identifiers, which the
    // lookups below rely on.
    std::map<std::string, MessageIdentifier> merged = MessageIdentifier::MergeByName(false, declared);
    m_Identifiers.clear();
    m_NameIndex.clear();
    m_Identifiers.reserve(merged.size());
    for (auto& entry : merged)
    {
        const int id = (int)m_Identifiers.size();
        m_NameIndex[entry.first] = id;
        entry.second.messageID = id;
        m_Identifiers.push_back(entry.second);
    }
    // The merged entries are copies, so the IDs are written back to the declared identifiers,
    // which senders and registrations use. Several declarations of one name get the same ID;
    // notifications keep the messageID they had.
    for (MessageIdentifier* identifier : declared)
    {
        if (identifier == nullptr || identifier->messageName == nullptr)
            continue;
        auto found = m_NameIndex.find(identifier->messageName);
        if (found != m_NameIndex.end() && (identifier->options & MessageIdentifier::kNotification) == 0)
            identifier->messageID = found->second;
    }
}

// The class ID must not be negative; both callers check that first. The returned reference points
// into a vector, so a later call that enlarges it leaves the reference dangling.
ClassMessageTable& MessageHandler::RegistrationTable(int classID)
{
    // Sized for the component classes; a class above them still gets a table rather
    // than a write past the end.
    const size_t size = (size_t)std::max(GetHighestComponentClassID(), classID) + 1;
    if (m_Registrations.size() < size)
        m_Registrations.resize(size);
    return m_Registrations[(size_t)classID];
}

void MessageHandler::AddClassMessageCallback(int classID, const MessageIdentifier& message, MessageCallback callback,
                                             const char* parameterType)
{
    // The message ID becomes an index below, so a message without one is reported and its callback
    // dropped.
    if (classID < 0 || message.messageID < 0)
    {
        ErrorString(FormatToString("Message callback for %s (class ID %d) registered before the message is numbered",
                                   message.messageName != nullptr ? message.messageName : "", classID));
        return;
    }
    ClassMessageTable& table = RegistrationTable(classID);
    // Both arrays are indexed by message ID and grow only as far as needed, with null in the gaps:
    // message 5 as a class's first registration makes six entries. Registering the same pair again
    // replaces the callback.
    const size_t needed = (size_t)message.messageID + 1;
    if (table.callbacks.size() < needed)
        table.callbacks.resize(needed, nullptr);
    if (table.parameterTypes.size() < needed)
        table.parameterTypes.resize(needed, nullptr);
    table.callbacks[(size_t)message.messageID] = callback;
    table.parameterTypes[(size_t)message.messageID] = parameterType;
}

void MessageHandler::RegisterGeneralCallback(int classID, MessageCallback general, CanHandleMessageCallback canHandle)
{
    if (classID < 0)
        return;
    ClassMessageTable& table = RegistrationTable(classID);
    table.generalCallback = general;
    table.canHandleCallback = canHandle;
}

namespace
{
// Fills only the gaps in the derived table, so a class's own callback wins over an inherited one.
// The parameter type travels with its callback, because the later type check compares the two.
void MergeInherited(ClassMessageTable& derived, const ClassMessageTable& base)
{
    const size_t size = std::max(derived.callbacks.size(), base.callbacks.size());
    derived.callbacks.resize(size, nullptr);
    derived.parameterTypes.resize(size, nullptr);
    for (size_t m = 0; m < base.callbacks.size(); m++)
    {
        if (derived.callbacks[m] != nullptr || base.callbacks[m] == nullptr)
            continue;
        derived.callbacks[m] = base.callbacks[m];
        derived.parameterTypes[m] = m < base.parameterTypes.size() ? base.parameterTypes[m] : nullptr;
    }
    // These two are inherited as a pair. A class with its own general callback but no can-handle
    // callback must not pick up the base's answer, which belongs to another callback.
    if (derived.generalCallback == nullptr)
    {
        derived.generalCallback = base.generalCallback;
        derived.canHandleCallback = base.canHandleCallback;
    }
}
} // namespace

void MessageHandler::BuildMessageTables()
{
    std::vector<SInt32> instantiable;
    Object::FindDerivedClassIDs(ClassID_Object, instantiable, true);
    int highest = -1;
    for (SInt32 id : instantiable)
        highest = std::max(highest, (int)id);
    if (m_Registrations.size() < (size_t)(highest + 1))
        m_Registrations.resize((size_t)(highest + 1));

    // Each walk goes from the nearest ancestor outwards, and merging fills only gaps, so the
    // nearest override wins. Merging in place is independent of class order: an ancestor already
    // merged holds just what the walk would find further up.
    for (size_t i = 0; i < m_Registrations.size(); i++)
    {
        if (Object::FindClassTypeInfo((int)i) == nullptr)
            continue;
        int ancestor = (int)i;
        // Object has no table of its own; the guard bounds the walk on a broken tree.
        for (size_t guard = 0; guard < m_Registrations.size(); guard++)
        {
            ancestor = Object::FindBaseClassID(ancestor);
            if (ancestor <= 0)
                break;
            if ((size_t)ancestor < m_Registrations.size())
                MergeInherited(m_Registrations[i], m_Registrations[(size_t)ancestor]);
        }
    }

    m_ClassTables = m_Registrations;
    m_ClassCount = (int)m_ClassTables.size();
    m_MessageCount = (int)m_NameIndex.size();

    // One bit per class and message, rounded up to whole words: 10 classes and 7 messages need 70
    // bits, so (70 + 31) / 32 = 3 words.
    const size_t bits = (size_t)m_ClassCount * (size_t)m_MessageCount;
    m_Bits.assign((bits + 31) / 32, 0u);
    for (int c = 0; c < m_ClassCount; c++)
    {
        const ClassMessageTable& table = m_ClassTables[(size_t)c];
        for (int m = 0; m < m_MessageCount; m++)
        {
            const MessageIdentifier& message = m_Identifiers[(size_t)m];
            const bool hasCallback = (size_t)m < table.callbacks.size() && table.callbacks[(size_t)m] != nullptr;
            // A general callback enables only messages marked for scripts; a specific callback
            // needs no such mark.
            bool enabled = hasCallback ||
                           (table.generalCallback != nullptr && (message.options & MessageIdentifier::kSendToScripts));
            if (hasCallback)
            {
                // A null registered type skips the comparison. On a mismatch the bit stays off
                // even if the class has a general callback, while the callback itself remains in
                // the table.
                const char* registered = table.parameterTypes[(size_t)m];
                if (registered != nullptr && !MessageParameterTypesEqual(registered, message.parameterClassName))
                {
                    ReportLogEntryString(
                        FormatToString("The message: %s in the class with classID: %d uses a parameter type that is "
                                       "different from the messages parameter type.",
                                       message.messageName, c),
                        0, "Runtime/BaseClasses/MessageHandler", 148, kLogError);
                    enabled = false;
                }
            }
            if (enabled)
                SetMessageEnabled(c, m, true);
        }
    }

    // The next build starts from registrations made after this point and replaces the tables as a
    // whole.
    m_Registrations.clear();
    // Needed even when no bit was set above, since the assign has cleared the previous ones.
    NoteEventInterestChanged();
}

// Bits are grouped by message, with one bit per class in each group. With 10 classes, class 3 and
// message 4 give bit 43, which is bit 11 of word 1. The unsigned casts reject negative IDs
// together with those that are too large.
void MessageHandler::SetMessageEnabled(int classID, int messageID, bool enabled)
{
    if ((unsigned)classID >= (unsigned)m_ClassCount || (unsigned)messageID >= (unsigned)m_MessageCount)
        return;
    const size_t bit = (size_t)classID + (size_t)messageID * (size_t)m_ClassCount;
    if (enabled)
        m_Bits[bit >> 5] |= 1u << (bit & 31);
    else
        m_Bits[bit >> 5] &= ~(1u << (bit & 31));
    // Receivers kept per transform were chosen by these bits.
    NoteEventInterestChanged();
}

// Falls back to the general callback for any message without a specific one, without looking at
// the enabled bit or the script option. Callers that care must test those first, as HandleMessage
// does.
MessageCallback MessageHandler::GetDispatchCallback(int classID, int messageID) const
{
    if ((unsigned)classID >= m_ClassTables.size() || messageID < 0)
        return nullptr;
    const ClassMessageTable& table = m_ClassTables[(size_t)classID];
    if ((size_t)messageID < table.callbacks.size() && table.callbacks[(size_t)messageID] != nullptr)
        return table.callbacks[(size_t)messageID];
    return table.generalCallback;
}

void MessageHandler::Dispatch(int classID, Object* receiver, int messageID, MessagePayload* payload) const
{
    const MessageCallback callback = GetDispatchCallback(classID, messageID);
    if (callback != nullptr)
        callback(receiver, messageID, payload);
}

void MessageHandler::HandleMessage(Object* receiver, const MessageIdentifier& message, MessagePayload* payload) const
{
    if (receiver == nullptr)
        return;
    const int classID = receiver->GetClassID();
    if (HasMessageCallback(classID, message.messageID))
        Dispatch(classID, receiver, message.messageID, payload);
}

// Answers from the tables rather than the enabled bits. The receiver matters only when the
// can-handle callback is asked, since that answer may differ between objects of one class.
bool MessageHandler::CanHandle(Object* receiver, int classID, int messageID) const
{
    if ((unsigned)classID >= m_ClassTables.size() || (unsigned)messageID >= (unsigned)m_MessageCount)
        return false;
    const ClassMessageTable& table = m_ClassTables[(size_t)classID];
    if ((size_t)messageID < table.callbacks.size() && table.callbacks[(size_t)messageID] != nullptr)
        return true;
    if (table.generalCallback == nullptr ||
        (m_Identifiers[(size_t)messageID].options & MessageIdentifier::kSendToScripts) == 0)
        return false;
    // Without a can-handle answer the general callback takes every script message.
    if (table.canHandleCallback == nullptr)
        return true;
    // This is only a question and no message is being sent, so the callback gets an empty payload.
    MessagePayload empty = MessagePayload::Empty();
    return table.canHandleCallback(receiver, messageID, &empty);
}

// Returns a copy, default-constructed for an ID out of range, so changing it does not affect the
// handler.
MessageIdentifier MessageHandler::GetMessageIdentifier(int messageID) const
{
    if ((unsigned)messageID >= m_Identifiers.size())
        return MessageIdentifier();
    return m_Identifiers[(size_t)messageID];
}

const char* MessageHandler::GetMessageName(int messageID) const
{
    if ((unsigned)messageID >= m_Identifiers.size())
        return nullptr;
    return m_Identifiers[(size_t)messageID].messageName;
}

const char* MessageHandler::GetMessageParameterType(int messageID) const
{
    if ((unsigned)messageID >= m_Identifiers.size())
        return nullptr;
    return m_Identifiers[(size_t)messageID].parameterClassName;
}

// An unknown name gives -1, which registration and dispatch both reject as a message ID.
int MessageHandler::GetMessageIDForName(const std::string& name) const
{
    auto found = m_NameIndex.find(name);
    return found != m_NameIndex.end() ? found->second : -1;
}
