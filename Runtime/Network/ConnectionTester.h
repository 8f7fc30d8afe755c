#pragma once
// Tells a game whether others can connect to it. With a public address it asks the tester
// service to connect back to the game's server port; behind a router it tries a punch-through
// to the tester through the facilitator. The tester has a kit peer of its own; the network
// manager runs its Update every frame and keeps the last status.
#include "External/NetworkKit/NatPunchthrough.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/Utilities/Seam.h"

// What the tester asks of the machine. The composition root installs the machine's own answer
// (CheckForPublicAddress); a test root may answer either way, to take either road on loopback.
#define ZORVA_MACHINE_ADDRESS_QUERIES(ENTRY)                                                                           \
    /* Whether this machine has a public IPv4 address; false without the machine's answer. */                         \
    ENTRY(bool, hasPublicAddress, ())

struct MachineAddressQueries
{
    ZORVA_MACHINE_ADDRESS_QUERIES(ZORVA_SEAM_FIELD)
};

const MachineAddressQueries& GetMachineAddressQueries();
MachineAddressQueries GetDefaultMachineAddressQueries();
ZORVA_SEAM_DECLARE(MachineAddressQueries)

class ConnectionTester
{
public:
    enum Status
    {
        kError = -2,
        kUndetermined = -1,
        kPrivateFailed = 0,
        kPrivateSucceeded = 1,
        kPublicReachedServerPort = 2,
        kPublicTesterAnswered = 3,
        kPublicNoServer = 4,
    };
    enum Phase
    {
        kIdle = 0,
        kNatTest = 1,
        kPublicTest = 2,
    };
    // A test that has not ended this many seconds after its start has failed; a new test
    // after an error waits as long.
    static constexpr double kTimeoutSeconds = 10.0;

    // testerAddress: an address word of 0 is resolved from the default tester host, and the
    // resolved word is written back (the manager keeps it).
    explicit ConnectionTester(SystemAddress& testerAddress);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    int RunTest(bool natTest);
    int Update();
    void SetAddress(SystemAddress address);
    SystemAddress GetAddress() const { return m_Address; }
    // The game peer saw the tester connect to its server port.
    void ReachedServerPort();
    // Back to no result: a changed tester address.
    void ResetStatus();

    int GetStatus() const { return m_Status; }
    int GetPhase() const { return m_Phase; }
    NetworkPeer& GetPeer() { return *m_Peer; }

    static void SetDefaultHost(const std::string& host);
    static const std::string& GetDefaultHost();

private:
    void Finish(UInt32 blockMs);
    bool ConnectToFacilitator(const SystemAddress& facilitator);

    int m_Status = kUndetermined;
    int m_Phase = kIdle;
    NetworkPeer* m_Peer = nullptr;
    NatPunchthrough m_Nat;
    SystemAddress m_Address;
    double m_StartTime = -1e9;
};
