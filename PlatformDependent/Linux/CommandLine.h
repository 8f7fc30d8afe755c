#pragma once
// The player's command line.

// True when any argument, the program path included, is "-batchmode" in any ASCII case.
bool HasBatchModeArgument(int argc, const char* const* argv);
// The game bundle named on the command line: the first argument after the program path
// that is not an option ("-..."); null when there is none.
const char* FindBundleArgument(int argc, const char* const* argv);
