#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/TransferFunctions/TransferTestClasses.h"

namespace
{
// Writes an object's positional bytes through a block cache (256-byte blocks), as the
// in-memory copy does.
std::vector<UInt8> WriteObject(Object& object, int flags)
{
    std::vector<UInt8> bytes;
    MemoryCacher cacher(bytes);
    CacheWrapWriter cache;
    cache.Init(cacher, 0, 0, false);
    CacheWriteCursor cursor(cache);
    BinaryWriteTransfer writer(cursor, flags);
    object.TransferFields(writer);
    const SInt32 end = cursor.End();
    EXPECT_EQ(end, (SInt32)bytes.size());
    return bytes;
}

// Reads an object from bytes through a block cache; returns the reader's final position.
template <class Reader> SInt32 ReadObject(Object& object, std::vector<UInt8> bytes, int flags)
{
    MemoryCacher cacher(bytes);
    CacheWrapReader cache;
    cache.Init(cacher, 0, (SInt32)bytes.size(), true);
    CacheReadCursor cursor(cache);
    Reader reader(cursor, flags);
    object.TransferFields(reader);
    return cursor.End();
}

void Fill(TransferTestObject& o)
{
    o.m_Bool = true;
    o.m_BoolAsByte = 1;
    o.m_Char = 'z';
    o.m_SInt8 = -5;
    o.m_UInt8 = 250;
    o.m_SInt16 = -30000;
    o.m_UInt16 = 60000;
    o.m_Int = -123456789;
    o.m_SInt32 = 987654321;
    o.m_UInt32 = 0xDEADBEEF;
    o.m_UnsignedInt = 77;
    o.m_Float = 3.25f;
    o.m_Double = -1e300;
    o.m_Mode = kTestModeB;
    o.m_String = "hello, world";
    o.m_Shorts = {1, -2, 3};
    o.m_Strings = {"", "a", "bcd"};
    o.m_Nested = {{}, {1}, {2, 3, 4}};
    o.m_Set = {9, -1, 4};
    o.m_Map = {{"b", {1.5f}}, {"a", {}}, {"c", {2.0f, 3.0f}}};
    o.m_Pair = {42, 0.5f};
    o.m_Records = {{"first", 1.0f}, {"", -2.0f}};
    o.m_Reference = PPtr<EditorExtension>(-20, 0);
    o.m_References = {PPtr<EditorExtension>(0, 0), PPtr<EditorExtension>(-22, 0)};
    o.m_Vector2 = Vector2f(1, 2);
    o.m_Vector3 = Vector3f(3, 4, 5);
    o.m_Rotation = Quaternionf(0.5f, -0.5f, 0.25f, 1);
    o.m_Color = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    o.m_Color32 = ColorRGBA32(1, 2, 3, 4);
    o.m_Rect = Rectf(5, 6, 7, 8);
    o.m_Bounds = AABB(Vector3f(1, 1, 1), Vector3f(2, 3, 4));
    for (int i = 0; i < 16; i++)
        o.m_Matrix[i] = (float)i;
    o.m_Points = {Vector3f(1, 2, 3), Vector3f(-4, -5, -6)};
    o.m_Guid.data[0] = 0x01234567;
    o.m_Guid.data[3] = 0x89ABCDEF;
    o.m_Mask = BitField(0xFF00FF);
    o.m_Blob = {0x00, 0x01, 0xFE, 0xFF, 0x80};
}

void ExpectSame(const TransferTestObject& a, const TransferTestObject& b)
{
    EXPECT_EQ(a.m_Bool, b.m_Bool);
    EXPECT_EQ(a.m_BoolAsByte, b.m_BoolAsByte);
    EXPECT_EQ(a.m_Char, b.m_Char);
    EXPECT_EQ(a.m_SInt8, b.m_SInt8);
    EXPECT_EQ(a.m_UInt8, b.m_UInt8);
    EXPECT_EQ(a.m_SInt16, b.m_SInt16);
    EXPECT_EQ(a.m_UInt16, b.m_UInt16);
    EXPECT_EQ(a.m_Int, b.m_Int);
    EXPECT_EQ(a.m_SInt32, b.m_SInt32);
    EXPECT_EQ(a.m_UInt32, b.m_UInt32);
    EXPECT_EQ(a.m_UnsignedInt, b.m_UnsignedInt);
    EXPECT_EQ(a.m_Float, b.m_Float);
    EXPECT_EQ(a.m_Double, b.m_Double);
    EXPECT_EQ(a.m_Mode, b.m_Mode);
    EXPECT_EQ(a.m_String, b.m_String);
    EXPECT_EQ(a.m_Shorts, b.m_Shorts);
    EXPECT_EQ(a.m_Strings, b.m_Strings);
    EXPECT_EQ(a.m_Nested, b.m_Nested);
    EXPECT_EQ(a.m_Set, b.m_Set);
    EXPECT_EQ(a.m_Map, b.m_Map);
    EXPECT_EQ(a.m_Pair, b.m_Pair);
    EXPECT_EQ(a.m_Records, b.m_Records);
    EXPECT_EQ(a.m_Reference, b.m_Reference);
    EXPECT_EQ(a.m_References, b.m_References);
    EXPECT_EQ(a.m_Vector2, b.m_Vector2);
    EXPECT_EQ(a.m_Vector3, b.m_Vector3);
    EXPECT_EQ(0, std::memcmp(&a.m_Rotation, &b.m_Rotation, sizeof(Quaternionf)));
    EXPECT_EQ(0, std::memcmp(&a.m_Color, &b.m_Color, sizeof(ColorRGBA)));
    EXPECT_EQ(a.m_Color32.GetUInt32(), b.m_Color32.GetUInt32());
    EXPECT_EQ(0, std::memcmp(&a.m_Rect, &b.m_Rect, sizeof(Rectf)));
    EXPECT_EQ(a.m_Bounds, b.m_Bounds);
    EXPECT_EQ(0, std::memcmp(&a.m_Matrix, &b.m_Matrix, sizeof(Matrix4x4f)));
    EXPECT_EQ(a.m_Points, b.m_Points);
    EXPECT_EQ(a.m_Guid, b.m_Guid);
    EXPECT_EQ(a.m_Mask, b.m_Mask);
    EXPECT_EQ(a.m_Blob, b.m_Blob);
}

TEST(PositionalTransfer, WriteThenReadGivesEqualValues)
{
    TransferTestObject source;
    Fill(source);
    std::vector<UInt8> bytes = WriteObject(source, 0);

    TransferTestObject copy;
    copy.m_Points.reserve(100); // exact capacity after reading
    copy.m_Set = {100};         // sets and maps are emptied, not merged
    copy.m_Map["zzz"] = {1};
    EXPECT_EQ(ReadObject<BinaryReadTransfer>(copy, bytes, 0), (SInt32)bytes.size());
    ExpectSame(source, copy);
    EXPECT_EQ(copy.m_Points.capacity(), 2u);

    // The same bytes again give the same bytes: nothing depends on the reader's start state.
    EXPECT_EQ(WriteObject(copy, 0), bytes);

    // Empty values round-trip too, and take only their counts.
    TransferTestObject empty, emptyCopy;
    std::vector<UInt8> emptyBytes = WriteObject(empty, 0);
    Fill(emptyCopy);
    EXPECT_EQ(ReadObject<BinaryReadTransfer>(emptyCopy, emptyBytes, 0), (SInt32)emptyBytes.size());
    ExpectSame(empty, emptyCopy);
}

TEST(PositionalTransfer, StreamLayoutHasNoPaddingAndCountsInFront)
{
    std::vector<UInt8> bytes;
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer writer(cursor, 0);
    bool flag = true;
    std::string empty;
    std::string text = "ab";
    std::vector<UInt16> shorts = {0x0102};
    ColorRGBA32 color(0x11, 0x22, 0x33, 0x44);
    double one = 1.0;
    writer.Transfer(flag, "flag");
    writer.Transfer(empty, "empty");
    writer.Transfer(text, "text");
    writer.Transfer(shorts, "shorts");
    writer.Transfer(color, "color");
    writer.Transfer(one, "one");
    cursor.End();
    const std::vector<UInt8> expected = {1,                       // bool
                                         0, 0, 0, 0,              // empty string: four zero bytes
                                         2, 0, 0, 0, 'a', 'b',    // no terminator
                                         1, 0, 0, 0, 0x02, 0x01,  // count, then the element
                                         0x11, 0x22, 0x33, 0x44,  // r, g, b, a
                                         0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(bytes, expected);
}

TEST(PositionalTransfer, SwappedReaderGivesNativeValuesAndLeavesRawBytes)
{
    // Big-endian: the other byte order on this machine.
    ByteBuilder be(true);
    be.Raw({0x12, 0x34})                 // SInt16
        .U32((UInt32)-7)                 // int
        .F32(2.5f)                       // float
        .F64(-0.125)                     // double: all eight bytes reversed as a unit
        .U8(1)                           // bool
        .U32(3).Raw({'x', 'y', 'z'})     // string: count swapped, bytes as stored
        .U32(2).U16(0xBEEF).U16(0x0102)  // vector<UInt16>
        .F32(1).F32(2).F32(3)            // Vector3f
        .Raw({0x11, 0x22, 0x33, 0x44})   // ColorRGBA32: bytes keep their order
        .U32(2).F32(4).F32(5).F32(6).F32(7).F32(8).F32(9)  // vector<Vector3f>
        .U32(1).U32(5).F32(0.5f)         // map<int, float>
        .U32(0xFFFFFFEC).U32(0)          // PPtr: instance ID -20, then 0
        .U32(4).Raw({0x01, 0x02, 0x03, 0x04})  // raw block
        .U32(0x01020304);                // a value after the block
    MemoryReadCursor cursor(be.bytes);
    SwappedBinaryReadTransfer reader(cursor, 0);

    SInt16 s16 = 0;
    int i32 = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    std::string text;
    std::vector<UInt16> shorts;
    Vector3f v;
    ColorRGBA32 color;
    std::vector<Vector3f> points;
    std::map<int, float> map;
    PPtr<EditorExtension> ref;
    reader.Transfer(s16, "s16");
    reader.Transfer(i32, "i32");
    reader.Transfer(f, "f");
    reader.Transfer(d, "d");
    reader.Transfer(b, "b");
    reader.Transfer(text, "text");
    reader.Transfer(shorts, "shorts");
    reader.Transfer(v, "v");
    reader.Transfer(color, "color");
    reader.Transfer(points, "points");
    reader.Transfer(map, "map");
    reader.Transfer(ref, "ref");

    SInt32 count = 0;
    SInt32 position = reader.TransferTypeless(&count, "block");
    std::vector<UInt8> block((size_t)count);
    reader.TransferTypelessData(position, 0, count, block.data());
    UInt32 after = 0;
    reader.Transfer(after, "after");

    EXPECT_EQ(s16, 0x1234);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, -0.125);
    EXPECT_TRUE(b);
    EXPECT_EQ(text, "xyz");
    EXPECT_EQ(shorts, (std::vector<UInt16>{0xBEEF, 0x0102}));
    EXPECT_EQ(v, Vector3f(1, 2, 3));
    EXPECT_EQ(color.r, 0x11);
    EXPECT_EQ(color.g, 0x22);
    EXPECT_EQ(color.b, 0x33);
    EXPECT_EQ(color.a, 0x44);
    EXPECT_EQ(points, (std::vector<Vector3f>{Vector3f(4, 5, 6), Vector3f(7, 8, 9)}));
    EXPECT_EQ(map, (std::map<int, float>{{5, 0.5f}}));
    EXPECT_EQ(ref.GetInstanceID(), -20);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(position, (SInt32)be.bytes.size() - 8);
    EXPECT_EQ(block, (std::vector<UInt8>{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(after, 0x01020304u);
    EXPECT_EQ(cursor.GetPosition(), (SInt32)be.bytes.size());
}

TEST(PositionalTransfer, RawBlockTwoStepsAndNullBuffers)
{
    // Write: the count is reserved first, the bytes follow from the owner's buffer.
    std::vector<UInt8> bytes;
    {
        MemoryWriteCursor cursor(bytes);
        BinaryWriteTransfer writer(cursor, 0);
        SInt32 count = 3;
        SInt32 position = writer.TransferTypeless(&count, "block");
        EXPECT_EQ(position, 4);
        const UInt8 data[3] = {7, 8, 9};
        writer.TransferTypelessData(position, 0, count, const_cast<UInt8*>(data));
        SInt32 tail = 0x55;
        writer.Transfer(tail, "tail");
        cursor.End();
    }
    EXPECT_EQ(bytes, (std::vector<UInt8>{3, 0, 0, 0, 7, 8, 9, 0x55, 0, 0, 0}));

    // Read: locating skips the bytes; reading them later returns the cursor; a null
    // destination reads nothing.
    MemoryReadCursor cursor(bytes);
    BinaryReadTransfer reader(cursor, 0);
    SInt32 count = 0;
    SInt32 position = reader.TransferTypeless(&count, "block");
    SInt32 tail = 0;
    reader.Transfer(tail, "tail");
    EXPECT_EQ(tail, 0x55);
    reader.TransferTypelessData(position, 0, count, nullptr);
    UInt8 out[2] = {0, 0};
    reader.TransferTypelessData(position, 1, 2, out);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(cursor.GetPosition(), (SInt32)bytes.size());
}

// Persistence hooks standing in for the persistent manager: instance ID 2n is (file 1, path n).
struct FakeFileReferences
{
    ObjectPersistenceHooks saved = GetObjectPersistenceHooks();
    FakeFileReferences()
    {
        InstallSeam<ObjectPersistenceHooks>().instanceIDToFileRef = [](SInt32 id, SInt32& file, SInt32& path) {
            file = 1;
            path = id / 2;
            return true;
        };
        InstallSeam<ObjectPersistenceHooks>().fileRefToInstanceID = [](SInt32 file, SInt32 path, SInt32& id) {
            id = file == 1 ? path * 2 : 0;
        };
    }
    ~FakeFileReferences() { InstallSeam<ObjectPersistenceHooks>() = saved; }
};

TEST(PositionalTransfer, ReferencesAsInstanceIDsOrFilePairs)
{
    FakeFileReferences files;
    struct Case
    {
        int flags;
        SInt32 instanceID;
        SInt32 first, second; // the stored words
    } cases[] = {
        {0, 40, 40, 0},
        {0, -40, -40, 0},
        {0, 0, 0, 0},
        {kReadWriteFromSerializedFile, 40, 1, 20},
        {kReadWriteFromSerializedFile, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " id " << c.instanceID);
        TransferTestBehaviour source;
        source.m_GameObject = LazyObjectRef::FromInstanceID(c.instanceID);
        std::vector<UInt8> bytes = WriteObject(source, c.flags);
        ASSERT_EQ(bytes.size(), 9u);
        SInt32 words[2];
        std::memcpy(words, bytes.data(), 8);
        EXPECT_EQ(words[0], c.first);
        EXPECT_EQ(words[1], c.second);

        TransferTestBehaviour copy;
        copy.m_Enabled = 0;
        EXPECT_EQ(ReadObject<BinaryReadTransfer>(copy, bytes, c.flags), 9);
        EXPECT_FALSE(copy.m_GameObject.IsResolved()); // resolved on first use
        EXPECT_EQ(copy.m_GameObject.GetInstanceID(), c.instanceID);
        EXPECT_EQ(copy.m_Enabled, 1);
    }
}

TEST(PositionalTransfer, HierarchyReferencesLeftOutUnderFlag2)
{
    TransferTestBehaviour source;
    source.m_GameObject = LazyObjectRef::FromInstanceID(-64);
    source.m_Enabled = 0;
    std::vector<UInt8> bytes = WriteObject(source, kIgnoreHierarchyReferences);
    EXPECT_EQ(bytes, (std::vector<UInt8>{0}));

    TransferTestBehaviour copy;
    copy.m_GameObject = LazyObjectRef::FromInstanceID(-66);
    EXPECT_EQ(ReadObject<BinaryReadTransfer>(copy, bytes, kIgnoreHierarchyReferences), 1);
    EXPECT_EQ(copy.m_Enabled, 0);
    EXPECT_EQ(copy.m_GameObject.GetInstanceID(), -66);
}

// Reads one value whose stored count is 'count', followed by eight zero bytes. Returns
// whether the reader refused the count, checking that it reported corruption exactly then.
template <class T> bool ReadWithCount(T& value, SInt32 count, bool swapped)
{
    std::vector<UInt8> data(12, 0);
    std::memcpy(data.data(), &count, 4);
    if (swapped)
        std::reverse(data.begin(), data.begin() + 4);
    MemoryReadCursor cursor(data);
    LogCapture log;
    bool refused;
    if (swapped)
    {
        SwappedBinaryReadTransfer reader(cursor, 0);
        reader.Transfer(value, "value");
        refused = reader.HasRefusedCount();
    }
    else
    {
        BinaryReadTransfer reader(cursor, 0);
        reader.Transfer(value, "value");
        refused = reader.HasRefusedCount();
    }
    EXPECT_EQ(log.Contains("The file 'MemoryStream' is corrupted!"), refused);
    return refused;
}

// A stored count that cannot fit in the remaining bytes is refused, never allocated: the
// container is left empty.
TEST(PositionalTransfer, CountsLargerThanTheRestAreRefused)
{
    struct Case
    {
        const char* kind;
        SInt32 count;
        size_t sizeAfter; // 0 when refused
        bool refused;
    } cases[] = {
        {"string", 8, 8, false},
        {"string", 9, 0, true},
        {"string", -1, 0, true},
        {"string", 0x7FFFFFFF, 0, true},
        {"bytes", 8, 8, false},
        {"bytes", 9, 0, true},
        {"bytes", INT32_MIN, 0, true},
        {"shorts", 4, 4, false},
        {"shorts", 5, 0, true},
        {"strings", 2, 2, false}, // a string takes at least its 4-byte count
        {"strings", 3, 0, true},
        {"set", 2, 1, false},     // two equal elements
        {"set", 3, 0, true},
        {"map", 1, 1, false},
        {"map", 2, 0, true},
        {"nested", 0x40000000, 0, true},
    };
    for (const Case& c : cases)
    {
        for (bool swapped : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.kind << " " << c.count << (swapped ? " swapped" : ""));
            std::string kind = c.kind;
            bool refused = false;
            size_t size = 0;
            if (kind == "string")
            {
                std::string v = "old";
                refused = ReadWithCount(v, c.count, swapped);
                size = v.size();
            }
            else if (kind == "bytes")
            {
                std::vector<UInt8> v = {1, 2};
                refused = ReadWithCount(v, c.count, swapped);
                size = v.size();
            }
            else if (kind == "shorts")
            {
                std::vector<SInt16> v = {1};
                refused = ReadWithCount(v, c.count, swapped);
                size = v.size();
            }
            else if (kind == "strings")
            {
                std::vector<std::string> v = {"x"};
                refused = ReadWithCount(v, c.count, swapped);
                size = v.size();
            }
            else if (kind == "set")
            {
                std::set<int> v = {1};
                refused = ReadWithCount(v, c.count, swapped);
                size = v.size();
            }
            else if (kind == "map")
            {
                std::map<int, int> v = {{1, 1}};
                refused = ReadWithCount(v, c.count, swapped);
                size = v.size();
            }
            else
            {
                std::vector<std::vector<int>> v = {{1}};
                refused = ReadWithCount(v, c.count, swapped);
                size = v.size();
            }
            EXPECT_EQ(refused, c.refused);
            EXPECT_EQ(size, c.sizeAfter);
        }
    }

    // A raw block's count is refused the same way: count 0 and no bytes skipped.
    std::vector<UInt8> bytes = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    MemoryReadCursor cursor(bytes);
    BinaryReadTransfer reader(cursor, 0);
    LogCapture log;
    SInt32 count = -1;
    reader.TransferTypeless(&count, "block");
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(reader.HasRefusedCount());
    EXPECT_TRUE(log.Contains("corrupted"));
    EXPECT_EQ(cursor.GetPosition(), 4);
}

// Eleven stream bytes, so that runs of them end inside a 256-byte block.
struct FixedSample
{
    DECLARE_SERIALIZE(FixedSample)
    SInt32 id = 0;
    float weight = 0;
    bool flag = false;
    SInt16 small = 0;
    bool operator==(const FixedSample& o) const
    {
        return id == o.id && weight == o.weight && flag == o.flag && small == o.small;
    }
};
template <class TransferFunction> void FixedSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(id);
    TRANSFER(weight);
    TRANSFER(flag);
    TRANSFER(small);
}

// Its layout depends on a stored value: a default value's size is wrong for the others.
struct CountedSample
{
    DECLARE_SERIALIZE(CountedSample)
    SInt32 count = 0;
    SInt32 values[3] = {};
    bool operator==(const CountedSample& o) const
    {
        return count == o.count && std::equal(values, values + 3, o.values);
    }
};
template <class TransferFunction> void CountedSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(count);
    for (SInt32 i = 0; i < count && i < 3; i++)
        transfer.Transfer(values[i], "value");
}

// Its stream bytes are its memory bytes: runs of it are copied whole.
struct PlainSample
{
    DECLARE_SERIALIZE(PlainSample)
    SInt32 id = 0;
    float weight = 0;
    Vector3f position;
    bool operator==(const PlainSample& o) const { return id == o.id && weight == o.weight && position == o.position; }
};
template <class TransferFunction> void PlainSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(id);
    TRANSFER(weight);
    TRANSFER(position);
}

