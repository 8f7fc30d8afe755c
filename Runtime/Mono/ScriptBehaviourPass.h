#pragma once
// The behaviour passes' walk over script behaviours, run as one managed loop per pass: the
// engine assembly's BehaviourPass calls each member's per-frame method through a delegate and
// asks the engine, member by member, whether to make the call.
#include <cstddef>

#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"

class Object;

// A delegate of type System.Action calling the parameterless method on the target; null when
// the method cannot be bound that way or the engine assembly lacks the pass.
MonoObject* MakeParameterlessCallDelegate(MonoObject* target, MonoMethod* method, MonoClass* klass);

// What the managed loop reads and writes between its calls, so that a member whose call
// needs no look at it costs no call into the engine: laid out as ZorvaEngine's
// BehaviourPassGate. The walk goes on by itself while the members version and the scene
// state stand and the member is marked ready; anything else goes through the question below.
struct BehaviourPassGate
{
    const UInt32* sceneStateEpoch; // the live count
    const UInt32* readyEpoch;      // the scene state the ready marks were taken in
    const UInt32* membersVersion;  // the manager's live members version
    const UInt8* ready;            // per member: call it without asking
    const SInt32* members;         // the member instance IDs
    UInt32 version;                // the members version the walk started with
    SInt32 index;                  // written by the loop: the member at its turn
    SInt32 calledID;               // written by the loop: the member whose method runs, or 0
};
static_assert(sizeof(void*) == 8, "the gate's layout assumes 64-bit pointers");
static_assert(offsetof(BehaviourPassGate, version) == 40 && offsetof(BehaviourPassGate, index) == 44 &&
                  offsetof(BehaviourPassGate, calledID) == 48,
              "BehaviourPassGate mirrors the managed struct");

// The managed loop's question for the member at index of the walk numbered run: 0 skip it,
// 1 call its delegate, 2 stop (the engine's walk goes on from there).
int PrepareBehaviourPassCall(int run, int index);

// The managed walk the behaviour managers hand their passes to.
const BehaviourPassRunner& GetScriptBehaviourPassRunner();
