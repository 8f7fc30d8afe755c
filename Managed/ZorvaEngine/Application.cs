namespace ZorvaEngine
{
    // The running game: levels, quitting and where the game lives. Quit takes effect after
    // the current frame (OnApplicationQuit may still cancel); a level switch at the start of
    // the next frame.
    public sealed partial class Application
    {
        public static void LoadLevel(string name)
        {
            LoadLevelName(name);
        }

        public static float GetStreamProgressForLevel(string levelName)
        {
            return GetStreamProgressForLevelByName(levelName);
        }

        public static bool CanStreamedLevelBeLoaded(string levelName)
        {
            return CanStreamedLevelBeLoadedByName(levelName);
        }

        // The PNG is written at the end of the current frame.
        public static void CaptureScreenshot(string filename)
        {
            Internal_CaptureScreenshot(filename);
        }

        // A call into a hosting web page; the stand-alone player has none and only logs it.
        public static void ExternalCall(string functionName, params object[] args)
        {
            System.Text.StringBuilder script = new System.Text.StringBuilder(functionName);
            script.Append('(');
            for (int i = 0; args != null && i < args.Length; i++)
            {
                if (i > 0)
                    script.Append(',');
                script.Append(args[i] is string ? "\"" + args[i] + "\"" : (args[i] != null ? args[i].ToString() : "null"));
            }
            script.Append(");");
            Internal_ExternalCall(script.ToString());
        }
    }
}