// Laid out like its stream, but fixed up after reading: never copied whole.
struct ClampedSample
{
    DECLARE_SERIALIZE(ClampedSample)
    SInt32 level = 0;
    float gain = 0;
};
template <class TransferFunction> void ClampedSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(level);
    TRANSFER(gain);
    if (transfer.IsReading() && level < 0)
        level = 0;
}

template <class T> std::vector<UInt8> WriteVector(std::vector<T>& values)
{
    std::vector<UInt8> bytes;
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer writer(cursor, 0);
    writer.Transfer(values, "values");
    cursor.End();
    return bytes;
}

template <class T> SInt32 ReadVector(std::vector<T>& values, std::vector<UInt8> bytes)
{
    MemoryCacher cacher(bytes);
    CacheWrapReader cache;
    cache.Init(cacher, 0, (SInt32)bytes.size(), true);
    CacheReadCursor cursor(cache);
    BinaryReadTransfer reader(cursor, 0);
    reader.Transfer(values, "values");
    return cursor.End();
}

TEST(PositionalTransfer, ElementsOfAFixedSizeReadInRunsAcrossBlocks)
{
    std::vector<FixedSample> fixed(100);
    for (int i = 0; i < 100; i++)
        fixed[(size_t)i] = {i * 7 - 300, (float)i * 0.5f, i % 3 == 0, (SInt16)(i * 301)};
    std::vector<UInt8> bytes = WriteVector(fixed);
    ASSERT_EQ(bytes.size(), 4u + 100u * 11u);
    // A stored byte other than 0 or 1 still reads as true.
    bytes[4 + 5 * 11 + 8] = 2;
    fixed[5].flag = true;
    std::vector<FixedSample> read;
    EXPECT_EQ(ReadVector(read, bytes), (SInt32)bytes.size());
    EXPECT_EQ(read, fixed);

    // Each element's own layout holds, whatever a default value's was.
    std::vector<CountedSample> counted(60);
    for (int i = 0; i < 60; i++)
    {
        counted[(size_t)i].count = i % 4;
        for (int k = 0; k < i % 4; k++)
            counted[(size_t)i].values[k] = i * 10 + k;
    }
    bytes = WriteVector(counted);
    std::vector<CountedSample> countedRead;
    EXPECT_EQ(ReadVector(countedRead, bytes), (SInt32)bytes.size());
    EXPECT_EQ(countedRead, counted);

    std::vector<PlainSample> plain(100);
    for (int i = 0; i < 100; i++)
        plain[(size_t)i] = {i - 50, (float)i * 0.25f, Vector3f((float)i, -1.0f, (float)(i * i))};
    bytes = WriteVector(plain);
    std::vector<PlainSample> plainRead;
    EXPECT_EQ(ReadVector(plainRead, bytes), (SInt32)bytes.size());
    EXPECT_EQ(plainRead, plain);

    std::vector<ClampedSample> clamped(50);
    for (int i = 0; i < 50; i++)
        clamped[(size_t)i] = {i % 2 == 0 ? -i - 1 : i, (float)i};
    bytes = WriteVector(clamped);
    std::vector<ClampedSample> clampedRead;
    EXPECT_EQ(ReadVector(clampedRead, bytes), (SInt32)bytes.size());
    ASSERT_EQ(clampedRead.size(), 50u);
    for (int i = 0; i < 50; i++)
    {
        EXPECT_EQ(clampedRead[(size_t)i].level, i % 2 == 0 ? 0 : i) << i;
        EXPECT_EQ(clampedRead[(size_t)i].gain, (float)i) << i;
    }

    // A stream ending inside element 40 keeps the 40 before it and reports the damage.
    bytes = WriteVector(fixed);
    bytes.resize(4 + 40 * 11 + 5);
    LogCapture log;
    ReadVector(read, bytes);
    EXPECT_EQ(read.size(), 40u);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), fixed.begin()));
    EXPECT_TRUE(log.Contains("[Position out of bounds!]"));
}

