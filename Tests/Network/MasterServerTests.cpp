#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/LightweightDatabase.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Network/MasterServerReply.h"
#include "Tests/Network/NetworkTestSupport.h"
#include "Tools/MasterServer/MasterServerHost.h"

namespace
{
using nettest::HeardMessages;

bool g_PublicAddress = true;
bool FakePublicAddress()
{
    return g_PublicAddress;
}

MasterServerHost::Options LoopbackOptions()
{
    MasterServerHost::Options options;
    options.bindAddress = "127.0.0.1";
    options.masterPort = options.facilitatorPort = options.testerPort = 0;
    return options;
}

class MasterServerTest : public nettest::NetworkTest
{
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        master = static_cast<MasterServerInterface*>(Object::CreateInstanceOfClass(ClassID_MasterServerInterface));
        SetManagerByIndex(ManagerTable::kMasterServerInterface, master);
        ASSERT_TRUE(host.Start());
        master->SetMasterServerAddress(host.GetMasterAddress());
        // The test stands in for the composition root and answers for the machine.
        m_PreviousAddressQueries = GetMachineAddressQueries();
        InstallSeam<MachineAddressQueries>().hasPublicAddress = &FakePublicAddress;
        g_PublicAddress = true;
    }
    void TearDown() override
    {
        InstallSeam<MachineAddressQueries>() = m_PreviousAddressQueries;
        m_Clock.reset();
        SetManagerByIndex(ManagerTable::kMasterServerInterface, nullptr);
        UnpersistAndDeleteObject(master);
        NetworkTest::TearDown();
    }

    // Timeouts are shown without waiting for them.
    void UseTestClock() { m_Clock = std::make_unique<TestClock>(1000.0); }

    // Frames of the game and turns of the master server until done() holds.
    bool Run(const std::function<bool()>& done, double seconds = 5.0, std::initializer_list<LoopbackPeer*> peers = {})
    {
        return RunUntil(
            peers,
            [&] {
                host.Poll();
                master->NetworkUpdate();
                return done();
            },
            seconds);
    }
    void RunFor(double seconds)
    {
        Run([] { return false; }, seconds);
    }

    bool RegisterAndWaitForRow(const char* comment = "come in")
    {
        if (manager->InitializeServer(4, 0) != 0)
            return false;
        master->RegisterHost("racing", "Night race", comment);
        return Run([&] { return master->GetRowIdentifier() != -1; });
    }

    MasterServerInterface* master = nullptr;
    MasterServerHost host{LoopbackOptions()};

private:
    MachineAddressQueries m_PreviousAddressQueries = GetDefaultMachineAddressQueries();
    std::unique_ptr<TestClock> m_Clock;
};

DatabaseRow HostRow(const std::string& name, const std::string& addressBytes, int port = 25000, size_t cells = 11)
{
    DatabaseRow row;
    row.rowId = 1;
    row.cells = {DatabaseCell(),
                 DatabaseCell::Number(1),
                 DatabaseCell::Number(0),
                 DatabaseCell::Number(0),
                 DatabaseCell::Text(name),
                 DatabaseCell::Number(2),
                 DatabaseCell::Number(8),
                 DatabaseCell::Number(1),
                 DatabaseCell::Binary(addressBytes.data(), addressBytes.size()),
                 DatabaseCell::Number(port),
                 DatabaseCell::Text("a comment")};
    row.cells.resize(cells);
    return row;
}

// As many columns as the rows have cells.
DatabaseTable ReplyTable(const std::vector<DatabaseRow>& rows)
{
    DatabaseTable table;
    const int types[11] = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1};
    for (size_t i = 0; i < rows[0].cells.size(); i++)
        table.columns.push_back({"c" + std::to_string(i), types[i]});
    table.rows = rows;
    return table;
}

std::string Slots(std::initializer_list<const char*> addresses)
{
    std::string bytes;
    for (const char* a : addresses)
    {
        std::string slot(16, '\0');
        memcpy(&slot[0], a, strlen(a));
        bytes += slot;
    }
    return bytes;
}
} // namespace

