#pragma once
// The component that makes a game object take part in a networked game: its view ID, the
// component whose state it synchronises, the synchronisation mode and group, and the owner's
// address. The manager asks it to send its state at the send rate and hands it the state
// messages that name it.
#include <string>
#include <vector>

#include "External/NetworkKit/NetworkTypes.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Utilities/IntrusiveList.h"

class BitStream;
class NetworkManager;
class DeltaStateSerializer;
struct RPCCall;

// What a receiving script (or serializer) learns about a message.
struct NetworkMessageInfo
{
    double timestamp = -1.0;
    int sender = -1;
    NetworkViewID viewID;
};

enum NetworkStateSynchronization
{
    kNoStateSynch = 0,
    kReliableDeltaCompressed = 1,
    kUnreliableStateSynch = 2,
};

class NetworkView : public Behaviour
{
    DECLARE_OBJECT_CLASS(NetworkView, Behaviour, 148)
    DECLARE_OBJECT_SERIALIZE()
public:
    NetworkView();
    ~NetworkView() override;

    // The script runtime names every RPC method it finds (through the hook the player's
    // composition root installs).
    static void RegisterRPCName(const char* name);
    static bool IsRPCName(const std::string& name);
    // An arrived call of a script RPC name.
    static void ReceiveRPC(NetworkManager& manager, const RPCCall& call);

    void ResetToDefaults() override;
    void OnAfterLoad(int mode) override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    const NetworkViewID& GetViewID() const { return m_ViewID; }
    void SetViewID(const NetworkViewID& viewID);
    UInt32 GetGroup() const { return m_Group; }
    void SetGroup(UInt32 group);
    int GetStateSynchronization() const { return m_StateSynchronization; }
    void SetStateSynchronization(int mode);
    Component* GetObserved() const;
    void SetObserved(Component* component);
    const SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }
    void ResetNetworkState();

    void SetInitialStateSent(int playerIndex, bool sent);
    bool HasInitialStateSent(int playerIndex) const;
    bool HasReceivedInitialState() const { return m_InitialStateReceived; }

    void SendState(const SystemAddress& target, bool broadcast);
    void SendStateToAllButOwner() { SendState(m_OwnerAddress, true); }
    // Builds a state message (71 or 72) into the stream; false when nothing needs sending.
    bool WriteState(BitStream& stream, std::vector<UInt8>* newState, const UInt8* previous, UInt32 previousSize,
                    int messageID);
    void ReceiveState(BitStream& stream, const NetworkMessageInfo& info, int messageID);

    // Script remote procedure calls.
    void RPC(const char* name, int mode, MonoArray* arguments);
    void RPCToPlayer(const char* name, int player, MonoArray* arguments);

    IntrusiveListNode& GetManagerNode() { return m_ManagerNode; }

private:
    // The connection and group checks of a call; the manager and game object to send with.
    bool CanSendRPC(const char* name, NetworkManager*& manager, GameObject*& gameObject);
    // Runs the observed component's serializer; writing returns the written flag.
    bool SerializeObserved(DeltaStateSerializer& serializer, const NetworkMessageInfo& info);

    NetworkViewID m_ViewID;
    PPtr<Component> m_Observed;
    SystemAddress m_OwnerAddress;
    UInt32 m_Group = 0;
    int m_StateSynchronization = kReliableDeltaCompressed;
    std::vector<UInt8> m_SentImage;
    std::vector<UInt8> m_ReceivedImage;
    std::vector<bool> m_InitialStateSent;
    IntrusiveListNode m_ManagerNode;
    bool m_InitialStateReceived = false;
};