// Records whose fields sit in memory in another order than in the stream, or with a gap:
// read through a copy plan whose segments join the fields that follow each other in both.
struct ReorderedSample // the fields stored position first
{
    DECLARE_SERIALIZE(ReorderedSample)
    SInt32 id = 0;
    float weight = 0;
    Vector3f position;
    bool operator==(const ReorderedSample& o) const
    {
        return id == o.id && weight == o.weight && position == o.position;
    }
};
template <class TransferFunction> void ReorderedSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(position);
    TRANSFER(weight);
    TRANSFER(id);
}

struct ThreeInts
{
    SInt32 a = 0;
    SInt32 b = 0;
    SInt32 c = 0;
    bool operator==(const ThreeInts& o) const { return a == o.a && b == o.b && c == o.c; }
};
struct RotatedInts : ThreeInts // b and c follow each other in both
{
    DECLARE_SERIALIZE(RotatedInts)
};
template <class TransferFunction> void RotatedInts::Transfer(TransferFunction& transfer)
{
    TRANSFER(b);
    TRANSFER(c);
    TRANSFER(a);
}
struct StreamGapInts : ThreeInts // a and b neighbours in memory, c between them in the stream
{
    DECLARE_SERIALIZE(StreamGapInts)
};
template <class TransferFunction> void StreamGapInts::Transfer(TransferFunction& transfer)
{
    TRANSFER(a);
    TRANSFER(c);
    TRANSFER(b);
}
struct MemoryGapInts : ThreeInts // b is not stored: a and c neighbours in the stream only
{
    DECLARE_SERIALIZE(MemoryGapInts)
};
template <class TransferFunction> void MemoryGapInts::Transfer(TransferFunction& transfer)
{
    TRANSFER(c);
    TRANSFER(a);
}

