#pragma once
// Shader keywords: short names (light kinds, shadow modes, driver workarounds) registered to
// bit indices of one process-wide 64-bit set. Lights, the shadow code and scripts switch them
// on and off; GPU programs pick the sub-program written for the best-matching keywords.
// Main thread only.
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

// Indices of the names every registry starts with.
enum BuiltinShaderKeyword
{
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordDirectionalCookie = 2,
    kKeywordPoint = 3,
    kKeywordPointCookie = 4,
    kKeywordPointNoAtt = 5,
    kKeywordShadowsOff = 6,
    kKeywordShadowsNative = 7,
    kKeywordShadowsScreen = 8,
    kKeywordShadowsCube = 9,
    kKeywordShadowsPCF4 = 10,
    kBuiltinShaderKeywordCount = 11,
};

const int kMaxShaderKeywords = 64;

// Bit i stands for keyword index i: word i / 32, bit i % 32.
struct ShaderKeywordSet
{
    UInt32 bits[2] = {0, 0};

    // Indices outside 0..63 are ignored.
    void Enable(int index);
    void Disable(int index);
    bool IsEnabled(int index) const;
    void Clear() { bits[0] = bits[1] = 0; }

    friend bool operator==(const ShaderKeywordSet& a, const ShaderKeywordSet& b)
    {
        return a.bits[0] == b.bits[0] && a.bits[1] == b.bits[1];
    }
    friend bool operator!=(const ShaderKeywordSet& a, const ShaderKeywordSet& b) { return !(a == b); }
};

// The index of a keyword name, registering a new one: indices 0..62 are unique, and once 63
// names are registered every further new name shares index 63 without being registered.
int GetShaderKeywordIndex(const std::string& name);
// How many names the registry holds (the built-in ones included).
int GetRegisteredShaderKeywordCount();

void EnableShaderKeyword(int index);
void DisableShaderKeyword(int index);
bool IsShaderKeywordEnabled(int index);
const ShaderKeywordSet& GetShaderKeywordSet();

// Frees the registry and clears the set; the next use starts over with the built-in names.
void CleanupShaderKeywords();
