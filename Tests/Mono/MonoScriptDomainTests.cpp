/*
 * These tests load managed assemblies into Mono domains and check what the assembly table, the log
 * and the runtime hold afterwards. Most of them fill a table, call ReloadAssemblies with a bit
 * mask of entries and compare the result: 0 for success, a mask of the game entries that failed,
 * or -1 when the engine entry fails. The images, the current domain and the captured log text are
 * then inspected. The later tests cover the path checks for script assemblies and native plug-ins,
 * and the table's own bookkeeping.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Mono/NativePlugins.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
const char kEngineIdentifier[] = "Zorva Engine Special";

// Returns null for a missing class, a missing method, a thrown exception and a method that itself
// returns null. Callers pass the result straight to UnboxInt, which turns all of these into -1.
MonoObject* InvokeStatic(MonoImage* image, const char* space, const char* klass, const char* method, void** args,
                         int argCount)
{
    MonoClass* k = mono_class_from_name(image, space, klass);
    if (k == nullptr)
        return nullptr;
    MonoMethod* m = mono_class_get_method_from_name(k, method, argCount);
    if (m == nullptr)
        return nullptr;
    // Passing a place for the exception makes the runtime store a managed exception there instead
    // of treating it as unhandled, so a throwing method shows up as a failed expectation.
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m, nullptr, args, &exception);
    return exception != nullptr ? nullptr : result;
}

int CountDomains()
{
    int count = 0;
    // The lambda captures nothing, so that it converts to the plain function pointer Mono expects;
    // the counter travels through the user data pointer instead.
    mono_domain_foreach([](MonoDomain*, void* counter) { ++*static_cast<int*>(counter); }, &count);
    return count;
}

// The object must box an int, since the type is not checked. Expected values must differ from -1,
// which stands for a failed call.
int UnboxInt(MonoObject* boxed)
{
    return boxed != nullptr ? *static_cast<int*>(mono_object_unbox(boxed)) : -1;
}

// A MonoManager-like assembly set: engine at 0 and the given data-relative names from 2 on.
struct AssemblySet : ScriptAssemblies
{
    explicit AssemblySet(std::initializer_list<const char*> gameAssemblies)
    {
        SetAssemblyName(0, GetEngineAssemblyPath(), kEngineIdentifier);
        // Index 1 stays unnamed because the load mask leaves it out. One name gives the mask 0x5
        // (bits 0 and 2), and two names give 0xD (bits 0, 2 and 3).
        int index = 2;
        for (const char* name : gameAssemblies)
        {
            SetAssemblyName(index, name, FormatToString("Game %d", index));
            index++;
        }
    }
};
} // namespace

TEST(MonoScriptDomain, LoadsEngineAndGameAssembliesIntoAFreshDomain)
{
    MONO_MAIN_RUN_ONLY();
    AssemblySet assemblies({"Managed/GameScripts.dll"});
    const UInt32 mask = assemblies.GetAssemblyMaskToLoad();
    EXPECT_EQ(mask, 0x5u);

    LogCapture capture;
    ASSERT_EQ(assemblies.ReloadAssemblies(mask, 0), 0) << capture.Text();
    EXPECT_EQ(capture.Text(), "");

    MonoDomain* domain = mono_domain_get();
    // The reload leaves its new domain current, so mono_domain_get must no longer return the root
    // domain.
    EXPECT_NE(domain, mono_get_root_domain());
    MonoImage* engine = assemblies.GetAssemblyImage(0);
    MonoImage* game = assemblies.GetAssemblyImage(2);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(assemblies.GetAssemblyImage(1), nullptr);

    for (const char* name : {"Object", "ZorvaException", "StackTraceUtility", "SetupCoroutine",
                             "AttributeHelperEngine", "SendMouseEvents"})
        EXPECT_NE(mono_class_from_name(engine, "ZorvaEngine", name), nullptr) << name;

    MonoClass* spinner = mono_class_from_name(game, "", "Spinner");
    ASSERT_NE(spinner, nullptr);
    // Class pointers are compared, not names: they are equal when the game assembly's reference
    // was bound to the very engine image held at index 0.
    EXPECT_EQ(mono_class_get_parent(spinner), mono_class_from_name(engine, "ZorvaEngine", "Object"));
    EXPECT_EQ(UnboxInt(InvokeStatic(game, "Game.Logic", "Rules", "Version", nullptr, 0)), 3);

    EXPECT_EQ(assemblies.GetAssemblyIndexOfImage(game), 2);
    EXPECT_EQ(assemblies.GetAssemblyIdentifierOfImage(engine), kEngineIdentifier);
    EXPECT_EQ(assemblies.GetAssemblyIdentifierOfImage(game), "Game 2");
    // corlib is loaded as well but has no table entry, so the lookup has to report that rather
    // than return a neighbouring index.
    EXPECT_EQ(assemblies.GetAssemblyIndexOfImage(mono_get_corlib()), -1);
    EXPECT_EQ(assemblies.GetAssemblyIdentifierOfImage(mono_get_corlib()), "");
}

TEST(MonoManagerTests, LoadsAfterReadingAndResolvesThePlugins)
{
    MONO_MAIN_RUN_ONLY();
    MonoManager* manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
    ASSERT_NE(manager, nullptr);
    // As read from "mainData": index 0 holds whatever the build wrote.
    manager->GetAssemblyNames() = {"Stale/ZorvaEngine.dll", "", "Managed/GameScripts.dll"};
    manager->GetAssemblyIdentifiers() = {"", "", "Assembly - Game"};
    LogCapture capture;
    // Loading happens as part of this call. It also overwrites entry 0 with the real engine path
    // and identifier, which the checks below rely on, while entry 2 keeps the identifier it was
    // given.
    manager->OnAfterLoad(1);
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(manager->GetAssemblyName(0), GetEngineAssemblyPath());
    EXPECT_EQ(manager->GetAssemblyIndexForIdentifier(kEngineIdentifier), 0);
    MonoImage* game = manager->GetAssemblyImage(2);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(manager->GetAssemblyIdentifierOfImage(game), "Assembly - Game");

    // The manager made the bundle's plug-ins resolvable by library name.
    int value = 20;
    // Mono takes a value-type argument as a pointer to the value, so the array holds the address
    // of the int and not the int itself.
    void* args[1] = {&value};
    EXPECT_EQ(UnboxInt(InvokeStatic(game, "", "PluginCaller", "Ask", args, 1)), 41);

    // A second load in the same run reports, then loads again.
    capture.Clear();
    // The complaint does not stop the load: the result is still 0 for the engine and the game
    // assembly, the two bits of 0x5.
    EXPECT_EQ(manager->ReloadAssemblies(0x5), 0);
    EXPECT_TRUE(capture.Contains("Reload Assembly may not be called multiple times in the player"));
    UnpersistAndDeleteObject(manager);
}

TEST(MonoScriptDomain, EngineObjectHasTheWrapperLayout)
{
    MONO_MAIN_RUN_ONLY();
    // With no game names the table holds just the engine entry, and the mask 1 requests it alone.
    AssemblySet assemblies({});
    ASSERT_EQ(assemblies.ReloadAssemblies(1, 0), 0);
    MonoClass* object = mono_class_from_name(assemblies.GetAssemblyImage(0), "ZorvaEngine", "Object");
    ASSERT_NE(object, nullptr);
    MonoClassField* instanceID = mono_class_get_field_from_name(object, "m_InstanceID");
    MonoClassField* cachedPtr = mono_class_get_field_from_name(object, "m_CachedPtr");
    ASSERT_NE(instanceID, nullptr);
    ASSERT_NE(cachedPtr, nullptr);
    // Offsets count the runtime's two-word object header.
    EXPECT_EQ(mono_field_get_offset(instanceID), 2 * sizeof(void*));
    // On a 64-bit build the two offsets are 16 and 24. Each field thus takes one pointer-sized
    // slot after the header, and adding or reordering managed fields before them would break this.
    EXPECT_EQ(mono_field_get_offset(cachedPtr), 3 * sizeof(void*));
}

TEST(MonoScriptDomain, ReloadReplacesTheDomainAndUnloadsTheOldOne)
{
    MONO_MAIN_RUN_ONLY();
    AssemblySet assemblies({"Managed/GameScripts.dll"});
    LogCapture capture;
    ASSERT_EQ(assemblies.ReloadAssemblies(0x5, 0), 0);
    // This baseline matters for the rounds below: a count of 3 after a reload would mean that the
    // old domain was still alive.
    EXPECT_EQ(CountDomains(), 2) << "the root and one script domain";

    for (int round = 0; round < 3; round++)
    {
        // Statics live per domain: construct one Spinner in this domain.
        MonoClass* spinner = mono_class_from_name(assemblies.GetAssemblyImage(2), "", "Spinner");
        // The class is looked up again in each round, because the reload at the end of the
        // previous round replaced the domain and the images its pointer belonged to.
        ASSERT_NE(spinner, nullptr);
        MonoObject* instance = mono_object_new(mono_domain_get(), spinner);
        mono_runtime_object_init(instance);
        MonoClassField* count = mono_class_get_field_from_name(spinner, "s_Instances");
        int instances = 0;
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), spinner), count, &instances);
        // If the statics had survived the reload, round 1 would read 2 here, as round 0 already
        // constructed one Spinner.
        EXPECT_EQ(instances, 1) << "round " << round;

        capture.Clear();
        ASSERT_EQ(assemblies.ReloadAssemblies(0x5, 0), 0);
        // The whole text is compared, so a reload may log this one message and nothing else, such
        // as a complaint while the old domain is unloaded.
        EXPECT_EQ(capture.Text(), "Reload Assembly may not be called multiple times in the player "
                                  "(Filename: Runtime/Mono/MonoManager Line: 645)\n");
        EXPECT_EQ(CountDomains(), 2) << "the old domain is unloaded, round " << round;
    }

    // The script domain is current when it is unloaded, so the call also has to make the root
    // domain current again.
    UnloadScriptDomain(mono_domain_get());
    EXPECT_EQ(mono_domain_get(), mono_get_root_domain());
    EXPECT_EQ(CountDomains(), 1);
    // Unloading the root domain does nothing.
    UnloadScriptDomain(mono_get_root_domain());
    EXPECT_EQ(mono_domain_get(), mono_get_root_domain());
}

TEST(MonoScriptDomain, CorruptGameAssemblyIsReportedAndTheRestLoads)
{
    MONO_MAIN_RUN_ONLY();
    AssemblySet assemblies({"Managed/Corrupt.dll", "Managed/GameScripts.dll"});
    LogCapture capture;
    const SInt32 result = assemblies.ReloadAssemblies(assemblies.GetAssemblyMaskToLoad(), 77);
    // The result has one bit for each failed entry: index 2 gives 4. Entries 0 and 3, the other
    // bits of the requested 0xD, loaded.
    EXPECT_EQ(result, 1 << 2);
    // Two messages are expected in this order: first the loader's own about the file, then the
    // reload's about the table entry.
    EXPECT_EQ(capture.Text(), "Failed loading assembly Managed/Corrupt.dll\n"
                              "Loading script assembly \"Managed/Corrupt.dll\" failed! "
                              "(Filename: Runtime/Mono/MonoManager Line: 702)\n");
    EXPECT_NE(assemblies.GetAssemblyImage(0), nullptr);
    EXPECT_EQ(assemblies.GetAssemblyImage(2), nullptr);
    EXPECT_NE(assemblies.GetAssemblyImage(3), nullptr);
}

// Here the file itself is an assembly, but one it refers to cannot be found. The entry must then
// end up without an image, as if the file had failed to load, while the engine stays loaded.
TEST(MonoScriptDomain, MissingReferencesClearTheEntry)
{
    MONO_MAIN_RUN_ONLY();
    AssemblySet assemblies({"Managed/NeedsMissing.dll"});
    LogCapture capture;
    EXPECT_EQ(assemblies.ReloadAssemblies(0x5, 0), 1 << 2);
    EXPECT_TRUE(capture.Contains("Failed loading references\n"));
    EXPECT_TRUE(capture.Contains("Loading script assembly \"Managed/NeedsMissing.dll\" failed!"));
    EXPECT_EQ(assemblies.GetAssemblyImage(2), nullptr);
    EXPECT_NE(assemblies.GetAssemblyImage(0), nullptr);
}

// A game assembly whose file is gone is reported the way a failed load is, and the others
// still load; a missing engine assembly fails the whole load.
TEST(MonoScriptDomain, MissingGameAssemblyIsReportedLikeAFailedLoadAndAMissingEngineFailsTheLoad)
{
    MONO_MAIN_RUN_ONLY();
    {
        AssemblySet assemblies({"Managed/NotThere.dll", "Managed/GameScripts.dll"});
        EXPECT_EQ(assemblies.GetAssemblyMaskToLoad(), 0xDu);
        LogCapture capture;
        EXPECT_EQ(assemblies.ReloadAssemblies(assemblies.GetAssemblyMaskToLoad(), 77), 1 << 2);
        // Unlike a corrupt file, a file that is not there gives no "Failed loading assembly" line,
        // so the reload's message stands alone.
        EXPECT_EQ(capture.Text(), "Loading script assembly \"Managed/NotThere.dll\" failed! "
                                  "(Filename: Runtime/Mono/MonoManager Line: 702)\n");
        EXPECT_EQ(assemblies.GetAssemblyImage(2), nullptr);
        EXPECT_NE(assemblies.GetAssemblyImage(3), nullptr);
        // Index 1 is never requested, whatever it names; an empty name is no request.
        assemblies.SetAssemblyName(1, "Managed/GameScripts.dll", "One");
        // The table grows to cover index 5, yet bit 5 (0x20) must not appear in the mask below.
        assemblies.SetAssemblyName(5, "", "");
        EXPECT_EQ(assemblies.GetAssemblyMaskToLoad(), 0xDu);
    }
    {
        // The plain base type is used because AssemblySet would put the real engine path at index
        // 0.
        ScriptAssemblies assemblies;
        assemblies.SetAssemblyName(0, JoinPath(monotest::TestRoot(), "Missing/ZorvaEngine.dll"), kEngineIdentifier);
        assemblies.SetAssemblyName(2, "Managed/GameScripts.dll", "Game");
        LogCapture capture;
        // A failed engine gives -1 rather than the bit mask 1 << 0, so callers can tell a load
        // that failed as a whole from one that lost some game assemblies.
        EXPECT_EQ(assemblies.ReloadAssemblies(0x1, 0), -1);
        // Only the reload's own message: an unreadable file is not a load failure.
        EXPECT_EQ(capture.Text(), "Loading script assembly \"" + JoinPath(monotest::TestRoot(), "Missing/ZorvaEngine.dll") +
                                      "\" failed! (Filename: Runtime/Mono/MonoManager Line: 702)\n");
    }
}

TEST(MonoScriptDomain, CustomAssembliesLoadWithoutATableEntry)
{
    MONO_MAIN_RUN_ONLY();
    AssemblySet assemblies({"Managed/GameScripts.dll"});
    // Custom libraries are kept as a set of paths beside the table. The mask 0x5 says nothing
    // about them, and the reload loads them all the same.
    assemblies.GetCustomDlls().insert("Managed/CustomLibrary.dll");
    ASSERT_EQ(assemblies.ReloadAssemblies(0x5, 0), 0);
    for (int i = 0; i < assemblies.GetAssemblyImageCount(); i++)
    {
        MonoImage* image = assemblies.GetAssemblyImage(i);
        // Unused indices such as 1 have no image, and their name cannot be asked for.
        if (image != nullptr)
        {
            EXPECT_STRNE(mono_image_get_name(image), "CustomLibrary") << i;
        }
    }
    MonoAssemblyName* name = mono_assembly_name_new("CustomLibrary");
    // This call looks among the assemblies already loaded and loads nothing, so a non-null result
    // proves that the reload brought the library in.
    EXPECT_NE(mono_assembly_loaded(name), nullptr);
    mono_assembly_name_free(name);
    // mono_assembly_name_free releases the strings inside the name but not the structure, which
    // needs this second call, in this order.
    mono_free(name);
}

TEST(MonoScriptDomain, AssemblyPathsMayNotLeaveTheDataFolder)
{
    MONO_MAIN_RUN_ONLY();
    // Each of these names a real assembly, but from outside the data folder.
    const std::string absolute = GetEngineAssemblyPath();
    // The three forms are an absolute path, a leading "..", and a ".." hidden behind a folder that
    // would pass a check of the first component alone.
    for (const std::string& path : {absolute, std::string("../Resources/ZorvaEngine.dll"),
                                    std::string("Managed/../../Resources/ZorvaEngine.dll")})
    {
        AssemblySet assemblies({});
        assemblies.SetAssemblyName(2, path, "Game");
        LogCapture capture;
        EXPECT_EQ(assemblies.ReloadAssemblies(0x5, 0), 1 << 2) << path;
        EXPECT_TRUE(capture.Contains("Refusing to load script assembly \"" + path + "\"")) << capture.Text();
        EXPECT_TRUE(capture.Contains("Loading script assembly \"" + path + "\" failed!")) << path;
        // The path is refused before any attempt to load it, so the loader's own message must not
        // appear.
        EXPECT_FALSE(capture.Contains("Failed loading assembly")) << path;
    }
    {
        AssemblySet assemblies({});
        assemblies.GetCustomDlls().insert("../Resources/ZorvaEngine.dll");
        LogCapture capture;
        // A refused custom assembly has no table index and so no bit in the result: the reload
        // reports it in the log and still returns 0.
        EXPECT_EQ(assemblies.ReloadAssemblies(0x1, 0), 0);
        EXPECT_TRUE(capture.Contains("Refusing to load custom assembly \"../Resources/ZorvaEngine.dll\""));
    }
}

TEST(MonoScriptDomain, DataFolderPathCheck)
{
    // A ".." is refused wherever it is a whole path component, even in "a/../b.dll", which would
    // resolve to a place inside the folder. Names that merely contain two dots, such as "..b" or
    // "b..", are accepted.
    struct Case
    {
        const char* path;
        bool inside;
    } cases[] = {
        {"Managed/Game.dll", true}, {"Game.dll", true},        {"a/..b/c.dll", true},    {"a/b../c.dll", true},
        {"", false},                {"/abs/Game.dll", false},  {"../Game.dll", false},   {"a/../../b.dll", false},
        {"..", false},              {"a/..", false},           {"a/../b.dll", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathInsideDataFolder(c.path), c.inside) << c.path;
}

TEST(MonoScriptDomain, AssemblyTableOperations)
{
    ScriptAssemblies table;
    EXPECT_EQ(table.GetAssemblyName(0), "");
    EXPECT_EQ(table.GetAssemblyName(-1), "");
    // Setting an index past the end grows both lists to index + 1, here 4, and leaves the entries
    // in between blank.
    table.SetAssemblyName(3, "Managed/C.dll", "C");
    EXPECT_EQ(table.GetAssemblyNames().size(), 4u);
    EXPECT_EQ(table.GetAssemblyIdentifiers().size(), 4u);
    EXPECT_EQ(table.GetAssemblyName(3), "Managed/C.dll");
    EXPECT_EQ(table.GetAssemblyName(1), "");
    EXPECT_EQ(table.GetAssemblyIndexForIdentifier("C"), 3);
    EXPECT_EQ(table.GetAssemblyIndexForIdentifier(""), 0) << "the first empty identifier";
    EXPECT_EQ(table.GetAssemblyIndexForIdentifier("X"), -1);
    // A shorter identifier list (as read from a file) grows with the names.
    table.GetAssemblyIdentifiers().resize(1);
    table.SetAssemblyName(2, "Managed/B.dll", "B");
    EXPECT_EQ(table.GetAssemblyNames().size(), 4u);
    // Each list grows by itself and just as far as needed: identifiers go from 1 to 3 for index 2,
    // while names keep their 4 entries.
    EXPECT_EQ(table.GetAssemblyIdentifiers().size(), 3u);
    EXPECT_EQ(table.GetAssemblyIndexForIdentifier("B"), 2);
    // No image is loaded in this table, and a null image must not match the entries that have
    // none.
    EXPECT_EQ(table.GetAssemblyIndexOfImage(nullptr), -1);
}

TEST(MonoNativePlugins, LookupResolvesOnlyInsideThePluginFolder)
{
    MONO_MAIN_RUN_ONLY();
    const std::string plugins = JoinPath(monotest::Bundle(), "Contents/Plugins");
    EXPECT_EQ(GetPluginFolderForResourcesFolder(GetMonoResourcesFolder()), plugins);
    // A bare library name is turned into a full path when the folder holds a file of that name
    // with the ".bundle" extension.
    EXPECT_EQ(FindNativePluginPath(plugins, "zorvatestplugin"), plugins + "/zorvatestplugin.bundle");
    EXPECT_EQ(FindNativePluginPath(plugins, "libc"), "libc") << "not a plug-in: left to the runtime";

    // A plug-in may also be a bundle folder holding its executable.
    {
        TempFolder folder("plugins");
        const std::string executable = folder / "Folder.bundle/Contents/MacOS/Folder";
        std::filesystem::create_directories(folder / "Folder.bundle/Contents/MacOS");
        std::filesystem::create_directories(folder / "Empty.bundle");
        // An empty file is enough, as the lookup does not open it. The unnamed stream creates the
        // file and closes it at the end of the statement.
        std::ofstream{executable};
        EXPECT_EQ(FindNativePluginPath(folder.Path(), "Folder"), executable);
        // A bundle folder without its executable counts as not found, and the name comes back
        // unchanged, as it does for "libc".
        EXPECT_EQ(FindNativePluginPath(folder.Path(), "Empty"), "Empty");
    }

    // Plug-in names are held to a stricter rule than assembly paths: no separators of either kind
    // and no ".." at all, so that "a..b" is refused too. The refusal is logged and differs from an
    // unknown name, which is returned as it is.
    for (const char* name : {"../Resources/ZorvaEngine", "sub/plugin", "..", "a..b", "/tmp/x", "", "a\\b"})
    {
        LogCapture capture;
        EXPECT_EQ(FindNativePluginPath(plugins, name), "") << name;
        EXPECT_TRUE(capture.Contains("Refusing native plug-in")) << name;
    }
}
