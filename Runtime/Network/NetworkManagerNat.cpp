/*
 * Handles the traffic with the helpers around a game connection: the NAT facilitator, the
 * connection tester and the master server. Packets are told apart by their sender's address, so
 * m_FacilitatorAddress and the master server's address must be right before a reply comes in; a
 * zero binaryAddress means not set. A client that uses NAT first connects to the facilitator, and
 * only the accepted connection starts the punch-through to m_ServerAddress. A redirect from the
 * master server replaces both addresses and remembers the old ones, by which the disconnect
 * handling knows their closing notices.
 */
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace netmanager;


// ---- NAT punch-through, the connection test and the master server ----

bool NetworkManager::FromMasterServer(const Packet* packet) const
{
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    // An unset master server address must match no sender, so zero is ruled out before the
    // addresses are compared.
    return master != nullptr && master->GetMasterServerAddress().binaryAddress != 0 &&
           packet->systemAddress == master->GetMasterServerAddress();
}

// Sorts an accepted connection by who accepted it: master server, facilitator, then game server.
// The first two return early, as a helper must not end up as m_ServerAddress below.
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
        // A server only needs the open link, by which the facilitator can reach it; a client goes
        // on to ask for its target.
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
            // m_ServerAddress must hold the target by now. An empty password goes out as null with
            // length 0.
            m_Nat->Connect(m_ServerAddress.ToString(false).c_str(), m_ServerAddress.port,
                           m_StoredPassword.empty() ? nullptr : m_StoredPassword.data(), (int)m_StoredPassword.size(),
                           m_FacilitatorAddress);
            return;
        }
    }
    LogInfo(nullptr, "Connected to %s\n", sender.c_str());
    // While the client waits for its initialisation, the address that accepted becomes the
    // server's. Later checks compare senders with it exactly, port included.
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
    // The attempt is over. Were the flag left set, the next accepted connection would overwrite
    // m_ServerAddress.
    m_AwaitingClientInit = false;
    SendNetworkMessageToAll(kFailedToConnect, packet->data[0]);
}

// Looks the host up only while no address is set, and fills in the binary address alone; the port
// stays as it was. The caller gives the text to report on failure.
bool NetworkManager::ResolveFacilitator(const char* failure)
{
    if (m_FacilitatorAddress.binaryAddress != 0)
        return true;
    if (ResolveServiceHost(DefaultFacilitatorHost(), m_FacilitatorAddress.binaryAddress))
        return true;
    ReportError(failure);
    return false;
}

// Without an address it returns false and tries nothing. True means only that the attempt began;
// the outcome arrives later as a packet.
bool NetworkManager::ConnectToFacilitator()
{
    const std::string host = m_FacilitatorAddress.ToString(false);
    return m_FacilitatorAddress.binaryAddress != 0 &&
           m_Peer->Connect(host.c_str(), m_FacilitatorAddress.port, nullptr, 0);
}

void NetworkManager::SetUseNat(bool useNat)
{
    // The plugin is attached and detached only on a change, so repeated calls with one value don't
    // attach it twice.
    if (useNat == m_UseNat)
        return;
    m_UseNat = useNat;
    if (useNat)
        m_Peer->AttachPlugin(m_Nat);
    else
        m_Peer->DetachPlugin(m_Nat);
}

// Gives out the member itself, so a write by the caller changes the manager's address. If
// resolving fails, the address returned is still zero.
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
    // On a server, HandleDisconnection ignores notices from this address; otherwise the old
    // facilitator's goodbye would count as a client leaving.
    m_PreviousFacilitatorAddress = m_FacilitatorAddress;
    // Must come before ConnectToFacilitator, which reads the target from this member.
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
    // A negative status makes the next TestConnection run again, as a result from the old address
    // says nothing of the new one.
    m_TestStatus = -1;
}

// Returns the last status while it is zero or more, unless forced. A status of 2 comes back at
// once; -1 starts a test, whose progress Update then polls into m_TestStatus.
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
    // Both addresses are read before anything changes, so a packet cut short leaves the old setup
    // whole.
    if (!ReadSystemAddress(stream, newMaster) || !ReadSystemAddress(stream, newFacilitator))
        return;
    ChangeFacilitatorAddress(newFacilitator);
    m_PreviousMasterServerAddress = master->GetMasterServerAddress();
    master->SetMasterServerAddress(newMaster);
    // Closed only after the switch: the notice from the old address then no longer matches
    // FromMasterServer, which would resend the host info.
    m_Peer->CloseConnection(m_PreviousMasterServerAddress, true, 0);
    master->ResetPendingFlags();
    LogInfo(nullptr, "Redirecting master server host updates to %s", newMaster.ToString(true).c_str());
    LogInfo(nullptr, "Changing facilitator location to %s", newFacilitator.ToString(true).c_str());
    master->SendHostUpdate();
}
