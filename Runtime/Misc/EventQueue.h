#pragma once
// A thread-safe first-in-first-out queue of events that the main thread runs once per
// frame. Any thread may post; events run on the draining thread, outside the lock, so an
// event may post further events (they wait for the next drain).
#include <deque>
#include <string>

#include "Runtime/Utilities/Mutex.h"
#include "Runtime/Utilities/Seam.h"

class GameObject;

class EventQueueEvent
{
public:
    virtual ~EventQueueEvent() = default;
    virtual bool Execute() = 0;
};

class EventQueue
{
public:
    EventQueue();
    // Deletes the events still queued without running them.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Takes ownership; a null event is ignored.
    void PostEvent(EventQueueEvent* event);
    // Runs and deletes, in posting order, the events queued when the call starts. A drain
    // started while another is running (an event that drains, a second thread) returns at
    // once, so no event runs twice or out of order.
    void ProcessEvents();

    size_t GetQueuedEventCount();

private:
    std::deque<EventQueueEvent*> m_Queue;
    RecursiveMutex m_Mutex;
    bool m_Processing;
};

// The process's queue, created by the first call (from any thread) and kept until exit.
EventQueue& GetEventQueue();

// The name of a script method an event may call. Only a compile-time constant converts to
// it: a method name can never come from a URL, a download or any other outside text.
class EngineScriptMethodName
{
public:
    consteval EngineScriptMethodName(const char* name) : m_Name(name) {}
    const char* c_str() const { return m_Name; }

private:
    const char* m_Name;
};

// Delivers a fetched text to the scripts of the game object at a path.
class ZorvaURLFetchEvent : public EventQueueEvent
{
public:
    ZorvaURLFetchEvent(const std::string& targetPath, EngineScriptMethodName methodName, const std::string& data);
    // False when no active game object has the path or no script of it has the method.
    bool Execute() override;

    const std::string& GetTargetPath() const { return m_TargetPath; }
    const std::string& GetMethodName() const { return m_MethodName; }
    const std::string& GetData() const { return m_Data; }

private:
    std::string m_TargetPath;
    std::string m_MethodName;
    std::string m_Data;
};

// The script runtime's delivery, which the composition root fills; until then nothing receives
// script messages.
#define ZORVA_SCRIPT_MESSAGE_SERVICES(ENTRY)                                                      \
    /* Calls the method with the text on every script of the game object that has it; true */ \
    /* when any did. */                                                                        \
    ENTRY(bool, sendTextToScripts, (GameObject& gameObject, const std::string& methodName, const std::string& text))

struct ScriptMessageServices
{
    ZORVA_SCRIPT_MESSAGE_SERVICES(ZORVA_SEAM_FIELD)
};
const ScriptMessageServices& GetScriptMessageServices();
ScriptMessageServices GetDefaultScriptMessageServices();
ZORVA_SEAM_DECLARE(ScriptMessageServices)
