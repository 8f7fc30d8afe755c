#pragma once
// Screenshots requested by scripts: the request only stores a path; the frame step
// captures the screen near the end of the frame and writes it as a PNG file.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

// What the capture needs from the renderer and the graphics device. Until graphics are
// up the defaults answer an empty window and a failed read.
#define ZORVA_SCREENSHOT_SERVICES(ENTRY)                                                                      \
    /* The render manager's window rectangle, in pixels. */                                                   \
    ENTRY(void, getWindowRect, (float& x, float& y, float& width, float& height))                             \
    /* Reads a rectangle of the current frame buffer as 8-bit RGBA, bottom row first. */                      \
    ENTRY(bool, readScreenPixels, (int x, int y, int width, int height, UInt8* rgba))                         \
    /* The engine's PNG encoder for 8-bit RGB pixels, bottom row first; until the image */                    \
    /* library's is wired, screenshots go straight through libpng. */                                         \
    ENTRY(bool, encodeRGB24AsPNG, (int width, int height, const UInt8* rgbBottomUp, std::vector<UInt8>& png))

struct ScreenshotServices
{
    ZORVA_SCREENSHOT_SERVICES(ZORVA_SEAM_FIELD)
};
const ScreenshotServices& GetScreenshotServices();
ScreenshotServices GetDefaultScreenshotServices();
ZORVA_SEAM_DECLARE(ScreenshotServices)

// A later request before the capture replaces the earlier one.
void SetPendingScreenshotPath(const std::string& path);
// A request from a script: the name is relative to the data folder and the file stays inside
// it (no "..", no absolute path, no control characters, and no symbolic link is followed on
// the way to the file or to the file itself), and it is none of the game's own files
// ("mainData", "level<n>", anything in "Managed"). A name outside these rules is refused
// with an error in the log and false.
bool SetPendingScriptScreenshotPath(const std::string& name);
bool IsConfinedScreenshotName(const std::string& name);
const std::string& GetPendingScreenshotPath();
// Once per frame, after rendering and before the buffers are swapped.
void CaptureScreenshotIfRequested();

// Writes 8-bit RGB pixels, bottom row first, as a PNG file (top row first, as PNG
// stores it); a relative path is taken relative to the data folder. The picture goes to a
// temporary beside the name and is renamed over it; it takes a free name or replaces an
// earlier picture (a regular PNG file), nothing else. False when the image is empty or the
// file cannot be written.
bool WriteRGB24AsPNGFile(const std::string& path, int width, int height, const UInt8* rgbBottomUp);
