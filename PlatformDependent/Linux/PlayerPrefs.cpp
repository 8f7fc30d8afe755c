#include "PlatformDependent/Linux/PlayerPrefs.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
enum ValueType : char
{
    kIntValue = 'i',
    kFloatValue = 'f',
    kStringValue = 's',
    kBoolValue = 'b',
};

struct Value
{
    ValueType type;
    std::string text; // the value as a reader sees it: numbers as their decimal text
};

std::map<std::string, Value>& Store()
{
    static std::map<std::string, Value> store;
    return store;
}

// Values read when a key holds nothing: the game's own choices, never written to the file.
std::map<std::string, std::string>& Registered()
{
    static std::map<std::string, std::string> registered;
    return registered;
}

std::string gFile;
// False when the file exists but could not be read or understood: it is the user's, and a
// write would replace whatever it holds with this run's values. Such a run keeps its
// values in memory only.
bool gFileWritable = true;

const char kHeader[] = "ZorvaPreferences 1";
const char kPlayerPrefsSource[] = "PlatformDependent/Linux/PlayerPrefs.cpp";
// Temporaries of a write are "<file name>.tmp-<pid>-XXXXXX" beside the file, named after
// the process writing them (earlier players wrote "<file name>.tmp-XXXXXX").
const char kTemporaryInfix[] = ".tmp-";
const size_t kTemporaryRandomLength = 6;
// A temporary this old is left over whoever named it: no write takes an hour.
const time_t kLeftoverTemporaryAge = 60 * 60;
// Link chains longer than this are loops (the kernel's own limit).
const int kMaxLinkDepth = 40;
// The header and its line break: the whole text of an empty store.
const size_t kHeaderLineSize = sizeof(kHeader);

// The length of the file text the store makes (WritePreferencesText), kept with every change
// so that a value can be refused before the file it would make is too large to read back.
size_t gStoredTextSize = kHeaderLineSize;

std::string FloatText(float value)
{
    char buffer[64];
    // Shortest text that reads back as the same float: 2.75 stays "2.75".
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// Integer value of a text: leading blanks, an optional sign, then digits up to the first
// other character; 0 without digits; out-of-range values clamp.
int TextToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
    {
        value = value * 10 + (text[i] - '0');
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1;
    }
    if (negative)
        return (int)(-value < INT_MIN ? INT_MIN : -value);
    return (int)(value > INT_MAX ? INT_MAX : value);
}

float TextToFloat(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const float value = strtof(start, &end);
    return end == start ? 0.0f : value;
}

bool IsEscaped(char c)
{
    return c == '\\' || c == '\t' || c == '\n' || c == '\r';
}

// One entry a line: "<type> <key>\t<value>", with backslash, tab, newline and carriage
// return escaped in both texts. Texts run to tens of megabytes: the runs between escapes are
// copied whole.
void AppendEscaped(std::string& out, const std::string& text)
{
    const char* data = text.data();
    const size_t size = text.size();
    size_t run = 0;
    for (size_t i = 0; i < size; i++)
    {
        if (!IsEscaped(data[i]))
            continue;
        out.append(data + run, i - run);
        switch (data[i])
        {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += "\\r"; break;
        }
        run = i + 1;
    }
    out.append(data + run, size - run);
}

size_t EscapedSize(const std::string& text)
{
    size_t size = text.size();
    for (char c : text)
        size += IsEscaped(c) ? 1 : 0;
    return size;
}

// The length of an entry's line in the file text, its line break included.
size_t EntrySize(const std::string& key, const std::string& text)
{
    return 2 + EscapedSize(key) + 1 + EscapedSize(text) + 1;
}

void RecountStoredText()
{
    gStoredTextSize = kHeaderLineSize;
    for (const auto& entry : Store())
        gStoredTextSize += EntrySize(entry.first, entry.second.text);
}

