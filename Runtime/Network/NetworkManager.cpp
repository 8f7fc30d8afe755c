/*
 * Starts, configures and ends a networking session on one kit peer, and answers questions about
 * its players and addresses. InitializeServer and Connect both go through Disconnect first, which
 * puts the shared session state back to idle, and then start the peer and fill in what the new
 * role needs. A server is complete when its call returns. A client has by then only recorded whom
 * it expects to hear from, and m_PeerType stays kDisconnected. The settings and queries work on
 * that same state, m_Players above all, and a failed lookup gives a neutral value such as -1, null
 * or empty text.
 */
#include "Runtime/Network/NetworkManager.h"

#include <cstdarg>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/Thread.h"

using namespace netmanager;


IMPLEMENT_CLASS(NetworkManager)
IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)

void NetworkManager::SetDefaultFacilitatorHost(const std::string& host)
{
    DefaultFacilitatorHost() = host;
}

const std::string& NetworkManager::GetDefaultFacilitatorHost()
{
    return DefaultFacilitatorHost();
}

// Gives null when the manager table holds no network manager, so callers test the result, as the
// two player loop entries below do.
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
    m_Peer->SetOccasionalPing(true);
    // Brings the new peer and the members to the same idle state that follows a session.
    // m_PeerType is still kDisconnected here, so no disconnect message goes out.
    Disconnect(0, true);
}

NetworkManager::~NetworkManager()
{
    // The thread must have ended before its object is deleted. The pointer is null when no ping
    // thread was made.
    if (m_PingThread != nullptr)
    {
        m_PingThread->RequestStopAndJoin();
        delete m_PingThread;
    }
    m_RPCBuffer.clear();
    // The plugin is detached while both objects are alive, so the peer holds no pointer to it when
    // the two are deleted below.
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

// m_PrefabToAsset is not stored, because it can be derived from m_AssetToPrefab. OnAfterLoad
// rebuilds it after a load.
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

// Replaces the whole map and rebuilds the reverse one at once. Code that changes m_AssetToPrefab
// must keep the two in step this way.
void NetworkManager::SetAssetToPrefab(const AssetToPrefab& map)
{
    m_AssetToPrefab = map;
    RebuildPrefabToAsset();
}

void NetworkManager::RebuildPrefabToAsset()
{
    // Clearing first drops prefabs that are no longer in the map. If two GUIDs name the same
    // prefab, the one later in map order wins, as it overwrites the earlier entry.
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

// Level 0 lets errors through at the default debug level, while LogInfo needs at least 1 and
// LogVerbose at least 2. The macro uses the parameter names format and context, so they must stay
// as they are in all three functions.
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
    // The range is tested before the cast to 16 bits, which would otherwise wrap: 65537 would
    // quietly become port 1.
    if (listenPort < 0 || listenPort > 0xFFFF)
        return false;
    return m_Peer->Startup(peers, 1, SocketDescriptor((UInt16)listenPort, ""));
}

int NetworkManager::InitializeServer(int connections, int listenPort)
{
    // Passing false keeps the security layer and the incoming password, so both can be set up
    // before the server starts. Disconnect also clears the player ID and the group mask, so it has
    // to run before they are assigned below.
    Disconnect(200, false);
    m_MaxConnections = connections;
    // The peer gets two slots more than the players asked for, capped to fit 16 bits: 32
    // connections give 34 peers, 65534 give 65535. A negative count gives 2 peers, and no incoming
    // connections further down.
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
    // The allocator starts afresh for each server, with the minimum kept from
    // SetMinimumAllocatableViewIDs. The server then allocates a batch for player 0, itself, and
    // adds it to its own stock, so it needs no request to anyone for its first IDs.
    m_Allocator.Reset(NetworkViewIDAllocator::kDefaultBatchSize, m_MinimumAllocatableViewIDs, 0, -1);
    m_Allocator.AddBatch(m_Allocator.AllocateBatch(0));
    m_PeerType = kServer;
    if (m_DebugLevel >= 1)
        ReportPlain("Running as server. Player ID is 0.");
    // Trouble with the facilitator is reported but does not stop the server: the call still
    // returns 0.
    if (m_UseNat && !m_Peer->IsConnected(m_FacilitatorAddress))
    {
        ResolveFacilitator("Cannot resolve facilitator address, make sure you are connected to the internet before "
                           "initializing the server with NAT punchthrough enabled");
        if (!ConnectToFacilitator())
            ReportError("Failed to connect to NAT facilitator\n");
    }
    // Sent last, so that receivers find the peer type, player ID and view IDs already in place.
    SendNetworkMessageToAll(kServerInitialized);
    return 0;
}

int NetworkManager::Connect(const std::string& host, int remotePort, int listenPort, const std::string& password)
{
    // Unlike a server start, this drops the security layer and the incoming password as well. It
    // also clears m_StoredPassword, so the password has to be stored after this point.
    Disconnect(200, true);
    if (!StartPeer(2, listenPort))
    {
        ReportError("Failed to initialize network connection before connecting.");
        return -2;
    }
    return ConnectToAddress(host, remotePort, password);
}

// Needs a peer that has already been started, as Connect does. A result of 0 means only that an
// attempt is under way, either to the facilitator or straight to the host.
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
        // The target stays unassigned if the port is out of range or the host name does not
        // resolve. The port is set only after the address has been parsed.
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
    // The host is looked up again here because the peer was given the name, while m_ServerAddress
    // needs a binary address to compare with.
    SystemAddress target = UNASSIGNED_SYSTEM_ADDRESS;
    if (LookupHostName(host.c_str(), dotted) && target.SetBinaryAddress(dotted.c_str()))
        target.port = (UInt16)remotePort;
    m_ServerAddress = target;
    m_AwaitingClientInit = true;
    if (m_DebugLevel >= 1)
        ReportPlain("Running as client. No player ID set yet.");
    return 0;
}

