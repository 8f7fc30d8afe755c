using System;
using System.Runtime.InteropServices;

// Managed counterparts of engine classes. Each is laid out as the Object wrapper (no fields
// of its own), so the engine can wrap any engine object in the class of its nearest
// managed base. Behaviour and members arrive with the bindings of each subsystem.
namespace ZorvaEngine
{
    public partial class Transform : Component
    {
        internal static Transform NewWrapper(IntPtr cachedPtr, int instanceID, int checkedEpoch)
        {
            Transform wrapper = new Transform();
            wrapper.SetWrapperFields(cachedPtr, instanceID, checkedEpoch);
            return wrapper;
        }
    }

    public sealed partial class GameObject : Object
    {
        // The public constructors make a game object; this one only a wrapper.
        GameObject(IntPtr cachedPtr, int instanceID, int checkedEpoch)
        {
            SetWrapperFields(cachedPtr, instanceID, checkedEpoch);
        }

        internal static GameObject NewWrapper(IntPtr cachedPtr, int instanceID, int checkedEpoch)
        {
            return new GameObject(cachedPtr, instanceID, checkedEpoch);
        }
    }

    public sealed partial class Camera : Behaviour
    {
    }

    public partial class Texture2D : Texture
    {
    }

    public sealed partial class Mesh : Object
    {
    }

    public sealed partial class AnimationClip : Object
    {
    }

    // Reference-counted native records handed to scripts (not engine objects): after the
    // object header comes the native pointer, whose reference count counts the wrapper.
    [StructLayout(LayoutKind.Sequential)]
    public partial class RefCounted
    {
        IntPtr m_Ptr;

        ~RefCounted()
        {
            Internal_ReleaseRefCounted();
        }
    }

    // The playback state of one clip of an Animation. The wrapper keeps the native state alive
    // after its Animation let it go; it then has no name and no clip.
    public sealed partial class AnimationState : RefCounted
    {
        // Made only by the engine.
        AnimationState()
        {
        }
    }
}
