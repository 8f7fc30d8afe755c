/*
 * Exercises the operations that work on whole objects through their transfer functions: collecting
 * and remapping references, saving to and loading from bytes, reaching single fields by path, and
 * walking stored buffers by type tree. The reference tests build a Graph of linked nodes, while
 * the byte and buffer tests mostly fill a TransferTestObject and compare its positional bytes
 * before and after. Expected failures are checked through the return value and the text held by a
 * LogCapture. PersistTestNode keeps static records of visits and after-load calls, so a test that
 * counts them clears them just before the step it measures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/RemapFunctors.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Serialize/PersistTestClasses.h"
#include "Tests/Serialize/TransferFunctions/TransferTestClasses.h"

namespace
{
SInt32 ID(const Object* object)
{
    return object->GetInstanceID();
}

// Looks up the object that source was copied to. The result is null when source has no entry in
// the map, which the tests use to show that an object was not copied, and also when the mapped
// object is not a PersistTestNode.
PersistTestNode* Copy(const InstanceIDRemap& remap, const Object* source)
{
    InstanceIDRemap::const_iterator found = remap.find(source->GetInstanceID());
    return found != remap.end() ? dynamic_object_cast<PersistTestNode>(InstanceIDToObject(found->second)) : nullptr;
}

// root owns a and b (a through the compound link); a owns leaf; a and b name root as
// their parent. root shares 'asset' (which owns 'assetPart') and plainly refers to 'other'.
struct Graph
{
    // The number given here ends up in m_Value: the tests below expect 4 from the copy of leaf and
    // 2 from the state of a.
    PersistTestNode* root = NewNode(1, "root");
    PersistTestNode* a = NewNode(2, "a");
    PersistTestNode* b = NewNode(3, "b");
    PersistTestNode* leaf = NewNode(4, "leaf");
    PersistTestNode* asset = NewNode(5, "asset");
    PersistTestNode* assetPart = NewNode(6, "assetPart");
    PersistTestNode* other = NewNode(7, "other");

    Graph()
    {
        // This runs after the member initializers above, so records left by an earlier test or
        // made while creating the seven nodes are dropped.
        PersistTestNode::ClearRecords();
        root->m_OwnedLink.target = a;
        root->m_Owned = {PPtr<PersistTestNode>(b)};
        a->m_Owned = {PPtr<PersistTestNode>(leaf)};
        a->m_Parent = root;
        // Set by instance ID alone, where the parent of a is assigned from a pointer, so the graph
        // holds references filled in both ways.
        b->m_Parent.SetInstanceID(ID(root));
        leaf->m_Parent = a;
        root->m_Shared = asset;
        asset->m_Owned = {PPtr<PersistTestNode>(assetPart)};
        root->m_Next = other;
        a->m_Next = b;
        b->m_Clearable = leaf;
    }
    // Cleanup goes through the class-wide call rather than the seven members, because tests also
    // add nodes and copies of their own. The records are cleared last, so nothing noted during
    // destruction reaches the next test.
    ~Graph()
    {
        DestroyAllPersistTestNodes();
        PersistTestNode::ClearRecords();
    }
};

TEST(ReferenceCollection, FollowsOwnedReferencesOnly)
{
    Graph g;
    struct Case
    {
        PersistTestNode* start;
        std::set<SInt32> expected;
    };
    // The start object is part of its own result. From root, a is reached through m_OwnedLink, b
    // through m_Owned and leaf through a, which gives four IDs; asset, assetPart and other stay
    // out.
    const Case cases[] = {
        {g.root, {ID(g.root), ID(g.a), ID(g.b), ID(g.leaf)}},
        // The parent is not followed: collecting from a child stays below it.
        {g.a, {ID(g.a), ID(g.leaf)}},
        {g.leaf, {ID(g.leaf)}},
        // Shared and plain references are not followed either.
        {g.asset, {ID(g.asset), ID(g.assetPart)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start->GetName());
        std::set<SInt32> ids;
        CollectReferencedInstanceIDs(c.start, ids);
        EXPECT_EQ(c.expected, ids);
    }
    // A null start is allowed and leaves the set empty.
    std::set<SInt32> ids;
    CollectReferencedInstanceIDs(nullptr, ids);
    EXPECT_TRUE(ids.empty());
}

TEST(ReferenceCollection, CyclesAreVisitedOncePerObject)
{
    Graph g;
    // leaf owns root back: a cycle through owned references.
    g.leaf->m_Owned = {PPtr<PersistTestNode>(g.root), PPtr<PersistTestNode>(g.a)};
    // b owns nothing. Its parent root and its clearable reference to leaf are not followed, so the
    // set holds b alone even though the graph now has a cycle.
    std::set<SInt32> ids;
    CollectReferencedInstanceIDs(g.b, ids);
    EXPECT_EQ(1u, ids.size());
    // The collection from b has already recorded a visit, which would spoil the counts below.
    PersistTestNode::s_RemapVisits.clear();
    ids.clear();
    CollectReferencedInstanceIDs(g.leaf, ids);
    EXPECT_EQ((std::set<SInt32>{ID(g.root), ID(g.a), ID(g.b), ID(g.leaf)}), ids);
    // A multiset keeps repeated visits apart. Node a is owned by both leaf and root, and leaf is
    // reached again from a, yet there must be four visits in all and one for each ID.
    std::multiset<SInt32> visits(PersistTestNode::s_RemapVisits.begin(), PersistTestNode::s_RemapVisits.end());
    EXPECT_EQ(4u, visits.size());
    for (SInt32 id : ids)
        EXPECT_EQ(1u, visits.count(id));
}

TEST(ReferenceCollection, DeepOwnershipChainsDoNotExhaustTheStack)
{
    std::vector<PersistTestNode*> chain{NewNode(0)};
    // Each node owns the next one, so a collector that called itself once per object would nest
    // 20000 calls deep here.
    for (int i = 1; i < 20000; i++)
    {
        chain.push_back(NewNode(i));
        chain[i - 1]->m_Owned = {PPtr<PersistTestNode>(chain[i])};
    }
    std::set<SInt32> ids;
    CollectReferencedInstanceIDs(chain[0], ids);
    EXPECT_EQ(chain.size(), ids.size());
    // No Graph is used in this test, so its destructor does not clean up and the nodes and records
    // must be dropped by hand.
    DestroyAllPersistTestNodes();
    PersistTestNode::ClearRecords();
}

// What cloning does with the remapping and byte-copy operations.
void CloneLikeCloning(Object* root, InstanceIDRemap& remap)
{
    // Fills remap with an entry from each collected source ID to the ID of its new copy. Entries
    // the caller put in beforehand stay, and the loops below process them too.
    CollectOwnedAndCreateCopies(root, remap);
    std::vector<UInt8> bytes;
    // After this loop the copies still refer to whatever their sources refer to. The same buffer
    // serves every object, since saving replaces its old contents.
    for (const auto& entry : remap)
    {
        SaveObjectToBytes(*InstanceIDToObject(entry.first), bytes, 0);
        LoadObjectFromBytes(*InstanceIDToObject(entry.second), bytes, 0);
    }
    // Remapping needs its own loop after the loading: bytes loaded into a copy later would
    // overwrite the references already remapped in it.
    for (const auto& entry : remap)
        RemapObjectReferences(*InstanceIDToObject(entry.second), remap, kCloneRemapFlags);
}

TEST(ReferenceRemapping, CopiesReferToCopiesAndKeepSharedAndOutsideTargets)
{
    Graph g;
    // asset gets a map entry below, so its state is loaded into assetCopy as well. Emptying the
    // list first keeps a reference to assetPart out of that copy.
    g.asset->m_Owned.clear();
    InstanceIDRemap remap;
    // The shared asset is in the map too: a shared reference still keeps the source.
    PersistTestNode* assetCopy = NewNode(50);
    remap[ID(g.asset)] = ID(assetCopy);
    // Collecting from a adds a and leaf to the entry already present for asset, which makes the
    // three entries expected below.
    CloneLikeCloning(g.a, remap);

    // a and leaf were collected and copied; root (a's parent) was not.
    ASSERT_EQ(3u, remap.size());
    PersistTestNode* a2 = Copy(remap, g.a);
    PersistTestNode* leaf2 = Copy(remap, g.leaf);
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(leaf2, nullptr);
    // The copies made during collection are expected to have negative instance IDs.
    EXPECT_LT(ID(a2), 0);
    EXPECT_EQ(nullptr, Copy(remap, g.root));
    EXPECT_EQ("a", a2->GetName());
    EXPECT_EQ(4, leaf2->m_Value);

    // Owned references point at the copies; the parent inside the set at its copy.
    ASSERT_EQ(1u, a2->m_Owned.size());
    EXPECT_EQ(ID(leaf2), a2->m_Owned[0].GetInstanceID());
    // Remapping stores only the new instance ID. The reference counts as unresolved until Resolve
    // looks the object up, so this check must come before the next one.
    EXPECT_FALSE(leaf2->m_Parent.IsResolved());
    EXPECT_EQ(a2, leaf2->m_Parent.Resolve());
    // A parent outside the set is cleared (0x80); a plain reference outside it stays.
    EXPECT_EQ(0, a2->m_Parent.GetInstanceID());
    EXPECT_EQ(ID(g.b), a2->m_Next.GetInstanceID());
    // The sources are untouched.
    EXPECT_EQ(g.root, g.a->m_Parent.Resolve());
    EXPECT_EQ(ID(g.leaf), g.a->m_Owned[0].GetInstanceID());

    // Shared references keep the source even when it is in the map.
    g.leaf->m_Shared = g.asset;
    // This remaps the source leaf itself, not its copy. The asset has an entry leading to
    // assetCopy, so keeping the ID of asset shows that the map was passed over for this field.
    RemapObjectReferences(*g.leaf, remap, kCloneRemapFlags);
    EXPECT_EQ(ID(g.asset), g.leaf->m_Shared.GetInstanceID());
}

TEST(ReferenceRemapping, FunctorFlagsClearReferences)
{
    Graph g;
    PersistTestNode* mapped = NewNode(9);
    PersistTestNode* target = NewNode(8);
    // Only target has an entry. m_Clearable therefore starts on a mapped object and m_Next on an
    // unmapped one.
    InstanceIDRemap remap{{ID(target), ID(mapped)}};
    struct Case
    {
        int flags;
        SInt32 clearable; // m_Clearable -> target
        SInt32 plain;     // m_Next -> other (not mapped, belongs to no file)
    };
    // Without flags the mapped reference moves and the unmapped one stays. Clearing clearable
    // references wins over the map entry, so the first field becomes 0. Clearing unpersistent
    // references spares the mapped field and empties m_Next, whose target has neither an entry nor
    // a file.
    const Case cases[] = {
        {0, ID(mapped), ID(g.other)},
        {kClearClearableReferences, 0, ID(g.other)},
        {kClearUnpersistentReferences, ID(mapped), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        // Both fields are set again in each round, because the previous remap has rewritten them.
        g.b->m_Clearable = target;
        g.b->m_Next = g.other;
        RemapObjectReferences(*g.b, remap, c.flags);
        EXPECT_EQ(c.clearable, g.b->m_Clearable.GetInstanceID());
        EXPECT_EQ(c.plain, g.b->m_Next.GetInstanceID());
    }

    // Flag 1 keeps references to objects that belong to a data file.
    PathNamePersistentManager manager("/nonexistent-zorva-folder", 0, 2);
    // This gives other a place in a file, the one thing that differs from the third case above,
    // where the same flag cleared the reference.
    manager.MakeObjectPersistentAtPathID(ID(g.other), 3, "level0");
    g.b->m_Next = g.other;
    RemapObjectReferences(*g.b, remap, kClearUnpersistentReferences);
    EXPECT_EQ(ID(g.other), g.b->m_Next.GetInstanceID());
    // The record is taken back while both the manager and the node exist. The manager is declared
    // after g, so it is destroyed before the graph is.
    manager.DetachObjectFromFile(ID(g.other), PersistentManager::kDetachKeepRecord);
}

TEST(ObjectBytes, SaveThenLoadGivesAnEqualObject)
{
    Graph g;
    g.a->m_Samples = {0.25f, -3.0f, 1e20f};
    g.a->m_Clearable = g.other;
    g.a->m_LoadNextOnAfterLoad = 0;
    // The three bytes already in the buffer must vanish. If saving appended to them, the load
    // below would start on the wrong data.
    std::vector<UInt8> bytes{1, 2, 3};
    SaveObjectToBytes(*g.a, bytes, 0);
    PersistTestNode* copy = NewNode(0);
    LogCapture log;
    LoadObjectFromBytes(*copy, bytes, 0);
    EXPECT_EQ("", log.Text());

    EXPECT_EQ(g.a->GetName(), copy->GetName());
    EXPECT_EQ(g.a->m_Value, copy->m_Value);
    EXPECT_EQ(g.a->m_Samples, copy->m_Samples);
    // Loading by itself remaps nothing, so the copy refers to the same targets as the source, its
    // owned nodes included.
    EXPECT_EQ(g.a->m_Next, copy->m_Next);
    EXPECT_EQ(g.a->m_Clearable, copy->m_Clearable);
    EXPECT_EQ(g.a->m_Owned, copy->m_Owned);
    EXPECT_EQ(g.a->m_Parent.GetInstanceID(), copy->m_Parent.GetInstanceID());
    EXPECT_EQ(g.a->m_OwnedLink.target, copy->m_OwnedLink.target);
    // Written again, the copy gives the same bytes.
    std::vector<UInt8> again;
    // Comparing the bytes of a second save also covers fields that are not compared one by one
    // above.
    SaveObjectToBytes(*copy, again, 0);
    EXPECT_EQ(bytes, again);

    // Bytes that end early are reported; the fields before the end are read.
    bytes.resize(bytes.size() - 3);
    PersistTestNode* partial = NewNode(0);
    // The load returns nothing to test, so the log is where the failure shows. The object is left
    // partly filled: m_Value lies before the cut and has its value.
    LoadObjectFromBytes(*partial, bytes, 0);
    EXPECT_TRUE(log.Contains("Error while reading serialized data."));
    EXPECT_EQ(g.a->m_Value, partial->m_Value);
}

TEST(ObjectBytes, CloneObjectStateCopiesValuesAndDropsHideFlags)
{
    Graph g;
    g.a->SetHideFlags(5);
    PersistTestNode* destination = NewNode(0);
    // Both objects start with hide flags, 5 on the source and 13 here, so the 0 expected below can
    // come neither from copying nor from leaving them alone.
    destination->SetHideFlags(13);
    // The source has no samples, so this element must disappear: the list is replaced, not added
    // to.
    destination->m_Samples = {9.0f};
    PersistTestNode::s_AfterLoads.clear();
    // A change mark cleared beforehand shows SetDirty.
    destination->ClearLoadedDirtyBit();

    CloneObjectState(*g.a, *destination);
    EXPECT_EQ("a", destination->GetName());
    EXPECT_EQ(2, destination->m_Value);
    EXPECT_TRUE(destination->m_Samples.empty());
    // References keep the source's targets.
    EXPECT_EQ(g.root, destination->m_Parent.Resolve());
    EXPECT_EQ(g.b, destination->m_Next.Resolve());
    EXPECT_EQ(g.a->m_Owned, destination->m_Owned);
    EXPECT_EQ(0, destination->GetHideFlags());
    EXPECT_EQ(5, g.a->GetHideFlags());
    EXPECT_EQ(Object::kDirtyBits, destination->GetFlagsByte() & Object::kDirtyBits);
    // The destination gets exactly one after-load call, with mode 0, and the source gets none.
    ASSERT_EQ(1u, PersistTestNode::s_AfterLoads.size());
    EXPECT_EQ(ID(destination), PersistTestNode::s_AfterLoads[0].instanceID);
    EXPECT_EQ(0, PersistTestNode::s_AfterLoads[0].mode);
}

TEST(ObjectBytes, PPtrClassNames)
{
    struct Case
    {
        const char* type;
        const char* plain;
        const char* script;
    };
    // A dollar sign after the bracket marks a script class. Each function returns an empty string
    // for the other's form, for a name with nothing in it and for a type that is no PPtr at all.
    const Case cases[] = {
        {"PPtr<GameObject>", "GameObject", ""}, {"PPtr<$MyScript>", "", "MyScript"},
        {"PPtr<>", "", ""},                     {"PPtr<$>", "", ""},
        {"vector", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.plain, PPtrClassName(c.type));
        EXPECT_EQ(c.script, ScriptPPtrClassName(c.type));
    }
}

// ---------------------------------------------------------------------------------------------
// Swapped bytes, fields by path, stored buffers walked by their trees

// Values whose bytes differ when reversed, in every kind of field the writer knows.
void FillTransferTestObject(TransferTestObject& o)
{
    // Fields not set here, such as m_Char, m_SInt8 and m_Vector2, keep their initial values and
    // are still part of the written bytes.
    o.m_Bool = true;
    o.m_SInt16 = 0x1234;
    o.m_UInt16 = 0xBEEF;
    o.m_Int = -123456789;
    o.m_UInt32 = 0xDEADBEEF;
    o.m_Float = 3.25f;
    o.m_Double = -1e300;
    o.m_Mode = kTestModeB;
    o.m_String = "hello";
    // The last element, 0x0102, becomes 0x0201 when its two bytes are reversed.
    o.m_Shorts = {1, -2, 0x0102};
    o.m_Strings = {"", "a", "bcd"};
    // The empty inner list puts a count of 0 between other counts, so a walk must read each inner
    // count instead of assuming equal lengths.
    o.m_Nested = {{}, {1}, {2, 3, 4}};
    o.m_Set = {9, -1, 4};
    o.m_Map = {{"b", {1.5f}}, {"a", {}}};
    o.m_Pair = {42, 0.5f};
    o.m_Records = {{"first", 1.0f}};
    o.m_Reference = PPtr<EditorExtension>(-20, 0);
    o.m_References = {PPtr<EditorExtension>(-22, 0)};
    o.m_Vector3 = Vector3f(3, 4, 5);
    o.m_Color = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    o.m_Color32 = ColorRGBA32(1, 2, 3, 4);
    o.m_Bounds = AABB(Vector3f(1, 1, 1), Vector3f(2, 3, 4));
    for (int i = 0; i < 16; i++)
        o.m_Matrix[i] = (float)i;
    o.m_Points = {Vector3f(1, 2, 3)};
    o.m_Guid.data[0] = 0x01234567;
    o.m_Mask = BitField(0xFF00FF);
    o.m_Blob = {0x00, 0x01, 0xFE, 0xFF, 0x80};
}

// A heap block of exactly the given bytes, so that the sanitizer sees any access past them.
std::unique_ptr<UInt8[]> ExactCopy(const std::vector<UInt8>& bytes, size_t size)
{
    // The size must not be larger than the vector. For size 0 one byte is still allocated, and the
    // memcpy is skipped because the data pointer of an empty vector may be null.
    std::unique_ptr<UInt8[]> copy(new UInt8[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(copy.get(), bytes.data(), size);
    return copy;
}

// Makes one node with no children. A byte size of -1 stands for a variable size, as the array,
// vector and root nodes below use it. Indices are left to Root.
TypeTree Leaf(const char* name, const char* type, SInt32 byteSize, UInt32 metaFlags = 0)
{
    TypeTree node;
    node.m_Name = name;
    node.m_Type = type;
    node.m_ByteSize = byteSize;
    node.m_MetaFlag = metaFlags;
    return node;
}

// A stored vector field: "vector" { "Array" { "size" SInt32, element } }.
TypeTree VectorOf(const char* name, const TypeTree& element)
{
    TypeTree array = Leaf("Array", "Array", -1);
    array.m_IsArray = 1;
    array.m_Children.push_back(Leaf("size", "SInt32", 4));
    array.m_Children.push_back(element);
    // The element is a copy and is renamed whatever it was called, so any leaf or another VectorOf
    // can be passed in.
    array.m_Children.back().m_Name = "data";
    TypeTree vector = Leaf(name, "vector", -1);
    vector.m_Children.push_back(array);
    return vector;
}

TypeTree Root(std::initializer_list<TypeTree> children)
{
    TypeTree root = Leaf("Base", "Sample", -1);
    for (const TypeTree& child : children)
        root.m_Children.push_back(child);
    // Numbering comes after all children are attached, since a node added later would be left
    // without an index.
    int index = 0;
    root.RecomputeIndicesAndSizes(index, 0);
    return root;
}

void AppendWord(std::vector<UInt8>& bytes, UInt32 value)
{
    // Appends the four bytes in the machine's own order. On a little-endian machine the value 2
    // gives 2, 0, 0, 0.
    bytes.insert(bytes.end(), reinterpret_cast<UInt8*>(&value), reinterpret_cast<UInt8*>(&value) + 4);
}

TEST(ObjectBytes, SwappedBytesReadBackThroughTheSwappedReader)
{
    TransferTestObject source;
    FillTransferTestObject(source);
    const std::vector<UInt8> native = WritePositional(source);

    LogCapture log;
    // The old contents must be replaced here too: with the three bytes kept, the size would not
    // match the native one.
    std::vector<UInt8> swapped{9, 9, 9};
    SaveObjectToBytesSwapped(source, swapped, 0);
    EXPECT_EQ("", log.Text());
    ASSERT_EQ(native.size(), swapped.size());
    EXPECT_NE(native, swapped);
    // A raw block's bytes keep their order; it is the last field.
    EXPECT_EQ(source.m_Blob, std::vector<UInt8>(swapped.end() - 5, swapped.end()));

    TransferTestObject copy;
    MemoryReadCursor cursor(swapped);
    SwappedBinaryReadTransfer reader(cursor, 0);
    copy.TransferFields(reader);
    // The reader must stop exactly at the end. A position short of it or past it would mean that
    // the reader and the writer disagree about the layout.
    EXPECT_EQ((SInt32)swapped.size(), cursor.GetPosition());
    EXPECT_FALSE(reader.HasRefusedCount());
    // Every field, the packed colour included, comes back as it was.
    EXPECT_EQ(native, WritePositional(copy));
    EXPECT_EQ(source.m_Color32.GetUInt32(), copy.m_Color32.GetUInt32());
    EXPECT_EQ("", log.Text());
}

TEST(ObjectBytes, SwappedBytesFollowTheTransferFlags)
{
    TransferTestBehaviour behaviour;
    behaviour.m_GameObject = LazyObjectRef::FromInstanceID(-64);
    // The default is 1, so the zero byte expected at the end shows that the changed value was
    // written.
    behaviour.m_Enabled = 0;
    struct Case
    {
        int flags;
        std::vector<UInt8> expected;
    };
    // The ID -64 is 0xFFFFFFC0, written with its highest byte first. With four zero bytes and one
    // byte for m_Enabled that makes nine bytes; without the reference only the last one remains.
    const Case cases[] = {
        // Instance ID -64 and the unused word, in the other byte order, then m_Enabled.
        {0, {0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0}},
        // The game object is left out of the bytes and of the tree alike.
        {kIgnoreHierarchyReferences, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        LogCapture log;
        std::vector<UInt8> bytes;
        SaveObjectToBytesSwapped(behaviour, bytes, c.flags);
        EXPECT_EQ(c.expected, bytes);
        EXPECT_EQ("", log.Text());
    }
}

TEST(ObjectBytes, ByteSwapBufferUndoesTheSwappedSave)
{
    Graph g;
    g.a->m_Samples = {0.25f, -3.0f};
    std::vector<UInt8> native;
    std::vector<UInt8> swapped;
    SaveObjectToBytes(*g.a, native, 0);
    SaveObjectToBytesSwapped(*g.a, swapped, 0);
    ASSERT_NE(native, swapped);
    TypeTree tree;
    // The tree is built with the same flags as the bytes, 0 in both cases, because the swap finds
    // the fields only by walking the two together.
    BuildClassTypeTree(*g.a, tree, 0);

    LogCapture log;
    std::vector<UInt8> buffer = swapped;
    // The swap works in place and turns each value according to its type in the tree, so the
    // result can be compared directly with the native save.
    ASSERT_TRUE(ByteSwapBufferByTypeTree(tree, buffer.data(), (SInt32)buffer.size()));
    EXPECT_EQ(native, buffer);
    EXPECT_EQ("", log.Text());

    // Every truncation and one trailing byte are refused, and the buffer keeps its bytes.
    std::vector<UInt8> longer = swapped;
    longer.push_back(0);
    std::unique_ptr<UInt8[]> exact = ExactCopy(longer, longer.size());
    EXPECT_FALSE(ByteSwapBufferByTypeTree(tree, exact.get(), (SInt32)longer.size()));
    // A refused buffer must be unchanged, so the whole length has to be checked before the first
    // value is swapped.
    EXPECT_EQ(0, std::memcmp(exact.get(), longer.data(), longer.size()));
    EXPECT_TRUE(log.Contains("[Stored value does not fill the buffer]"));
    for (size_t size = 0; size < swapped.size(); size++)
    {
        SCOPED_TRACE(size);
        // Clearing the log in each round keeps a message from a shorter cut from satisfying the
        // check for this one.
        log.Clear();
        exact = ExactCopy(swapped, size);
        EXPECT_FALSE(ByteSwapBufferByTypeTree(tree, exact.get(), (SInt32)size));
        EXPECT_EQ(0, std::memcmp(exact.get(), swapped.data(), size));
        EXPECT_TRUE(log.Contains("is corrupted!"));
    }
}

TEST(FieldsByPath, CopyOnlyValuesStoredAsTheyLieInMemory)
{
    TransferTestObject o;
    FillTransferTestObject(o);
    struct Case
    {
        const char* path;
        const void* field; // null when the copy is refused
        SInt32 size;
        const char* type;
    };
    // Type names are expected for refused rows as well: the type lookup needs only an existing
    // path, while the copy also needs a matching size and a value stored as it lies in memory.
    // Paths begin below the root, so "Base.m_Int" finds nothing and gives an empty type.
    const Case cases[] = {
        {"m_Int", &o.m_Int, 4, "int"},
        {"m_Double", &o.m_Double, 8, "double"},
        {"m_Vector3", &o.m_Vector3, 12, "Vector3f"},
        {"m_Vector3.y", &o.m_Vector3.y, 4, "float"},
        {"m_Bounds", &o.m_Bounds, 24, "AABB"},
        {"m_Color", &o.m_Color, 16, "ColorRGBA"},
        {"m_Pair", &o.m_Pair, 8, "pair"},
        {"m_Matrix.e01", &o.m_Matrix.Get(0, 1), 4, "float"},
        // Right path, wrong size: the caller's buffer is not the value's.
        {"m_Int", nullptr, 2, "int"},
        {"m_Int", nullptr, 8, "int"},
        // Stored otherwise than held: row by row, two words for an ID, one word for four
        // bytes built on the fly, counts and bytes somewhere else.
        {"m_Matrix", nullptr, 64, "Matrix4x4f"},
        {"m_Reference", nullptr, 8, "PPtr<EditorExtension>"},
        {"m_Reference.m_FileID", nullptr, 4, "SInt32"},
        {"m_Color32", nullptr, 4, "ColorRGBA"},
        {"m_String", nullptr, 4, "string"},
        {"m_Shorts.Array.size", nullptr, 4, "SInt32"},
        {"m_Blob", nullptr, 4, "TypelessData"},
        // No such field.
        {"m_Missing", nullptr, 4, ""},
        {"Base.m_Int", nullptr, 4, ""},
        {"m_Vector3.w", nullptr, 4, ""},
        {"", nullptr, 4, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size));
        EXPECT_EQ(c.type, GetFieldTypeByPath(o, c.path));
        // The buffer starts as 0xAB throughout, so a refused read that still wrote something into
        // it would show up below.
        std::vector<UInt8> bytes((size_t)c.size, 0xAB);
        const std::vector<UInt8> before = WritePositional(o);
        EXPECT_EQ(c.field != nullptr, GetFieldBytesByPath(o, c.path, bytes.data(), c.size));
        if (c.field != nullptr)
        {
            EXPECT_EQ(0, std::memcmp(bytes.data(), c.field, (size_t)c.size));
            // Written back with one byte changed, the field and nothing else changes.
            bytes[0] ^= 0x40;
            // The field pointer refers to the live object, so the comparison after this call sees
            // the new value directly.
            ASSERT_TRUE(SetFieldBytesByPath(o, c.path, bytes.data(), c.size));
            EXPECT_EQ(0, std::memcmp(bytes.data(), c.field, (size_t)c.size));
            // A second XOR with 0x40 restores the first byte. Writing it back returns the object
            // to its starting state, which the comparison after the branches and the later rows
            // rely on.
            bytes[0] ^= 0x40;
            ASSERT_TRUE(SetFieldBytesByPath(o, c.path, bytes.data(), c.size));
        }
        else
        {
            EXPECT_EQ(std::vector<UInt8>((size_t)c.size, 0xAB), bytes);
            EXPECT_FALSE(SetFieldBytesByPath(o, c.path, bytes.data(), c.size));
        }
        // Comparing the whole object's bytes shows that neither the accepted writes nor the
        // refused ones touched a neighbouring field.
        EXPECT_EQ(before, WritePositional(o));
    }
    // The path and size are right here, so the null buffer alone is the reason for the refusal.
    EXPECT_FALSE(GetFieldBytesByPath(o, "m_Int", nullptr, 4));
    EXPECT_FALSE(SetFieldBytesByPath(o, "m_Int", nullptr, 4));
}

TEST(FieldsByPath, SettingStoresValidBoolsAndRunsTheAfterLoadHook)
{
    TransferTestObject o;
    // A bool member must hold 0 or 1. The byte 7 is accepted but read back as 1, so the setter
    // does more than copy memory.
    const UInt8 seven = 7;
    ASSERT_TRUE(SetFieldBytesByPath(o, "m_Bool", &seven, 1));
    UInt8 stored = 0;
    ASSERT_TRUE(GetFieldBytesByPath(o, "m_Bool", &stored, 1));
    EXPECT_EQ(1, stored);
    EXPECT_TRUE(o.m_Bool);

    Graph g;
    // With the dirty mark and the call record cleared first, the checks at the end see only what
    // setting a field does.
    g.a->ClearLoadedDirtyBit();
    PersistTestNode::s_AfterLoads.clear();
    const SInt32 value = 77;
    // A reference is refused without a call.
    EXPECT_FALSE(SetFieldBytesByPath(*g.a, "m_Next", &value, 4));
    EXPECT_TRUE(PersistTestNode::s_AfterLoads.empty());
    ASSERT_TRUE(SetFieldBytesByPath(*g.a, "m_Value", &value, 4));
    EXPECT_EQ(77, g.a->m_Value);
    // The refused call above left no record, so the single entry, with mode 0, belongs to the
    // accepted one.
    ASSERT_EQ(1u, PersistTestNode::s_AfterLoads.size());
    EXPECT_EQ(ID(g.a), PersistTestNode::s_AfterLoads[0].instanceID);
    EXPECT_EQ(0, PersistTestNode::s_AfterLoads[0].mode);
    EXPECT_EQ(Object::kDirtyBits, g.a->GetFlagsByte() & Object::kDirtyBits);
}

TEST(StoredBuffers, SkipStepsOverEveryFieldOfWrittenObjects)
{
    TransferTestObject o;
    FillTransferTestObject(o);
    TypeTree tree;
    BuildClassTypeTree(o, tree, 0);
    std::vector<UInt8> native = WritePositional(o);
    std::vector<UInt8> swapped;
    SaveObjectToBytesSwapped(o, swapped, 0);

    LogCapture log;
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        const std::vector<UInt8>& bytes = swap ? swapped : native;
        // The position is both input and output: each successful skip moves it past the value it
        // stepped over.
        SInt32 position = 0;
        ASSERT_TRUE(SkipBufferNode(tree, bytes.data(), (SInt32)bytes.size(), position, swap));
        EXPECT_EQ((SInt32)bytes.size(), position);
        // Field by field, the steps add up to the same end.
        position = 0;
        // The position carries over from one field to the next, so a wrong step in one field
        // shifts all those after it. The field name in the message tells where the walk failed.
        for (const TypeTree& field : tree.m_Children)
            ASSERT_TRUE(SkipBufferNode(field, bytes.data(), (SInt32)bytes.size(), position, swap)) << field.m_Name;
        EXPECT_EQ((SInt32)bytes.size(), position);
    }
    EXPECT_EQ("", log.Text());

    // Cut anywhere, the value runs past the buffer.
    for (size_t size = 0; size < native.size(); size++)
    {
        SCOPED_TRACE(size);
        // The block is no longer than the cut, so a read beyond it leaves the allocation instead
        // of landing in the remaining valid bytes.
        std::unique_ptr<UInt8[]> exact = ExactCopy(native, size);
        SInt32 position = 0;
        EXPECT_FALSE(SkipBufferNode(tree, exact.get(), (SInt32)size, position));
    }
    // The log is not cleared between the cuts, so this asks only that the damage was reported at
    // least once.
    EXPECT_TRUE(log.Contains("is corrupted!"));
}

TEST(StoredBuffers, DamagedCountsAndSizesAreRefused)
{
    const TypeTree ints = Root({VectorOf("m_Ints", Leaf("data", "SInt32", 4))});
    // Despite the variable's name this tree holds no text: it is a list of SInt16 lists followed
    // by a single byte, so its elements have no fixed size.
    const TypeTree strings =
        Root({VectorOf("m_Lists", VectorOf("data", Leaf("data", "SInt16", 2))), Leaf("m_Tail", "UInt8", 1)});
    // A value flagged for alignment starts at the next multiple of 4.
    const TypeTree aligned = Leaf("m_Word", "SInt32", 4, 0x4000);
    const TypeTree negative = Root({Leaf("m_Bad", "SInt32", -5)});
    auto words = [](std::initializer_list<UInt32> values) {
        std::vector<UInt8> bytes;
        for (UInt32 v : values)
            AppendWord(bytes, v);
        return bytes;
    };
    struct Case
    {
        const char* what;
        const TypeTree* tree;
        std::vector<UInt8> bytes;
        SInt32 start;
        SInt32 end; // -1 when refused
        const char* report;
    };
    // Two ints take a count word and two values, 12 bytes; a count of 3 would need 16. For
    // 0x40000001 elements the product with 4 is 0x100000004, which wraps to 4 in 32 bits and would
    // seem to fit the one word that follows. The check must therefore not trust a 32-bit product.
    const Case cases[] = {
        {"two ints", &ints, words({2, 10, 20}), 0, 12, ""},
        {"empty vector", &ints, words({0}), 0, 4, ""},
        {"count beyond the bytes", &ints, words({3, 10, 20}), 0, -1, "[Stored count 3 does not fit"},
        {"negative count", &ints, words({0xFFFFFFFF, 10}), 0, -1, "[Stored count -1 does not fit"},
        {"count that overflows a product", &ints, words({0x40000001, 1}), 0, -1, "[Stored count 1073741825"},
        {"count cut short", &ints, {2, 0}, 0, -1, "[Position out of bounds!]"},
        // Lists of lists: the inner counts are read as they come.
        {"nested", &strings, [&] {
             // Two lists: the first has count 0, the second has count 1 and the element 5, 0. The
             // last byte is m_Tail, so the walk ends at 12 + 2 + 1 = 15.
             std::vector<UInt8> b = words({2, 0, 1});
             b.insert(b.end(), {5, 0, 9});
             return b;
         }(),
         0, 15, ""},
        {"nested count beyond", &strings, [&] {
             // The inner count 7 needs 14 bytes and only 3 follow, so the walk is refused at the
             // second list although the outer count was fine.
             std::vector<UInt8> b = words({2, 0, 7});
             b.insert(b.end(), {5, 0, 9});
             return b;
         }(),
         0, -1, "[Stored count 7 does not fit"},
        {"variable elements beyond", &strings, words({5, 0}), 0, -1, "[Stored count 5 does not fit"},
        {"aligned word", &aligned, {1, 0, 0, 0, 4, 0, 0, 0}, 1, 8, ""},
        {"aligned word cut", &aligned, {1, 0, 0, 0, 4, 0, 0}, 1, -1, "[Position out of bounds!]"},
        {"negative byte size", &negative, words({1, 2}), 0, -1, "[Position out of bounds!]"},
        {"start past the end", &ints, words({0}), 5, -1, "[Position out of bounds!]"},
        {"negative start", &ints, words({0}), -4, -1, "[Position out of bounds!]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::unique_ptr<UInt8[]> exact = ExactCopy(c.bytes, c.bytes.size());
        SInt32 position = c.start;
        // In the aligned rows the start 1 is rounded up to 4 and the word ends at 8, so seven
        // bytes are too few. The swap argument is omitted, and the counts are read in native
        // order.
        const bool skipped = SkipBufferNode(*c.tree, exact.get(), (SInt32)c.bytes.size(), position);
        EXPECT_EQ(c.end != -1, skipped);
        // The position is compared only after success; these cases fix no value for it after a
        // refusal.
        if (skipped)
        {
            EXPECT_EQ(c.end, position);
        }
        // An empty report means that nothing at all may be logged, not that the log goes
        // unchecked.
        if (*c.report != '\0')
        {
            EXPECT_TRUE(log.Contains(c.report)) << log.Text();
        }
        else
        {
            EXPECT_EQ("", log.Text());
        }
    }

    // The swapping walk refuses the same counts before it walks them.
    std::vector<UInt8> big = words({__builtin_bswap32(0x40000001u), 1});
    std::unique_ptr<UInt8[]> exact = ExactCopy(big, big.size());
    LogCapture log;
    // The count was stored reversed, so the swapping walk reads it as 0x40000001 again, the same
    // value whose product wraps. The comparison below shows that even the count word was left
    // unswapped.
    EXPECT_FALSE(ByteSwapBufferByTypeTree(ints, exact.get(), (SInt32)big.size()));
    EXPECT_EQ(0, std::memcmp(exact.get(), big.data(), big.size()));
    EXPECT_TRUE(log.Contains("is corrupted!"));
}

// Counts the node itself and everything below it without looking at the indices, which gives the
// test an independent number to compare with.
SInt32 CountNodes(const TypeTree& node)
{
    SInt32 count = 1;
    for (const TypeTree& child : node.m_Children)
        count += CountNodes(child);
    return count;
}

TEST(StoredBuffers, CountIndexedNodes)
{
    TransferTestObject o;
    TypeTree tree;
    BuildClassTypeTree(o, tree, 0);
    EXPECT_EQ(CountNodes(tree), CountIndexedNodes(tree));

    // Unnumbered nodes at the end are not counted.
    TypeTree ignored = Root({Leaf("m_A", "SInt32", 4), Leaf("m_B", "SInt32", 4), Leaf("m_C", "SInt32", 4, 0x1000)});
    int index = 0;
    // Root has already numbered all four nodes. Numbering again with this flag skips m_C, which
    // carries 0x1000, and leaves the root, m_A and m_B.
    ignored.RecomputeIndicesAndSizes(index, kDontNumberIgnoredNodes);
    EXPECT_EQ(-1, ignored.m_Children.back().m_Index);
    EXPECT_EQ(3, CountIndexedNodes(ignored));

    LogCapture log;
    // A tree read from an old file numbers nothing.
    TypeTree unnumbered = Root({Leaf("m_A", "SInt32", 4)});
    // Root numbers its nodes, so both indices are set back by hand. Such a tree counts as 0 and
    // logs nothing, unlike the damaged one below.
    unnumbered.m_Index = -1;
    unnumbered.m_Children.front().m_Index = -1;
    EXPECT_EQ(0, CountIndexedNodes(unnumbered));
    EXPECT_EQ("", log.Text());

    // A stored index beyond the tree's nodes would size an array from the data.
    for (SInt32 bogus : {2, 0x7FFFFFFF})
    {
        SCOPED_TRACE(bogus);
        log.Clear();
        TypeTree damaged = Root({Leaf("m_A", "SInt32", 4)});
        damaged.m_Children.front().m_Index = bogus;
        // The result -1 marks damage and stays distinct from 0, the valid answer for a tree
        // without numbers.
        EXPECT_EQ(-1, CountIndexedNodes(damaged));
        EXPECT_TRUE(log.Contains("numbers more nodes"));
    }
}
} // namespace
