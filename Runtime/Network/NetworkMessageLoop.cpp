/*
 * Runs the manager's frame: Update checks the timers, starts waiting pings, hands each received
 * packet to HandlePacket and then sends the state of the synchronized views. HandlePacket switches
 * on the message ID and passes most work to handlers here and in the manager's other files. What a
 * packet means depends on m_PeerType, m_AwaitingClientInit and the known addresses, so the order
 * of the checks matters, above all in HandleDisconnection. Handlers may run scripts, so views are
 * held by ID and each state message has its own stream.
 */
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkReports.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/Thread.h"

using namespace netmanager;


// ---- the message loop ----

void NetworkManager::QueuePing(const std::shared_ptr<PingTime>& ping)
{
    // A null entry would later be handed to the ping thread as its work.
    if (ping == nullptr)
        return;
    m_PingQueue.push_back(ping);
}

void NetworkManager::Update()
{
    // With the message queue stopped no packet is taken, but the timers, the pings and the state
    // pass below still run.
    m_CurrentPacket = m_MessageQueueRunning ? m_Peer->Receive() : nullptr;

    // Elapsed time of the host-list wait on the monotonic clock: a clock set back must not
    // stretch or end it.
    if (m_PingingHosts && GetRealtimeSinceStartup() - m_PingingHostsSince > kHostListTimeoutSeconds)
    {
        // Cleared so that the failure is told once and a late pong no longer starts a connection.
        // For a wait begun at 10.0, 15.0 is still in time and 15.1 is not.
        m_PingingHosts = false;
        LogError(nullptr, "Unable to connect internally to NAT target(s), no response.");
        SendNetworkMessageToAll(kFailedToConnect, -5);
    }

    if (m_ConnectionTester != nullptr)
        m_TestStatus = m_ConnectionTester->Update();

    // One ping runs at a time; the others wait in the queue, and at most one is started in each
    // Update.
    if (!m_PingQueue.empty() && (m_PingThread == nullptr || !m_PingThread->IsRunning()))
    {
        if (m_PingThread == nullptr)
            m_PingThread = new Thread();
        // The thread gets a bare pointer, so this member must own the ping while it runs: the next
        // line drops the queue's share. It is replaced only when the thread is idle.
        m_PingRunning = m_PingQueue.front();
        m_PingQueue.erase(m_PingQueue.begin());
        m_PingThread->Start(&PingThread, m_PingRunning.get());
    }

    while (m_CurrentPacket != nullptr)
    {
        // Held in a local, so the packet that is freed is the one that was handled, whatever
        // happens to the member meanwhile.
        Packet* packet = m_CurrentPacket;
        HandlePacket(packet);
        m_Peer->DeallocatePacket(packet);
        // The flag is read again after each packet: a handler that stops the queue ends the loop,
        // and the remaining packets stay with the peer.
        m_CurrentPacket = m_MessageQueueRunning ? m_Peer->Receive() : nullptr;
    }

    FlushNetworkReports();

    if (m_Peer->IsActive())
    {
        SendStatePass();
        NetworkSleep(0);
    }
}

// Appends to what the list already holds. IDs can be looked up again later, where a pointer might
// refer to a destroyed view.
void NetworkManager::CollectViews(const IntrusiveList& list, std::vector<SInt32>& out) const
{
    for (IntrusiveListNode* node = list.First(); node != list.End(); node = node->GetNext())
        out.push_back(node->GetOwner<NetworkView>()->GetInstanceID());
}

// Sends the state of the synchronized views at most m_Sendrate times a second. The server sends
// each view to all but its owner; a client sends only the views it owns, and only to the server.
void NetworkManager::SendStatePass()
{
    TimeManager* time = GetTimeManager();
    const double now = time != nullptr ? (double)(float)time->GetRealtimeSinceStartup() : GetRealtimeSinceStartup();
    // The rate is tested for zero before the division. At a rate of 10 with the last pass at 1.0,
    // the next runs once the time is past 1.1.
    if (m_Players.empty() || m_Sendrate <= 0.0f || !(now > m_LastStateSendTime + 1.0 / m_Sendrate))
        return;
    // By instance ID: a view's send may reach code that destroys views.
    std::vector<SInt32> views;
    CollectViews(m_SynchronizedViews, views);
    const SystemAddress own = GetOwnAddress();
    for (SInt32 id : views)
    {
        NetworkView* view = dynamic_object_cast<NetworkView>(InstanceIDToObject(id));
        // A view destroyed by an earlier send in this loop comes back as null and is skipped.
        if (view == nullptr || !IsSendingEnabled((int)view->GetGroup()))
            continue;
        if (m_PeerType == kServer)
            view->SendStateToAllButOwner();
        else if (m_PeerType == kClient && view->GetOwnerAddress() == own)
            view->SendState(m_ServerAddress, false);
    }
    // Counts from now, not from when the pass was due, so a slow frame causes no burst: at a rate
    // of 10, a pass at 1.25 puts the next after 1.35.
    m_LastStateSendTime = now;
}

