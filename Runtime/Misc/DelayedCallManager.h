#pragma once
// Runs callbacks for objects at a later time and at chosen points of the frame: script
// start-up, Invoke, coroutine resumption, delayed destruction. A call names its target by
// instance ID; a call whose target is gone when it comes due is dropped.
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/BasicTypes.h"

class Object;

typedef void DelayedCall(Object* object, void* userData);
typedef void CleanupUserData(void* userData);
typedef bool ShouldCancelCall(void* userData, void* cancelArgument);

class DelayedCallManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(DelayedCallManager, GlobalGameManager, 98)
public:
    // The passes of the frame in which a call may run.
    enum
    {
        kRunFixedFrameRate = 1 << 0,  // after each fixed step
        kRunDynamicFrameRate = 1 << 1, // after the Update pass and after the LateUpdate pass
        kRunStartupFrame = 1 << 2,    // frame start, before the fixed steps
        kWaitForNextFrame = 1 << 3,   // no pass of its own: not before the next frame
        kAfterLoadingCompleted = 1 << 4,
        kEndOfFrame = 1 << 5, // end of a rendered frame
    };

    DelayedCallManager();
    ~DelayedCallManager() override;

    // A delay of 0 means due one second ago, so that it sorts after Awake (-1000) and
    // Start (-10). A call whose due time would be NaN, or whose rate is NaN or infinite, is
    // refused with a report: it would break the ordering of the queue. The user data belongs to the queue from here on, also when
    // the call is refused (its clean-up runs at once then).
    void ScheduleCall(DelayedCall* func, SInt32 instanceID, float delay, void* userData = nullptr,
                      float repeatRate = 0.0f, CleanupUserData* cleanup = nullptr, int mode = kRunDynamicFrameRate);

    // One pass: runs the due calls whose mode meets the mask, in due order.
    virtual void Update(int modeMask);

    bool IsCallQueued(SInt32 instanceID, DelayedCall* func, ShouldCancelCall* match = nullptr,
                      void* matchArgument = nullptr) const;
    void CancelCalls(SInt32 instanceID, DelayedCall* func, ShouldCancelCall* match = nullptr,
                     void* matchArgument = nullptr);
    void CancelCallsOfEither(SInt32 instanceID, DelayedCall* funcA, DelayedCall* funcB);
    void ClearAll();

    size_t GetQueuedCallCount() const { return m_CallQueue.size(); }

private:
    struct QueuedCall
    {
        SInt32 earliestFrame; // -1: no condition
        float repeatRate;
        bool repeat;
        void* userData;
        DelayedCall* callback;
        CleanupUserData* cleanup;
        SInt32 objectInstanceID;
        int mode;
        SInt32 passStamp;
    };
    // Due times are kept in double: a float of game time loses sub-frame precision after a
    // few hours of play. Equal keys keep their insertion order.
    typedef std::multimap<double, QueuedCall> Container;

    // Every removal goes through here so that a running pass's cursor stays valid.
    Container::iterator Remove(Container::iterator it);

    Container m_CallQueue;
    Container::iterator m_NextIterator;
    SInt32 m_PassCounter;
};

// The manager in its table slot; null while the slot is empty.
DelayedCallManager* GetDelayedCallManager();
