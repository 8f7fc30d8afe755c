#include "Runtime/Misc/DelayedCallManager.h"

#include <cmath>
#include <utility>
#include <vector>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Now and the frame, from the time manager's active state: the fixed time during the
// fixed steps, the frame time otherwise.
void GetNowAndFrame(double& now, int& frame)
{
    TimeManager* timeManager = static_cast<TimeManager*>(GetManagerByIndexIfPresent(ManagerTable::kTimeManager));
    if (timeManager == nullptr)
    {
        now = 0.0;
        frame = 0;
        return;
    }
    now = timeManager->GetCurTime();
    frame = timeManager->GetFrameCount();
}

void ReleaseUserData(CleanupUserData* cleanup, void* userData)
{
    if (cleanup != nullptr && userData != nullptr)
        cleanup(userData);
}
} // namespace

IMPLEMENT_CLASS(DelayedCallManager)

DelayedCallManager* GetDelayedCallManager()
{
    return static_cast<DelayedCallManager*>(GetManagerByIndex(ManagerTable::kDelayedCallManager));
}

DelayedCallManager::DelayedCallManager() : m_NextIterator(m_CallQueue.end()), m_PassCounter(0)
{
}

DelayedCallManager::~DelayedCallManager()
{
    ClearAll();
}

void DelayedCallManager::ScheduleCall(DelayedCall* func, SInt32 instanceID, float delay, void* userData,
                                      float repeatRate, CleanupUserData* cleanup, int mode)
{
    double now;
    int frame;
    GetNowAndFrame(now, frame);
    const double d = delay == 0.0f ? -1.0 : (double)delay;
    const double dueTime = d + now;

    // A NaN due time compares false with everything and would corrupt the queue's order. A
    // NaN or infinite rate makes the due time NaN after a run (infinity plus minus infinity).
    if (std::isnan(dueTime) || !std::isfinite(repeatRate))
    {
        ErrorString("Delayed call refused: its delay gives no valid due time, or its repeat rate is not finite.");
        ReleaseUserData(cleanup, userData);
        return;
    }

    QueuedCall call;
    call.earliestFrame = (mode & kWaitForNextFrame) ? frame + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = func;
    call.cleanup = cleanup;
    call.objectInstanceID = instanceID;
    call.mode = mode;
    call.passStamp = m_PassCounter;
    // A multimap inserts after the elements with an equal key: calls due at the same time
    // run in the order in which they were queued. Most calls are due after every queued
    // one (the same delay from a later now): the hint makes that insertion constant time,
    // and a call due earlier falls back to the ordinary search.
    m_CallQueue.emplace_hint(m_CallQueue.end(), dueTime, call);
}

DelayedCallManager::Container::iterator DelayedCallManager::Remove(Container::iterator it)
{
    const bool atCursor = m_NextIterator == it;
    Container::iterator next = m_CallQueue.erase(it);
    if (atCursor)
        m_NextIterator = next;
    return next;
}

void DelayedCallManager::Update(int modeMask)
{
    double now;
    int frame;
    GetNowAndFrame(now, frame);

    m_PassCounter++;
    const SInt32 pass = m_PassCounter;

    Container::iterator it = m_CallQueue.begin();
    while (it != m_CallQueue.end() && it->first <= now)
    {
        m_NextIterator = std::next(it);
        const QueuedCall& call = it->second;
        if ((call.mode & modeMask) == 0 || call.passStamp == pass || frame < call.earliestFrame)
        {
            it = m_NextIterator;
            continue;
        }

        Object* object = ResolveInstanceID(call.objectInstanceID);
        DelayedCall* callback = call.callback;
        CleanupUserData* cleanup = call.cleanup;
        void* userData = call.userData;

        if (object == nullptr)
        {
            Remove(it);
            ReleaseUserData(cleanup, userData);
        }
        else if (call.repeat)
        {
            // Re-queued at its old due time plus the rate, keeping its pass stamp; the walk
            // goes on from the cursor taken before, so the copy runs again in this pass only
            // if it lands ahead of the cursor and is still due.
            Container::node_type node = m_CallQueue.extract(it);
            node.key() += (double)node.mapped().repeatRate;
            m_CallQueue.insert(std::move(node));
            callback(object, userData);
        }
        else
        {
            Remove(it);
            callback(object, userData);
            ReleaseUserData(cleanup, userData);
        }
        it = m_NextIterator;
    }
    m_NextIterator = m_CallQueue.end();
}

bool DelayedCallManager::IsCallQueued(SInt32 instanceID, DelayedCall* func, ShouldCancelCall* match,
                                      void* matchArgument) const
{
    for (const auto& entry : m_CallQueue)
    {
        const QueuedCall& call = entry.second;
        if (call.objectInstanceID == instanceID && call.callback == func &&
            (match == nullptr || match(call.userData, matchArgument)))
            return true;
    }
    return false;
}

namespace
{
struct PendingCleanup
{
    CleanupUserData* cleanup;
    void* userData;
};

void RunCleanups(const std::vector<PendingCleanup>& cleanups)
{
    for (const PendingCleanup& c : cleanups)
        ReleaseUserData(c.cleanup, c.userData);
}
} // namespace

void DelayedCallManager::CancelCalls(SInt32 instanceID, DelayedCall* func, ShouldCancelCall* match,
                                     void* matchArgument)
{
    // Clean-ups run after the walk: one that cancels further calls must not invalidate it.
    std::vector<PendingCleanup> cleanups;
    for (Container::iterator it = m_CallQueue.begin(); it != m_CallQueue.end();)
    {
        const QueuedCall& call = it->second;
        if (call.objectInstanceID == instanceID && call.callback == func &&
            (match == nullptr || match(call.userData, matchArgument)))
        {
            cleanups.push_back({call.cleanup, call.userData});
            it = Remove(it);
        }
        else
            ++it;
    }
    RunCleanups(cleanups);
}

void DelayedCallManager::CancelCallsOfEither(SInt32 instanceID, DelayedCall* funcA, DelayedCall* funcB)
{
    std::vector<PendingCleanup> cleanups;
    for (Container::iterator it = m_CallQueue.begin(); it != m_CallQueue.end();)
    {
        const QueuedCall& call = it->second;
        if (call.objectInstanceID == instanceID && (call.callback == funcA || call.callback == funcB))
        {
            cleanups.push_back({call.cleanup, call.userData});
            it = Remove(it);
        }
        else
            ++it;
    }
    RunCleanups(cleanups);
}

void DelayedCallManager::ClearAll()
{
    // Taken out first, so that a clean-up that touches the manager sees an empty queue and
    // a running pass stops at once.
    Container calls;
    calls.swap(m_CallQueue);
    m_NextIterator = m_CallQueue.end();
    for (auto& entry : calls)
        ReleaseUserData(entry.second.cleanup, entry.second.userData);
}
