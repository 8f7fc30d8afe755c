/*
 * Turns short lists of class names into tables keyed by class ID and answers questions about
 * component classes from them. The four query functions first run the build, which does its work
 * once and returns at once afterwards, so callers need no set-up call beyond a complete class
 * registry. The build resolves names through the registry, spreads each requirement over derived
 * classes and sorts the component classes into display categories. Everything lives in one
 * process-wide set of tables, to which the queries hand out references or from which they copy
 * single values.
 */
#include "Runtime/Misc/ComponentRequirement.h"

#include <algorithm>
#include <map>
#include <set>

#include "Runtime/BaseClasses/BaseObject.h"

namespace
{
// Process-wide; filled once and read-only afterwards. std::map keeps every list at a
// fixed address, so a list handed out stays valid while other entries are created.
struct RequirementTables
{
    bool built = false;
    std::map<SInt32, RequiredComponentList> requirements;
    std::map<SInt32, bool> severalAllowed;
    std::set<SInt32> familyRoots;
    ComponentCatalogue catalogue;
};

// A function-local static is constructed on the first call, so the tables exist even when a static
// initializer elsewhere asks for them.
RequirementTables& Tables()
{
    static RequirementTables tables;
    return tables;
}

struct RequirementRule
{
    const char* requiring;
    const char* required;
};

// Only direct needs are listed, and the build does not chain them: the Joint rule adds Rigidbody
// to the joint classes, but not the Transform that Rigidbody needs in turn.
const RequirementRule kRequirementRules[] = {
    {"Renderer", "Transform"},
    {"MeshFilter", "Transform"},
    {"ParticleAnimator", "Transform"},
    {"EllipsoidParticleEmitter", "Transform"},
    {"WorldParticleCollider", "Transform"},
    {"Camera", "Transform"},
    {"Light", "Transform"},
    {"Rigidbody", "Transform"},
    {"GUIElement", "Transform"},
    {"AudioSource", "Transform"},
    {"AudioListener", "Transform"},
    {"TextMesh", "Transform"},
    {"Collider", "Transform"},
    {"Joint", "Rigidbody"},
    {"RenderLayer", "Camera"},
    {"ConstantForce", "Rigidbody"},
    {"Halo", "Transform"},
};

const char* const kSeveralAllowed[] = {
    "HingeJoint", "FixedJoint", "CharacterJoint", "ConfigurableJoint", "Skybox", "MonoBehaviour", "NetworkView",
};

const char* const kFamilyRoots[] = {"Collider"};

// A null name marks a separator.
struct CatalogueCategorySource
{
    const char* name;
    std::vector<const char*> entries;
};

const CatalogueCategorySource* CatalogueSource(size_t& count)
{
    static const CatalogueCategorySource kCategories[] = {
        {"Mesh", {"MeshFilter", "TextMesh", nullptr, "MeshRenderer"}},
        {"Particles",
         {"EllipsoidParticleEmitter", "MeshParticleEmitter", nullptr, "ParticleAnimator", "WorldParticleCollider",
          nullptr, "ParticleRenderer", "TrailRenderer"}},
        {"Physics",
         {"Rigidbody", "CharacterController", nullptr, "BoxCollider", "SphereCollider", "CapsuleCollider",
          "MeshCollider", "WheelCollider", "RaycastCollider", nullptr, "HingeJoint", "FixedJoint", "SpringJoint",
          "CharacterJoint", "ConfigurableJoint", nullptr, "ConstantForce"}},
        {"Audio", {"AudioListener", "AudioSource"}},
        {"Rendering",
         {"Camera", "Light", "Projector", nullptr, "Halo", "LensFlare", nullptr, "GUITexture", "GUIText", nullptr,
          "Skybox", "GUILayer", "FlareLayer", "HaloLayer"}},
    };
    // The count follows from the array, so a category added above needs no other change; with the
    // present five it is 5.
    count = sizeof(kCategories) / sizeof(kCategories[0]);
    return kCategories;
}

// One shared empty list lets a query return a reference for a class without requirements.
const RequiredComponentList& EmptyList()
{
    static const RequiredComponentList empty;
    return empty;
}
} // namespace

