namespace ZorvaEngine
{
    // Base of everything that is attached to a game object.
    public class Component : Object
    {
    }
}
