/*
 * Compares the component lookups (required classes, several-allowed flag, family root) and the
 * component catalogue with expectations written out by hand. The sweeps take each ID from
 * EngineClasses and look it up in a small table; a class missing from that table must give the
 * default answer, which is an empty list, false or -1. This way an unwanted rule fails a test just
 * as a lost one does. The tables are built by the first query and stay for the whole process, so
 * only the death test looks at the moment of building.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/ComponentRequirement.h"

namespace
{
// A failed lookup is recorded but does not stop the test: the negative ID is still returned and
// ends up in the caller's table.
int ID(const char* name)
{
    const int classID = Object::LookupClassIDByName(name);
    EXPECT_GE(classID, 0) << name;
    return classID;
}

// Every registered engine class (test fixtures use IDs from 1000 up and are left out).
std::vector<int> EngineClasses()
{
    std::vector<int> out;
    // Class IDs have gaps, for which FindClassTypeInfo gives null. The result is in ascending
    // order and holds abstract classes too.
    for (int classID = 0; classID < kLargestClassIDPlusOne; classID++)
        if (Object::FindClassTypeInfo(classID) != nullptr)
            out.push_back(classID);
    return out;
}

// Component counts as derived from itself here; the catalogue test needs that, because "Component"
// is one of the listed entries.
bool IsComponentClass(int classID)
{
    return Object::IsDerivedFromClassID(classID, ClassID_Component);
}
} // namespace

// Runs in a fresh process: the tables are process-wide and another test may have built
// them already.
TEST(ComponentRequirementTablesDeathTest, FirstQueryOfAnyKindBuildsEverythingOnce)
{
    // With the "threadsafe" style the child runs the test program again from its start instead of
    // going on from a fork, so it does not inherit tables that earlier tests built.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, because a failed EXPECT inside it would not reach
    // the parent. Codes 1 to 5 tell which stage went wrong: 1 means the tables existed before any
    // query, 5 that a second build changed something.
    EXPECT_EXIT(
        {
            if (AreComponentRequirementTablesBuilt())
                std::exit(1);
            if (FindComponentFamilyRoot(ClassID_BoxCollider) != ClassID_Collider)
                std::exit(2);
            if (!AreComponentRequirementTablesBuilt())
                std::exit(3);
            // The family-root query filled the other tables too.
            const ComponentCatalogue& catalogue = GetComponentCatalogue();
            const RequiredComponentList& list = GetRequiredComponentClasses(ClassID_HingeJoint);
            if (catalogue.size() != 6 || list.size() != 1 || !AllowsSeveralComponentsOfClass(ClassID_Skybox))
                std::exit(4);
            // A second build leaves everything as it was.
            const size_t miscCount = catalogue.back().entries.size();
            BuildComponentRequirementTables();
            if (&GetComponentCatalogue() != &catalogue || catalogue.size() != 6 ||
                catalogue.back().entries.size() != miscCount || &GetRequiredComponentClasses(ClassID_HingeJoint) != &list ||
                list.size() != 1)
                std::exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ComponentRequirementTables, RequirementListsOfEveryClass)
{
    // Written as required class to the classes that need it, which is shorter to read. The keys
    // compare as pointers, not as text, which is enough because the map is only walked and never
    // searched.
    const std::map<const char*, std::vector<const char*>> required = {
        {"Transform",
         {"Renderer", "MeshRenderer", "ParticleRenderer", "TrailRenderer", "LineRenderer", "SkinnedMeshRenderer",
          "MeshFilter", "ParticleAnimator", "EllipsoidParticleEmitter", "WorldParticleCollider", "Camera", "Light",
          "Rigidbody", "GUIElement", "GUIText", "GUITexture", "AudioSource", "AudioListener", "TextMesh", "Collider",
          "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider", "WheelCollider", "RaycastCollider",
          "CharacterController", "TerrainCollider", "Halo"}},
        {"Rigidbody",
         {"Joint", "HingeJoint", "FixedJoint", "SpringJoint", "CharacterJoint", "ConfigurableJoint", "ConstantForce"}},
        {"Camera", {"RenderLayer", "Skybox", "GUILayer", "FlareLayer", "HaloLayer"}},
    };
    // The same table turned round: "Joint" under "Rigidbody" becomes expected[ID("Joint")] =
    // {ID("Rigidbody")}.
    std::map<int, std::vector<SInt32>> expected;
    for (const auto& [requiredName, classes] : required)
        for (const char* name : classes)
            expected[ID(name)] = {ID(requiredName)};
    // A class listed twice, or two names with the same ID, would overwrite an entry and bring the
    // size below 41.
    ASSERT_EQ(expected.size(), 29u + 7u + 5u);

    for (int classID : EngineClasses())
    {
        auto it = expected.find(classID);
        const std::vector<SInt32> want = it != expected.end() ? it->second : std::vector<SInt32>();
        EXPECT_EQ(GetRequiredComponentClasses(classID), want) << Object::LookupClassName(classID);
    }

    // The cases the add and remove operations lean on.
    EXPECT_EQ(GetRequiredComponentClasses(ClassID_HingeJoint), std::vector<SInt32>{ClassID_Rigidbody});
    // Lists hold direct requirements only: HingeJoint names Rigidbody, and the Transform that
    // Rigidbody needs appears only in Rigidbody's own list.
    EXPECT_EQ(GetRequiredComponentClasses(ClassID_Rigidbody), std::vector<SInt32>{ClassID_Transform});
    EXPECT_EQ(GetRequiredComponentClasses(ClassID_Skybox), std::vector<SInt32>{ClassID_Camera});
    EXPECT_TRUE(GetRequiredComponentClasses(ClassID_MeshParticleEmitter).empty());
    // IDs that no class has.
    EXPECT_TRUE(GetRequiredComponentClasses(10).empty());
    EXPECT_TRUE(GetRequiredComponentClasses(-1).empty());
    EXPECT_TRUE(GetRequiredComponentClasses(100000).empty());
}

// Callers may keep the returned reference. The test takes two, one for an ID without a class, then
// queries every engine class; a container that moved its lists while answering would show as a
// changed address or content.
TEST(ComponentRequirementTables, ListsHandedOutStayPut)
{
    const RequiredComponentList& skybox = GetRequiredComponentClasses(ClassID_Skybox);
    const RequiredComponentList& unknown = GetRequiredComponentClasses(12345);
    for (int classID : EngineClasses())
        GetRequiredComponentClasses(classID);
    EXPECT_EQ(&GetRequiredComponentClasses(ClassID_Skybox), &skybox);
    EXPECT_EQ(skybox, std::vector<SInt32>{ClassID_Camera});
    EXPECT_TRUE(unknown.empty());
}

TEST(ComponentRequirementTables, SeveralAllowedOnlyForTheExactClasses)
{
    const std::set<int> several = {ID("HingeJoint"), ID("FixedJoint"),    ID("CharacterJoint"), ID("ConfigurableJoint"),
                                   ID("Skybox"),     ID("MonoBehaviour"), ID("NetworkView")};
    for (int classID : EngineClasses())
        EXPECT_EQ(AllowsSeveralComponentsOfClass(classID), several.count(classID) == 1)
            << Object::LookupClassName(classID);
    // The flag is not shared between relatives: HingeJoint and FixedJoint have it, yet their base
    // Joint and their sibling SpringJoint do not.
    EXPECT_FALSE(AllowsSeveralComponentsOfClass(ClassID_SpringJoint));
    EXPECT_FALSE(AllowsSeveralComponentsOfClass(ClassID_Joint));
    EXPECT_FALSE(AllowsSeveralComponentsOfClass(-1));
    EXPECT_FALSE(AllowsSeveralComponentsOfClass(100000));
}

// The root of a class is Collider for Collider itself and everything derived from it, and -1 for a
// class that belongs to no family.
TEST(ComponentRequirementTables, ColliderIsTheOnlyFamilyRoot)
{
    EXPECT_EQ(FindComponentFamilyRoot(ClassID_Collider), ClassID_Collider);
    EXPECT_EQ(FindComponentFamilyRoot(ClassID_BoxCollider), ClassID_Collider);
    EXPECT_EQ(FindComponentFamilyRoot(ClassID_CharacterController), ClassID_Collider);
    EXPECT_EQ(FindComponentFamilyRoot(ClassID_Rigidbody), -1);
    EXPECT_EQ(FindComponentFamilyRoot(ClassID_Object), -1);
    for (int classID : EngineClasses())
    {
        const bool collider = Object::IsDerivedFromClassID(classID, ClassID_Collider);
        EXPECT_EQ(FindComponentFamilyRoot(classID), collider ? ClassID_Collider : -1)
            << Object::LookupClassName(classID);
    }
}

TEST(ComponentRequirementTables, CatalogueCategoriesAndEntries)
{
    const ComponentCatalogue& catalogue = GetComponentCatalogue();
    // "" stands for a separator.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Mesh", {"MeshFilter", "TextMesh", "", "MeshRenderer"}},
        {"Particles",
         {"EllipsoidParticleEmitter", "MeshParticleEmitter", "", "ParticleAnimator", "WorldParticleCollider", "",
          "ParticleRenderer", "TrailRenderer"}},
        {"Physics",
         {"Rigidbody", "CharacterController", "", "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider",
          "WheelCollider", "RaycastCollider", "", "HingeJoint", "FixedJoint", "SpringJoint", "CharacterJoint",
          "ConfigurableJoint", "", "ConstantForce"}},
        {"Audio", {"AudioListener", "AudioSource"}},
        {"Rendering",
         {"Camera", "Light", "Projector", "", "Halo", "LensFlare", "", "GUITexture", "GUIText", "", "Skybox",
          "GUILayer", "FlareLayer", "HaloLayer"}},
        {"Miscellaneous",
         {"Component", "Transform", "Pipeline", "Animation", "MonoBehaviour", "LineRenderer", "SkinnedMeshRenderer",
          "NetworkView", "TerrainCollider"}},
    };
    ASSERT_EQ(catalogue.size(), expected.size());
    // Counts instead of a plain set, so that a class listed in two categories shows up as 2 in the
    // last loop.
    std::map<int, int> listed;
    for (size_t i = 0; i < expected.size(); i++)
    {
        const ComponentCategory& category = catalogue[i];
        EXPECT_EQ(category.name, expected[i].first);
        std::vector<std::string> names;
        for (const ComponentCatalogueEntry& entry : category.entries)
        {
            // A separator has an empty name and class ID 0. It stays in names, so its position is
            // compared too, but is left out of the counts below.
            if (entry.name.empty())
                EXPECT_EQ(entry.classID, 0) << category.name;
            else
                EXPECT_EQ(entry.classID, ID(entry.name.c_str())) << entry.name;
            // Test fixture classes registered by this test program land in "Miscellaneous"
            // after every engine class; they are not part of the engine's catalogue.
            if (entry.classID >= kLargestClassIDPlusOne)
            {
                EXPECT_EQ(category.name, "Miscellaneous");
                continue;
            }
            names.push_back(entry.name);
            if (entry.classID != 0)
                listed[entry.classID]++;
        }
        EXPECT_EQ(names, expected[i].second) << category.name;
    }

    // Every non-abstract component class exactly once, and nothing else.
    for (int classID : EngineClasses())
    {
        // Abstract classes cannot be added to an object, so Collider must be absent although its
        // concrete subclasses are listed.
        const bool addable = IsComponentClass(classID) && !Object::FindClassTypeInfo(classID)->isAbstract;
        EXPECT_EQ(listed.count(classID) ? listed[classID] : 0, addable ? 1 : 0) << Object::LookupClassName(classID);
    }
}
