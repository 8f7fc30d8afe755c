/*
 * Interns names in one process-wide map from text to integer, created on the first non-null
 * SetName. Cleanup drops the whole table and numbering then restarts at 0, so IDs taken earlier
 * must not be used with the new table.
 */
#include "Runtime/Utilities/FastPropertyName.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
// Orders keys by their text; the default for char pointers would compare addresses and miss equal
// names.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};
typedef std::map<const char*, int, CStringLess> NameTable;

NameTable* gNames = nullptr;
} // namespace

void FastPropertyName::SetName(const char* name)
{
    if (name == nullptr)
    {
        index = -1;
        return;
    }
    if (gNames == nullptr)
        gNames = new NameTable();

    NameTable::iterator found = gNames->find(name);
    if (found != gNames->end())
    {
        index = found->second;
        return;
    }
    const size_t length = strlen(name) + 1;
    char* copy = static_cast<char*>(malloc(length));
    memcpy(copy, name, length);
    // Entries are never removed singly, so the size is the next free ID: with 0 and 1 taken it is
    // 2.
    const int id = static_cast<int>(gNames->size());
    gNames->insert(std::make_pair(copy, id));
    index = id;
}

const char* FastPropertyName::GetName() const
{
    if (index == -1 || gNames == nullptr)
        return "<noninit>";
    for (const auto& entry : *gNames)
    {
        if (entry.second == index)
            return entry.first;
    }
    return "<noninit>";
}

void CleanupFastPropertyNames()
{
    if (gNames == nullptr)
        return;
    for (auto& entry : *gNames)
        free(const_cast<char*>(entry.first));
    delete gNames;
    gNames = nullptr;
}