struct MixedSample // fields of four sizes: joined in the machine's order, not in the other
{
    DECLARE_SERIALIZE(MixedSample)
    double value = 0;
    float weight = 0;
    SInt16 small = 0;
    UInt8 tag = 0;
    UInt8 flags = 0;
    bool operator==(const MixedSample& o) const
    {
        return value == o.value && weight == o.weight && small == o.small && tag == o.tag && flags == o.flags;
    }
};
template <class TransferFunction> void MixedSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(small);
    TRANSFER(tag);
    TRANSFER(flags);
    TRANSFER(value);
    TRANSFER(weight);
}

struct ShortsSample // six bytes, reversed
{
    DECLARE_SERIALIZE(ShortsSample)
    SInt16 x = 0, y = 0, z = 0;
    bool operator==(const ShortsSample& o) const { return x == o.x && y == o.y && z == o.z; }
};
template <class TransferFunction> void ShortsSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(z);
    TRANSFER(y);
    TRANSFER(x);
}

template <int kFloats> struct ReversedFloats // 8 to 64 bytes: one to four stores a record
{
    DECLARE_SERIALIZE(ReversedFloats)
    float values[kFloats] = {};
    bool operator==(const ReversedFloats& o) const { return std::equal(values, values + kFloats, o.values); }
};
template <int kFloats> template <class TransferFunction> void ReversedFloats<kFloats>::Transfer(TransferFunction& transfer)
{
    for (int i = kFloats - 1; i >= 0; i--)
        transfer.Transfer(values[i], "value");
}

