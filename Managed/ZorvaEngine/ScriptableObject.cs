namespace ZorvaEngine
{
    // Base of script classes whose instances are assets of their own, not components.
    // Stored as MonoBehaviour objects on the engine side.
    public partial class ScriptableObject : Object
    {
        // The constructor is an internal call (generated): a script that constructs one gets
        // an engine object for it; one the engine makes already has its object when the
        // constructor runs.

        public static ScriptableObject CreateInstance(System.Type type)
        {
            return CreateInstance(type.Name);
        }
    }
}
