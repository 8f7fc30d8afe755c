using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // The walk of a behaviour pass over its script behaviours: one entry into managed code per
    // pass instead of one per behaviour. The engine still decides, member by member and at its
    // turn, whether the call is made, so destruction, disabling and the first-call rule during
    // the walk act as they do in the engine's own walk. Its frames are left out of the stack
    // traces that scripts and the log see.
    // The engine's side of a walk in progress, as the engine lays it out (BehaviourPassGate).
    [StructLayout(LayoutKind.Sequential)]
    unsafe struct BehaviourPassGate
    {
        public uint* sceneStateEpoch;
        public uint* readyEpoch;
        public uint* membersVersion;
        public byte* ready;
        public int* members;
        public uint version;
        public int index;
        public int calledID;
    }

    public sealed partial class BehaviourPass
    {
        BehaviourPass() {}

        const int kSkip = 0;
        const int kCall = 1;

        // An exception thrown by a call leaves this loop; the engine logs it and walks on from
        // the next member. A member marked ready is called without asking while the member
        // list and the scene state stand; the gate says where the engine keeps both.
        static unsafe void Run(Action[] calls, int first, int run, BehaviourPassGate* gate)
        {
            for (int i = first; i < calls.Length; i++)
            {
                gate->index = i;
                if (*gate->membersVersion == gate->version && *gate->sceneStateEpoch == *gate->readyEpoch &&
                    gate->ready[i] != 0)
                {
                    gate->calledID = gate->members[i];
                    calls[i]();
                    continue;
                }
                int what = Internal_PrepareCall(run, i);
                if (what == kCall)
                    calls[i]();
                else if (what != kSkip)
                    return;
            }
        }

        // Null when the method cannot be called as a parameterless void method of the target.
        static Action MakeCall(object target, MethodInfo method)
        {
            return (Action)Delegate.CreateDelegate(typeof(Action), target, method, false);
        }

        internal static bool IsPassFrame(MethodBase method)
        {
            return method.DeclaringType == typeof(BehaviourPass);
        }
    }
}
