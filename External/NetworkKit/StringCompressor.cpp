#include "External/NetworkKit/StringCompressor.h"

#include <cstring>

#include "External/NetworkKit/BitStream.h"

UInt32 CutTextAtCharacterBoundary(const char* text, UInt32 length, UInt32 maxBytes)
{
    if (length <= maxBytes)
        return length;
    // text[cut] is the first byte left out; when it continues a sequence, the sequence began
    // before the cut and goes out whole. A sequence is at most 4 bytes long.
    UInt32 cut = maxBytes;
    for (int steps = 0; steps < 3 && cut > 0 && ((UInt8)text[cut] & 0xC0) == 0x80; steps++)
        cut--;
    if (((UInt8)text[cut] & 0xC0) == 0x80)
        return maxBytes;
    return cut;
}

namespace
{
UInt32 ByteLimit(int maxCharsToWrite)
{
    if (maxCharsToWrite <= 1)
        return 0;
    if (maxCharsToWrite > StringCompressor::kMaximumLimit)
        maxCharsToWrite = StringCompressor::kMaximumLimit;
    return (UInt32)maxCharsToWrite - 1;
}

void Encode(const char* input, UInt32 length, int maxCharsToWrite, BitStream& output)
{
    const UInt32 count = CutTextAtCharacterBoundary(input, length, ByteLimit(maxCharsToWrite));
    output.WriteUInt16((UInt16)count);
    output.WriteBits(reinterpret_cast<const UInt8*>(input), count * 8);
}

// Reads the count and checks that the whole text is there; the cursor is left after the
// count only when it is.
bool ReadCount(BitStream& input, UInt32& count)
{
    const UInt32 start = input.GetReadOffset();
    UInt16 stored;
    if (!input.ReadUInt16(stored))
        return false;
    if (input.GetNumberOfUnreadBits() < (UInt32)stored * 8)
    {
        input.SetReadOffset(start);
        return false;
    }
    count = stored;
    return true;
}
} // namespace

void StringCompressor::EncodeString(const char* input, int maxCharsToWrite, BitStream& output)
{
    if (input == nullptr)
        input = "";
    Encode(input, (UInt32)strnlen(input, kMaximumLimit), maxCharsToWrite, output);
}

void StringCompressor::EncodeString(const std::string& input, int maxCharsToWrite, BitStream& output)
{
    const UInt32 length = input.size() > (size_t)kMaximumLimit ? (UInt32)kMaximumLimit : (UInt32)input.size();
    Encode(input.data(), length, maxCharsToWrite, output);
}

bool StringCompressor::DecodeString(std::string& output, int maxCharsToWrite, BitStream& input)
{
    if (maxCharsToWrite <= 0)
        return false;
    UInt32 count;
    if (!ReadCount(input, count))
        return false;
    std::string text(count, '\0');
    input.ReadBits(reinterpret_cast<UInt8*>(text.data()), count * 8);
    text.resize(CutTextAtCharacterBoundary(text.data(), count, ByteLimit(maxCharsToWrite)));
    output.swap(text);
    return true;
}

bool StringCompressor::DecodeString(char* output, int maxCharsToWrite, BitStream& input)
{
    std::string text;
    if (!DecodeString(text, maxCharsToWrite, input))
        return false;
    memcpy(output, text.c_str(), text.size() + 1);
    return true;
}
