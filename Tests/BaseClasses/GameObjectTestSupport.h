#pragma once
// Component stand-ins for game-object and transform tests: each takes the class ID of an
// engine component class (so the derivation table and the message tables treat it as
// one) and writes every call it receives into a shared log.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"

namespace gotest
{
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

class Probe : public Component
{
public:
    Probe(int classID, std::string label, int interest = 0)
        : m_ProbeClassID(classID), m_Label(std::move(label)), m_Interest(interest)
    {
    }
    ~Probe() override
    {
        Log().push_back(m_Label + ":destroyed");
    }

    int GetClassID() const override { return m_ProbeClassID; }
    const std::string& Label() const { return m_Label; }
    void SetInterest(int interest) { m_Interest = interest; }

    void Activate() override { Log().push_back(m_Label + ":Activate"); }
    void Deactivate(int mode) override
    {
        GameObject* go = GetGameObject();
        Log().push_back(m_Label + ":Deactivate(" + std::to_string(mode) + ")" +
                        (go != nullptr && go->IsActive() ? " go-active" : ""));
    }
    void SetGameObject(GameObject* gameObject) override
    {
        Log().push_back(m_Label + (gameObject != nullptr ? ":SetGameObject" : ":SetGameObject(null)"));
        Component::SetGameObject(gameObject);
    }
    void OnAfterLoad(int mode) override { Log().push_back(m_Label + ":OnAfterLoad(" + std::to_string(mode) + ")"); }
    int GetEventInterest() override { return m_Interest; }
    void OnEventInterestChanged(int mask) override
    {
        Log().push_back(m_Label + ":InterestChanged(" + std::to_string(mask) + ")");
    }

    // What a message callback does besides logging (set by the test).
    void (*onMessage)(Probe* self, int messageID, MessagePayload* payload) = nullptr;

private:
    int m_ProbeClassID;
    std::string m_Label;
    int m_Interest;
};

inline void RecordMessage(Object* receiver, int messageID, MessagePayload* payload)
{
    Probe* probe = static_cast<Probe*>(receiver);
    std::string entry = probe->Label() + ":" + GetMessageHandler().GetMessageName(messageID);
    if (payload->typeName == MessageParameterTypeName<int>())
        entry += "(" + std::to_string(payload->GetInt()) + ")";
    else if (payload->typeName == MessageParameterTypeName<Component*>())
    {
        Component* c = payload->GetPointer<Component>();
        entry += "(" + (c != nullptr ? static_cast<Probe*>(c)->Label() : std::string("null")) + ")";
    }
    Log().push_back(entry);
    if (probe->onMessage != nullptr)
        probe->onMessage(probe, messageID, payload);
}

// Class IDs the probes use. The first three receive the messages below; the last one none.
constexpr int kListening = ClassID_MeshFilter;
constexpr int kListeningRenderer = ClassID_MeshRenderer; // derived from Renderer
constexpr int kListeningOther = ClassID_TextMesh;
constexpr int kDeaf = ClassID_WorldParticleCollider;

// Numbers the messages and builds the process-wide tables with the probes' callbacks.
inline void BuildProbeMessageTables()
{
    MessageHandler& handler = GetMessageHandler();
    handler.InitializeMessageIdentifiers();
    const MessageIdentifier* messages[] = {&kDidAddComponent, &kDidRemoveComponent, &kLayersChanged,
                                           &kTransformChanged};
    for (int classID : {kListening, kListeningRenderer, kListeningOther})
        for (const MessageIdentifier* message : messages)
            GameObject::AddClassMessageCallback(classID, *message, &RecordMessage, message->parameterClassName);
    handler.BuildMessageTables();
}

inline std::vector<std::string> TakeLog()
{
    std::vector<std::string> out;
    out.swap(Log());
    return out;
}
} // namespace gotest
