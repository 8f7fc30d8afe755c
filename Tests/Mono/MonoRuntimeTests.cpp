/*
 * Checks the start, use and shutdown of the embedded Mono runtime in a real process. Most tests
 * share one running runtime, while the shutdown and missing-loader tests each need their own
 * process, because a stopped runtime cannot be started again. Two registrars queued by static
 * initialisers record the state they ran in, for the start-up tests to read later. Tests that
 * install services, create script domains or replace managers put these back at their end, since
 * the next test uses the same process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <mono/metadata/mono-gc.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// What a registrar saw when it was called: whether the root domain existed and whether the domain
// loader's image was open.
struct RegistrarCall
{
    std::string name;
    bool runtimeUp;
    bool loaderOpened;
};
// The list is built on first use, so it does not depend on the order in which static objects are
// initialised.
std::vector<RegistrarCall>& RegistrarCalls()
{
    static std::vector<RegistrarCall> calls;
    return calls;
}

// Raises the signal from native code, so the fault happens outside jitted code even when a script
// made the call.
void NativeFault()
{
    raise(SIGSEGV);
}

// EXPECT_DEATH matches what the child process writes to stderr, so the log has to be sent there.
void StderrSink(const char* text, size_t length)
{
    fwrite(text, 1, length, stderr);
}

void RecordRegistrar(const char* name)
{
    RegistrarCalls().push_back({name, mono_get_root_domain() != nullptr, GetDomainLoaderImage() != nullptr});
}
void FirstRegistrar()
{
    RecordRegistrar("first");
    // Binds the managed method NativeFaults.Fault to the native function; the second death test
    // gets to it through a script.
    mono_add_internal_call("NativeFaults::Fault", reinterpret_cast<const void*>(&NativeFault));
}
void SecondRegistrar()
{
    RecordRegistrar("second");
}

// Queued the way the script bindings queue theirs: from static initialisers, before main.
const int kRegistrarsQueued =
    (RegisterInternalCallRegistrar(&FirstRegistrar), RegisterInternalCallRegistrar(&SecondRegistrar), 0);

// Reads a static field of the loader class as an object. A missing class, field or vtable gives
// null, as does a field that was never set, so a caller cannot tell these cases apart.
MonoObject* ReadLoaderStatic(const char* fieldName)
{
    MonoClass* loader = mono_class_from_name(GetDomainLoaderImage(), "ZorvaEngine", "ZorvaDomainLoad");
    if (loader == nullptr)
        return nullptr;
    MonoClassField* field = mono_class_get_field_from_name(loader, fieldName);
    // Statics exist once per domain, so the vtable of the root domain is needed to see the values
    // the loader's entry point left there.
    MonoVTable* vtable = mono_class_vtable(mono_get_root_domain(), loader);
    if (field == nullptr || vtable == nullptr)
        return nullptr;
    MonoObject* value = nullptr;
    mono_field_static_get_value(vtable, field, &value);
    return value;
}
} // namespace

// Looks at records made during start-up, not at anything run here. Exactly two entries also means
// that neither registrar was called twice.
TEST(MonoStartup, RegistrarsRunInQueueOrderBeforeTheDomainLoaderOpens)
{
    MONO_MAIN_RUN_ONLY();
    (void)kRegistrarsQueued;
    const std::vector<RegistrarCall>& calls = RegistrarCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "first");
    EXPECT_EQ(calls[1].name, "second");
    for (const RegistrarCall& call : calls)
    {
        EXPECT_TRUE(call.runtimeUp) << call.name;
        EXPECT_FALSE(call.loaderOpened) << call.name;
    }
}

TEST(MonoStartup, LoaderEntryPointReceivesOneEmptyArgument)
{
    MONO_MAIN_RUN_ONLY();
    MonoObject* arguments = ReadLoaderStatic("s_StartArguments");
    ASSERT_NE(arguments, nullptr) << "the entry point did not run";
    // A managed array is an object, so the value read from the static can be viewed as a
    // MonoArray.
    MonoArray* array = reinterpret_cast<MonoArray*>(arguments);
    ASSERT_EQ(mono_array_length(array), 1u);
    MonoString* first = mono_array_get(array, MonoString*, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mono_string_length(first), 0);
}

// The ctest entries start this process with another mode in the environment.
TEST(MonoStartup, ThreadSuspensionIsPreemptiveWhateverTheEnvironmentSaid)
{
    MONO_MAIN_RUN_ONLY();
    const char* mode = getenv("MONO_THREADS_SUSPEND");
    ASSERT_NE(mode, nullptr);
    EXPECT_STREQ(mode, "preemptive");
}

TEST(MonoStartup, FoldersAndAssemblyPathsComeFromTheBundle)
{
    MONO_MAIN_RUN_ONLY();
    const std::string bundle = monotest::Bundle();
    EXPECT_EQ(GetMonoFolder(), bundle + "/Contents/Frameworks/Mono.framework");
    EXPECT_EQ(GetMonoResourcesFolder(), bundle + "/Contents/Resources");
    EXPECT_EQ(GetEngineAssemblyPath(), bundle + "/Contents/Resources/ZorvaEngine.dll");
    EXPECT_EQ(GetDomainLoaderPath(), bundle + "/Contents/Frameworks/Mono.framework/ZorvaDomainLoad.exe");
    EXPECT_NE(GetDomainLoaderImage(), nullptr);
    // The class libraries come from the system install, not from the bundle.
    MonoImage* corlib = mono_get_corlib();
    ASSERT_NE(corlib, nullptr);
    // npos means that the bundle's path does not occur anywhere in the core library's file name.
    EXPECT_EQ(std::string(mono_image_get_filename(corlib)).find(bundle), std::string::npos);
}

// Walks the method tables of the loader and the engine assembly and looks up each internal call,
// so a missing registration shows here rather than when a script first calls it.
TEST(MonoStartup, EveryInternalCallOfTheShippedAssembliesIsRegistered)
{
    MONO_MAIN_RUN_ONLY();
    MonoAssembly* engine = LoadAssemblyFromFile(nullptr, 0, GetEngineAssemblyPath());
    ASSERT_NE(engine, nullptr);
    int internalCalls = 0;
    for (MonoImage* image : {GetDomainLoaderImage(), mono_assembly_get_image(engine)})
    {
        const int rows = mono_image_get_table_rows(image, MONO_TABLE_METHOD);
        // Metadata rows count from 1, and a method token is the table's code combined with the
        // row: row 1 gives 0x06000001.
        for (int row = 1; row <= rows; row++)
        {
            MonoMethod* method = mono_get_method(image, MONO_TOKEN_METHOD_DEF | (uint32_t)row, nullptr);
            ASSERT_NE(method, nullptr);
            uint32_t implFlags = 0;
            mono_method_get_flags(method, &implFlags);
            if ((implFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL) == 0)
                continue;
            internalCalls++;
            EXPECT_NE(mono_lookup_internal_call(method), nullptr)
                << mono_class_get_name(mono_method_get_class(method)) << "::" << mono_method_get_name(method);
        }
    }
    // Makes sure the loop has found internal calls at all; without this the test would pass on an
    // empty table.
    EXPECT_GE(internalCalls, 2) << "the domain loader's own calls";
}

// A level switch ends with a full collection of the managed heap; the first scene, read
// before any script has run, does not need one. The engine reaches the runtime only through
// its collection service, which the player's wiring fills with the runtime's collection.
TEST(MonoStartup, LevelSwitchCollectsTheManagedHeap)
{
    MONO_MAIN_RUN_ONLY();
    InstallSeam<EngineServices>().collectManagedGarbage = &CollectManagedGarbage;
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/zorva-mono-level-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string previousData = GetPlayerDataFolder();
    SetPlayerDataFolder(folder);
    PersistentManager* persistent = new PathNamePersistentManager(folder, 2, 0);
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    // The load works on the global manager slots, so all of them are saved first and put back at
    // the end for the tests that follow.
    GameManager* saved[ManagerTable::kManagerCount];
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        saved[slot] = GetManagerByIndex(slot);

    {
        GameObject* go = new GameObject();
        go->SetName("Arena");
        Transform* transform = new Transform();
        go->AddComponentInternal(transform);
        DataFileWriter writer;
        writer.AddObject(*go, 1);
        writer.AddObject(*transform, 2);
        ASSERT_TRUE(writer.WriteToFile(JoinPath(folder, "level1")));
        // The original is deleted before the load, so an object named Arena found afterwards must
        // have come from the file.
        UnpersistAndDeleteObject(go);
    }

    // Collections are counted per generation, and the highest one is collected only by a full
    // collection, so a rise in this count proves more than a minor pass.
    const int generation = mono_gc_max_generation();
    const int64_t before = mono_gc_collection_count(generation);
    std::set<SInt32> loaded;
    {
        LogCapture capture;
        EXPECT_TRUE(LoadSceneDataFile("level1", loaded, true));
        EXPECT_EQ(capture.Text(), "");
    }
    // Compared with greater-than, because the runtime may collect on its own account as well.
    EXPECT_GT(mono_gc_collection_count(generation), before);

    bool sawArena = false;
    for (SInt32 id : loaded)
    {
        if (GameObject* go = dynamic_object_cast<GameObject>(InstanceIDToObject(id)))
        {
            sawArena = sawArena || go->GetName() == "Arena";
            UnpersistAndDeleteObject(go);
        }
    }
    EXPECT_TRUE(sawArena);
    // The loaded objects are gone by now. The slots are restored first, then the persistent
    // manager, the data folder and the default services.
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        SetManagerByIndex(slot, saved[slot]);
    delete persistent;
    SetPlayerDataFolder(previousData);
    std::filesystem::remove_all(folder);
    InstallSeam<EngineServices>() = GetDefaultEngineServices();
}

// The paths do not exist, but the refusal must come before they matter: the folder stored by the
// first start is still the one reported.
TEST(MonoStartup, SecondStartIsRefusedWhileRunning)
{
    MONO_MAIN_RUN_ONLY();
    EXPECT_FALSE(InitializeMono("/nonexistent/Mono.framework", "/nonexistent/Resources"));
    EXPECT_TRUE(IsMonoRuntimeStarted());
    EXPECT_EQ(GetMonoFolder(), monotest::MonoFolderOf(monotest::Bundle()));
}

TEST(MonoStartup, UncaughtExceptionOnAScriptThreadIsReportedAndThePlayerGoesOn)
{
    MONO_MAIN_RUN_ONLY();
    ScriptAssemblies assemblies;
    assemblies.SetAssemblyName(0, GetEngineAssemblyPath(), "Zorva Engine Special");
    assemblies.SetAssemblyName(2, "Managed/GameScripts.dll", "Game");
    // 0x5 has bits 0 and 2 set, matching the two indices named above; a result of 0 is the
    // successful one.
    ASSERT_EQ(assemblies.ReloadAssemblies(0x5, 0), 0);
    MonoClass* faults = mono_class_from_name(assemblies.GetAssemblyImage(2), "", "ThreadFaults");
    ASSERT_NE(faults, nullptr);
    MonoMethod* method = mono_class_get_method_from_name(faults, "ThrowOnThread", 0);
    ASSERT_NE(method, nullptr);
    LogCapture capture;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, nullptr, &exception);
    // The exception belongs to the thread the script started, so it must not surface in this call,
    // which returns its normal value of 7.
    EXPECT_EQ(exception, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(result)), 7);
    // One report and not two: the exception is logged a single time even though the process
    // carries on.
    EXPECT_EQ(capture.Count("Receiving unhandled exception\n"), 1u);
    UnloadScriptDomain(mono_domain_get());
}

TEST(MonoStartup, ManagedNullDereferenceStaysAManagedException)
{
    MONO_MAIN_RUN_ONLY();
    // The native fault handler sits in front of the runtime's: a fault in managed code must
    // still reach the runtime and come back as NullReferenceException, without our lines.
    MonoDomain* domain = CreateScriptDomain();
    ASSERT_NE(domain, nullptr);
    MonoAssembly* engine = LoadAssemblyFromFile(nullptr, 0, GetEngineAssemblyPath());
    ASSERT_NE(engine, nullptr);
    MonoClass* object = mono_class_from_name(mono_assembly_get_image(engine), "ZorvaEngine", "Object");
    ASSERT_NE(object, nullptr);
    MonoMethod* getInstanceID = mono_class_get_method_from_name(object, "GetInstanceID", 0);
    ASSERT_NE(getInstanceID, nullptr);
    // A thunk calls with a null receiver, which faults inside the jitted method.
    typedef int (*Thunk)(MonoObject*, MonoException**);
    // The unmanaged thunk makes a method callable like a C function, with one extra argument at
    // the end that receives an exception instead of letting it unwind through native frames.
    Thunk thunk = reinterpret_cast<Thunk>(mono_method_get_unmanaged_thunk(getInstanceID));
    LogCapture capture;
    MonoException* exception = nullptr;
    thunk(nullptr, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(mono_class_get_name(mono_object_get_class(reinterpret_cast<MonoObject*>(exception))),
                 "NullReferenceException");
    // This is the native handler's line; its absence shows that the handler passed the fault on
    // without reporting it.
    EXPECT_FALSE(capture.Contains("Receiving unhandled NULL exception"));
    UnloadScriptDomain(domain);
}

// The fault handler's two paths, each in a re-executed copy of this binary: a fault with
// no script on the stack aborts; with a script on the stack the handler says it tries to
// recover and hands the fault back to the runtime (which, for a fault in native code,
// ends the process with its own crash report).
TEST(MonoStartupDeathTest, NativeFaultsGoThroughTheFaultHandler)
{
    MONO_MAIN_RUN_ONLY();
    // With this style gtest runs the binary again for the child instead of only forking, which
    // matters because the runtime has threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends, so the child may write this one line and nothing else
    // before it dies.
    EXPECT_DEATH(
        {
            SetLogOutputSink(StderrSink);
            signal(SIGABRT, SIG_DFL); // no crash report from the runtime after our abort
            raise(SIGSEGV);
        },
        "^Receiving unhandled NULL exception\n$");

    // There is no end anchor this time, because the runtime's crash report follows the two lines.
    // If the set-up fails, the child leaves with exit(0), which EXPECT_DEATH does not accept as a
    // death, so a missing script fails the test.
    EXPECT_DEATH(
        {
            SetLogOutputSink(StderrSink);
            signal(SIGABRT, SIG_DFL);
            setenv("MONO_CRASH_NOFILE", "1", 1); // no crash dump files in the working directory
            ScriptAssemblies assemblies;
            assemblies.SetAssemblyName(0, GetEngineAssemblyPath(), "Zorva Engine Special");
            assemblies.SetAssemblyName(2, "Managed/GameScripts.dll", "Game");
            if (assemblies.ReloadAssemblies(0x5, 0) != 0)
                exit(0);
            MonoClass* faults = mono_class_from_name(assemblies.GetAssemblyImage(2), "", "NativeFaults");
            MonoMethod* method = faults ? mono_class_get_method_from_name(faults, "FaultFromScript", 0) : nullptr;
            if (method == nullptr)
                exit(0);
            MonoObject* exception = nullptr;
            mono_runtime_invoke(method, nullptr, nullptr, &exception);
        },
        "^Receiving unhandled NULL exception\nTrying to recover from null exception\n");
}

// Needs a process of its own: the runtime cannot start again after its shutdown.
TEST(MonoShutdown, CleanupRemovesHooksAndStopsTheRuntime)
{
    MONO_SEPARATE_RUN_ONLY("shutdown");
    ASSERT_TRUE(monotest::EnsureMonoStarted());
    // A script domain is created and made current, so the clean-up has to cope with more than the
    // bare root domain.
    ASSERT_NE(CreateScriptDomain(), nullptr);
    ASSERT_NE(mono_domain_get(), mono_get_root_domain());

    struct sigaction before;
    // Passing null as the new action only reads the current one, so the check does not disturb the
    // installed handler.
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &before), 0);
    EXPECT_NE(before.sa_handler, SIG_DFL) << "the runtime's fault handler is installed while it runs";

    // As the composition root wires it: the managed stack goes into every entry.
    InstallSeam<LogPreprocessing>().preprocessEntry = &AppendManagedStackTrace;

    // From here on the clean-up must have taken back everything global: the stored folders, the
    // loader image, the log hook and the signal handlers.
    CleanupMono();
    EXPECT_FALSE(IsMonoRuntimeStarted());
    EXPECT_EQ(GetDomainLoaderImage(), nullptr);
    EXPECT_TRUE(GetMonoFolder().empty());
    EXPECT_TRUE(GetMonoResourcesFolder().empty());

    {
        LogCapture capture;
        ReportLogEntry("after shutdown", 0, "Tests", 1, kLogPlain);
        // The entry consists of message and location only. Had the managed stack hook stayed
        // installed, it would have called into a stopped runtime.
        EXPECT_EQ(capture.Text(), "after shutdown (Filename: Tests Line: 1)\n");
    }
    for (int signal : {SIGSEGV, SIGABRT})
    {
        struct sigaction action;
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }

    // Neither a second clean-up nor a new start touches the stopped runtime.
    CleanupMono();
    // Valid paths this time, so the refusal comes from the earlier shutdown and not from missing
    // files.
    EXPECT_FALSE(InitializeMono(monotest::MonoFolderOf(monotest::Bundle()),
                                monotest::ResourcesFolderOf(monotest::Bundle())));
    EXPECT_EQ(CreateScriptDomain(), nullptr);
}

// Needs a process of its own: the runtime starts without a domain loader.
TEST(MonoNoLoader, StartFailsAndNoScriptDomainCanBeCreated)
{
    MONO_SEPARATE_RUN_ONLY("noloader");
    const std::string bundle = JoinPath(monotest::TestRoot(), "NoLoader.app");
    LogCapture capture;
    // The runtime itself comes up, but without the loader assembly the start counts as failed and
    // logs just this one reason.
    EXPECT_FALSE(InitializeMono(monotest::MonoFolderOf(bundle), monotest::ResourcesFolderOf(bundle)));
    EXPECT_EQ(capture.Text(), "Failed to open domain loading assembly\n");
    EXPECT_EQ(GetDomainLoaderImage(), nullptr);

    // Cleared between the steps so that each comparison covers only the messages of its own call.
    capture.Clear();
    EXPECT_EQ(CreateScriptDomain(), nullptr);
    // The first line names the cause and the second the outcome; the caller gets null and no
    // half-made domain.
    EXPECT_EQ(capture.Text(), "Failed to find Domain load class\nFailed to create domain\n");

    capture.Clear();
    ScriptAssemblies assemblies;
    assemblies.SetAssemblyName(0, GetEngineAssemblyPath(), "Zorva Engine Special");
    // The reload needs a new script domain, so it fails with -1 and leaves the image list empty,
    // although an assembly was named.
    EXPECT_EQ(assemblies.ReloadAssemblies(1, 0), -1);
    EXPECT_EQ(assemblies.GetAssemblyImageCount(), 0);
    CleanupMono();
}
