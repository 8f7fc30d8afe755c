/*
 * Gives the game's scripts a fresh managed domain and fills it with their assemblies.
 * ReloadAssemblies drives the sequence: the current domain is unloaded, a managed loader class
 * creates the next one, the language assemblies and those chosen by a bit mask are loaded, and
 * their references are resolved last. Bit i of a mask, entry i of the name and identifier tables
 * and slot i of the image table all mean the same assembly, and a null image slot means it is not
 * loaded. The image table describes one domain, so it is refilled for each new one, while an epoch
 * counter tells holders of other native state that the domain has changed.
 */
#include "Runtime/Mono/MonoScriptDomain.h"

#include <cstdint>

#include "Runtime/Mono/ManagedImageCheck.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
// Looks the class up afresh on each call. Null covers both a missing loader image and an image
// without the class, so callers need one check.
MonoClass* FindDomainLoaderClass()
{
    MonoImage* image = GetDomainLoaderImage();
    if (image == nullptr)
        return nullptr;
    return mono_class_from_name(image, "ZorvaEngine", "ZorvaDomainLoad");
}

// Returns null so that a failing step of CreateScriptDomain can print the common last line and
// leave in one statement.
MonoDomain* FailDomainCreation()
{
    ConsolePrintf("Failed to create domain\n");
    return nullptr;
}

// Writes two lower-case digits per byte, the high half first: the bytes 0x3f 0xa0 become "3fa0".
std::string HexBytes(const unsigned char* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; i++)
    {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// "Name, Version=a.b.c.d, Culture=..., PublicKeyToken=..." of one assembly reference.
std::string AssemblyReferenceDisplayName(MonoImage* image, const MonoTableInfo* table, int row)
{
    uint32_t cols[MONO_ASSEMBLYREF_SIZE];
    mono_metadata_decode_row(table, row, cols, MONO_ASSEMBLYREF_SIZE);
    const char* name = mono_metadata_string_heap(image, cols[MONO_ASSEMBLYREF_NAME]);
    const char* culture = mono_metadata_string_heap(image, cols[MONO_ASSEMBLYREF_CULTURE]);
    std::string text = FormatToString("%s, Version=%u.%u.%u.%u, Culture=%s", name, cols[MONO_ASSEMBLYREF_MAJOR_VERSION],
                                      cols[MONO_ASSEMBLYREF_MINOR_VERSION], cols[MONO_ASSEMBLYREF_BUILD_NUMBER],
                                      cols[MONO_ASSEMBLYREF_REV_NUMBER],
                                      (culture != nullptr && culture[0] != 0) ? culture : "neutral");
    // A full public key (flag 1) would need hashing into a token; the name and version
    // are enough to bind it.
    const bool fullKey = (cols[MONO_ASSEMBLYREF_FLAGS] & 1) != 0;
    if (cols[MONO_ASSEMBLYREF_PUBLIC_KEY] != 0 && !fullKey)
    {
        // The blob starts with its own length, which the decoder strips, leaving bytes at the
        // first byte of the token. A public key token is 8 bytes, so 16 digits are appended; a
        // blob of another length leaves the name without a token.
        const char* blob = mono_metadata_blob_heap(image, cols[MONO_ASSEMBLYREF_PUBLIC_KEY]);
        const char* bytes = nullptr;
        uint32_t length = mono_metadata_decode_blob_size(blob, &bytes);
        if (length == 8)
            text += ", PublicKeyToken=" + HexBytes(reinterpret_cast<const unsigned char*>(bytes), length);
    }
    return text;
}
} // namespace

namespace
{
// Compare this for equality only. One CreateScriptDomain call raises it by one, or by two when it
// also unloads a script domain, so the size of a step means nothing.
UInt32 gScriptDomainEpoch = 1;
} // namespace

UInt32 GetScriptDomainEpoch()
{
    return gScriptDomainEpoch;
}

