// Coroutines of script behaviours: starting, stepping through the delayed-call queue,
// waiting on one another, stopping, and the reference counting that frees the records.
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
const char* const kMonoBehaviourCoroutinesSourceFile = "Runtime/Mono/MonoBehaviour";
// CreateCoroutine looks the getter up by this full name, the one an explicit interface
// implementation carries in its metadata. C# iterator methods return objects whose Current is
// implemented that way.
const char* const kCurrentName = "System.Collections.IEnumerator.get_Current";

// Resumes in the first after-update pass of a later frame, or at the end of a fixed step,
// or at the end of a rendered frame.
const int kNextFrameMode = DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame;
const int kFixedStepMode = DelayedCallManager::kRunFixedFrameRate;
const int kEndOfFrameMode = DelayedCallManager::kEndOfFrame;

// Counts records from Create to FreeRecord, so one that has lost its last reference but is still
// held by a managed object is counted here and in s_AwaitingManagedRelease as well.
size_t s_LiveRecords = 0;
size_t s_AwaitingManagedRelease = 0;

// Records are created on the main thread only; the first creation names it.
std::atomic<bool> s_HaveMainThread{false};
// A plain value published by the flag above: Create writes it before the release store, and
// OnMainThread reads it after the acquire load has returned true.
pthread_t s_MainThread;

std::mutex s_PendingReleasesMutex;
std::vector<CoroutineRecord*> s_PendingReleases;
// Set under the mutex with every queued request: the main thread looks at the flag on
// every resumption and takes the lock only when there is something to drain.
std::atomic<bool> s_HavePendingReleases{false};

bool OnMainThread()
{
    return s_HaveMainThread.load(std::memory_order_acquire) && pthread_equal(pthread_self(), s_MainThread) != 0;
}

// Handle 0 means that Release has already freed it. With the runtime down the handle is left alone
// and just the native memory goes.
void FreeRecord(CoroutineRecord* record)
{
    if (record->enumeratorHandle != 0 && IsMonoRuntimeStarted())
        mono_gchandle_free(record->enumeratorHandle);
    delete record;
    s_LiveRecords--;
}

// The managed object lets go of the record. With no references left, this was the last thing
// keeping the memory and it is freed here. With the coroutine still running, say at refCount 1,
// clearing the flag makes the later Release free the record itself.
void ReleaseFromManagedOnMainThread(CoroutineRecord* record)
{
    if (!record->heldByManaged)
        return;
    if (record->refCount == 0)
    {
        s_AwaitingManagedRelease--;
        FreeRecord(record);
    }
    else
        record->heldByManaged = false;
}

// A download the coroutine waited for is done. A coroutine stopped meanwhile stays stopped.
void ContinueAfterDownload(Object* object, void* userData)
{
    // The wait still holds its reference to the record, so draining first cannot free the record
    // that is about to be read.
    CoroutineRecord::DrainManagedReleases();
    CoroutineRecord* record = static_cast<CoroutineRecord*>(userData);
    // StopAllCoroutines clears the record's behaviour but leaves a pending download running, so a
    // mismatch is an ordinary outcome here and passes without a log entry.
    if (record == nullptr || record->behaviour == nullptr || object != static_cast<Object*>(record->behaviour))
        return;
    MonoBehaviour::CoroutineStep(record);
}

// Filter for StopCoroutine: the user data of a queued call is its record. Records started from an
// enumerator object have a null method and do not match. Overloads share a name, so coroutines of
// each overload match.
bool SameCoroutineMethodName(void* userData, void* name)
{
    const CoroutineRecord* record = static_cast<const CoroutineRecord*>(userData);
    return record->method != nullptr && strcmp(mono_method_get_name(record->method), static_cast<const char*>(name)) == 0;
}

