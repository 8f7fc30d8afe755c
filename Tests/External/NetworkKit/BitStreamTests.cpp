/*
 * Pins the bit stream's layout on the wire, then the two users of the same kit that are checked
 * beside it: the string coder and the dotted address parser. A stream keeps one write end and one
 * read cursor, so a test writes fields, reads them back in the same order and compares the cursor
 * or the bit count. Golden bit strings catch a change that writer and reader share, which a round
 * trip alone would miss. Failure cases fill their outputs with marker values first, so that a
 * refused read that touched them would show.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkTypes.h"
#include "External/NetworkKit/StringCompressor.h"
#include "Tests/Common/BitString.h"

namespace
{
// One expected layout: the low width bits of value, as bits spells them in stream order.
struct FieldLayout
{
    UInt32 value;
    int width;
    const char* bits;
};

// Integer fields: bytes little-endian, each full byte most significant bit first, then
// the low bits of the last partial byte.
TEST(BitStream, IntegerFieldsHaveTheGoldenBitLayout)
{
    // For 0x1234 in 14 bits the low byte 0x34 goes first as 00110100, then the six bits left of
    // 0x12 as 010010. Widths on and off a multiple of 8 are both needed, since only the latter
    // have a partial last byte.
    const FieldLayout cases[] = {
        {1, 1, "1"},
        {5, 3, "101"},
        {0x3FF, 10, "11111111 11"},
        {0x1234, 14, "00110100 010010"},
        {0x1234, 16, "00110100 00010010"},
        {0xABCDE, 20, "11011110 10111100 1010"},
        {0x123456, 24, "01010110 00110100 00010010"},
        {0x1ABCDEF0, 29, "11110000 11011110 10111100 11010"},
        {0x12345678, 32, "01111000 01010110 00110100 00010010"},
    };
    for (const FieldLayout& c : cases)
    {
        SCOPED_TRACE(c.bits);
        BitStream aligned;
        aligned.WriteUInt(c.value, c.width);
        EXPECT_EQ(BitString(aligned), Bits(c.bits));
        UInt32 back = 0;
        ASSERT_TRUE(aligned.ReadUInt(back, c.width));
        EXPECT_EQ(back, c.value);

        // The same field three bits into a byte.
        BitStream shifted;
        // With 101 in front, each full byte of the field straddles two stream bytes, five bits in
        // one and three in the next. The field's own bit order must not change.
        shifted.WriteUInt(5, 3);
        shifted.WriteUInt(c.value, c.width);
        EXPECT_EQ(BitString(shifted), "101" + Bits(c.bits));
        ASSERT_TRUE(shifted.IgnoreBits(3));
        ASSERT_TRUE(shifted.ReadUInt(back, c.width));
        EXPECT_EQ(back, c.value);
    }

    // A float is its 32 bits as an integer; padding bits of the last byte are zero.
    BitStream stream;
    stream.Write1();
    // 1.0f is 0x3F800000, so its bytes go out as 00 00 80 3F. With the leading bit that makes 33
    // bits in five bytes; the fifth holds just the last 1 of 0x3F at its top, hence 0x80.
    stream.WriteFloat(1.0f);
    EXPECT_EQ(BitString(stream), Bits("1 00000000 00000000 10000000 00111111"));
    EXPECT_EQ(stream.GetNumberOfBytesUsed(), 5u);
    EXPECT_EQ(stream.GetData()[4], 0x80);
}

TEST(BitStream, MixedWritesAtEveryOffsetReadBack)
{
    // The fixed seed gives the same sequence on each run, so a failing item index can be
    // reproduced.
    std::mt19937 random(7);
    struct Item
    {
        int kind;
        UInt32 value;
        int width;
        std::vector<UInt8> bytes;
    };
    // The items remember what was written, because the stream carries no marks between fields: the
    // reader has to repeat the same kinds and widths in the same order.
    std::vector<Item> items;
    BitStream stream;
    UInt32 totalBits = 0;
    for (int i = 0; i < 2000; i++)
    {
        Item item;
        item.kind = (int)(random() % 4);
        item.width = 1 + (int)(random() % 32);
        // Width 32 has its own case because shifting a 32-bit 1 by 32 is undefined. Width 5 gives
        // the mask 0x1F.
        item.value = (UInt32)random() & (item.width == 32 ? 0xFFFFFFFFu : ((1u << item.width) - 1));
        switch (item.kind)
        {
        case 0:
            stream.WriteUInt(item.value, item.width);
            totalBits += (UInt32)item.width;
            break;
        case 1:
            stream.WriteBit((item.value & 1) != 0);
            totalBits += 1;
            break;
        case 2:
            // The size can be 0, so empty writes and reads are covered too and must not move
            // either cursor.
            item.bytes.resize(random() % 40);
            for (UInt8& b : item.bytes)
                b = (UInt8)random();
            stream.WriteBytes(item.bytes.data(), (UInt32)item.bytes.size());
            totalBits += (UInt32)item.bytes.size() * 8;
            break;
        default:
            // Bit runs with a partial last byte, taken from its high bits.
            item.bytes.resize(1 + random() % 9);
            for (UInt8& b : item.bytes)
                b = (UInt8)random();
            // Takes off 0 to 7 bits, so three bytes give a width of 17 to 24 and the last byte
            // still supplies at least one bit.
            item.width = (int)(item.bytes.size() * 8 - random() % 8);
            stream.WriteBits(item.bytes.data(), (UInt32)item.width, false);
            totalBits += (UInt32)item.width;
            break;
        }
        items.push_back(item);
    }
    ASSERT_EQ(stream.GetNumberOfBitsUsed(), totalBits);
    for (size_t i = 0; i < items.size(); i++)
    {
        const Item& item = items[i];
        SCOPED_TRACE(i);
        switch (item.kind)
        {
        case 0:
        {
            UInt32 value = 0;
            // The asserts stop at the first mismatch, since one wrong width would shift every
            // later field and bury the cause.
            ASSERT_TRUE(stream.ReadUInt(value, item.width));
            ASSERT_EQ(value, item.value);
            break;
        }
        case 1:
        {
            bool bit = false;
            ASSERT_TRUE(stream.ReadBit(bit));
            ASSERT_EQ(bit, (item.value & 1) != 0);
            break;
        }
        case 2:
        {
            std::vector<UInt8> bytes(item.bytes.size());
            ASSERT_TRUE(stream.ReadBytes(bytes.data(), (UInt32)bytes.size()));
            ASSERT_EQ(bytes, item.bytes);
            break;
        }
        default:
        {
            // The 0xEE filler shows whether the read clears the unused low bits of the last byte.
            // At width 13 the rest is 5 and the mask 0xF8, so those three bits must come back
            // zero.
            std::vector<UInt8> bytes(item.bytes.size(), 0xEE);
            ASSERT_TRUE(stream.ReadBits(bytes.data(), (UInt32)item.width, false));
            std::vector<UInt8> expected = item.bytes;
            const int rest = item.width & 7;
            if (rest != 0)
                expected.back() &= (UInt8)(0xFF << (8 - rest));
            ASSERT_EQ(bytes, expected);
            break;
        }
        }
    }
    EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
}

TEST(BitStream, AShortReadChangesNothing)
{
    BitStream stream;
    stream.WriteUInt(0x1ABC, 13);
    stream.WriteUInt(3, 2); // 15 bits
    // Leaves 13 of the 15 bits unread, so each request below, from 14 bits up to the float's 32,
    // is too long.
    ASSERT_TRUE(stream.IgnoreBits(2));
    const UInt32 offset = stream.GetReadOffset();

    UInt32 value = 0xDEADBEEF;
    EXPECT_FALSE(stream.ReadUInt(value, 14));
    EXPECT_EQ(value, 0xDEADBEEFu);
    float f = 2.5f;
    EXPECT_FALSE(stream.ReadFloat(f));
    EXPECT_EQ(f, 2.5f);
    UInt8 bytes[2] = {0x55, 0x55};
    EXPECT_FALSE(stream.ReadBytes(bytes, 2));
    EXPECT_FALSE(stream.ReadBits(bytes, 14));
    EXPECT_EQ(bytes[0], 0x55);
    EXPECT_EQ(bytes[1], 0x55);
    EXPECT_FALSE(stream.IgnoreBits(14));
    // A refused copy must leave both sides alone: nothing lands in the target and the source
    // cursor stays.
    BitStream target;
    EXPECT_FALSE(target.WriteFrom(stream, 14));
    EXPECT_EQ(target.GetNumberOfBitsUsed(), 0u);
    EXPECT_EQ(stream.GetReadOffset(), offset);

    // Exactly what remains still reads.
    ASSERT_TRUE(stream.ReadUInt(value, 13));
    // Starts as true so that a failed read storing false would be noticed.
    bool bit = true;
    EXPECT_FALSE(stream.ReadBit(bit));
    EXPECT_TRUE(bit);
}

TEST(BitStream, BorrowedBytesAreCopiedOnTheFirstWrite)
{
    UInt8 received[3] = {0xA0, 0x0B, 0xFF};
    // Passing false makes the stream work on the caller's array itself, which therefore has to
    // outlive it until a write forces a copy.
    BitStream stream(received, 3, false);
    EXPECT_EQ(stream.GetData(), received);
    UInt8 id = 0;
    ASSERT_TRUE(stream.ReadUInt8(id));
    EXPECT_EQ(id, 0xA0);

    // Cut back to 12 bits, then write: the caller's bytes stay as they were and the bits
    // after the cut are gone.
    stream.SetWriteOffset(12);
    stream.WriteUInt(0x3, 2);
    EXPECT_NE(stream.GetData(), received);
    EXPECT_EQ(received[1], 0x0B);
    EXPECT_EQ(received[2], 0xFF);
    EXPECT_EQ(BitString(stream), Bits("10100000 0000 11"));
    // The second byte keeps its high four zeros and gains 11, giving 00001100. Had the old low
    // half of 0x0B stayed and been combined with the new bits, the result would be 0x0F.
    EXPECT_EQ(stream.GetData()[1], 0x0C);

    // Copying the unread bits of one stream into another moves its read cursor.
    BitStream copy;
    copy.Write1();
    // Eight of the 14 bits went to id, so six remain, and they land one bit off the byte boundary
    // in the copy.
    ASSERT_TRUE(copy.WriteFrom(stream, 6));
    EXPECT_EQ(BitString(copy), Bits("1 000011"));
    EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);

    stream.Reset();
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    EXPECT_EQ(stream.GetReadOffset(), 0u);
}

// The limit counts a closing zero byte, so at most limit - 1 bytes of text arrive.
struct StringCase
{
    const char* name;
    std::string text;
    int limit;
    std::string arrives;
};

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// Text longer than the limit arrives cut, never inside a character.
TEST(StringCompressor, TextArrivesCutAtTheLimitOnACharacterBoundary)
{
    // A limit of 4096 leaves 4095 bytes. Two-byte characters fill 4094 of them, 2047 characters,
    // and the odd byte stays unused; after 4094 letters a three-byte character has one byte of
    // room and is dropped whole. A run of 0x80 has no character start to back up to, so it is cut
    // at the plain byte limit.
    const StringCase cases[] = {
        {"ascii 5000", std::string(5000, 'a'), 4096, std::string(4095, 'a')},
        {"fits", "hello", 4096, "hello"},
        {"exactly 4095", std::string(4095, 'b'), 4096, std::string(4095, 'b')},
        {"two-byte", Repeat("\xC3\xA9", 5000), 4096, Repeat("\xC3\xA9", 2047)},
        {"three-byte straddles", std::string(4094, 'a') + "\xE2\x82\xAC", 4096, std::string(4094, 'a')},
        {"four-byte straddles", std::string(4093, 'a') + "\xF0\x9F\x98\x80", 4096, std::string(4093, 'a')},
        {"not UTF-8", std::string(5000, '\x80'), 4096, std::string(4095, '\x80')},
        {"small limit", "abcdef", 4, "abc"},
        {"limit 1", "abc", 1, ""},
        {"empty", "", 4096, ""},
    };
    for (const StringCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream stream;
        stream.Write1(); // off the byte boundary
        StringCompressor::EncodeString(c.text, c.limit, stream);
        // The leading bit, 16 bits that the coder adds, then the text that survives the cut:
        // "hello" takes 57 bits in all.
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1 + 16 + 8 * c.arrives.size());
        stream.WriteUInt(0x2A, 8); // the next field
        ASSERT_TRUE(stream.IgnoreBits(1));
        // Old content must be replaced even when the text that arrives is empty.
        std::string back = "stale";
        ASSERT_TRUE(StringCompressor::DecodeString(back, 4096, stream));
        EXPECT_EQ(back, c.arrives);
        UInt8 next = 0;
        ASSERT_TRUE(stream.ReadUInt8(next));
        EXPECT_EQ(next, 0x2A);
    }

    // The C-string forms agree with the string forms.
    BitStream stream;
    StringCompressor::EncodeString(std::string(5000, 'z').c_str(), 4096, stream);
    // Filled with 'x' and no zero, so the comparison below holds only if the decoder ends the text
    // itself, in the last of the 4096 bytes.
    std::vector<char> buffer(4096, 'x');
    ASSERT_TRUE(StringCompressor::DecodeString(buffer.data(), 4096, stream));
    EXPECT_EQ(std::string(buffer.data()), std::string(4095, 'z'));
}

TEST(StringCompressor, ATruncatedOrLongerTextIsHandledWithinTheReadersLimit)
{
    BitStream whole;
    StringCompressor::EncodeString("hello world", 4096, whole);

    // Short by one byte: nothing read, nothing changed.
    BitStream cut(whole.GetData(), whole.GetNumberOfBytesUsed() - 1, true);
    std::string text = "unchanged";
    EXPECT_FALSE(StringCompressor::DecodeString(text, 4096, cut));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(cut.GetReadOffset(), 0u);

    // A reader with a smaller buffer takes what fits and skips the rest.
    whole.WriteUInt8(7);
    char small[6];
    // Six bytes hold five letters and the zero. The six letters left over must still be consumed,
    // or the 7 after them would be misread.
    ASSERT_TRUE(StringCompressor::DecodeString(small, 6, whole));
    EXPECT_STREQ(small, "hello");
    UInt8 next = 0;
    ASSERT_TRUE(whole.ReadUInt8(next));
    EXPECT_EQ(next, 7);
}

TEST(SystemAddress, DottedTextWithAndWithoutAPort)
{
    SystemAddress address;
    // Text without a port keeps the port already set; text with one replaces it.
    address.port = 99;
    ASSERT_TRUE(address.SetBinaryAddress("127.0.0.1"));
    EXPECT_EQ(address.ToString(false), "127.0.0.1");
    EXPECT_EQ(address.ToString(), "127.0.0.1:99");
    EXPECT_EQ(address.binaryAddress, htonl(0x7F000001));

    ASSERT_TRUE(address.SetBinaryAddress("10.1.2.3:8080"));
    EXPECT_EQ(address.ToString(), "10.1.2.3:8080");

    for (const char* bad : {"", "localhost", "1.2.3", "1.2.3.4:", "1.2.3.4:70000", "1.2.3.4:12x", ":80"})
    {
        SCOPED_TRACE(bad);
        SystemAddress other;
        // A port set beforehand shows that a refusal resets the address to the unassigned value
        // and does not leave it half parsed.
        other.port = 5;
        EXPECT_FALSE(other.SetBinaryAddress(bad));
        EXPECT_EQ(other, UNASSIGNED_SYSTEM_ADDRESS);
    }
    EXPECT_EQ(UNASSIGNED_SYSTEM_ADDRESS.binaryAddress, 0xFFFFFFFFu);
    EXPECT_EQ(UNASSIGNED_SYSTEM_ADDRESS.port, 0xFFFF);

    std::string dotted;
    // Resolving a name is separate from parsing: SetBinaryAddress refused this same word above.
    // The result relies on the machine mapping it to the IPv4 loopback address.
    ASSERT_TRUE(LookupHostName("localhost", dotted));
    EXPECT_EQ(dotted, "127.0.0.1");
    EXPECT_FALSE(LookupHostName("", dotted));
}
} // namespace
