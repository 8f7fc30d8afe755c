/*
 * Dispatches input and repaint events to the registered GUI scripts. Registrations are only
 * recorded and take effect when the next dispatch starts. Each dispatch first runs a layout pass
 * that collects depth and keyboard wishes, sorts the scripts by depth, and then walks them front
 * to back for input or back to front for repaint. Scripts are held by instance ID and resolved
 * before each call, because a GUI call may destroy any of them. The free functions at the end
 * route outside callers to the single manager.
 */
#include "Runtime/Misc/GuiManager.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptGUICalls.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"

namespace
{
bool IsButtonEvent(int type)
{
    return type == InputEvent::kMouseDown || type == InputEvent::kMouseUp;
}

// Uses the time manager's clock when there is one and falls back to the global real-time clock
// otherwise.
float RealtimeNow()
{
    if (TimeManager* time = GetTimeManager())
        return (float)time->GetRealtimeSinceStartup();
    return (float)GetRealtimeSinceStartup();
}

// Gives null for ID 0, for a destroyed object and for one that is no MonoBehaviour. The type test
// must precede the static_cast, which checks nothing itself.
MonoBehaviour* ResolveScript(SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(MonoBehaviour::kClassID) ? static_cast<MonoBehaviour*>(object)
                                                                                : nullptr;
}
} // namespace

GuiManager::GuiManager()
    : m_Depth(1), m_MouseUsed(false), m_HasKeyboardControl(false), m_KeyboardDirection(0), m_LastEventTime(0.0f),
      m_KeyboardScript(0), m_CurrentBehaviour(0), m_LastEvent(InputEvent::kMouseDown)
{
}

// Only recorded here, so a script that registers or unregisters during a dispatch does not change
// the set that dispatch works with.
void GuiManager::AddGUIScript(SInt32 instanceID)
{
    m_Pending.push_back({true, instanceID});
}

void GuiManager::RemoveGUIScript(SInt32 instanceID)
{
    m_Pending.push_back({false, instanceID});
}

// Replays the pending changes in the order they were made, so the last one for an ID decides: add
// 7 then remove 7 leaves it out, while remove then add keeps it in.
std::set<SInt32> GuiManager::GetScriptSet() const
{
    std::set<SInt32> scripts = m_Scripts;
    for (const PendingChange& change : m_Pending)
    {
        if (change.add)
            scripts.insert(change.instanceID);
        else
            scripts.erase(change.instanceID);
    }
    return scripts;
}

void GuiManager::ApplyPendingChanges()
{
    m_Scripts = GetScriptSet();
    m_Pending.clear();
}

void GuiManager::QueueEvent(const InputEvent& event)
{
    if (event.type == InputEvent::kIgnore)
        return;
    // Button and key presses refresh the time of the last event; other types, such as moves, leave
    // it alone.
    if (IsButtonEvent(event.type) || event.type == InputEvent::kKeyDown)
        m_LastEventTime = RealtimeNow();
    m_LastEvent = event;
    m_Queue.push_back(event);
}

void GuiManager::SendQueuedEvents()
{
    // An OnGUI that queues further events sees them dispatched in this same loop.
    while (!m_Queue.empty())
    {
        // Copied and popped before the dispatch, because the handlers may append to the queue and
        // DoGUIEvent changes the event's type.
        InputEvent event = m_Queue.front();
        m_Queue.pop_front();
        DoGUIEvent(event, kInput);
    }
}

void GuiManager::Repaint()
{
    // A copy of the last queued event, so the repaint keeps its other fields while m_LastEvent
    // retains its own type.
    InputEvent event = m_LastEvent;
    event.type = InputEvent::kRepaint;
    DoGUIEvent(event, kRepaint);
}

bool GuiManager::DoWindows(const InputEvent& event)
{
    return CallManagedBeginWindows(event);
}

bool GuiManager::CurrentScriptHasKeyboardFocus() const
{
    return m_CurrentBehaviour != 0 && m_CurrentBehaviour == m_KeyboardScript;
}