struct ListSample // not of a fixed size
{
    DECLARE_SERIALIZE(ListSample)
    SInt32 id = 0;
    std::vector<SInt32> list;
    bool operator==(const ListSample& o) const { return id == o.id && list == o.list; }
};
template <class TransferFunction> void ListSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(list);
    TRANSFER(id);
}

struct FlaggedSample // a bool is not copied as stored
{
    DECLARE_SERIALIZE(FlaggedSample)
    float weight = 0;
    bool enabled = false;
    bool operator==(const FlaggedSample& o) const { return weight == o.weight && enabled == o.enabled; }
};
template <class TransferFunction> void FlaggedSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(enabled);
    TRANSFER(weight);
}

struct WideFlaggedSample // 21 stream bytes in 24 of memory: one permute where the machine has it
{
    DECLARE_SERIALIZE(WideFlaggedSample)
    SInt32 id = 0;
    float weight = 0;
    Vector3f position;
    bool enabled = false;
    bool operator==(const WideFlaggedSample& o) const
    {
        return id == o.id && weight == o.weight && position == o.position && enabled == o.enabled;
    }
};
template <class TransferFunction> void WideFlaggedSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(position);
    TRANSFER(weight);
    TRANSFER(id);
    TRANSFER(enabled);
}

struct WideGapSample // more than 16 bytes with a member the body does not read, a bool and padding
{
    DECLARE_SERIALIZE(WideGapSample)
    float a[3] = {};
    SInt32 unread = 0;
    float b[2] = {};
    bool flag = false;
};
template <class TransferFunction> void WideGapSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(flag);
    transfer.Transfer(b[1], "b1");
    transfer.Transfer(b[0], "b0");
    for (int i = 2; i >= 0; i--)
        transfer.Transfer(a[i], "a");
}

// Distinct values in every byte, so that a byte put in the wrong place shows.
template <class T> std::vector<T> MakeSamples(size_t count)
{
    std::vector<T> values(count);
    for (size_t i = 0; i < count; i++)
    {
        T& value = values[i];
        if constexpr (std::is_same_v<T, ReorderedSample>)
            value = {(SInt32)(i * 7919 - 40000), (float)i * 0.75f, Vector3f((float)i, -(float)i, 1.5f * (float)i)};
        else if constexpr (std::is_base_of_v<ThreeInts, T>)
        {
            value.a = (SInt32)(i * 0x01020304u);
            value.b = std::is_same_v<T, MemoryGapInts> ? 0 : -(SInt32)i; // not stored
            value.c = (SInt32)(i * 0x00F0F0F1u);
        }
        else if constexpr (std::is_same_v<T, MixedSample>)
            value = {(double)i * -1.25e10, (float)i / 3, (SInt16)(i * 301), (UInt8)(i * 7), (UInt8)(255 - i)};
        else if constexpr (std::is_same_v<T, ShortsSample>)
            value = {(SInt16)(i * 3), (SInt16)(-(int)i * 5), (SInt16)(i * 0x0101)};
        else if constexpr (std::is_same_v<T, ListSample>)
            value = {(SInt32)i, std::vector<SInt32>(i % 3, (SInt32)i)};
        else if constexpr (std::is_same_v<T, FlaggedSample>)
            value = {(float)i, i % 2 == 1};
        else if constexpr (std::is_same_v<T, FixedSample>)
            value = {(SInt32)(i * 7919) - 300, (float)i * 0.5f, i % 3 == 0, (SInt16)(i * 301)};
        else if constexpr (std::is_same_v<T, WideFlaggedSample>)
            value = {(SInt32)(i * 7919) - 300, (float)i * 0.5f, Vector3f((float)i, -(float)i, 0.25f), i % 3 == 0};
        else
            for (size_t k = 0; k < std::size(value.values); k++)
                value.values[k] = (float)(i * 100 + k) + 0.5f;
    }
    return values;
}

struct PlanCase
{
    const char* name;
    std::vector<FixedCopySegment> segments; // stream, memory, size, field size, bool; none: no plan
    bool shuffled;                           // read through the shuffle
};

