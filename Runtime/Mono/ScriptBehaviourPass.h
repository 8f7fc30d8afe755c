#pragma once
// The behaviour passes' walk over script behaviours, run as one managed loop per pass: the
// engine assembly's BehaviourPass calls each member's per-frame method through a delegate and
// asks the engine, member by member, whether to make the call.
#include "Runtime/Mono/MonoForward.h"

class Object;

// A delegate of type System.Action calling the parameterless method on the target; null when
// the method cannot be bound that way or the engine assembly lacks the pass.
MonoObject* MakeParameterlessCallDelegate(MonoObject* target, MonoMethod* method, MonoClass* klass);

// The managed loop's question for the member at index of the walk numbered run: 0 skip it,
// 1 call its delegate, 2 stop (the engine's walk goes on from there).
int PrepareBehaviourPassCall(int run, int index);

// Installs the managed walk with the behaviour managers (once the runtime has started).
void InstallScriptBehaviourPass();
