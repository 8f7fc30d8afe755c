using System;
using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // Base of every managed class that stands for an engine object. The native side reads
    // and writes these fields directly: after the runtime's object header come the engine
    // object's instance ID, the engine's note of when it last confirmed the cached pointer
    // (in what would otherwise be alignment padding), and then the cached native pointer.
    // Keep them first and in this order.
    [StructLayout(LayoutKind.Sequential)]
    public partial class Object
    {
        int m_InstanceID;
        int m_CheckedEpoch;
        IntPtr m_CachedPtr;

        // Fills a wrapper that managed code allocated for the engine, with the fields the
        // engine handed over (an alloc getter's fast path).
        internal void SetWrapperFields(IntPtr cachedPtr, int instanceID, int checkedEpoch)
        {
            m_InstanceID = instanceID;
            m_CheckedEpoch = checkedEpoch;
            m_CachedPtr = cachedPtr;
        }

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        public override int GetHashCode()
        {
            return m_InstanceID;
        }

        public override bool Equals(object other)
        {
            Object rhs = other as Object;
            if (rhs == null && other != null)
                return false;
            return CompareBaseObjects(this, rhs);
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareBaseObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareBaseObjects(x, y);
        }

        public static implicit operator bool(Object exists)
        {
            return !CompareBaseObjects(exists, null);
        }

        // The engine decides: a destroyed object equals null.
        public static void Destroy(Object obj)
        {
            Destroy(obj, 0.0f);
        }

        public static void DestroyImmediate(Object obj)
        {
            DestroyImmediate(obj, false);
        }

        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
        {
            CheckNullArgument(original, "The thing you want to instantiate is null.");
            return Internal_InstantiateSingle(original, position, rotation);
        }

        public static Object Instantiate(Object original)
        {
            CheckNullArgument(original, "The thing you want to instantiate is null.");
            return Internal_CloneSingle(original);
        }

        static void CheckNullArgument(object arg, string message)
        {
            if (arg == null)
                throw new ArgumentException(message);
        }
    }
}