// The object's class and its bases; value types are called on their boxed data.
MonoObject* InvokeOnEnumerator(MonoMethod* method, MonoObject* enumerator, MonoObject** exception)
{
    // A method of a value type expects a pointer to the fields, not to the boxed object's header.
    // Unboxing yields the data inside the box, so the state that MoveNext changes is still there
    // at the next step.
    void* self = enumerator;
    if (mono_class_is_valuetype(mono_object_get_class(enumerator)))
        self = mono_object_unbox(enumerator);
    return mono_runtime_invoke(method, self, nullptr, exception);
}

// False when MoveNext threw; the exception is logged.
bool MoveNext(CoroutineRecord* record, MonoObject* enumerator, bool& more)
{
    MonoObject* exception = nullptr;
    // The thunk is null for value-type enumerators, which take the slower invoke below. A thunk
    // returns a raw boolean and hands back the exception through its last argument; the value of
    // more means nothing when this function returns false.
    if (record->moveNextThunk != nullptr)
    {
        MonoException* thrown = nullptr;
        more = record->moveNextThunk(enumerator, &thrown) != 0;
        exception = reinterpret_cast<MonoObject*>(thrown);
    }
    else
    {
        MonoObject* result = InvokeOnEnumerator(record->moveNext, enumerator, &exception);
        // The result is looked at only when nothing was thrown, since an invoke that throws has no
        // boxed boolean to read.
        more = exception == nullptr && IsBoxedTrue(result);
    }
    if (exception != nullptr)
    {
        LogManagedException(exception, record->behaviour);
        return false;
    }
    return true;
}

// Null is a valid value (the script yielded null), so failure is told by the return value and not
// by the pointer. The exception is logged here and the caller just ends the coroutine.
bool Current(CoroutineRecord* record, MonoObject* enumerator, MonoObject*& value)
{
    MonoObject* exception = nullptr;
    if (record->currentThunk != nullptr)
    {
        MonoException* thrown = nullptr;
        value = record->currentThunk(enumerator, &thrown);
        exception = reinterpret_cast<MonoObject*>(thrown);
    }
    else
    {
        value = InvokeOnEnumerator(record->current, enumerator, &exception);
    }
    if (exception != nullptr)
    {
        LogManagedException(exception, record->behaviour);
        return false;
    }
    return true;
}

// An expected class that could not be found is null and matches nothing, so CoroutineStep falls
// through to its default wait of one frame.
bool IsOfClass(MonoClass* klass, MonoClass* expected)
{
    return expected != nullptr && mono_class_is_subclass_of(klass, expected, false);
}

MonoObject* NewManagedCoroutine(CoroutineRecord* record)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClasses().coroutine : nullptr;
    MonoObject* object = klass != nullptr ? mono_object_new(mono_domain_get(), klass) : nullptr;
    if (object == nullptr)
        return nullptr;
    // A plain pointer field: no write barrier is needed.
    reinterpret_cast<ManagedCoroutine*>(object)->record = record;
    // Set only once the managed object exists: from here the record's memory waits for that
    // object's release. Setting it before a failed allocation would keep the record for good, as
    // no object would be there to release it.
    record->heldByManaged = true;
    return object;
}

// Without a download layer a yielded download is waited for like any other value: one frame.
void WaitAFrameForDownload(void*, void (*continuation)(Object* target, void* userData), Object* target,
                           void* userData, void (*cleanup)(void* userData))
{
    DelayedCallManager* delayed = GetDelayedCallManager();
    if (delayed == nullptr || target == nullptr)
    {
        // The caller has already taken a reference for the wait. With nothing to schedule on, it
        // is given back here, or the record would never be freed.
        cleanup(userData);
        return;
    }
    delayed->ScheduleCall(continuation, target->GetInstanceID(), 0.0f, userData, 0.0f, cleanup, kNextFrameMode);
}
} // namespace

// ---- CoroutineRecord ----

