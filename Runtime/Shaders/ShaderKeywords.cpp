/*
 * Keeps a table of keyword names and one set of enabled bits, both built lazily. The functions
 * that look up names or touch the process-wide set go through Registry() first, which on first use
 * enters the built-in names and clears the set. After CleanupShaderKeywords, an index held for a
 * name that is not built in may be given to another name.
 */
#include "Runtime/Shaders/ShaderKeywords.h"

#include <map>
#include <memory>

namespace
{
const char* const kBuiltinKeywordNames[kBuiltinShaderKeywordCount] = {
    "SPOT",           "DIRECTIONAL",    "DIRECTIONAL_COOKIE", "POINT",        "POINT_COOKIE", "POINT_NOATT",
    "SHADOWS_OFF",    "SHADOWS_NATIVE", "SHADOWS_SCREEN",     "SHADOWS_CUBE", "SHADOWS_PCF4",
};

// The last index is shared by every name past the 63 that get their own.
const int kSharedKeywordIndex = kMaxShaderKeywords - 1;

std::unique_ptr<std::map<std::string, int>> gRegistry;
ShaderKeywordSet gEnabled;

std::map<std::string, int>& Registry()
{
    if (!gRegistry)
    {
        gRegistry.reset(new std::map<std::string, int>());
        gEnabled.Clear();
        // The array position becomes the index, so the names must stay in the order of
        // BuiltinShaderKeyword.
        for (int i = 0; i < kBuiltinShaderKeywordCount; i++)
            (*gRegistry)[kBuiltinKeywordNames[i]] = i;
    }
    return *gRegistry;
}

bool InRange(int index)
{
    return index >= 0 && index < kMaxShaderKeywords;
}
} // namespace

void ShaderKeywordSet::Enable(int index)
{
    // Index 37 lands in word 1, bit 5.
    if (InRange(index))
        bits[index / 32] |= 1u << (index % 32);
}

void ShaderKeywordSet::Disable(int index)
{
    if (InRange(index))
        bits[index / 32] &= ~(1u << (index % 32));
}

bool ShaderKeywordSet::IsEnabled(int index) const
{
    return InRange(index) && (bits[index / 32] & (1u << (index % 32))) != 0;
}

int GetShaderKeywordIndex(const std::string& name)
{
    std::map<std::string, int>& registry = Registry();
    auto found = registry.find(name);
    if (found != registry.end())
        return found->second;
    // Names are not removed singly, so the table size is the next free index: the first new name
    // gets 11.
    const int index = static_cast<int>(registry.size());
    if (index >= kSharedKeywordIndex)
        return kSharedKeywordIndex;
    registry.emplace(name, index);
    return index;
}

int GetRegisteredShaderKeywordCount()
{
    return static_cast<int>(Registry().size());
}

void EnableShaderKeyword(int index)
{
    // Builds the registry now; if a later call did it, the bit set here would be cleared.
    Registry();
    gEnabled.Enable(index);
}

void DisableShaderKeyword(int index)
{
    Registry();
    gEnabled.Disable(index);
}

bool IsShaderKeywordEnabled(int index)
{
    Registry();
    return gEnabled.IsEnabled(index);
}

const ShaderKeywordSet& GetShaderKeywordSet()
{
    Registry();
    return gEnabled;
}

void CleanupShaderKeywords()
{
    gRegistry.reset();
    gEnabled.Clear();
}
