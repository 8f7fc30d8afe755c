/*
 * Runs one reachability test at a time on a peer of its own and keeps the result as a status
 * number. RunTest picks the public or the NAT road, starts the connection and sets the phase;
 * Update, called again and again, reads the peer's packets and turns a decisive one into a status.
 * Such a packet also puts the phase back to idle and shuts the peer down, which ends Update's
 * receive loop. The exact meaning of a packet depends on who sent it and on the phase.
 */
#include "Runtime/Network/ConnectionTester.h"

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
const char* kConnectionTesterSourceFile = "Runtime/Network/NetworkManager";

std::string& DefaultTesterHost()
{
    // Built on the first call, so the string is ready even when static initialisation elsewhere
    // calls this.
    static std::string host;
    return host;
}

void ReportTesterError(const char* text)
{
    ReportLogEntry(text, 0, kConnectionTesterSourceFile, 0, kLogError, nullptr);
}

NetworkManager* Manager()
{
    return GetNetworkManagerIfPresent();
}
} // namespace

MachineAddressQueries GetDefaultMachineAddressQueries()
{
    MachineAddressQueries table;
    // The same entry list declares the struct's fields, so a query added to the list shows up in
    // both places.
    ZORVA_MACHINE_ADDRESS_QUERIES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(MachineAddressQueries)

void ConnectionTester::SetDefaultHost(const std::string& host)
{
    DefaultTesterHost() = host;
}

const std::string& ConnectionTester::GetDefaultHost()
{
    return DefaultTesterHost();
}

ConnectionTester::ConnectionTester(SystemAddress& testerAddress)
{
    // A non-zero address word skips the lookup altogether. A failed lookup is only reported:
    // construction goes on and the object can still be given an address through SetAddress.
    if (testerAddress.binaryAddress == 0 && !ResolveServiceHost(DefaultTesterHost(), testerAddress.binaryAddress))
        ReportTesterError("Cannot resolve connection tester address, you must be connected to the internet before "
                          "performing this or set the address to something accessible to you.");
    m_Address = testerAddress;
    m_Peer = new NetworkPeer();
    m_Peer->AttachPlugin(&m_Nat);
}

ConnectionTester::~ConnectionTester()
{
    // m_Nat is a member and dies after this body, so it is detached while both still exist, and
    // only then is the peer deleted.
    m_Peer->DetachPlugin(&m_Nat);
    delete m_Peer;
}

// Gives up a running test aimed at the old address: the peer is closed without waiting and the old
// result is forgotten, since it says nothing about the new address.
void ConnectionTester::SetAddress(SystemAddress address)
{
    m_Address = address;
    m_Peer->Shutdown(0, 0);
    m_Status = kUndetermined;
    m_Phase = kIdle;
}

// Unlike SetAddress this leaves the peer open; the next RunTest then finds it active and skips
// Startup.
void ConnectionTester::ResetStatus()
{
    m_Status = kUndetermined;
    m_Phase = kIdle;
}

// Sets a result that did not come through Update's packet loop, so status, phase and shutdown are
// all handled here.
void ConnectionTester::ReachedServerPort()
{
    m_Status = kPublicReachedServerPort;
    m_Phase = kIdle;
    m_Peer->Shutdown(200, 0);
}

// Leaves m_Status alone: the caller sets it. Update passes 200 after a success and 0 after a
// failure.
void ConnectionTester::Finish(UInt32 blockMs)
{
    m_Phase = kIdle;
    m_Peer->Shutdown(blockMs, 0);
}

// True means only that the attempt has begun. Its outcome arrives later in Update as an accepted
// or failed packet.
bool ConnectionTester::ConnectToFacilitator(const SystemAddress& facilitator)
{
    const std::string host = facilitator.ToString(false);
    return m_Peer->Connect(host.c_str(), facilitator.port, nullptr, 0);
}

int ConnectionTester::RunTest(bool natTest)
{
    const double now = GetRealtimeSinceStartup();
    // The wait counts from the start of the failed test, not from the moment it failed. A test
    // begun at 100.0 that fails at 103.0 keeps returning kError up to 110.0; a call at 110.5
    // clears the error and starts anew.
    if (m_Status == kError)
    {
        if (now - m_StartTime <= kTimeoutSeconds)
            return kError;
        m_StartTime = now;
        m_Status = kUndetermined;
    }
    // A test is under way, so repeated calls neither restart it nor move its start time.
    if (m_Phase > kIdle)
        return kUndetermined;
    if (!m_Peer->IsActive() && !m_Peer->Startup(2, 1, SocketDescriptor(0, "")))
    {
        ReportTesterError("Failed to initialize network connection before NAT test.");
        return kError;
    }
    m_StartTime = now;
    NetworkManager* manager = Manager();
    // natTest forces the NAT road even on a machine with a public address.
    if (!natTest && GetMachineAddressQueries().hasPublicAddress())
    {
        // Without a running server there is no port to reach, so the result is known at once and
        // no connection is made.
        if (manager == nullptr || !manager->IsServer())
        {
            m_Status = kPublicNoServer;
            m_Phase = kIdle;
            m_Peer->Shutdown(200, 0);
        }
        else
        {
            const std::string host = m_Address.ToString(false);
            if (!m_Peer->Connect(host.c_str(), m_Address.port, nullptr, 0))
            {
                ReportTesterError("Failed to connect the connection tester.\n");
                return kError;
            }
            // Set only once the attempt has begun; a failed Connect leaves the phase idle and
            // RunTest free to try again.
            m_Phase = kPublicTest;
        }
        // Returned even when kPublicNoServer was just stored; the caller sees that through
        // GetStatus or the next Update.
        return kUndetermined;
    }
    const SystemAddress facilitator =
        manager != nullptr ? manager->GetFacilitatorAddress(true) : SystemAddress{0, NetworkManager::kDefaultFacilitatorPort};
    // With the facilitator already connected no new acceptance will come from it, so the
    // punch-through starts here instead of in Update.
    if (m_Peer->IsConnected(facilitator))
    {
        m_Nat.Connect(m_Address.ToString(false).c_str(), m_Address.port, nullptr, 0, facilitator);
    }
    else if (!ConnectToFacilitator(facilitator))
    {
        ReportTesterError("Failed to connect to NAT facilitator during NAT test.\n");
        return kError;
    }
    m_Phase = kNatTest;
    return kUndetermined;
}

int ConnectionTester::Update()
{
    NetworkManager* manager = Manager();
    // Only a test in progress can time out. One started at 50.0 still runs at 60.0 and ends at the
    // first Update after that.
    if (m_Phase > kIdle && GetRealtimeSinceStartup() - m_StartTime > kTimeoutSeconds)
    {
        ReportLogEntry("Timeout during connection test", 0, kConnectionTesterSourceFile, 0, kLogPlain, nullptr);
        m_Phase = kIdle;
        return kError;
    }
    if (!m_Peer->IsActive() || m_Phase == kIdle)
        return m_Status;
    const SystemAddress facilitator =
        manager != nullptr ? manager->GetFacilitatorAddress(false) : SystemAddress{0, NetworkManager::kDefaultFacilitatorPort};
    while (Packet* packet = m_Peer->Receive())
    {
        const bool fromFacilitator = packet->systemAddress == facilitator;
        const bool fromTester = packet->systemAddress == m_Address;
        const std::string sender = packet->systemAddress.ToString(true);
        // An empty packet gets -1, so data is not read and the switch goes to its default case.
        const int id = packet->length > 0 ? packet->data[0] : -1;
        switch (id)
        {
        case ID_CONNECTION_REQUEST_ACCEPTED:
            // The facilitator must be checked first: its acceptance also arrives during kNatTest,
            // and the next branch would take it for a successful punch-through. It is only the
            // first half of that test; the second acceptance decides it.
            if (fromFacilitator)
                m_Nat.Connect(m_Address.ToString(false).c_str(), m_Address.port, nullptr, 0, facilitator);
            else if (m_Phase == kNatTest)
            {
                m_Status = kPrivateSucceeded;
                Finish(200);
            }
            else if (fromTester)
            {
                BitStream request;
                request.WriteUInt8(ID_CONNTEST_REQUEST);
                const int port = manager != nullptr ? manager->GetPort() : 0;
                request.WriteInt32(port);
                // The phase stays kPublicTest after this. The test ends with ID_CONNTEST_SUCCESS
                // here, a call to ReachedServerPort, a failure or the timeout.
                m_Peer->Send(request, kPriorityHigh, kReliable, 0, m_Address, false);
                if (manager != nullptr)
                    manager->LogInfo(nullptr, "Connection Tester requesting test on external IP and port %d", port);
            }
            break;
        case ID_CONNECTION_ATTEMPT_FAILED:
            if (fromFacilitator)
            {
                if (manager != nullptr)
                    manager->LogError(nullptr, "ConnectionTester is unable to connect to the facilitator, test finished.");
                // An unreachable facilitator tells nothing about the router, so this is an error,
                // while a failed punch-through below is a real result, kPrivateFailed.
                m_Status = kError;
            }
            else if (m_Phase == kNatTest)
                m_Status = kPrivateFailed;
            else if (m_Phase == kPublicTest && fromTester)
                m_Status = kError;
            Finish(0);
            break;
        case ID_NO_FREE_INCOMING_CONNECTIONS:
            if (manager != nullptr)
                manager->LogError(nullptr, "The facilitator is not accepting new connections, test finished.");
            m_Status = kError;
            Finish(0);
            break;
        case ID_DISCONNECTION_NOTIFICATION:
        case ID_CONNECTION_BANNED:
            m_Status = kError;
            Finish(0);
            break;
        case ID_CONNECTION_LOST:
            if (manager != nullptr)
                manager->LogError(nullptr, "Connection Tester lost connection with facilitator.");
            m_Status = kError;
            Finish(0);
            break;
        case ID_NAT_TARGET_NOT_CONNECTED:
        case ID_NAT_TARGET_CONNECTION_LOST:
        {
            BitStream stream(packet->data, packet->length, false);
            // Steps over the message id byte to the target's address.
            stream.IgnoreBits(8);
            SystemAddress target = UNASSIGNED_SYSTEM_ADDRESS;
            ReadSystemAddress(stream, target);
            if (manager != nullptr)
            {
                if (id == ID_NAT_TARGET_NOT_CONNECTED)
                    manager->LogInfo(nullptr, "Connection Tester reports NAT target %s not connected to NAT facilitator %s.",
                                     target.ToString(true).c_str(), sender.c_str());
                else
                    manager->LogInfo(nullptr, "ConnectionTester reports, connection to target %s lost\n",
                                     target.ToString(true).c_str());
            }
            m_Status = kError;
            Finish(0);
            break;
        }
        case ID_CONNTEST_SUCCESS:
            // Only the tester may say the test passed.
            if (fromTester)
            {
                m_Status = kPublicTesterAnswered;
                Finish(200);
            }
            break;
        default:
            if (manager != nullptr)
                manager->LogInfo(nullptr, "ConnectionTester received invalid message type %d from %s", id, sender.c_str());
            break;
        }
        // Finish shut the peer down, which dropped what it still held; packet is ours.
        m_Peer->DeallocatePacket(packet);
        // The test has ended, so no further packet may overwrite the status just set.
        if (!m_Peer->IsActive())
            break;
    }
    return m_Status;
}
