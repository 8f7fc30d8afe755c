namespace ZorvaEngine
{
    // Base of the physics shapes.
    public class Collider : Component
    {
    }
}