// Moves the focus from the given entry to the next one that wants the keyboard, wrapping at both
// ends. The index must be valid for m_Behaviours. If no other entry wants it, the walk ends after
// one lap and the starting entry gets the focus.
void GuiManager::MoveKeyboardFocus(size_t entryIndex)
{
    if (m_KeyboardDirection == 0 || m_Behaviours.empty())
        return;
    const size_t count = m_Behaviours.size();
    size_t index = entryIndex;
    do
    {
        if (m_KeyboardDirection == 1)
            index = (index + 1) % count;
        else
            index = (index + count - 1) % count;
    } while (index != entryIndex && !m_Behaviours[index].wantsKeyboard);
    m_KeyboardScript = m_Behaviours[index].behaviour;
}

bool GuiManager::DoGUIEvent(InputEvent& event, DispatchMode mode)
{
    ApplyPendingChanges();
    if (m_Scripts.empty())
    {
        m_MouseUsed = false;
        return false;
    }

    // Layout: the windows first, then every behaviour in instance-ID order, each reporting its
    // depth and whether it wants the keyboard.
    const int type = event.type;
    event.type = InputEvent::kLayout;
    DoWindows(event);
    m_Behaviours.clear();
    // Collected ahead of the calls so that the last script is known and can be given the true
    // flag.
    std::vector<SInt32> found;
    found.reserve(m_Scripts.size());
    for (SInt32 id : m_Scripts)
        if (ResolveScript(id) != nullptr)
            found.push_back(id);
    for (size_t i = 0; i < found.size(); i++)
    {
        // An earlier one may have destroyed it.
        MonoBehaviour* behaviour = ResolveScript(found[i]);
        if (behaviour == nullptr)
            continue;
        // Reset before each call and read after it, so a script that sets neither value is
        // recorded with depth 1 and no wish for the keyboard.
        m_Depth = 1;
        m_HasKeyboardControl = false;
        m_CurrentBehaviour = found[i];
        behaviour->DoGUI(event, i + 1 == found.size());
        m_Behaviours.push_back({m_Depth, found[i], m_HasKeyboardControl});
    }
    // Lower depth is nearer the front. The sort is stable, so equal depths stay in instance-ID
    // order: IDs 5, 8, 9 with depths 1, 0, 1 become 8, 5, 9.
    std::stable_sort(m_Behaviours.begin(), m_Behaviours.end(),
                     [](const Entry& a, const Entry& b) { return a.depth < b.depth; });

    // A keyboard script that is gone or no longer takes part gives the focus to the frontmost.
    bool focusValid = false;
    if (m_KeyboardScript != 0 && InstanceIDToObject(m_KeyboardScript) != nullptr)
        for (const Entry& entry : m_Behaviours)
            if (entry.behaviour == m_KeyboardScript)
                focusValid = true;
    if (!focusValid)
        m_KeyboardScript = m_Behaviours.empty() ? 0 : m_Behaviours.front().behaviour;

    // The layout pass is over, so the event gets back the type it came with.
    event.type = type;

    if (mode == kRepaint)
    {
        // Back to front; the windows are drawn right after the last behaviour whose front
        // neighbour has depth 0 or below. The repaint's draws go out together when it ends.
        BeginGUIDrawBatch();
        m_MouseUsed = false;
        DoWindows(event);
        bool flagGiven = false;
        for (size_t i = m_Behaviours.size(); i-- > 0;)
        {
            const bool lastVisited = i == 0;
            bool flag = false;
            // With sorted depths -1, 0, 1, 2 the walk starts at 2, and the entry with depth 1 gets
            // the flag because its front neighbour has depth 0. If no neighbour qualifies, the
            // last entry visited gets it, so the flag is given exactly once.
            if (!flagGiven && (lastVisited || m_Behaviours[i - 1].depth <= 0))
            {
                flag = true;
                flagGiven = true;
            }
            m_CurrentBehaviour = m_Behaviours[i].behaviour;
            if (MonoBehaviour* behaviour = ResolveScript(m_Behaviours[i].behaviour))
                behaviour->DoGUI(event, flag);
        }
        EndGUIDrawBatch();
        return false;
    }

    // Front to back: depth 0 and below, then the windows, then the rest; the first to use
    // the event ends the walk.
    if (IsButtonEvent(event.type))
        m_MouseUsed = false;
    bool used = false;
    bool windowsHadIt = false;
    for (size_t i = 0; i < m_Behaviours.size(); i++)
    {
        bool flag = false;
        // With depths -1, 0, 1, 2 the windows get the event just before the entry with depth 1. If
        // no depth is above 0, they get it before the last entry, so they are asked once unless an
        // earlier script uses the event.
        if (!windowsHadIt && (i + 1 == m_Behaviours.size() || m_Behaviours[i].depth > 0))
        {
            if (DoWindows(event))
            {
                used = true;
                break;
            }
            windowsHadIt = true;
            flag = true;
        }
        m_CurrentBehaviour = m_Behaviours[i].behaviour;
        MonoBehaviour* behaviour = ResolveScript(m_Behaviours[i].behaviour);
        used = behaviour != nullptr && behaviour->DoGUI(event, flag);
        MoveKeyboardFocus(i);
        if (used)
            break;
    }
    if (IsButtonEvent(event.type))
        m_MouseUsed = m_MouseUsed || used;
    return used;
}

