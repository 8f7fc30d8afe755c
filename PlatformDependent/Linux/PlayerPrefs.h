#pragma once
// The user preferences: a flat map from UTF-8 keys (case-sensitive) to integers, floats,
// strings and bools, kept in memory and written to one file under the XDG config folder
// when synchronized. Reads never fail: an absent key gives the caller's default.
// Main thread only.
#include <cstddef>
#include <string>

// The largest preferences file the player reads (a damaged or hostile one must not exhaust
// memory). The store never grows past what fits in it: a value that would make the file
// larger is refused, so every file written reads back.
const size_t kMaxPreferencesFileSize = 64 * 1024 * 1024;

namespace PlayerPrefs
{
// A value whose entry would make the file larger than kMaxPreferencesFileSize is refused with
// an error in the log; the key keeps what it held.
void SetInt(const std::string& key, int value);
void SetFloat(const std::string& key, float value);
void SetString(const std::string& key, const std::string& value);
void SetBool(const std::string& key, bool value);

// Each reads the stored value as text (a number reads as its decimal text) and converts it.
int GetInt(const std::string& key, int defaultValue = 0);
float GetFloat(const std::string& key, float defaultValue = 0.0f);
std::string GetString(const std::string& key, const std::string& defaultValue = std::string());
bool HasKey(const std::string& key);
// A value the Get functions read while the key holds nothing stored (before the caller's
// default). It is never written to the file, and HasKey does not see it.
void RegisterDefaultInt(const std::string& key, int value);

// Writes the preferences to their file (nothing to do without one). False when the file
// could not be written; the previous file is then left as it was. A file that existed but
// could not be read when it was bound is never overwritten, nor is any file replaced by text
// larger than kMaxPreferencesFileSize. A symbolic link is written
// through to its target; temporaries left by an interrupted write are removed.
bool Synchronize();
} // namespace PlayerPrefs

// "$XDG_CONFIG_HOME/zorva-player/<application>.prefs", with ~/.config when the variable
// is unset or not absolute; empty when neither gives a folder.
std::string GetDefaultPreferencesPath(const std::string& applicationName);

// Binds the preferences to a file and reads what it holds (replacing everything in
// memory). A file that exists but cannot be read or is not a preferences file (unknown
// format, too large, no permission) is reported and left alone: this run's values stay in
// memory. An empty path keeps them in memory only: the form tests use.
void SetPreferencesFile(const std::string& path);
const std::string& GetPreferencesFile();
// The file's text form. Reading replaces the stored values in memory with those of the text
// (registered defaults stay); a line that cannot be read is skipped. False, with nothing
// changed, for text of another format. Writing gives the text of the stored values.
bool ReadPreferencesText(const std::string& text);
std::string WritePreferencesText();
// Forgets every value in memory, registered ones too (the file is untouched until the next
// Synchronize). Binding a file forgets them as well.
void ClearPreferencesInMemory();
