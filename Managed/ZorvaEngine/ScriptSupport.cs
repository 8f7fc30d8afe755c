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

    // A download. Coroutines can yield one: they resume once it is done.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WWW : IDisposable
    {
        IntPtr m_Ptr;

        public WWW(string url)
        {
            InitWWW(url, null, null);
        }

        // Posts the bytes.
        public WWW(string url, byte[] postData)
        {
            InitWWW(url, postData, null);
        }

        // Posts the bytes with extra headers (names to values, as strings).
        public WWW(string url, byte[] postData, System.Collections.Hashtable headers)
        {
            string[] flattened = null;
            if (headers != null)
            {
                flattened = new string[headers.Count * 2];
                int i = 0;
                foreach (System.Collections.DictionaryEntry entry in headers)
                {
                    flattened[i++] = entry.Key.ToString();
                    flattened[i++] = entry.Value != null ? entry.Value.ToString() : "";
                }
            }
            InitWWW(url, postData, flattened);
        }

        ~WWW()
        {
            DestroyWWW();
        }

        // Lets go of the download now (a running one is aborted).
        public void Dispose()
        {
            DestroyWWW();
            GC.SuppressFinalize(this);
        }
    }

    public class ControllerControllerHit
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