CoroutineRecord* CoroutineRecord::Create(MonoObject* enumerator, MonoMethod* method, MonoMethod* moveNext,
                                         MonoMethod* current, MonoBehaviour* behaviour)
{
    // A relaxed load is enough, because the thread that creates records is also the one that sets
    // the flag.
    if (!s_HaveMainThread.load(std::memory_order_relaxed))
    {
        s_MainThread = pthread_self();
        s_HaveMainThread.store(true, std::memory_order_release);
    }
    CoroutineRecord* record = new CoroutineRecord();
    // A strong handle that does not pin: the enumerator stays alive between steps but may move, so
    // each step fetches its address again through GetEnumerator.
    record->enumeratorHandle = mono_gchandle_new(enumerator, false);
    record->method = method;
    record->moveNext = moveNext;
    record->current = current;
    // Value types get no thunks, as their methods need the unboxed data; MoveNext and Current then
    // go through InvokeOnEnumerator.
    const bool valueType = mono_class_is_valuetype(mono_object_get_class(enumerator));
    record->moveNextThunk =
        valueType ? nullptr : reinterpret_cast<CoroutineMoveNextThunk>(mono_method_get_unmanaged_thunk(moveNext));
    record->currentThunk =
        valueType ? nullptr : reinterpret_cast<CoroutineCurrentThunk>(mono_method_get_unmanaged_thunk(current));
    record->behaviour = behaviour;
    // The creator's reference, which keeps the record alive through its first step.
    // CreateCoroutine gives it up afterwards.
    record->refCount = 1;
    record->heldByManaged = false;
    record->done = false;
    record->waiter = nullptr;
    record->awaited = nullptr;
    record->prevActive = nullptr;
    record->nextActive = nullptr;
    s_LiveRecords++;
    return record;
}

MonoObject* CoroutineRecord::GetEnumerator() const
{
    return enumeratorHandle != 0 ? mono_gchandle_get_target(enumeratorHandle) : nullptr;
}

// Drops one reference and, at zero, unlinks the record from its waiter, the coroutine it awaits
// and its behaviour before the memory can go. A record at zero that a managed object still holds
// can come in again; the test on the count makes that a no-op.
void CoroutineRecord::Release(CoroutineRecord* record)
{
    if (record == nullptr || record->refCount <= 0)
        return;
    if (--record->refCount > 0)
        return;
    // A coroutine that goes without finishing will not resume its waiter, so the waiter's
    // reference is given back. If A waits for B and B is dropped, A goes from 1 to 0 and ends too.
    // The link is cleared first so that the nested call finds no way back to this record.
    if (CoroutineRecord* waiter = record->waiter)
    {
        record->waiter = nullptr;
        Release(waiter);
    }
    // The awaited coroutine must forget this record before its memory goes, or it would step a
    // freed record when it finishes.
    if (CoroutineRecord* awaited = record->awaited)
    {
        if (awaited->waiter == record)
            awaited->waiter = nullptr;
        record->awaited = nullptr;
    }
    if (MonoBehaviour* behaviour = record->behaviour)
    {
        behaviour->RemoveActiveCoroutine(record);
        record->behaviour = nullptr;
    }
    if (record->heldByManaged)
    {
        // Only the memory must stay for the managed object; the enumerator is done with.
        if (record->enumeratorHandle != 0 && IsMonoRuntimeStarted())
            mono_gchandle_free(record->enumeratorHandle);
        // Zeroed so that FreeRecord does not free the same handle again when the managed object
        // lets go. GetEnumerator returns null from now on, which makes CoroutineStep do nothing.
        record->enumeratorHandle = 0;
        s_AwaitingManagedRelease++;
    }
    else
    {
        FreeRecord(record);
    }
}

// May be called from a thread other than the main one, such as the one that runs finalizers.
// Counts, links and handles are changed without locks, so such a request is only queued; the main
// thread carries it out at its next drain.
void CoroutineRecord::ReleaseFromManaged(CoroutineRecord* record)
{
    if (record == nullptr)
        return;
    if (!OnMainThread())
    {
        std::lock_guard<std::mutex> lock(s_PendingReleasesMutex);
        s_PendingReleases.push_back(record);
        s_HavePendingReleases.store(true, std::memory_order_release);
        return;
    }
    DrainManagedReleases();
    ReleaseFromManagedOnMainThread(record);
}

