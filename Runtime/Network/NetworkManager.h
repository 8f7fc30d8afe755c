#pragma once
// The global network manager: it owns the game's one kit peer, starts a server or connects
// to one, keeps the connected players, the network views, the group masks, the buffer of
// remote procedure calls and the view-ID allocator, and runs the message loop once a frame
// on the main thread. The kit's network thread is reached only through the peer's queues.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Runtime/Serialize/SerializedValueTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ConnectionTester;
class GameObject;
class NatPunchthrough;
class NetworkView;
class PingTime;
class Thread;

struct PlayerRecord
{
    int playerID = -1;
    int playerIndex = 0;
    SystemAddress address;
    UInt32 receivingGroupMask = 0xFFFFFFFFu;
};

struct BufferedRPC
{
    std::string name;
    NetworkViewID viewID;
    int playerID = 0;
    int group = 0;
    std::unique_ptr<BitStream> stream;
    // What the call takes in the buffer and on a replay: its name and parameter bytes.
    size_t bytes = 0;
};

enum NetworkPeerType
{
    kDisconnected = 0,
    kServer = 1,
    kClient = 2,
};

class NetworkManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(NetworkManager, GlobalGameManager, 149)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::map<GUID, PPtr<GameObject>> AssetToPrefab;

    enum
    {
        // A player may hold this many view-ID batches (its two initial ones included): a
        // client that keeps asking cannot grow the server's table without bound.
        kMaximumBatchesPerPlayer = 256,
        // Buffered calls stay for the server's lifetime and are replayed in full to every
        // later player: a client's calls are bounded in count and in bytes, per player and in
        // all (the server's own calls count towards the whole but are never refused).
        kMaximumBufferedRPCsPerPlayer = 4096,
        kMaximumBufferedRPCBytes = 32 * 1024,
        kMaximumBufferedBytesPerPlayer = 1024 * 1024,
        kMaximumBufferedBytes = 16 * 1024 * 1024,
    };

    enum
    {
        kDefaultFacilitatorPort = 50001,
        kDefaultConnectionTesterPort = 10735,
    };

    NetworkManager();
    ~NetworkManager() override;

    void ResetToDefaults() override;
    void OnAfterLoad(int mode) override;

    // ---- starting and ending (0 or a negative NetworkConnectionError) ----
    int InitializeServer(int connections, int listenPort);
    int Connect(const std::string& host, int remotePort, int listenPort, const std::string& password);
    int ConnectToAddress(const std::string& host, int remotePort, const std::string& password);
    int ConnectToHosts(const std::vector<std::string>& hosts, int remotePort, int listenPort,
                       const std::string& password);
    void Disconnect(UInt32 blockMs, bool reset);
    void CloseConnection(int playerID, bool sendNotification);
    void ResetNetwork();

    // ---- settings ----
    void InitializeSecurity();
    void SetIncomingPassword(const std::string& password);
    std::string GetIncomingPassword() const;
    bool HasIncomingPassword() const;
    void SetMaxConnections(int connections);
    int GetMaxConnections() const { return m_MaxConnections; }
    void SetSendingEnabled(int group, bool enabled);
    bool IsSendingEnabled(int group) const;
    void SetReceivingEnabled(int playerID, int group, bool enabled);
    bool IsReceivingEnabled(const SystemAddress& address, int group) const;
    void SetMessageQueueRunning(bool running) { m_MessageQueueRunning = running; }
    bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
    void SetLevelPrefix(int prefix) { m_LevelPrefix = prefix; }
    int GetLevelPrefix() const { return m_LevelPrefix; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    int GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
    void SetMinimumAllocatableViewIDs(int count);
    int GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int level) { m_DebugLevel = level; }
    // The kit's network simulation: presets 1-4 are ever slower links, anything else is off.
    void SetSimulation(int preset);
    void SetAssetToPrefab(const AssetToPrefab& map);
    const AssetToPrefab& GetAssetToPrefab() const { return m_AssetToPrefab; }

    // ---- NAT punch-through and the connection test ----
    void SetUseNat(bool useNat);
    bool GetUseNat() const { return m_UseNat; }
    // With resolve set, an address word of 0 is resolved from the default facilitator host
    // (a setting) and kept. Scripts change the address in place.
    SystemAddress& GetFacilitatorAddress(bool resolve);
    void ChangeFacilitatorAddress(const SystemAddress& address);
    void SetConnectionTesterAddress(UInt32 binaryAddress, UInt16 port);
    SystemAddress GetConnectionTesterAddress() const { return m_ConnectionTesterAddress; }
    int TestConnection(bool natTest, bool force);
    int GetTestStatus() const { return m_TestStatus; }
    ConnectionTester* GetConnectionTester() const { return m_ConnectionTester; }
    // The master server's redirect of host updates (from the game peer).
    void RedirectMasterServer(Packet* packet);
    // The default facilitator host, a setting: empty unless the player is told one.
    static void SetDefaultFacilitatorHost(const std::string& host);
    static const std::string& GetDefaultFacilitatorHost();

    // ---- queries ----
    int GetPeerType() const { return m_PeerType; }
    bool IsServer() const { return m_PeerType == kServer; }
    bool IsClient() const { return m_PeerType == kClient; }
    int GetPlayerID() const { return m_PlayerID; }
    std::vector<int> GetConnectedPlayerIDs() const;
    int GetConnectionCount() const { return (int)m_Players.size(); }
    std::vector<PlayerRecord> GetPlayerRecords() const { return m_Players; }
    int GetPlayerIDForAddress(const SystemAddress& address) const;
    PlayerRecord* FindPlayerByAddress(const SystemAddress& address);
    PlayerRecord* FindPlayer(int playerID);
    SystemAddress GetSystemAddress(int playerID) const;
    std::string GetIPAddress(int playerID) const;
    int GetPlayerPort(int playerID) const;
    int GetLastPing(int playerID) const;
    int GetAveragePing(int playerID) const { return GetLastPing(playerID); }
    std::string GetExternalIP() const;
    int GetExternalPort() const;
    int GetPort() const;
    SystemAddress GetOwnAddress() const;
    std::string GetInternalIP() const;
    // Position in the player records; a position outside them gives the empty text.
    std::string GetNetworkStatistics(int position) const;
    NetworkTime GetTimestamp() const { return GetNetworkTime(); }
    double GetTime() const { return GetNetworkTime() / 1000.0; }
    NetworkPeer* GetPeer() const { return m_Peer; }
    SystemAddress GetServerAddress() const { return m_ServerAddress; }

    // ---- the message loop ----
    void Update();
    // One received packet, as the loop hands each to its handler by message id. Reports it
    // causes count against its sender.
    void HandlePacket(Packet* packet);
    // Shared with the script's ping object: either may go first.
    void QueuePing(const std::shared_ptr<PingTime>& ping);

    // ---- remote procedure calls ----
    // An arrived remote procedure call: the engine's own by name, else a script's (a name the
    // script runtime reported), else refused.
    void HandleRPC(const RPCCall& call);
    void BroadcastRPC(const char* name, int mode, BitStream& stream, const NetworkViewID& viewID, int group);
    void SendRPCTo(const char* name, const SystemAddress& target, BitStream& stream);
    void SendRPCToAllExcept(const char* name, BitStream& stream, PacketPriority priority,
                            const SystemAddress& excluded, const NetworkTime* timestamp);
    void RelayRPC(const char* name, BitStream& stream, int playerID);
    void RelayAndBufferRPC(const char* name, int mode, const NetworkViewID& viewID, int group,
                           NetworkTime timestamp, const SystemAddress& sender, BitStream& stream);
    void AddRPCToBuffer(const char* name, int playerID, const NetworkViewID& viewID, int group, BitStream& stream);
    void SendBufferedRPCs(const SystemAddress& target);
    void RemoveRPCs(int playerID, const NetworkViewID& viewID, UInt32 groupMask);
    size_t GetBufferedRPCCount() const { return m_RPCBuffer.size(); }
    size_t GetBufferedRPCBytes() const { return m_BufferedBytes; }
    const std::vector<BufferedRPC>& GetBufferedRPCs() const { return m_RPCBuffer; }

    // ---- views, view IDs, instantiation ----
    void AddSynchronizedView(IntrusiveListNode& node) { m_SynchronizedViews.PushFront(node); }
    void AddUnsynchronizedView(IntrusiveListNode& node) { m_UnsynchronizedViews.PushFront(node); }
    NetworkViewID AllocateViewID();
    int GetViewIDOwner(const NetworkViewID& viewID) const { return m_Allocator.FindOwner(viewID); }
    bool IsViewIDMine(const NetworkViewID& viewID) const { return GetViewIDOwner(viewID) == m_PlayerID; }
    bool IsViewIDOwnedBy(const NetworkViewID& viewID, int playerID) const
    {
        return GetViewIDOwner(viewID) == playerID;
    }
    NetworkView* FindNetworkView(const NetworkViewID& viewID) const;
    static NetworkViewID GetViewIDOrZero(const NetworkView* view);
    // One above the highest scene view ID of every network view, loaded or not.
    NetworkViewID NewSceneViewID() const;
    // The ID a scene view should use: its own when that is a scene ID, not 0 and no other
    // registered view has it; else a new one (reported).
    NetworkViewID ValidateSceneViewID(const NetworkView* view, const NetworkViewID& viewID) const;
    Object* Instantiate(Object& prefab, const Vector3f& position, const Quaternionf& rotation, int group);
    Object* InstantiateFromStream(BitStream& stream, const SystemAddress& sender, NetworkTime timestamp);
    void NetworkDestroy(const NetworkViewID& viewID);
    void DestroyPlayerObjects(int playerID);
    NetworkViewIDAllocator& GetAllocator() { return m_Allocator; }
    // Which given-back batches may be handed out now (null when none was given back).
    NetworkViewIDAllocator::ReusableBatch ReusableBatches() const;

    // The log functions, gated by the debug level.
    void LogError(Object* context, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void LogInfo(Object* context, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void LogVerbose(Object* context, const char* format, ...) const __attribute__((format(printf, 3, 4)));


private:
    struct Instantiation
    {
        GUID guid;
        UInt8 componentIndex = 255;
        Vector3f position = Vector3f::zero;
        Quaternionf rotation = Quaternionf::identity;
        std::vector<NetworkViewID> ids;
    };
    // The handlers of the engine RPCs.
    void RPCNetworkInstantiate(const RPCCall& call);
    void RPCRequestViewIDBatch(const RPCCall& call);
    void RPCReceiveViewIDBatch(const RPCCall& call);
    void RPCNetworkDestroy(const RPCCall& call);
    bool ReadInstantiation(BitStream& stream, const SystemAddress& sender, Instantiation& message) const;
    void RebuildPrefabToAsset();
    void HandleDisconnection(Packet* packet);
    void HandleConnectionAccepted(Packet* packet);
    void ReportNatTarget(Packet* packet);
    bool ResolveFacilitator(const char* failure);
    bool ConnectToFacilitator();
    bool FromMasterServer(const Packet* packet) const;
    void ClientConnected(Packet* packet);
    void ClientDisconnected(Packet* packet);
    void ReceivePlayerID(Packet* packet);
    void ReceiveRemoveRPCs(Packet* packet);
    void ReceiveStateUpdate(Packet* packet);
    int AllocatePlayerIndex();
    void SendStatePass();
    bool StartPeer(UInt16 peers, int listenPort);
    void CollectViews(const IntrusiveList& list, std::vector<SInt32>& out) const;
    // Empties the RPC buffer (all of it when playerID is -2) by the filter of RemoveRPCs;
    // returns how many calls went.
    int EraseBufferedRPCs(int playerID, const NetworkViewID& viewID, UInt32 groupMask);

    // Stored settings.
    int m_DebugLevel = 0;
    float m_Sendrate = 15.0f;
    AssetToPrefab m_AssetToPrefab;
    std::map<SInt32, GUID> m_PrefabToAsset;

    NetworkPeer* m_Peer = nullptr;
    int m_PeerType = kDisconnected;
    int m_PlayerID = -1;
    int m_LastPlayerID = 0;
    int m_MinimumAllocatableViewIDs = NetworkViewIDAllocator::kDefaultMinimumFree;
    bool m_MessageQueueRunning = true;
    double m_LastStateSendTime = -1.0;
    int m_LevelPrefix = 0;
    int m_MaxConnections = 0;
    SystemAddress m_ServerAddress = UNASSIGNED_SYSTEM_ADDRESS;
    std::string m_StoredPassword;
    // A client waits for the server's initialisation from this address between the kit's
    // acceptance and the initialisation; none outside that window.
    bool m_AwaitingClientInit = false;
    Packet* m_CurrentPacket = nullptr;
    BitStream m_Scratch;
    std::vector<BufferedRPC> m_RPCBuffer;
    struct BufferUsage
    {
        int calls = 0;
        size_t bytes = 0;
    };
    std::map<int, BufferUsage> m_BufferUsage;
    size_t m_BufferedBytes = 0;
    IntrusiveList m_SynchronizedViews;
    IntrusiveList m_UnsynchronizedViews;
    std::vector<PlayerRecord> m_Players;
    std::vector<bool> m_PlayerIndices;
    UInt32 m_SendGroupMask = 0;
    NetworkViewIDAllocator m_Allocator;
    bool m_PingingHosts = false;
    double m_PingingHostsSince = 0.0; // monotonic seconds
    std::vector<std::shared_ptr<PingTime>> m_PingQueue;
    std::shared_ptr<PingTime> m_PingRunning;
    Thread* m_PingThread = nullptr;

    bool m_UseNat = false;
    NatPunchthrough* m_Nat = nullptr;
    SystemAddress m_FacilitatorAddress = {0, kDefaultFacilitatorPort};
    SystemAddress m_PreviousFacilitatorAddress = UNASSIGNED_SYSTEM_ADDRESS;
    SystemAddress m_PreviousMasterServerAddress = UNASSIGNED_SYSTEM_ADDRESS;
    SystemAddress m_ConnectionTesterAddress = {0, kDefaultConnectionTesterPort};
    ConnectionTester* m_ConnectionTester = nullptr;
    int m_TestStatus = -1;
};

NetworkManager* GetNetworkManagerIfPresent();

// The player loop's entries: the frame's message loop and the quit.
void NetworkManagerUpdate();
void NetworkManagerResetOnQuit();
