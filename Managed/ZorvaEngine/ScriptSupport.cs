using System;
using System.Runtime.InteropServices;

// Classes scripts use and the engine recognises by class: yield instructions, attributes
// and records filled by subsystems that bind them.
namespace ZorvaEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public class YieldInstruction
    {
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class WaitForSeconds : YieldInstruction
    {
        public float m_Seconds;

        public WaitForSeconds(float seconds)
        {
            m_Seconds = seconds;
        }
    }

    public sealed class WaitForFixedUpdate : YieldInstruction
    {
    }

    public sealed class WaitForEndOfFrame : YieldInstruction
    {
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class WWW
    {
        IntPtr m_Ptr;
    }

    public class ControllerColliderHit
    {
    }

    public class ControllerControllerHit
    {
    }


    public sealed class HostData
    {
    }

    public sealed class DetailPrototype
    {
    }

    public sealed class TreePrototype
    {
    }

    public sealed class SplatPrototype
    {
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class HideInInspector : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class SerializePrivateVariables : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Method)]
    public sealed class RenderBeforeQueues : Attribute
    {
        public int[] queues;

        public RenderBeforeQueues(params int[] queues)
        {
            this.queues = queues;
        }
    }
}
