#pragma once
// The record of one running coroutine: the enumerator a script method returned (or a
// script handed over), the two methods that advance it, its owner and its waits.
//
// Lifetime is by reference count: the starter during the first step, every queued call
// that will resume it, and its wait on another coroutine each hold one. The owner's list
// holds it without a reference. A managed Coroutine object that names the record keeps
// the memory (not the coroutine) alive until the object is finalised.
#include <cstddef>

#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class MonoBehaviour;
class Object;

// What a coroutine that yields a download (a managed WWW) asks of the download layer above
// the script runtime. The composition root fills it; until then such a coroutine resumes
// next frame, as for any other value.
#define ZORVA_COROUTINE_DOWNLOAD_SERVICES(ENTRY)                                                                      \
    /* Calls continuation(target, userData) once the download (the native pointer of the */                           \
    /* managed WWW) is done, then cleanup(userData); cleanup(userData) alone when it cannot wait. */                  \
    ENTRY(void, waitForDownload,                                                                                      \
          (void* download, void (*continuation)(Object* target, void* userData), Object* target, void* userData,     \
           void (*cleanup)(void* userData)))

struct CoroutineDownloadServices
{
    ZORVA_COROUTINE_DOWNLOAD_SERVICES(ZORVA_SEAM_FIELD)
};
const CoroutineDownloadServices& GetCoroutineDownloadServices();
CoroutineDownloadServices GetDefaultCoroutineDownloadServices();
ZORVA_SEAM_DECLARE(CoroutineDownloadServices)

// Unmanaged thunks of MoveNext and get_Current: the exception out-parameter keeps a
// managed exception from unwinding native frames. The bool comes back in the low byte.
typedef UInt8 (*CoroutineMoveNextThunk)(MonoObject* enumerator, MonoException** exception);
typedef MonoObject* (*CoroutineCurrentThunk)(MonoObject* enumerator, MonoException** exception);

struct CoroutineRecord
{
    // A strong GC handle: the collector moves objects, so the enumerator is never held by
    // a raw pointer between steps.
    UInt32 enumeratorHandle;
    // Null when a script handed over an enumerator object.
    MonoMethod* method;
    MonoMethod* moveNext;
    MonoMethod* current;
    // Null for enumerators of value types, which go through the reflection-style invoke.
    CoroutineMoveNextThunk moveNextThunk;
    CoroutineCurrentThunk currentThunk;
    // Cleared when the coroutine is stopped.
    MonoBehaviour* behaviour;
    int refCount;
    bool heldByManaged;
    // Finished or failed: it will never step again.
    bool done;
    // The coroutine that waits for this one to finish (at most one), and the one this
    // one waits for.
    CoroutineRecord* waiter;
    CoroutineRecord* awaited;
    // Links of the owner's list of active coroutines.
    CoroutineRecord* prevActive;
    CoroutineRecord* nextActive;

    MonoObject* GetEnumerator() const;

    // Drops one reference: the clean-up of every queued resumption. A record whose last
    // reference goes leaves its owner and is freed unless a managed Coroutine holds it.
    static void Release(CoroutineRecord* record);
    static void ReleaseCallback(void* record) { Release(static_cast<CoroutineRecord*>(record)); }
    // The managed Coroutine object was finalised. The runtime finalises on a thread of its
    // own: a request from any thread but the main one is queued, and the main thread
    // frees the record when it drains the queue.
    static void ReleaseFromManaged(CoroutineRecord* record);
    // Main thread: completes the releases queued by other threads.
    static void DrainManagedReleases();
    // Records allocated and not yet freed, and of those the ones that are over and only
    // wait for their managed Coroutine object to be finalised.
    static size_t GetLiveCount();
    static size_t GetAwaitingManagedReleaseCount();

    static CoroutineRecord* Create(MonoObject* enumerator, MonoMethod* method, MonoMethod* moveNext,
                                   MonoMethod* current, MonoBehaviour* behaviour);
};

// The managed Coroutine object: the runtime's object header, then the record pointer.
struct ManagedCoroutine
{
    void* vtable;
    void* monitor;
    CoroutineRecord* record;
};
static_assert(offsetof(ManagedCoroutine, record) == 16, "the record pointer follows the object header");

// The managed WaitForSeconds object: the header, then the wait in seconds.
struct ManagedWaitForSeconds
{
    void* vtable;
    void* monitor;
    float seconds;
};
static_assert(offsetof(ManagedWaitForSeconds, seconds) == 16, "the wait follows the object header");
