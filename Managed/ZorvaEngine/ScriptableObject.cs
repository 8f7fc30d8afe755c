namespace ZorvaEngine
{
    // Base of script classes whose instances are assets of their own, not components.
    // Stored as MonoBehaviour objects on the engine side.
    public class ScriptableObject : Object
    {
    }
}