void GuiManager::WriteEvents(std::ostream& out) const
{
    WriteReproductionEvents(out, std::vector<InputEvent>(m_Queue.begin(), m_Queue.end()));
}

bool GuiManager::ReadEvents(std::istream& in)
{
    // Read into a local list first, so a failed read leaves the queued events untouched.
    std::vector<InputEvent> events;
    if (!ReadReproductionEvents(in, events))
    {
        ReportLogEntry("Error reading reproduce log", 0, "Runtime/Misc/GuiManager", 0, kLogError);
        return false;
    }
    // Replaces the queue directly, without QueueEvent, so the last event and its time stay as they
    // were.
    m_Queue.assign(events.begin(), events.end());
    return true;
}

GuiManager& GetGuiManager()
{
    static GuiManager* manager = new GuiManager();
    return *manager;
}

namespace
{
void AddScriptToGuiManager(SInt32 instanceID)
{
    GetGuiManager().AddGUIScript(instanceID);
}
void RemoveScriptFromGuiManager(SInt32 instanceID)
{
    GetGuiManager().RemoveGUIScript(instanceID);
}
} // namespace

const ScriptGUIRegistry& GetGuiManagerScriptRegistry()
{
    // Plain functions are needed here because the registry holds function pointers, which cannot
    // carry a manager instance.
    static const ScriptGUIRegistry registry = {&AddScriptToGuiManager, &RemoveScriptFromGuiManager};
    return registry;
}

void SendQueuedGUIEvents()
{
    GetGuiManager().SendQueuedEvents();
}

void RepaintGUI()
{
    // The GUI draws over the whole window in its pixels, y down, until a script's GUI loads a
    // matrix of its own.
    if (GfxDevice* device = GetGfxDevice())
    {
        const Rectf window = GetDrawTargetQueries().getWindowRect();
        SetGLViewport(*device, window);
        // Passing 0 as the first vertical bound and the height as the second is what makes y run
        // downwards.
        LoadGUIPixelMatrix(0.0f, window.width, window.height, 0.0f, Matrix4x4f::identity);
        UnsetGUIClipRect();
    }
    GetGuiManager().Repaint();
}

bool ReadGUIReproductionEvents(std::istream& in)
{
    return GetGuiManager().ReadEvents(in);
}

void WriteGUIReproductionEvents(std::ostream& out)
{
    GetGuiManager().WriteEvents(out);
}