template <class T> void CheckPlan(const PlanCase& c)
{
    SCOPED_TRACE(c.name);
    const FixedStreamLayout& layout = GetFixedStreamLayout<false, T>(0);
    ASSERT_EQ(layout.segmentCount, (int)c.segments.size());
    for (size_t i = 0; i < c.segments.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.segments[i].stream, c.segments[i].stream);
        EXPECT_EQ(layout.segments[i].memory, c.segments[i].memory);
        EXPECT_EQ(layout.segments[i].size, c.segments[i].size);
        EXPECT_EQ(layout.segments[i].boolean, c.segments[i].boolean);
    }
    EXPECT_EQ(layout.shuffle.chunks != 0, c.shuffled);

    // Through the reader: 300 values across 256-byte blocks, some across a block's end.
    std::vector<T> written = MakeSamples<T>(300);
    std::vector<UInt8> bytes = WriteVector(written);
    std::vector<T> read(3);
    EXPECT_EQ(ReadVector(read, bytes), (SInt32)bytes.size());
    EXPECT_TRUE(read == written);

    // Both ways of shuffling, each run long enough to have values read in place and the last
    // ones through the buffer.
    if (c.shuffled)
        for (bool permute : {false, true})
        {
            SCOPED_TRACE(permute ? "permute" : "shuffles");
            FixedShufflePlan plan;
            BuildFixedShufflePlan(layout.segments, layout.segmentCount, sizeof(T), (size_t)layout.size, false, plan,
                                  permute);
            ASSERT_NE(plan.chunks, 0);
            for (size_t run : {1u, 2u, 5u, 300u})
            {
                std::vector<T> shuffled(run);
                EXPECT_EQ(ShuffleFixedSizeRun(shuffled.data(), run, (size_t)layout.size, bytes.data() + 4, plan), run);
                EXPECT_TRUE(std::equal(shuffled.begin(), shuffled.end(), written.begin())) << run;
            }
        }
}

TEST(PositionalTransfer, RecordsReadThroughACopyPlan)
{
    CheckPlan<ReorderedSample>({"three copies a record", {{0, 8, 12, 4}, {12, 4, 4, 4}, {16, 0, 4, 4}}, true});
    CheckPlan<RotatedInts>({"adjacent in both", {{0, 4, 8, 4}, {8, 0, 4, 4}}, true});
    CheckPlan<StreamGapInts>({"gap in the stream", {{0, 0, 4, 4}, {4, 8, 4, 4}, {8, 4, 4, 4}}, true});
    CheckPlan<MemoryGapInts>({"gap in memory", {{0, 8, 4, 4}, {4, 0, 4, 4}}, true});
    CheckPlan<MixedSample>({"four sizes", {{0, 12, 4, 2}, {4, 0, 12, 8}}, true});
    CheckPlan<ReversedFloats<2>>({"eight bytes", {{0, 4, 4, 4}, {4, 0, 4, 4}}, true});
    CheckPlan<ReversedFloats<4>>({"sixteen bytes", {{0, 12, 4, 4}, {4, 8, 4, 4}, {8, 4, 4, 4}, {12, 0, 4, 4}}, true});
    CheckPlan<ShortsSample>({"six bytes", {{0, 4, 2, 2}, {2, 2, 2, 2}, {4, 0, 2, 2}}, true});
    CheckPlan<ReversedFloats<10>>({"forty bytes",
                                   {{0, 36, 4, 4},
                                    {4, 32, 4, 4},
                                    {8, 28, 4, 4},
                                    {12, 24, 4, 4},
                                    {16, 20, 4, 4},
                                    {20, 16, 4, 4},
                                    {24, 12, 4, 4},
                                    {28, 8, 4, 4},
                                    {32, 4, 4, 4},
                                    {36, 0, 4, 4}},
                                   true});
    CheckPlan<ListSample>({"not of a fixed size", {}, false});
    CheckPlan<FlaggedSample>({"a bool and padding", {{0, 4, 1, 1, true}, {1, 0, 4, 4}}, true});
    CheckPlan<FixedSample>({"a bool between", {{0, 0, 8, 4}, {8, 8, 1, 1, true}, {9, 10, 2, 2}}, true});
    CheckPlan<WideFlaggedSample>(
        {"a bool and padding, more than 16 bytes", {{0, 8, 12, 4}, {12, 4, 4, 4}, {16, 0, 4, 4}, {20, 20, 1, 1, true}}, true});

    // Bytes the body does not read keep what memory held, as with the body; a bool's stored
    // byte reads as 0 or 1 whatever it was.
    for (bool permute : {false, true})
    {
        SCOPED_TRACE(permute ? "permute" : "shuffles");
        const FixedStreamLayout& gap = GetFixedStreamLayout<false, MemoryGapInts>(0);
        FixedShufflePlan plan;
        BuildFixedShufflePlan(gap.segments, gap.segmentCount, sizeof(MemoryGapInts), 8, false, plan, permute);
        ASSERT_TRUE(plan.blend);
        std::vector<MemoryGapInts> kept(3);
        for (MemoryGapInts& v : kept)
            v.b = 7;
        const SInt32 stored[6] = {1, 2, 3, 4, 5, 6}; // c, a of each
        ASSERT_EQ(ShuffleFixedSizeRun(kept.data(), 3, 8, reinterpret_cast<const UInt8*>(stored), plan), 3u);
        for (int i = 0; i < 3; i++)
        {
            EXPECT_EQ(kept[(size_t)i].c, stored[2 * i]);
            EXPECT_EQ(kept[(size_t)i].a, stored[2 * i + 1]);
            EXPECT_EQ(kept[(size_t)i].b, 7);
        }
        const FixedStreamLayout& flagged = GetFixedStreamLayout<false, FlaggedSample>(0);
        BuildFixedShufflePlan(flagged.segments, flagged.segmentCount, sizeof(FlaggedSample), 5, false, plan, permute);
        const UInt8 flags[10] = {0, 0, 0, 0x80, 0x3F, 0xFE, 0, 0, 0, 0};
        FlaggedSample read[2];
        ASSERT_EQ(ShuffleFixedSizeRun(read, 2, 5, flags, plan), 2u);
        EXPECT_EQ(*reinterpret_cast<const UInt8*>(&read[0].enabled), 0);
        EXPECT_EQ(*reinterpret_cast<const UInt8*>(&read[1].enabled), 1);
        EXPECT_EQ(read[0].weight, 1.0f);
    }

    // The same for a value of more than 16 bytes (one permute and a masked store where the
    // machine has them): the member the body does not read and the padding keep their bytes,
    // the bool's byte reads as 0 or 1, and no value's store reaches into the next one.
    for (bool permute : {false, true})
    {
        SCOPED_TRACE(permute ? "permute" : "shuffles");
        const FixedStreamLayout& gap = GetFixedStreamLayout<false, WideGapSample>(0);
        ASSERT_EQ(gap.size, 21);
        FixedShufflePlan plan;
        BuildFixedShufflePlan(gap.segments, gap.segmentCount, sizeof(WideGapSample), 21, false, plan, permute);
        ASSERT_NE(plan.chunks, 0);
        ASSERT_TRUE(plan.blend);
        for (size_t run : {1u, 3u, 40u})
        {
            SCOPED_TRACE(run);
            std::vector<UInt8> stored(run * 21);
            for (size_t i = 0; i < stored.size(); i++)
                stored[i] = (UInt8)(i * 7 + 3);
            const UInt8 flags[3] = {0x00, 0x02, 0xFF};
            for (size_t n = 0; n < run; n++)
                stored[n * 21] = flags[n % 3];
            std::vector<WideGapSample> kept(run);
            std::memset(static_cast<void*>(kept.data()), 0xAB, run * sizeof(WideGapSample));
            ASSERT_EQ(ShuffleFixedSizeRun(kept.data(), run, 21, stored.data(), plan), run);
            for (size_t n = 0; n < run; n++)
            {
                SCOPED_TRACE(n);
                const WideGapSample& v = kept[n];
                const UInt8* in = stored.data() + n * 21;
                EXPECT_EQ(*reinterpret_cast<const UInt8*>(&v.flag), n % 3 == 0 ? 0 : 1);
                EXPECT_EQ(std::memcmp(&v.b[1], in + 1, 4), 0);
                EXPECT_EQ(std::memcmp(&v.b[0], in + 5, 4), 0);
                for (int i = 0; i < 3; i++)
                    EXPECT_EQ(std::memcmp(&v.a[2 - i], in + 9 + 4 * i, 4), 0);
                EXPECT_EQ((UInt32)v.unread, 0xABABABABu);
                const UInt8* padding = reinterpret_cast<const UInt8*>(&v.flag) + 1;
                EXPECT_TRUE(std::all_of(padding, reinterpret_cast<const UInt8*>(&v + 1), [](UInt8 b) { return b == 0xAB; }));
            }
        }
    }

    // Sixty-four bytes: a shuffle of the largest size.
    const FixedStreamLayout& wide = GetFixedStreamLayout<false, ReversedFloats<16>>(0);
    EXPECT_EQ(wide.segmentCount, 16);
    EXPECT_EQ(wide.shuffle.parts, 4);
    std::vector<ReversedFloats<16>> written = MakeSamples<ReversedFloats<16>>(40);
    std::vector<ReversedFloats<16>> read;
    ReadVector(read, WriteVector(written));
    EXPECT_TRUE(read == written);

    // A body that fixes values up after reading, or whose layout depends on them, is read
    // through its body, as the tests of runs show; the shuffle is not trusted for it.
    EXPECT_EQ((GetFixedStreamLayout<false, ClampedSample>(0).shuffle.chunks), 0);
    EXPECT_EQ((GetFixedStreamLayout<false, CountedSample>(0).shuffle.chunks), 0);
}

