/*
 * Checks the registry that links instance IDs to live objects: how run-time IDs are handed out,
 * how stored references resolve, how live objects are listed by class, and how the ID map copes
 * with growth and deletion. The Object tests share one process-wide registry and ID counter, so
 * they compare with a neighbour's ID or an earlier count and delete what they create. The
 * InstanceIDMap tests fill a map of their own with made-up addresses that they compare but never
 * dereference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/EditorExtension.h"

namespace
{
// Objects for these tests: run-time EditorExtensions.
EditorExtension* Make()
{
    return new EditorExtension();
}

TEST(Object, RunTimeIDsCountDownInTwos)
{
    EditorExtension* a = Make();
    EditorExtension* b = Make();
    EditorExtension* c = Make();
    EXPECT_LT(a->GetInstanceID(), 0);
    EXPECT_EQ(a->GetInstanceID() % 2, 0);
    EXPECT_EQ(b->GetInstanceID(), a->GetInstanceID() - 2);
    EXPECT_EQ(c->GetInstanceID(), b->GetInstanceID() - 2);
    EXPECT_EQ(InstanceIDToObject(b->GetInstanceID()), b);

    // A failed creation with a pending ID must not hand that ID to the next object.
    EXPECT_EQ(Object::CreateInstanceOfClass(ClassID_Behaviour, 5000), nullptr);
    // If c has ID -14, d must get -16: the failed creation neither leaves 5000 behind nor uses up
    // a run-time ID.
    EditorExtension* d = Make();
    EXPECT_EQ(d->GetInstanceID(), c->GetInstanceID() - 2);
    for (Object* o : {(Object*)a, (Object*)b, (Object*)c, (Object*)d})
        UnpersistAndDeleteObject(o);
    UnpersistAndDeleteObject(nullptr);
}

TEST(Object, FlagsAndHideFlags)
{
    EditorExtension* o = Make();
    EXPECT_EQ(o->GetFlagsByte(), 0x3);
    EXPECT_FALSE(o->IsPersistent());
    o->SetPersistent(true);
    // 0x1d is 29, and only its low four bits are kept: 29 & 15 = 13. The low three bits of the
    // flags byte must stay 0x7, so hide flags cannot disturb the persistent mark.
    o->SetHideFlags(0x1d);
    EXPECT_EQ(o->GetHideFlags(), 13);
    EXPECT_TRUE(o->IsPersistent());
    EXPECT_EQ(o->GetFlagsByte() & 0x7, 0x7);
    o->ResetAfterDataCopy();
    EXPECT_EQ(o->GetHideFlags(), 0);
    EXPECT_EQ(o->GetFlagsByte(), 0x7);
    EXPECT_EQ(o->GetName(), "");
    EXPECT_FALSE(o->IsPrefabAsset());
    UnpersistAndDeleteObject(o);
}

TEST(Object, LazyReferences)
{
    EditorExtension* target = Make();
    const SInt32 id = target->GetInstanceID();

    LazyObjectRef byID = LazyObjectRef::FromInstanceID(id);
    EXPECT_FALSE(byID.IsResolved());
    EXPECT_EQ(byID.GetInstanceID(), id);
    EXPECT_EQ(byID.Resolve(), target);
    EXPECT_TRUE(byID.IsResolved());
    EXPECT_EQ(byID.GetInstanceID(), id);

    LazyObjectRef one;
    one.SetInstanceID(0);
    // ID 0 is stored as the word 1, unlike the word 0 that a failed Resolve leaves further down.
    // Both forms must resolve to null.
    EXPECT_EQ(one.GetRawWord(), 1u);
    EXPECT_EQ(one.Resolve(), nullptr);
    EXPECT_EQ(LazyObjectRef().Resolve(), nullptr);
    EXPECT_EQ(LazyObjectRef().GetInstanceID(), 0);

    // A large negative ID survives the round trip through the word on 64-bit machines.
    LazyObjectRef far = LazyObjectRef::FromInstanceID(-2147483646);
    EXPECT_EQ(far.GetInstanceID(), -2147483646);

    // This reference is left unresolved until the target is gone, while the PPtr is resolved once
    // beforehand. Both must give null after the deletion, so an earlier successful Resolve must
    // not keep a PPtr alive.
    LazyObjectRef unresolved = LazyObjectRef::FromInstanceID(id);
    PPtr<EditorExtension> pptr(target);
    EXPECT_EQ(pptr.Resolve(), target);
    UnpersistAndDeleteObject(target);
    EXPECT_EQ(InstanceIDToObject(id), nullptr);
    EXPECT_EQ(unresolved.Resolve(), nullptr);
    EXPECT_EQ(unresolved.GetRawWord(), 0u); // settled to null for good
    EXPECT_EQ(pptr.Resolve(), nullptr);
    EXPECT_TRUE(pptr.IsNull());
    EXPECT_FALSE(IsObjectAvailable(id));
}

TEST(Object, FindAllDerivedObjectsWalksInAscendingOrder)
{
    const int before = Object::FindAllDerivedObjects(0, nullptr);
    EditorExtension* runtime1 = Make();
    EditorExtension* runtime2 = Make();
    // The explicit IDs are created as 6, then 2, and the run-time IDs count down below zero. The
    // ascending result therefore differs from the creation order: runtime2, runtime1, file2,
    // file1.
    Object* file1 = Object::CreateInstanceOfClass(ClassID_EditorExtension, 6);
    Object* file2 = Object::CreateInstanceOfClass(ClassID_EditorExtension, 2);
    EXPECT_EQ(Object::FindAllDerivedObjects(0, nullptr), before + 4);

    std::vector<SInt32> ids;
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID_EditorExtension, &ids), 4 + before);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    std::vector<Object*> pointers;
    Object::FindAllDerivedObjectPointers(ClassID_EditorExtension, &pointers);
    ASSERT_EQ(pointers.size(), ids.size());
    for (size_t i = 0; i < ids.size(); i++)
        EXPECT_EQ(pointers[i]->GetInstanceID(), ids[i]);
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID_GameObject, nullptr), 0);

    for (Object* o : {(Object*)runtime1, (Object*)runtime2, file1, file2})
        UnpersistAndDeleteObject(o);
    EXPECT_EQ(Object::FindAllDerivedObjects(0, nullptr), before);
}

// Neighbouring IDs share home blocks: runs of them (a file's objects upwards, runtime objects
// downwards, odd IDs that share a slot with their even neighbour, IDs a power of two apart)
// must all stay findable through growth and deletions in the middle of full blocks.
TEST(InstanceIDMap, RunsOfNeighbouringIDs)
{
    InstanceIDMap map;
    std::vector<int32_t> ids;
    // The last family repeats after 31 values, and its value for i % 31 == 0 is 2, which the first
    // family also holds, so duplicates are removed below. That leaves 9000 + 30 = 9030 IDs, of
    // which every third is erased and 6020 stay.
    for (int i = 1; i <= 3000; i++)
    {
        ids.push_back(2 * i);
        ids.push_back(-2 * i);
        ids.push_back(1 << 20 | (2 * i + 1));
        ids.push_back((i % 31) * (1 << 24) + 2);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<char> fake(ids.size());
    for (size_t i = 0; i < ids.size(); i++)
        map.Insert(ids[i], reinterpret_cast<Object*>(&fake[i]));
    for (size_t i = 0; i < ids.size(); i += 3)
        map.Erase(ids[i]);
    size_t live = 0;
    for (size_t i = 0; i < ids.size(); i++)
    {
        Object* expected = i % 3 == 0 ? nullptr : reinterpret_cast<Object*>(&fake[i]);
        live += expected != nullptr;
        ASSERT_EQ(map.Find(ids[i]), expected) << ids[i];
    }
    EXPECT_EQ(map.Size(), live);
    // The even runs end at 6000 and -6000, so 12002 and -12002 lie beyond them. 3 and -3 fall
    // between even IDs that were inserted, so a neighbour must not be returned for them.
    for (int32_t absent : {4 * 3000 + 2, -4 * 3000 - 2, 3, -3})
        EXPECT_EQ(map.Find(absent), nullptr) << absent;
}

TEST(InstanceIDMap, SurvivesGrowthAndChurn)
{
    InstanceIDMap map;
    std::vector<Object*> fake(20000);
    for (int i = 0; i < 20000; i++)
        map.Insert(-(i + 1) * 2, reinterpret_cast<Object*>(&fake[(size_t)i]));
    for (int i = 0; i < 20000; i += 2)
        map.Erase(-(i + 1) * 2);
    EXPECT_EQ(map.Size(), 10000u);
    for (int i = 0; i < 20000; i++)
        EXPECT_EQ(map.Find(-(i + 1) * 2), i % 2 ? reinterpret_cast<Object*>(&fake[(size_t)i]) : nullptr) << i;
    std::vector<int32_t> ids;
    map.SortedIDs(ids);
    EXPECT_EQ(ids.size(), 10000u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(map.Find(0), nullptr);
    // Erasing an ID that was never inserted must be harmless.
    map.Erase(12345678);
}
} // namespace
