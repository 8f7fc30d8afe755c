#include <gtest/gtest.h>

#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/RemapFunctors.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistTestClasses.h"

namespace
{
SInt32 ID(const Object* object)
{
    return object->GetInstanceID();
}

PersistTestNode* Copy(const InstanceIDRemap& remap, const Object* source)
{
    InstanceIDRemap::const_iterator found = remap.find(source->GetInstanceID());
    return found != remap.end() ? dynamic_object_cast<PersistTestNode>(InstanceIDToObject(found->second)) : nullptr;
}

// root owns a and b (a through the compound link); a owns leaf; a and b name root as
// their parent. root shares 'asset' (which owns 'assetPart') and plainly refers to 'other'.
struct Graph
{
    PersistTestNode* root = NewNode(1, "root");
    PersistTestNode* a = NewNode(2, "a");
    PersistTestNode* b = NewNode(3, "b");
    PersistTestNode* leaf = NewNode(4, "leaf");
    PersistTestNode* asset = NewNode(5, "asset");
    PersistTestNode* assetPart = NewNode(6, "assetPart");
    PersistTestNode* other = NewNode(7, "other");

    Graph()
    {
        PersistTestNode::ClearRecords();
        root->m_OwnedLink.target = a;
        root->m_Owned = {PPtr<PersistTestNode>(b)};
        a->m_Owned = {PPtr<PersistTestNode>(leaf)};
        a->m_Parent = root;
        b->m_Parent.SetInstanceID(ID(root));
        leaf->m_Parent = a;
        root->m_Shared = asset;
        asset->m_Owned = {PPtr<PersistTestNode>(assetPart)};
        root->m_Next = other;
        a->m_Next = b;
        b->m_Clearable = leaf;
    }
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
    std::set<SInt32> ids;
    CollectReferencedInstanceIDs(nullptr, ids);
    EXPECT_TRUE(ids.empty());
}

TEST(ReferenceCollection, CyclesAreVisitedOncePerObject)
{
    Graph g;
    // leaf owns root back: a cycle through owned references.
    g.leaf->m_Owned = {PPtr<PersistTestNode>(g.root), PPtr<PersistTestNode>(g.a)};
    std::set<SInt32> ids;
    CollectReferencedInstanceIDs(g.b, ids);
    EXPECT_EQ(1u, ids.size());
    PersistTestNode::s_RemapVisits.clear();
    ids.clear();
    CollectReferencedInstanceIDs(g.leaf, ids);
    EXPECT_EQ((std::set<SInt32>{ID(g.root), ID(g.a), ID(g.b), ID(g.leaf)}), ids);
    std::multiset<SInt32> visits(PersistTestNode::s_RemapVisits.begin(), PersistTestNode::s_RemapVisits.end());
    EXPECT_EQ(4u, visits.size());
    for (SInt32 id : ids)
        EXPECT_EQ(1u, visits.count(id));
}

TEST(ReferenceCollection, DeepOwnershipChainsDoNotExhaustTheStack)
{
    std::vector<PersistTestNode*> chain{NewNode(0)};
    for (int i = 1; i < 20000; i++)
    {
        chain.push_back(NewNode(i));
        chain[i - 1]->m_Owned = {PPtr<PersistTestNode>(chain[i])};
    }
    std::set<SInt32> ids;
    CollectReferencedInstanceIDs(chain[0], ids);
    EXPECT_EQ(chain.size(), ids.size());
    DestroyAllPersistTestNodes();
    PersistTestNode::ClearRecords();
}

// What cloning does with the remapping and byte-copy operations.
void CloneLikeCloning(Object* root, InstanceIDRemap& remap)
{
    CollectOwnedAndCreateCopies(root, remap);
    std::vector<UInt8> bytes;
    for (const auto& entry : remap)
    {
        SaveObjectToBytes(*InstanceIDToObject(entry.first), bytes, 0);
        LoadObjectFromBytes(*InstanceIDToObject(entry.second), bytes, 0);
    }
    for (const auto& entry : remap)
        RemapObjectReferences(*InstanceIDToObject(entry.second), remap, kCloneRemapFlags);
}

TEST(ReferenceRemapping, CopiesReferToCopiesAndKeepSharedAndOutsideTargets)
{
    Graph g;
    g.asset->m_Owned.clear();
    InstanceIDRemap remap;
    // The shared asset is in the map too: a shared reference still keeps the source.
    PersistTestNode* assetCopy = NewNode(50);
    remap[ID(g.asset)] = ID(assetCopy);
    CloneLikeCloning(g.a, remap);

    // a and leaf were collected and copied; root (a's parent) was not.
    ASSERT_EQ(3u, remap.size());
    PersistTestNode* a2 = Copy(remap, g.a);
    PersistTestNode* leaf2 = Copy(remap, g.leaf);
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(leaf2, nullptr);
    EXPECT_LT(ID(a2), 0);
    EXPECT_EQ(nullptr, Copy(remap, g.root));
    EXPECT_EQ("a", a2->GetName());
    EXPECT_EQ(4, leaf2->m_Value);

    // Owned references point at the copies; the parent inside the set at its copy.
    ASSERT_EQ(1u, a2->m_Owned.size());
    EXPECT_EQ(ID(leaf2), a2->m_Owned[0].GetInstanceID());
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
    RemapObjectReferences(*g.leaf, remap, kCloneRemapFlags);
    EXPECT_EQ(ID(g.asset), g.leaf->m_Shared.GetInstanceID());
}

TEST(ReferenceRemapping, FunctorFlagsClearReferences)
{
    Graph g;
    PersistTestNode* mapped = NewNode(9);
    PersistTestNode* target = NewNode(8);
    InstanceIDRemap remap{{ID(target), ID(mapped)}};
    struct Case
    {
        int flags;
        SInt32 clearable; // m_Clearable -> target
        SInt32 plain;     // m_Next -> other (not mapped, belongs to no file)
    };
    const Case cases[] = {
        {0, ID(mapped), ID(g.other)},
        {kClearClearableReferences, 0, ID(g.other)},
        {kClearUnpersistentReferences, ID(mapped), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        g.b->m_Clearable = target;
        g.b->m_Next = g.other;
        RemapObjectReferences(*g.b, remap, c.flags);
        EXPECT_EQ(c.clearable, g.b->m_Clearable.GetInstanceID());
        EXPECT_EQ(c.plain, g.b->m_Next.GetInstanceID());
    }

    // Flag 1 keeps references to objects that belong to a data file.
    PathNamePersistentManager manager("/nonexistent-zorva-folder", 0, 2);
    manager.MakeObjectPersistentAtPathID(ID(g.other), 3, "level0");
    g.b->m_Next = g.other;
    RemapObjectReferences(*g.b, remap, kClearUnpersistentReferences);
    EXPECT_EQ(ID(g.other), g.b->m_Next.GetInstanceID());
    manager.DetachObjectFromFile(ID(g.other), PersistentManager::kDetachKeepRecord);
}

TEST(ObjectBytes, SaveThenLoadGivesAnEqualObject)
{
    Graph g;
    g.a->m_Samples = {0.25f, -3.0f, 1e20f};
    g.a->m_Clearable = g.other;
    g.a->m_LoadNextOnAfterLoad = 0;
    std::vector<UInt8> bytes{1, 2, 3};
    SaveObjectToBytes(*g.a, bytes, 0);
    PersistTestNode* copy = NewNode(0);
    LogCapture log;
    LoadObjectFromBytes(*copy, bytes, 0);
    EXPECT_EQ("", log.Text());

    EXPECT_EQ(g.a->GetName(), copy->GetName());
    EXPECT_EQ(g.a->m_Value, copy->m_Value);
    EXPECT_EQ(g.a->m_Samples, copy->m_Samples);
    EXPECT_EQ(g.a->m_Next, copy->m_Next);
    EXPECT_EQ(g.a->m_Clearable, copy->m_Clearable);
    EXPECT_EQ(g.a->m_Owned, copy->m_Owned);
    EXPECT_EQ(g.a->m_Parent.GetInstanceID(), copy->m_Parent.GetInstanceID());
    EXPECT_EQ(g.a->m_OwnedLink.target, copy->m_OwnedLink.target);
    // Written again, the copy gives the same bytes.
    std::vector<UInt8> again;
    SaveObjectToBytes(*copy, again, 0);
    EXPECT_EQ(bytes, again);

    // Bytes that end early are reported; the fields before the end are read.
    bytes.resize(bytes.size() - 3);
    PersistTestNode* partial = NewNode(0);
    LoadObjectFromBytes(*partial, bytes, 0);
    EXPECT_TRUE(log.Contains("Error while reading serialized data."));
    EXPECT_EQ(g.a->m_Value, partial->m_Value);
}

TEST(ObjectBytes, CloneObjectStateCopiesValuesAndDropsHideFlags)
{
    Graph g;
    g.a->SetHideFlags(5);
    PersistTestNode* destination = NewNode(0);
    destination->SetHideFlags(13);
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
} // namespace
