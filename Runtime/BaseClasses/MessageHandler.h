#pragma once
// Per-class message callbacks and the bit table that decides, with one test on a class
// ID, whether a message goes to objects of that class.
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/BasicTypes.h"

class Object;

typedef void (*MessageCallback)(Object* receiver, int messageID, MessagePayload* payload);
typedef bool (*CanHandleMessageCallback)(Object* receiver, int messageID, MessagePayload* payload);

struct ClassMessageTable
{
    std::vector<MessageCallback> callbacks;
    std::vector<const char*> parameterTypes;
    MessageCallback generalCallback = nullptr;
    CanHandleMessageCallback canHandleCallback = nullptr;
};

class MessageHandler
{
public:
    // Numbers the declared messages (all but notifications) by name.
    void InitializeMessageIdentifiers();
    void InitializeMessageIdentifiers(const std::vector<MessageIdentifier*>& declared);

    // Registration, before BuildMessageTables.
    void AddClassMessageCallback(int classID, const MessageIdentifier& message, MessageCallback callback,
                                 const char* parameterType);
    void RegisterGeneralCallback(int classID, MessageCallback general, CanHandleMessageCallback canHandle);

    // Resolves inheritance, checks parameter types and fills the bit table.
    void BuildMessageTables();

    bool HasMessageCallback(int classID, int messageID) const
    {
        if ((unsigned)classID >= (unsigned)m_ClassCount || (unsigned)messageID >= (unsigned)m_MessageCount)
            return false;
        const size_t bit = (size_t)classID + (size_t)messageID * (size_t)m_ClassCount;
        return (m_Bits[bit >> 5] >> (bit & 31)) & 1u;
    }
    // Switches delivery of a message to a class on or off after the tables are built.
    // IDs outside the table are ignored.
    void SetMessageEnabled(int classID, int messageID, bool enabled);

    void Dispatch(int classID, Object* receiver, int messageID, MessagePayload* payload) const;
    // The function Dispatch calls for the class and message; null where it calls none.
    MessageCallback GetDispatchCallback(int classID, int messageID) const;
    void HandleMessage(Object* receiver, const MessageIdentifier& message, MessagePayload* payload) const;
    bool CanHandle(Object* receiver, int classID, int messageID) const;

    MessageIdentifier GetMessageIdentifier(int messageID) const;
    const char* GetMessageName(int messageID) const;
    const char* GetMessageParameterType(int messageID) const;
    // -1 when the name is not numbered.
    int GetMessageIDForName(const std::string& name) const;

    int GetClassCount() const { return m_ClassCount; }
    int GetMessageCount() const { return m_MessageCount; }

private:
    ClassMessageTable& RegistrationTable(int classID);

    std::vector<UInt32> m_Bits;
    std::vector<ClassMessageTable> m_ClassTables;
    int m_ClassCount = 0;
    int m_MessageCount = 0;
    std::vector<MessageIdentifier> m_Identifiers;
    std::map<std::string, int> m_NameIndex;
    std::vector<ClassMessageTable> m_Registrations;
};

MessageHandler& GetMessageHandler();

// The highest class ID among the classes derived from Component, abstract included.
int GetHighestComponentClassID();
