#pragma once
// Our master server, NAT facilitator and connection tester: three kit peers in one process.
//
// Master server (default port 23456). Keeps one table per game type with one row per hosting
// game, filled and read with the kit's database requests (External/NetworkKit/
// LightweightDatabase.h):
//   - ID_DATABASE_UPDATE_ROW: creates or replaces the sender's row of the table named in the
//     request. A row belongs to the address that made it: an update naming a row of another
//     sender, and a removal of one, are ignored. A sender has at most one row per table; an
//     update naming a row that is gone makes a new one. The reply is ID_MASTERSERVER_ROWID
//     (200): the id byte, then the row's 32-bit identifier.
//   - ID_DATABASE_REMOVE_ROW: removes the sender's row.
//   - ID_DATABASE_QUERY_REQUEST: answered with ID_DATABASE_QUERY_REPLY, the table of the game
//     type (no rows when nobody hosts it). Every row begins with the server's three cells:
//     "Owner" (binary: the owner's 32-bit address word in network order and 16-bit port,
//     little-endian), "Row" (number: the identifier) and "Updated" (number: seconds since the
//     server started), then the cells the host sent, in the order of its first update.
//   - The "IP address" cell of a row is bound to its sender: it is stored as the sender's
//     dotted address in the first 16-byte slot, followed by the addresses the host listed.
//   - A row goes away when its owner disconnects or is lost, and when its owner has sent
//     nothing for rowTimeoutSeconds.
//   - ID_MASTERSERVER_MSG (202, id byte, 32-bit length, the text) greets every new connection
//     when a greeting is set.
// Requests with a password are refused with ID_DATABASE_INCORRECT_PASSWORD: the server has no
// passwords.
//
// Facilitator (default port 50001): arranges punch-throughs (External/NetworkKit/
// NatPunchthrough.h) between the peers connected to it.
//
// Connection tester (default port 10735): connected to its own facilitator, so that a NAT test
// can punch through to it. A test request, ID_CONNTEST_REQUEST (253): the id byte, then the
// game's server port as a 32-bit integer. The tester connects back to the sender's address at
// that port; when the game accepts, the tester sends ID_CONNTEST_SUCCESS (254, the id byte
// alone) to the requester and closes the connection back. When the game cannot be reached (or
// the port is 0) the tester closes the requester's connection.
#include <map>
#include <string>
#include <vector>

#include "External/NetworkKit/LightweightDatabase.h"
#include "External/NetworkKit/NatPunchthrough.h"
#include "External/NetworkKit/NetworkPeer.h"

class MasterServerHost
{
public:
    struct Options
    {
        // Empty binds every local address.
        std::string bindAddress;
        UInt16 masterPort = 23456;
        UInt16 facilitatorPort = 50001;
        UInt16 testerPort = 10735;
        UInt16 maximumConnections = 1024;
        double rowTimeoutSeconds = 300.0;
        std::string greeting;
        // Seconds from any origin; null reads the monotonic clock.
        double (*clock)() = nullptr;
    };

    enum
    {
        kRowIDMessage = 200,
        kServerMessage = 202,
        kTestRequest = 253,
        kTestSuccess = 254,
        kServerColumns = 3,
        kMaximumColumns = 32,
        kMaximumAddresses = 10,
    };

    explicit MasterServerHost(const Options& options);
    ~MasterServerHost();

    // Binds the three ports (0: any free port). False when one cannot be bound.
    bool Start();
    // Handles everything the peers received; call it often.
    void Poll();
    void Stop();

    SystemAddress GetMasterAddress() const;
    SystemAddress GetFacilitatorAddress() const;
    SystemAddress GetTesterAddress() const;
    // The rows of a game type, as a query would answer them.
    DatabaseTable GetTable(const std::string& gameType) const;
    // Row updates taken so far (refused ones included).
    int GetUpdatesReceived() const { return m_UpdatesReceived; }
    // The tester is connected to the facilitator, so NAT tests can reach it.
    bool TesterReady() const { return m_Tester.IsConnected(GetFacilitatorAddress()); }

private:
    struct Row
    {
        UInt32 id = 0;
        SystemAddress owner;
        double updated = 0.0;
        std::map<std::string, DatabaseCell> cells;
    };
    struct Table
    {
        std::vector<DatabaseTable::Column> columns;
        std::vector<Row> rows;
    };

    double Now() const;
    SystemAddress Reachable(const NetworkPeer& peer) const;
    void PollMaster();
    void PollFacilitator();
    void PollTester();
    void UpdateRow(Packet* packet);
    void RemoveRow(Packet* packet);
    void Query(Packet* packet);
    void DropRowsOf(const SystemAddress& owner);
    void ExpireRows();
    void SendId(NetworkPeer& peer, UInt8 id, const SystemAddress& to);

    Options m_Options;
    NetworkPeer m_Master;
    NetworkPeer m_Facilitator;
    NetworkPeer m_Tester;
    // Lets the tester take part in punch-throughs to it.
    NatPunchthrough m_TesterNat;
    int m_UpdatesReceived = 0;
    std::map<std::string, Table> m_Tables;
    UInt32 m_NextRowID = 1;
    double m_StartTime = 0.0;
    // Tester: connect-back target -> who asked.
    std::map<SystemAddress, SystemAddress> m_ConnectBacks;
};
