namespace ZorvaEngine
{
    // Base of everything that is attached to a game object.
    public partial class Component : Object
    {
    }
}
