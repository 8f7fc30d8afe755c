#pragma once
// The script side of the component utilities: script checks, script-declared requirements
// and binding of added behaviours.
#include "Runtime/Mono/MonoForward.h"

class Component;

// Installs the script hooks of the component utilities; called when the behaviour class
// initializes.
void InstallScriptComponentHooks();

// True when the component's managed class (its script class, or the managed class of its
// engine class) is the given class or derives from it.
bool ComponentMatchesManagedClass(Component& component, MonoClass* managedClass);