void CoroutineRecord::DrainManagedReleases()
{
    if (!s_HavePendingReleases.load(std::memory_order_acquire))
        return;
    // The queue is swapped out under the lock and worked through after it, so other threads are
    // not held up while records are freed. The flag is cleared under the same lock: a request
    // queued later sets it again and is not lost.
    std::vector<CoroutineRecord*> pending;
    {
        std::lock_guard<std::mutex> lock(s_PendingReleasesMutex);
        pending.swap(s_PendingReleases);
        s_HavePendingReleases.store(false, std::memory_order_relaxed);
    }
    for (CoroutineRecord* record : pending)
        ReleaseFromManagedOnMainThread(record);
}

size_t CoroutineRecord::GetLiveCount()
{
    return s_LiveRecords;
}

size_t CoroutineRecord::GetAwaitingManagedReleaseCount()
{
    return s_AwaitingManagedRelease;
}

// ---- MonoBehaviour ----

void MonoBehaviour::RemoveActiveCoroutine(CoroutineRecord* record)
{
    // Each end of the list is moved only when the record really is that end. A record already
    // taken out has null links and is neither first nor last, so removing it again changes
    // nothing. For A, B, C, removing B links A to C; removing C makes B the last.
    if (record->prevActive != nullptr)
        record->prevActive->nextActive = record->nextActive;
    else if (m_FirstCoroutine == record)
        m_FirstCoroutine = record->nextActive;
    if (record->nextActive != nullptr)
        record->nextActive->prevActive = record->prevActive;
    else if (m_LastCoroutine == record)
        m_LastCoroutine = record->prevActive;
    record->prevActive = nullptr;
    record->nextActive = nullptr;
}

// Walks the list. Coroutines that wait for a download or for another coroutine are in it too.
size_t MonoBehaviour::GetActiveCoroutineCount() const
{
    size_t count = 0;
    for (const CoroutineRecord* record = m_FirstCoroutine; record != nullptr; record = record->nextActive)
        count++;
    return count;
}

// Runs the first step at once; the record is returned only when something will resume it.
CoroutineRecord* MonoBehaviour::CreateCoroutine(MonoObject* enumerator, MonoMethod* method, const char* failure,
                                                int line)
{
    MonoClass* klass = mono_object_get_class(enumerator);
    MonoMethod* moveNext = FindMethodByName(klass, "MoveNext", false);
    MonoMethod* current = FindMethodByName(klass, kCurrentName, false);
    if (moveNext == nullptr || current == nullptr)
    {
        ReportLogEntry(failure, 0, kMonoBehaviourCoroutinesSourceFile, line, kLogPlain, this);
        return nullptr;
    }
    // The record joins the list before its first step, because the script's code may call
    // StopAllCoroutines during that step and must find this coroutine there.
    CoroutineRecord* record = CoroutineRecord::Create(enumerator, method, moveNext, current, this);
    record->prevActive = m_LastCoroutine;
    if (m_LastCoroutine != nullptr)
        m_LastCoroutine->nextActive = record;
    else
        m_FirstCoroutine = record;
    m_LastCoroutine = record;

    // After this call only the record is used, not the behaviour: the step runs script code that
    // may have destroyed it. The creator's reference keeps the record itself valid.
    CoroutineStep(record);
    // Whatever will resume the coroutine took a reference during the step. A script that yields
    // null leaves the count at 2, which goes down to 1 for the queue, and the record is returned.
    // One that ends, throws or stops itself at once leaves 1, and the release below frees it.
    if (record->refCount > 1)
    {
        record->refCount--;
        return record;
    }
    CoroutineRecord::Release(record);
    return nullptr;
}

