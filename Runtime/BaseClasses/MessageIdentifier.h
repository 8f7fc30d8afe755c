#pragma once
// Named engine messages. Each message is declared by static MessageIdentifier objects
// in the files that send or receive it; at start-up the declarations are merged by name
// and numbered (MessageHandler.h).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class MessageIdentifier
{
public:
    enum Options
    {
        kEngineInternal = 0,
        kSendToScripts = 1,
        kNotification = 2,
    };

    // Declares a message: appends this identifier to the process-wide list.
    MessageIdentifier(const char* name, int options = kEngineInternal, const char* parameterType = nullptr,
                      const char* scriptParameterType = nullptr);
    // An empty identifier that is not declared (no name, ID -1).
    MessageIdentifier();
    // Copies (the handler's table, merge results) are not part of the declared list.
    MessageIdentifier(const MessageIdentifier& other);
    MessageIdentifier& operator=(const MessageIdentifier& other);
    // A declared identifier leaves the list when it dies, so the list never dangles.
    ~MessageIdentifier();

    // Merges the declarations by name (byte-wise order). Takes only notifications
    // (option 2) when notifications is true, only the others when false. Conflicting
    // declarations are reported; the first one stays.
    static std::map<std::string, MessageIdentifier> MergeByName(bool notifications);
    static std::map<std::string, MessageIdentifier> MergeByName(bool notifications,
                                                                 const std::vector<MessageIdentifier*>& declared);

    // Numbers the notifications among themselves in name order (the notification
    // manager's own numbering), writes the IDs back into their declarations and
    // returns the merged identifiers indexed by ID.
    static std::vector<MessageIdentifier> NumberNotifications();

    const char* messageName;
    const char* parameterClassName;
    const char* scriptParameterName;
    SInt32 messageID;
    SInt32 options;

private:
    bool m_Declared;
};

// The declared identifiers, in declaration order. Empty (never null) after release.
const std::vector<MessageIdentifier*>& GetMessageIdentifierList();
// Frees the list at shutdown; identifiers destroyed later leave no trace.
void ReleaseMessageIdentifierList();

// Parameter type names are the compiler's type-information names, the naming the class
// registry uses; a managed object travels under this pseudo type name.
#define kMonoObjectPtrTypeName "MonoObjectPtr"
template <class T> inline const char* MessageParameterTypeName()
{
    return typeid(T).name();
}
// Parameter types are compared as type identities; equal names are the same type.
inline bool MessageParameterTypesEqual(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return std::strcmp(a, b) == 0;
}

// The data that travels with a message: the parameter's type name and one word.
struct MessagePayload
{
    const char* typeName;
    intptr_t data;

    static MessagePayload Empty() { return MessagePayload{nullptr, 0}; }
    template <class T> static MessagePayload FromPointer(T* pointer)
    {
        return MessagePayload{MessageParameterTypeName<T*>(), reinterpret_cast<intptr_t>(pointer)};
    }
    static MessagePayload FromInt(int value) { return MessagePayload{MessageParameterTypeName<int>(), value}; }
    static MessagePayload FromBool(bool value) { return MessagePayload{MessageParameterTypeName<bool>(), value}; }
    static MessagePayload FromFloat(float value)
    {
        MessagePayload p{MessageParameterTypeName<float>(), 0};
        std::memcpy(&p.data, &value, sizeof(value));
        return p;
    }

    template <class T> T* GetPointer() const { return reinterpret_cast<T*>(data); }
    int GetInt() const { return (int)data; }
    bool GetBool() const { return data != 0; }
    float GetFloat() const
    {
        float value;
        std::memcpy(&value, &data, sizeof(value));
        return value;
    }
};
