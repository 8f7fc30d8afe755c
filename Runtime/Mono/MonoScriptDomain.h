#pragma once
// The script domain and the assemblies loaded into it. The MonoManager owns one
// ScriptAssemblies record and drives it; the free functions work on the current domain.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"

// Creates a fresh script domain through the domain loader (unloading the current one
// first) and makes it current. Null on failure, with a console line saying why.
MonoDomain* CreateScriptDomain();
// Unloads a script domain through the domain loader; the root domain becomes current.
// Nothing for null or the root domain.
void UnloadScriptDomain(MonoDomain* domain);
// Changes whenever a script domain is created or unloaded: native state made in one domain
// (classes, methods, handles) is not used in another.
UInt32 GetScriptDomainEpoch();

// Loads an assembly into the current domain from the given bytes, or, when bytes is null,
// from the file at path (relative paths are taken against the data folder). Null when the
// file cannot be read (silently) or is not a loadable assembly (console line).
MonoAssembly* LoadAssemblyFromFile(const char* bytes, size_t count, const std::string& path);
// Loads the script-language runtime assemblies when the bundle carries them.
void LoadScriptLanguageAssemblies();
// Loads every assembly the image references into the current domain; false when one of
// them cannot be loaded.
bool PreloadAssemblyReferences(MonoImage* image);

// True for a non-empty relative path none of whose components is "..": a path stored in
// the data that stays inside the data folder.
bool IsPathInsideDataFolder(const std::string& path);

enum
{
    kMaxScriptAssemblies = 32,
    kEngineAssemblyIndex = 0,
};

// The assembly tables of the MonoManager: the serialized names and identifiers, the
// custom assemblies, and the image loaded for each index of the current domain.
class ScriptAssemblies
{
public:
    std::string GetAssemblyName(int index) const;
    void SetAssemblyName(int index, const std::string& name, const std::string& identifier);
    int GetAssemblyIndexForIdentifier(const std::string& identifier) const;
    int GetAssemblyIndexOfImage(MonoImage* image) const;
    std::string GetAssemblyIdentifierOfImage(MonoImage* image) const;
    MonoImage* GetAssemblyImage(int index) const;
    int GetAssemblyImageCount() const { return (int)m_AssemblyImages.size(); }

    // Mask of the assemblies a load after reading the data asks for: index 0 always,
    // index 1 never, indices 2..31 that name an assembly (present or not).
    UInt32 GetAssemblyMaskToLoad() const;

    // Creates a new script domain and loads the assemblies of the mask into it. 0 when all
    // loaded, else the mask of those that did not; -1 when no domain could be created or
    // the engine assembly is missing. Failures are reported with the given identifier.
    SInt32 ReloadAssemblies(UInt32 mask, int reportIdentifier);
    void LoadAssemblies(UInt32 mask);
    // Forgets the images (their domain is gone).
    void ClearAssemblyImages() { m_AssemblyImages.clear(); }

    std::vector<std::string>& GetAssemblyNames() { return m_AssemblyNames; }
    std::vector<std::string>& GetAssemblyIdentifiers() { return m_AssemblyIdentifiers; }
    std::set<std::string>& GetCustomDlls() { return m_CustomDlls; }

protected:
    std::vector<MonoImage*> m_AssemblyImages;
    std::vector<std::string> m_AssemblyNames;
    std::vector<std::string> m_AssemblyIdentifiers;
    std::set<std::string> m_CustomDlls;
};
