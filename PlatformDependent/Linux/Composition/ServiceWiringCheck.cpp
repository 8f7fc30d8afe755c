// Which seam entries the composition root left on their defaults. Every entry of every seam
// in the player's list (PlayerSeams.h) is looked at, and each on its default is reported
// unless the mode deliberately goes without it.
#include <set>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "PlatformDependent/Linux/Composition/PlayerSeams.h"
#include "Runtime/Utilities/SeamInstall.h"

namespace
{
// Without a display there is no window, cursor, mode change, platform input or desktop: batch
// mode (and the headless tests) keep the headless answers.
const std::set<std::string> kNoDisplay = {
    "PlayerLoopServices.getCursorShowRequest", "PlayerLoopServices.setMouseInsideWindow",
    "PlayerLoopServices.setShowCursor",        "PlayerLoopServices.setLockCursor",
    "PlayerLoopServices.setApplicationActive", "PlayerLoopServices.setResolution",
    "PlayerLoopServices.resumePlatformInput",  "PlayerLoopServices.shutdownPlatformInput",
    "EngineServices.initializePlatformInput",  "EngineServices.resetPlatformInput",
    "OpenURLHandler.openURL",                  "InputEventSink.queueEvent",
};
// The headless tests' screen has a fixed size and is never set up.
const std::set<std::string> kFixedScreen = {
    "PlayerLoopServices.setupBatchModeScreen",
};

bool ModeGoesWithout(PlayerMode mode, const std::string& name)
{
    if (mode == PlayerMode::kWindowed)
        return false;
    return kNoDisplay.count(name) != 0 || (mode == PlayerMode::kHeadless && kFixedScreen.count(name) != 0);
}
} // namespace

std::vector<std::string> FindServicesLeftOnDefault(PlayerMode mode)
{
    std::vector<std::string> left;
    auto note = [&](const char* table, const char* entry, bool onDefault) {
        const std::string name = std::string(table) + "." + entry;
        if (onDefault && !ModeGoesWithout(mode, name))
            left.push_back(name);
    };
#define ZORVA_CHECK_ENTRY(Type, name, ...) note(table, #name, installed.name == defaults.name);
#define ZORVA_CHECK_SEAM(Table, ENTRIES)                                                                               \
    {                                                                                                                  \
        const char* const table = #Table;                                                                              \
        const Table& installed = Get##Table();                                                                         \
        const Table defaults = GetDefault##Table();                                                                    \
        ENTRIES(ZORVA_CHECK_ENTRY)                                                                                     \
    }
    ZORVA_PLAYER_SEAMS(ZORVA_CHECK_SEAM)
#undef ZORVA_CHECK_SEAM
#undef ZORVA_CHECK_ENTRY
    return left;
}

void ResetPlayerComposition()
{
#define ZORVA_RESET_SEAM(Table, ENTRIES) InstallSeam<Table>() = GetDefault##Table();
    ZORVA_PLAYER_SEAMS(ZORVA_RESET_SEAM)
#undef ZORVA_RESET_SEAM
    SetRealtimeClockSource(nullptr);
}