// A host gets its row identifier; a periodic update goes out only when a cell changed, and
// then names its row, so the server keeps one row for it.
TEST_F(MasterServerTest, RegistrationGivesARowAndUpdatesOnlyOnChange)
{
    ASSERT_TRUE(RegisterAndWaitForRow());
    EXPECT_TRUE(master->IsRegistered());
    DatabaseTable table = host.GetTable("racing");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].rowId, (UInt32)master->GetRowIdentifier());
    EXPECT_EQ(host.GetUpdatesReceived(), 1);

    // Nothing changed: no update.
    EXPECT_FALSE(master->PrepareHostData());
    master->SendHostUpdate();
    RunFor(0.3);
    EXPECT_EQ(host.GetUpdatesReceived(), 1);

    manager->SetMaxConnections(9);
    master->SendHostUpdate();
    ASSERT_TRUE(Run([&] { return host.GetUpdatesReceived() == 2; }));
    table = host.GetTable("racing");
    ASSERT_EQ(table.rows.size(), 1u);
    // Cells 3.. are the host's: the player limit is the fourth of them (limit + the host).
    EXPECT_EQ(table.rows[0].cells[3 + 3], DatabaseCell::Number(10));
}

// A host that loses the master server sends its whole row again once it is back, and a
// restarted server that no longer knows the row makes it anew.
TEST_F(MasterServerTest, HostRegistersAgainAfterTheMasterServerRestarts)
{
    ASSERT_TRUE(RegisterAndWaitForRow());
    manager->GetPeer()->SetTimeoutTime(1000, UNASSIGNED_SYSTEM_ADDRESS);
    MasterServerHost::Options options = LoopbackOptions();
    options.masterPort = host.GetMasterAddress().port;
    host.Stop();
    MasterServerHost restarted(options);
    ASSERT_TRUE(Run([&] { return restarted.Start(); }));
    // The host notices the loss, reconnects and registers: seconds on a quiet machine, many
    // times that on two cores at a load of 20.
    ASSERT_TRUE(Run(
        [&] {
            restarted.Poll();
            return restarted.GetTable("racing").rows.size() == 1;
        },
        60.0));
    EXPECT_EQ(restarted.GetTable("racing").rows[0].cells[3 + 1], DatabaseCell::Text("Night race"));
    ASSERT_TRUE(Run(
        [&] {
            restarted.Poll();
            return master->GetRowIdentifier() == (int)restarted.GetTable("racing").rows[0].rowId;
        }));
}

// The host list carries the game and its addresses; the first address is the one the
// master server saw the registration come from.
TEST_F(MasterServerTest, HostListCarriesTheGameAndItsAddresses)
{
    ASSERT_TRUE(RegisterAndWaitForRow());
    master->QueryHostList("racing");
    EXPECT_TRUE(master->IsQueryPending());
    ASSERT_TRUE(Run([&] { return !master->PollHostList().empty(); }));
    const std::vector<HostData> hosts = master->PollHostList();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].gameType, "racing");
    EXPECT_EQ(hosts[0].gameName, "Night race");
    EXPECT_EQ(hosts[0].comment, "come in");
    EXPECT_EQ(hosts[0].connectedPlayers, 1);
    EXPECT_EQ(hosts[0].playerLimit, 5);
    EXPECT_EQ(hosts[0].port, manager->GetPort());
    EXPECT_FALSE(hosts[0].passwordProtected);
    ASSERT_FALSE(hosts[0].IP.empty());
    EXPECT_EQ(hosts[0].IP[0], "127.0.0.1");

    // Leaving removes the row for everybody.
    manager->Disconnect(100, true);
    ASSERT_TRUE(Run([&] { return host.GetTable("racing").rows.empty(); }));
}

