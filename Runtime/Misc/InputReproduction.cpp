/*
 * Reads and writes the plain-text pieces of the input log: the time record, typed text kept on one
 * line, and the marks around a frame. A reader takes its tokens in exactly the order the writer
 * puts them, so the two must change together. Time values go from the stream into a local record
 * and reach the time manager only once the whole record has parsed. At the end of a replayed
 * frame, the closing token and the stream's state decide whether replay goes on.
 */
#include "Runtime/Misc/InputReproduction.h"

#include <istream>
#include <ostream>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

void WriteReproductionTimeRecord(std::ostream& out, const ReproductionTimeValues& v)
{
    out << "Time" << std::endl;
    out << v.time << " " << v.lastTime << " " << v.deltaTime << " " << v.smoothDeltaTime << " " << v.invDeltaTime
        << " " << v.realtime << std::endl;
}

bool ReadReproductionTimeRecord(std::istream& in, ReproductionTimeValues& values)
{
    std::string token;
    in >> token;
    if (token != "Time")
    {
        ReportLogEntry("Error reading reproduce log", 0, "Runtime/Input/TimeManager", 287, kLogError);
        return false;
    }
    ReproductionTimeValues read;
    in >> read.time >> read.lastTime >> read.deltaTime >> read.smoothDeltaTime >> read.invDeltaTime >> read.realtime;
    // One check covers all six numbers: once an extraction fails, the stream stays failed and the
    // later ones read nothing.
    if (!in)
        return false;
    values = read;
    return true;
}

void WriteReproductionTime(std::ostream& out, const TimeManager& time)
{
    const TimeManager::TimeHolder& d = time.GetDynamicTimeState();
    // Filled by position, so the order must match the fields of ReproductionTimeValues.
    const ReproductionTimeValues values = {d.m_CurFrameTime,    d.m_LastFrameTime, d.m_DeltaTime,
                                           d.m_SmoothDeltaTime, d.m_InvDeltaTime,  time.GetRecordedRealtime()};
    WriteReproductionTimeRecord(out, values);
}

bool ReadReproductionTime(std::istream& in, TimeManager& time)
{
    ReproductionTimeValues values;
    if (!ReadReproductionTimeRecord(in, values))
        return false;
    TimeManager::TimeHolder d;
    d.m_CurFrameTime = values.time;
    d.m_LastFrameTime = values.lastTime;
    d.m_DeltaTime = values.deltaTime;
    d.m_SmoothDeltaTime = values.smoothDeltaTime;
    d.m_InvDeltaTime = values.invDeltaTime;
    time.SetReplayedFrameTime(d, values.realtime);
    return true;
}

std::string EscapeReproductionText(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text)
    {
        // The backslash needs its own escape, or a typed backslash followed by n would read back
        // as a line break.
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

bool UnescapeReproductionText(const std::string& escaped, std::string& text)
{
    text.clear();
    for (size_t i = 0; i < escaped.size(); i++)
    {
        const char c = escaped[i];
        if (c != '\\')
        {
            text += c;
            continue;
        }
        // Moves on to the character after the backslash; a text that ends in a lone backslash is
        // malformed.
        if (++i == escaped.size())
            return false;
        if (escaped[i] == '\\')
            text += '\\';
        else if (escaped[i] == 'n')
            text += '\n';
        else
            return false;
    }
    return true;
}

void BeginRecordedReproductionFrame(std::ostream& out)
{
    out << std::endl;
}

void EndRecordedReproductionFrame(std::ostream& out)
{
    // No white space follows the token. Reading the last one therefore runs into the end of the
    // stream, which is how replay recognises kReplayEnded.
    out << "EndOfFrame";
    out.flush();
}

namespace
{
void ReportReplayError(SInt64 replayPosition)
{
    ReportLogEntryString(FormatToString("Error reading reproduce log. character %d", (int)replayPosition), 0,
                         "Runtime/Misc/Player", 0, kLogError);
}
} // namespace

ReplayFrameResult EndReplayedReproductionFrame(std::istream& in, SInt64 replayPosition, bool recordsRead)
{
    if (!recordsRead || !in)
    {
        ReportReplayError(replayPosition);
        return kReplayDamaged;
    }
    std::string token;
    in >> token;
    if (!in)
    {
        // The log breaks off before the frame's end.
        ReportReplayError(replayPosition);
        return kReplayDamaged;
    }
    // A wrong token is reported but does not stop replay.
    if (token != "EndOfFrame")
        ReportReplayError(replayPosition);
    return in.eof() ? kReplayEnded : kReplayGoesOn;
}