CoroutineRecord* MonoBehaviour::TryCreateCoroutine(MonoMethod* method, MonoObject* returned)
{
    if (method == nullptr || returned == nullptr)
        return nullptr;
    MonoMethodSignature* signature = mono_method_signature(method);
    MonoType* returnType = signature != nullptr ? mono_signature_get_return_type(signature) : nullptr;
    MonoManager* manager = GetMonoManagerPtr();
    if (returnType == nullptr || manager == nullptr)
        return nullptr;
    // Exactly the declared interface: the return type is what marks a coroutine.
    MonoClass* iEnumerator = manager->GetCommonClasses().iEnumerator;
    // A method declared to return a class that implements the interface is therefore not treated
    // as a coroutine.
    if (iEnumerator == nullptr || mono_class_from_mono_type(returnType) != iEnumerator)
        return nullptr;
    CoroutineRecord::DrainManagedReleases();
    const std::string failure = FormatToString("Coroutine '%s' couldn't be started!", mono_method_get_name(method));
    return CreateCoroutine(returned, method, failure.c_str(), 658);
}

CoroutineRecord* MonoBehaviour::StartCoroutine(const char* methodName, MonoObject* argument)
{
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
    {
        const std::string message =
            FormatToString("Coroutine '%s' couldn't be started because the the game object '%s' is inactive!",
                           methodName, GetName().c_str());
        ReportLogEntry(message.c_str(), 0, kMonoBehaviourCoroutinesSourceFile, 856, kLogError, this);
        return nullptr;
    }
    MonoMethod* method = GetInstance() != nullptr ? FindMethod(methodName) : nullptr;
    if (method == nullptr)
    {
        const std::string message = FormatToString("Coroutine '%s' couldn't be started!", methodName);
        ReportLogEntry(message.c_str(), 0, kMonoBehaviourCoroutinesSourceFile, 867, kLogError, this);
        return nullptr;
    }
    // Stays null when the method is no coroutine or its coroutine ended in its first step, so a
    // null result does not by itself mean failure.
    CoroutineRecord* record = nullptr;
    InvokeMethodOrCoroutine(method, argument, &record);
    return record;
}

MonoObject* MonoBehaviour::StartCoroutineManaged(const char* methodName, MonoObject* argument)
{
    // The record is kept alive by what will resume it, not by this call. When null comes back and
    // the script yields it, CoroutineStep waits one frame.
    CoroutineRecord* record = StartCoroutine(methodName, argument);
    return record != nullptr ? NewManagedCoroutine(record) : nullptr;
}

MonoObject* MonoBehaviour::StartCoroutineFromEnumerator(MonoObject* enumerator)
{
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
    {
        const std::string message = FormatToString(
            "Coroutine couldn't be started because the the game object '%s' is inactive!", GetName().c_str());
        ReportLogEntry(message.c_str(), 0, kMonoBehaviourCoroutinesSourceFile, 522, kLogError, this);
        return nullptr;
    }
    if (enumerator == nullptr)
    {
        ReportLogEntry("Coroutine couldn't be started!", 0, kMonoBehaviourCoroutinesSourceFile, 583, kLogPlain, this);
        return nullptr;
    }
    CoroutineRecord::DrainManagedReleases();
    // The null method marks a coroutine without a name, which is why StopCoroutine passes it over.
    CoroutineRecord* record = CreateCoroutine(enumerator, nullptr, "Coroutine couldn't be started!", 583);
    return record != nullptr ? NewManagedCoroutine(record) : nullptr;
}

void MonoBehaviour::ScheduleResume(CoroutineRecord* record, float delay, int mode)
{
    DelayedCallManager* delayed = GetDelayedCallManager();
    // No reference is taken here, so nothing holds the record once the current step's caller lets
    // go, and the coroutine ends.
    if (delayed == nullptr || record->behaviour == nullptr)
        return;
    // The queue's reference; its clean-up gives it back (at once when the call is refused).
    record->refCount++;
    // The count is raised before this call because a refused one runs the clean-up inside it: 1 to
    // 2 and back to 1 keeps the record, while 1 to 0 would free it during its own step.
    delayed->ScheduleCall(&MonoBehaviour::ContinueCoroutine, record->behaviour->GetInstanceID(), delay, record, 0.0f,
                          &CoroutineRecord::ReleaseCallback, mode);
}