// Rows belong to their sender: another peer can neither overwrite nor remove them.
TEST_F(MasterServerTest, RowsAreBoundToTheirSender)
{
    ASSERT_TRUE(RegisterAndWaitForRow());
    const UInt32 row = (UInt32)master->GetRowIdentifier();
    LoopbackPeer intruder;
    ASSERT_TRUE(intruder.Start());
    ASSERT_TRUE(intruder.peer.Connect("127.0.0.1", host.GetMasterAddress().port, nullptr, 0));
    ASSERT_TRUE(Run([&] { return intruder.Find(ID_CONNECTION_REQUEST_ACCEPTED) != nullptr; }, 5.0, {&intruder}));

    DatabaseRowUpdate update;
    update.table = "racing";
    update.hasRowId = true;
    update.rowId = row;
    update.cells = {{"Game name", kDatabaseText, DatabaseCell::Text("Hijacked")}};
    BitStream u;
    WriteDatabaseRowUpdate(u, update);
    intruder.peer.Send(u, kPriorityHigh, kReliableOrdered, 0, host.GetMasterAddress(), false);
    DatabaseRowRemoval removal;
    removal.table = "racing";
    removal.rowId = row;
    BitStream r;
    WriteDatabaseRowRemoval(r, removal);
    intruder.peer.Send(r, kPriorityHigh, kReliableOrdered, 0, host.GetMasterAddress(), false);
    ASSERT_TRUE(Run([&] { return host.GetUpdatesReceived() == 2; }, 5.0, {&intruder}));
    RunFor(0.2);

    const DatabaseTable table = host.GetTable("racing");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].rowId, row);
    EXPECT_EQ(table.rows[0].cells[3 + 1], DatabaseCell::Text("Night race"));
}

// What a reply holds is read defensively: short rows and rows without a name, address or port
// are malformed, an address cell that is not whole 16-byte slots gives no addresses, text is
// made safe, and a reply from anyone but the master server is not taken.
TEST_F(MasterServerTest, RepliesAreCheckedRowByRow)
{
    master->QueryHostList("racing");
    const SystemAddress server = master->GetMasterServerAddress();
    BitStream storage;
    LogCapture log;

    struct Case
    {
        const char* what;
        DatabaseRow row;
        size_t hosts;
        const char* error;
    } cases[] = {
        {"a good row", HostRow("Race", Slots({"10.0.0.2", "192.168.1.4"})), 1, nullptr},
        {"an 18-byte address cell", HostRow("Race", std::string(18, '1')), 1,
         "Malformed data inside IP information packet. Size was 18"},
        {"ten cells", HostRow("Race", Slots({"10.0.0.2"}), 25000, 10), 0,
         "Received malformed data in the host list from the master server"},
        {"no game name", HostRow("", Slots({"10.0.0.2"})), 0,
         "Received malformed data in the host list from the master server"},
        {"port 0", HostRow("Race", Slots({"10.0.0.2"}), 0), 0,
         "Received malformed data in the host list from the master server"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        Packet packet = QueryReplyPacket(ReplyTable({c.row}), server, storage);
        master->ProcessPacket(&packet);
        EXPECT_EQ(master->PollHostList().size(), c.hosts);
        if (c.error != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.error)) << log.Text();
        }
    }
    Packet good = QueryReplyPacket(ReplyTable({HostRow("Race", Slots({"10.0.0.2", "192.168.1.4"}))}), server, storage);
    master->ProcessPacket(&good);
    ASSERT_EQ(master->PollHostList().size(), 1u);
    EXPECT_EQ(master->PollHostList()[0].IP, (std::vector<std::string>{"10.0.0.2", "192.168.1.4"}));

    Packet eighteen = QueryReplyPacket(ReplyTable({HostRow("Race", std::string(18, '1'))}), server, storage);
    master->ProcessPacket(&eighteen);
    ASSERT_EQ(master->PollHostList().size(), 1u);
    EXPECT_TRUE(master->PollHostList()[0].IP.empty());

    Packet control = QueryReplyPacket(ReplyTable({HostRow("Evil\n\x1b[2J", Slots({"10.0.0.2\n"}))}), server, storage);
    master->ProcessPacket(&control);
    ASSERT_EQ(master->PollHostList().size(), 1u);
    EXPECT_EQ(master->PollHostList()[0].gameName, "Evil??[2J");
    EXPECT_EQ(master->PollHostList()[0].IP[0], "10.0.0.2?");

    SystemAddress stranger = server;
    stranger.port++;
    Packet forged = QueryReplyPacket(ReplyTable({HostRow("Forged", Slots({"10.0.0.9"}))}), stranger, storage);
    master->ProcessPacket(&forged);
    EXPECT_EQ(master->PollHostList()[0].gameName, "Evil??[2J");
}

