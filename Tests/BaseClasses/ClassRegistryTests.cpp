/*
 * Checks the class registry, which answers questions about names, base classes and derivation by
 * class ID and creates instances from an ID. The engine's class table is compared entry by entry
 * with the registry's answers, and fixed IDs then cover gaps, out-of-range values, duplicates and
 * failed creation. The registry is process-wide, so the duplicate test clears the slot it has
 * used.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassPlaceholders.h"
#include "Tests/Common/LogCapture.h"

namespace
{
TEST(ClassRegistry, HoldsTheWholeClassTable)
{
    size_t count = 0;
    const PlaceholderClass* table = GetEngineClassTable(count);
    EXPECT_EQ(count + 1, 108u); // plus Object
    // The engine's class IDs end at 156; a test program may register classes of its own above
    // them, and the count runs to the highest registered one.
    int highest = 0;
    for (size_t i = 0; i < count; i++)
        highest = std::max(highest, table[i].classID);
    EXPECT_EQ(highest, 156);
    // The class count is the highest registered ID plus one, gaps included, so an engine maximum
    // of 156 gives at least 157.
    EXPECT_GE(Object::GetClassCount(), 157);
    EXPECT_NE(Object::FindClassTypeInfo(Object::GetClassCount() - 1), nullptr);
    for (size_t i = 0; i < count; i++)
    {
        const PlaceholderClass& c = table[i];
        ClassTypeInfo* info = Object::FindClassTypeInfo(c.classID);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->className, c.name);
        EXPECT_EQ(Object::FindBaseClassID(c.classID), c.baseClassID) << c.name;
        EXPECT_EQ(info->isAbstract, c.isAbstract) << c.name;
        EXPECT_EQ(Object::LookupClassIDByName(c.name), c.classID);
        EXPECT_EQ(Object::LookupClassIDByTypeName(info->typeName), c.classID);
        EXPECT_TRUE(Object::IsDerivedFromClassID(c.classID, c.classID)) << c.name;
        EXPECT_TRUE(Object::IsDerivedFromClassID(c.classID, 0)) << c.name;
    }
    // Type names have the form of a mangled pointer type: P, the length of the class name, then
    // the name. "Transform" has nine letters, hence P9Transform.
    EXPECT_STREQ(Object::FindClassTypeInfo(0)->typeName, "P6Object");
    EXPECT_STREQ(Object::FindClassTypeInfo(4)->typeName, "P9Transform");
}

TEST(ClassRegistry, Lookups)
{
    // The later rows cover IDs without a class: -1 is below the range, 157 is one past the
    // engine's highest ID, and 10 is a gap inside it. A gap does not even derive from itself,
    // whereas a registered class does.
    struct
    {
        int derived, base;
        bool expected;
    } derivation[] = {
        {4, 2, true}, {2, 4, false}, {114, 0, true}, {114, 8, true}, {89, 27, true}, {27, 89, false},
        {1, 18, true}, {1, 2, false}, {-1, 0, false}, {157, 0, false}, {10, 0, false}, {10, 10, false},
    };
    for (auto& d : derivation)
        EXPECT_EQ(Object::IsDerivedFromClassID(d.derived, d.base), d.expected) << d.derived << " " << d.base;

    EXPECT_EQ(Object::FindBaseClassID(1), 18);
    // 0 is the answer both for the root class and for the unregistered ID 10, so a base of 0 does
    // not prove that a class exists.
    EXPECT_EQ(Object::FindBaseClassID(0), 0);
    EXPECT_EQ(Object::FindBaseClassID(10), 0);
    EXPECT_EQ(Object::LookupClassIDByName("GameObject"), 1);
    // Name lookup is case-sensitive. A miss gives -1 because 0 is the valid ID of Object.
    EXPECT_EQ(Object::LookupClassIDByName("gameobject"), -1);
    EXPECT_EQ(Object::LookupClassIDByNameString("MonoBehaviour"), 114);
    EXPECT_EQ(Object::LookupClassName(10), "");
    EXPECT_EQ(Object::LookupClassName(4), "Transform");
    EXPECT_EQ(Object::LookupClassIDByTypeName("nothing"), -1);

    std::vector<SInt32> ids;
    // With true, abstract classes are left out; with false they are kept, so class 8 turns up only
    // in the second list. The starting class is itself part of the result.
    Object::FindDerivedClassIDs(2, ids, true);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 2);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    for (SInt32 id : ids)
    {
        EXPECT_TRUE(Object::IsDerivedFromClassID(id, 2));
        EXPECT_FALSE(Object::FindClassTypeInfo(id)->isAbstract) << id;
    }
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 8), 0); // Behaviour is abstract
    std::vector<SInt32> all;
    Object::FindDerivedClassIDs(2, all, false);
    EXPECT_EQ(std::count(all.begin(), all.end(), 8), 1);
}

int gCalls;
void CountingRegister()
{
    gCalls++;
}

TEST(ClassRegistry, DuplicateDeclarationReportsOnceAndReplaces)
{
    LogCapture capture;
    DeclareClassCallbacks(151, &CountingRegister, nullptr, nullptr);
    EXPECT_EQ(capture.Text(), "");
    // The captured text is compared in full, so it also shows that the first declaration added
    // nothing to it.
    DeclareClassCallbacks(151, &CountingRegister, nullptr, nullptr);
    EXPECT_EQ(capture.Text(), "ClassID: 151 is already registered. ClassID's have to be unique (Filename: "
                              "Runtime/BaseClasses/BaseObject Line: 537)\n");
    // Leave the unused ID empty again.
    DeclareClassCallbacks(151, nullptr, nullptr, nullptr);
}

TEST(ClassRegistry, CreateInstanceOfClass)
{
    EXPECT_EQ(Object::CreateInstanceOfClass(8, 5000), nullptr); // abstract placeholder
    EXPECT_EQ(Object::CreateInstanceOfClass(10, 0), nullptr);   // not a class
    EXPECT_EQ(InstanceIDToObject(5000), nullptr);

    // The probe reveals where the run-time counter stands. If it gets -20, the later object must
    // get -22: deleting the probe does not give its ID back, and the object created with the
    // explicit ID 8 does not move the counter.
    Object* probe = Object::CreateInstanceOfClass(18, 0);
    ASSERT_NE(probe, nullptr);
    SInt32 previous = probe->GetInstanceID();
    UnpersistAndDeleteObject(probe);

    Object* withID = Object::CreateInstanceOfClass(18, 8);
    ASSERT_NE(withID, nullptr);
    EXPECT_EQ(withID->GetInstanceID(), 8);
    EXPECT_EQ(withID->GetClassID(), 18);
    Object* next = Object::CreateInstanceOfClass(18, 0);
    EXPECT_EQ(next->GetInstanceID(), previous - 2);
    UnpersistAndDeleteObject(withID);
    UnpersistAndDeleteObject(next);
}
} // namespace
