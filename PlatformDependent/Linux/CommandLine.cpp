/*
 * Stateless scans of argv; the bundle result points into argv itself, so it lives only as long.
 */
#include "PlatformDependent/Linux/CommandLine.h"

#include "Runtime/Utilities/StringUtility.h"

bool HasBatchModeArgument(int argc, const char* const* argv)
{
    bool batchMode = false;
    for (int i = 0; i < argc; i++)
    {
        if (argv[i] != nullptr && CompareStringsIgnoreCase(argv[i], "-batchmode") == 0)
            batchMode = true;
    }
    return batchMode;
}

const char* FindBundleArgument(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; i++)
    {
        // Empty strings are skipped too: for "player", "", "-batchmode", "game" the result is
        // "game".
        if (argv[i] != nullptr && argv[i][0] != '-' && argv[i][0] != '\0')
            return argv[i];
    }
    return nullptr;
}
