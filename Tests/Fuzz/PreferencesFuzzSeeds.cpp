// Writes the seeds of the preferences fuzzer into the folder it is given: files the
// preferences writer makes from values of every kind (keys and texts with the characters
// it escapes, numbers at their limits), and an empty one.
//   preferences_fuzz_seeds <folder>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "PlatformDependent/Linux/PlayerPrefs.h"

namespace
{
bool Write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    ClearPreferencesInMemory();
    PlayerPrefs::SetInt("Screenmanager Resolution Width", 800);
    PlayerPrefs::SetInt("Screenmanager Resolution Height", 600);
    PlayerPrefs::SetBool("Screenmanager Is Fullscreen mode", false);
    PlayerPrefs::SetInt("ZorvaGraphicsQuality", 3);
    PlayerPrefs::SetFloat("volume", 0.75f);
    PlayerPrefs::SetString("player name", "Ada\tLovelace\\\n\r");
    bool ok = Write(folder / "screen", WritePreferencesText());
    PlayerPrefs::SetInt("tab\tkey", INT_MIN);
    PlayerPrefs::SetInt("max", INT_MAX);
    PlayerPrefs::SetFloat("tiny", FLT_MIN);
    PlayerPrefs::SetFloat("huge", -FLT_MAX);
    PlayerPrefs::SetString("", "empty key");
    PlayerPrefs::SetString("line\nbreak", "");
    ok = Write(folder / "limits", WritePreferencesText()) && ok;
    ok = Write(folder / "empty", "") && ok;
    ClearPreferencesInMemory();
    if (!ok)
        fprintf(stderr, "cannot write the seeds into %s\n", argv[1]);
    return ok ? 0 : 1;
}
