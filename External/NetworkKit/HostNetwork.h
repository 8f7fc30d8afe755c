#pragma once
// The machine's own side of the network for the engine's utilities: its IPv4 interface
// addresses, the address it would send from towards a destination, and one ICMP echo. Each
// failure names the step that failed and keeps the system's error number for the caller to
// report.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

struct InterfaceAddress
{
    std::string interfaceName;
    // Network byte order, as in sockaddr_in.
    UInt32 binaryAddress = 0;
    // Empty when the address could not be turned into text.
    std::string dotted;
};

// Every interface that is up and has an IPv4 address, in the system's order. False, with
// *error set, when the list cannot be read.
bool ListInterfaceAddresses(std::vector<InterfaceAddress>& addresses, int* error);

enum LocalAddressStep
{
    kLocalAddressFound,
    kLocalAddressSocketFailed,
    kLocalAddressConnectFailed,
    kLocalAddressNameFailed,
};
// The local address (dotted) the system would use to send towards destination (dotted
// IPv4) and port, found by aiming a UDP socket at it: nothing is sent.
LocalAddressStep FindLocalAddressTowards(const char* destination, UInt16 port, std::string& local, int* error);

enum EchoStep
{
    kEchoAnswered,
    kEchoSocketFailed,
    kEchoOptionsFailed,
    kEchoConnectFailed,
    kEchoSendFailed,
    // The receive failed or timed out.
    kEchoNoAnswer,
    // The receive returned nothing.
    kEchoEmptyAnswer,
};
struct EchoResult
{
    EchoStep step = kEchoSocketFailed;
    int error = 0;
    // Milliseconds of the kit clock from the send to the answer (only when answered).
    int roundTrip = -1;
    // Closing the socket failed (its error number in closeError).
    bool closeFailed = false;
    int closeError = 0;
};
// One ICMP echo request of 64 bytes ("X" filled, checksummed) to the dotted IPv4 address
// over a datagram ICMP socket, waiting up to timeoutSeconds for the answer, whose content is
// not inspected.
EchoResult SendEchoRequest(const char* dotted, int timeoutSeconds);

// The ones'-complement checksum of the Internet protocols over byteCount bytes.
UInt16 ComputeICMPChecksum(const void* data, int byteCount);
