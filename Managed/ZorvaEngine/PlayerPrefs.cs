namespace ZorvaEngine
{
    // Preferences kept between runs of the game. Keys are case-sensitive.
    public sealed partial class PlayerPrefs
    {
        public static int GetInt(string key)
        {
            return GetInt(key, 0);
        }

        public static float GetFloat(string key)
        {
            return GetFloat(key, 0.0f);
        }

        public static string GetString(string key)
        {
            return GetString(key, "");
        }
    }
}
