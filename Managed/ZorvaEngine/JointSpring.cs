using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // A spring pulling toward a target position: the joints' springs and the wheels'
    // suspension.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointSpring
    {
        public float spring;
        public float damper;
        public float targetPosition;
    }
}
