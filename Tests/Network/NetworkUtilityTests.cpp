#include <gtest/gtest.h>

#include <cerrno>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <string>

#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Utilities/Thread.h"
#include "Tests/Common/LogCapture.h"

namespace
{
UInt32 HostOrder(const char* dotted)
{
    in_addr in;
    inet_pton(AF_INET, dotted, &in);
    return ntohl(in.s_addr);
}

TEST(NetworkUtility, PublicAddressesAreThoseOutsideThePrivateRanges)
{
    const struct
    {
        const char* address;
        bool isPublic;
    } cases[] = {
        {"10.0.0.0", true},        {"10.0.0.1", false},       {"10.255.255.254", false}, {"10.255.255.255", true},
        {"169.254.0.1", false},    {"169.254.0.0", true},     {"172.15.255.255", true},  {"172.16.0.1", false},
        {"172.31.255.254", false}, {"172.32.0.0", true},      {"192.168.1.20", false},   {"192.168.0.0", true},
        {"127.0.0.1", false},      {"127.0.0.2", true},       {"8.8.4.4", true},         {"198.51.100.7", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPublicIPv4Address(HostOrder(c.address)), c.isPublic) << c.address;
}

TEST(NetworkUtility, InterfaceAddressesFillTheSlotsWithoutTheLoopback)
{
    char ips[kMaximumIPs][kIPSlotLength];
    memset(ips, 'x', sizeof(ips));
    const int count = GetIPs(ips);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, kMaximumIPs);
    bool anyPublic = false;
    for (int i = 0; i < kMaximumIPs; i++)
    {
        ASSERT_EQ(ips[i][kIPSlotLength - 1], '\0');
        if (i < count)
        {
            in_addr in;
            EXPECT_EQ(inet_pton(AF_INET, ips[i], &in), 1) << ips[i];
            EXPECT_STRNE(ips[i], "127.0.0.1");
            anyPublic = anyPublic || IsPublicIPv4Address(ntohl(in.s_addr));
        }
        else if (i > count)
        {
            EXPECT_STREQ(ips[i], ""); // the slot after the last may hold a reused "127.0.0.1"
        }
    }
    EXPECT_EQ(CheckForPublicAddress(), anyPublic);
}

// The kit finds the address the system would send from towards a destination: the loopback
// address towards this machine; a destination that is no address fails at the connect. The
// engine's own probe (a routable address) gives one of the machine's addresses, or
// "0.0.0.0" with its report when there is no route.
TEST(NetworkUtility, TheLocalAddressIsTheOneTowardsTheProbe)
{
    std::string local;
    int error = 0;
    EXPECT_EQ(FindLocalAddressTowards("127.0.0.1", 80, local, &error), kLocalAddressFound);
    EXPECT_EQ(local, "127.0.0.1");
    EXPECT_EQ(FindLocalAddressTowards("not an address", 80, local, &error), kLocalAddressConnectFailed);
    EXPECT_EQ(error, EINVAL);

    LogCapture log;
    const std::string engine = GetLocalIP();
    if (engine == "0.0.0.0")
    {
        EXPECT_TRUE(log.Contains("GetLocalIP: Error during connect: ")) << log.Text();
        return;
    }
    std::vector<InterfaceAddress> addresses;
    ASSERT_TRUE(ListInterfaceAddresses(addresses, &error));
    bool known = false;
    for (const InterfaceAddress& a : addresses)
        known = known || a.dotted == engine;
    EXPECT_TRUE(known) << engine;
}

TEST(NetworkUtility, ICMPChecksumIsTheInternetChecksum)
{
    // The worked example of RFC 1071: the sum of 0001 f203 f4f5 f6f7 is ddf2, its
    // complement 220d, stored in memory order.
    const UInt8 words[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    const UInt16 checksum = ComputeICMPChecksum(words, sizeof(words));
    UInt8 stored[2];
    memcpy(stored, &checksum, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0D);

    // A message holding its own checksum sums to zero, odd lengths included.
    UInt8 message[9] = {8, 0, 0, 0, 0x12, 0x34, 'X', 'Y', 'Z'};
    const UInt16 own = ComputeICMPChecksum(message, sizeof(message));
    memcpy(message + 2, &own, 2);
    EXPECT_EQ(ComputeICMPChecksum(message, sizeof(message)), 0);
}

// Each way a ping can fail still ends it: a script polling the record gets done and -1.
TEST(NetworkUtility, EveryPingEndsDoneWithATimeOrMinusOne)
{
    struct Case
    {
        const char* address;
        const char* report;
    } cases[] = {{"", "No IP present in PingTime structure."}, {"999.1.1.1", "Ping: Error"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        LogCapture log;
        PingTime ping;
        ping.SetIP(c.address);
        ping.SetTime(123);
        PingThread(&ping);
        EXPECT_TRUE(ping.GetIsDone());
        EXPECT_EQ(ping.GetTime(), -1);
        EXPECT_TRUE(log.Contains(c.report));
    }

    // A real ping on the worker thread: answered where ICMP sockets are allowed, refused
    // where they are not; either way it ends within its one-second wait.
    PingTime ping;
    ping.SetIP("127.0.0.1");
    Thread worker;
    ASSERT_EQ(worker.Start(&PingThread, &ping), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ping.GetIsDone() && std::chrono::steady_clock::now() < deadline)
        Thread::SleepSeconds(0.005);
    worker.RequestStopAndJoin();
    EXPECT_TRUE(ping.GetIsDone());
    EXPECT_GE(ping.GetTime(), -1);
    EXPECT_LT(ping.GetTime(), 1000);
}
} // namespace