// Finds the message ID and sends the packet to its handler. The packet stays Update's, which frees
// it after the return, so nothing may keep a pointer into its data.
void NetworkManager::HandlePacket(Packet* packet)
{
    if (packet->length == 0 || packet->data == nullptr)
        return;
    NetworkSenderScope scope(packet->systemAddress);
    int id = packet->data[0];
    // A timestamped packet holds the marker in byte 0, four bytes of time and the real ID in byte
    // 5, so it needs at least 6 bytes. A shorter one becomes -1 and ends in the default case.
    if (id == ID_TIMESTAMP)
        id = packet->length >= 6 ? packet->data[5] : -1;
    const std::string sender = packet->systemAddress.ToString(true);
    switch (id)
    {
    case ID_RPC:
    {
        RPCCall call;
        std::string error;
        if (NetworkPeer::ReadRPC(*packet, call, error))
            HandleRPC(call);
        else
            LogError(nullptr, "%s", error.c_str());
        break;
    }
    case ID_CONNECTION_REQUEST_ACCEPTED:
        HandleConnectionAccepted(packet);
        break;
    case ID_CONNECTION_ATTEMPT_FAILED:
        // On a server, failing to reach the master server doesn't touch its own game, so it has
        // its own message. The pending flags are reset, as the requests they stand for won't be
        // answered.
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
        // The wait ends with the attempt; a later accepted connection must not be taken for this
        // one.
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
        // Reached only once the tester's address has been ruled out above, since this makes the
        // sender a player.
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
        // The first host to answer wins: the flag is cleared before connecting, so pongs from the
        // other hosts start no second connection.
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
        // Without a master server interface these replies are dropped silently.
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

// Works out whose connection ended, with the helpers first: on a server, what is left is taken for
// a client, so each helper has to be sorted out before that point. On a client, only the server's
// own notice ends the connection.
void NetworkManager::HandleDisconnection(Packet* packet)
{
    const SystemAddress from = packet->systemAddress;
    if (FromMasterServer(packet))
    {
        LogInfo(nullptr, "Lost connection to master server, reconnecting and resending host info");
        if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        {
            // The flags are cleared before the new update, so that requests lost with the old
            // connection don't count as still pending.
            master->ResetPendingFlags();
            master->SendHostUpdate();
        }
        return;
    }
    // These are the late notices from addresses that a redirect replaced; without this return they
    // would be handled as leaving clients.
    if (m_PeerType == kServer && (from == m_PreviousMasterServerAddress || from == m_PreviousFacilitatorAddress))
        return;
    if (m_ConnectionTester != nullptr && from == m_ConnectionTesterAddress)
        return;
    // A server renews this link at once, since clients that use NAT reach it through the
    // facilitator.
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
    // The peer isn't a client yet at this stage, so scripts hear of a failed connection rather
    // than a lost one.
    if (m_PeerType == kDisconnected && m_AwaitingClientInit && packet->systemAddress == m_ServerAddress)
    {
        // Dropped before the server's initialisation: the connection failed.
        m_AwaitingClientInit = false;
        SendNetworkMessageToAll(kFailedToConnect, packet->data[0]);
        return;
    }
    ReportPlain("The server has disconnected from the client. Most likely the server has shut down.");
    // Sent before the peer type and the player list are reset, so both still describe the lost
    // connection at the time of the call.
    SendNetworkMessageToAll(kDisconnectedFromServer, packet->data[0]);
    m_PeerType = kDisconnected;
    m_Players.clear();
}


// ---- state updates ----

void NetworkManager::ReceiveStateUpdate(Packet* packet)
{
    // Each message reads from a stream of its own: a view's serializer may run scripts that
    // send or receive through the manager.
    BitStream stream(packet->data, packet->length, false);
    // The ID is read again from the stream, as a timestamp in front shifts everything after it.
    // The reads must follow the layout HandlePacket relies on: marker, four bytes of time, real
    // ID, then the view ID.
    UInt8 id = 0;
    stream.ReadUInt8(id);
    NetworkMessageInfo info;
    // Stays at -1 when the message carries no timestamp.
    info.timestamp = -1.0;
    if (id == ID_TIMESTAMP)
    {
        UInt32 time = 0;
        if (!stream.ReadUInt32(time) || !stream.ReadUInt8(id))
            return;
        // Milliseconds become seconds: 12500 gives 12.5.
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
    // The sender must be in the player list, on a client too, where that is the server. The group
    // is held to 31 before the shift; group 2 needs the value 4 set in that player's receiving
    // mask.
    if (record == nullptr || view->GetGroup() > 31 || (record->receivingGroupMask & (1u << view->GetGroup())) == 0)
    {
        LogInfo(view, "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                viewID.ToString().c_str(), (int)view->GetGroup());
        return;
    }
    if (m_PeerType == kClient)
    {
        // On a client, a view with an owner address set is its own, and its state is not taken
        // from outside.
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
    // The sender's ID comes from the player record found by address, not from anything the message
    // says.
    info.sender = record->playerID;
    info.viewID = viewID;
    // The stream now stands just behind the view ID. The message ID goes along so that the view
    // can tell an initial state from an update.
    view->ReceiveState(stream, info, id);
}