MonoDomain* CreateScriptDomain()
{
    // Raised before anything can fail, so state from the previous domain counts as outdated even
    // when no new domain comes out of this call.
    gScriptDomainEpoch++;
    if (IsMonoRuntimeStarted())
        UnloadScriptDomain(mono_domain_get());

    MonoClass* loaderClass = FindDomainLoaderClass();
    if (loaderClass == nullptr)
    {
        ConsolePrintf("Failed to find Domain load class\n");
        return FailDomainCreation();
    }
    MonoMethod* create = mono_class_get_method_from_name(loaderClass, "CreateDomainAndLoad", 1);
    if (create == nullptr)
    {
        ConsolePrintf("Failed to find CreateDomainAndLoadMethod\n");
        return FailDomainCreation();
    }

    // The new domain is not the return value of the managed call; it is picked up from the
    // captured slot afterwards. Emptying the slot first keeps a domain captured by an earlier call
    // from passing for the new one.
    ClearCapturedScriptDomain();
    // The argument array must match the parameter count of 1 asked for in the method lookup above.
    void* arguments[1] = {mono_string_new_wrapper(GetDomainLoaderPath().c_str())};
    MonoObject* exception = nullptr;
    fflush(stdout);
    mono_runtime_invoke(create, nullptr, arguments, &exception);
    if (exception != nullptr)
    {
        ConsolePrintf("Caught exception during domain creation\n");
        return FailDomainCreation();
    }

    MonoDomain* domain = GetCapturedScriptDomain();
    if (domain == nullptr)
        return FailDomainCreation();

    // The runtime's per-thread domain reference push has no public form; the domain
    // loader keeps the domain alive until it unloads it.
    if (!mono_domain_set(domain, false))
    {
        ConsolePrintf("Exception setting domain\n");
        return nullptr;
    }
    return mono_domain_get();
}

void UnloadScriptDomain(MonoDomain* domain)
{
    if (!IsMonoRuntimeStarted())
        return;
    MonoDomain* root = mono_get_root_domain();
    if (domain == nullptr || domain == root)
        return;
    // Counted only once a real script domain is known to go; the early returns above leave the
    // epoch as it was.
    gScriptDomainEpoch++;
    // The thread has to leave the domain before it is unloaded, as a domain cannot be torn down
    // while it is the current one. From here on root stays current even when the loader class or
    // its method is not found.
    mono_domain_set(root, false);

    MonoClass* loaderClass = FindDomainLoaderClass();
    if (loaderClass == nullptr)
        return;
    MonoMethod* unload = mono_class_get_method_from_name(loaderClass, "UnloadDomain", 0);
    if (unload == nullptr)
        return;
    MonoObject* exception = nullptr;
    fflush(stdout);
    mono_runtime_invoke(unload, nullptr, nullptr, &exception);
    if (exception != nullptr)
        ConsolePrintf("Exception unloading domain\n");
}

MonoAssembly* LoadAssemblyFromFile(const char* bytes, size_t count, const std::string& path)
{
    // Owns the file's bytes when the caller passes none. It must live until the image has been
    // opened, because bytes then points into it.
    std::string contents;
    if (bytes == nullptr)
    {
        if (!ReadFileToString(contents, MakeAbsolutePath(path)))
            return nullptr;
        bytes = contents.data();
        count = contents.size();
    }

    MonoAssembly* assembly = nullptr;
    // The runtime trusts an image's structure and aborts or reads out of bounds on a damaged
    // one: a game assembly is checked first and fails like any assembly that cannot load.
    std::string fault;
    // The upper bound protects the narrowing of count to 32 bits in the open call below. An empty
    // input skips the block and ends in the same console line as a damaged one.
    if (count > 0 && count <= UINT32_MAX && CheckManagedImage(bytes, count, fault))
    {
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        // The runtime copies the bytes; the image starts with our reference. Named after its
        // file, so that a runtime started with debugging finds the symbols beside it.
        const std::string imageName = MakeAbsolutePath(path);
        MonoImage* image = mono_image_open_from_data_with_name(const_cast<char*>(bytes), (uint32_t)count, true,
                                                               &status, false, imageName.c_str());
        if (status == MONO_IMAGE_OK && image != nullptr)
        {
            assembly = mono_assembly_load_from_full(image, path.c_str(), &status, false);
            if (status != MONO_IMAGE_OK)
                assembly = nullptr;
        }
        // A loaded assembly holds its own reference to the image.
        if (image != nullptr)
            mono_image_close(image);
    }
    if (assembly == nullptr)
        ConsolePrintf("Failed loading assembly %s\n", path.c_str());
    return assembly;
}

void LoadScriptLanguageAssemblies()
{
    // Missing language assemblies are normal: games need them only for scripts written
    // in those languages.
    MonoDomain* domain = mono_domain_get();
    // The copy in the resources folder wins; the Mono folder is tried only when that one does not
    // open.
    const std::string booInResources = JoinPath(GetMonoResourcesFolder(), "Boo.Lang.dll");
    if (mono_domain_assembly_open(domain, booInResources.c_str()) == nullptr)
    {
        const std::string booInMono = JoinPath(GetMonoFolder(), "Boo.Lang.dll");
        mono_domain_assembly_open(domain, booInMono.c_str());
    }
    const std::string scriptLanguage = JoinPath(GetMonoResourcesFolder(), "ZorvaScript.Lang.dll");
    mono_domain_assembly_open(domain, scriptLanguage.c_str());
}

