/*
 * Implements the kit clock, sleeping, the conversion of IPv4 addresses to and from text, and host
 * name lookup. Kit time is the system's monotonic clock plus a random offset that is fixed for the
 * process. Failed parsing leaves an address equal to UNASSIGNED_SYSTEM_ADDRESS, while a failed
 * lookup leaves an empty string.
 */
#include "External/NetworkKit/NetworkTypes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <random>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const SystemAddress UNASSIGNED_SYSTEM_ADDRESS = {0xFFFFFFFFu, 0xFFFF};

namespace
{
UInt64 MonotonicMilliseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (UInt64)ts.tv_sec * 1000u + (UInt64)ts.tv_nsec / 1000000u;
}

// This process's origin of kit time, drawn once.
UInt32 ProcessOrigin()
{
    // A local static is initialised once even with several threads calling, so the offset cannot
    // change between two readings.
    static const UInt32 origin = [] {
        std::random_device device;
        return (UInt32)device();
    }();
    return origin;
}
} // namespace

NetworkTime GetNetworkTime()
{
    // Both the cast and the sum wrap at 32 bits, which leaves unsigned differences intact.
    return (NetworkTime)MonotonicMilliseconds() + ProcessOrigin();
}

void NetworkSleep(UInt32 milliseconds)
{
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    // nanosleep writes the unslept rest back into ts, so a sleep interrupted by a signal resumes
    // instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

std::string SystemAddress::ToString(bool writePort) const
{
    in_addr in;
    in.s_addr = binaryAddress;
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &in, text, sizeof(text));
    if (!writePort)
        return text;
    char withPort[INET_ADDRSTRLEN + 8];
    snprintf(withPort, sizeof(withPort), "%s:%u", text, (unsigned)port);
    return withPort;
}

bool SystemAddress::SetBinaryAddress(const char* text)
{
    if (text == nullptr)
    {
        *this = UNASSIGNED_SYSTEM_ADDRESS;
        return false;
    }
    char host[INET_ADDRSTRLEN] = {0};
    const char* colon = strchr(text, ':');
    const size_t hostLength = colon != nullptr ? (size_t)(colon - text) : strlen(text);
    in_addr in;
    // The host part must leave room for the terminator in the zeroed buffer.
    if (hostLength == 0 || hostLength >= sizeof(host))
    {
        *this = UNASSIGNED_SYSTEM_ADDRESS;
        return false;
    }
    memcpy(host, text, hostLength);
    if (inet_pton(AF_INET, host, &in) != 1)
    {
        *this = UNASSIGNED_SYSTEM_ADDRESS;
        return false;
    }
    UInt16 newPort = port;
    if (colon != nullptr)
    {
        char* end = nullptr;
        errno = 0;
        const unsigned long value = strtoul(colon + 1, &end, 10);
        if (colon[1] == '\0' || *end != '\0' || errno != 0 || value > 0xFFFF)
        {
            *this = UNASSIGNED_SYSTEM_ADDRESS;
            return false;
        }
        newPort = (UInt16)value;
    }
    binaryAddress = in.s_addr;
    port = newPort;
    return true;
}

bool LookupHostName(const char* hostName, std::string& dotted)
{
    dotted.clear();
    if (hostName == nullptr || hostName[0] == '\0')
        return false;
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Restricting results to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    char text[INET_ADDRSTRLEN] = {0};
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr;
    freeaddrinfo(found);
    if (ok)
        dotted = text;
    return ok;
}
