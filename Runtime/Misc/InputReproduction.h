#pragma once
// Parts of the input-reproduction log ("Reproduction.log") shared by its records and
// the frame step. The log is plain formatted stream text: numbers in the stream's default
// notation (6 significant digits), tokens separated by white space.
#include <iosfwd>
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

class TimeManager;

// The frame's dynamic time state as the "Time" record holds it.
struct ReproductionTimeValues
{
    double time;
    double lastTime;
    float deltaTime;
    float smoothDeltaTime;
    float invDeltaTime;
    double realtime;
};

void WriteReproductionTimeRecord(std::ostream& out, const ReproductionTimeValues& values);
// Answers false when the record is missing or damaged; values is then unchanged.
bool ReadReproductionTimeRecord(std::istream& in, ReproductionTimeValues& values);

// The time manager's "Time" record, written right after its update and read in its place
// when replaying. The reader replaces the frame's dynamic (and active) time state and the
// recorded realtime; it answers false, changing nothing, for a missing or damaged record.
void WriteReproductionTime(std::ostream& out, const TimeManager& time);
bool ReadReproductionTime(std::istream& in, TimeManager& time);

// The typed text is stored on one line: backslash and line break are escaped.
std::string EscapeReproductionText(const std::string& text);
// False for a malformed escape.
bool UnescapeReproductionText(const std::string& escaped, std::string& text);

// Record side of a frame: a line break before the records, "EndOfFrame" after them.
void BeginRecordedReproductionFrame(std::ostream& out);
void EndRecordedReproductionFrame(std::ostream& out);

enum ReplayFrameResult
{
    kReplayGoesOn,
    kReplayEnded,   // the log has been read to its end
    kReplayDamaged, // a record could not be read; reported, replay must stop
};
// Replay side: reads the frame's closing token. replayPosition is the read position at
// the start of the frame's input record, recordsRead whether every record of the frame
// was read. A log whose stream has failed cannot be read any further, so replay stops
// there instead of reporting every later frame.
ReplayFrameResult EndReplayedReproductionFrame(std::istream& in, SInt64 replayPosition, bool recordsRead);
