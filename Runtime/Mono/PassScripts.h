#pragma once
// The script runtime's answers to a script pass (Lumacraft::PassScriptCalls): the player's wiring
// installs them. The script object is a hidden scriptable object of the pass's class; its engine
// fields are written through the runtime with their declared types checked, so a class that
// does not declare them as documented is refused instead of having other memory of its instance
// overwritten.
#include <string>

#include "Runtime/Shaders/PassScriptCalls.h"

Lumacraft::PassScriptCalls GetScriptRuntimePassScriptCalls();
