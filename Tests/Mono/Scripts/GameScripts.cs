using InvalidOperationException = System.InvalidOperationException;
using System.Runtime.CompilerServices;
using System.Threading;
using System.Runtime.InteropServices;
using ZorvaEngine;

// A game's script assembly: classes in the global namespace and one in a namespace of its
// own, a class deriving from the engine's Object, and a call into a native plug-in.
public class Spinner : Object
{
    public static int s_Instances;

    public Spinner()
    {
        s_Instances++;
    }
}

public class PluginCaller
{
    [DllImport("zorvatestplugin")]
    static extern int ZorvaTestPluginAnswer(int value);

    public static int Ask(int value)
    {
        return ZorvaTestPluginAnswer(value);
    }
}

// Calls a native function that faults, with this script's frame on the stack.
public class NativeFaults
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern void Fault();

    public static void FaultFromScript()
    {
        Fault();
    }
}

// Targets of the engine assembly's late-bound calls and attribute queries.
public class Doubler
{
    int Twice(int value)
    {
        return value * 2;
    }

    static string Describe(string text)
    {
        return "<" + text + ">";
    }
}

[RequireComponent(typeof(Spinner))]
public class NeedsSpinner : Object
{
}

[RequireComponent(typeof(Doubler), typeof(PluginCaller))]
public class NeedsMore : NeedsSpinner
{
}

public class ThreadFaults
{
    // A script thread whose exception nobody catches.
    public static int ThrowOnThread()
    {
        Thread thread = new Thread(() => { throw new InvalidOperationException("thrown on a script thread"); });
        thread.Start();
        thread.Join();
        return 7;
    }
}

namespace Game.Logic
{
    public class Rules
    {
        public static int Version()
        {
            return 3;
        }
    }
}

// Targets of the engine's calls into scripts: parameters of each kind, exceptions, and
// internal calls that raise or log from native code.
public class Receiver
{
    public static int s_Int;
    public static string s_Text;
    public static object s_Object;

    void TakeInt(int value)
    {
        s_Int = value;
    }

    static void TakeText(string text)
    {
        s_Text = text;
    }

    void TakeSpinner(Spinner spinner)
    {
        s_Object = spinner;
    }

    void TakeAnything(object value)
    {
        s_Object = value;
    }

    void TakeVector(Vector3 value)
    {
        s_Object = value.y;
    }

    void TakeTwo(int a, int b)
    {
        s_Int = a + b;
    }

    int Answer()
    {
        return 42;
    }

    public void Nothing()
    {
    }

    // Not inlined: a callee inlined into the engine's call thunk loses its own frame.
    [MethodImpl(MethodImplOptions.NoInlining)]
    void Fail()
    {
        throw new InvalidOperationException("failed in a script");
    }
}

public class Raiser
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern void RaiseFromEngine(int kind);

    // The type and message of what the engine raised, caught in script code.
    public static string Catch(int kind)
    {
        try
        {
            RaiseFromEngine(kind);
            return "nothing raised";
        }
        catch (System.Exception e)
        {
            return e.GetType().FullName + "|" + e.Message;
        }
    }
}

public class ScriptLogger
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern void LogFromEngine(string message, int mode);

    public static void Log(string message, int mode)
    {
        LogFromEngine(message, mode);
    }
}

// Script behaviours that script assets name.
public class Mover : MonoBehaviour
{
}

public class Doomed : MonoBehaviour
{
}
