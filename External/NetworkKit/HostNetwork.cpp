/*
 * Wraps system socket calls for three independent jobs: listing IPv4 interface addresses, finding
 * the local address used towards a destination, and sending one ICMP echo. No state is kept
 * between calls, and each one releases the list or socket it opened before it returns. The errno
 * of a failed step is saved ahead of the close, which could overwrite it.
 */
#include "External/NetworkKit/HostNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "External/NetworkKit/NetworkTypes.h"

bool ListInterfaceAddresses(std::vector<InterfaceAddress>& addresses, int* error)
{
    addresses.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        if (error != nullptr)
            *error = errno;
        return false;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // An interface may be listed without an address, so the pointer is tested before its
        // family is read.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || entry->ifa_addr->sa_family != AF_INET)
            continue;
        InterfaceAddress address;
        address.interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
        const in_addr in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        address.binaryAddress = in.s_addr;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &in, text, sizeof(text)) != nullptr)
            address.dotted = text;
        addresses.push_back(address);
    }
    freeifaddrs(list);
    return true;
}

LocalAddressStep FindLocalAddressTowards(const char* destination, UInt16 port, std::string& local, int* error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        if (error != nullptr)
            *error = errno;
        return kLocalAddressSocketFailed;
    }
    sockaddr_in probe;
    memset(&probe, 0, sizeof(probe));
    probe.sin_family = AF_INET;
    probe.sin_port = htons(port);
    LocalAddressStep step = kLocalAddressFound;
    // inet_pton reports malformed text by returning 0 without setting errno, so EINVAL is filled
    // in for the report below.
    if (destination == nullptr || inet_pton(AF_INET, destination, &probe.sin_addr) != 1)
    {
        errno = EINVAL;
        step = kLocalAddressConnectFailed;
    }
    else if (connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof(probe)) != 0)
    {
        step = kLocalAddressConnectFailed;
    }
    else
    {
        // Connecting a datagram socket only makes the system choose a route and a local address,
        // which getsockname then reads; local is assigned only on success.
        sockaddr_in own;
        socklen_t length = sizeof(own);
        char text[INET_ADDRSTRLEN];
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
            inet_ntop(AF_INET, &own.sin_addr, text, sizeof(text)) == nullptr)
            step = kLocalAddressNameFailed;
        else
            local = text;
    }
    if (step != kLocalAddressFound && error != nullptr)
        *error = errno;
    close(fd);
    return step;
}

// Words are summed in host byte order; the ones'-complement sum comes out right on either kind of
// machine as long as the result is copied back the same way.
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
        // An odd last byte counts as the first byte of a word padded with zero.
        UInt16 word = 0;
        memcpy(&word, bytes + i, 1);
        sum += word;
    }
    // Carries are folded in twice, as the first fold can carry again: 0x2FFFF becomes 0x10001,
    // then 0x10002, whose low half 0x0002 gives 0xFFFD.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return (UInt16)~sum;
}

namespace
{
// Keeps a close failure apart from result.error, which holds the error of the step.
void CloseEchoSocket(int fd, EchoResult& result)
{
    if (close(fd) != 0)
    {
        result.closeFailed = true;
        result.closeError = errno;
    }
}
} // namespace

EchoResult SendEchoRequest(const char* dotted, int timeoutSeconds)
{
    EchoResult result;
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
    {
        result.step = kEchoSocketFailed;
        result.error = errno;
        return result;
    }
    timeval timeout;
    // Zero seconds turns the receive timeout off, so recv could then wait without end.
    timeout.tv_sec = timeoutSeconds;
    timeout.tv_usec = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
    {
        result.step = kEchoOptionsFailed;
        result.error = errno;
        CloseEchoSocket(fd, result);
        return result;
    }
    sockaddr_in target;
    memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    if (dotted == nullptr || inet_pton(AF_INET, dotted, &target.sin_addr) != 1)
        errno = EINVAL;
    // An address that did not parse is still zero from the memset, which skips connect and so
    // keeps EINVAL in errno.
    if (target.sin_addr.s_addr == 0 || connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
    {
        result.step = kEchoConnectFailed;
        result.error = errno;
        CloseEchoSocket(fd, result);
        return result;
    }
    UInt8 request[64];
    memset(request, 0, sizeof(request));
    request[0] = 8; // echo request
    // Bytes 8 to 62 are filled and byte 63 stays zero.
    memset(request + 8, 'X', 55);
    // Computed while the checksum field is still zero, as the protocol asks, then stored in bytes
    // 2 and 3.
    const UInt16 checksum = ComputeICMPChecksum(request, sizeof(request));
    memcpy(request + 2, &checksum, 2);
    const NetworkTime start = GetNetworkTime();
    if (send(fd, request, sizeof(request), 0) != (ssize_t)sizeof(request))
    {
        result.step = kEchoSendFailed;
        result.error = errno;
        CloseEchoSocket(fd, result);
        return result;
    }
    UInt8 reply[64];
    const ssize_t received = recv(fd, reply, sizeof(reply), 0);
    // A timeout also ends up here, with EAGAIN as the error.
    if (received < 0)
    {
        result.step = kEchoNoAnswer;
        result.error = errno;
    }
    else if (received == 0)
    {
        result.step = kEchoEmptyAnswer;
    }
    else
    {
        result.step = kEchoAnswered;
        result.roundTrip = (int)(GetNetworkTime() - start);
    }
    CloseEchoSocket(fd, result);
    return result;
}
