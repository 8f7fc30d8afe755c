#pragma once
// The script side of the component utilities: script checks, script-declared requirements
// and binding of added behaviours.
#include "Runtime/Mono/MonoForward.h"

class Component;

#include "Runtime/Misc/GameObjectUtility.h"

// The script runtime's side of the component utilities' script hooks.
ScriptComponentHooks GetScriptRuntimeComponentHooks();

// True when the component's managed class (its script class, or the managed class of its
// engine class) is the given class or derives from it.
bool ComponentMatchesManagedClass(Component& component, MonoClass* managedClass);
