#pragma once
// New identifiers and their 32-character text form: for each word in order its eight
// hexadecimal digits from the least significant nibble up, lowercase.
#include <string>

#include "Runtime/Serialize/SerializedValueTypes.h"

// A random (version 4) identifier from the system's random source; never all zero.
GUID CreateGUID();
std::string GUIDToString(const GUID& guid);
// The inverse; a text that is not exactly 32 characters of "0"-"9" and "a"-"f" gives the
// all-zero identifier.
GUID StringToGUID(const std::string& text);
