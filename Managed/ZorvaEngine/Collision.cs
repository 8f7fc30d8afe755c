namespace ZorvaEngine
{
    // What the collision messages hand to scripts.
    public class Collision
    {
    }
}