bool PreloadAssemblyReferences(MonoImage* image)
{
    // A null image counts as a failure, not as an image without references. An image whose
    // reference table has no rows gives true.
    if (image == nullptr)
        return false;
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_ASSEMBLYREF);
    const int rows = table != nullptr ? mono_table_info_get_rows(table) : 0;
    bool allLoaded = true;
    // A failed reference does not end the loop: the remaining ones are still loaded and the result
    // only remembers that one was missing.
    for (int row = 0; row < rows; row++)
    {
        const std::string displayName = AssemblyReferenceDisplayName(image, table, row);
        MonoAssemblyName* name = mono_assembly_name_new(displayName.c_str());
        if (name == nullptr)
        {
            allLoaded = false;
            continue;
        }
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        MonoAssembly* assembly = mono_assembly_load(name, nullptr, &status);
        // The first call releases the strings inside the name, the second the structure that held
        // them.
        mono_assembly_name_free(name);
        mono_free(name);
        if (assembly == nullptr)
            allLoaded = false;
    }
    return allLoaded;
}

bool IsPathInsideDataFolder(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // Takes the path apart at each slash and rejects a component that is exactly two dots.
    // "a/../b" gives false, while "a/..b" passes because its second component is three characters
    // long. The <= lets a trailing slash yield one last empty component, which is harmless.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// An index outside the table reads as an empty name, which GetAssemblyMaskToLoad takes to mean
// that no assembly is there.
std::string ScriptAssemblies::GetAssemblyName(int index) const
{
    if (index < 0 || (size_t)index >= m_AssemblyNames.size())
        return std::string();
    return m_AssemblyNames[(size_t)index];
}

void ScriptAssemblies::SetAssemblyName(int index, const std::string& name, const std::string& identifier)
{
    if (index < 0)
        return;
    // Setting index 4 in empty tables makes both five entries long; the entries 0 to 3 stay empty
    // strings and count as unnamed.
    const size_t wanted = (size_t)index + 1;
    if (m_AssemblyNames.size() < wanted)
    {
        m_AssemblyNames.resize(wanted);
        m_AssemblyIdentifiers.resize(wanted);
    }
    // The accessors in the header hand out both tables for change, so the identifiers can be
    // shorter than the names even when the names already reach the index.
    if (m_AssemblyIdentifiers.size() < wanted)
        m_AssemblyIdentifiers.resize(wanted);
    m_AssemblyNames[(size_t)index] = name;
    m_AssemblyIdentifiers[(size_t)index] = identifier;
}

// A linear search in which the lowest index wins when two assemblies share an identifier.
int ScriptAssemblies::GetAssemblyIndexForIdentifier(const std::string& identifier) const
{
    for (size_t i = 0; i < m_AssemblyIdentifiers.size(); i++)
        if (m_AssemblyIdentifiers[i] == identifier)
            return (int)i;
    return -1;
}

int ScriptAssemblies::GetAssemblyIndexOfImage(MonoImage* image) const
{
    for (size_t i = 0; i < m_AssemblyImages.size(); i++)
        if (m_AssemblyImages[i] == image)
            return (int)i;
    return -1;
}

std::string ScriptAssemblies::GetAssemblyIdentifierOfImage(MonoImage* image) const
{
    const int index = GetAssemblyIndexOfImage(image);
    // The image and identifier tables grow separately, so a valid image index may still lie past
    // the end of the identifiers. The caller gets an empty string then, as for an unknown image.
    if (index < 0 || (size_t)index >= m_AssemblyIdentifiers.size())
        return std::string();
    return m_AssemblyIdentifiers[(size_t)index];
}

MonoImage* ScriptAssemblies::GetAssemblyImage(int index) const
{
    if (index < 0 || (size_t)index >= m_AssemblyImages.size())
        return nullptr;
    return m_AssemblyImages[(size_t)index];
}

UInt32 ScriptAssemblies::GetAssemblyMaskToLoad() const
{
    // With names at indices 2 and 3 the result is 1 + 4 + 8 = 13. Index 1 is left out even when it
    // has a name.
    UInt32 mask = 1u << kEngineAssemblyIndex;
    for (int i = 2; i < kMaxScriptAssemblies; i++)
    {
        // A named assembly whose file is gone is requested all the same, so that the reload
        // reports it as it reports one that fails to load, instead of leaving its scripts
        // to fail one by one without the cause.
        if (!GetAssemblyName(i).empty())
            mask |= 1u << i;
    }
    return mask;
}

SInt32 ScriptAssemblies::ReloadAssemblies(UInt32 mask, int reportIdentifier)
{
    // Only logs: the reload goes on and replaces the images.
    if (!m_AssemblyImages.empty())
        ReportLogEntry("Reload Assembly may not be called multiple times in the player", 0, "Runtime/Mono/MonoManager",
                       645, kLogError);

    if (CreateScriptDomain() == nullptr)
        return -1;

    // The load reports its failures under this identifier: those of an earlier load go first.
    RemoveLogEntriesWithIdentifier(reportIdentifier);
    // Runs after the old log entries were removed, so what it reports stays in the log.
    LoadAssemblies(mask);

    SInt32 result = 0;
    for (int i = 0; i < kMaxScriptAssemblies; i++)
    {
        if ((mask & (1u << i)) == 0)
            continue;
        if (GetAssemblyImage(i) == nullptr)
        {
            const std::string message = "Loading script assembly \"" + GetAssemblyName(i) + "\" failed!";
            ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", 702, 0x44, nullptr, reportIdentifier);
            // The failed bits are collected in the result: with mask 13 and only index 3 missing
            // it is 8.
            result |= (SInt32)(1u << i);
        }
    }

    mono_gc_collect(mono_gc_max_generation());

    // A missing engine assembly overrides the collected bits. The mask therefore has to contain
    // bit 0, because LoadAssemblies leaves the slots outside the mask null and this check would
    // then end in -1.
    if (GetAssemblyImage(kEngineAssemblyIndex) == nullptr)
        return -1;
    return result;
}

void ScriptAssemblies::LoadAssemblies(UInt32 mask)
{
    LoadScriptLanguageAssemblies();

    for (int i = 0; i < kMaxScriptAssemblies; i++)
    {
        if ((mask & (1u << i)) != 0)
        {
            if (m_AssemblyImages.size() < (size_t)i + 1)
                m_AssemblyImages.resize((size_t)i + 1, nullptr);
            // Cleared before the attempt, so a refused or failed load leaves null and not an image
            // of the previous domain. ReloadAssemblies recognises failures by that null.
            m_AssemblyImages[(size_t)i] = nullptr;

            // Index 0 is the engine assembly, set by the runtime itself; every other name
            // comes from the data and must stay inside the data folder.
            const std::string name = GetAssemblyName(i);
            if (i != kEngineAssemblyIndex && !IsPathInsideDataFolder(name))
            {
                ErrorString("Refusing to load script assembly \"" + name +
                            "\": assembly paths must be relative to the data folder and stay inside it");
            }
            else if (MonoAssembly* assembly = LoadAssemblyFromFile(nullptr, 0, name))
            {
                m_AssemblyImages[(size_t)i] = mono_assembly_get_image(assembly);
            }
        }
        else if ((size_t)i < m_AssemblyImages.size())
        {
            m_AssemblyImages[(size_t)i] = nullptr;
        }

        // Custom assemblies are loaded after index 0 and before index 2, so they are present when
        // the assemblies from 2 on are opened. This happens whether or not bit 1 is in the mask,
        // and their images are not entered in the table.
        if (i == 1)
        {
            // The loop runs over a copy, so a change to the member while an assembly loads cannot
            // invalidate the iteration.
            const std::set<std::string> customDlls = m_CustomDlls;
            for (const std::string& path : customDlls)
            {
                if (!IsPathInsideDataFolder(path))
                {
                    ErrorString("Refusing to load custom assembly \"" + path +
                                "\": assembly paths must be relative to the data folder and stay inside it");
                    continue;
                }
                LoadAssemblyFromFile(nullptr, 0, path);
            }
        }
    }

    // References are resolved only after the whole mask has been loaded, so that assemblies may
    // refer to one another whatever their index. An image with a missing reference loses its slot
    // and is reported by ReloadAssemblies like one that failed to load.
    for (size_t j = 0; j < m_AssemblyImages.size(); j++)
    {
        if (m_AssemblyImages[j] != nullptr && !PreloadAssemblyReferences(m_AssemblyImages[j]))
        {
            ConsolePrintf("Failed loading references\n");
            m_AssemblyImages[j] = nullptr;
        }
    }
}
