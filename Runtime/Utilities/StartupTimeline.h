#pragma once
// Where start-up goes. With ZORVA_STARTUP_TIMES set (to anything but "0") the player writes a
// line to standard error at each stage of its start-up, up to the end of its first frame:
//   Start-up: <ms since the first mark> ms (+<ms since the mark before>) <stage> [clock <s>]
// where the clock is the monotonic system clock, so a launcher reading the same clock can add
// the time before the first mark (loading the program and its libraries). Work counted while
// starting (GPU programs made, say) is summed by kind and written with the last mark.
// Main thread only. Unset, a mark costs one flag test.
namespace StartupTimeline
{
bool IsEnabled();
// Writes the stage's line; nothing after Finish.
void Mark(const char* stage);
// The last stage: its line, then one line per kind of counted work.
void Finish(const char* stage);
bool IsFinished();
// Adds one piece of work of a kind (a string literal) and the seconds it took.
void AddWork(const char* kind, double seconds);
// Seconds of the monotonic system clock.
double Now();

// Times its own lifetime as one piece of work, while the timeline is on and not finished.
class ScopedWork
{
public:
    explicit ScopedWork(const char* kind) : m_Kind(kind), m_Start(IsEnabled() && !IsFinished() ? Now() : -1.0) {}
    ~ScopedWork()
    {
        if (m_Start >= 0.0)
            AddWork(m_Kind, Now() - m_Start);
    }
    ScopedWork(const ScopedWork&) = delete;
    ScopedWork& operator=(const ScopedWork&) = delete;

private:
    const char* m_Kind;
    double m_Start;
};
} // namespace StartupTimeline
