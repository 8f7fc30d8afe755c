using System;

// The managed halves of the bound classes: overloads and conveniences that end in the
// internal calls declared in the generated InternalCalls.cs.
namespace ZorvaEngine
{
    public sealed partial class Debug
    {
        public static void Log(object message)
        {
            Internal_Log(0, message != null ? message.ToString() : "Null", null);
        }

        public static void Log(object message, Object context)
        {
            Internal_Log(0, message != null ? message.ToString() : "Null", context);
        }

        public static void LogWarning(object message)
        {
            Internal_Log(1, message != null ? message.ToString() : "Null", null);
        }

        public static void LogWarning(object message, Object context)
        {
            Internal_Log(1, message != null ? message.ToString() : "Null", context);
        }

        public static void LogError(object message)
        {
            Internal_Log(2, message != null ? message.ToString() : "Null", null);
        }

        public static void LogError(object message, Object context)
        {
            Internal_Log(2, message != null ? message.ToString() : "Null", context);
        }
    }

    public sealed partial class Time
    {
    }

    public sealed partial class GameObject
    {
        public GameObject(string name)
        {
            Internal_CreateGameObject(this, name);
        }

        public GameObject()
        {
            Internal_CreateGameObject(this, null);
        }

        public bool SendMessage(string methodName)
        {
            return SendMessage(methodName, null, 0);
        }

        public bool SendMessage(string methodName, object value)
        {
            return SendMessage(methodName, value, 0);
        }
    }

    public partial class Component
    {
        public Component GetComponent(string type)
        {
            return gameObject.GetComponentByName(type);
        }

        public bool SendMessage(string methodName)
        {
            return SendMessage(methodName, null, 0);
        }

        public bool SendMessage(string methodName, object value)
        {
            return SendMessage(methodName, value, 0);
        }
    }

    public partial class Transform
    {
        // Moves along the transform's own axes.
        public void Translate(Vector3 translation)
        {
            Vector3 world = TransformDirection(translation);
            Vector3 p = position;
            p.x += world.x;
            p.y += world.y;
            p.z += world.z;
            position = p;
        }

        public void Translate(float x, float y, float z)
        {
            Vector3 t;
            t.x = x;
            t.y = y;
            t.z = z;
            Translate(t);
        }

        // Euler angles in degrees about the local axes: local rotation times Y, X, Z.
        public void Rotate(Vector3 eulerAngles)
        {
            Rotate(eulerAngles.x, eulerAngles.y, eulerAngles.z);
        }

        public void Rotate(float xAngle, float yAngle, float zAngle)
        {
            Quaternion q = localRotation;
            q = Multiply(q, AxisAngle(0, 1, 0, yAngle));
            q = Multiply(q, AxisAngle(1, 0, 0, xAngle));
            q = Multiply(q, AxisAngle(0, 0, 1, zAngle));
            localRotation = q;
        }

        static Quaternion AxisAngle(float x, float y, float z, float degrees)
        {
            double half = degrees * Math.PI / 360.0;
            float s = (float)Math.Sin(half);
            Quaternion q;
            q.x = x * s;
            q.y = y * s;
            q.z = z * s;
            q.w = (float)Math.Cos(half);
            return q;
        }

        static Quaternion Multiply(Quaternion a, Quaternion b)
        {
            Quaternion r;
            r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
            r.y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
            r.z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
            r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
            return r;
        }
    }

    public partial class MonoBehaviour
    {
        public void CancelInvoke()
        {
            Internal_CancelInvokeAll();
        }

        public bool IsInvoking()
        {
            return Internal_IsInvokingAll();
        }
    }
}
