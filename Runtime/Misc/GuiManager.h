#pragma once
// The in-game GUI's event dispatcher: queues the window system's input events, keeps the
// script behaviours that have an OnGUI method, and hands each event to them (after a layout
// pass) in depth order until one uses it; draws them once per frame with a repaint event.
// It keeps the keyboard focus and the mouse-used flag that the managed GUI asks for, and
// writes the queued events to, or reads them from, the input-reproduction log.
//
// Behaviours are held by instance ID, and looked up before each call: an OnGUI may destroy any
// of them, itself included.
#include <deque>
#include <iosfwd>
#include <set>
#include <vector>

#include "Runtime/Input/InputEvent.h"
#include "Runtime/Utilities/BasicTypes.h"

class MonoBehaviour;
struct ScriptGUIRegistry;

class GuiManager
{
public:
    enum DispatchMode
    {
        kInput,
        kRepaint,
    };

    GuiManager();
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    // Changes to the script set wait for the next dispatch, in the order they came.
    void AddGUIScript(SInt32 instanceID);
    void RemoveGUIScript(SInt32 instanceID);

    // Ignore events are dropped; button-down, button-up and key-down events stamp the last
    // event time.
    void QueueEvent(const InputEvent& event);
    void SendQueuedEvents();
    // The last queued event as a repaint event.
    void Repaint();
    // True when the event was used.
    bool DoGUIEvent(InputEvent& event, DispatchMode mode);

    // The "Events" record of the reproduction log. Reading replaces the queued events; false
    // (the queue left as it was) when the record is missing or damaged.
    void WriteEvents(std::ostream& out) const;
    bool ReadEvents(std::istream& in);

    // ---- What the managed GUI reads and writes ----
    void SetHasKeyboardControl() { m_HasKeyboardControl = true; }
    void SetKeyboardDirection(int direction) { m_KeyboardDirection = direction; }
    int GetKeyboardDirection() const { return m_KeyboardDirection; }
    void SetKeyboardScriptInstanceID(SInt32 id) { m_KeyboardScript = id; }
    SInt32 GetKeyboardScriptInstanceID() const { return m_KeyboardScript; }
    bool CurrentScriptHasKeyboardFocus() const;
    void SetDepth(int depth) { m_Depth = depth; }
    int GetDepth() const { return m_Depth; }
    float GetLastEventTime() const { return m_LastEventTime; }
    void SetMouseUsed(bool used) { m_MouseUsed = used; }
    bool GetMouseUsed() const { return m_MouseUsed; }

    size_t GetQueuedEventCount() const { return m_Queue.size(); }
    const std::deque<InputEvent>& GetQueuedEvents() const { return m_Queue; }
    const InputEvent& GetLastQueuedEvent() const { return m_LastEvent; }
    // The script set after the pending changes.
    std::set<SInt32> GetScriptSet() const;

private:
    struct PendingChange
    {
        bool add;
        SInt32 instanceID;
    };
    struct Entry
    {
        int depth;
        SInt32 behaviour;
        bool wantsKeyboard;
    };

    void ApplyPendingChanges();
    bool DoWindows(const InputEvent& event);
    void MoveKeyboardFocus(size_t entryIndex);

    std::set<SInt32> m_Scripts;
    std::vector<PendingChange> m_Pending;
    std::deque<InputEvent> m_Queue;
    int m_Depth;
    bool m_MouseUsed;
    std::vector<Entry> m_Behaviours;
    bool m_HasKeyboardControl;
    int m_KeyboardDirection;
    float m_LastEventTime;
    SInt32 m_KeyboardScript;
    SInt32 m_CurrentBehaviour;
    InputEvent m_LastEvent;
};

// Created on the first call, kept for the life of the process.
GuiManager& GetGuiManager();

// What the player's wiring installs: the script runtime's behaviours join the manager's
// script set through it.
const ScriptGUIRegistry& GetGuiManagerScriptRegistry();

// The player loop's GUI stages on the process's manager.
void SendQueuedGUIEvents();
void RepaintGUI();
bool ReadGUIReproductionEvents(std::istream& in);
void WriteGUIReproductionEvents(std::ostream& out);
