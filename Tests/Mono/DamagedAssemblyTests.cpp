// Game assemblies damaged on disk: flipped bits and cut-short files, made here from a built
// assembly. Each ends with a report or a loadable image, never with a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Mono/ManagedImageCheck.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// The sample game's assembly when the build names it, else a game assembly of the test bundle.
std::string SourceAssemblyPath()
{
    if (const char* sample = getenv("ZORVA_SAMPLE_ASSEMBLY"))
        if (FileExistsAtPath(sample))
            return sample;
    return JoinPath(monotest::DataFolder(), "Managed/GameScripts.dll");
}

std::vector<char> ReadAssembly()
{
    std::string text;
    EXPECT_TRUE(ReadFileToString(text, SourceAssemblyPath())) << SourceAssemblyPath();
    return std::vector<char>(text.begin(), text.end());
}

// What the player does with a game assembly once it loads: each class found by its name
// (as scripts are), its methods and fields.
void TouchEveryClass(MonoImage* image)
{
    const MonoTableInfo* types = mono_image_get_table_info(image, MONO_TABLE_TYPEDEF);
    const int rows = types != nullptr ? mono_table_info_get_rows(types) : 0;
    for (int row = 0; row < rows; row++)
    {
        uint32_t cols[MONO_TYPEDEF_SIZE];
        mono_metadata_decode_row(types, row, cols, MONO_TYPEDEF_SIZE);
        const char* name = mono_metadata_string_heap(image, cols[MONO_TYPEDEF_NAME]);
        const char* space = mono_metadata_string_heap(image, cols[MONO_TYPEDEF_NAMESPACE]);
        MonoClass* klass = mono_class_from_name(image, space, name);
        if (klass == nullptr)
            continue;
        void* iterator = nullptr;
        while (mono_class_get_methods(klass, &iterator) != nullptr)
        {
        }
        iterator = nullptr;
        while (mono_class_get_fields(klass, &iterator) != nullptr)
        {
        }
    }
}

// The runtime hands out an assembly already loaded under the same name instead of the new
// image: each damaged copy gets an assembly name of its own, the same length as the original's.
void RenameAssembly(std::vector<char>& bytes, int serial)
{
    const std::string name = RemoveFileExtension(GetLastPathComponent(SourceAssemblyPath()));
    const std::string stored = std::string(1, '\0') + name + '\0';
    auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
    if (at == bytes.end()) // cut off, or itself damaged
        return;
    std::string unique = std::to_string(serial);
    unique = "Z" + std::string(name.size() - 1 - unique.size(), '0') + unique;
    std::copy(unique.begin(), unique.end(), at + 1);
}

// Loads one damaged image under a file and assembly name of its own (the runtime caches
// both).
void LoadDamaged(std::vector<char> bytes, const std::string& name)
{
    static int serial = 0;
    RenameAssembly(bytes, ++serial);
    SCOPED_TRACE(name);
    LogCapture log;
    MonoAssembly* assembly = LoadAssemblyFromFile(bytes.data(), bytes.size(), "Managed/" + name + ".dll");
    if (assembly == nullptr)
        EXPECT_EQ(log.Text(), "Failed loading assembly Managed/" + name + ".dll\n");
    else
        TouchEveryClass(mono_assembly_get_image(assembly));
}
} // namespace

// Sound images pass: the check must never refuse what the compiler and the system ship.
TEST(DamagedAssembly, BuiltAssembliesPassTheCheck)
{
    MONO_MAIN_RUN_ONLY();
    const std::string paths[] = {SourceAssemblyPath(), GetEngineAssemblyPath(), GetDomainLoaderPath(),
                                 JoinPath(monotest::DataFolder(), "Managed/BehaviourScripts.dll"),
                                 "/usr/lib/mono/4.5/mscorlib.dll", "/usr/lib/mono/4.5/System.dll"};
    for (const std::string& path : paths)
    {
        std::string text;
        ASSERT_TRUE(ReadFileToString(text, path)) << path;
        std::string fault;
        EXPECT_TRUE(CheckManagedImage(text.data(), text.size(), fault)) << path << ": " << fault;
    }
}

