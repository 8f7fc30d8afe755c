#pragma once
// What every networking class shares: delivering network events to scripts, the machine's
// own IPv4 addresses, the test for a public address and the ping of a remote address on a
// worker thread.
#include <string>

#include "External/NetworkKit/HostNetwork.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Mutex.h"

class MessageIdentifier;
struct Vector3f;
struct Quaternionf;

// Values from the wire are used only when every component is a finite number.
bool IsFinite(const Vector3f& value);
bool IsFinite(const Quaternionf& value);

// Sends a message to every active game object, without data or with a 32-bit integer
// (type "int"), e.g. a connection error code.
void SendNetworkMessageToAll(const MessageIdentifier& message);
void SendNetworkMessageToAll(const MessageIdentifier& message, int value);

enum
{
    kMaximumIPs = 10,
    kIPSlotLength = 16
};
// Fills the 10 slots (zeroed first) with the dotted text of every interface address that is
// up and IPv4, in interface order; a "127.0.0.1" slot is reused by the next address.
// Returns the number of slots used.
int GetIPs(char ips[kMaximumIPs][kIPSlotLength]);
// True when some interface that is up has an IPv4 address that IsPublicIPv4Address accepts.
bool CheckForPublicAddress();
// hostOrderAddress lies outside 10.0.0.1-10.255.255.254, 169.254.0.1-169.254.255.254,
// 172.16.0.1-172.31.255.254 and 192.168.0.1-192.168.255.254, and is not 127.0.0.1.
bool IsPublicIPv4Address(UInt32 hostOrderAddress);

// The address of the interface the system would use towards the internet, found by
// aiming a UDP socket (nothing is sent) at a routable address (a setting); "0.0.0.0" when
// there is none.
std::string GetLocalIP();

// Resolves a default service host (a setting; empty means none) into an address word in
// network order; false, word untouched, when there is none or it does not resolve.
bool ResolveServiceHost(const std::string& host, UInt32& binaryAddress);

// The state of one ping, shared between the script object that asked for it (main thread)
// and the ping worker; each accessor holds the lock around one field.
class PingTime
{
public:
    void SetIP(const std::string& ip);
    std::string GetIP() const;
    void SetTime(int milliseconds);
    // Round trip in milliseconds; -1 while pending and after a failed ping.
    int GetTime() const;
    void SetIsDone(bool done);
    // Set once the ping has ended, answered or not.
    bool GetIsDone() const;

private:
    mutable RecursiveMutex m_Mutex;
    int m_Time = -1;
    bool m_Done = false;
    std::string m_IP;
};

// The worker body (a Thread function over a PingTime): one ICMP echo to the record's
// address, answered within a second or given up. Every way it ends marks the record done,
// with time -1 unless an answer came.
void* PingThread(void* pingTime);

