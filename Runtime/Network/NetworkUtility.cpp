/*
 * Helpers shared by the networking code: number checks, message delivery to game objects, queries
 * about the machine's own IPv4 addresses, host lookup and a ping worker. The address queries print
 * a system error and fall back to an empty or default result when the system call fails.
 * PingThread runs on a worker and hands its result over through a PingTime record, whose accessors
 * lock each field separately, so the order of its writes matters.
 */
#include "Runtime/Network/NetworkUtility.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>

#include "External/NetworkKit/HostNetwork.h"
#include "External/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The system error printer: the text and the system's description of the error number.
void PrintSystemError(const char* text, int error)
{
    // The error number is passed in rather than read from errno, which later calls may have
    // overwritten by now.
    ConsolePrintf("%s: %s\n", text, strerror(error));
}

// Any routable IPv4 address: the interface the system would use towards it is the one
// towards the internet. Nothing is sent to it.
const char* const kLocalIPProbeAddress = "198.51.100.1";

constexpr UInt32 Dotted(UInt32 a, UInt32 b, UInt32 c, UInt32 d)
{
    // The first octet lands in the top byte, so comparing two words orders them like their octets
    // from left to right: 10, 0, 0, 1 becomes 0x0A000001.
    return (a << 24) | (b << 16) | (c << 8) | d;
}
} // namespace

bool IsFinite(const Vector3f& value)
{
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
}

bool IsFinite(const Quaternionf& value)
{
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) && std::isfinite(value.w);
}

void SendNetworkMessageToAll(const MessageIdentifier& message)
{
    SendMessageToActiveGameObjects(message, MessagePayload::Empty());
}

void SendNetworkMessageToAll(const MessageIdentifier& message, int value)
{
    SendMessageToActiveGameObjects(message, MessagePayload::FromInt(value));
}

int GetIPs(char ips[kMaximumIPs][kIPSlotLength])
{
    memset(ips, 0, kMaximumIPs * kIPSlotLength);
    std::vector<InterfaceAddress> addresses;
    int error = 0;
    if (!ListInterfaceAddresses(addresses, &error))
    {
        PrintSystemError("Error getting interface addresses", error);
        return 0;
    }
    int count = 0;
    for (const InterfaceAddress& address : addresses)
    {
        if (count >= kMaximumIPs)
            break;
        // The longest dotted address has 15 characters, which with its terminator fills a slot of
        // 16 exactly. Longer or empty text is skipped without using up a slot.
        if (address.dotted.empty() || address.dotted.size() >= kIPSlotLength)
        {
            ConsolePrintf("%s: inet_ntop failed!\n", address.interfaceName.c_str());
            continue;
        }
        memcpy(ips[count], address.dotted.c_str(), address.dotted.size() + 1);
        // Loopback is written but not counted, so the next address overwrites it. If it comes
        // last, its text stays in the slot just past the returned count.
        if (address.dotted != "127.0.0.1")
            count++;
    }
    return count;
}

bool IsPublicIPv4Address(UInt32 a)
{
    // Takes the word in host order. For example, an address starting with octets 172 and 20 is
    // 0xAC14 followed by its lower half, which lies between 0xAC100001 and 0xAC1FFFFE, so the
    // result is false.
    const bool privateOrLocal = (a >= Dotted(10, 0, 0, 1) && a <= Dotted(10, 255, 255, 254)) ||
                                (a >= Dotted(169, 254, 0, 1) && a <= Dotted(169, 254, 255, 254)) ||
                                (a >= Dotted(172, 16, 0, 1) && a <= Dotted(172, 31, 255, 254)) ||
                                (a >= Dotted(192, 168, 0, 1) && a <= Dotted(192, 168, 255, 254)) ||
                                a == Dotted(127, 0, 0, 1);
    return !privateOrLocal;
}