TEST(PositionalTransfer, SwappedRecordsShuffledFieldByField)
{
    // Under the other byte order only fields of one size are joined: each is reversed whole.
    const FixedStreamLayout& layout = GetFixedStreamLayout<true, MixedSample>(0);
    ASSERT_EQ(layout.segmentCount, 4);
    EXPECT_EQ(layout.segments[1].size, 2); // tag and flags
    EXPECT_EQ(layout.segments[1].fieldSize, 1);
    EXPECT_NE(layout.shuffle.chunks, 0);
    EXPECT_EQ((GetFixedStreamLayout<true, ReorderedSample>(0).segmentCount), 3);

    std::vector<ReorderedSample> records = MakeSamples<ReorderedSample>(100);
    std::vector<MixedSample> mixed = MakeSamples<MixedSample>(100);
    ByteBuilder be(true);
    be.U32(100);
    for (const ReorderedSample& r : records)
        be.F32(r.position.x).F32(r.position.y).F32(r.position.z).F32(r.weight).S32(r.id);
    be.U32(100);
    for (const MixedSample& m : mixed)
        be.U16((UInt16)m.small).U8(m.tag).U8(m.flags).F64(m.value).F32(m.weight);
    MemoryCacher cacher(be.bytes);
    CacheWrapReader cache;
    cache.Init(cacher, 0, (SInt32)be.bytes.size(), true);
    CacheReadCursor cursor(cache);
    SwappedBinaryReadTransfer reader(cursor, 0);
    std::vector<ReorderedSample> recordsRead;
    std::vector<MixedSample> mixedRead;
    reader.Transfer(recordsRead, "records");
    reader.Transfer(mixedRead, "mixed");
    EXPECT_EQ(cursor.End(), (SInt32)be.bytes.size());
    EXPECT_EQ(recordsRead, records);
    EXPECT_EQ(mixedRead, mixed);
}

