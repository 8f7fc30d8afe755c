/*
 * Queues heap-allocated events under a mutex and runs them in batches, handing each event to the
 * queue on posting and deleting it after it has run. The lock is held only while the deque or the
 * processing flag is touched, so an event's own code runs unlocked. The URL fetch event keeps a
 * path instead of a pointer and looks its target up only when it runs.
 */
#include "Runtime/Misc/EventQueue.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/SeamDefaults.h"

ScriptMessageServices GetDefaultScriptMessageServices()
{
    ScriptMessageServices table;
    ZORVA_SCRIPT_MESSAGE_SERVICES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(ScriptMessageServices)

EventQueue& GetEventQueue()
{
    // Function-local statics are initialised once even when threads race to the first call.
    static EventQueue* queue = new EventQueue();
    return *queue;
}

EventQueue::EventQueue() : m_Processing(false) {}

EventQueue::~EventQueue()
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    for (EventQueueEvent* event : m_Queue)
        delete event;
    m_Queue.clear();
}

void EventQueue::PostEvent(EventQueueEvent* event)
{
    if (event == nullptr)
        return;
    RecursiveMutex::AutoLock lock(m_Mutex);
    m_Queue.push_back(event);
}

size_t EventQueue::GetQueuedEventCount()
{
    RecursiveMutex::AutoLock lock(m_Mutex);
    return m_Queue.size();
}

void EventQueue::ProcessEvents()
{
    size_t count;
    {
        RecursiveMutex::AutoLock lock(m_Mutex);
        const bool alreadyProcessing = m_Processing;
        // The count is fixed here: with 3 events queued, a fourth posted by the first one stays
        // behind for the next drain.
        count = m_Queue.size();
        if (count == 0 || alreadyProcessing)
            return;
        m_Processing = true;
    }

    for (size_t i = 0; i < count; i++)
    {
        EventQueueEvent* event;
        {
            RecursiveMutex::AutoLock lock(m_Mutex);
            // The queue cannot be empty here, because m_Processing keeps other drains from popping
            // and posts only append.
            event = m_Queue.front();
            m_Queue.pop_front();
        }
        event->Execute();
        delete event;
    }

    RecursiveMutex::AutoLock lock(m_Mutex);
    m_Processing = false;
}

ZorvaURLFetchEvent::ZorvaURLFetchEvent(const std::string& targetPath, EngineScriptMethodName methodName,
                                       const std::string& data)
    : m_TargetPath(targetPath), m_MethodName(methodName.c_str()), m_Data(data)
{
}

bool ZorvaURLFetchEvent::Execute()
{
    // The target may have vanished since the event was posted, which ends the delivery with false.
    Transform* transform = FindTransformByGlobalPath(m_TargetPath);
    if (transform == nullptr)
        return false;
    GameObject* gameObject = transform->GetGameObject();
    if (gameObject == nullptr)
        return false;
    return GetScriptMessageServices().sendTextToScripts(*gameObject, m_MethodName, m_Data);
}
