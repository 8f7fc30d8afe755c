#pragma once
// Process-wide start-up and shutdown of the embedded script runtime, and the state the
// rest of the script runtime shares: the two runtime folders, the engine assembly and
// domain-loader paths, the domain-loader image and the queue of internal-call registrars.
#include <string>

#include "Runtime/Mono/MonoForward.h"

typedef void (*InternalCallRegistrar)();

// Queues a function that registers internal calls; safe from static initialisers (before
// main). Registrars queued after the runtime started are never run.
void RegisterInternalCallRegistrar(InternalCallRegistrar registrar);

// Starts the runtime once per process. monoFolder holds the domain loader (the bundle's
// Contents/Frameworks/Mono.framework), resourcesFolder the engine assembly (Contents/Resources).
// The runtime's own class libraries come from the system install. True when the domain
// loader ran and the hooks are installed.
bool InitializeMono(const std::string& monoFolder, const std::string& resourcesFolder);

// Quit-time clean-up: unloads the script domain and shuts the runtime down.
void CleanupMono();

// The level switch frees the old scene's wrappers and script objects; a full collection
// right after it returns their memory before the new level starts allocating. Nothing to
// collect before the runtime has started or after its shutdown.
void CollectManagedGarbage();

// A full collection from any thread, the download threads among them (which join the runtime
// for it and leave it after), followed by a wait of at most a second for the finalisers it
// queued: those of the downloads that scripts dropped let go of them there. Nothing before the
// runtime has started or once its shutdown has begun; the shutdown waits for a collection
// under way.
void CollectManagedGarbageFromAnyThread();

// Hooks handed to the runtime.
void HandleSegmentationFault();
void HandleUnhandledException(MonoObject* exception);

bool IsMonoRuntimeStarted();
const std::string& GetMonoFolder();
const std::string& GetMonoResourcesFolder();
const std::string& GetEngineAssemblyPath();
const std::string& GetDomainLoaderPath();
MonoImage* GetDomainLoaderImage();

// The domain that "ZorvaEngine.ZorvaDomainLoad::RegisterDomainAndLoadAssemblies" saw last.
MonoDomain* GetCapturedScriptDomain();
void ClearCapturedScriptDomain();