void AddComponentRequirement(const std::string& requiringClass, const std::string& requiredClass)
{
    const int requiring = Object::LookupClassIDByNameString(requiringClass);
    const int required = Object::LookupClassIDByNameString(requiredClass);
    // The rules are fixed in the engine; a name the registry does not know would only
    // come from a broken registry, and a rule over it means nothing.
    if (requiring < 0 || required < 0)
        return;

    // The rule is written out for each class found here, so a query needs a single lookup and no
    // walk up the base classes.
    std::vector<SInt32> classes;
    Object::FindDerivedClassIDs(requiring, classes, false);
    RequirementTables& tables = Tables();
    for (SInt32 classID : classes)
    {
        RequiredComponentList& list = tables.requirements[classID];
        // Inserting at the lower bound keeps the list ascending, and the equality test drops
        // repeats: adding 4 to {2, 7} gives {2, 4, 7}, and adding 4 again changes nothing.
        auto at = std::lower_bound(list.begin(), list.end(), required);
        if (at == list.end() || *at != required)
            list.insert(at, required);
    }
}

void BuildComponentRequirementTables()
{
    RequirementTables& tables = Tables();
    if (tables.built)
        return;
    // Set before the filling starts, so a query made during the build would return from here
    // instead of starting a second one.
    tables.built = true;

    std::vector<SInt32> components;
    Object::FindDerivedClassIDs(ClassID_Component, components, true);
    // Holds the component classes not yet placed in a category; what is left at the end becomes
    // "Miscellaneous".
    std::set<SInt32> workingSet(components.begin(), components.end());

    for (const RequirementRule& rule : kRequirementRules)
        AddComponentRequirement(rule.requiring, rule.required);

    for (const char* root : kFamilyRoots)
    {
        const int classID = Object::LookupClassIDByName(root);
        if (classID >= 0)
            tables.familyRoots.insert(classID);
    }

    for (const char* name : kSeveralAllowed)
    {
        const int classID = Object::LookupClassIDByName(name);
        if (classID >= 0)
            tables.severalAllowed[classID] = true;
    }

    size_t categoryCount = 0;
    const CatalogueCategorySource* categories = CatalogueSource(categoryCount);
    for (size_t i = 0; i < categoryCount; i++)
    {
        tables.catalogue.push_back(ComponentCategory{categories[i].name, {}});
        // This reference into the vector holds only until the next push_back on the catalogue,
        // which comes after the category is complete.
        ComponentCategory& category = tables.catalogue.back();
        for (const char* name : categories[i].entries)
        {
            if (name == nullptr)
            {
                category.entries.push_back(ComponentCatalogueEntry{0, std::string()});
                continue;
            }
            const int classID = Object::LookupClassIDByName(name);
            category.entries.push_back(ComponentCatalogueEntry{classID, name});
            workingSet.erase(classID);
        }
    }

    tables.catalogue.push_back(ComponentCategory{"Miscellaneous", {}});
    ComponentCategory& misc = tables.catalogue.back();
    // The set iterates in ascending order, so these entries are sorted by class ID, not by name.
    for (SInt32 classID : workingSet)
        misc.entries.push_back(ComponentCatalogueEntry{classID, Object::LookupClassName(classID)});
}

bool AreComponentRequirementTablesBuilt()
{
    // Unlike the queries, this does not trigger the build.
    return Tables().built;
}

const RequiredComponentList& GetRequiredComponentClasses(int classID)
{
    BuildComponentRequirementTables();
    const RequirementTables& tables = Tables();
    // Uses find, not operator[], so that asking about a class without requirements adds no entry.
    auto it = tables.requirements.find(classID);
    return it != tables.requirements.end() ? it->second : EmptyList();
}

bool AllowsSeveralComponentsOfClass(int classID)
{
    BuildComponentRequirementTables();
    const RequirementTables& tables = Tables();
    auto it = tables.severalAllowed.find(classID);
    return it != tables.severalAllowed.end() && it->second;
}

int FindComponentFamilyRoot(int classID)
{
    BuildComponentRequirementTables();
    const RequirementTables& tables = Tables();
    // Walks up the base chain until a root is met or the ID becomes 0. For a class directly below
    // Collider, the first round misses and the second returns Collider's ID.
    while (classID != 0)
    {
        if (tables.familyRoots.count(classID) != 0)
            return classID;
        classID = Object::FindBaseClassID(classID);
    }
    return -1;
}

const ComponentCatalogue& GetComponentCatalogue()
{
    BuildComponentRequirementTables();
    return Tables().catalogue;
}
