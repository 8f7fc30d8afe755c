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
