#pragma once
// The composition root: the one place that decides which implementation answers each
// service table and hook through which a lower library reaches a higher one. The shell, the
// benchmarks and the integration tests start through it; no engine library fills a table
// itself. Every mode fills every entry whose real side is linked, save those a mode without a
// display goes without (window, cursor, platform input, the desktop); an entry left unfilled
// keeps its do-nothing default, as in a library's own tests, where nothing is composed.
#include <string>
#include <vector>

#include "Runtime/Utilities/RealtimeClock.h"

enum class PlayerMode
{
    // The player on a display: the SDL window and its GL context, platform input, the
    // desktop's handler for addresses.
    kWindowed,
    // -batchmode: no display, no platform input, no desktop; the screen keeps its headless
    // answers.
    kBatch,
    // Tests and benchmarks: batch mode's services on a screen of a fixed size (no window),
    // with whole services of the test's choosing (TestServices).
    kHeadless,
};

// What a test or benchmark puts in place of the player's own services.
struct TestServices
{
    // The real-time clock; null for the monotonic platform clock.
    RealtimeClockSource clock = nullptr;
    // The headless screen, in pixels: what the cameras, screen-sized render textures and
    // screenshots take as the window.
    int screenWidth = 640;
    int screenHeight = 480;
};

// Fills every table for the mode. In debug builds the wiring is then checked: false, with
// every entry left on its default named in the log, when an entry whose real side is linked
// into this build was not filled. Release builds do not check and answer true.
bool ComposePlayer(PlayerMode mode);
// The headless mode with the test's services.
bool ComposeTestPlayer(const TestServices& services);

// The entries ("Table.entry") still on their do-nothing defaults although their real side is
// linked into this build and the mode uses it; empty when the wiring is complete.
std::vector<std::string> FindServicesLeftOnDefault(PlayerMode mode);
// The start-up check of debug builds: false, with an error naming each such entry, when any
// is left.
bool CheckPlayerComposition(PlayerMode mode);

// Every table and hook back to its default: the engine as a library's own tests see it.
void ResetPlayerComposition();
