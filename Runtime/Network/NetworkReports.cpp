/*
 * Limits how many log lines a remote sender can cause. A scope object names the current sender;
 * within it ReportNetworkLine prints a new text, counts a repeat, or counts an overflow once the
 * sender's share of the window is used up. The per-frame flush later turns those counts into
 * single summary lines and drops senders with nothing left to track. All of this works on one
 * state object without a lock.
 */
#include "Runtime/Network/NetworkReports.h"

#include <map>
#include <string>
#include <utility>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"

namespace
{
// One text already printed for a sender: when it was printed, how many repeats followed, and the
// file and mode its summary line will reuse.
struct HeldLine
{
    double since = 0.0;
    int held = 0;
    std::string file;
    int mode = 0;
};

struct SenderReports
{
    double windowStart = 0.0;
    int linesInWindow = 0;
    // Lines beyond the sender's share of the window, whatever their text.
    int overflow = 0;
    std::string overflowText;
    std::string overflowFile;
    int overflowMode = 0;
    std::map<std::string, HeldLine> lines;
};

struct ReportState
{
    bool inScope = false;
    SystemAddress sender;
    std::map<SystemAddress, SenderReports> senders;
};

ReportState& State()
{
    static ReportState state;
    return state;
}

// Goes straight to the log, so a summary is never counted against a sender itself. No context
// object is kept with held lines, hence the null.
void Emit(const std::string& text, const std::string& file, int mode)
{
    ReportLogEntry(text.c_str(), 0, file.c_str(), 0, mode, nullptr);
}

void ReportHeld(const SystemAddress& sender, const std::string& text, const HeldLine& line)
{
    Emit(FormatToString("%d more network reports like this were caused by %s: %s", line.held,
                        sender.ToString(true).c_str(), text.c_str()),
         line.file, line.mode);
}

void ReportOverflow(const SystemAddress& sender, SenderReports& reports)
{
    if (reports.overflow > 0)
        Emit(FormatToString("%d more network reports were caused by %s, the last: %s", reports.overflow,
                            sender.ToString(true).c_str(), reports.overflowText.c_str()),
             reports.overflowFile, reports.overflowMode);
    reports.overflow = 0;
}

// Reports and forgets what has been held for a whole window (everything when all is set).
void Flush(double now, bool all)
{
    auto& senders = State().senders;
    for (auto s = senders.begin(); s != senders.end();)
    {
        SenderReports& reports = s->second;
        for (auto l = reports.lines.begin(); l != reports.lines.end();)
        {
            // A text ages from its own first report, not from the sender's window: printed at
            // second 3 of a window that began at 0, it is held until 13, although the window rolls
            // over at 10.
            if (!all && now - l->second.since < kNetworkReportWindowSeconds)
            {
                ++l;
                continue;
            }
            if (l->second.held > 0)
                ReportHeld(s->first, l->first, l->second);
            l = reports.lines.erase(l);
        }
        if (all || now - reports.windowStart >= kNetworkReportWindowSeconds)
        {
            ReportOverflow(s->first, reports);
            reports.linesInWindow = 0;
            reports.windowStart = now;
        }
        // A sender is dropped when nothing is left to count, which keeps the map from growing with
        // every address ever seen.
        if (reports.lines.empty() && reports.linesInWindow == 0 && reports.overflow == 0)
            s = senders.erase(s);
        else
            ++s;
    }
}
} // namespace

// The initializers save the outer state before the body overwrites it, so scopes can nest. They
// must end in reverse order.
NetworkSenderScope::NetworkSenderScope(const SystemAddress& sender)
    : m_Outer(State().inScope), m_Previous(State().sender)
{
    State().inScope = true;
    State().sender = sender;
}

NetworkSenderScope::~NetworkSenderScope()
{
    State().inScope = m_Outer;
    State().sender = m_Previous;
}

void ReportNetworkLine(const char* text, const char* file, int mode, Object* context)
{
    ReportState& state = State();
    if (!state.inScope)
    {
        ReportLogEntry(text, 0, file, 0, mode, context);
        return;
    }
    const double now = GetRealtimeSinceStartup();
    auto created = state.senders.try_emplace(state.sender);
    SenderReports& reports = created.first->second;
    if (created.second)
        reports.windowStart = now;
    // Repeats are caught before the share is checked, so they use up none of the sender's lines.
    auto line = reports.lines.find(text);
    if (line != reports.lines.end())
    {
        line->second.held++;
        return;
    }
    if (now - reports.windowStart >= kNetworkReportWindowSeconds)
    {
        ReportOverflow(state.sender, reports);
        reports.linesInWindow = 0;
        reports.windowStart = now;
    }
    // With a share of 16, twenty different texts in one window print 16 lines and leave overflow
    // at 4, with the twentieth as the quoted text.
    if (reports.linesInWindow >= kNetworkReportLinesPerSender)
    {
        reports.overflow++;
        reports.overflowText = text;
        reports.overflowFile = file;
        reports.overflowMode = mode;
        return;
    }
    reports.linesInWindow++;
    HeldLine& held = reports.lines[text];
    held.since = now;
    held.file = file;
    held.mode = mode;
    ReportLogEntry(text, 0, file, 0, mode, context);
}

void FlushNetworkReports()
{
    if (!State().senders.empty())
        Flush(GetRealtimeSinceStartup(), false);
}

void ResetNetworkReports()
{
    Flush(GetRealtimeSinceStartup(), true);
    State().senders.clear();
}
