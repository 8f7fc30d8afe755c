#pragma once
// Reports caused by what other machines send are counted against the sender: a peer that
// floods a server with damaged or unwanted messages must not flood its log as well. While
// the manager handles a received message (a NetworkSenderScope is alive), every network
// report goes through here: the first of each text from that sender is reported, repeats of
// it within the window are only counted, and a sender gets a limited number of distinct
// lines per window; what was held back is reported once the window has passed, as one line
// with its count. Reports made outside a scope (a script's own calls) pass straight on.
// Main thread only.
#include "External/NetworkKit/NetworkTypes.h"

class Object;

class NetworkSenderScope
{
public:
    explicit NetworkSenderScope(const SystemAddress& sender);
    ~NetworkSenderScope();
    NetworkSenderScope(const NetworkSenderScope&) = delete;
    NetworkSenderScope& operator=(const NetworkSenderScope&) = delete;

private:
    bool m_Outer;
    SystemAddress m_Previous;
};

// A report of the network code (source file tag, mode as for ReportLogEntry).
void ReportNetworkLine(const char* text, const char* file, int mode, Object* context);

// Reports what was held back for windows that have passed; the manager calls it every frame.
void FlushNetworkReports();
// Forgets every sender (held-back counts are reported first).
void ResetNetworkReports();

inline constexpr double kNetworkReportWindowSeconds = 10.0;
inline constexpr int kNetworkReportLinesPerSender = 16;
