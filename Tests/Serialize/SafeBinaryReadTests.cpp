/*
 * Stored records are read back by field name and type, and the results are compared field by
 * field. A local struct is usually turned into bytes and a type tree by StoredRecord, then
 * ReadRecordByName or a hand-driven SafeBinaryRead fills a second struct whose layout, type names
 * or starting values differ. Targets start with values unlike the stored ones where a test must
 * tell a field that was read from one left alone. Field renames and value converters are
 * registered through free functions before the read that needs them, and nothing here takes them
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// The writing side. It shares the type string "Settings" with NewLayout, so the two count as one
// type with different fields. The empty string in the middle of m_Names checks that an element of
// length zero does not shift the ones after it.
struct OldLayout
{
    static const char* GetTypeString() { return "Settings"; }
    int m_Count = 7;
    std::string m_Title = "old title";
    float m_Speed = 2.5f;
    std::vector<std::string> m_Names{"alpha", "", "gamma delta"};
    int m_Removed = 99;
    int m_Legacy = 1234;
    template <class TF> void Transfer(TF& transfer)
    {
        // Stored order differs from the new body's order.
        TRANSFER(m_Speed);
        TRANSFER(m_Removed);
        TRANSFER(m_Names);
        TRANSFER(m_Title);
        TRANSFER(m_Count);
        TRANSFER(m_Legacy);
    }
};

// The reading side. Its defaults differ from the stored values (m_Count 0 against 7), so a skipped
// field shows up, and m_Added and m_Renamed have no stored field of that name.
struct NewLayout
{
    static const char* GetTypeString() { return "Settings"; }
    int m_Count = 0;
    std::string m_Title;
    float m_Speed = 0;
    std::vector<std::string> m_Names;
    int m_Added = 55;
    int m_Renamed = 0;
    template <class TF> void Transfer(TF& transfer)
    {
        TRANSFER(m_Count);
        TRANSFER(m_Title);
        TRANSFER(m_Speed);
        TRANSFER(m_Names);
        TRANSFER(m_Added);
        TRANSFER(m_Renamed);
    }
};

TEST(SafeBinaryRead, ReorderedExtraMissingAndRenamedFields)
{
    OldLayout old;
    StoredRecord<OldLayout> stored(old);

    NewLayout without;
    ReadRecordByName(stored.tree, stored.bytes, without);
    EXPECT_EQ(without.m_Count, 7);
    EXPECT_EQ(without.m_Title, "old title");
    EXPECT_EQ(without.m_Speed, 2.5f);
    EXPECT_EQ(without.m_Names, old.m_Names);
    EXPECT_EQ(without.m_Added, 55); // not stored: keeps its default
    // The record does hold 1234, but under m_Legacy, and without a registered rename the names
    // must match.
    EXPECT_EQ(without.m_Renamed, 0);

    // The old name is accepted only inside fields entered with the registered type name.
    RegisterAllowedFieldRename("OtherType", "m_Legacy", "m_Renamed");
    // A fresh target for each read, so that a value left by an earlier read cannot satisfy the
    // check.
    NewLayout stillWithout;
    ReadRecordByName(stored.tree, stored.bytes, stillWithout);
    EXPECT_EQ(stillWithout.m_Renamed, 0);
    // This has to follow the check with "OtherType": a registered rename stays in force for later
    // reads, and this one would make that check fail.
    RegisterAllowedFieldRename("Settings", "m_Legacy", "m_Renamed");
    NewLayout with;
    ReadRecordByName(stored.tree, stored.bytes, with);
    EXPECT_EQ(with.m_Renamed, 1234);
    EXPECT_EQ(with.m_Count, 7);
}

// Mixes 4-byte, 2-byte and single-character data, because swapping has to follow the width of each
// value and leave characters in their order.
struct Mixed
{
    static const char* GetTypeString() { return "Mixed"; }
    SInt32 m_Count = 0;
    std::string m_Title;
    std::vector<SInt16> m_Shorts;
    float m_Speed = 0;
    template <class TF> void Transfer(TF& transfer)
    {
        TRANSFER(m_Count);
        TRANSFER(m_Title);
        TRANSFER(m_Shorts);
        TRANSFER(m_Speed);
    }
};

TEST(SafeBinaryRead, OtherByteOrder)
{
    // Only the tree of this record is used. Its string and array are empty while the bytes below
    // hold two elements each, which works because the tree describes types and the counts come
    // from the bytes.
    Mixed shape;
    StoredRecord<Mixed> stored(shape);
    // Big-endian bytes, as written on the other kind of machine.
    const std::vector<UInt8> bytes = {
        0x01, 0x02, 0x03, 0x04,                         // m_Count
        0x00, 0x00, 0x00, 0x02, 'h', 'i',               // m_Title
        0x00, 0x00, 0x00, 0x02, 0xFF, 0xFE, 0x01, 0x00, // m_Shorts: -2, 256
        0x40, 0x20, 0x00, 0x00,                         // m_Speed: 2.5
    };
    Mixed read;
    ReadRecordByName(stored.tree, bytes, read, kSwapEndianess);
    EXPECT_EQ(read.m_Count, 0x01020304);
    EXPECT_EQ(read.m_Title, "hi");
    // Each element is swapped by itself: FF FE is 0xFFFE, which is -2. Taken in little-endian
    // order the two elements would be -257 and 1.
    EXPECT_EQ(read.m_Shorts, (std::vector<SInt16>{-2, 256}));
    EXPECT_EQ(read.m_Speed, 2.5f);
}

// A record with one value whose type name can be replaced. Both branches use the field name "v",
// so stored and wanted record differ only in type.
template <class T> struct One
{
    static const char* GetTypeString() { return "One"; }
    T v{};
    const char* typeName = nullptr;
    template <class TF> void Transfer(TF& transfer)
    {
        if (typeName != nullptr)
            transfer.TransferWithTypeString(v, "v", typeName);
        else
            transfer.Transfer(v, "v");
    }
};

// Stores a value under one type name, reads it under another and returns what the target then
// holds. If no conversion takes place, that is the initial value passed in.
template <class S, class W> W Convert(S storedValue, const char* storedType, const char* wantedType, W initial = W())
{
    // Must come before the read, which looks for a converter between the two type names. It runs
    // again on each call, so registration has to bear repeating.
    RegisterSafeBinaryReadConversions();
    One<S> source;
    source.v = storedValue;
    source.typeName = storedType;
    StoredRecord<One<S>> stored(source);
    One<W> target;
    target.v = initial;
    target.typeName = wantedType;
    ReadRecordByName(stored.tree, stored.bytes, target);
    return target.v;
}

TEST(SafeBinaryRead, ValueConverters)
{
    // Narrowing keeps the low byte: 300 is 0x12C, and 0x2C is 44.
    EXPECT_EQ((Convert<SInt32, UInt8>(300, "SInt32", "UInt8")), 44);
    // Conversion to bool tests for nonzero instead of cutting bits, so the result is 1 and not 44.
    EXPECT_EQ((int)(Convert<SInt32, UInt8>(300, "SInt32", "bool")), 1);
    EXPECT_EQ((Convert<SInt16, SInt32>(-2, "SInt16", "int")), -2);
    // 65534 has the same 16 bits as the -2 above. The signedness of the stored type decides how it
    // is widened.
    EXPECT_EQ((Convert<UInt16, SInt32>(65534, "UInt16", "int")), 65534);
    // The stored -1 is widened with its sign to 0xFFFF, while the unsigned 255 in the next check
    // stays 255.
    EXPECT_EQ((Convert<char, UInt16>(-1, "char", "UInt16")), 65535);
    EXPECT_EQ((Convert<UInt8, UInt16>(255, "UInt8", "UInt16")), 255);
    EXPECT_EQ((Convert<SInt32, SInt16>(0x12345678, "SInt32", "SInt16")), 0x5678);
    EXPECT_EQ((Convert<UInt8, UInt8>(2, "bool", "bool")), 2); // same type: read as stored
    EXPECT_EQ((Convert<UInt8, SInt32>(2, "bool", "int")), 2);
    // Widening is exact, so the result carries the rounding of 0.1f and would not equal the double
    // 0.1.
    EXPECT_EQ((Convert<float, double>(0.1f, "float", "double")), (double)0.1f);
    // 1e300 is beyond the float range of about 3.4e38 and becomes infinity. The next check makes
    // sure the sign is kept.
    EXPECT_TRUE(std::isinf((Convert<double, float>(1e300, "double", "float"))));
    EXPECT_GT((Convert<double, float>(1e300, "double", "float")), 0);
    // No converter between these: the value stays.
    EXPECT_EQ((Convert<float, SInt32>(3.5f, "float", "int", 17)), 17);
    EXPECT_EQ((Convert<std::string, SInt32>("text", "string", "int", 5)), 5);
}

// A reference stored under one type name and requested under another.
struct RefRecord
{
    static const char* GetTypeString() { return "RefRecord"; }
    LazyObjectRef ref;
    const char* typeName = "PPtr<Object>";
    template <class TF> void Transfer(TF& transfer) { transfer.TransferWithTypeString(ref, "m_Ref", typeName); }
};

TEST(SafeBinaryRead, ReferenceTypeRenames)
{
    RegisterSafeBinaryReadConversions();
    struct Case
    {
        const char* stored;
        const char* requested;
        bool reads;
    } cases[] = {
        {"PPtr<Script>", "PPtr<TextAsset>", true},
        {"PPtr<FileTexture>", "PPtr<Texture2D>", true},
        {"PPtr<FileTexture>", "PPtr<Texture>", true},
        {"PPtr<Texture>", "PPtr<$MyScript>", true},
        {"PPtr<Texture>", "PPtr<Component>", false},
    };
    for (const Case& c : cases)
    {
        RefRecord source;
        source.ref.SetInstanceID(42);
        source.typeName = c.stored;
        StoredRecord<RefRecord> stored(source);
        RefRecord target;
        // 8 marks a reference that was not read: an accepted pair of names replaces it with 42, a
        // refused pair leaves it.
        target.ref.SetInstanceID(8);
        target.typeName = c.requested;
        ReadRecordByName(stored.tree, stored.bytes, target);
        EXPECT_EQ(target.ref.GetInstanceID(), c.reads ? 42 : 8) << c.stored << " as " << c.requested;
        // Holds for accepted and refused pairs alike: reading may set the ID but does not look up
        // the object.
        EXPECT_FALSE(target.ref.IsResolved());
    }
}

struct Packed
{
    static const char* GetTypeString() { return "Packed"; }
    UInt8 m_Flag = 0;
    SInt32 m_Value = 0;
    template <class TF> void Transfer(TF& transfer)
    {
        TRANSFER(m_Flag);
        TRANSFER(m_Value);
    }
};

TEST(SafeBinaryRead, AlignedNodeStartsAtNextMultipleOfFour)
{
    Packed source;
    StoredRecord<Packed> stored(source);
    // The last child is m_Value, since the tree lists fields in the order Transfer visits them.
    // The flag is set in the tree only, and the bytes are laid out by hand to match.
    TypeTree& value = stored.tree.m_Children.back();
    value.m_MetaFlag |= kAlignBytesFlag;
    // Stored with three padding bytes, starting at an odd absolute position.
    std::vector<UInt8> bytes = {0xEE, 0x05, 0xCC, 0xCC, 0x78, 0x56, 0x34, 0x12};
    MemoryReadCursor cursor(bytes);
    SafeBinaryRead reader;
    // The record starts at byte 1 and spans the remaining 7. The flag is byte 1, and the value's
    // position 2 is rounded up to 4 counted from the start of the buffer. Counted from the
    // record's start, the value would be looked for at byte 5.
    reader.Initialize(stored.tree, cursor, 1, 7, 0);
    Packed read;
    reader.Transfer(read, "Base");
    EXPECT_EQ(read.m_Flag, 5);
    EXPECT_EQ(read.m_Value, 0x12345678);
}

struct Arrays
{
    static const char* GetTypeString() { return "Arrays"; }
    std::vector<std::string> m_Strings;
    std::vector<SInt32> m_Numbers{1, 2, 3};
    std::map<std::string, int> m_Map;
    template <class TF> void Transfer(TF& transfer)
    {
        TRANSFER(m_Strings);
        TRANSFER(m_Numbers);
        TRANSFER(m_Map);
    }
};

TEST(SafeBinaryRead, ContainersAndDamagedCounts)
{
    Arrays source;
    source.m_Numbers.clear();
    source.m_Map = {{"a", 1}, {"bb", 2}};
    source.m_Strings = {"x", "yy"};
    StoredRecord<Arrays> stored(source);

    Arrays read;
    // Filled beforehand, so that an empty stored array can be told from one that was skipped.
    read.m_Numbers = {9, 9};
    ReadRecordByName(stored.tree, stored.bytes, read);
    EXPECT_TRUE(read.m_Numbers.empty()); // an empty stored array empties the container
    EXPECT_EQ(read.m_Map, source.m_Map);
    EXPECT_EQ(read.m_Strings, source.m_Strings);

    // A count far beyond the stored bytes is refused and reported, never allocated.
    std::vector<UInt8> damaged = stored.bytes;
    const SInt32 huge = 0x7FFFFFF0;
    // m_Strings is transferred first, so the first four bytes of the record are its element count.
    std::memcpy(damaged.data(), &huge, 4);
    LogCapture capture;
    Arrays broken;
    ReadRecordByName(stored.tree, damaged, broken);
    EXPECT_TRUE(broken.m_Strings.empty());
    EXPECT_TRUE(capture.Contains("corrupted"));
}

struct Versioned
{
    static const char* GetTypeString() { return "Versioned"; }
    int m_Frequency = 0;
    int version = 2;
    template <class TF> void Transfer(TF& transfer)
    {
        // Must come before IsCurrentVersion, which compares the stored version with the one set
        // here. When writing, the same call puts the version into the tree.
        transfer.SetVersion(version);
        if (transfer.IsCurrentVersion())
            TRANSFER(m_Frequency);
        else
            transfer.Transfer(m_Frequency, "m_Freq");
    }
};

struct OldVersioned
{
    static const char* GetTypeString() { return "Versioned"; }
    int m_Freq = 44100;
    template <class TF> void Transfer(TF& transfer) { TRANSFER(m_Freq); }
};

TEST(SafeBinaryRead, VersionsChooseOldFieldNames)
{
    // This layout sets no version, so the reader does not see version 2 and asks for m_Freq
    // instead of m_Frequency.
    OldVersioned old;
    StoredRecord<OldVersioned> stored(old);
    Versioned read;
    ReadRecordByName(stored.tree, stored.bytes, read);
    EXPECT_EQ(read.m_Frequency, 44100);

    Versioned current;
    current.m_Frequency = 22050;
    StoredRecord<Versioned> storedCurrent(current);
    EXPECT_EQ(storedCurrent.tree.m_Version, 2);
    Versioned again;
    ReadRecordByName(storedCurrent.tree, storedCurrent.bytes, again);
    EXPECT_EQ(again.m_Frequency, 22050);
}

TEST(SafeBinaryRead, WrongRootNameIsReportedAndReadingGoesOn)
{
    Packed source;
    source.m_Value = 3;
    StoredRecord<Packed> stored(source);
    stored.tree.m_Name = "Other";
    LogCapture capture;
    Packed read;
    ReadRecordByName(stored.tree, stored.bytes, read);
    // The match includes the file and line suffix of the message, so changing that suffix in the
    // reader breaks this check.
    EXPECT_TRUE(capture.Contains("name != m_OldBaseType->m_Name (Filename: "
                                 "Runtime/Serialize/TransferFunctions/SafeBinaryRead Line: 180)"));
    EXPECT_EQ(read.m_Value, 3);
}

// One Transfer serves both directions: the count goes in when writing and comes out when reading,
// and the returned position is handed on to the call that moves the bytes.
struct RawOwner
{
    static const char* GetTypeString() { return "RawOwner"; }
    std::vector<UInt8> m_Data;
    const char* blockName = "image data";
    template <class TF> void Transfer(TF& transfer)
    {
        SInt32 count = (SInt32)m_Data.size();
        SInt32 position = transfer.TransferTypeless(&count, blockName);
        // The resize must come before data() is taken below, both to make room for count bytes and
        // because resizing can move the buffer.
        if (transfer.IsReading())
            m_Data.resize((size_t)count);
        transfer.TransferTypelessData(position, 0, count, m_Data.empty() ? nullptr : m_Data.data());
    }
};

TEST(SafeBinaryRead, RawBlocks)
{
    RawOwner source;
    source.m_Data = {1, 2, 3, 4, 5};
    StoredRecord<RawOwner> stored(source);
    RawOwner read;
    ReadRecordByName(stored.tree, stored.bytes, read);
    EXPECT_EQ(read.m_Data, source.m_Data);

    RawOwner absent;
    absent.blockName = "other data";
    MemoryReadCursor cursor(stored.bytes);
    SafeBinaryRead reader;
    reader.Initialize(stored.tree, cursor, 0, (SInt32)stored.bytes.size(), 0);
    // The root has to be entered before a block inside it can be located, and the LeaveField at
    // the end pairs with this call.
    ASSERT_EQ(reader.EnterField("Base", "RawOwner", nullptr), SafeBinaryRead::kMatchesType);
    // 9 is a starting value that the lookup must overwrite. A block name missing from the tree
    // gives count 0 and position -6666.
    SInt32 count = 9, position = 0;
    reader.LocateRawBlock(count, position, "other data");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(position, -6666);
    reader.LeaveField();
}
} // namespace

namespace
{
struct Flag
{
    static const char* GetTypeString() { return "Flag"; }
    bool m_On = false;
    template <class TF> void Transfer(TF& transfer) { TRANSFER(m_On); }
};

TEST(SafeBinaryRead, StoredBoolBytesOtherThanZeroOrOneReadAsTrue)
{
    Flag shape;
    StoredRecord<Flag> stored(shape);
    // 0x5F is neither 0 nor 1. A real C++ bool must not take over such a byte, unlike the UInt8
    // read under the name "bool" in ValueConverters, which keeps its 2.
    const std::vector<UInt8> bytes = {0x5F};
    Flag byName;
    ReadRecordByName(stored.tree, bytes, byName);
    EXPECT_TRUE(byName.m_On);

    // The same byte again without a tree, through the reader that relies on field order alone.
    MemoryReadCursor cursor(bytes);
    BinaryReadTransfer reader(cursor, 0);
    Flag positional;
    SerializeTraits<Flag>::Transfer(positional, reader);
    EXPECT_TRUE(positional.m_On);
    // Written back as a proper bool.
    std::vector<UInt8> written;
    MemoryWriteCursor out(written);
    BinaryWriteTransfer writer(out, 0);
    SerializeTraits<Flag>::Transfer(positional, writer);
    out.End();
    // A 1 here shows that the value became a proper bool in memory and that 0x5F was not carried
    // along.
    EXPECT_EQ(written, (std::vector<UInt8>{1}));
}
} // namespace
