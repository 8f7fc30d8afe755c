/*
 * Drives a network peer over real loopback sockets and checks what its caller sees: connecting,
 * refusals, closing, message reliability and order, simulated links, remote procedures, offline
 * pings, sealing and plug-ins. Most tests start two or more LoopbackPeer objects, join them with
 * ConnectPair, send numbered messages, then pump until a condition holds on the events each peer
 * has collected. Message writes a number and a pattern into the bytes and ValueOf reads the number
 * back, so order and damage can be judged at the receiving end. Where the bytes on the wire
 * matter, UdpRelay sits between client and server on its own thread, recording datagrams and
 * altering some. Absence can't be waited for, so those checks pump for a fixed time first.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "External/NetworkKit/StringCompressor.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/External/NetworkKit/PeerTestHelpers.h"

namespace
{
// The ids just above this one are used too: kUserMessage + 1 and + 2 mark second and third
// streams, so one test can count them apart.
constexpr UInt8 kUserMessage = ID_USER_PACKET_ENUM + 20;

// Lays out the id in byte 0, the value in bytes 1 to 4 in host byte order, and then a pattern that
// depends on position and value. With value 3 and size 7, bytes 5 and 6 are 5 * 7 + 3 = 38 and 6 *
// 7 + 3 = 45. A size under 5 is raised to 5 so that the value always fits. Building the same
// message again at the receiver therefore checks its whole content.
std::vector<UInt8> Message(UInt8 id, UInt32 value, size_t size = 5)
{
    std::vector<UInt8> bytes(size < 5 ? 5 : size, 0);
    bytes[0] = id;
    memcpy(bytes.data() + 1, &value, 4);
    for (size_t i = 5; i < bytes.size(); i++)
        bytes[i] = (UInt8)(i * 7 + value);
    return bytes;
}

// Reads back the number that Message stored. The data must hold at least 5 bytes, as there is no
// length check here; memcpy is used because offset 1 isn't aligned for a UInt32.
UInt32 ValueOf(const Received& r)
{
    UInt32 value = 0;
    memcpy(&value, r.data.data() + 1, 4);
    return value;
}

// Always sends at high priority on ordering channel 0, so ordered messages sent through here share
// one order. With broadcast set, the address names the peer to leave out, not the one to reach.
bool SendBytes(LoopbackPeer& from, const std::vector<UInt8>& bytes, PacketReliability reliability,
               const SystemAddress& to, bool broadcast = false)
{
    return from.peer.Send(bytes.data(), (UInt32)bytes.size(), kPriorityHigh, reliability, 0, to, broadcast);
}

// A UDP relay between one client and a server on loopback: it sees every datagram and can
// alter those going to the server.
class UdpRelay
{
public:
    // Called on the relay's thread for each datagram that doesn't come from the server, after it
    // was recorded. Saw therefore searches the bytes as the client sent them, not the altered
    // ones.
    std::function<void(std::vector<UInt8>&)> alterTowardsServer;

    // The order matters: the thread uses the socket until it ends, so it is told to stop and
    // joined before the socket is closed. If Start was never called there is neither a thread to
    // join nor a socket to close.
    ~UdpRelay()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Socket >= 0)
            close(m_Socket);
    }

    // Binds to port 0, so the system picks a free port, and reads the choice back with
    // getsockname. The server's address is filled in before the thread starts, because Run reads
    // it without a lock. Takes and returns ports in host byte order.
    UInt16 Start(UInt16 serverPort)
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Socket, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        socklen_t length = sizeof(local);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&local), &length);
        m_Server.sin_family = AF_INET;
        m_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Server.sin_port = htons(serverPort);
        m_Thread = std::thread([this] { Run(); });
        return ntohs(local.sin_port);
    }

    // Whether any datagram so far held these bytes.
    bool Saw(const std::string& bytes)
    {
        // Run appends to the list on its own thread while the test searches it here.
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Each datagram is searched on its own, so a text split across two of them would not be
        // found.
        for (const std::vector<UInt8>& d : m_Seen)
            if (std::search(d.begin(), d.end(), bytes.begin(), bytes.end()) != d.end())
                return true;
        return false;
    }

private:
    void Run()
    {
        pollfd fd{m_Socket, POLLIN, 0};
        while (!m_Stop)
        {
            // The 10 ms limit is what lets the loop notice m_Stop when no traffic comes; a
            // blocking receive could leave the destructor waiting in join.
            if (poll(&fd, 1, 10) <= 0)
                continue;
            // Larger than any UDP payload over IPv4, so no datagram is cut short before it is
            // searched or passed on.
            std::vector<UInt8> datagram(65536);
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got =
                recvfrom(m_Socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                continue;
            datagram.resize((size_t)got);
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Seen.push_back(datagram);
            }
            // Both ports are in network byte order, so they compare directly. The port is enough
            // to tell the two ends apart since everything runs on loopback; a sender with any
            // other port is taken for the client.
            const bool fromServer = from.sin_port == m_Server.sin_port;
            if (!fromServer)
            {
                // Remembered from the latest client datagram, as the client's port isn't given to
                // Start. The client speaks first, so the address is known by the time the server
                // has something to answer.
                m_Client = from;
                if (alterTowardsServer)
                    alterTowardsServer(datagram);
            }
            const sockaddr_in& to = fromServer ? m_Client : m_Server;
            // Both directions leave through the same socket, so each end sees the relay's address
            // as that of its partner.
            sendto(m_Socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
    }

    int m_Socket = -1;
    // Written by Start before the thread exists and only read afterwards.
    sockaddr_in m_Server{};
    sockaddr_in m_Client{};
    std::thread m_Thread;
    // Set by the destroying thread and read by the relay's thread, hence atomic.
    std::atomic<bool> m_Stop{false};
    std::mutex m_Mutex;
    // Guarded by m_Mutex; holds datagrams of both directions, unaltered, for the relay's whole
    // life.
    std::vector<std::vector<UInt8>> m_Seen;
};

TEST(NetworkPeer, StartsOnAnEphemeralPortAndABusyPortFails)
{
    LoopbackPeer first;
    ASSERT_TRUE(first.Start());
    EXPECT_TRUE(first.peer.IsActive());
    EXPECT_NE(first.address.port, 0);
    EXPECT_EQ(first.address.ToString(false), "127.0.0.1");
    EXPECT_FALSE(first.peer.Startup(4, 1, SocketDescriptor(0, "127.0.0.1"))); // already active

    // The first peer still holds this port, so the startup must fail and leave the second without
    // an address of its own.
    NetworkPeer second;
    EXPECT_FALSE(second.Startup(4, 1, SocketDescriptor(first.address.port, "127.0.0.1")));
    EXPECT_FALSE(second.IsActive());
    EXPECT_EQ(second.GetInternalID(), UNASSIGNED_SYSTEM_ADDRESS);

    first.peer.Shutdown(0);
    EXPECT_FALSE(first.peer.IsActive());
    // The same object that failed before now starts on the same port, which shows both that
    // Shutdown released the port and that a failed Startup leaves the peer usable.
    EXPECT_TRUE(second.Startup(4, 1, SocketDescriptor(first.address.port, "127.0.0.1")));
}

TEST(NetworkPeer, ConnectingGivesAcceptedAndNewIncomingAtTheTwoEnds)
{
    LoopbackPeer server, client;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(ConnectPair(server, client));

    EXPECT_EQ(client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from, server.address);
    EXPECT_EQ(server.Find(ID_NEW_INCOMING_CONNECTION)->from, client.address);
    EXPECT_TRUE(client.peer.IsConnected(server.address));
    EXPECT_TRUE(server.peer.IsConnected(client.address));
    EXPECT_EQ(server.peer.NumberOfConnections(), 1);
    // Each side learns how the other sees it.
    EXPECT_EQ(client.peer.GetExternalID(server.address), client.address);
    // With the unassigned address the peer reports its own address rather than how a partner sees
    // it.
    EXPECT_EQ(server.peer.GetExternalID(UNASSIGNED_SYSTEM_ADDRESS), server.address);
    // The handshake measured a round trip.
    EXPECT_GE(client.peer.GetLastPing(server.address), 0);
    EXPECT_LT(client.peer.GetLastPing(server.address), 1000);
    // No connection is named here, and -1 keeps that apart from a measured ping of 0.
    EXPECT_EQ(server.peer.GetLastPing(UNASSIGNED_SYSTEM_ADDRESS), -1);

    // A second attempt to the same address is refused at once.
    EXPECT_FALSE(client.Connect(server));
}

// One row of the table below: the passwords at both ends, whether the server's place is already
// taken, and the one event the client must get.
struct RefusalCase
{
    const char* name;
    const char* serverPassword;
    const char* clientPassword;
    bool serverFull;
    UInt8 expected;
};

TEST(NetworkPeer, RefusedConnectionsReportTheirReason)
{
    const RefusalCase cases[] = {
        {"right password", "secret", "secret", false, ID_CONNECTION_REQUEST_ACCEPTED},
        {"wrong password", "secret", "guess", false, ID_INVALID_PASSWORD},
        {"a prefix of it", "secret", "sec", false, ID_INVALID_PASSWORD},
        {"none given", "secret", "", false, ID_INVALID_PASSWORD},
        {"one given to an open server", "", "secret", false, ID_INVALID_PASSWORD},
        {"full server", "", "", true, ID_NO_FREE_INCOMING_CONNECTIONS},
    };
    for (const RefusalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackPeer server, client, other;
        // The server is started with room for one incoming connection, so a single other client is
        // enough to fill it in the last row.
        ASSERT_TRUE(server.Start(4, 1));
        ASSERT_TRUE(client.Start());
        server.peer.SetIncomingPassword(c.serverPassword, (int)strlen(c.serverPassword));
        if (c.serverFull)
        {
            // Takes the only place before the client under test tries to connect.
            ASSERT_TRUE(other.Start());
            ASSERT_TRUE(ConnectPair(server, other, c.serverPassword));
        }
        ASSERT_TRUE(client.Connect(server, c.clientPassword));
        // Waiting for any final outcome, not just the expected one, lets a wrong answer fail at
        // the comparison below with its id shown, instead of as a bare timeout.
        const UInt8 outcomes[] = {ID_CONNECTION_REQUEST_ACCEPTED, ID_INVALID_PASSWORD, ID_NO_FREE_INCOMING_CONNECTIONS,
                                  ID_CONNECTION_ATTEMPT_FAILED};
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] {
            return std::any_of(std::begin(outcomes), std::end(outcomes), [&](UInt8 id) { return client.Find(id); });
        }));
        // Gives a second, contradictory event time to arrive; the size check after it would then
        // fail.
        PumpFor({&server, &client}, 0.1);
        EXPECT_EQ(client.received.size(), 1u);
        EXPECT_EQ(client.received[0].id, c.expected);
        EXPECT_EQ(client.received[0].from, server.address);
        const bool accepted = c.expected == ID_CONNECTION_REQUEST_ACCEPTED;
        // Looked up by the client's address because in the full-server row the server has already
        // reported the other client's arrival.
        EXPECT_EQ(server.Find(ID_NEW_INCOMING_CONNECTION, client.address) != nullptr, accepted);
        EXPECT_EQ(server.peer.IsConnected(client.address), accepted);
        EXPECT_EQ(client.peer.IsConnected(server.address), accepted);
    }

    char password[16];
    // Passes the buffer's capacity in and gets the password's length back, which is why the string
    // below is built from the length and not up to a terminator. The server isn't started: the
    // password can be set and read without that.
    int length = sizeof(password);
    LoopbackPeer server;
    server.peer.SetIncomingPassword("abc", 3);
    server.peer.GetIncomingPassword(password, &length);
    EXPECT_EQ(std::string(password, (size_t)length), "abc");
}

TEST(NetworkPeer, ClosingReportsANoticeOrALostConnection)
{
    // Three clients leave in three ways: closing with a notice, closing without one, and shutting
    // down altogether.
    LoopbackPeer server, noticed, silent, shutDown;
    ASSERT_TRUE(server.Start());
    for (LoopbackPeer* c : {&noticed, &silent, &shutDown})
    {
        ASSERT_TRUE(c->Start());
        ASSERT_TRUE(ConnectPair(server, *c));
    }
    // Shortened so that the silent client's loss is noticed within the wait below; no single
    // connection is named, so the unassigned address is given.
    server.peer.SetTimeoutTime(500, UNASSIGNED_SYSTEM_ADDRESS);

    noticed.peer.CloseConnection(server.address, true);
    silent.peer.CloseConnection(server.address, false);
    shutDown.peer.Shutdown(0);
    // The closing sides forget at once and hear nothing themselves.
    EXPECT_FALSE(noticed.peer.IsConnected(server.address));
    EXPECT_FALSE(silent.peer.IsConnected(server.address));

    // The shut-down client isn't pumped as it is no longer active, yet its notice is expected just
    // like that of the one that closed politely. Only the client that left without a word shows up
    // as a lost connection.
    ASSERT_TRUE(PumpUntil({&server, &noticed, &silent}, [&] {
        return server.Find(ID_DISCONNECTION_NOTIFICATION, noticed.address) &&
               server.Find(ID_DISCONNECTION_NOTIFICATION, shutDown.address) &&
               server.Find(ID_CONNECTION_LOST, silent.address);
    }));
    EXPECT_EQ(server.peer.NumberOfConnections(), 0);
    EXPECT_EQ(noticed.received.size(), 1u); // only its own acceptance
    EXPECT_EQ(silent.received.size(), 1u);

    // Nobody answering at all.
    LoopbackPeer lonely, closed;
    ASSERT_TRUE(lonely.Start());
    ASSERT_TRUE(closed.Start());
    // Copied before the shutdown. The port was really in use a moment ago, which makes it a good
    // choice for one where nobody listens any more.
    const SystemAddress gone = closed.address;
    closed.peer.Shutdown(0);
    lonely.peer.SetTimeoutTime(500, UNASSIGNED_SYSTEM_ADDRESS);
    ASSERT_TRUE(lonely.peer.Connect("127.0.0.1", gone.port, "", 0));
    ASSERT_TRUE(PumpUntil({&lonely}, [&] { return lonely.Find(ID_CONNECTION_ATTEMPT_FAILED, gone) != nullptr; }));
}

TEST(NetworkPeer, MessagesKeepTheirReliabilityAndOrder)
{
    LoopbackPeer server, client, other;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(other.Start());
    ASSERT_TRUE(ConnectPair(server, client));
    ASSERT_TRUE(ConnectPair(server, other));

    // Reliable ordered, with messages larger than a datagram among them.
    for (UInt32 i = 0; i < 200; i++)
        ASSERT_TRUE(SendBytes(client, Message(kUserMessage, i, i % 50 == 0 ? 3000 : 5 + i), kReliableOrdered,
                              server.address));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(kUserMessage) == 200; }));
    UInt32 expected = 0;
    for (const Received& r : server.received)
    {
        // The connection event from ConnectPair is still in the list and has no place in the
        // numbering.
        if (r.id != kUserMessage)
            continue;
        EXPECT_EQ(ValueOf(r), expected);
        // Rebuilds the message with the sender's size rule: 50 gives 3000 bytes, 51 gives 56.
        // Comparing all bytes shows that the large messages were put together again without gaps
        // or mix-ups.
        EXPECT_EQ(r.data, Message(kUserMessage, expected, expected % 50 == 0 ? 3000 : 5 + expected));
        EXPECT_EQ(r.from, client.address);
        expected++;
    }
    // The next part uses the same id again, so the old messages must not be counted with the new
    // ones.
    server.received.clear();

    // Unreliable sequenced: what arrives, arrives in order. Reliable: everything arrives.
    for (UInt32 i = 0; i < 100; i++)
        SendBytes(client, Message(kUserMessage, i), kUnreliableSequenced, server.address);
    // A separate id lets the reliable messages be counted while an unknown number of unreliable
    // ones arrive among them.
    for (UInt32 i = 0; i < 50; i++)
        SendBytes(client, Message(kUserMessage + 1, i), kReliable, server.address);
    // Only the reliable stream has a known final count. The sequenced one may lose messages, so it
    // gets a short extra time instead of a number to wait for.
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(kUserMessage + 1) == 50; }));
    PumpFor({&server}, 0.1);
    // The flag is needed because 0 is a valid first value and would fail the strict comparison
    // with the initial 0. The comparison is strict so that a duplicate fails as well.
    UInt32 last = 0;
    bool first = true;
    for (const Received& r : server.received)
        if (r.id == kUserMessage)
        {
            EXPECT_TRUE(first || ValueOf(r) > last);
            last = ValueOf(r);
            first = false;
        }
    // Without this the loop above would also pass if no sequenced message had arrived at all.
    EXPECT_FALSE(first);
    // 200 ordered, those sequenced ones that made it, and 50 reliable: with 97 sequenced arrivals
    // the sum is 347. Taken before the list is cleared, for the statistics at the end of the test.
    const UInt64 received = 200 + (UInt64)server.Count(kUserMessage) + 50;

    // A broadcast leaves out the named address; sends to nobody fail.
    server.received.clear();
    ASSERT_TRUE(SendBytes(server, Message(kUserMessage + 2, 9), kReliableOrdered, other.address, true));
    ASSERT_TRUE(PumpUntil({&client}, [&] { return client.Find(kUserMessage + 2) != nullptr; }));
    // The other client would have had this long to receive the broadcast by mistake.
    PumpFor({&other}, 0.1);
    EXPECT_EQ(other.Find(kUserMessage + 2), nullptr);
    // The server's own address is not that of a connected peer. The two sends after it have a good
    // address but fail for an empty message and for a channel number equal to the channel count,
    // which is one past the last.
    EXPECT_FALSE(SendBytes(server, Message(kUserMessage, 1), kReliableOrdered, server.address));
    EXPECT_FALSE(server.peer.Send(nullptr, 0, kPriorityHigh, kReliableOrdered, 0, client.address, false));
    const std::vector<UInt8> one = Message(kUserMessage, 1);
    EXPECT_FALSE(server.peer.Send(one.data(), 5, kPriorityHigh, kReliableOrdered, kNetworkOrderingChannels,
                                  client.address, false));

    NetworkStatistics statistics;
    ASSERT_TRUE(server.peer.GetStatistics(client.address, statistics));
    // An exact match, so messages of the handshake must not be part of the count.
    EXPECT_EQ(statistics.messagesReceived, received);
    // The 250 reliable messages alone hold at least 5 bytes each.
    EXPECT_GE(statistics.bytesReceived, 250u * 5);
    EXPECT_NE(StatisticsToString(statistics, 1).find("Messages received: " + std::to_string(received)),
              std::string::npos);
    EXPECT_FALSE(server.peer.GetStatistics(server.address, statistics));
}

// The simulated link delays everything the peer sends on a made connection by its extra ping
// plus up to its variance: the kit's own ping and a round trip grow by at least the extra
// ping; the variance reorders the unsequenced channel while an ordered one keeps its order.
TEST(NetworkPeer, SimulatedLinkDelaysEverySendByItsExtraPingAndVariance)
{
    LoopbackPeer server, client;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Start());
    EXPECT_FALSE(client.peer.IsNetworkSimulatorActive());
    // Set before connecting: the handshake is not delayed, the clock pings that follow it are.
    client.peer.ApplyNetworkSimulator(0, 150, 100);
    EXPECT_TRUE(client.peer.IsNetworkSimulatorActive());
    ASSERT_TRUE(ConnectPair(server, client));
    // Both ends must see the extra 150, although only the client delays what it sends: a ping
    // started at either end crosses the client's outgoing side exactly once, as the request or as
    // the reply.
    EXPECT_TRUE(PumpUntil({&server, &client}, [&] {
        return client.peer.GetLastPing(server.address) >= 150 && server.peer.GetLastPing(client.address) >= 150;
    })) << client.peer.GetLastPing(server.address) << " " << server.peer.GetLastPing(client.address);

    // Taken before the first send. The message to the server is delayed and the answer isn't, so
    // the whole trip must last at least the extra ping of one direction.
    const auto roundTrip = std::chrono::steady_clock::now();
    SendBytes(client, Message(kUserMessage, 1), kReliableOrdered, server.address);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Find(kUserMessage) != nullptr; }));
    SendBytes(server, Message(kUserMessage, 2), kReliableOrdered, client.address);
    ASSERT_TRUE(PumpUntil({&client}, [&] { return client.Find(kUserMessage) != nullptr; }));
    EXPECT_GE(MillisecondsSince(roundTrip), 150.0);

    server.received.clear();
    constexpr UInt32 kCount = 40;
    const auto sent = std::chrono::steady_clock::now();
    for (UInt32 i = 0; i < kCount; i++)
    {
        SendBytes(client, Message(kUserMessage, i), kUnreliable, server.address);
        SendBytes(client, Message(kUserMessage + 1, i), kReliableOrdered, server.address);
    }
    // Negative means that nothing has arrived yet. The condition is evaluated repeatedly while
    // pumping, and the first time it finds a message it notes the time.
    double firstArrival = -1.0;
    ASSERT_TRUE(PumpUntil({&server}, [&] {
        if (firstArrival < 0.0 && !server.received.empty())
            firstArrival = MillisecondsSince(sent);
        return server.Count(kUserMessage + 1) == (int)kCount && server.Count(kUserMessage) == (int)kCount;
    }));
    EXPECT_GE(firstArrival, 150.0);
    std::vector<UInt32> unsequenced, ordered;
    // The list was cleared before the sends, so whatever doesn't carry the first id belongs to the
    // ordered stream.
    for (const Received& r : server.received)
        (r.id == kUserMessage ? unsequenced : ordered).push_back(ValueOf(r));
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end()));
    // Values rise in the order of sending, so an unsorted list means that at least one message
    // overtook another. With 40 messages delayed by differing amounts, keeping the order by chance
    // is very unlikely.
    EXPECT_FALSE(std::is_sorted(unsequenced.begin(), unsequenced.end()));
}

// A stream that loopback would carry at once goes no faster than the simulated bandwidth:
// reliable messages wait for it (one larger than the burst the link allows is not held back
// for ever), unreliable ones beyond it are dropped and counted. Turned off, what waits goes
// out at once.
TEST(NetworkPeer, SimulatedLinkHoldsItsBandwidthUntilTurnedOff)
{
    LoopbackPeer server, client;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(ConnectPair(server, client));
    server.received.clear();

    constexpr double kBytesPerSecond = 16000; // 128,000 bits a second
    client.peer.ApplyNetworkSimulator(kBytesPerSecond * 8, 0, 0);
    // 39 messages of 1000 bytes and one of 6000 make 45,000 bytes, which take about 2.8 seconds at
    // this rate. The lower limit of 2000 ms checked below thus leaves 0.8 seconds, or 12,800
    // bytes, for what the link lets through as a burst.
    std::vector<size_t> sizes(40, 1000);
    sizes[20] = 6000;
    size_t total = 0;
    BandwidthBound bound(kBytesPerSecond, 6000);
    for (UInt32 i = 0; i < sizes.size(); i++)
    {
        ASSERT_TRUE(SendBytes(client, Message(kUserMessage, i, sizes[i]), kReliableOrdered, server.address));
        total += sizes[i];
    }
    // The bound is checked on every turn while the bytes come in, so a stretch that runs too fast
    // is caught even if the total time comes out right.
    ASSERT_TRUE(PumpUntil({&server}, [&] {
        bound.Check(server.Bytes(kUserMessage));
        return server.Bytes(kUserMessage) == total;
    }, 30.0)) << server.Bytes(kUserMessage) << " of " << total;
    EXPECT_EQ(bound.Exceeded(), "");
    // 45,000 bytes at 16,000 a second take over two seconds, whatever the burst.
    EXPECT_GE(MillisecondsSince(bound.Start()), 2000.0);
    for (UInt32 i = 0; i < server.received.size(); i++)
        EXPECT_EQ(ValueOf(server.received[i]), i);

    // The counters run for the whole connection, so the drops of this part are the difference
    // between two readings.
    NetworkStatistics before;
    ASSERT_TRUE(client.peer.GetStatistics(server.address, before));
    server.received.clear();
    for (UInt32 i = 0; i < 100; i++)
        SendBytes(client, Message(kUserMessage, i, 500), kUnreliableSequenced, server.address);
    // The 100 messages hold 50,000 bytes, while half a second of the bandwidth carries only 8000,
    // or 16 messages. Requiring 50 drops leaves ample room for a burst.
    PumpFor({&server}, 0.5);
    NetworkStatistics after;
    ASSERT_TRUE(client.peer.GetStatistics(server.address, after));
    const UInt64 dropped = after.messagesDroppedBySimulator - before.messagesDroppedBySimulator;
    EXPECT_GE(dropped, 50u);
    // No message may be both dropped and delivered: with 80 dropped, at most 20 can arrive.
    EXPECT_LE(dropped + (UInt64)server.Count(kUserMessage), 100u);
    // The text shows the running total while the number searched for is a difference, so this also
    // expects that the reliable messages sent earlier were held back and not counted as dropped.
    EXPECT_NE(StatisticsToString(after, 2).find("Messages dropped by the simulator: " + std::to_string(dropped)),
              std::string::npos);

    // Twenty seconds of the bandwidth wait, then the simulation goes off: they and what is
    // sent after arrive within the ten seconds the link would have needed for half of them.
    server.received.clear();
    // At 16,000 bytes a second the 320 messages would need twenty seconds, and the first 160 alone
    // ten.
    for (UInt32 i = 0; i < 320; i++)
    {
        // Switching off halfway leaves older messages waiting while new ones are sent without a
        // limit. The new ones must not overtake them, which the check of the values at the end
        // would show.
        if (i == 160)
        {
            client.peer.ApplyNetworkSimulator(0, 0, 0);
            EXPECT_FALSE(client.peer.IsNetworkSimulatorActive());
        }
        SendBytes(client, Message(kUserMessage, i, 1000), kReliableOrdered, server.address);
    }
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(kUserMessage) == 320; }, 10.0))
        << server.Count(kUserMessage);
    for (UInt32 i = 0; i < server.received.size(); i++)
        EXPECT_EQ(ValueOf(server.received[i]), i);
}

// Connection events and pongs come from the kit alone: a peer sending their ids as
// messages, bare or behind a time stamp, is not believed.
TEST(NetworkPeer, ConnectionEventsCannotBeSentAsMessages)
{
    LoopbackPeer server, client;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(ConnectPair(server, client));
    server.received.clear();

    for (UInt8 id : {(UInt8)ID_DISCONNECTION_NOTIFICATION, (UInt8)ID_CONNECTION_LOST, (UInt8)ID_NEW_INCOMING_CONNECTION,
                     (UInt8)ID_INVALID_PASSWORD, (UInt8)ID_PONG})
        SendBytes(client, Message(id, 0), kReliableOrdered, server.address);
    // The id behind a time stamp sits at offset 5, after the stamp's own id and four bytes of
    // time, so looking at byte 0 alone would let this one through.
    std::vector<UInt8> stamped = {ID_TIMESTAMP, 0, 0, 0, 0, ID_CONNECTION_LOST};
    SendBytes(client, stamped, kReliableOrdered, server.address);
    // A time-stamp message too short to name an id is the application's business.
    std::vector<UInt8> bare = {ID_TIMESTAMP, 1, 2, 3, 4};
    SendBytes(client, bare, kReliableOrdered, server.address);
    // Sent last on the same ordered channel: once it arrives, everything before it has been either
    // delivered or dropped, and no extra waiting is needed.
    SendBytes(client, Message(kUserMessage, 1), kReliableOrdered, server.address);

    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Find(kUserMessage) != nullptr; }));
    // What remains is the short time-stamp message and the closing one. An ASSERT, because the
    // lines below index into the list.
    ASSERT_EQ(server.received.size(), 2u);
    EXPECT_EQ(server.received[0].id, ID_TIMESTAMP);
    EXPECT_EQ(server.received[0].data.size(), 5u);
    // The disconnection notice sent as a message had no effect on the connection itself.
    EXPECT_TRUE(server.peer.IsConnected(client.address));
}

TEST(NetworkPeer, RemoteProceduresKeepTheirExactBitsAndTimeStamps)
{
    LoopbackPeer server, client;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(ConnectPair(server, client));

    BitStream parameters;
    parameters.WriteUInt(0x1ABC, 13); // 13 bits: the last byte is partial
    // Set back by 40 so that a stamp replaced by the time of sending or arrival would miss it by
    // more than the 30 allowed below.
    const NetworkTime stamp = GetNetworkTime() - 40;
    ASSERT_TRUE(client.peer.RPC("Probe", &parameters, kPriorityHigh, kReliableOrdered, 0, server.address, false, &stamp));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.CountCalls("Probe") == 1; }));
    const ReceivedCall call = server.calls.back();
    EXPECT_EQ(call.bits, 13u);
    BitStream back(call.parameters.data(), (UInt32)call.parameters.size(), false);
    UInt32 value = 0;
    ASSERT_TRUE(back.ReadUInt(value, 13));
    EXPECT_EQ(value, 0x1ABCu);
    // 13 bits fill one byte and the top five bits of the next; the three low bits left over must
    // be zero.
    EXPECT_EQ(call.parameters[1] & 0x07, 0); // padding
    EXPECT_EQ(call.sender, client.address);
    // One clock in this process: the stamp comes back within the handshake's error.
    EXPECT_LT((SInt32)(call.timestamp - stamp), 30);
    // The signed cast makes a stamp that comes back slightly early a small negative number: an
    // unsigned difference of 2 below zero would otherwise be huge.
    EXPECT_GT((SInt32)(call.timestamp - stamp), -30);

    // Without parameters or a time stamp; the call is an event like any message, in order.
    ASSERT_TRUE(client.peer.RPC("Probe", nullptr, kPriorityHigh, kReliableOrdered, 0, server.address, false, nullptr));
    SendBytes(client, Message(kUserMessage, 3), kReliableOrdered, server.address);
    // The last argument leaves the call in the received list as a raw ID_RPC message, which is
    // needed below to decode it by hand. The user message sent after it on the same channel shows
    // when it must have arrived.
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Find(kUserMessage) != nullptr; }, 5.0, false));
    ASSERT_NE(server.Find(ID_RPC), nullptr);
    const Received rpc = *server.Find(ID_RPC);
    // The packet only points into the copied message, so that copy has to outlive it. The third
    // field is the length in bits, eight times the bytes; the cast is needed because the packet's
    // data pointer isn't const.
    Packet packet{rpc.from, (UInt32)rpc.data.size(), (UInt32)rpc.data.size() * 8, const_cast<UInt8*>(rpc.data.data())};
    RPCCall bare;
    std::string error;
    ASSERT_TRUE(NetworkPeer::ReadRPC(packet, bare, error)) << error;
    EXPECT_EQ(bare.name, "Probe");
    EXPECT_EQ(bare.bits, 0u);
    EXPECT_EQ(bare.parameters, nullptr);
    EXPECT_EQ(bare.timestamp, 0u);

    // A damaged call is refused with a reason.
    std::vector<UInt8> damaged(rpc.data.begin(), rpc.data.end() - 1);
    // The packet now points at a copy that lacks its last byte, and the length has to be changed
    // along with the pointer.
    packet.data = damaged.data();
    packet.length = (UInt32)damaged.size();
    EXPECT_FALSE(NetworkPeer::ReadRPC(packet, bare, error));
    EXPECT_NE(error.find("Malformed"), std::string::npos);
    // A message of another id is no call.
    const UInt8 other[6] = {kUserMessage, 0, 0, 0, 0, 0};
    packet.data = const_cast<UInt8*>(other);
    packet.length = 6;
    EXPECT_FALSE(NetworkPeer::ReadRPC(packet, bare, error));
}

TEST(NetworkPeer, OfflinePingsArePongedOnlyToThePingers)
{
    LoopbackPeer server, pinger, first;
    // One incoming place, so that a single client can fill the server later in the test.
    ASSERT_TRUE(server.Start(4, 1));
    ASSERT_TRUE(pinger.Start());
    ASSERT_TRUE(pinger.peer.Ping("127.0.0.1", server.address.port, true));
    ASSERT_TRUE(PumpUntil({&server, &pinger}, [&] { return pinger.Find(ID_PONG, server.address) != nullptr; }));
    EXPECT_EQ(pinger.Find(ID_PONG)->data.size(), 5u);
    // Being pinged by a peer that isn't connected raises no event at the pinged side.
    EXPECT_TRUE(server.received.empty());

    // A full server answers only pings that do not ask for free places.
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(ConnectPair(server, first));
    pinger.received.clear();
    pinger.peer.Ping("127.0.0.1", server.address.port, true);
    // A pong that must not come can only be checked by giving it time to arrive.
    PumpFor({&server, &pinger}, 0.2);
    EXPECT_EQ(pinger.Find(ID_PONG), nullptr);
    pinger.peer.Ping("127.0.0.1", server.address.port, false);
    ASSERT_TRUE(PumpUntil({&pinger}, [&] { return pinger.Find(ID_PONG, server.address) != nullptr; }));

    // A host that was pinged may answer; a pong from anyone else is dropped.
    const int pinged = socket(AF_INET, SOCK_DGRAM, 0);
    // Plain sockets let the test write datagrams byte by byte, from a host that was pinged and
    // from one that wasn't.
    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(pinged, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    ASSERT_EQ(bind(stranger, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    socklen_t length = sizeof(local);
    // Must follow both binds: the address still held port 0 for them, so each socket got a port of
    // its own. This call overwrites it with the first socket's port, which the second bind could
    // not have taken.
    getsockname(pinged, reinterpret_cast<sockaddr*>(&local), &length);
    pinger.received.clear();
    ASSERT_TRUE(pinger.peer.Ping("127.0.0.1", ntohs(local.sin_port), false));
    UInt8 datagram[64];
    pollfd fd{pinged, POLLIN, 0};
    // Waits at most two seconds, so that the receive below can't block for ever if no ping was
    // sent.
    ASSERT_EQ(poll(&fd, 1, 2000), 1);
    const ssize_t got = recv(pinged, datagram, sizeof(datagram), 0);
    ASSERT_EQ(got, 10); // the ping: 4 marker bytes, its type, the time, the flag
    datagram[4] = 2;    // the same bytes as a pong
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(pinger.address.port);
    // Nine bytes, the ping without its closing flag. The stranger goes first with the very bytes
    // that are accepted from the pinged host afterwards, so the sender is all that can make the
    // difference.
    sendto(stranger, datagram, 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    PumpFor({&pinger}, 0.2);
    EXPECT_EQ(pinger.Find(ID_PONG), nullptr);
    sendto(pinged, datagram, 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ASSERT_TRUE(PumpUntil({&pinger}, [&] { return pinger.Find(ID_PONG) != nullptr; }));
    EXPECT_EQ(pinger.Find(ID_PONG)->from.port, ntohs(local.sin_port));
    close(pinged);
    close(stranger);
}

TEST(NetworkPeer, PasswordsNeverTravelAndSealedConnectionsHideAndGuardMessages)
{
    const std::string password = "correct horse battery";
    const std::string marker = "visible-payload-marker";
    std::vector<UInt8> message(marker.begin(), marker.end());
    message.insert(message.begin(), kUserMessage);

    // Both rounds run the same steps; the plain one shows what the relay can see when nothing is
    // sealed.
    for (bool sealed : {false, true})
    {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        LoopbackPeer server, client;
        // Has to come before Start, since an active peer refuses it.
        if (sealed)
            server.peer.InitializeSecurity();
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(client.Start());
        server.peer.InitializeSecurity(); // refused while active: the plain run stays plain
        server.peer.SetIncomingPassword(password.data(), (int)password.size());
        // Declared after the peers and so destroyed before them, which ends the relay's thread
        // while both ends still exist.
        UdpRelay relay;
        const UInt16 relayPort = relay.Start(server.address.port);
        ASSERT_TRUE(client.peer.Connect("127.0.0.1", relayPort, password.data(), (int)password.size()));
        ASSERT_TRUE(PumpUntil({&server, &client},
                              [&] { return client.Find(ID_CONNECTION_REQUEST_ACCEPTED) && server.Find(ID_NEW_INCOMING_CONNECTION); }));
        // Neither end knows the other's real address. Both have the relay as their partner, so
        // messages must be sent to the addresses taken from these events.
        const SystemAddress relayAddress = client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
        const SystemAddress clientAsSeen = server.Find(ID_NEW_INCOMING_CONNECTION)->from;

        SendBytes(client, message, kReliableOrdered, relayAddress);
        SendBytes(server, message, kReliableOrdered, clientAsSeen);
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server.Find(kUserMessage) && client.Find(kUserMessage); }));
        EXPECT_EQ(server.Find(kUserMessage)->data, message);
        EXPECT_EQ(client.Find(kUserMessage)->data, message);
        EXPECT_FALSE(relay.Saw(password));
        // In the plain round the marker must be found, which proves that the relay really sees the
        // messages and that its search works. Without that, not finding the password would mean
        // little.
        EXPECT_EQ(relay.Saw(marker), !sealed);

        if (sealed)
        {
            // A message altered on the way is caught and reported, not delivered.
            relay.alterTowardsServer = [](std::vector<UInt8>& datagram) {
                // Short datagrams pass unchanged, so not all of the connection's traffic is
                // damaged. XOR with a value other than zero is certain to change the byte.
                if (datagram.size() > 40)
                    datagram[datagram.size() - 3] ^= 0x5A;
            };
            // The message delivered before the alteration has the same id and would make the last
            // check fail.
            server.received.clear();
            SendBytes(client, message, kReliableOrdered, relayAddress);
            ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Find(ID_MODIFIED_PACKET) != nullptr; }));
            EXPECT_EQ(server.Find(kUserMessage), nullptr);
        }
    }
}

// A plug-in sees every packet before the caller and keeps those it handles.
class ConsumingPlugin : public PeerPlugin
{
public:
    NetworkPeer* attached = nullptr;
    int updates = 0;
    // The first byte of each packet offered to the plug-in, including those it keeps.
    std::vector<UInt8> seen;

    void OnAttach(NetworkPeer* peer) override { attached = peer; }
    void OnDetach(NetworkPeer*) override { attached = nullptr; }
    void Update(NetworkPeer*) override { updates++; }
    // Returning true keeps the packet from the caller, false passes it on. Each is noted before
    // that choice, so the list shows the order in which they came.
    bool OnReceive(NetworkPeer*, Packet* packet) override
    {
        seen.push_back(packet->data[0]);
        return packet->data[0] == ID_DATABASE_QUERY_REPLY;
    }
};

TEST(NetworkPeer, PluginsSeePacketsFirstAndKeepTheirOwn)
{
    LoopbackPeer server, client;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Start());
    ConsumingPlugin plugin;
    // Attached before connecting, so that the acceptance is the first packet it sees.
    client.peer.AttachPlugin(&plugin);
    EXPECT_EQ(plugin.attached, &client.peer);
    ASSERT_TRUE(ConnectPair(server, client));
    SendBytes(server, Message(ID_DATABASE_QUERY_REPLY, 1), kReliableOrdered, client.address);
    SendBytes(server, Message(kUserMessage, 2), kReliableOrdered, client.address);
    // Sent after the reply on the same ordered channel, so its arrival means that the plug-in has
    // already been offered the reply.
    ASSERT_TRUE(PumpUntil({&client}, [&] { return client.Find(kUserMessage) != nullptr; }));
    EXPECT_EQ(plugin.seen,
              (std::vector<UInt8>{ID_CONNECTION_REQUEST_ACCEPTED, ID_DATABASE_QUERY_REPLY, kUserMessage}));
    EXPECT_EQ(client.Find(ID_DATABASE_QUERY_REPLY), nullptr);
    EXPECT_GT(plugin.updates, 0);
    // The peer was given only a pointer to a local object, so it is detached before that object
    // goes out of scope.
    client.peer.DetachPlugin(&plugin);
    EXPECT_EQ(plugin.attached, nullptr);
}
} // namespace