// Advances the enumerator once and turns the yielded value into a wait. The caller must hold a
// reference for the whole call. Each kind of wait takes a reference of its own; a path that takes
// none ends the coroutine when the caller's reference goes.
void MonoBehaviour::CoroutineStep(CoroutineRecord* record)
{
    MonoObject* enumerator = record->GetEnumerator();
    if (enumerator == nullptr)
        return;
    bool more = false;
    if (!MoveNext(record, enumerator, more))
    {
        // A coroutine waiting for this one is not resumed after an exception. Its reference is
        // given back when this record is released, so it ends as well.
        record->done = true;
        return;
    }
    if (!more)
    {
        record->done = true;
        // The waiter goes on at once, inside this step, and not a frame later. Both links are cut
        // before it runs, because its next step may start a wait for another coroutine and set
        // awaited anew.
        if (CoroutineRecord* waiter = record->waiter)
        {
            waiter->awaited = nullptr;
            record->waiter = nullptr;
            if (waiter->behaviour != nullptr)
                CoroutineStep(waiter);
            // Gives back the reference taken when the wait began. If the waiter's step scheduled a
            // resumption, its count went from 1 to 2 and is now 1 again; if it finished, the count
            // is 0 and the record goes.
            CoroutineRecord::Release(waiter);
        }
        return;
    }
    // The body stopped its own coroutines, or its behaviour went.
    MonoBehaviour* behaviour = record->behaviour;
    if (behaviour == nullptr)
        return;
    MonoObject* value = nullptr;
    if (!Current(record, enumerator, value))
    {
        record->done = true;
        return;
    }
    if (value == nullptr)
    {
        ScheduleResume(record, 0.0f, kNextFrameMode);
        return;
    }
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return;
    const CommonClassCache& classes = manager->GetCommonClasses();
    MonoClass* klass = mono_object_get_class(value);
    if (IsOfClass(klass, classes.waitForSeconds))
    {
        // The delay is combined with the next-frame mode, so a wait of 0 seconds still lasts until
        // a later frame.
        ScheduleResume(record, reinterpret_cast<ManagedWaitForSeconds*>(value)->seconds, kNextFrameMode);
    }
    else if (IsOfClass(klass, classes.waitForFixedUpdate))
    {
        ScheduleResume(record, 0.0f, kFixedStepMode);
    }
    else if (IsOfClass(klass, classes.waitForEndOfFrame))
    {
        ScheduleResume(record, 0.0f, kEndOfFrameMode);
    }
    else if (IsOfClass(klass, classes.coroutine))
    {
        // The pointer is good even for a coroutine that ended long ago, because the managed object
        // holds the record's memory. That is what lets the test below read its state.
        CoroutineRecord* awaited = reinterpret_cast<ManagedCoroutine*>(value)->record;
        // One that will never step again (finished, failed or stopped), or the coroutine
        // itself, would leave the waiter hanging for good: it goes on next frame instead.
        if (awaited == nullptr || awaited == record || awaited->done || awaited->behaviour == nullptr ||
            awaited->refCount == 0)
        {
            ScheduleResume(record, 0.0f, kNextFrameMode);
        }
        else if (awaited->waiter != nullptr)
        {
            // A record has room for one waiter. The second one gets no link, no reference and no
            // scheduled call, so it ends here while the first goes on waiting.
            ReportLogEntry("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine "
                           "can wait for another coroutine!",
                           0, kMonoBehaviourCoroutinesSourceFile, 1113, kLogPlain, behaviour);
        }
        else
        {
            // The pointer from the awaited record to its waiter owns one reference, while awaited
            // is a plain link back. The reference returns when the awaited coroutine finishes,
            // when its record is released or when the waiter is stopped.
            awaited->waiter = record;
            record->awaited = awaited;
            record->refCount++;
        }
    }
    else if (void* download = IsOfClass(klass, classes.www)
                                  ? reinterpret_cast<ManagedPointerWrapper*>(value)->pointer
                                  : nullptr;
             download != nullptr)
    {
        // The wait's reference; its clean-up gives it back.
        record->refCount++;
        GetCoroutineDownloadServices().waitForDownload(download, &ContinueAfterDownload, behaviour, record,
                                                       &CoroutineRecord::ReleaseCallback);
    }
    else
    {
        // Any other value lands here, such as a boxed number or a download object whose native
        // pointer is null.
        ScheduleResume(record, 0.0f, kNextFrameMode);
    }
}

