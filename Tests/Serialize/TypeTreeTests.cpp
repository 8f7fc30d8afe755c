/*
 * Checks reading, writing, comparing, copying, numbering, printing and byte-swapping of type
 * trees. MakeSampleTree supplies one small tree, NodeEncoder turns it into bytes without the
 * production writer, ParseExact hands those bytes to ReadTypeTree, and ExpectSameNodes walks the
 * expected and the resulting tree side by side. Depth and count limits use the artificial trees of
 * EncodeChain and EncodeFlat. Many expected numbers, such as index 10 or buffer offset 16, follow
 * from the order and sizes of the sample's nodes, so changing the sample means working them out
 * again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"

namespace
{
const char* kHeaderInvalid = "Fatal error while reading file. Header is invalid!";

// Links the father by hand because the child goes straight into m_Children. Fields not passed keep
// their initial values, such as version 1. MakeSampleTree adds a node's children before its next
// sibling, so no returned reference is used after the container holding that node has grown again.
TypeTree& AddChild(TypeTree& parent, const char* type, const char* name, SInt32 byteSize)
{
    parent.m_Children.emplace_back();
    TypeTree& child = parent.m_Children.back();
    child.m_Father = &parent;
    child.m_Type = type;
    child.m_Name = name;
    child.m_ByteSize = byteSize;
    return child;
}

// A small object: an int, a Vector3f, a vector<float> and a 2-byte value.
TypeTree MakeSampleTree()
{
    TypeTree root;
    root.m_Type = "Transform";
    root.m_Name = "Base";
    AddChild(root, "SInt32", "m_Count", 4).m_MetaFlag = 0x4000;
    TypeTree& v = AddChild(root, "Vector3f", "m_LocalPosition", 12);
    AddChild(v, "float", "x", 4);
    AddChild(v, "float", "y", 4);
    AddChild(v, "float", "z", 4);
    TypeTree& vec = AddChild(root, "vector", "m_Values", -1);
    // Differs from the initial version 1, so a reader that lost this field would be noticed.
    vec.m_Version = 2;
    TypeTree& array = AddChild(vec, "Array", "Array", -1);
    array.m_IsArray = 1;
    AddChild(array, "SInt32", "size", 4);
    AddChild(array, "float", "data", 4);
    AddChild(root, "UInt16", "m_Short", 2).m_MetaFlag = 0x1000;
    // Pre-order numbering gives root 0, m_Count 1, m_LocalPosition 2, its floats 3 to 5, m_Values
    // 6, Array 7, size 8, data 9 and m_Short 10.
    int index = 0;
    root.RecomputeIndicesAndSizes(index);
    return root;
}

// Encodes a node in the file form of any version, as an independent check of the reader.
struct NodeEncoder : ByteBuilder
{
    NodeEncoder(bool swap, int version) : ByteBuilder(swap), version(version) {}
    int version;

    void Node(const TypeTree& n)
    {
        Header(n, (SInt32)n.m_Children.size());
        for (const TypeTree& c : n.m_Children)
            Node(c);
    }
    // After the two strings come seven 32-bit words in version 2, six in versions 4 and 5, and
    // four in version 3. The count is separate from the node so that EncodeFlat can write one that
    // matches no real children, such as -1.
    void Header(const TypeTree& n, SInt32 count)
    {
        CString(n.m_Type);
        CString(n.m_Name);
        U32(n.m_ByteSize);
        if (version == 2)
            U32(0xDEADBEEF);
        if (version != 3)
            U32(n.m_Index);
        U32(n.m_IsArray);
        U32(n.m_Version);
        if (version != 3)
            U32(n.m_MetaFlag);
        U32(count);
    }
};

// Parses from an exactly sized heap copy so that any overrun is caught by ASan.
bool ParseExact(TypeTree& out, const std::vector<UInt8>& bytes, size_t length, int version, bool swap,
                size_t* consumed = nullptr)
{
    // A zero length still allocates a byte, so the reader gets a real pointer with an empty range.
    std::unique_ptr<UInt8[]> copy(new UInt8[length ? length : 1]);
    if (length)
        std::memcpy(copy.get(), bytes.data(), length);
    // ReadTypeTree advances this pointer, so its distance from the start of the copy is the number
    // of bytes consumed.
    const UInt8* it = copy.get();
    bool ok = ReadTypeTree(out, it, copy.get() + length, version, swap);
    if (consumed)
        *consumed = it - copy.get();
    return ok;
}

// Here a is the expected tree and b the one under test, so father links are checked in b alone.
// Without indexAndFlags, b must still hold the initial -1 and 0, because version 3 stores neither
// field.
void ExpectSameNodes(const TypeTree& a, const TypeTree& b, bool indexAndFlags)
{
    EXPECT_EQ(a.m_Type, b.m_Type);
    EXPECT_EQ(a.m_Name, b.m_Name);
    EXPECT_EQ(a.m_ByteSize, b.m_ByteSize);
    EXPECT_EQ(a.m_IsArray, b.m_IsArray);
    EXPECT_EQ(a.m_Version, b.m_Version);
    if (indexAndFlags)
    {
        EXPECT_EQ(a.m_Index, b.m_Index);
        EXPECT_EQ(a.m_MetaFlag, b.m_MetaFlag);
    }
    else
    {
        EXPECT_EQ(b.m_Index, -1);
        EXPECT_EQ(b.m_MetaFlag, 0u);
    }
    // The loop below tests only b's iterator, so a shorter a would be walked past its end. The
    // ASSERT leaves this call only; the caller goes on to the next sibling.
    ASSERT_EQ(a.m_Children.size(), b.m_Children.size());
    auto ia = a.m_Children.begin();
    for (auto ib = b.m_Children.begin(); ib != b.m_Children.end(); ++ia, ++ib)
    {
        EXPECT_EQ(ib->m_Father, &b);
        ExpectSameNodes(*ia, *ib, indexAndFlags);
    }
}

// A chain of 'depth' nested nodes, encoded.
std::vector<UInt8> EncodeChain(int depth)
{
    NodeEncoder enc(false, 5);
    TypeTree n;
    n.m_Type = "T";
    n.m_Name = "n";
    // Each header but the last announces one child, which is the next header: a depth of 3 writes
    // the counts 1, 1, 0.
    for (int i = 0; i < depth; i++)
        enc.Header(n, i + 1 < depth ? 1 : 0);
    return enc.bytes;
}

// For a negative count the loop body never runs, leaving a lone header that carries the bad count.
std::vector<UInt8> EncodeFlat(SInt32 count)
{
    NodeEncoder enc(false, 5);
    TypeTree n;
    n.m_Type = "T";
    n.m_Name = "n";
    enc.Header(n, count);
    for (SInt32 i = 0; i < count; i++)
        enc.Header(n, 0);
    return enc.bytes;
}
} // namespace

TEST(TypeTree, NewNodeHasInitialValues)
{
    TypeTree t;
    EXPECT_TRUE(t.m_Children.empty());
    EXPECT_EQ(t.m_Father, nullptr);
    EXPECT_EQ(t.m_ByteSize, -1);
    EXPECT_EQ(t.m_Index, -1);
    EXPECT_EQ(t.m_IsArray, 0);
    EXPECT_EQ(t.m_Version, 1);
    EXPECT_EQ(t.m_MetaFlag, 0u);
    EXPECT_EQ(t.m_ByteOffset, -1);
    EXPECT_EQ(t.m_DirectPtr, nullptr);
}

TEST(TypeTree, NodeFormRoundTripsForEveryVersionAndByteOrder)
{
    const TypeTree tree = MakeSampleTree();
    for (int version : {2, 3, 4, 5})
    {
        for (bool swap : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "version " << version << " swap " << swap);
            NodeEncoder enc(swap, version);
            enc.Node(tree);
            enc.bytes.push_back(0xAB); // a following byte the reader must leave alone
            TypeTree read;
            size_t consumed = 0;
            ASSERT_TRUE(ParseExact(read, enc.bytes, enc.bytes.size(), version, swap, &consumed));
            EXPECT_EQ(consumed, enc.bytes.size() - 1);
            EXPECT_EQ(read.m_Father, nullptr);
            ExpectSameNodes(tree, read, version != 3);
        }
    }
}

TEST(TypeTree, VersionTwoNodeCarriesReservedWord)
{
    TypeTree leaf;
    leaf.m_Type = "int";
    leaf.m_Name = "a";
    NodeEncoder v2(false, 2), v4(false, 4), v3(false, 3);
    v2.Node(leaf);
    v4.Node(leaf);
    v3.Node(leaf);
    EXPECT_EQ(v2.bytes.size(), v4.bytes.size() + 4);
    EXPECT_EQ(v3.bytes.size(), v4.bytes.size() - 8);
    // Read as version 4, the version-2 bytes put the reserved word into the index.
    TypeTree misread;
    // The fields after the index also shift by one word: index -1 is read as the array flag, array
    // flag 0 as the version, version 1 as the meta flag and meta flag 0 as the child count. That
    // zero count is what lets the misread succeed.
    ASSERT_TRUE(ParseExact(misread, v2.bytes, v4.bytes.size(), 4, false));
    EXPECT_EQ((UInt32)misread.m_Index, 0xDEADBEEFu);
}

TEST(TypeTree, BlobRoundTripsInBothByteOrders)
{
    const TypeTree tree = MakeSampleTree();
    for (bool swap : {false, true})
    {
        // These bytes must be gone afterwards: the version is looked for at offset 0, so the
        // writer has to replace the contents, not append to them.
        std::vector<UInt8> blob{1, 2, 3};
        WriteTypeTreeBlob(tree, blob, swap);
        SInt32 version;
        std::memcpy(&version, blob.data(), 4);
        EXPECT_EQ(version, 5); // the leading version is never swapped

        std::vector<UInt8> nodes;
        WriteTypeTreeNodes(tree, nodes, swap);
        EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), blob.begin() + 4));
        EXPECT_EQ(nodes.size() + 4, blob.size());

        TypeTree read;
        ASSERT_TRUE(ReadTypeTreeBlob(read, blob.data(), blob.data() + blob.size(), swap));
        ExpectSameNodes(tree, read, true);
        EXPECT_TRUE(TypeTreeEqual(tree, read));
    }
    // Starts from a filled tree so that the failed read has children and a type name to clear.
    TypeTree read = tree;
    EXPECT_FALSE(ReadTypeTreeBlob(read, nullptr, nullptr, false));
    EXPECT_TRUE(read.m_Children.empty());
    EXPECT_EQ(read.m_Type, "");
}

TEST(TypeTree, NestingAndChildCountLimits)
{
    struct Case
    {
        const char* what;
        std::vector<UInt8> bytes;
        bool ok;
    };
    const Case cases[] = {
        {"depth 50", EncodeChain(50), true},
        {"depth 51", EncodeChain(51), false},
        {"5000 children", EncodeFlat(5000), true},
        {"5001 children", EncodeFlat(5001), false},
        {"count -1", EncodeFlat(-1), false},
        {"count INT_MIN", EncodeFlat(INT32_MIN), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        TypeTree read;
        EXPECT_EQ(ParseExact(read, c.bytes, c.bytes.size(), 5, false), c.ok);
        EXPECT_EQ(log.Contains(kHeaderInvalid), !c.ok);
        // One message per failed read, even when the failure lies 51 levels down and returns
        // through all the levels above it.
        EXPECT_EQ(log.Count(kHeaderInvalid), c.ok ? 0u : 1u);
    }
    // The depth is per read: a failed read leaves nothing behind for the next one.
    std::vector<UInt8> deep = EncodeChain(50);
    TypeTree again;
    EXPECT_TRUE(ParseExact(again, deep, deep.size(), 5, false));
}

TEST(TypeTree, TruncatedNodesNeverReadPastTheEnd)
{
    const TypeTree tree = MakeSampleTree();
    for (int version : {2, 3, 5})
    {
        for (bool swap : {false, true})
        {
            NodeEncoder enc(swap, version);
            enc.Node(tree);
            // Tries each proper prefix, from no bytes to one byte short, so the cut falls within
            // every field and between all nodes.
            for (size_t length = 0; length < enc.bytes.size(); length++)
            {
                LogCapture log;
                TypeTree read;
                ASSERT_FALSE(ParseExact(read, enc.bytes, length, version, swap))
                    << "version " << version << " length " << length;
                EXPECT_TRUE(log.Contains(kHeaderInvalid));
            }
        }
    }
    // A huge child count with no data behind it fails at the first missing child.
    std::vector<UInt8> bytes = EncodeFlat(4999);
    // A count of 4999 is within the limit, so only the missing data can fail. All 5000 headers
    // have equal length, so half the bytes hold the root and 2499 whole children, and the cut
    // falls exactly between two nodes.
    bytes.resize(bytes.size() / 2);
    LogCapture log;
    TypeTree read;
    EXPECT_FALSE(ParseExact(read, bytes, bytes.size(), 5, false));
}

TEST(TypeTree, EqualityComparesLayoutOnly)
{
    struct Case
    {
        const char* what;
        void (*change)(TypeTree&);
        bool equal;
    };
    // Each row makes one change to a copy of the sample. The version row changes data from 1 to 2,
    // three levels below the root, so deep nodes must be compared too. The new name m_Shorter
    // begins with the old m_Short, so a prefix match is not enough.
    const Case cases[] = {
        {"index", [](TypeTree& t) { t.m_Children.front().m_Index = 99; }, true},
        {"is-array", [](TypeTree& t) { t.m_Children.front().m_IsArray = 1; }, true},
        {"other meta bits", [](TypeTree& t) { t.m_Children.front().m_MetaFlag |= 0x1; }, true},
        {"byte offset", [](TypeTree& t) { t.m_Children.front().m_ByteOffset = 8; }, true},
        {"alignment bit", [](TypeTree& t) { t.m_Children.front().m_MetaFlag &= ~0x4000u; }, false},
        {"version", [](TypeTree& t) { std::next(t.m_Children.begin(), 2)->GetLastGrandchild().m_Version = 2; }, false},
        {"byte size", [](TypeTree& t) { std::next(t.m_Children.begin())->m_Children.back().m_ByteSize = 8; }, false},
        {"name", [](TypeTree& t) { t.m_Children.back().m_Name = "m_Shorter"; }, false},
        {"type", [](TypeTree& t) { t.m_Children.back().m_Type = "SInt16"; }, false},
        {"order", [](TypeTree& t) { std::swap(t.m_Children.front(), t.m_Children.back()); }, false},
        {"child count", [](TypeTree& t) { t.m_Children.pop_back(); }, false},
    };
    const TypeTree base = MakeSampleTree();
    for (const Case& c : cases)
    {
        TypeTree changed = base;
        c.change(changed);
        EXPECT_EQ(TypeTreeEqual(base, changed), c.equal) << c.what;
        // Exchanging the arguments puts the longer child list on each side once.
        EXPECT_EQ(TypeTreeEqual(changed, base), c.equal) << c.what;
    }
}

TEST(TypeTree, CopyIsDeepAndDropsInMemoryFields)
{
    TypeTree source = MakeSampleTree();
    int field = 0;
    source.m_ByteOffset = 0;
    source.m_DirectPtr = &field;
    source.m_Children.front().m_ByteOffset = 4;
    source.m_Children.front().m_DirectPtr = &field;

    TypeTree copy(source);
    EXPECT_EQ(copy.m_ByteOffset, -1);
    EXPECT_EQ(copy.m_DirectPtr, nullptr);
    EXPECT_EQ(copy.m_Children.front().m_ByteOffset, -1);
    EXPECT_EQ(copy.m_Children.front().m_DirectPtr, nullptr);
    ExpectSameNodes(source, copy, true);

    // Assignment reuses, appends and trims children; fathers follow.
    TypeTree target;
    AddChild(target, "x", "x", 1);
    // Seven children against the source's four force three to be trimmed. None of the seven has
    // children, so the subtrees of m_LocalPosition and m_Values must be appended.
    for (int i = 0; i < 6; i++)
        AddChild(target, "y", "y", 1);
    TypeTree* firstChild = &target.m_Children.front();
    target = source;
    EXPECT_EQ(&target.m_Children.front(), firstChild);
    ExpectSameNodes(source, target, true);

    // The copy does not share nodes with the source.
    std::next(source.m_Children.begin(), 2)->GetLastGrandchild().m_Name = "changed";
    EXPECT_EQ(std::next(target.m_Children.begin(), 2)->GetLastGrandchild().m_Name, "data");

    // Assigning a node of one's own subtree.
    TypeTree self = MakeSampleTree();
    // The source lies inside the tree being overwritten, so its contents must survive the
    // replacement of self's children, and the three floats must get self as their father.
    self = *std::next(self.m_Children.begin());
    EXPECT_EQ(self.m_Type, "Vector3f");
    ASSERT_EQ(self.m_Children.size(), 3u);
    EXPECT_EQ(self.m_Children.front().m_Father, &self);
}

TEST(TypeTree, RecomputeIndicesAndSizes)
{
    TypeTree tree = MakeSampleTree();
    // Pre-order numbering; a variable-size vector makes every ancestor variable.
    EXPECT_EQ(tree.m_Index, 0);
    EXPECT_EQ(tree.m_ByteSize, -1);
    auto it = tree.m_Children.begin();
    EXPECT_EQ(it->m_Index, 1);
    ++it;
    EXPECT_EQ(it->m_ByteSize, 12);
    EXPECT_EQ(it->m_Children.back().m_Index, 5);
    ++it;
    EXPECT_EQ(it->m_Index, 6);
    EXPECT_EQ(it->m_ByteSize, -1);
    EXPECT_EQ(it->m_Children.front().m_ByteSize, -1);
    EXPECT_EQ(tree.m_Children.back().m_Index, 10);

    // Nodes flagged 0x1000 are left unnumbered under option 0x20.
    int index = 0;
    // The other ten nodes take 0 to 9, so the counter ends at 10. m_Short held 10 before and must
    // be reset, not merely skipped.
    tree.RecomputeIndicesAndSizes(index, 0x20);
    EXPECT_EQ(tree.m_Children.back().m_Index, -1);
    EXPECT_EQ(index, 10);

    // Without the variable field the sizes add up.
    tree.EraseChildren(std::next(tree.m_Children.begin(), 2), std::next(tree.m_Children.begin(), 3));
    EXPECT_EQ(tree.m_ByteSize, 4 + 12 + 2);
    EXPECT_EQ(tree.m_Children.back().m_Index, 6);

    // Appending a copy of its own children doubles the layout.
    tree.AppendChildren(tree.m_Children.begin(), tree.m_Children.end());
    EXPECT_EQ(tree.m_Children.size(), 6u);
    EXPECT_EQ(tree.m_ByteSize, 36);
    EXPECT_EQ(tree.m_Children.back().m_Index, 12);
    for (const TypeTree& c : tree.m_Children)
        EXPECT_EQ(c.m_Father, &tree);
}

TEST(TypeTree, TextForms)
{
    TypeTree tree = MakeSampleTree();
    std::string text = "> ";
    tree.m_Children.pop_back();
    tree.m_Children.erase(std::next(tree.m_Children.begin()));
    std::string& result = tree.DebugPrint(text, 0);
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, "> Base Type:Transform ByteSize:-1\n"
                    "\tm_Count Type:SInt32 ByteSize:4\n"
                    "\tm_Values Type:vector ByteSize:-1\n"
                    "\t\tArray Type:Array ByteSize:-1 IsArray\n"
                    "\t\t\tsize Type:SInt32 ByteSize:4\n"
                    "\t\t\tdata Type:float ByteSize:4\n");

    std::string path;
    // Going down the last children ends at data. The path lists its ancestors from the root down,
    // without data itself, and relies on correct father links.
    tree.GetLastGrandchild().AppendPathText(path);
    EXPECT_EQ(path, "::Base(Transform) ::m_Values(vector) ::Array(Array) ");
}

TEST(TypeTree, ByteSwapByTree)
{
    TypeTree tree = MakeSampleTree();
    // Stored, other byte order: SInt32, 3 floats, count 2 + 2 floats, UInt16.
    std::vector<UInt8> buffer = ByteBuilder(true)
                                    .U32(7)
                                    .U32(0x3F800000)
                                    .U32(0x40000000)
                                    .U32(0x40400000)
                                    .U32(2)
                                    .U32(0x11223344)
                                    .U32(0x55667788)
                                    .Raw({0x12, 0x34})
                                    .bytes;

    // Both input and output: it ends at 4 + 12 + 4 + 8 + 2 = 30. The element count must be swapped
    // before it is used, or 2 would be taken as 0x02000000.
    SInt32 position = 0;
    ASSERT_TRUE(ByteSwapByTypeTree(tree, buffer.data(), (SInt32)buffer.size(), position));
    EXPECT_EQ(position, (SInt32)buffer.size());
    const UInt32 expected[] = {7, 0x3F800000, 0x40000000, 0x40400000, 2, 0x11223344, 0x55667788};
    for (int i = 0; i < 7; i++)
    {
        UInt32 v;
        std::memcpy(&v, buffer.data() + 4 * i, 4);
        EXPECT_EQ(v, expected[i]) << i;
    }
    UInt16 s;
    std::memcpy(&s, buffer.data() + 28, 2);
    EXPECT_EQ(s, 0x1234);

    // A stored count larger than the buffer stops at the buffer's end.
    std::vector<UInt8> shortBuffer(buffer.begin(), buffer.begin() + 24);
    UInt32 big = __builtin_bswap32(1000000);
    std::memcpy(shortBuffer.data() + 16, &big, 4);
    std::unique_ptr<UInt8[]> exact(new UInt8[shortBuffer.size()]);
    std::memcpy(exact.get(), shortBuffer.data(), shortBuffer.size());
    position = 0;
    EXPECT_FALSE(ByteSwapByTypeTree(tree, exact.get(), (SInt32)shortBuffer.size(), position));
}
