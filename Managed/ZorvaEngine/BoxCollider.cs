namespace ZorvaEngine
{
    // A box-shaped collider.
    public class BoxCollider : Collider
    {
    }
}
