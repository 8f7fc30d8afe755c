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

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void RegisterDomainAndLoadAssemblies();
    }
}