ZORVA_SEAM_STORAGE(CoroutineDownloadServices)

CoroutineDownloadServices GetDefaultCoroutineDownloadServices()
{
    CoroutineDownloadServices table;
    ZORVA_COROUTINE_DOWNLOAD_SERVICES(ZORVA_SEAM_NOTHING)
    table.waitForDownload = &WaitAFrameForDownload;
    return table;
}

void MonoBehaviour::ContinueCoroutine(Object* object, void* userData)
{
    CoroutineRecord::DrainManagedReleases();
    CoroutineRecord* record = static_cast<CoroutineRecord*>(userData);
    // The object must still be the behaviour that owns the record. Stopping coroutines cancels
    // their queued calls, so a mismatch is unexpected here and is logged, unlike in
    // ContinueAfterDownload.
    if (record == nullptr || object == nullptr || object != static_cast<Object*>(record->behaviour))
    {
        ReportLogEntry("Coroutine continue failure", 0, kMonoBehaviourCoroutinesSourceFile, 926, kLogError);
        return;
    }
    CoroutineStep(record);
}

// A cancelled call gives back the queue's reference, and Release then takes the record off the
// list. If A waits for B and B is stopped by name, B goes from 1 to 0 and A's wait is given up
// with it, so A ends too.
void MonoBehaviour::StopCoroutine(const char* methodName)
{
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCalls(GetInstanceID(), &MonoBehaviour::ContinueCoroutine, &SameCoroutineMethodName,
                             const_cast<char*>(methodName));
}

void MonoBehaviour::StopAllCoroutines()
{
    CoroutineRecord::DrainManagedReleases();
    if (m_FirstCoroutine == nullptr)
        return;
    // Cancelled calls give back their references; records with nothing else left go now.
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCalls(GetInstanceID(), &MonoBehaviour::ContinueCoroutine);

    // The rest leave the list before any wait is given up: a released record may free
    // another one, so every wait link is broken first and the references dropped after.
    std::vector<CoroutineRecord*> waiting;
    CoroutineRecord* record = m_FirstCoroutine;
    // The list is emptied before any record is released, so nothing that happens during a release
    // can find these coroutines through the behaviour.
    m_FirstCoroutine = m_LastCoroutine = nullptr;
    while (record != nullptr)
    {
        CoroutineRecord* next = record->nextActive;
        record->prevActive = record->nextActive = nullptr;
        // Makes a later Release skip the behaviour, and makes a download that completes afterwards
        // leave the coroutine stopped. A record that is being stepped or waits for a download
        // stays allocated until that reference comes back.
        record->behaviour = nullptr;
        if (CoroutineRecord* awaited = record->awaited)
        {
            if (awaited->waiter == record)
                awaited->waiter = nullptr;
            record->awaited = nullptr;
            // The wait's reference is still owed and is dropped in the last loop. Say A waits for
            // B and B for C, which waits for a download: A and B are collected here and go from 1
            // to 0, while C lives until the download's clean-up.
            waiting.push_back(record);
        }
        record = next;
    }
    // With the links intact, releasing B would also release A as its waiter, and A's own turn
    // would then touch freed memory.
    for (CoroutineRecord* stopped : waiting)
        CoroutineRecord::Release(stopped);
}
