/*
 * Makes random identifiers and converts them to and from their text form. Both conversions walk
 * the four words in the same nibble order, so a text written here reads back as the same words.
 */
#include "PlatformDependent/Linux/GUIDText.h"

#include <cstring>
#include <random>
#include <sys/random.h>

namespace
{
const char kHexDigits[] = "0123456789abcdef";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

GUID CreateGUID()
{
    unsigned char bytes[16] = {};
    size_t filled = 0;
    while (filled < sizeof(bytes))
    {
        // getrandom may give fewer bytes than asked for, so the loop goes on after those already
        // filled. An error or zero ends it, and the fallback below rewrites all sixteen bytes.
        const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got <= 0)
            break;
        filled += (size_t)got;
    }
    if (filled < sizeof(bytes))
    {
        std::random_device device;
        for (unsigned char& b : bytes)
            b = (unsigned char)device();
    }
    // The version and variant bits of a random identifier, as the system's own UUIDs carry.
    bytes[6] = (unsigned char)((bytes[6] & 0x0F) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80);
    GUID guid;
    memcpy(guid.data, bytes, sizeof(bytes));
    return guid;
}

std::string GUIDToString(const GUID& guid)
{
    std::string text(32, '0');
    // A word of 0x12345678 comes out as "87654321".
    for (int word = 0; word < 4; word++)
        for (int nibble = 0; nibble < 8; nibble++)
            text[word * 8 + nibble] = kHexDigits[(guid.data[word] >> (nibble * 4)) & 0xF];
    return text;
}

GUID StringToGUID(const std::string& text)
{
    GUID guid;
    if (text.size() != 32)
        return guid;
    for (int word = 0; word < 4; word++)
    {
        UInt32 value = 0;
        for (int nibble = 0; nibble < 8; nibble++)
        {
            const int digit = HexValue(text[word * 8 + nibble]);
            // One bad character discards the words parsed so far, so a half-read identifier is not
            // returned.
            if (digit < 0)
                return GUID();
            value |= (UInt32)digit << (nibble * 4);
        }
        guid.data[word] = value;
    }
    return guid;
}
