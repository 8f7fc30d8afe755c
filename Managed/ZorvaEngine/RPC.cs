using System;

namespace ZorvaEngine
{
    // Marks a script method that can be called remotely over the network.
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = true)]
    public sealed class RPC : Attribute
    {
    }
}
