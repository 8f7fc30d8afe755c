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
    }
}
