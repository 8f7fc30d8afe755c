#pragma once
// The process's real-time clock: seconds since its first reading, never decreasing.
// The platform layer may install its own source (and tests a fake one); the default
// reads the monotonic system clock.

// A clock source answers seconds from any fixed origin.
typedef double (*RealtimeClockSource)();

// Seconds since the first reading of the current source. A source that steps back is
// held at its highest reading so far.
double GetRealtimeSinceStartup();

// Installs a source and returns the previous one; null restores the system clock.
// The next reading starts the new source's count at 0.
RealtimeClockSource SetRealtimeClockSource(RealtimeClockSource source);
