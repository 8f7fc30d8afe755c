#pragma once
// The real-time clock's platform source: the monotonic system clock, which neither jumps
// with the wall clock nor stops while the process runs.

// Seconds on the monotonic clock from an arbitrary origin.
double GetMonotonicClockSeconds();
