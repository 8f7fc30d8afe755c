#include "Runtime/Network/NetworkManager.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/Thread.h"

IMPLEMENT_CLASS(NetworkManager)
IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)

namespace
{
const char* kNetworkManagerSourceFile = "Runtime/Network/NetworkManager";
const char* kRPCNetworkInstantiate = "__RPCNetworkInstantiate";
const char* kRPCRequestViewIDBatch = "__RPCRequestViewIDBatch";
const char* kRPCReceiveViewIDBatch = "__RPCReceiveViewIDBatch";
const char* kRPCNetworkDestroy = "__RPCNetworkDestroy";
const double kHostListTimeoutSeconds = 5.0;
const UInt32 kDefaultGroups = 0xFFFFFFFFu;

void Report(const char* text, int mode, Object* context)
{
    ReportLogEntry(text, 0, kNetworkManagerSourceFile, 0, mode, context);
}

void ReportError(const std::string& text, Object* context = nullptr)
{
    Report(text.c_str(), kLogError, context);
}

void ReportPlain(const std::string& text, Object* context = nullptr)
{
    Report(text.c_str(), kLogPlain, context);
}

std::string& DefaultFacilitatorHost()
{
    static std::string host;
    return host;
}
} // namespace

void NetworkManager::SetDefaultFacilitatorHost(const std::string& host)
{
    DefaultFacilitatorHost() = host;
}

const std::string& NetworkManager::GetDefaultFacilitatorHost()
{
    return DefaultFacilitatorHost();
}

NetworkManager* GetNetworkManagerIfPresent()
{
    return dynamic_object_cast<NetworkManager>(GetManagerByIndexIfPresent(ManagerTable::kNetworkManager));
}

void NetworkManagerUpdate()
{
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->Update();
}

void NetworkManagerResetOnQuit()
{
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->ResetNetwork();
}

// ---- construction and stored settings ----

NetworkManager::NetworkManager()
{
    m_Peer = new NetworkPeer();
    m_Nat = new NatPunchthrough();
    m_Peer->RegisterRPC(kRPCNetworkInstantiate, &RPCNetworkInstantiate, this);
    m_Peer->RegisterRPC(kRPCReceiveViewIDBatch, &RPCReceiveViewIDBatch, this);
    m_Peer->RegisterRPC(kRPCRequestViewIDBatch, &RPCRequestViewIDBatch, this);
    m_Peer->RegisterRPC(kRPCNetworkDestroy, &RPCNetworkDestroy, this);
    NetworkView::RegisterKnownRPCNames(*this);
    m_Peer->SetOccasionalPing(true);
    Disconnect(0, true);
}

NetworkManager::~NetworkManager()
{
    if (m_PingThread != nullptr)
    {
        m_PingThread->RequestStopAndJoin();
        delete m_PingThread;
    }
    for (BufferedRPC& entry : m_RPCBuffer)
        delete entry.stream;
    m_RPCBuffer.clear();
    m_Peer->DetachPlugin(m_Nat);
    delete m_ConnectionTester;
    delete m_Peer;
    delete m_Nat;
}

void NetworkManager::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_DebugLevel = 0;
    m_Sendrate = 15.0f;
    m_AssetToPrefab.clear();
    m_PrefabToAsset.clear();
}

template <class TransferFunction> void NetworkManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DebugLevel, "m_DebugLevel");
    transfer.Transfer(m_Sendrate, "m_Sendrate");
    transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab", 1);
}

void NetworkManager::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    RebuildPrefabToAsset();
}

void NetworkManager::SetAssetToPrefab(const AssetToPrefab& map)
{
    m_AssetToPrefab = map;
    RebuildPrefabToAsset();
}

void NetworkManager::RebuildPrefabToAsset()
{
    m_PrefabToAsset.clear();
    for (const auto& entry : m_AssetToPrefab)
        m_PrefabToAsset[entry.second.GetInstanceID()] = entry.first;
}

// ---- log functions ----

#define NETWORK_LOG_BODY(level, mode)                                                                                 \
    if (m_DebugLevel < (level))                                                                                      \
        return;                                                                                                      \
    va_list args;                                                                                                    \
    va_start(args, format);                                                                                          \
    const std::string text = FormatToStringVA(format, args);                                                         \
    va_end(args);                                                                                                    \
    Report(text.c_str(), (mode), context);

void NetworkManager::LogError(Object* context, const char* format, ...) const
{
    NETWORK_LOG_BODY(0, kLogError)
}

void NetworkManager::LogInfo(Object* context, const char* format, ...) const
{
    NETWORK_LOG_BODY(1, kLogPlain)
}

void NetworkManager::LogVerbose(Object* context, const char* format, ...) const
{
    NETWORK_LOG_BODY(2, kLogPlain)
}

// ---- starting and ending ----

bool NetworkManager::StartPeer(UInt16 peers, int listenPort)
{
    if (listenPort < 0 || listenPort > 0xFFFF)
        return false;
    return m_Peer->Startup(peers, 1, SocketDescriptor((UInt16)listenPort, ""));
}

int NetworkManager::InitializeServer(int connections, int listenPort)
{
    Disconnect(200, false);
    m_MaxConnections = connections;
    const int peers = connections < 0 ? 2 : std::min(connections + 2, 0xFFFF);
    if (!StartPeer((UInt16)peers, listenPort))
    {
        ReportError("Failed to initialize network interface. Is the listen port already in use?");
        return -2;
    }
    m_Peer->SetMaximumIncomingConnections((UInt16)std::max(connections, 0));
    m_PlayerID = 0;
    m_LastPlayerID = 0;
    m_SendGroupMask = kDefaultGroups;
    m_Allocator.Reset(NetworkViewIDAllocator::kDefaultBatchSize, m_MinimumAllocatableViewIDs, 0, -1);
    m_Allocator.AddBatch(m_Allocator.AllocateBatch(0));
    m_PeerType = kServer;
    if (m_DebugLevel >= 1)
        ReportPlain("Running as server. Player ID is 0.");
    if (m_UseNat && !m_Peer->IsConnected(m_FacilitatorAddress))
    {
        ResolveFacilitator("Cannot resolve facilitator address, make sure you are connected to the internet before "
                           "initializing the server with NAT punchthrough enabled");
        if (!ConnectToFacilitator())
            ReportError("Failed to connect to NAT facilitator\n");
    }
    SendNetworkMessageToAll(kServerInitialized);
    return 0;
}

int NetworkManager::Connect(const std::string& host, int remotePort, int listenPort, const std::string& password)
{
    Disconnect(200, true);
    if (!StartPeer(2, listenPort))
    {
        ReportError("Failed to initialize network connection before connecting.");
        return -2;
    }
    return ConnectToAddress(host, remotePort, password);
}

