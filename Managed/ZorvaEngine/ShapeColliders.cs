namespace ZorvaEngine
{
    // A sphere-shaped collider.
    public class SphereCollider : Collider
    {
    }

    // A capsule-shaped collider: a cylinder with rounded ends.
    public class CapsuleCollider : Collider
    {
    }

    // A collider shaped by a mesh.
    public class MeshCollider : Collider
    {
    }
}
