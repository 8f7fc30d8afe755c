#pragma once
// Fixed knowledge about component classes: which classes a component needs beside it on
// its game object, which classes may appear several times on one game object, which
// classes head a family, and how the addable classes are grouped for display. The tables
// are expanded over the registered class tree at the first query and never change after.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

struct ComponentCatalogueEntry
{
    SInt32 classID; // 0 for a separator
    std::string name; // empty for a separator
};

struct ComponentCategory
{
    std::string name;
    std::vector<ComponentCatalogueEntry> entries;
};

typedef std::vector<SInt32> RequiredComponentList;
typedef std::vector<ComponentCategory> ComponentCatalogue;

// Ascending, without duplicates; empty for a class without requirements. The reference
// stays valid and unchanged for the rest of the process.
const RequiredComponentList& GetRequiredComponentClasses(int classID);

// True only for the exact classes flagged; derived classes do not inherit the flag.
bool AllowsSeveralComponentsOfClass(int classID);

// The nearest family root on the class's base chain (the class itself first); -1 for none.
int FindComponentFamilyRoot(int classID);

const ComponentCatalogue& GetComponentCatalogue();

// Fills every table the first time; later calls do nothing. The class registry must be
// complete by then.
void BuildComponentRequirementTables();

// Makes the required class a requirement of the requiring class and of every class
// derived from it. Used by the build.
void AddComponentRequirement(const std::string& requiringClass, const std::string& requiredClass);

// Whether the build has run (for diagnostics and tests).
bool AreComponentRequirementTablesBuilt();