// The query peer stays up while queries come, and shuts down 20 seconds after the last one
// when nothing is registered.
TEST_F(MasterServerTest, QueryPeerShutsDownAfterTwentyIdleSeconds)
{
    UseTestClock();
    master->QueryHostList("racing");
    ASSERT_TRUE(Run([&] { return !master->IsQueryPending(); }));
    EXPECT_TRUE(master->GetQueryPeer().IsActive());
    TestClock::Advance(19.0);
    master->NetworkUpdate();
    EXPECT_TRUE(master->GetQueryPeer().IsActive());
    TestClock::Advance(1.5);
    master->NetworkUpdate();
    EXPECT_FALSE(master->GetQueryPeer().IsActive());

    // An empty game type is refused and records no pending query, though it counts as a query.
    LogCapture log;
    const double before = master->GetLastQueryTime();
    TestClock::Advance(5.0);
    master->QueryHostList("");
    EXPECT_TRUE(log.Contains("Empty game type given in QueryHostList(), aborting query."));
    EXPECT_FALSE(master->IsQueryPending());
    EXPECT_GT(master->GetLastQueryTime(), before);
}

TEST_F(MasterServerTest, RegistrationNeedsATypeANameAndARunningPeer)
{
    LogCapture log;
    master->RegisterHost("", "x", "");
    master->RegisterHost("racing", "", "");
    master->RegisterHost("racing", "Night race", "");
    EXPECT_TRUE(log.Contains("Empty game type given during host registration, aborting"));
    EXPECT_TRUE(log.Contains("Empty game name given during host registration, aborting"));
    EXPECT_TRUE(log.Contains("It's not possible to register a host until it is running."));
    EXPECT_FALSE(master->IsRegistrationPending());

    // No master server answers: the scripts hear the failure.
    ASSERT_EQ(manager->InitializeServer(4, 0), 0);
    LoopbackPeer silent;
    ASSERT_TRUE(silent.Start());
    master->SetMasterServerAddress({htonl(INADDR_LOOPBACK), silent.address.port});
    silent.peer.Shutdown(0);
    manager->GetPeer()->SetTimeoutTime(500, UNASSIGNED_SYSTEM_ADDRESS);
    master->RegisterHost("racing", "Night race", "");
    EXPECT_TRUE(master->IsRegistrationPending());
    ASSERT_TRUE(Run([&] { return !HeardMessages().empty() && HeardMessages().back().message ==
                                                                   "OnFailedToConnectToMasterServer"; },
                    15.0));
    EXPECT_EQ(HeardMessages().back().value, ID_CONNECTION_ATTEMPT_FAILED);
    EXPECT_FALSE(master->IsRegistrationPending());
}

// ---- the connection tester ----

// A public address and no server: the port cannot be tested. The first call starts the test
// (-1), the next frame reports 4, and the result stays cached.
TEST_F(MasterServerTest, TesterReportsNoServerOnAPublicAddress)
{
    manager->SetConnectionTesterAddress(host.GetTesterAddress().binaryAddress, host.GetTesterAddress().port);
    EXPECT_EQ(manager->TestConnection(false, false), -1);
    manager->Update();
    EXPECT_EQ(manager->GetTestStatus(), ConnectionTester::kPublicNoServer);
    EXPECT_EQ(manager->TestConnection(false, false), ConnectionTester::kPublicNoServer);
    // A new tester address drops the cached result.
    manager->SetConnectionTesterAddress(host.GetTesterAddress().binaryAddress, host.GetTesterAddress().port);
    EXPECT_EQ(manager->GetTestStatus(), -1);
}

