#pragma once
// Text in bit streams: a 16-bit byte count (in the stream's integer order), then the bytes.
// A limit counts the terminator of the reader's buffer, so a limit of 4096 carries at most
// 4095 bytes; longer text is cut there, at the start of a UTF-8 sequence so that no
// character arrives split.
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

class BitStream;

class StringCompressor
{
public:
    // The largest limit a stream form can carry (its count is 16 bits).
    enum
    {
        kMaximumLimit = 65536
    };

    static void EncodeString(const char* input, int maxCharsToWrite, BitStream& output);
    static void EncodeString(const std::string& input, int maxCharsToWrite, BitStream& output);
    // Fills output (at least maxCharsToWrite bytes) with the text and its terminator; text
    // longer than the limit is cut as the writer cuts. False, changing nothing, when the
    // stream does not hold the whole encoded text.
    static bool DecodeString(char* output, int maxCharsToWrite, BitStream& input);
    static bool DecodeString(std::string& output, int maxCharsToWrite, BitStream& input);
};

// The length of the longest prefix of text (length bytes) that has at most maxBytes bytes
// and does not end inside a UTF-8 sequence. Bytes that are not UTF-8 are cut at maxBytes.
UInt32 CutTextAtCharacterBoundary(const char* text, UInt32 length, UInt32 maxBytes);