bool CheckForPublicAddress()
{
    std::vector<InterfaceAddress> addresses;
    int error = 0;
    if (!ListInterfaceAddresses(addresses, &error))
    {
        PrintSystemError("Error getting interface addresses", error);
        return false;
    }
    // The interface list holds words in network order, while the range test compares them in host
    // order. One public address is enough.
    for (const InterfaceAddress& address : addresses)
        if (IsPublicIPv4Address(ntohl(address.binaryAddress)))
            return true;
    return false;
}

std::string GetLocalIP()
{
    std::string local;
    int error = 0;
    // Each failing step prints its own message and then leaves the switch for the fallback text.
    switch (FindLocalAddressTowards(kLocalIPProbeAddress, 80, local, &error))
    {
    case kLocalAddressFound:
        return local;
    case kLocalAddressSocketFailed:
        PrintSystemError("GetLocalIP: Error setting socket", error);
        break;
    case kLocalAddressConnectFailed:
        PrintSystemError("GetLocalIP: Error during connect", error);
        break;
    case kLocalAddressNameFailed:
        PrintSystemError("GetLocalIP: Error using getsockname", error);
        break;
    }
    return "0.0.0.0";
}

void PingTime::SetIP(const std::string& ip)
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    m_IP = ip;
}

std::string PingTime::GetIP() const
{
    // Returns a copy made under the lock, so the caller's text is unaffected by a later SetIP.
    RecursiveMutex::AutoLock lock(m_Mutex);
    return m_IP;
}

void PingTime::SetTime(int milliseconds)
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    m_Time = milliseconds;
}

int PingTime::GetTime() const
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    return m_Time;
}

void PingTime::SetIsDone(bool done)
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    m_Done = done;
}

bool PingTime::GetIsDone() const
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    return m_Done;
}

// Every path ends with the record done: a script polling it must not wait forever for a
// ping that failed before it began.
void* PingThread(void* data)
{
    PingTime& ping = *static_cast<PingTime*>(data);
    // Clears the result of an earlier run, so a record can be used for another ping. The record
    // must outlive this thread.
    ping.SetTime(-1);
    ping.SetIsDone(false);
    const std::string ip = ping.GetIP();
    if (ip.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        ping.SetIsDone(true);
        return nullptr;
    }
    const EchoResult echo = SendEchoRequest(ip.c_str(), 1);
    switch (echo.step)
    {
    case kEchoSocketFailed: PrintSystemError("Ping: Error creating socket", echo.error); break;
    case kEchoOptionsFailed: PrintSystemError("Ping: Error setting socket options", echo.error); break;
    case kEchoConnectFailed: PrintSystemError("Ping: Error during connect", echo.error); break;
    case kEchoSendFailed: PrintSystemError("Ping: Error sending ICMP packet", echo.error); break;
    case kEchoNoAnswer:
        PrintSystemError("Ping: Error receiving ICMP packet response. Possibly a timeout.", echo.error);
        break;
    case kEchoEmptyAnswer: ConsolePrintf("Ping: Nothing to receive"); break;
    case kEchoAnswered: break;
    }
    // Closing is reported apart from the echo itself: an answered ping keeps its round trip even
    // if the close fails.
    if (echo.closeFailed)
        PrintSystemError("Ping: Error closing socket", echo.closeError);
    // The time is written before the done flag. Since each has its own lock, a poller that sees
    // done could otherwise still read the -1 from the start.
    ping.SetTime(echo.step == kEchoAnswered ? echo.roundTrip : -1);
    ping.SetIsDone(true);
    return nullptr;
}

bool ResolveServiceHost(const std::string& host, UInt32& binaryAddress)
{
    std::string dotted;
    SystemAddress resolved;
    // The checks run left to right: an empty host is never looked up, and the lookup has to fill
    // the dotted text before it can be parsed. The local address takes the result, so a failure
    // leaves the caller's word alone.
    if (host.empty() || !LookupHostName(host.c_str(), dotted) || !resolved.SetBinaryAddress(dotted.c_str()))
        return false;
    binaryAddress = resolved.binaryAddress;
    return true;
}