int NetworkManager::ConnectToAddress(const std::string& host, int remotePort, const std::string& password)
{
    if (m_UseNat)
    {
        ResolveFacilitator("Cannot resolve facilitator address, make sure you are connected to the internet before "
                           "connecting to a server with NAT punchthrough enabled");
        const std::string facilitator = m_FacilitatorAddress.ToString(true);
        if (!ConnectToFacilitator())
        {
            ReportError(FormatToString("Failed to connect to NAT facilitator at %s\n", facilitator.c_str()));
            return -2;
        }
        ReportPlain(FormatToString("Sent connect request to facilitator at %s\n", facilitator.c_str()));
        std::string dotted;
        SystemAddress target = UNASSIGNED_SYSTEM_ADDRESS;
        if (remotePort >= 0 && remotePort <= 0xFFFF && LookupHostName(host.c_str(), dotted) &&
            target.SetBinaryAddress(dotted.c_str()))
            target.port = (UInt16)remotePort;
        m_ServerAddress = target;
        // Kept on this machine: the facilitator never sees it.
        if (!password.empty())
            m_StoredPassword = password;
        m_AwaitingClientInit = true;
        return 0;
    }
    if (remotePort < 0 || remotePort > 0xFFFF ||
        !m_Peer->Connect(host.c_str(), (UInt16)remotePort, password.empty() ? nullptr : password.data(),
                         (int)password.size()))
    {
        ReportError("Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                    "existing connections.");
        return -3;
    }
    // The server's initialisation is taken only from the host this peer connected to.
    std::string dotted;
    SystemAddress target = UNASSIGNED_SYSTEM_ADDRESS;
    if (LookupHostName(host.c_str(), dotted) && target.SetBinaryAddress(dotted.c_str()))
        target.port = (UInt16)remotePort;
    m_ServerAddress = target;
    m_AwaitingClientInit = true;
    if (m_DebugLevel >= 1)
        ReportPlain("Running as client. No player ID set yet.");
    return 0;
}

int NetworkManager::ConnectToHosts(const std::vector<std::string>& hosts, int remotePort, int listenPort,
                                   const std::string& password)
{
    if (hosts.size() == 1)
        return Connect(hosts[0], remotePort, listenPort, password);
    if (hosts.empty())
    {
        ReportError("Empty host IP list given in Connect\n");
        return -4;
    }
    if (!password.empty())
        m_StoredPassword = password;
    for (const std::string& host : hosts)
    {
        if (host.empty())
            continue;
        if (!m_Peer->IsActive() && !StartPeer(2, listenPort))
        {
            ReportError("Failed to initialize network connection before connecting.");
            return -2;
        }
        if (remotePort >= 0 && remotePort <= 0xFFFF)
            m_Peer->Ping(host.c_str(), (UInt16)remotePort, true);
        m_PingingHosts = true;
        m_PingingHostsSince = GetRealtimeSinceStartup();
    }
    return 0;
}

void NetworkManager::Disconnect(UInt32 blockMs, bool reset)
{
    if (m_PeerType == kServer || m_PeerType == kClient)
        SendNetworkMessageToAll(kDisconnectedFromServer, ID_DISCONNECTION_NOTIFICATION);
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
    {
        master->UnregisterHost();
        master->ShutdownQueryPeer();
    }
    m_Peer->Shutdown(blockMs, 0);
    if (reset)
    {
        m_Peer->DisableSecurity();
        m_Peer->SetIncomingPassword(nullptr, 0);
    }
    m_Players.clear();
    m_PeerType = kDisconnected;
    m_MessageQueueRunning = true;
    m_SendGroupMask = 0;
    m_LevelPrefix = 0;
    for (BufferedRPC& entry : m_RPCBuffer)
        delete entry.stream;
    m_RPCBuffer.clear();
    m_ServerAddress = UNASSIGNED_SYSTEM_ADDRESS;
    m_AwaitingClientInit = false;
    m_StoredPassword.clear();
    m_LastPlayerID = 0;
    m_PlayerID = -1;
    m_LastStateSendTime = -1.0;
    m_PingingHosts = false;
    m_PlayerIndices.clear();
    std::vector<SInt32> views;
    Object::FindAllDerivedObjects(ClassID_NetworkView, &views);
    for (SInt32 id : views)
        if (NetworkView* view = dynamic_object_cast<NetworkView>(InstanceIDToObject(id)))
            view->ResetNetworkState();
}

void NetworkManager::CloseConnection(int playerID, bool sendNotification)
{
    const PlayerRecord* record = FindPlayer(playerID);
    if (record == nullptr)
    {
        ReportError("Couldn't close connection because the player is not connected.");
        return;
    }
    m_Peer->CloseConnection(record->address, sendNotification, 0);
}

void NetworkManager::ResetNetwork()
{
    Disconnect(100, true);
    SetMinimumAllocatableViewIDs(NetworkViewIDAllocator::kDefaultMinimumFree);
    SetUseNat(false);
    m_FacilitatorAddress = {0, kDefaultFacilitatorPort};
    m_ConnectionTesterAddress = {0, kDefaultConnectionTesterPort};
    m_TestStatus = -1;
    m_MaxConnections = 0;
    if (m_PingThread != nullptr)
        m_PingThread->Cancel();
    m_PingQueue.clear();
}

// ---- settings ----

void NetworkManager::InitializeSecurity()
{
    if (m_Peer->IsActive())
    {
        ReportError("You may not be connected when initializing security layer.");
        return;
    }
    m_Peer->InitializeSecurity();
}

void NetworkManager::SetIncomingPassword(const std::string& password)
{
    m_Peer->SetIncomingPassword(password.empty() ? nullptr : password.data(), (int)password.size());
}

std::string NetworkManager::GetIncomingPassword() const
{
    int length = 0;
    m_Peer->GetIncomingPassword(nullptr, &length);
    if (length <= 0)
        return std::string();
    std::string password((size_t)length, '\0');
    int capacity = length;
    m_Peer->GetIncomingPassword(&password[0], &capacity);
    password.resize((size_t)std::min(std::max(capacity, 0), length));
    return password;
}

bool NetworkManager::HasIncomingPassword() const
{
    int length = 0;
    m_Peer->GetIncomingPassword(nullptr, &length);
    return length != 0;
}

void NetworkManager::SetMaxConnections(int connections)
{
    if (connections == -1)
    {
        const int current = m_Peer->NumberOfConnections();
        m_Peer->SetMaximumIncomingConnections((UInt16)current);
        m_MaxConnections = current - 2;
    }
    else
    {
        m_Peer->SetMaximumIncomingConnections((UInt16)std::max(0, std::min(connections + 2, 0xFFFF)));
        m_MaxConnections = connections;
    }
}

void NetworkManager::SetSendingEnabled(int group, bool enabled)
{
    if ((unsigned)group > 31)
        return;
    if (enabled)
        m_SendGroupMask |= 1u << group;
    else
        m_SendGroupMask &= ~(1u << group);
}

bool NetworkManager::IsSendingEnabled(int group) const
{
    return (unsigned)group <= 31 && (m_SendGroupMask & (1u << group)) != 0;
}

void NetworkManager::SetReceivingEnabled(int playerID, int group, bool enabled)
{
    PlayerRecord* record = FindPlayer(playerID);
    if (record == nullptr)
    {
        ReportError("SetReceivingEnabled failed because the player is not connected.");
        return;
    }
    if ((unsigned)group > 31)
        return;
    if (enabled)
        record->receivingGroupMask |= 1u << group;
    else
        record->receivingGroupMask &= ~(1u << group);
}

bool NetworkManager::IsReceivingEnabled(const SystemAddress& address, int group) const
{
    for (const PlayerRecord& record : m_Players)
        if (record.address == address)
            return (unsigned)group <= 31 && (record.receivingGroupMask & (1u << group)) != 0;
    return false;
}

void NetworkManager::SetMinimumAllocatableViewIDs(int count)
{
    m_MinimumAllocatableViewIDs = count;
    m_Allocator.SetMinimumFree(count);
}

void NetworkManager::SetSimulation(int preset)
{
    switch (preset)
    {
    case 1:
        m_Peer->ApplyNetworkSimulator(1000000, 20, 0);
        break;
    case 2:
        m_Peer->ApplyNetworkSimulator(700000, 40, 0);
        break;
    case 3:
        m_Peer->ApplyNetworkSimulator(128000, 60, 0);
        break;
    case 4:
        m_Peer->ApplyNetworkSimulator(56000, 150, 100);
        break;
    default:
        m_Peer->ApplyNetworkSimulator(0, 0, 0);
        break;
    }
}

// ---- queries ----

std::vector<int> NetworkManager::GetConnectedPlayerIDs() const
{
    std::vector<int> ids;
    for (const PlayerRecord& record : m_Players)
        ids.push_back(record.playerID);
    return ids;
}

int NetworkManager::GetPlayerIDForAddress(const SystemAddress& address) const
{
    for (const PlayerRecord& record : m_Players)
        if (record.address == address)
            return record.playerID;
    return -1;
}

PlayerRecord* NetworkManager::FindPlayerByAddress(const SystemAddress& address)
{
    for (PlayerRecord& record : m_Players)
        if (record.address == address)
            return &record;
    return nullptr;
}

PlayerRecord* NetworkManager::FindPlayer(int playerID)
{
    for (PlayerRecord& record : m_Players)
        if (record.playerID == playerID)
            return &record;
    return nullptr;
}

SystemAddress NetworkManager::GetSystemAddress(int playerID) const
{
    for (const PlayerRecord& record : m_Players)
        if (record.playerID == playerID)
            return record.address;
    return UNASSIGNED_SYSTEM_ADDRESS;
}

std::string NetworkManager::GetIPAddress(int playerID) const
{
    const SystemAddress address = GetSystemAddress(playerID);
    return address == UNASSIGNED_SYSTEM_ADDRESS ? std::string() : address.ToString(false);
}

int NetworkManager::GetPlayerPort(int playerID) const
{
    const SystemAddress address = GetSystemAddress(playerID);
    return address == UNASSIGNED_SYSTEM_ADDRESS ? 0 : address.port;
}

int NetworkManager::GetLastPing(int playerID) const
{
    return m_Peer->GetLastPing(GetSystemAddress(playerID));
}

std::string NetworkManager::GetExternalIP() const
{
    return m_Peer->GetExternalID(UNASSIGNED_SYSTEM_ADDRESS).ToString(false);
}

int NetworkManager::GetExternalPort() const
{
    return m_Peer->GetExternalID(UNASSIGNED_SYSTEM_ADDRESS).port;
}

int NetworkManager::GetPort() const
{
    return m_Peer->IsActive() ? m_Peer->GetInternalID().port : 0;
}

SystemAddress NetworkManager::GetOwnAddress() const
{
    return m_Peer->GetInternalID();
}

std::string NetworkManager::GetInternalIP() const
{
    return m_Peer->IsActive() ? m_Peer->GetInternalID().ToString(false) : std::string();
}

std::string NetworkManager::GetNetworkStatistics(int position) const
{
    NetworkStatistics statistics;
    if (m_PeerType == kServer)
    {
        // The position comes from scripts: one outside the records names nobody.
        if (position < 0 || position >= (int)m_Players.size())
            return std::string();
        if (!m_Peer->GetStatistics(m_Players[(size_t)position].address, statistics))
            return std::string();
        return FormatToString("Player %d\n", position) + StatisticsToString(statistics, 1);
    }
    if (m_PeerType == kClient && m_Peer->GetStatistics(m_ServerAddress, statistics))
        return StatisticsToString(statistics, 1);
    return std::string();
}

// ---- the message loop ----

void NetworkManager::QueuePing(const std::shared_ptr<PingTime>& ping)
{
    if (ping == nullptr)
        return;
    m_PingQueue.push_back(ping);
}

void NetworkManager::Update()
{
    m_CurrentPacket = m_MessageQueueRunning ? m_Peer->ReceiveIgnoreRPC() : nullptr;

    // Elapsed time of the host-list wait on the monotonic clock: a clock set back must not
    // stretch or end it.
    if (m_PingingHosts && GetRealtimeSinceStartup() - m_PingingHostsSince > kHostListTimeoutSeconds)
    {
        m_PingingHosts = false;
        LogError(nullptr, "Unable to connect internally to NAT target(s), no response.");
        SendNetworkMessageToAll(kFailedToConnect, -5);
    }

    if (m_ConnectionTester != nullptr)
        m_TestStatus = m_ConnectionTester->Update();

    if (!m_PingQueue.empty() && (m_PingThread == nullptr || !m_PingThread->IsRunning()))
    {
        if (m_PingThread == nullptr)
            m_PingThread = new Thread();
        m_PingRunning = m_PingQueue.front();
        m_PingQueue.erase(m_PingQueue.begin());
        m_PingThread->Start(&PingThread, m_PingRunning.get());
    }

    while (m_CurrentPacket != nullptr)
    {
        Packet* packet = m_CurrentPacket;
        HandlePacket(packet);
        m_Peer->DeallocatePacket(packet);
        m_CurrentPacket = m_MessageQueueRunning ? m_Peer->ReceiveIgnoreRPC() : nullptr;
    }

    if (m_Peer->IsActive())
    {
        SendStatePass();
        NetworkSleep(0);
    }
}

void NetworkManager::CollectViews(const IntrusiveList& list, std::vector<SInt32>& out) const
{
    for (IntrusiveListNode* node = list.First(); node != list.End(); node = node->GetNext())
        out.push_back(node->GetOwner<NetworkView>()->GetInstanceID());
}

void NetworkManager::SendStatePass()
{
    TimeManager* time = GetTimeManager();
    const double now = time != nullptr ? (double)(float)time->GetRealtimeSinceStartup() : GetRealtimeSinceStartup();
    if (m_Players.empty() || m_Sendrate <= 0.0f || !(now > m_LastStateSendTime + 1.0 / m_Sendrate))
        return;
    // By instance ID: a view's send may reach code that destroys views.
    std::vector<SInt32> views;
    CollectViews(m_SynchronizedViews, views);
    const SystemAddress own = GetOwnAddress();
    for (SInt32 id : views)
    {
        NetworkView* view = dynamic_object_cast<NetworkView>(InstanceIDToObject(id));
        if (view == nullptr || !IsSendingEnabled((int)view->GetGroup()))
            continue;
        if (m_PeerType == kServer)
            view->SendStateToAllButOwner();
        else if (m_PeerType == kClient && view->GetOwnerAddress() == own)
            view->SendState(m_ServerAddress, false);
    }
    m_LastStateSendTime = now;
}

void NetworkManager::HandlePacket(Packet* packet)
{
    if (packet->length == 0 || packet->data == nullptr)
        return;
    int id = packet->data[0];
    if (id == ID_TIMESTAMP)
        id = packet->length >= 6 ? packet->data[5] : -1;
    const std::string sender = packet->systemAddress.ToString(true);
    switch (id)
    {
    case ID_RPC:
    {
        std::string error;
        if (!m_Peer->DispatchRPC(packet->data, packet->length, packet->systemAddress, error))
            LogError(nullptr, "%s", error.c_str());
        break;
    }
    case ID_CONNECTION_REQUEST_ACCEPTED:
        HandleConnectionAccepted(packet);
        break;
    case ID_CONNECTION_ATTEMPT_FAILED:
        if (m_PeerType == kServer && FromMasterServer(packet))
        {
            ReportError(FormatToString(
                "The connection request to master server at %s failed. Are you sure it can be connected to?",
                sender.c_str()));
            if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
                master->ResetPendingFlags();
            SendNetworkMessageToAll(kFailedToConnectToMasterServer, ID_CONNECTION_ATTEMPT_FAILED);
            break;
        }
        ReportError(FormatToString("The connection request to %s failed. Are you sure the server can be connected to?",
                                   sender.c_str()));
        m_AwaitingClientInit = false;
        SendNetworkMessageToAll(kFailedToConnect, ID_CONNECTION_ATTEMPT_FAILED);
        break;
    case ID_NEW_INCOMING_CONNECTION:
        if (m_ConnectionTester != nullptr && packet->systemAddress == m_ConnectionTesterAddress)
        {
            // The tester reached the server port: no player.
            m_ConnectionTester->ReachedServerPort();
            m_TestStatus = ConnectionTester::kPublicReachedServerPort;
            m_Peer->CloseConnection(packet->systemAddress, false, 0);
            break;
        }
        ClientConnected(packet);
        break;
    case ID_NO_FREE_INCOMING_CONNECTIONS:
        ReportError("The system we attempted to connect to is not accepting new connections.");
        m_AwaitingClientInit = false;
        SendNetworkMessageToAll(kFailedToConnect, ID_NO_FREE_INCOMING_CONNECTIONS);
        break;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
        HandleDisconnection(packet);
        break;
    case ID_RSA_PUBLIC_KEY_MISMATCH:
        ReportError("We preset an RSA public key which does not match what the system we connected to is using.");
        SendNetworkMessageToAll(kFailedToConnect, ID_RSA_PUBLIC_KEY_MISMATCH);
        break;
    case ID_CONNECTION_BANNED:
        ReportError("We are banned from the system we attempted to connect to.");
        SendNetworkMessageToAll(kFailedToConnect, ID_CONNECTION_BANNED);
        break;
    case ID_INVALID_PASSWORD:
        ReportError("The remote system is using a password and has refused our connection because we did not set "
                    "the correct password.");
        m_AwaitingClientInit = false;
        SendNetworkMessageToAll(kFailedToConnect, ID_INVALID_PASSWORD);
        break;
    case ID_MODIFIED_PACKET:
        ReportError("A packet has been tampered with in transit.");
        break;
    case ID_PONG:
        // The kit takes pongs only from hosts this peer pinged.
        ReportPlain(FormatToString("Received pong from %s", sender.c_str()));
        if (m_PingingHosts)
        {
            m_PingingHosts = false;
            ConnectToAddress(packet->systemAddress.ToString(false), packet->systemAddress.port, m_StoredPassword);
        }
        break;
    case ID_STATE_UPDATE:
    case ID_STATE_INITIAL:
        ReceiveStateUpdate(packet);
        break;
    case ID_CLIENT_INIT:
        ReceivePlayerID(packet);
        break;
    case ID_REMOVE_RPCS:
        ReceiveRemoveRPCs(packet);
        break;
    case ID_NAT_TARGET_NOT_CONNECTED:
        ReportNatTarget(packet);
        break;
    case ID_NAT_TARGET_CONNECTION_LOST:
        ReportNatTarget(packet);
        break;
    case ID_DATABASE_QUERY_REPLY:
    case ID_DATABASE_UNKNOWN_TABLE:
    case ID_DATABASE_INCORRECT_PASSWORD:
    case ID_MASTERSERVER_ROWID:
    case ID_MASTERSERVER_MSG:
        if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
            master->ProcessPacket(packet);
        break;
    case ID_MASTERSERVER_REDIRECT:
        RedirectMasterServer(packet);
        break;
    default:
        ReportError(FormatToString("Unhandled message %d from %s", packet->data[0], sender.c_str()));
        break;
    }
}

void NetworkManager::HandleDisconnection(Packet* packet)
{
    const SystemAddress from = packet->systemAddress;
    if (FromMasterServer(packet))
    {
        LogInfo(nullptr, "Lost connection to master server, reconnecting and resending host info");
        if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        {
            master->ResetPendingFlags();
            master->SendHostUpdate();
        }
        return;
    }
    if (m_PeerType == kServer && (from == m_PreviousMasterServerAddress || from == m_PreviousFacilitatorAddress))
        return;
    if (m_ConnectionTester != nullptr && from == m_ConnectionTesterAddress)
        return;
    if (m_PeerType == kServer && from == m_FacilitatorAddress)
    {
        if (ConnectToFacilitator())
            ReportPlain("Connection lost to NAT facilitator, reconnecting.\n");
        else
            ReportError(FormatToString("Failed to reconnect to NAT facilitator at %s\n", from.ToString(true).c_str()));
        return;
    }
    if (m_PeerType == kServer)
    {
        ReportPlain(FormatToString("A client has disconnected from this server. Player ID %d, IP %s",
                                   GetPlayerIDForAddress(packet->systemAddress),
                                   packet->systemAddress.ToString(true).c_str()));
        ClientDisconnected(packet);
        return;
    }
    // A client hears only of its server; a notice from anyone else ends nothing.
    if (m_PeerType == kClient && packet->systemAddress != m_ServerAddress)
        return;
    if (m_PeerType == kDisconnected && m_AwaitingClientInit && packet->systemAddress == m_ServerAddress)
    {
        // Dropped before the server's initialisation: the connection failed.
        m_AwaitingClientInit = false;
        SendNetworkMessageToAll(kFailedToConnect, packet->data[0]);
        return;
    }
    ReportPlain("The server has disconnected from the client. Most likely the server has shut down.");
    SendNetworkMessageToAll(kDisconnectedFromServer, packet->data[0]);
    m_PeerType = kDisconnected;
    m_Players.clear();
}

// ---- NAT punch-through, the connection test and the master server ----

bool NetworkManager::FromMasterServer(const Packet* packet) const
{
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    return master != nullptr && master->GetMasterServerAddress().binaryAddress != 0 &&
           packet->systemAddress == master->GetMasterServerAddress();
}

void NetworkManager::HandleConnectionAccepted(Packet* packet)
{
    const std::string sender = packet->systemAddress.ToString(true);
    if (FromMasterServer(packet))
    {
        if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
            master->ProcessPacket(packet);
        return;
    }
    if (packet->systemAddress == m_FacilitatorAddress && m_FacilitatorAddress.binaryAddress != 0)
    {
        if (m_PeerType == kServer)
        {
            LogInfo(nullptr, "Connected to facilitator at %s\n", sender.c_str());
            return;
        }
        if (m_UseNat)
        {
            LogInfo(nullptr, "Connected to facilitator at %s\n", sender.c_str());
            const std::string target = m_ServerAddress.ToString(true);
            LogInfo(nullptr, "Doing NAT punch through to %s using %s\n", target.c_str(), sender.c_str());
            m_Nat->Connect(m_ServerAddress.ToString(false).c_str(), m_ServerAddress.port,
                           m_StoredPassword.empty() ? nullptr : m_StoredPassword.data(), (int)m_StoredPassword.size(),
                           m_FacilitatorAddress);
            return;
        }
    }
    LogInfo(nullptr, "Connected to %s\n", sender.c_str());
    if (m_AwaitingClientInit)
        m_ServerAddress = packet->systemAddress;
}

void NetworkManager::ReportNatTarget(Packet* packet)
{
    // Only the facilitator speaks of NAT targets.
    if (packet->systemAddress != m_FacilitatorAddress)
        return;
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBits(8);
    SystemAddress target = UNASSIGNED_SYSTEM_ADDRESS;
    ReadSystemAddress(stream, target);
    const std::string text = target.ToString(true);
    if (packet->data[0] == ID_NAT_TARGET_NOT_CONNECTED)
        ReportError(FormatToString("NAT target %s not connected to NAT facilitator %s\n", text.c_str(),
                                   packet->systemAddress.ToString(true).c_str()));
    else
        ReportError(FormatToString("Connection to target %s lost\n", text.c_str()));
    m_AwaitingClientInit = false;
    SendNetworkMessageToAll(kFailedToConnect, packet->data[0]);
}

bool NetworkManager::ResolveFacilitator(const char* failure)
{
    if (m_FacilitatorAddress.binaryAddress != 0)
        return true;
    if (ResolveServiceHost(DefaultFacilitatorHost(), m_FacilitatorAddress.binaryAddress))
        return true;
    ReportError(failure);
    return false;
}

bool NetworkManager::ConnectToFacilitator()
{
    const std::string host = m_FacilitatorAddress.ToString(false);
    return m_FacilitatorAddress.binaryAddress != 0 &&
           m_Peer->Connect(host.c_str(), m_FacilitatorAddress.port, nullptr, 0);
}

void NetworkManager::SetUseNat(bool useNat)
{
    if (useNat == m_UseNat)
        return;
    m_UseNat = useNat;
    if (useNat)
        m_Peer->AttachPlugin(m_Nat);
    else
        m_Peer->DetachPlugin(m_Nat);
}

SystemAddress& NetworkManager::GetFacilitatorAddress(bool resolve)
{
    if (resolve)
        ResolveFacilitator("Cannot resolve facilitator address, make sure you are connected to the internet before "
                           "attempting operations which require access to the facilitator (like connection testing) "
                           "or set the address to something accessible to you.");
    return m_FacilitatorAddress;
}

void NetworkManager::ChangeFacilitatorAddress(const SystemAddress& address)
{
    m_Peer->CloseConnection(m_FacilitatorAddress, true, 0);
    m_PreviousFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (m_Peer->IsConnected(m_PreviousFacilitatorAddress) && !ConnectToFacilitator())
        ReportError("Internal problem connecting to new facilitator address");
}

void NetworkManager::SetConnectionTesterAddress(UInt32 binaryAddress, UInt16 port)
{
    m_ConnectionTesterAddress = {binaryAddress, port};
    if (m_ConnectionTester == nullptr)
        m_ConnectionTester = new ConnectionTester(m_ConnectionTesterAddress);
    m_ConnectionTester->SetAddress({binaryAddress, port});
    m_TestStatus = -1;
}

int NetworkManager::TestConnection(bool natTest, bool force)
{
    if (m_TestStatus >= 0 && !force)
        return m_TestStatus;
    if (m_ConnectionTester == nullptr)
        m_ConnectionTester = new ConnectionTester(m_ConnectionTesterAddress);
    m_TestStatus = m_ConnectionTester->RunTest(natTest);
    return m_TestStatus;
}

void NetworkManager::RedirectMasterServer(Packet* packet)
{
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    // Only the master server this host registered with may move it.
    if (master == nullptr || !FromMasterServer(packet))
        return;
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBits(8);
    SystemAddress newMaster, newFacilitator;
    if (!ReadSystemAddress(stream, newMaster) || !ReadSystemAddress(stream, newFacilitator))
        return;
    ChangeFacilitatorAddress(newFacilitator);
    m_PreviousMasterServerAddress = master->GetMasterServerAddress();
    master->SetMasterServerAddress(newMaster);
    m_Peer->CloseConnection(m_PreviousMasterServerAddress, true, 0);
    master->ResetPendingFlags();
    LogInfo(nullptr, "Redirecting master server host updates to %s", newMaster.ToString(true).c_str());
    LogInfo(nullptr, "Changing facilitator location to %s", newFacilitator.ToString(true).c_str());
    master->SendHostUpdate();
}

// ---- connections and players ----

int NetworkManager::AllocatePlayerIndex()
{
    for (size_t index = 0; index < m_PlayerIndices.size(); index++)
    {
        if (m_PlayerIndices[index])
            continue;
        m_PlayerIndices[index] = true;
        std::vector<SInt32> views;
        Object::FindAllDerivedObjects(ClassID_NetworkView, &views);
        for (SInt32 id : views)
            if (NetworkView* view = dynamic_object_cast<NetworkView>(InstanceIDToObject(id)))
                view->SetInitialStateSent((int)index, false);
        return (int)index;
    }
    m_PlayerIndices.push_back(true);
    return (int)m_PlayerIndices.size() - 1;
}

void NetworkManager::ClientConnected(Packet* packet)
{
    if (m_PeerType != kServer)
    {
        m_Peer->CloseConnection(packet->systemAddress, true, 0);
        LogError(nullptr, "New incoming connection but not a server.");
        return;
    }
    LogInfo(nullptr, "New client connected (%s)", packet->systemAddress.ToString(true).c_str());
    const int playerID = ++m_LastPlayerID;
    PlayerRecord record;
    record.playerID = playerID;
    record.playerIndex = AllocatePlayerIndex();
    record.address = packet->systemAddress;
    record.receivingGroupMask = kDefaultGroups;
    m_Players.push_back(record);

    m_Scratch.Reset();
    m_Scratch.WriteUInt8(ID_CLIENT_INIT);
    m_Scratch.WriteInt32(1);
    m_Scratch.WriteInt32(m_PlayerID);
    m_Scratch.WriteInt32(playerID);
    const int batchSize = m_Allocator.GetBatchSize();
    m_Scratch.WriteInt32(batchSize);
    const int batches = m_MinimumAllocatableViewIDs <= 0 ? 0 : (m_MinimumAllocatableViewIDs + batchSize - 1) / batchSize;
    m_Scratch.WriteInt32(batches);
    for (int i = 0; i < batches; i++)
        m_Scratch.WriteInt32(m_Allocator.AllocateBatch(playerID));
    if (m_Peer->Send(m_Scratch, kPriorityHigh, kReliableOrdered, 0, packet->systemAddress, false))
        LogInfo(nullptr, "Sent initalization to player %d", playerID);
    else
        ReportError("Failed to send initialization message to new client");

    SendBufferedRPCs(packet->systemAddress);
    SendNetworkMessageToAll(kPlayerConnected, playerID);
}

void NetworkManager::ClientDisconnected(Packet* packet)
{
    PlayerRecord* record = FindPlayerByAddress(packet->systemAddress);
    if (record == nullptr)
    {
        ReportError("A client which was not in the connected player list disconnected. ???");
        return;
    }
    const int playerID = record->playerID;
    SendNetworkMessageToAll(kPlayerDisconnected, playerID);
    // The scripts may have changed the records; look the player up again.
    for (size_t i = 0; i < m_Players.size(); i++)
    {
        if (m_Players[i].playerID != playerID)
            continue;
        const int index = m_Players[i].playerIndex;
        if (index >= 0 && (size_t)index < m_PlayerIndices.size())
            m_PlayerIndices[(size_t)index] = false;
        m_Players.erase(m_Players.begin() + (long)i);
        break;
    }
}

void NetworkManager::ReceivePlayerID(Packet* packet)
{
    // Only the server this peer is connecting to initialises it, and only once: anyone else
    // could otherwise hand this peer another identity or another server.
    if (!m_AwaitingClientInit || m_PeerType != kDisconnected || packet->systemAddress != m_ServerAddress)
    {
        LogError(nullptr, "Ignored an initialization message from %s that this peer did not wait for.",
                 packet->systemAddress.ToString(true).c_str());
        return;
    }
    BitStream stream(packet->data, packet->length, false);
    SInt32 one, serverID, ownID, batchSize, batchCount;
    if (!stream.IgnoreBits(8) || !stream.ReadInt32(one) || !stream.ReadInt32(serverID) || !stream.ReadInt32(ownID) ||
        !stream.ReadInt32(batchSize) || !stream.ReadInt32(batchCount))
    {
        LogError(nullptr, "Received a damaged initialization message from %s.",
                 packet->systemAddress.ToString(true).c_str());
        return;
    }
    // The batch size divides every view-ID lookup.
    if (batchSize <= 0)
    {
        LogError(nullptr, "Received an initialization message with the invalid view ID batch size %d.", batchSize);
        return;
    }
    m_AwaitingClientInit = false;
    m_Allocator.Reset(batchSize, m_MinimumAllocatableViewIDs, serverID, ownID);
    for (SInt32 i = 0; i < batchCount; i++)
    {
        SInt32 batch;
        if (!stream.ReadInt32(batch))
            break;
        m_Allocator.FeedBatch(batch);
    }
    m_PlayerID = ownID;
    PlayerRecord record;
    record.playerID = serverID;
    record.playerIndex = 0;
    record.address = packet->systemAddress;
    record.receivingGroupMask = kDefaultGroups;
    m_Players.push_back(record);
    m_PeerType = kClient;
    m_SendGroupMask = kDefaultGroups;
    SendNetworkMessageToAll(kConnectedToServer);
    if (m_DebugLevel >= 1)
        ReportPlain(FormatToString("Set player ID to %d\n", ownID));
}

// ---- state updates ----

void NetworkManager::ReceiveStateUpdate(Packet* packet)
{
    // Each message reads from a stream of its own: a view's serializer may run scripts that
    // send or receive through the manager.
    BitStream stream(packet->data, packet->length, false);
    UInt8 id = 0;
    stream.ReadUInt8(id);
    NetworkMessageInfo info;
    info.timestamp = -1.0;
    if (id == ID_TIMESTAMP)
    {
        UInt32 time = 0;
        if (!stream.ReadUInt32(time) || !stream.ReadUInt8(id))
            return;
        info.timestamp = time / 1000.0;
    }
    NetworkViewID viewID;
    if (!viewID.Read(stream))
    {
        LogError(nullptr, "Received state update for view id' %s' but the NetworkView doesn't exist",
                 viewID.ToString().c_str());
        return;
    }
    NetworkView* view = FindNetworkView(viewID);
    if (view == nullptr)
    {
        LogError(nullptr, "Received state update for view id' %s' but the NetworkView doesn't exist",
                 viewID.ToString().c_str());
        return;
    }
    const PlayerRecord* record = FindPlayerByAddress(packet->systemAddress);
    if (record == nullptr || view->GetGroup() > 31 || (record->receivingGroupMask & (1u << view->GetGroup())) == 0)
    {
        LogInfo(view, "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                viewID.ToString().c_str(), (int)view->GetGroup());
        return;
    }
    if (m_PeerType == kClient)
    {
        if (view->GetOwnerAddress().binaryAddress != 0)
        {
            LogError(nullptr, "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        if (packet->systemAddress != m_ServerAddress)
        {
            LogError(nullptr, "State update was received from someone else than the server. Packet was ignored.");
            return;
        }
    }
    else if (view->GetOwnerAddress() != packet->systemAddress)
    {
        LogError(nullptr, "State update for an object received that is not owned by the sender. Packet was ignored.");
        return;
    }
    info.sender = record->playerID;
    info.viewID = viewID;
    view->ReceiveState(stream, info, id);
}

// ---- remote procedure calls ----

void NetworkManager::RegisterRPC(const char* name, RPCFunction function)
{
    m_Peer->RegisterRPC(name, function, this);
}

void NetworkManager::BroadcastRPC(const char* name, int mode, BitStream& stream, const NetworkViewID& viewID, int group)
{
    const NetworkTime now = GetNetworkTime();
    if (m_PeerType == kClient)
    {
        if (!m_Peer->RPC(name, &stream, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress, false, &now))
            LogError(nullptr, "Couldn't send RPC function '%s' to server\n", name);
        return;
    }
    SendRPCToAllExcept(name, stream, kPriorityHigh, UNASSIGNED_SYSTEM_ADDRESS, &now);
    LogInfo(nullptr, "Sent RPC call '%s' to all connected clients\n", name);
    if ((mode & kRPCBuffered) != 0)
        AddRPCToBuffer(name, m_PlayerID, viewID, group, stream);
}

void NetworkManager::SendRPCTo(const char* name, const SystemAddress& target, BitStream& stream)
{
    const NetworkTime now = GetNetworkTime();
    if (!m_Peer->RPC(name, &stream, kPriorityHigh, kReliableOrdered, 0, target, false, &now))
        LogError(nullptr, "Couldn't send RPC function '%s'\n", name);
}

void NetworkManager::SendRPCToAllExcept(const char* name, BitStream& stream, PacketPriority priority,
                                        const SystemAddress& excluded, const NetworkTime* timestamp)
{
    for (const PlayerRecord& record : m_Players)
    {
        if (record.address == excluded)
            continue;
        if (!m_Peer->RPC(name, &stream, priority, kReliableOrdered, 0, record.address, false, timestamp))
            LogError(nullptr, "Couldn't send RPC function '%s'\n", name);
    }
}

void NetworkManager::RelayRPC(const char* name, BitStream& stream, int playerID)
{
    const PlayerRecord* record = FindPlayer(playerID);
    if (record == nullptr)
    {
        LogError(nullptr, "Couldn't relay RPC call '%s' because the player %d is not connected", name, playerID);
        return;
    }
    const NetworkTime now = GetNetworkTime();
    if (!m_Peer->RPC(name, &stream, kPriorityHigh, kReliableOrdered, 0, record->address, false, &now))
        LogError(nullptr, "Couldn't relay RPC call '%s'", name);
}

void NetworkManager::RelayAndBufferRPC(const char* name, int mode, const NetworkViewID& viewID, int group,
                                       NetworkTime timestamp, const SystemAddress& sender, BitStream& stream)
{
    if (m_PeerType != kServer)
        return;
    const int targets = mode & kRPCTargetMask;
    if (targets == kRPCOthers || targets == kRPCAll)
        SendRPCToAllExcept(name, stream, kPriorityHigh, sender, &timestamp);
    if ((mode & kRPCBuffered) != 0)
        AddRPCToBuffer(name, GetPlayerIDForAddress(sender), viewID, group, stream);
}

int NetworkManager::CountBufferedRPCsOf(int playerID) const
{
    int count = 0;
    for (const BufferedRPC& entry : m_RPCBuffer)
        count += entry.playerID == playerID ? 1 : 0;
    return count;
}

void NetworkManager::AddRPCToBuffer(const char* name, int playerID, const NetworkViewID& viewID, int group,
                                    BitStream& stream)
{
    // Every buffered call is replayed to every later player: one client must not be able to
    // fill the server's memory (and every newcomer's connection) with them.
    if (playerID != m_PlayerID && CountBufferedRPCsOf(playerID) >= kMaximumBufferedRPCsPerPlayer)
    {
        LogError(nullptr, "RPC '%s' of player %d was not buffered: the player has %d buffered calls already.", name,
                 playerID, (int)kMaximumBufferedRPCsPerPlayer);
        return;
    }
    BufferedRPC entry;
    entry.name = name;
    entry.viewID = viewID;
    entry.playerID = playerID;
    entry.group = group;
    entry.stream = new BitStream(stream.GetData(), stream.GetNumberOfBytesUsed(), true);
    entry.stream->SetWriteOffset(stream.GetNumberOfBitsUsed());
    m_RPCBuffer.push_back(entry);
    LogInfo(nullptr, "Added RPC '%s' to buffer.", name);
}

void NetworkManager::SendBufferedRPCs(const SystemAddress& target)
{
    const NetworkTime now = GetNetworkTime();
    for (const BufferedRPC& entry : m_RPCBuffer)
        if (!m_Peer->RPC(entry.name.c_str(), entry.stream, kPriorityHigh, kReliableOrdered, 0, target, false, &now))
            ReportError("Couldn't send buffered RPCs to client");
}

void NetworkManager::RemoveRPCs(int playerID, const NetworkViewID& viewID, UInt32 groupMask)
{
    if (m_PeerType == kClient)
    {
        m_Scratch.Reset();
        m_Scratch.WriteUInt8(ID_REMOVE_RPCS);
        m_Scratch.WriteInt32(playerID);
        viewID.Write(m_Scratch);
        m_Scratch.WriteUInt32(groupMask);
        if (m_Peer->Send(m_Scratch, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress, false))
            LogInfo(nullptr, "Sent remove RPCs player command to server");
        else
            LogError(nullptr, "Failed to send remove RPCs command to network");
        return;
    }
    int removed = 0;
    for (size_t i = 0; i < m_RPCBuffer.size();)
    {
        BufferedRPC& entry = m_RPCBuffer[i];
        const bool groupMatches = (unsigned)entry.group <= 31 && (groupMask & (1u << entry.group)) != 0;
        if (groupMatches && (viewID.IsUnassigned() || entry.viewID == viewID) &&
            (playerID == -1 || playerID == entry.playerID))
        {
            LogInfo(nullptr, "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", entry.name.c_str(),
                    entry.viewID.ToString().c_str(), entry.playerID, entry.group);
            delete entry.stream;
            m_RPCBuffer.erase(m_RPCBuffer.begin() + (long)i);
            removed++;
        }
        else
            i++;
    }
    LogInfo(nullptr, "%d RPC function were removed with RemoveRPC", removed);
}

void NetworkManager::ReceiveRemoveRPCs(Packet* packet)
{
    BitStream stream(packet->data, packet->length, false);
    SInt32 playerID = 0;
    NetworkViewID viewID;
    UInt32 groupMask = 0;
    if (!stream.IgnoreBits(8) || !stream.ReadInt32(playerID) || !viewID.Read(stream) || !stream.ReadUInt32(groupMask))
    {
        LogError(nullptr, "Received a damaged remove RPCs command from %s.", packet->systemAddress.ToString().c_str());
        return;
    }
    if (m_PeerType != kServer)
        return;
    // A client removes only its own calls: -1 (anyone) and other players' IDs are taken as
    // the sender's.
    const int sender = GetPlayerIDForAddress(packet->systemAddress);
    if (sender == -1)
        return;
    if (playerID != sender)
        LogError(nullptr, "Player %d may remove only its own buffered RPCs; the command for player %d was narrowed.",
                 sender, playerID);
    RemoveRPCs(sender, viewID, groupMask);
}

// ---- the engine RPCs ----

void NetworkManager::RPCNetworkInstantiate(RPCParameters* parameters)
{
    NetworkManager* self = static_cast<NetworkManager*>(parameters->userData);
    BitStream stream(parameters->input, (parameters->numberOfBitsOfData + 7) / 8, true);
    SInt32 group = 0;
    if (!stream.ReadInt32(group))
        return;
    if (!self->IsReceivingEnabled(parameters->sender, group))
    {
        self->LogInfo(nullptr, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // A message this peer refuses (damaged, or with IDs the sender does not own) is neither
    // performed nor passed on.
    Instantiation message;
    stream.ResetReadPointer();
    if (!self->ReadInstantiation(stream, parameters->sender, message))
        return;
    stream.ResetReadPointer();
    self->InstantiateFromStream(stream, parameters->sender, parameters->remoteTimestamp);
    // The object may have run scripts that changed the manager; it still exists (this is a
    // member handler of the manager, which outlives its calls).
    stream.ResetReadPointer();
    self->RelayAndBufferRPC(parameters->functionName, kRPCAll | kRPCBuffered, NetworkViewID::Unassigned(), group,
                            parameters->remoteTimestamp, parameters->sender, stream);
}

void NetworkManager::RPCRequestViewIDBatch(RPCParameters* parameters)
{
    NetworkManager* self = static_cast<NetworkManager*>(parameters->userData);
    if (!self->IsServer())
        return;
    const int playerID = self->GetPlayerIDForAddress(parameters->sender);
    if (playerID == -1)
    {
        self->LogError(nullptr, "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    if (self->m_Allocator.CountBatchesOwnedBy(playerID) >= kMaximumBatchesPerPlayer)
    {
        self->LogError(nullptr, "Player %d asked for more view ID batches than a player may hold (%d).", playerID,
                       (int)kMaximumBatchesPerPlayer);
        return;
    }
    BitStream reply;
    reply.WriteInt32(self->m_Allocator.AllocateBatch(playerID));
    if (!self->m_Peer->RPC(kRPCReceiveViewIDBatch, &reply, kPriorityHigh, kReliableOrdered, 0, parameters->sender,
                           false, nullptr))
        self->LogError(nullptr, "Failed to send RPC batch to client!");
}

void NetworkManager::RPCReceiveViewIDBatch(RPCParameters* parameters)
{
    NetworkManager* self = static_cast<NetworkManager*>(parameters->userData);
    BitStream stream(parameters->input, (parameters->numberOfBitsOfData + 7) / 8, true);
    SInt32 batch = 0;
    if (stream.ReadInt32(batch) && batch >= 0 && parameters->sender == self->m_ServerAddress)
    {
        self->m_Allocator.FeedBatch(batch);
        self->m_Allocator.ReceivedPendingRequest();
    }
    else
        self->LogError(nullptr, "Failed receiving RPC batch index");
}

void NetworkManager::RPCNetworkDestroy(RPCParameters* parameters)
{
    NetworkManager* self = static_cast<NetworkManager*>(parameters->userData);
    BitStream stream(parameters->input, (parameters->numberOfBitsOfData + 7) / 8, true);
    NetworkViewID viewID;
    if (!viewID.Read(stream))
        return;
    self->LogVerbose(nullptr, "Network destroying view ID '%s'", viewID.ToString().c_str());
    if (self->IsServer())
    {
        // A client destroys only the objects whose view IDs it owns.
        const int sender = self->GetPlayerIDForAddress(parameters->sender);
        if (sender == -1 || !self->IsViewIDOwnedBy(viewID, sender))
        {
            self->LogError(nullptr, "Player %d may not destroy the view '%s' it does not own.", sender,
                           viewID.ToString().c_str());
            return;
        }
    }
    else if (self->IsClient() && parameters->sender != self->m_ServerAddress)
        return;
    if (NetworkView* view = self->FindNetworkView(viewID))
    {
        if (GameObject* gameObject = view->GetGameObject())
            DestroyObjectAfterDelay(gameObject, -1.0f);
    }
    else
        self->LogError(nullptr,
                       "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
                       viewID.ToString().c_str());
    if (self->IsServer())
    {
        stream.ResetReadPointer();
        self->SendRPCToAllExcept(parameters->functionName, stream, kPriorityHigh, parameters->sender, nullptr);
    }
}

// ---- views and view IDs ----

NetworkViewID NetworkManager::AllocateViewID()
{
    const int batches = m_Allocator.BatchesToRequest();
    if (batches > 0)
    {
        if (m_PeerType == kServer)
        {
            for (int i = 0; i < batches; i++)
                m_Allocator.AddBatch(m_Allocator.AllocateBatch(m_PlayerID));
        }
        else if (m_PeerType == kClient)
        {
            m_Allocator.AddPendingRequests(batches);
            BitStream empty;
            for (int i = 0; i < batches; i++)
                if (!m_Peer->RPC(kRPCRequestViewIDBatch, &empty, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress,
                                 false, nullptr))
                    ReportError("Failed to request view id batch");
        }
    }
    const NetworkViewID id = m_Allocator.AllocateViewID();
    if (id.IsUnassigned())
        ReportError("Failed to allocate view id because no NetworkView's were available to allocate from. You should "
                    "increase the minimum client NetworkViewID count.");
    else if (m_DebugLevel >= 1)
        ReportPlain(FormatToString("Allocating view ID %s.\n", id.ToString().c_str()));
    return id;
}

NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& viewID) const
{
    for (const IntrusiveList* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (IntrusiveListNode* node = list->First(); node != list->End(); node = node->GetNext())
        {
            NetworkView* view = node->GetOwner<NetworkView>();
            if (view->GetViewID() == viewID)
                return view;
        }
    ReportError(FormatToString("View ID %s not found during lookup. Strange behaviour may occur",
                               viewID.ToString().c_str()));
    return nullptr;
}

NetworkViewID NetworkManager::GetViewIDOrZero(NetworkView* view)
{
    return view != nullptr ? view->GetViewID() : NetworkViewID::Unassigned();
}

NetworkViewID NetworkManager::NewSceneViewID() const
{
    UInt32 highest = 0;
    std::vector<SInt32> views;
    Object::FindAllDerivedObjects(ClassID_NetworkView, &views);
    for (SInt32 id : views)
        if (NetworkView* view = dynamic_object_cast<NetworkView>(InstanceIDToObject(id)))
            if (view->GetViewID().IsSceneID())
                highest = std::max(highest, view->GetViewID().m_ID);
    NetworkViewID result;
    result.SetSceneID(highest + 1);
    return result;
}

NetworkViewID NetworkManager::ValidateSceneViewID(NetworkView* view, const NetworkViewID& viewID) const
{
    bool unique = true;
    for (const IntrusiveList* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (IntrusiveListNode* node = list->First(); node != list->End(); node = node->GetNext())
        {
            NetworkView* other = node->GetOwner<NetworkView>();
            if (other != view && other->GetViewID() == viewID)
                unique = false;
        }
    if (viewID.IsSceneID() && viewID.m_ID != 0 && unique)
        return viewID;
    ReportPlain(FormatToString("Fixing invalid scene view ID %s", viewID.ToString().c_str()));
    return NewSceneViewID();
}

namespace
{
// Depth first, components in order: counts the views, or gives them the IDs in turn.
void AssignViewIDs(Transform& transform, const std::vector<NetworkViewID>* ids, size_t& next, int& remaining,
                   bool assign)
{
    GameObject* gameObject = transform.GetGameObject();
    if (gameObject != nullptr)
        for (int i = 0; i < gameObject->GetComponentCount(); i++)
        {
            NetworkView* view = dynamic_object_cast<NetworkView>(gameObject->GetComponentAtIndex(i));
            if (view == nullptr)
                continue;
            if (!assign)
            {
                remaining++;
                continue;
            }
            if (remaining < 1 || next >= ids->size())
            {
                remaining = -1;
                return;
            }
            view->SetViewID((*ids)[next++]);
            remaining--;
        }
    for (int i = 0; i < transform.GetChildrenCount(); i++)
        if (Transform* child = transform.GetChild(i))
            AssignViewIDs(*child, ids, next, remaining, assign);
}
} // namespace

Object* NetworkManager::Instantiate(Object& prefab, const Vector3f& position, const Quaternionf& rotation, int group)
{
    if (m_PeerType == kDisconnected)
    {
        LogError(nullptr, "Failed Network.Instantiate because we are not connected.");
        return nullptr;
    }
    GameObject* gameObject = dynamic_object_cast<GameObject>(&prefab);
    Component* component = dynamic_object_cast<Component>(&prefab);
    if (gameObject == nullptr && component != nullptr)
        gameObject = component->GetGameObject();
    if (gameObject == nullptr)
    {
        LogError(nullptr, "The prefab '%s' reference must be a component or game object.", prefab.GetName().c_str());
        return nullptr;
    }
    const auto asset = m_PrefabToAsset.find(gameObject->GetInstanceID());
    if (asset == m_PrefabToAsset.end())
    {
        LogError(nullptr, "The object %s must be a prefab in the project view.", gameObject->GetName().c_str());
        return nullptr;
    }
    int componentIndex = 255;
    if (component != nullptr)
        for (int i = 0; i < gameObject->GetComponentCount(); i++)
            if (gameObject->GetComponentAtIndex(i) == component)
                componentIndex = i;
    Transform* root = gameObject->QueryComponent<Transform>();
    int count = 0;
    size_t next = 0;
    if (root != nullptr)
        AssignViewIDs(*root, nullptr, next, count, false);
    std::vector<NetworkViewID> ids;
    for (int i = 0; i < count; i++)
        ids.push_back(AllocateViewID());

    BitStream stream;
    DeltaStateSerializer serializer;
    serializer.InitPlain(&stream, false);
    SInt32 groupValue = group;
    serializer.SerializeInt(groupValue);
    for (int i = 0; i < 4; i++)
    {
        SInt32 word = (SInt32)asset->second.data[i];
        serializer.SerializeInt(word);
    }
    UInt8 index = (UInt8)componentIndex;
    serializer.SerializeByte(index);
    Vector3f p = position;
    Quaternionf q = rotation;
    serializer.SerializeVector3(p, 0.0f);
    serializer.SerializeQuaternion(q, 0.0f);
    SInt32 idCount = count;
    serializer.SerializeInt(idCount);
    for (NetworkViewID& id : ids)
        serializer.SerializeViewID(id);

    BroadcastRPC(kRPCNetworkInstantiate, kRPCAll | kRPCBuffered, stream, NetworkViewID::Unassigned(), group);
    stream.ResetReadPointer();
    return InstantiateFromStream(stream, GetOwnAddress(), GetNetworkTime());
}

bool NetworkManager::ReadInstantiation(BitStream& stream, const SystemAddress& sender, Instantiation& message) const
{
    DeltaStateSerializer serializer;
    serializer.InitPlain(&stream, true);
    SInt32 group = 0;
    serializer.SerializeInt(group);
    for (int i = 0; i < 4; i++)
    {
        SInt32 word = 0;
        serializer.SerializeInt(word);
        message.guid.data[i] = (UInt32)word;
    }
    serializer.SerializeByte(message.componentIndex);
    serializer.SerializeVector3(message.position, 0.0f);
    serializer.SerializeQuaternion(message.rotation, 0.0f);
    SInt32 count = 0;
    serializer.SerializeInt(count);
    // Every ID takes at least 16 bits: a count the message cannot hold is refused before
    // anything is read or allocated for it.
    if (!serializer.IsOk() || count < 0 || (UInt64)count * 16 > stream.GetNumberOfUnreadBits())
    {
        LogError(nullptr, "Network.Instantiate received a damaged message from %s.", sender.ToString().c_str());
        return false;
    }
    if (!IsFinite(message.position) || !IsFinite(message.rotation))
    {
        LogError(nullptr, "Network.Instantiate received a position or rotation that is not finite from %s.",
                 sender.ToString().c_str());
        return false;
    }
    message.ids.assign((size_t)count, NetworkViewID());
    for (NetworkViewID& id : message.ids)
        serializer.SerializeViewID(id);
    if (!serializer.IsOk())
    {
        LogError(nullptr, "Network.Instantiate received a damaged message from %s.", sender.ToString().c_str());
        return false;
    }
    // On a server the IDs must come from the sender's own batches: a client could otherwise
    // take over (and later destroy) views of other players.
    if (m_PeerType == kServer && sender != GetOwnAddress())
    {
        const int player = GetPlayerIDForAddress(sender);
        for (const NetworkViewID& id : message.ids)
            if (id.IsSceneID() || !IsViewIDOwnedBy(id, player))
            {
                LogError(nullptr, "Network.Instantiate from player %d used the view ID %s that it does not own.",
                         player, id.ToString().c_str());
                return false;
            }
    }
    return true;
}

Object* NetworkManager::InstantiateFromStream(BitStream& stream, const SystemAddress& sender, NetworkTime timestamp)
{
    Instantiation message;
    if (!ReadInstantiation(stream, sender, message))
        return nullptr;
    const GUID& guid = message.guid;
    const UInt8 componentIndex = message.componentIndex;
    const Vector3f& position = message.position;
    const Quaternionf& rotation = message.rotation;
    const std::vector<NetworkViewID>& ids = message.ids;
    const int count = (int)ids.size();
    const auto asset = m_AssetToPrefab.find(guid);
    if (asset == m_AssetToPrefab.end())
    {
        LogError(nullptr,
                 "Network.Instantiate on the receiving client failed because the asset couldn't be found in the project");
        return nullptr;
    }
    GameObject* prefab = asset->second.Resolve();
    if (prefab == nullptr)
    {
        LogError(nullptr, "Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* original = prefab;
    if (componentIndex != 255)
    {
        if (componentIndex >= prefab->GetComponentCount())
        {
            LogError(nullptr, "Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        original = prefab->GetComponentAtIndex(componentIndex);
    }
    CloneMap map;
    Object* clone = CloneAndPlace(original, position, rotation, map);
    if (clone == nullptr)
        return nullptr;
    GameObject* cloneObject = dynamic_object_cast<GameObject>(clone);
    if (cloneObject == nullptr)
        if (Component* c = dynamic_object_cast<Component>(clone))
            cloneObject = c->GetGameObject();
    Transform* root = cloneObject != nullptr ? cloneObject->QueryComponent<Transform>() : nullptr;
    if (root != nullptr)
    {
        size_t next = 0;
        int remaining = count;
        AssignViewIDs(*root, &ids, next, remaining, true);
        if (remaining != 0)
            LogError(nullptr, "Network.Instantiate received non-matching number of view id's as contained in prefab");
    }
    FinishClonedObjects(map);
    if (root != nullptr)
        SendNetworkInstantiateMessage(*root, timestamp, sender);
    return clone;
}

void NetworkManager::NetworkDestroy(const NetworkViewID& viewID)
{
    if (m_DebugLevel >= 1)
        ReportPlain(FormatToString("Destroying object with view ID '%s'", viewID.ToString().c_str()));
    NetworkView* view = FindNetworkView(viewID);
    if (view == nullptr)
    {
        ReportError("Couldn't destroy object because the associate network view was not found");
        return;
    }
    if (GameObject* gameObject = view->GetGameObject())
        DestroyObjectAfterDelay(gameObject, -1.0f);
    BitStream stream;
    viewID.Write(stream);
    if (m_PeerType == kClient)
    {
        const NetworkTime now = GetNetworkTime();
        if (!m_Peer->RPC(kRPCNetworkDestroy, &stream, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress, false,
                         &now))
            LogError(nullptr, "Couldn't send RPC function '%s'\n", kRPCNetworkDestroy);
    }
    else
        SendRPCToAllExcept(kRPCNetworkDestroy, stream, kPriorityHigh, UNASSIGNED_SYSTEM_ADDRESS, nullptr);
}

void NetworkManager::DestroyPlayerObjects(int playerID)
{
    if (m_PeerType == kClient && playerID != m_PlayerID)
    {
        LogError(nullptr, "A client can only destroy his own player objects, %d is a remote player", playerID);
        return;
    }
    LogInfo(nullptr, "Destroying objects belonging to player %d", playerID);
    std::vector<NetworkViewID> doomed;
    for (const IntrusiveList* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (IntrusiveListNode* node = list->First(); node != list->End(); node = node->GetNext())
        {
            NetworkView* view = node->GetOwner<NetworkView>();
            if (m_Allocator.FindOwner(view->GetViewID()) == playerID)
                doomed.push_back(view->GetViewID());
        }
    for (const NetworkViewID& id : doomed)
        NetworkDestroy(id);
    if (doomed.empty())
        ReportPlain(FormatToString("No objects for the given player ID were deleted %d", playerID));
}
