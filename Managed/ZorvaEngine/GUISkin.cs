namespace ZorvaEngine
{
    // The styles of the in-game GUI, kept as an asset of its own; the built-in script
    // "GUISkin" binds to it. Its styles arrive with the GUI bindings.
    public class GUISkin : ScriptableObject
    {
    }
}
