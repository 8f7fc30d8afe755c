/*
 * Changes, compares, splits and parses short strings, and turns numbers and flags into text. The
 * copying case functions wrap the in-place ones, which work byte by byte through the ASCII helpers
 * of the header. The tests and parsers for settings build on each other: the bool functions
 * compare against two word lists without regard to case, then fall back on the number functions.
 * No state is kept between calls.
 */
#include "Runtime/Utilities/StringUtility.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string ToLowerString(const std::string& text)
{
    std::string result(text);
    ToLowerInPlace(result);
    return result;
}

std::string ToUpperString(const std::string& text)
{
    std::string result(text);
    ToUpperInPlace(result);
    return result;
}

void ToLowerInPlace(std::string& text)
{
    for (char& c : text)
        c = ToLowerAscii(c);
}

void ToUpperInPlace(std::string& text)
{
    for (char& c : text)
        c = ToUpperAscii(c);
}

// Both strings must end in a zero byte. The shorter of two strings with a common start sorts
// first: "ab" against "abc" gives 0 - 99 = -99. Bytes from 0x80 up are negative here and sort
// before ASCII.
int CompareStringsIgnoreCase(const char* a, const char* b)
{
    for (;; a++, b++)
    {
        const signed char ca = static_cast<signed char>(ToLowerAscii(*a));
        const signed char cb = static_cast<signed char>(ToLowerAscii(*b));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

// strncmp stops at the end of text, so a prefix longer than text simply fails to match; an empty
// prefix matches any text.
bool StringStartsWith(const std::string& text, const char* prefix)
{
    return strncmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

bool StringStartsWith(const std::string& text, const std::string& prefix)
{
    return StringStartsWith(text, prefix.c_str());
}

void ReplaceAllOccurrences(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search text would be found again at each position and the loop below would not end.
    if (search.empty())
        return;
    size_t at = text.find(search);
    while (at != std::string::npos)
    {
        text.replace(at, search.size(), replacement);
        // Skips what was just inserted: replacing "a" by "aa" in "aba" gives "aaba", resumes at 2
        // and ends with "aabaa".
        at = text.find(search, at + replacement.size());
    }
}

std::vector<std::string> SplitString(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes text.size() itself, and the last part sets start one past it, which ends
    // the loop. For "a,,b" start takes the values 0, 2, 3 and 5, giving "a" and "b".
    while (start <= text.size())
    {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

long StringToInt(const std::string& text)
{
    // strtol gives atol's value without its undefined behaviour on overflow.
    const int savedErrno = errno;
    // Out-of-range text yields LONG_MAX or LONG_MIN. strtol reports that through errno, which is
    // put back so that callers see no change.
    const long value = strtol(text.c_str(), nullptr, 10);
    errno = savedErrno;
    return value;
}

namespace
{
// Takes a length rather than relying on a terminator, so a zero byte inside a std::string counts
// as a bad character. "5." and ",5" pass; "." and "1.2.3" do not.
bool IsNumberText(const char* text, size_t length)
{
    if (length == 0)
        return false;
    bool seenSeparator = false;
    bool seenDigit = false;
    for (size_t i = 0; i < length; i++)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            seenDigit = true;
        else if (c == '.' || c == ',')
        {
            if (seenSeparator)
                return false;
            seenSeparator = true;
        }
        else
            return false;
    }
    return seenDigit;
}

bool IsOneOfBoolWords(const char* text, const char* const* words, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (CompareStringsIgnoreCase(text, words[i]) == 0)
            return true;
    }
    return false;
}

const char* const kTrueWords[] = {"true", "on"};
const char* const kFalseWords[] = {"false", "off"};
} // namespace

bool IsNumberString(const char* text)
{
    return text != nullptr && IsNumberText(text, strlen(text));
}

bool IsNumberString(const std::string& text)
{
    return IsNumberText(text.data(), text.size());
}

bool IsBoolOrNumberString(const char* text)
{
    // The word comparison reads through the pointer, so null has to be turned away first.
    if (text == nullptr)
        return false;
    if (IsOneOfBoolWords(text, kTrueWords, 2) || IsOneOfBoolWords(text, kFalseWords, 2))
        return true;
    return IsNumberString(text);
}

bool StringToBool(const std::string& text)
{
    if (IsOneOfBoolWords(text.c_str(), kTrueWords, 2))
        return true;
    if (IsOneOfBoolWords(text.c_str(), kFalseWords, 2))
        return false;
    // The integer parse stops at a separator, so "0.5" reads as 0 and gives false.
    return StringToInt(text) != 0;
}

std::string IntToString(long value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters and the terminator.
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%li", value);
    return buffer;
}

std::string FloatToString(float value)
{
    // Large magnitudes print every integer digit, so size the buffer from the result.
    char buffer[64];
    const int n = snprintf(buffer, sizeof(buffer), "%.4f", static_cast<double>(value));
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof(buffer))
        return std::string(buffer, n);
    std::string result(static_cast<size_t>(n) + 1, '\0');
    snprintf(&result[0], result.size(), "%.4f", static_cast<double>(value));
    result.resize(n);
    return result;
}

std::string BoolToString(bool value)
{
    return value ? "true" : "false";
}
