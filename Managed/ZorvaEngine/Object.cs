using System;
using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // Base of every managed class that stands for an engine object. The native side reads
    // and writes these two fields directly: after the runtime's object header come the
    // engine object's instance ID and then the cached native pointer. Keep them first and
    // in this order.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
        int m_InstanceID;
        IntPtr m_CachedPtr;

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

        static bool CompareBaseObjects(Object lhs, Object rhs)
        {
            object l = lhs;
            object r = rhs;
            if (l == null && r == null)
                return true;
            if (l == null || r == null)
                return false;
            return lhs.m_InstanceID == rhs.m_InstanceID;
        }
    }
}
