#pragma once
// UTF-8 to UTF-16, the one direction text rendering and the GUI need. Only well-formed
// UTF-8 is accepted: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

enum UTF8ConversionResult
{
    kUTF8ConversionOK = 0,
    kUTF8SourceExhausted = 1, // the source ends inside a sequence
    kUTF8TargetExhausted = 2, // the next character does not fit
    kUTF8SourceIllegal = 3,   // an ill-formed sequence
};

enum UTF8ConversionMode
{
    kUTF8Strict = 0,
    kUTF8Lenient = 1,
};

// Converts from *source up to sourceEnd into *target up to targetEnd. Both cursors are
// advanced past what was converted; on a stop they rest at the lead byte of the sequence
// that stopped the conversion.
UTF8ConversionResult DecodeUTF8ToUTF16(const UInt8** source, const UInt8* sourceEnd, UInt16** target,
                                       const UInt16* targetEnd, UTF8ConversionMode mode);

// target must hold at least byteCount units (n bytes never give more than n units).
// False with outCount 0 for ill-formed input; a source cut off inside a sequence yields
// the units before it.
bool ConvertUTF8ToUTF16(const char* utf8, int byteCount, UInt16* target, int& outCount);
// The output is sized to the units written; empty and false for ill-formed input.
bool ConvertUTF8StringToUTF16(const std::string& utf8, std::vector<UInt16>& out);
bool ConvertUTF8ToUTF16(const std::string& utf8, std::vector<UInt16>& out);