// With a server, the tester connects back to its port: status 2, and no player is made.
TEST_F(MasterServerTest, TesterReachesTheServerPort)
{
    ASSERT_EQ(manager->InitializeServer(4, 0), 0);
    manager->SetConnectionTesterAddress(host.GetTesterAddress().binaryAddress, host.GetTesterAddress().port);
    EXPECT_EQ(manager->TestConnection(false, false), -1);
    EXPECT_EQ(manager->TestConnection(false, false), -1);
    ASSERT_TRUE(Run([&] { return manager->GetTestStatus() >= 0; }, 10.0));
    EXPECT_EQ(manager->GetTestStatus(), ConnectionTester::kPublicReachedServerPort);
    EXPECT_EQ(manager->GetConnectionCount(), 0);
    RunFor(0.3);
    EXPECT_TRUE(HeardMessages().size() == 1 && HeardMessages()[0].message == "OnServerInitialized");
}

// Behind a router the tester punches through to the tester service by the facilitator.
TEST_F(MasterServerTest, NatTestPunchesThroughTheFacilitator)
{
    g_PublicAddress = false;
    ASSERT_TRUE(Run([&] { return host.TesterReady(); }));
    manager->GetFacilitatorAddress(false) = host.GetFacilitatorAddress();
    manager->SetConnectionTesterAddress(host.GetTesterAddress().binaryAddress, host.GetTesterAddress().port);
    EXPECT_EQ(manager->TestConnection(true, true), -1);
    ASSERT_TRUE(Run([&] { return manager->GetTestStatus() >= 0; }, 10.0));
    EXPECT_EQ(manager->GetTestStatus(), ConnectionTester::kPrivateSucceeded);
}

// A test that does not end in 10 seconds reports -2 for one frame, then no result again.
TEST_F(MasterServerTest, TimeoutGivesMinusTwoOnce)
{
    UseTestClock();
    g_PublicAddress = false;
    LoopbackPeer silent;
    ASSERT_TRUE(silent.Start());
    manager->GetFacilitatorAddress(false) = {htonl(INADDR_LOOPBACK), silent.address.port};
    silent.peer.Shutdown(0);
    manager->SetConnectionTesterAddress(host.GetTesterAddress().binaryAddress, host.GetTesterAddress().port);
    LogCapture log;
    EXPECT_EQ(manager->TestConnection(true, true), -1);
    manager->Update();
    EXPECT_EQ(manager->GetTestStatus(), -1);
    TestClock::Advance(10.5);
    manager->Update();
    EXPECT_EQ(manager->GetTestStatus(), -2);
    EXPECT_EQ(log.Count("Timeout during connection test"), 1u);
    manager->Update();
    EXPECT_EQ(manager->GetTestStatus(), -1);
    EXPECT_EQ(log.Count("Timeout during connection test"), 1u);

}

#ifdef ZORVA_MASTERSERVER_PROGRAM
extern char** environ;

// The program as another process: a host registers with it and a query finds the host; the
// program ends cleanly on SIGTERM.
TEST_F(MasterServerTest, ProgramServesAnotherProcess)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {ZORVA_MASTERSERVER_PROGRAM, "--bind", "127.0.0.1", "--master-port", "0",
                          "--facilitator-port", "0", "--tester-port", "0", "--greeting", "welcome\x07", nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    int masterPort = 0, facilitatorPort = 0, testerPort = 0;
    const bool ready = std::fscanf(lines, "ready %d %d %d", &masterPort, &facilitatorPort, &testerPort) == 3;
    fclose(lines);
    if (ready)
    {
        LogCapture log;
        master->SetMasterServerAddress({htonl(INADDR_LOOPBACK), (UInt16)masterPort});
        ASSERT_EQ(manager->InitializeServer(4, 0), 0);
        master->RegisterHost("racing", "Across processes", "");
        EXPECT_TRUE(Run([&] { return master->GetRowIdentifier() != -1; }));
        master->QueryHostList("racing");
        EXPECT_TRUE(Run([&] { return !master->PollHostList().empty(); }));
        if (!master->PollHostList().empty())
        {
            EXPECT_EQ(master->PollHostList()[0].gameName, "Across processes");
        }
        // The greeting is shown, made safe.
        EXPECT_TRUE(log.Contains("Message from master server: welcome?")) << log.Text();
    }
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif
