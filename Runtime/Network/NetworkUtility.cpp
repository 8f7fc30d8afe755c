#include "Runtime/Network/NetworkUtility.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "External/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The system error printer: the text and the system's description of errno.
void PrintSystemError(const char* text)
{
    const int error = errno;
    ConsolePrintf("%s: %s\n", text, strerror(error));
}

std::mutex gProbeMutex;
std::string gProbeAddress = "198.51.100.1";

bool IsUpIPv4(const ifaddrs* entry)
{
    return entry->ifa_addr != nullptr && (entry->ifa_flags & IFF_UP) != 0 && entry->ifa_addr->sa_family == AF_INET;
}

constexpr UInt32 Dotted(UInt32 a, UInt32 b, UInt32 c, UInt32 d)
{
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
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        PrintSystemError("Error getting interface addresses");
        return 0;
    }
    int count = 0;
    for (ifaddrs* entry = list; entry != nullptr && count < kMaximumIPs; entry = entry->ifa_next)
    {
        if (!IsUpIPv4(entry))
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (inet_ntop(AF_INET, &address, ips[count], kIPSlotLength) == nullptr)
        {
            ConsolePrintf("%s: inet_ntop failed!\n", entry->ifa_name);
            continue;
        }
        if (strcmp(ips[count], "127.0.0.1") != 0)
            count++;
    }
    freeifaddrs(list);
    return count;
}

bool IsPublicIPv4Address(UInt32 a)
{
    const bool privateOrLocal = (a >= Dotted(10, 0, 0, 1) && a <= Dotted(10, 255, 255, 254)) ||
                                (a >= Dotted(169, 254, 0, 1) && a <= Dotted(169, 254, 255, 254)) ||
                                (a >= Dotted(172, 16, 0, 1) && a <= Dotted(172, 31, 255, 254)) ||
                                (a >= Dotted(192, 168, 0, 1) && a <= Dotted(192, 168, 255, 254)) ||
                                a == Dotted(127, 0, 0, 1);
    return !privateOrLocal;
}

bool CheckForPublicAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        PrintSystemError("Error getting interface addresses");
        return false;
    }
    bool found = false;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next)
        if (IsUpIPv4(entry))
            found = IsPublicIPv4Address(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
    freeifaddrs(list);
    return found;
}

void SetLocalIPProbeAddress(const std::string& dotted)
{
    std::lock_guard<std::mutex> lock(gProbeMutex);
    gProbeAddress = dotted;
}

std::string GetLocalIPProbeAddress()
{
    std::lock_guard<std::mutex> lock(gProbeMutex);
    return gProbeAddress;
}

std::string GetLocalIP()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        PrintSystemError("GetLocalIP: Error setting socket");
        return "0.0.0.0";
    }
    sockaddr_in probe;
    memset(&probe, 0, sizeof(probe));
    probe.sin_family = AF_INET;
    probe.sin_port = htons(80);
    std::string result = "0.0.0.0";
    if (inet_pton(AF_INET, GetLocalIPProbeAddress().c_str(), &probe.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof(probe)) != 0)
    {
        PrintSystemError("GetLocalIP: Error during connect");
    }
    else
    {
        sockaddr_in local;
        socklen_t length = sizeof(local);
        char text[INET_ADDRSTRLEN];
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)) == nullptr)
            PrintSystemError("GetLocalIP: Error using getsockname");
        else
            result = text;
    }
    close(fd);
    return result;
}

void PingTime::SetIP(const std::string& ip)
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    m_IP = ip;
}

std::string PingTime::GetIP() const
{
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

UInt16 ComputeICMPChecksum(const void* data, int byteCount)
{
    const UInt8* bytes = static_cast<const UInt8*>(data);
    UInt32 sum = 0;
    int i = 0;
    for (; i + 1 < byteCount; i += 2)
    {
        UInt16 word;
        memcpy(&word, bytes + i, 2);
        sum += word;
    }
    if (i < byteCount)
    {
        UInt16 word = 0;
        memcpy(&word, bytes + i, 1);
        sum += word;
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return (UInt16)~sum;
}

namespace
{
// Ends a ping: the time, then done, each under the lock.
void FinishPing(PingTime& ping, int time)
{
    ping.SetTime(time);
    ping.SetIsDone(true);
}

void ClosePingSocket(int fd)
{
    if (close(fd) != 0)
        PrintSystemError("Ping: Error closing socket");
}
} // namespace

// Every path ends with the record done: a script polling it must not wait forever for a
// ping that failed before it began.
void* PingThread(void* data)
{
    PingTime& ping = *static_cast<PingTime*>(data);
    ping.SetTime(-1);
    ping.SetIsDone(false);
    const std::string ip = ping.GetIP();
    if (ip.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        FinishPing(ping, -1);
        return nullptr;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
    {
        PrintSystemError("Ping: Error creating socket");
        FinishPing(ping, -1);
        return nullptr;
    }
    timeval timeout;
    timeout.tv_sec = 1;
    timeout.tv_usec = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
    {
        PrintSystemError("Ping: Error setting socket options");
        ClosePingSocket(fd);
        FinishPing(ping, -1);
        return nullptr;
    }
    sockaddr_in target;
    memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    if (inet_pton(AF_INET, ip.c_str(), &target.sin_addr) != 1)
        errno = EINVAL;
    if (target.sin_addr.s_addr == 0 || connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
    {
        PrintSystemError("Ping: Error during connect");
        ClosePingSocket(fd);
        FinishPing(ping, -1);
        return nullptr;
    }
    UInt8 request[64];
    memset(request, 0, sizeof(request));
    request[0] = 8; // echo request
    memset(request + 8, 'X', 55);
    const UInt16 checksum = ComputeICMPChecksum(request, sizeof(request));
    memcpy(request + 2, &checksum, 2);
    const NetworkTime start = GetNetworkTime();
    if (send(fd, request, sizeof(request), 0) != (ssize_t)sizeof(request))
    {
        PrintSystemError("Ping: Error sending ICMP packet");
        ClosePingSocket(fd);
        FinishPing(ping, -1);
        return nullptr;
    }
    UInt8 reply[64];
    const ssize_t received = recv(fd, reply, sizeof(reply), 0);
    int time = -1;
    if (received < 0)
        PrintSystemError("Ping: Error receiving ICMP packet response. Possibly a timeout.");
    else if (received == 0)
        ConsolePrintf("Ping: Nothing to receive");
    else
        time = (int)(GetNetworkTime() - start);
    ClosePingSocket(fd);
    FinishPing(ping, time);
    return nullptr;
}

bool ResolveServiceHost(const std::string& host, UInt32& binaryAddress)
{
    std::string dotted;
    SystemAddress resolved;
    if (host.empty() || !LookupHostName(host.c_str(), dotted) || !resolved.SetBinaryAddress(dotted.c_str()))
        return false;
    binaryAddress = resolved.binaryAddress;
    return true;
}
