#pragma once
// A stand-in for the objects that draw meshes: it links its node into a mesh's users and
// writes every mesh message it receives into a shared log.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/LodMesh.h"

namespace meshtest
{
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

inline std::vector<std::string> TakeLog()
{
    std::vector<std::string> out;
    out.swap(Log());
    return out;
}

class MeshUser : public Object
{
public:
    explicit MeshUser(std::string label) : node(static_cast<Object*>(this)), m_Label(std::move(label)) {}
    // Takes the class ID of the engine's mesh user so that the message tables route to it.
    int GetClassID() const override { return ClassID_MeshFilter; }
    const std::string& Label() const { return m_Label; }

    IntrusiveListNode node;
    // What a message does besides logging (set by the test).
    void (*onMessage)(MeshUser* self) = nullptr;

private:
    std::string m_Label;
};

inline void RecordMeshMessage(Object* receiver, int messageID, MessagePayload*)
{
    MeshUser* user = static_cast<MeshUser*>(receiver);
    Log().push_back(user->Label() + ":" + GetMessageHandler().GetMessageName(messageID));
    if (user->onMessage != nullptr)
        user->onMessage(user);
}

// Numbers the messages and builds the process-wide tables once.
inline void BuildMeshMessageTables()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    MessageHandler& handler = GetMessageHandler();
    handler.InitializeMessageIdentifiers();
    for (const MessageIdentifier* message : {&kDidModifyMesh, &kDidModifyMeshBounds, &kDidModifyMeshDelete})
        GameObject::AddClassMessageCallback(ClassID_MeshFilter, *message, &RecordMeshMessage,
                                            message->parameterClassName);
    handler.BuildMessageTables();
}
} // namespace meshtest