TEST(PositionalTransfer, ShuffledRecordsCutShortOrOverCountedAreRefused)
{
    std::vector<ReorderedSample> written = MakeSamples<ReorderedSample>(100);
    const std::vector<UInt8> bytes = WriteVector(written);
    struct Case
    {
        const char* name;
        size_t length;
        size_t kept;
        const char* report;
    } cases[] = {
        {"inside a record", 4 + 40 * 20 + 5, 40, "[Position out of bounds!]"},
        {"inside the record across the first block's end", 260, 12, "[Position out of bounds!]"},
        {"before it reaches the block's end", 251, 12, "[Position out of bounds!]"},
        {"at a record's end", 4 + 20 * 20, 20, "[Position out of bounds!]"},
        {"after the count", 4, 0, "does not fit in the remaining bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<UInt8> cut(bytes.begin(), bytes.begin() + (std::ptrdiff_t)c.length);
        std::vector<ReorderedSample> read;
        LogCapture log;
        ReadVector(read, cut);
        EXPECT_EQ(read.size(), c.kept);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
        EXPECT_TRUE(log.Contains(c.report));
    }

    // A count the rest of the stream cannot hold is refused before any record is read.
    std::vector<UInt8> overCounted = bytes;
    const SInt32 count = 0x10000000;
    std::memcpy(overCounted.data(), &count, 4);
    std::vector<ReorderedSample> read(2);
    LogCapture log;
    ReadVector(read, overCounted);
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(log.Contains("does not fit in the remaining bytes"));
}

// Records of no fixed size: read field by field from the window, whatever does not lie in it
// (a value or an array across a block's end, a count the window cannot answer for) through the
// ordinary reader.
struct HoldingSample
{
    DECLARE_SERIALIZE(HoldingSample)
    SInt32 id = 0;
    std::vector<SInt16> shorts;
    std::string name;
    PPtr<EditorExtension> reference;
    Vector3f position;
    bool enabled = false;
    bool operator==(const HoldingSample& o) const
    {
        return id == o.id && shorts == o.shorts && name == o.name && reference == o.reference &&
               position == o.position && enabled == o.enabled;
    }
    // Stream bytes before the name's count, and in all.
    size_t NameOffset() const { return 8 + 2 * shorts.size(); }
    size_t StreamSize() const { return NameOffset() + 4 + name.size() + 8 + 12 + 1; }
};
template <class TransferFunction> void HoldingSample::Transfer(TransferFunction& transfer)
{
    TRANSFER(id);
    TRANSFER(shorts);
    TRANSFER(name);
    TRANSFER(reference);
    TRANSFER(position);
    TRANSFER(enabled);
}

std::vector<HoldingSample> MakeHoldingSamples(size_t count)
{
    std::vector<HoldingSample> values(count);
    for (size_t i = 0; i < count; i++)
    {
        HoldingSample& v = values[i];
        v.id = (SInt32)(i * 7919) - 3;
        for (size_t k = 0; k < i % 9; k++)
            v.shorts.push_back((SInt16)(i * 3 + k));
        v.name.assign(i % 7, (char)('a' + i % 26));
        v.reference = PPtr<EditorExtension>(-(SInt32)(i * 2), 0);
        v.position = Vector3f((float)i, -(float)i, 0.5f * (float)i);
        v.enabled = i % 3 == 0;
    }
    return values;
}

TEST(PositionalTransfer, RecordsOfNoFixedSizeReadFromTheWindow)
{
    const std::vector<HoldingSample> written = MakeHoldingSamples(200);
    std::vector<HoldingSample> copy = written;
    const std::vector<UInt8> bytes = WriteVector(copy);
    // Where each record starts: some arrays and values lie across a 256-byte block's end.
    std::vector<size_t> starts = {4};
    for (const HoldingSample& v : written)
        starts.push_back(starts.back() + v.StreamSize());
    ASSERT_EQ(starts.back(), bytes.size());
    bool arrayAcrossABlock = false;
    for (size_t i = 0; i < written.size(); i++)
        arrayAcrossABlock |= (starts[i] + 8) / 256 != (starts[i] + written[i].NameOffset() - 1) / 256;
    ASSERT_TRUE(arrayAcrossABlock);

    // Read into records that hold other arrays (of other capacities) before.
    std::vector<HoldingSample> read = MakeHoldingSamples(3);
    EXPECT_EQ(ReadVector(read, bytes), (SInt32)bytes.size());
    EXPECT_TRUE(read == written);

    // A damaged count keeps the records before its own and reports the stream once.
    const auto setCount = [](std::vector<UInt8>& damaged, size_t at, SInt32 count)
    { std::memcpy(damaged.data() + at, &count, 4); };
    const size_t last = written.size() - 1;
    struct Case
    {
        const char* name;
        size_t record;
        bool nameCount;  // the name's count, else the array's
        SInt32 count;    // stored in place of the record's own; 0: the stream cut at `cut`
        size_t cut;      // bytes of the stream kept from the record's start
        const char* report;
    } cases[] = {
        {"an array count of -1", 50, false, -1, 0, "does not fit in the remaining bytes"},
        {"an array count past the stream's end", 50, false, 0x10000000, 0, "does not fit in the remaining bytes"},
        {"an array count of INT32_MIN", 120, false, INT32_MIN, 0, "does not fit in the remaining bytes"},
        {"the last name one byte longer than the stream",
         last,
         true,
         (SInt32)(written[last].name.size() + 8 + 12 + 1 + 1),
         0,
         "does not fit in the remaining bytes"},
        {"the stream ending inside a record's reference", 120, false, 0,
         written[120].NameOffset() + 4 + written[120].name.size() + 3, "[Position out of bounds!]"},
        {"the stream ending inside a record's last field", 77, false, 0, written[77].StreamSize() - 1,
         "[Position out of bounds!]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<UInt8> damaged = bytes;
        const size_t at = starts[c.record] + (c.nameCount ? written[c.record].NameOffset() : 4);
        if (c.cut != 0)
            damaged.resize(starts[c.record] + c.cut);
        else
            setCount(damaged, at, c.count);
        LogCapture log;
        std::vector<HoldingSample> damagedRead;
        ReadVector(damagedRead, damaged);
        EXPECT_EQ(damagedRead.size(), c.record);
        EXPECT_TRUE(std::equal(damagedRead.begin(), damagedRead.end(), written.begin()));
        EXPECT_TRUE(log.Contains(c.report));
        EXPECT_EQ(log.Count("corrupted"), 1);
    }

    // A stream already reported as damaged: the first record is read and dropped, as every
    // container drops the element that met damage.
    std::vector<UInt8> again = bytes;
    MemoryCacher cacher(again);
    CacheWrapReader cache;
    cache.Init(cacher, 0, (SInt32)again.size(), true);
    CacheReadCursor cursor(cache);
    LogCapture log;
    cursor.ReportCorruption("[damaged before]");
    BinaryReadTransfer reader(cursor, 0);
    std::vector<HoldingSample> afterDamage;
    reader.Transfer(afterDamage, "values");
    EXPECT_TRUE(afterDamage.empty());
    cursor.End();
}

TEST(PositionalTransfer, StreamEndingEarlyIsReportedAndReadsZeros)
{
    TransferTestBehaviour source;
    source.m_GameObject = LazyObjectRef::FromInstanceID(-8);
    std::vector<UInt8> bytes = WriteObject(source, 0);
    bytes.resize(6);
    TransferTestBehaviour copy;
    LogCapture log;
    EXPECT_EQ(ReadObject<BinaryReadTransfer>(copy, bytes, 0), 9);
    EXPECT_TRUE(log.Contains("[Position out of bounds!]"));
    EXPECT_EQ(copy.m_GameObject.GetInstanceID(), -8);
    EXPECT_EQ(copy.m_Enabled, 0);
}
} // namespace

namespace
{
// The reference-remapping functor visits every reference with the meta flags in scope.
struct RecordingIDFunctor : GenerateIDFunctor
{
    std::vector<std::pair<SInt32, int>> seen;
    SInt32 GenerateInstanceID(SInt32 id, int metaFlags) override
    {
        seen.push_back({id, metaFlags});
        return id == 0 ? 0 : id - 1000;
    }
};

TEST(PPtrRemapTransfer, VisitsReferencesOnlyWithScopedFlags)
{
    TransferTestObject object;
    Fill(object);
    RecordingIDFunctor functor;
    PPtrRemapTransfer remap(0);
    remap.SetGenerateIDFunctor(&functor);
    object.TransferFields(remap);
    EXPECT_EQ(functor.seen, (std::vector<std::pair<SInt32, int>>{{-20, 0}, {0, 0}, {-22, 0}}));
    EXPECT_EQ(object.m_Reference.GetInstanceID(), -1020);
    EXPECT_EQ(object.m_References[1].GetInstanceID(), -1022);
    EXPECT_EQ(object.m_Int, -123456789);
    EXPECT_EQ(remap.GetCurrentMetaFlags(), 0);

    TransferTestBehaviour behaviour;
    behaviour.m_GameObject = LazyObjectRef::FromInstanceID(-30);
    functor.seen.clear();
    behaviour.TransferFields(remap);
    EXPECT_EQ(functor.seen, (std::vector<std::pair<SInt32, int>>{{-30, 0x61}}));
    EXPECT_FALSE(behaviour.m_GameObject.IsResolved());
    EXPECT_EQ(behaviour.m_GameObject.GetInstanceID(), -1030);
}
} // namespace
