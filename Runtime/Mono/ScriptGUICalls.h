#pragma once
// The script runtime's side of the in-game GUI: the managed event copies handed to OnGUI and
// to the managed GUI's entry points (GUIUtility.BeginGUI, GUIUtility.EndGUI and
// GUI.BeginWindows, found by name when the assemblies load), and the registry through which
// script behaviours with an OnGUI method join and leave the GUI's script set, which lives
// above the runtime.
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

struct InputEvent;
class MonoBehaviour;

// Until the composition root fills it, behaviours with OnGUI take part in no GUI.
#define ZORVA_SCRIPT_GUI_REGISTRY(ENTRY)              \
    ENTRY(void, addGUIScript, (SInt32 instanceID)) \
    ENTRY(void, removeGUIScript, (SInt32 instanceID))

struct ScriptGUIRegistry
{
    ZORVA_SCRIPT_GUI_REGISTRY(ZORVA_SEAM_FIELD)
};
const ScriptGUIRegistry& GetScriptGUIRegistry();
ScriptGUIRegistry GetDefaultScriptGUIRegistry();
ZORVA_SEAM_DECLARE(ScriptGUIRegistry)

// A fresh managed ZorvaEngine.Event holding a copy of the record; null when the engine
// assembly has no Event class.
MonoObject* NewManagedEvent(const InputEvent& event);
// The type field of a managed event copy.
int GetManagedEventType(MonoObject* managedEvent);

// GUIUtility.BeginGUI(event, skinMode, instanceID), GUIUtility.EndGUI(layoutDone, windowsNext)
// and GUI.BeginWindows(event, skinMode, 0). A managed exception is logged; absent methods do
// nothing.
void CallManagedBeginGUI(MonoObject* managedEvent, int skinMode, SInt32 instanceID);
void CallManagedEndGUI(bool layoutDone, bool windowsNext);
// True when the windows used the event.
bool CallManagedBeginWindows(const InputEvent& event);
