using System;
using System.IO;
using System.Runtime.CompilerServices;

namespace ZorvaEngine
{
    // Runs once in the root domain when the player starts. The player later asks it for a
    // fresh script domain and, on reload or quit, to unload that domain again.
    public class ZorvaDomainLoad
    {
        static AppDomain s_ScriptDomain;

        // The arguments the entry point received, kept so that start-up can be checked.
#pragma warning disable 414
        static string[] s_StartArguments;
#pragma warning restore 414

        public static int Main(string[] args)
        {
            s_StartArguments = args;
            ForwardUnhandledExceptions();
            return 0;
        }

        // Creates the script domain; the native side learns about it through
        // RegisterDomainAndLoadAssemblies, called from inside the new domain.
        public static void CreateDomainAndLoad(string loaderPath)
        {
            AppDomainSetup setup = new AppDomainSetup();
            string folder = string.IsNullOrEmpty(loaderPath) ? null : Path.GetDirectoryName(loaderPath);
            if (!string.IsNullOrEmpty(folder))
                setup.ApplicationBase = folder;
            s_ScriptDomain = AppDomain.CreateDomain("Zorva Child Domain", null, setup);
            s_ScriptDomain.DoCallBack(new CrossAppDomainDelegate(EnterScriptDomain));
        }

        public static void UnloadDomain()
        {
            AppDomain domain = s_ScriptDomain;
            s_ScriptDomain = null;
            if (domain != null)
                AppDomain.Unload(domain);
        }

        static void EnterScriptDomain()
        {
            RegisterDomainAndLoadAssemblies();
        }

        // The loader's configuration file selects the runtime's legacy policy: an exception
        // nobody catches ends only its own thread, not the player. The engine still hears
        // of it. The runtime raises the root domain's event whatever domain the thread is
        // in, so the root's subscription covers the script domains too.
        static void ForwardUnhandledExceptions()
        {
            AppDomain.CurrentDomain.UnhandledException += OnUnhandledException;
        }

        static void OnUnhandledException(object sender, UnhandledExceptionEventArgs e)
        {
            HandleUnhandledException(e.ExceptionObject);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void RegisterDomainAndLoadAssemblies();

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void HandleUnhandledException(object exception);
    }
}
