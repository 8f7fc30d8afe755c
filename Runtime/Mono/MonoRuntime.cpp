#include "Runtime/Mono/MonoRuntime.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
// Constant-initialised, so that registrars queued by static initialisers in other units
// are safe whatever the order of initialisation.
std::vector<InternalCallRegistrar>* gRegistrars = nullptr;

enum RuntimeState
{
    kNotStarted,
    kStarted,
    kCleanedUp,
};
RuntimeState gState = kNotStarted;
// Held by a collection from another thread while it runs and by the shutdown while it changes
// the state: a collection never meets a runtime going away.
std::mutex gCollectionGate;

std::string& MonoFolder()
{
    static std::string folder;
    return folder;
}
std::string& ResourcesFolder()
{
    static std::string folder;
    return folder;
}
std::string& EngineAssemblyPath()
{
    static std::string path;
    return path;
}
std::string& DomainLoaderPath()
{
    static std::string path;
    return path;
}

MonoImage* gDomainLoaderImage = nullptr;
MonoDomain* gCapturedDomain = nullptr;

// The runtime's own SIGSEGV action. Ours runs in front of it: faults in managed code go
// straight to the runtime (they become null-reference exceptions), faults in native code
// go through HandleSegmentationFault first.
struct sigaction gRuntimeSegvAction;

void RegisterDomainAndLoadAssemblies()
{
    gCapturedDomain = mono_domain_get();
}

void ForwardUnhandledException(MonoObject* exception)
{
    HandleUnhandledException(exception);
}

void ChainToRuntimeSegvHandler(int signal, siginfo_t* info, void* context)
{
    if (gRuntimeSegvAction.sa_flags & SA_SIGINFO)
    {
        if (gRuntimeSegvAction.sa_sigaction != nullptr)
        {
            gRuntimeSegvAction.sa_sigaction(signal, info, context);
            return;
        }
    }
    else if (gRuntimeSegvAction.sa_handler != SIG_DFL && gRuntimeSegvAction.sa_handler != SIG_IGN &&
             gRuntimeSegvAction.sa_handler != nullptr)
    {
        gRuntimeSegvAction.sa_handler(signal);
        return;
    }
    abort();
}

void NativeSegvHandler(int signal, siginfo_t* info, void* context)
{
    void* ip = nullptr;
#if defined(__x86_64__)
    ip = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    MonoDomain* domain = mono_domain_get();
    const bool inManagedCode = domain != nullptr && ip != nullptr && mono_jit_info_table_find(domain, ip) != nullptr;
    if (!inManagedCode)
        HandleSegmentationFault();
    ChainToRuntimeSegvHandler(signal, info, context);
}

void InstallNativeSegvHandler()
{
    struct sigaction runtimeAction;
    if (sigaction(SIGSEGV, nullptr, &runtimeAction) != 0)
        return;
    gRuntimeSegvAction = runtimeAction;
    struct sigaction ours;
    memset(&ours, 0, sizeof(ours));
    ours.sa_sigaction = NativeSegvHandler;
    ours.sa_mask = runtimeAction.sa_mask;
    // Keep the runtime's alternate-stack choice: stack overflows arrive here too.
    ours.sa_flags = (runtimeAction.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
    sigaction(SIGSEGV, &ours, nullptr);
}

void UnhandledExceptionHook(MonoObject* exception, void* /*userData*/)
{
    HandleUnhandledException(exception);
}

void ResetSignalToDefault(int signal)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}
} // namespace

void CollectManagedGarbage()
{
    if (gState == kStarted)
        mono_gc_collect(mono_gc_max_generation());
}

void CollectManagedGarbageFromAnyThread()
{
    std::lock_guard<std::mutex> gate(gCollectionGate);
    if (gState != kStarted)
        return;
    // A thread the runtime does not know has no domain: it joins for the collection only.
    MonoThread* joined = mono_domain_get() == nullptr ? mono_thread_attach(mono_get_root_domain()) : nullptr;
    mono_gc_collect(mono_gc_max_generation());
    mono_gc_finalize_notify();
    // Bounded: a script's finaliser that never returns holds up no download for long.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (mono_gc_pending_finalizers() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (joined != nullptr)
        mono_thread_detach(joined);
}

void RegisterInternalCallRegistrar(InternalCallRegistrar registrar)
{
    if (gRegistrars == nullptr)
        gRegistrars = new std::vector<InternalCallRegistrar>();
    gRegistrars->push_back(registrar);
}