// Bits flipped at random places (fixed seeds): one, a few, many.
TEST(DamagedAssembly, FlippedBitsEndInAReport)
{
    MONO_MAIN_RUN_ONLY();
    const std::vector<char> original = ReadAssembly();
    ASSERT_GT(original.size(), 1024u);
    unsigned first = 1, last = 40;
    // ZORVA_DAMAGED_SEEDS=first:last widens the search by hand.
    if (const char* seeds = getenv("ZORVA_DAMAGED_SEEDS"))
        sscanf(seeds, "%u:%u", &first, &last);
    int refused = 0;
    for (unsigned seed = first; seed <= last; seed++)
        for (int flips : {1, 8, 64})
        {
            std::mt19937 random(seed);
            std::uniform_int_distribution<size_t> byte(0, original.size() - 1);
            std::uniform_int_distribution<int> bit(0, 7);
            std::vector<char> damaged = original;
            for (int i = 0; i < flips; i++)
                damaged[byte(random)] ^= (char)(1 << bit(random));
            std::string fault;
            refused += CheckManagedImage(damaged.data(), damaged.size(), fault) ? 0 : 1;
            LoadDamaged(damaged, "Flipped-" + std::to_string(seed) + "-" + std::to_string(flips));
        }
    // Most flips land in code or names and leave a loadable image, but not all of them.
    EXPECT_GT(refused, 0);
}

// Files cut short anywhere: in the headers, the section table, the metadata, the code.
TEST(DamagedAssembly, TruncatedFilesEndInAReport)
{
    MONO_MAIN_RUN_ONLY();
    const std::vector<char> original = ReadAssembly();
    const size_t size = original.size();
    for (size_t length : {(size_t)1, (size_t)2, (size_t)63, (size_t)64, (size_t)130, (size_t)300, (size_t)512,
                          size / 4, size / 2, size * 3 / 4, size - 16, size - 1})
    {
        const std::vector<char> cut(original.begin(), original.begin() + (ptrdiff_t)length);
        std::string fault;
        EXPECT_FALSE(CheckManagedImage(cut.data(), cut.size(), fault)) << length;
        LoadDamaged(cut, "Truncated-" + std::to_string(length));
    }
}

// Damage the runtime does not survive when the image reaches it, each found by the flips
// above: a debug directory that claims more than the file holds (followed when debugging is
// on), and a field whose signature is not a field signature.
TEST(DamagedAssembly, DamageTheRuntimeWouldNotSurviveIsRefused)
{
    MONO_MAIN_RUN_ONLY();
    const std::vector<char> original = ReadAssembly();
    auto u32 = [](const std::vector<char>& bytes, size_t at) {
        uint32_t value = 0;
        memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    std::string fault;
    ASSERT_TRUE(CheckManagedImage(original.data(), original.size(), fault)) << fault;

    // Data directory 6 of a 32-bit optional header, empty or not.
    std::vector<char> debug = original;
    const size_t directories = u32(debug, 0x3C) + 24 + 96;
    debug[directories + 6 * 8 + 7] ^= (char)0x02;
    EXPECT_FALSE(CheckManagedImage(debug.data(), debug.size(), fault));
    LoadDamaged(debug, "DebugDirectory");

    // An int field's signature blob: length 2, FIELD, I4.
    std::vector<char> field = original;
    const char signature[] = {0x02, 0x06, 0x08};
    auto at = std::search(field.begin(), field.end(), signature, signature + 3);
    ASSERT_NE(at, field.end());
    at[1] = 0x07;
    EXPECT_FALSE(CheckManagedImage(field.data(), field.size(), fault));
    LoadDamaged(field, "FieldSignature");
}