// With several hosts, each one is pinged and no connection is made here. The password is stored
// for later use, since the pings do not carry it. A list of one host skips this and connects
// directly.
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
        // The peer is started at the first host that is not empty, and the later ones reuse it.
        if (!m_Peer->IsActive() && !StartPeer(2, listenPort))
        {
            ReportError("Failed to initialize network connection before connecting.");
            return -2;
        }
        if (remotePort >= 0 && remotePort <= 0xFFFF)
            m_Peer->Ping(host.c_str(), (UInt16)remotePort, true);
        // The time is set again for each host pinged, so the wait counts from the last one.
        m_PingingHosts = true;
        m_PingingHostsSince = GetRealtimeSinceStartup();
    }
    return 0;
}

// Ends any session and restores the idle state; it may be called when nothing is running. blockMs
// is handed to the peer's shutdown, and reset decides whether security and the incoming password
// go too.
void NetworkManager::Disconnect(UInt32 blockMs, bool reset)
{
    // Sent before the state is cleared, while m_PeerType and m_Players still describe the session
    // that is ending.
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
    // Player -2 selects the whole buffer, so no call from this session is replayed to players of
    // the next one.
    EraseBufferedRPCs(-2, NetworkViewID::Unassigned(), 0);
    ResetNetworkReports();
    m_ServerAddress = UNASSIGNED_SYSTEM_ADDRESS;
    m_AwaitingClientInit = false;
    m_StoredPassword.clear();
    m_LastPlayerID = 0;
    m_PlayerID = -1;
    m_LastStateSendTime = -1.0;
    m_PingingHosts = false;
    m_PlayerIndices.clear();
    for (NetworkView* view : AllNetworkViews())
        view->ResetNetworkState();
}

// Only asks the kit to close the connection. The player's record is not removed here, so lookups
// can still find it after this returns.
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

// Goes further than Disconnect: it also restores settings that outlast a session, such as NAT use,
// the view ID minimum and the facilitator and tester addresses.
void NetworkManager::ResetNetwork()
{
    Disconnect(100, true);
    SetMinimumAllocatableViewIDs(NetworkViewIDAllocator::kDefaultMinimumFree);
    SetUseNat(false);
    // An address word of 0 marks the facilitator as unresolved, so it can be looked up again from
    // the default host.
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
    // The layer can only be set up while the peer is stopped, so this belongs before
    // InitializeServer, which keeps it. Connect would switch it off again.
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
    // The first call passes no buffer and only learns the length. The second fills the string, and
    // the result is clamped between 0 and that length, so a different size reported the second
    // time cannot make the text longer than what was allocated.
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
    // -1 closes the server to further players by making the present number the limit. Both
    // branches keep the limit two above m_MaxConnections: with 5 connections the limit is 5 and 3
    // is stored, just as if 3 had been passed.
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
    // The unsigned cast turns negative groups into large numbers, so one test rejects both ends.
    // Shifting a 32-bit mask by 32 or more would be undefined.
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

// An address without a player record receives no group at all.
bool NetworkManager::IsReceivingEnabled(const SystemAddress& address, int group) const
{
    for (const PlayerRecord& record : m_Players)
        if (record.address == address)
            return (unsigned)group <= 31 && (record.receivingGroupMask & (1u << group)) != 0;
    return false;
}

void NetworkManager::SetMinimumAllocatableViewIDs(int count)
{
    // The value is kept here as well as in the allocator, because InitializeServer resets the
    // allocator and passes it in again.
    m_MinimumAllocatableViewIDs = count;
    m_Allocator.SetMinimumFree(count);
}

void NetworkManager::SetSimulation(int preset)
{
    struct Link
    {
        double bitsPerSecond;
        UInt16 extraPingMs, varianceMs;
    };
    static const Link kPresets[] = {{1000000, 20, 0}, {700000, 40, 0}, {128000, 60, 0}, {56000, 150, 100}};
    // Presets count from 1 and the table from 0, so preset 2 takes the second row: 700000 bits per
    // second, 40 ms extra ping and no variance. Other values give all zeros.
    const Link link = preset >= 1 && preset <= 4 ? kPresets[preset - 1] : Link{0, 0, 0};
    m_Peer->ApplyNetworkSimulator(link.bitsPerSecond, link.extraPingMs, link.varianceMs);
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

// The pointer leads into m_Players, so it must not be kept once records may be added or removed.
// The same holds for FindPlayer.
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

// Returns a copy, with the unassigned address standing for an unknown player. GetIPAddress and
// GetPlayerPort test for it and give empty text or 0.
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
    // A stopped peer has no port in use, so 0 is given without asking it.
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

// A server reports on one player, chosen by position in m_Players and not by player ID, and the
// heading shows that position. A client ignores the position and reports on its link to
// m_ServerAddress. When disconnected, the text is empty.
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
