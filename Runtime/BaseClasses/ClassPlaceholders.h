#pragma once
#include <cstddef>

struct PlaceholderClass
{
    int classID;
    int baseClassID;
    const char* name;
    bool isAbstract;
};

// The engine's class table (every class but Object).
const PlaceholderClass* GetEngineClassTable(size_t& count);

// Declares a placeholder for every class of the table that has not declared itself.
void DeclarePlaceholderClasses(bool (*isDeclared)(int classID));
