// The chunked byte array: cells that double without moving what is stored, a collapse that
// joins them without gaps, bits and text stores, patching through remembered addresses and
// reading over initial data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/TriangleStrips/ChunkedByteArray.h"

namespace
{
std::vector<UInt8> Collapsed(ChunkedByteArray& array)
{
    const UInt32 size = array.GetSize();
    const UInt8* data = array.Collapse();
    return data != nullptr ? std::vector<UInt8>(data, data + size) : std::vector<UInt8>();
}

std::vector<SInt32> CellCapacities(const ChunkedByteArray& array)
{
    std::vector<SInt32> out;
    for (const ChunkedByteArray::Cell* cell = array.GetFirstCell(); cell != nullptr; cell = cell->next)
        out.push_back(cell->capacity);
    return out;
}
} // namespace

TEST(ChunkedByteArray, CellsDoubleAndTheCollapseJoinsThemWithoutGaps)
{
    ChunkedByteArray empty(4096);
    EXPECT_EQ(empty.Collapse(), nullptr);
    EXPECT_EQ(empty.GetSize(), 0u);

    // 4097 single bytes: the last one opens a cell of twice the size.
    ChunkedByteArray bytes(4096);
    const UInt8* firstCellData = bytes.GetFirstCell()->data;
    for (int i = 0; i < 4097; i++)
        bytes.Store((UInt8)(i * 7));
    EXPECT_EQ(CellCapacities(bytes), (std::vector<SInt32>{4096, 8192}));
    EXPECT_EQ(bytes.GetFirstCell()->data, firstCellData) << "stored data never moves";
    const std::vector<UInt8> joined = Collapsed(bytes);
    ASSERT_EQ(joined.size(), 4097u);
    for (int i = 0; i < 4097; i++)
        ASSERT_EQ(joined[(size_t)i], (UInt8)(i * 7)) << i;

    // A 4-byte value with 2 bytes of room left starts a new cell; the 2 bytes are skipped.
    ChunkedByteArray words(6);
    words.Store((UInt16)0x1122);
    words.Store((UInt16)0x3344);
    words.Store((UInt32)0x55667788u);
    words.Store(1.5f);
    words.Store((UInt64)0x0102030405060708ull);
    EXPECT_EQ(CellCapacities(words), (std::vector<SInt32>{6, 12, 24}));
    EXPECT_EQ(words.GetSize(), 20u);
    std::vector<UInt8> expected(20);
    const UInt16 a = 0x1122, b = 0x3344;
    const UInt32 c = 0x55667788u;
    const float d = 1.5f;
    const UInt64 e = 0x0102030405060708ull;
    std::memcpy(&expected[0], &a, 2);
    std::memcpy(&expected[2], &b, 2);
    std::memcpy(&expected[4], &c, 4);
    std::memcpy(&expected[8], &d, 4);
    std::memcpy(&expected[12], &e, 8);
    EXPECT_EQ(Collapsed(words), expected);

    // A first cell too small for one value still takes it.
    ChunkedByteArray tiny(0);
    tiny.Store((UInt32)7);
    EXPECT_EQ(Collapsed(tiny), (std::vector<UInt8>{7, 0, 0, 0}));
}

TEST(ChunkedByteArray, BitsAndTextStoreTheirBytes)
{
    struct Case
    {
        const char* name;
        void (*store)(ChunkedByteArray&);
        std::string bytes;
    };
    const Case cases[] = {
        {"three bits, then a byte",
         [](ChunkedByteArray& a) {
             a.StoreBit(1);
             a.StoreBit(0);
             a.StoreBit(1);
             a.Store((UInt8)'z');
         },
         "\xA0z"},
        {"eight bits make a byte at once",
         [](ChunkedByteArray& a) {
             for (int bit : {0, 1, 0, 0, 0, 0, 0, 1})
                 a.StoreBit(bit);
         },
         "A"},
        {"line feeds", [](ChunkedByteArray& a) { a.StoreASCII("a\nb"); }, "a\r\nb"},
        {"numbers",
         [](ChunkedByteArray& a) {
             a.StoreASCII(1.5f);
             a.StoreASCII(' ');
             a.StoreASCII((UInt16)65535);
             a.StoreASCII(' ');
             a.StoreASCII((SInt32)-12);
             a.StoreASCII(' ');
             a.StoreASCII((UInt8)200);
             a.StoreASCII(' ');
             a.StoreASCII(false);
         },
         "1.500000 65535 -12 200 false"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChunkedByteArray array(16);
        c.store(array);
        const std::vector<UInt8> got = Collapsed(array);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.bytes);
    }

    // A number longer than the text buffer is cut at its end, not written past it.
    ChunkedByteArray huge(16);
    huge.StoreASCII(1e300);
    EXPECT_EQ(huge.GetSize(), 255u);
}

TEST(ChunkedByteArray, RememberedAddressesArePatchedInPlace)
{
    // A count written before the values it counts, patched afterwards.
    ChunkedByteArray array(4);
    array.Store((UInt16)0);
    ASSERT_TRUE(array.PushAddress());
    array.Store((UInt8)0);
    ASSERT_TRUE(array.PushAddress());
    for (UInt8 v : {9, 8, 7, 6})
        array.Store(v);
    array.PopAddressAndStore((UInt8)0xEE); // the 1-byte slot, in the first cell
    array.PopAddressAndStore((UInt16)4);   // the count
    array.PopAddressAndStore((UInt16)0xFFFF); // nothing remembered: nothing written
    const UInt16 four = 4;
    std::vector<UInt8> expected(2);
    std::memcpy(expected.data(), &four, 2);
    expected.insert(expected.end(), {0xEE, 9, 8, 7, 6});
    EXPECT_EQ(Collapsed(array), expected);

    // The collapse forgets the addresses; the cells keep their bytes and take more.
    array.Store((UInt8)1);
    ASSERT_TRUE(array.PushAddress());
    array.Collapse();
    array.PopAddressAndStore((UInt8)0x55);
    array.Store((UInt8)2);
    expected.insert(expected.end(), {1, 2});
    EXPECT_EQ(Collapsed(array), expected);
}

TEST(ChunkedByteArray, ReadsWalkTheInitialDataAndStopAtItsEnd)
{
    UInt8 initial[8];
    const UInt16 word = 0xBEEF;
    const float value = -2.25f;
    initial[0] = 0x42;
    std::memcpy(&initial[1], &word, 2);
    std::memcpy(&initial[3], &value, 4);
    initial[7] = 0x99;
    ChunkedByteArray array(8, initial);
    EXPECT_EQ(array.GetSize(), 0u) << "initial data is not counted as stored";

    UInt8 byte = 0;
    UInt16 readWord = 0;
    float readFloat = 0;
    UInt32 tooLong = 1;
    EXPECT_TRUE(array.Read(byte));
    EXPECT_EQ(byte, 0x42);
    EXPECT_TRUE(array.Read(readWord));
    EXPECT_EQ(readWord, 0xBEEF);
    EXPECT_TRUE(array.Read(readFloat));
    EXPECT_EQ(readFloat, -2.25f);
    EXPECT_EQ(array.GetLastAddress(), array.GetFirstCell()->data + 3);
    EXPECT_FALSE(array.Read(tooLong)) << "only one byte is left";
    EXPECT_EQ(tooLong, 0u);
    EXPECT_TRUE(array.Read(byte));
    EXPECT_EQ(byte, 0x99);
    EXPECT_FALSE(array.Read(byte));
    EXPECT_EQ(array.GetSize(), 8u);
}
