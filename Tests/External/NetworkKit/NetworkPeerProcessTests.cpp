#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "Tests/External/NetworkKit/PeerTestHelpers.h"

extern char** environ;

// Two processes, whose kit clocks count from origins of their own and so disagree as two
// machines' do: a remote procedure keeps its exact bits both ways, and its time stamp
// arrives on the receiver's clock (within the time it travelled and waited to be handled,
// which a loaded machine stretches).
namespace
{
constexpr UInt8 kVerdict = ID_USER_PACKET_ENUM + 30;
constexpr UInt32 kProbeBits = 0x15A5;
constexpr int kProbeWidth = 13;
constexpr SInt32 kClockTolerance = 500;

struct StampCheck
{
    int calls = 0;
    bool bitsKept = false;
    SInt32 skewFromNow = 0;
};

// Checks the last call of that name the peer took, as it arrived.
StampCheck CheckStamp(const LoopbackPeer& peer, const char* name)
{
    StampCheck check;
    for (const ReceivedCall& c : peer.calls)
    {
        if (c.name != name)
            continue;
        check.calls++;
        BitStream in(c.parameters.data(), (UInt32)c.parameters.size(), false);
        UInt32 value = 0;
        check.bitsKept = c.bits == kProbeWidth && in.ReadUInt(value, kProbeWidth) && value == kProbeBits;
        check.skewFromNow = (SInt32)(c.timestamp - GetNetworkTime());
    }
    return check;
}

bool SendProbe(NetworkPeer& peer, const char* name, const SystemAddress& to)
{
    BitStream bits;
    bits.WriteUInt(kProbeBits, kProbeWidth);
    const NetworkTime now = GetNetworkTime();
    return peer.RPC(name, &bits, kPriorityHigh, kReliableOrdered, 0, to, false, &now);
}

// The child: connects to the parent's port on its skewed clock, calls "Probe", checks the
// parent's "Reply" and sends its verdict.
TEST(NetworkPeerChildProcess, SkewedClockSide)
{
    const char* port = getenv("ZORVA_NETKIT_PARENT_PORT");
    if (port == nullptr)
        GTEST_SKIP() << "runs only as the child of the two-process test";
    LoopbackPeer child;
    ASSERT_TRUE(child.Start());
    ASSERT_TRUE(child.peer.Connect("127.0.0.1", (UInt16)atoi(port), "", 0));
    ASSERT_TRUE(PumpUntil({&child}, [&] { return child.Find(ID_CONNECTION_REQUEST_ACCEPTED) != nullptr; }, 10.0));
    const SystemAddress parent = child.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    // Both sides measure each other's clock in the first half second.
    PumpFor({&child}, 0.6);
    ASSERT_TRUE(SendProbe(child.peer, "Probe", parent));
    ASSERT_TRUE(PumpUntil({&child}, [&] { return child.CountCalls("Reply") == 1; }, 10.0));
    const StampCheck reply = CheckStamp(child, "Reply");
    const UInt8 verdict[2] = {kVerdict, (UInt8)(reply.bitsKept && std::abs(reply.skewFromNow) < kClockTolerance)};
    child.peer.Send(verdict, 2, kPriorityHigh, kReliableOrdered, 0, parent, false);
    PumpUntil({&child}, [&] { return child.Find(ID_DISCONNECTION_NOTIFICATION) != nullptr; }, 10.0);
}

TEST(NetworkPeerTwoProcesses, RemoteProcedureKeepsBitsAndTimeStampUnderASkewedClock)
{
    LoopbackPeer parent;
    ASSERT_TRUE(parent.Start());

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; e++)
        environment.push_back(*e);
    environment.push_back("ZORVA_NETKIT_PARENT_PORT=" + std::to_string(parent.address.port));
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=NetworkPeerChildProcess.SkewedClockSide";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);

    const bool probed = PumpUntil({&parent}, [&] { return parent.CountCalls("Probe") == 1; }, 30.0);
    const StampCheck probe = CheckStamp(parent, "Probe");
    if (probed)
    {
        const SystemAddress from = parent.Find(ID_NEW_INCOMING_CONNECTION)->from;
        EXPECT_TRUE(probe.bitsKept);
        EXPECT_LT(std::abs(probe.skewFromNow), kClockTolerance);
        ASSERT_TRUE(SendProbe(parent.peer, "Reply", from));
        ASSERT_TRUE(PumpUntil({&parent}, [&] { return parent.Find(kVerdict) != nullptr; }, 10.0));
        EXPECT_EQ(parent.Find(kVerdict)->data[1], 1) << "the child saw the reply's bits or time stamp changed";
        parent.peer.CloseConnection(from, true);
        PumpFor({&parent}, 0.05);
    }
    int status = 0;
    for (int i = 0; i < 2000 && waitpid(child, &status, WNOHANG) == 0; i++)
        usleep(10000);
    if (waitpid(child, &status, WNOHANG) == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the child process did not end";
    }
    ASSERT_TRUE(probed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
} // namespace