bool Unescape(const std::string& text, size_t begin, size_t end, std::string& out)
{
    out.clear();
    for (size_t i = begin; i < end; i++)
    {
        if (text[i] != '\\')
        {
            const void* found = memchr(text.data() + i, '\\', end - i);
            const size_t escape = found != nullptr ? (size_t)((const char*)found - text.data()) : end;
            out.append(text, i, escape - i);
            i = escape - 1;
            continue;
        }
        if (++i >= end)
            return false;
        switch (text[i])
        {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

bool ParseLine(const std::string& text, size_t begin, size_t end, std::string& key, Value& value)
{
    if (end - begin < 3 || text[begin + 1] != ' ')
        return false;
    const char type = text[begin];
    if (type != kIntValue && type != kFloatValue && type != kStringValue && type != kBoolValue)
        return false;
    const size_t tab = text.find('\t', begin + 2);
    if (tab == std::string::npos || tab >= end)
        return false;
    if (!Unescape(text, begin + 2, tab, key) || !Unescape(text, tab + 1, end, value.text))
        return false;
    value.type = (ValueType)type;
    // Numbers keep their canonical text whatever the file says.
    if (type == kIntValue || type == kBoolValue)
        value.text = std::to_string(TextToInt(value.text));
    else if (type == kFloatValue)
        value.text = FloatText(TextToFloat(value.text));
    return true;
}

void ReportIgnoredFile(const std::string& path, const char* why)
{
    ReportLogEntry(("Ignoring preferences file " + path + ": " + why +
                    "; this run's preferences are kept in memory and the file is left as it is")
                       .c_str(),
                   0, kPlayerPrefsSource, __LINE__, kLogError);
}

// The file a write must replace: a symbolic link (or a chain of them) is followed to its
// target, so the link stays a link. A dangling link names the file to create.
// Empty for a loop of links.
std::string ResolveWriteTarget(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < kMaxLinkDepth; depth++)
    {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || (size_t)length >= target.size())
            return std::string();
        target.resize((size_t)length);
        current = target[0] == '/' ? target : JoinPath(GetParentFolder(current), target);
    }
    return std::string();
}

void LoadFile(const std::string& path)
{
    Store().clear();
    Registered().clear();
    RecountStoredText();
    gFileWritable = true;
    if (path.empty())
        return;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
    {
        // No file yet is the first run. Anything else (no permission on the folder, a loop
        // of links) means a file may be there that this run cannot see.
        if (errno == ENOENT && !ResolveWriteTarget(path).empty())
            return;
        gFileWritable = false;
        ReportIgnoredFile(path, strerror(errno));
        return;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > (off_t)kMaxPreferencesFileSize)
    {
        gFileWritable = false;
        ReportIgnoredFile(path, "not a regular file of a sensible size");
        return;
    }
    std::string text;
    if (!ReadFileToString(text, path))
    {
        gFileWritable = false;
        ReportIgnoredFile(path, "it cannot be read");
        return;
    }
    if (!ReadPreferencesText(text))
    {
        gFileWritable = false;
        ReportIgnoredFile(path, "unknown format");
    }
}

// The writer a temporary's name gives after the prefix: "<pid>-XXXXXX" names a process;
// "XXXXXX" alone is an earlier player's, which named none (0). -1 for anything else.
long TemporaryWriter(const std::string& rest)
{
    if (rest.size() == kTemporaryRandomLength)
        return 0;
    const size_t dash = rest.size() > kTemporaryRandomLength + 1 ? rest.size() - kTemporaryRandomLength - 1 : 0;
    if (dash == 0 || rest[dash] != '-')
        return -1;
    long pid = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + dash, pid);
    return result.ec == std::errc() && result.ptr == rest.data() + dash && pid > 0 ? pid : -1;
}