bool InitializeMono(const std::string& monoFolder, const std::string& resourcesFolder)
{
    // The runtime cannot be started a second time in one process, not even after
    // CleanupMono; a second start would abort inside it.
    if (gState != kNotStarted)
        return false;

    // Debian's default (hybrid) suspend mode aborts while formatting exceptions and
    // unloading domains; preemptive suspension is also faster. Forced, not defaulted: the
    // runtime reads this variable ahead of every other suspend setting, and any other
    // mode set in the environment would bring those aborts back.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);

    // Class libraries and configuration come from the system install (the runtime's
    // built-in defaults); the bundle's folders are searched for our own assemblies.
    mono_set_dirs(nullptr, nullptr);
    mono_config_parse(nullptr);

    MonoFolder() = monoFolder;
    ResourcesFolder() = resourcesFolder;
    const std::string searchPath = monoFolder + ":" + resourcesFolder;
    mono_set_assemblies_path(searchPath.c_str());

    EngineAssemblyPath() = JoinPath(resourcesFolder, "ZorvaEngine.dll");
    DomainLoaderPath() = JoinPath(monoFolder, "ZorvaDomainLoad.exe");

    MonoDomain* root = mono_jit_init(DomainLoaderPath().c_str());
    if (root == nullptr)
        return false;
    gState = kStarted;

    mono_add_internal_call("ZorvaEngine.ZorvaDomainLoad::RegisterDomainAndLoadAssemblies",
                           reinterpret_cast<const void*>(&RegisterDomainAndLoadAssemblies));
    // Uncaught exceptions on script threads reach HandleUnhandledException through the
    // domain loader (see its configuration file); the runtime's own hook covers the rest,
    // after which the runtime ends the process.
    mono_add_internal_call("ZorvaEngine.ZorvaDomainLoad::HandleUnhandledException",
                           reinterpret_cast<const void*>(&ForwardUnhandledException));

    if (gRegistrars != nullptr)
    {
        // Index loop: a registrar may queue another, which then runs as well.
        for (size_t i = 0; i < gRegistrars->size(); i++)
            (*gRegistrars)[i]();
    }

    MonoAssembly* loader = mono_domain_assembly_open(mono_domain_get(), DomainLoaderPath().c_str());
    if (loader == nullptr)
    {
        ConsolePrintf("Failed to open domain loading assembly\n");
        return false;
    }
    gDomainLoaderImage = mono_assembly_get_image(loader);

    // The runtime passes argv[1..] to the entry point: it receives one empty argument.
    std::string program = DomainLoaderPath();
    char emptyArgument[1] = {0};
    char* arguments[] = {program.data(), emptyArgument, nullptr};
    fflush(stdout);
    mono_jit_exec(mono_domain_get(), loader, 2, arguments);

    InstallNativeSegvHandler();
    mono_install_unhandled_exception_hook(UnhandledExceptionHook, nullptr);
    return true;
}

void HandleSegmentationFault()
{
    ConsolePrintf("Receiving unhandled NULL exception\n");
    if (mono_domain_get() != nullptr && mono_method_get_last_managed() != nullptr)
    {
        ConsolePrintf("Trying to recover from null exception\n");
        return;
    }
    abort();
}

void HandleUnhandledException(MonoObject* /*exception*/)
{
    ConsolePrintf("Receiving unhandled exception\n");
}

void CleanupMono()
{
    delete gRegistrars;
    gRegistrars = nullptr;

    // The classes behind the vtables go with the domain: nothing may be wrapped any more.
    SetClassIDVTableTable(nullptr, 0);

    std::unique_lock<std::mutex> gate(gCollectionGate);
    if (gState == kStarted)
    {
        UnloadScriptDomain(mono_domain_get());
        // The unload finalised the domain's Coroutine objects on the finaliser thread:
        // their records go now, while the runtime can still free their handles.
        CoroutineRecord::DrainManagedReleases();
        MonoDomain* root = mono_get_root_domain();
        if (root != nullptr)
            mono_jit_cleanup(root);
        gState = kCleanedUp;
    }
    gDomainLoaderImage = nullptr;
    gCapturedDomain = nullptr;

    MonoFolder().clear();
    ResourcesFolder().clear();

    ResetSignalToDefault(SIGSEGV);
    ResetSignalToDefault(SIGABRT);
}

bool IsMonoRuntimeStarted()
{
    return gState == kStarted;
}

const std::string& GetMonoFolder()
{
    return MonoFolder();
}

const std::string& GetMonoResourcesFolder()
{
    return ResourcesFolder();
}

const std::string& GetEngineAssemblyPath()
{
    return EngineAssemblyPath();
}

const std::string& GetDomainLoaderPath()
{
    return DomainLoaderPath();
}

MonoImage* GetDomainLoaderImage()
{
    return gDomainLoaderImage;
}

MonoDomain* GetCapturedScriptDomain()
{
    return gCapturedDomain;
}

void ClearCapturedScriptDomain()
{
    gCapturedDomain = nullptr;
}
