using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // A running coroutine as scripts see it: something to yield in order to wait for it.
    // Only the engine makes these; the engine's record lives until the object is finalised.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Coroutine : YieldInstruction
    {
        IntPtr m_Ptr;

        Coroutine()
        {
        }

        ~Coroutine()
        {
            ReleaseCoroutine();
        }
    }

    public partial class MonoBehaviour
    {
        public Coroutine StartCoroutine(IEnumerator routine)
        {
            return StartCoroutine_Auto(routine);
        }

        public Coroutine StartCoroutine(string methodName)
        {
            return StartCoroutine(methodName, null);
        }
    }
}
