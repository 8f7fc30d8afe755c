#pragma once
// String helpers for names and settings text. Letter case is ASCII only: bytes outside
// A-Z and a-z (including UTF-8 bytes) are left alone and compared as signed chars.
#include <string>
#include <vector>

inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
inline char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

std::string ToLowerString(const std::string& text);
std::string ToUpperString(const std::string& text);
void ToLowerInPlace(std::string& text);
void ToUpperInPlace(std::string& text);

// Difference of the first lowered bytes that differ (as signed chars); 0 when equal.
int CompareStringsIgnoreCase(const char* a, const char* b);

bool StringStartsWith(const std::string& text, const char* prefix);
bool StringStartsWith(const std::string& text, const std::string& prefix);

// Replaces left to right; the search resumes after each inserted replacement, so a
// replacement that contains the search text does not recurse.
void ReplaceAllOccurrences(std::string& text, const std::string& search, const std::string& replacement);

// The parts between separators; empty parts are dropped.
std::vector<std::string> SplitString(const std::string& text, char separator);

// Decimal value with leading blanks and a sign; stops at the first non-digit; 0 for none.
long StringToInt(const std::string& text);
// Digits with at most one "." or ","; at least one digit; no sign, blank or exponent.
bool IsNumberString(const char* text);
bool IsNumberString(const std::string& text);
bool IsBoolOrNumberString(const char* text);
// "true"/"on" and "false"/"off" in any case; otherwise a non-zero integer is true.
bool StringToBool(const std::string& text);

std::string IntToString(long value);
std::string FloatToString(float value);
std::string BoolToString(bool value);