// Temporaries of earlier writes that never reached their rename (the process was killed
// or the machine stopped mid-write): ours by name and owner, removed before the next write.
// One a live process is still writing (another player quitting at the same moment) is its
// write in progress and stays, unless it is too old to be one.
void RemoveLeftoverTemporaries(const std::string& target)
{
    const std::string folder = GetParentFolder(target);
    const std::string prefix = GetLastPathComponent(target) + kTemporaryInfix;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long writer = TemporaryWriter(name.substr(prefix.size()));
        if (writer < 0)
            continue;
        const std::string leftover = JoinPath(folder, name);
        struct stat info;
        if (lstat(leftover.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
            continue;
        const bool old = now - info.st_mtime > kLeftoverTemporaryAge;
        const bool writerGone = writer > 0 && kill((pid_t)writer, 0) != 0 && errno == ESRCH;
        if (old || writerGone)
            unlink(leftover.c_str());
    }
    closedir(dir);
}

bool MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return true;
    struct stat info;
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    if (!MakeFolders(GetParentFolder(folder)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t written = 0;
    while (written < data.size())
    {
        const ssize_t n = write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += (size_t)n;
    }
    return true;
}

// The stored text, else the registered one; null when neither has the key.
const std::string* Lookup(const std::string& key)
{
    auto found = Store().find(key);
    if (found != Store().end())
        return &found->second.text;
    auto registered = Registered().find(key);
    return registered != Registered().end() ? &registered->second : nullptr;
}

// A value that would make the file too large to read back is refused: written, it would
// cost every later run all of its preferences.
void Put(const std::string& key, ValueType type, const std::string& text)
{
    auto found = Store().find(key);
    const size_t previous = found != Store().end() ? EntrySize(key, found->second.text) : 0;
    const size_t total = gStoredTextSize - previous + EntrySize(key, text);
    if (total > kMaxPreferencesFileSize)
    {
        const size_t kShownKeyLength = 100;
        const std::string shown = key.size() > kShownKeyLength ? key.substr(0, kShownKeyLength) + "..." : key;
        ReportLogEntry(("Could not store the preference '" + shown + "': the preferences file would take " +
                        std::to_string(total) + " bytes, more than its limit of " +
                        std::to_string(kMaxPreferencesFileSize) + "; the key keeps what it held")
                           .c_str(),
                       0, kPlayerPrefsSource, __LINE__, kLogError);
        return;
    }
    Value& value = found != Store().end() ? found->second : Store()[key];
    value.type = type;
    value.text = text;
    gStoredTextSize = total;
}
} // namespace

namespace PlayerPrefs
{
void SetInt(const std::string& key, int value)
{
    Put(key, kIntValue, std::to_string(value));
}

void SetFloat(const std::string& key, float value)
{
    Put(key, kFloatValue, FloatText(value));
}

void SetString(const std::string& key, const std::string& value)
{
    Put(key, kStringValue, value);
}

void SetBool(const std::string& key, bool value)
{
    Put(key, kBoolValue, value ? "1" : "0");
}

int GetInt(const std::string& key, int defaultValue)
{
    const std::string* text = Lookup(key);
    return text != nullptr ? TextToInt(*text) : defaultValue;
}

float GetFloat(const std::string& key, float defaultValue)
{
    const std::string* text = Lookup(key);
    return text != nullptr ? TextToFloat(*text) : defaultValue;
}

std::string GetString(const std::string& key, const std::string& defaultValue)
{
    const std::string* text = Lookup(key);
    return text != nullptr ? *text : defaultValue;
}

void RegisterDefaultInt(const std::string& key, int value)
{
    Registered()[key] = std::to_string(value);
}

bool HasKey(const std::string& key)
{
    return Store().count(key) != 0;
}

bool Synchronize()
{
    if (gFile.empty())
        return true;
    const std::string data = WritePreferencesText();

    if (!gFileWritable)
    {
        ReportLogEntry(("Could not write the preferences file " + gFile +
                        ": it could not be read at start-up and is left as it is")
                           .c_str(),
                       0, kPlayerPrefsSource, __LINE__, kLogError);
        return false;
    }
    // A file the reader would refuse costs every later run all of its preferences: the last
    // good one stays. (Values are refused before the store grows that large, but numbers read
    // from a file can take a character more than the file gave them.)
    if (data.size() > kMaxPreferencesFileSize)
    {
        ReportLogEntry(("Could not write the preferences file " + gFile + ": its " + std::to_string(data.size()) +
                        " bytes are more than its limit of " + std::to_string(kMaxPreferencesFileSize) +
                        "; the file is left as it is")
                           .c_str(),
                       0, kPlayerPrefsSource, __LINE__, kLogError);
        return false;
    }
    // A link is written through to its target; the temporary lives beside the target so the
    // rename stays within one file system.
    const std::string target = ResolveWriteTarget(gFile);
    if (target.empty())
    {
        ReportLogEntry(("Could not write the preferences file " + gFile + ": too many levels of links").c_str(), 0,
                       kPlayerPrefsSource, __LINE__, kLogError);
        return false;
    }

    // A crash or a full disk mid-write must never leave a half-written file: write a
    // private temporary beside it and rename it over the old one.
    const std::string folder = GetParentFolder(target);
    if (!MakeFolders(folder))
    {
        ReportLogEntry(("Could not create the preferences folder " + folder).c_str(), 0, kPlayerPrefsSource, __LINE__,
                       kLogError);
        return false;
    }
    RemoveLeftoverTemporaries(target);
    std::string temp =
        target + kTemporaryInfix + std::to_string(getpid()) + "-" + std::string(kTemporaryRandomLength, 'X');
    const int fd = mkstemp(temp.data());
    if (fd < 0)
    {
        ReportLogEntry(("Could not write the preferences file " + gFile).c_str(), 0, kPlayerPrefsSource, __LINE__,
                       kLogError);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        unlink(temp.c_str());
        ReportLogEntry(("Could not write the preferences file " + gFile).c_str(), 0, kPlayerPrefsSource, __LINE__,
                       kLogError);
    }
    return ok;
}
} // namespace PlayerPrefs

std::string GetDefaultPreferencesPath(const std::string& applicationName)
{
    std::string folder;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        folder = xdg;
    else if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/')
        folder = JoinPath(home, ".config");
    if (folder.empty())
        return std::string();
    std::string name = applicationName;
    for (char& c : name)
        if (c == '/')
            c = '_';
    if (name.empty() || name[0] == '.')
        name = "Zorva Player";
    return JoinPath(JoinPath(folder, "zorva-player"), name + ".prefs");
}

bool ReadPreferencesText(const std::string& text)
{
    // An empty file holds nothing to lose: what an interrupted copy or `touch` leaves.
    if (text.empty())
    {
        Store().clear();
        RecountStoredText();
        return true;
    }
    const size_t headerEnd = text.find('\n');
    if (text.compare(0, headerEnd, kHeader) != 0)
        return false;
    Store().clear();
    size_t at = headerEnd == std::string::npos ? text.size() : headerEnd + 1;
    std::string key;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        Value value;
        // A damaged line loses only itself.
        if (ParseLine(text, at, end, key, value))
            Store()[key] = value;
        at = end + 1;
    }
    RecountStoredText();
    return true;
}

std::string WritePreferencesText()
{
    std::string data = kHeader;
    data += '\n';
    for (const auto& entry : Store())
    {
        data += (char)entry.second.type;
        data += ' ';
        AppendEscaped(data, entry.first);
        data += '\t';
        AppendEscaped(data, entry.second.text);
        data += '\n';
    }
    return data;
}

void SetPreferencesFile(const std::string& path)
{
    gFile = path;
    LoadFile(path);
}

const std::string& GetPreferencesFile()
{
    return gFile;
}

void ClearPreferencesInMemory()
{
    Store().clear();
    Registered().clear();
    RecountStoredText();
}
