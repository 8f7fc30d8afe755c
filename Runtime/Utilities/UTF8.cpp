/*
 * Decodes UTF-8 into UTF-16 one whole sequence at a time. DecodeUTF8ToUTF16 takes the length from
 * the lead byte, checks that the bytes are there and well formed, assembles the code point and
 * writes one unit or a surrogate pair. It stops at the first sequence it cannot finish and reports
 * why. The Convert functions wrap it with a target large enough for the worst case, and treat a
 * source that is cut short as success with the units before the cut.
 */
#include "Runtime/Utilities/UTF8.h"

namespace
{
// Trailing bytes announced by a lead byte (5- and 6-byte forms are rejected later).
int TrailingBytes(UInt8 lead)
{
    // Covers ASCII and also stray continuation bytes (0x80 to 0xBF), which IsWellFormed turns
    // away.
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// Reads all trailing bytes, so the caller must have checked that they lie within the source.
bool IsWellFormed(const UInt8* sequence, int trailing)
{
    // Also keeps the index into kLeadPayloadMask within its four entries.
    if (trailing > 3)
        return false;
    const UInt8 lead = sequence[0];
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 would pass
    // U+10FFFF.
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4)
        return false;
    for (int i = 1; i <= trailing; i++)
    {
        if (sequence[i] < 0x80 || sequence[i] > 0xBF)
            return false;
    }
    if (trailing >= 1)
    {
        const UInt8 first = sequence[1];
        switch (lead)
        {
        case 0xE0: if (first < 0xA0) return false; break; // overlong 3-byte form
        case 0xED: if (first > 0x9F) return false; break; // encoded surrogate
        case 0xF0: if (first < 0x90) return false; break; // overlong 4-byte form
        case 0xF4: if (first > 0x8F) return false; break; // above U+10FFFF
        default: break;
        }
    }
    return true;
}

// The payload bits of the lead byte, indexed by the number of trailing bytes.
const UInt32 kLeadPayloadMask[] = {0x7F, 0x1F, 0x0F, 0x07};
const UInt32 kReplacementCharacter = 0xFFFD;
} // namespace

UTF8ConversionResult DecodeUTF8ToUTF16(const UInt8** sourceCursor, const UInt8* sourceEnd, UInt16** targetCursor,
                                       const UInt16* targetEnd, UTF8ConversionMode mode)
{
    const UInt8* source = *sourceCursor;
    UInt16* target = *targetCursor;
    UTF8ConversionResult result = kUTF8ConversionOK;

    while (source < sourceEnd)
    {
        const int trailing = TrailingBytes(*source);
        // The sequence needs trailing + 1 bytes. With E2 82 at the end, trailing is 2 and 2 bytes
        // remain, so the source is exhausted. This has to come before IsWellFormed, which would
        // read past the end.
        if (trailing >= sourceEnd - source)
        {
            result = kUTF8SourceExhausted;
            break;
        }
        if (!IsWellFormed(source, trailing))
        {
            result = kUTF8SourceIllegal;
            break;
        }

        // Each trailing byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        UInt32 c = *source & kLeadPayloadMask[trailing];
        for (int i = 1; i <= trailing; i++)
            c = (c << 6) | (source[i] & 0x3F);

        if (c <= 0xFFFF)
        {
            if (c >= 0xD800 && c <= 0xDFFF)
            {
                if (mode == kUTF8Strict)
                {
                    result = kUTF8SourceIllegal;
                    break;
                }
                c = kReplacementCharacter;
            }
            if (target >= targetEnd)
            {
                result = kUTF8TargetExhausted;
                break;
            }
            *target++ = static_cast<UInt16>(c);
        }
        else if (c > 0x10FFFF)
        {
            if (mode == kUTF8Strict)
            {
                result = kUTF8SourceIllegal;
                break;
            }
            if (target >= targetEnd)
            {
                result = kUTF8TargetExhausted;
                break;
            }
            *target++ = static_cast<UInt16>(kReplacementCharacter);
        }
        else
        {
            // A pair is written whole or not at all, so the target never ends in half a character.
            if (targetEnd - target < 2)
            {
                result = kUTF8TargetExhausted;
                break;
            }
            // U+1F600 leaves 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving
            // D83D DE00.
            c -= 0x10000;
            *target++ = static_cast<UInt16>(0xD800 + (c >> 10));
            *target++ = static_cast<UInt16>(0xDC00 + (c & 0x3FF));
        }
        // Reached only once the units are written; each break above leaves source at the lead
        // byte.
        source += trailing + 1;
    }

    *sourceCursor = source;
    *targetCursor = target;
    return result;
}

// Null or empty input is a success with no units. After a failure outCount is 0, but target may
// already hold units decoded before the bad sequence.
bool ConvertUTF8ToUTF16(const char* utf8, int byteCount, UInt16* target, int& outCount)
{
    outCount = 0;
    if (utf8 == nullptr || byteCount <= 0)
        return true;
    const UInt8* source = reinterpret_cast<const UInt8*>(utf8);
    UInt16* cursor = target;
    // byteCount units are enough: sequences of one to three bytes give one unit, and four bytes
    // give two.
    const UTF8ConversionResult result = DecodeUTF8ToUTF16(&source, source + byteCount, &cursor, target + byteCount,
                                                          kUTF8Lenient);
    if (result == kUTF8SourceIllegal)
        return false;
    outCount = static_cast<int>(cursor - target);
    return true;
}

bool ConvertUTF8StringToUTF16(const std::string& utf8, std::vector<UInt16>& out)
{
    // Sized for the worst case of one unit per byte, then cut to what was written: C3 A9 reserves
    // two units and keeps one.
    out.assign(utf8.size(), 0);
    if (utf8.empty())
        return true;
    const UInt8* source = reinterpret_cast<const UInt8*>(utf8.data());
    UInt16* cursor = out.data();
    const UTF8ConversionResult result = DecodeUTF8ToUTF16(&source, source + utf8.size(), &cursor,
                                                          out.data() + out.size(), kUTF8Lenient);
    if (result == kUTF8SourceIllegal)
    {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(cursor - out.data()));
    return true;
}

bool ConvertUTF8ToUTF16(const std::string& utf8, std::vector<UInt16>& out)
{
    return ConvertUTF8StringToUTF16(utf8, out);
}
