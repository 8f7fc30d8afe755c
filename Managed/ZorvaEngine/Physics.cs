using System.Runtime.InteropServices;

// The managed halves of the physics classes: overloads and conveniences that end in the
// internal calls declared in the generated InternalCalls.cs.
namespace ZorvaEngine
{
    // How AddForce and its kin apply their vector.
    public enum ForceMode
    {
        Force = 0,
        Impulse = 1,
        VelocityChange = 2,
        Acceleration = 5
    }

    public enum RigidbodyInterpolation
    {
        None = 0,
        Interpolate = 1,
        Extrapolate = 2
    }

    // How two touching materials combine their friction or bounce.
    public enum PhysicMaterialCombine
    {
        Average = 0,
        Minimum = 1,
        Multiply = 2,
        Maximum = 3
    }

    // What a ray query found. The engine fills it word for word; keep the fields in this order.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct RaycastHit
    {
        Vector3 m_Point;
        Vector3 m_Normal;
        int m_FaceID;
        float m_Distance;
        Vector2 m_UV;
        Collider m_Collider;

        public Vector3 point { get { return m_Point; } set { m_Point = value; } }
        public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
        public float distance { get { return m_Distance; } set { m_Distance = value; } }
        // The hit triangle of a mesh collider.
        public int triangleIndex { get { return m_FaceID; } }
        public Vector3 barycentricCoordinate
        {
            get { return new Vector3(1.0F - (m_UV.y + m_UV.x), m_UV.x, m_UV.y); }
            set { m_UV = new Vector2(value.y, value.z); }
        }
        public Collider collider { get { return m_Collider; } }
        public Rigidbody rigidbody { get { return m_Collider != null ? m_Collider.attachedRigidbody : null; } }
        public Transform transform
        {
            get
            {
                Rigidbody body = rigidbody;
                if (body != null)
                    return body.transform;
                return m_Collider != null ? m_Collider.transform : null;
            }
        }
        // The texture coordinates at the hit: a mesh's, or where a terrain was hit as a fraction of
        // its size; (0, 0) off other colliders.
        public Vector2 textureCoord { get { return CalculateRaycastTexCoord(m_Collider, m_UV, m_Point, m_FaceID, 0); } }
        public Vector2 textureCoord2 { get { return CalculateRaycastTexCoord(m_Collider, m_UV, m_Point, m_FaceID, 1); } }
    }

    // One contact of a collision as the receiving side sees it.
    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint
    {
        internal Vector3 m_Point;
        internal Vector3 m_Normal;
        internal Collider m_ThisCollider;
        internal Collider m_OtherCollider;

        public Vector3 point { get { return m_Point; } }
        // Points towards the side that reads it.
        public Vector3 normal { get { return m_Normal; } }
        public Collider thisCollider { get { return m_ThisCollider; } }
        public Collider otherCollider { get { return m_OtherCollider; } }
    }

    public partial class Physics
    {
        public const int kIgnoreRaycastLayer = 1 << 2;
        public const int kDefaultRaycastLayers = ~kIgnoreRaycastLayer;
        public const int kAllLayers = ~0;

        // ---- Raycast: whether the ray hits anything, optionally what it hits first ----

        public static bool Raycast(Vector3 origin, Vector3 direction, float distance, int layerMask)
        {
            return Internal_RaycastTest(origin, direction, distance, layerMask);
        }
        public static bool Raycast(Vector3 origin, Vector3 direction, float distance)
        {
            return Internal_RaycastTest(origin, direction, distance, kDefaultRaycastLayers);
        }
        public static bool Raycast(Vector3 origin, Vector3 direction)
        {
            return Internal_RaycastTest(origin, direction, float.PositiveInfinity, kDefaultRaycastLayers);
        }
        public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float distance, int layerMask)
        {
            hitInfo = new RaycastHit();
            return Internal_Raycast(origin, direction, ref hitInfo, distance, layerMask);
        }
        public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float distance)
        {
            return Raycast(origin, direction, out hitInfo, distance, kDefaultRaycastLayers);
        }
        public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo)
        {
            return Raycast(origin, direction, out hitInfo, float.PositiveInfinity, kDefaultRaycastLayers);
        }
        public static bool Raycast(Ray ray, float distance, int layerMask)
        {
            return Internal_RaycastTest(ray.origin, ray.direction, distance, layerMask);
        }
        public static bool Raycast(Ray ray, float distance)
        {
            return Internal_RaycastTest(ray.origin, ray.direction, distance, kDefaultRaycastLayers);
        }
        public static bool Raycast(Ray ray)
        {
            return Internal_RaycastTest(ray.origin, ray.direction, float.PositiveInfinity, kDefaultRaycastLayers);
        }
        public static bool Raycast(Ray ray, out RaycastHit hitInfo, float distance, int layerMask)
        {
            return Raycast(ray.origin, ray.direction, out hitInfo, distance, layerMask);
        }
        public static bool Raycast(Ray ray, out RaycastHit hitInfo, float distance)
        {
            return Raycast(ray.origin, ray.direction, out hitInfo, distance, kDefaultRaycastLayers);
        }
        public static bool Raycast(Ray ray, out RaycastHit hitInfo)
        {
            return Raycast(ray.origin, ray.direction, out hitInfo, float.PositiveInfinity, kDefaultRaycastLayers);
        }

        // ---- Linecast: a ray from one point to another ----

        public static bool Linecast(Vector3 start, Vector3 end, int layerMask)
        {
            Vector3 dir = end - start;
            return Raycast(start, dir, dir.magnitude, layerMask);
        }
        public static bool Linecast(Vector3 start, Vector3 end)
        {
            return Linecast(start, end, kDefaultRaycastLayers);
        }
        public static bool Linecast(Vector3 start, Vector3 end, out RaycastHit hitInfo, int layerMask)
        {
            Vector3 dir = end - start;
            return Raycast(start, dir, out hitInfo, dir.magnitude, layerMask);
        }
        public static bool Linecast(Vector3 start, Vector3 end, out RaycastHit hitInfo)
        {
            return Linecast(start, end, out hitInfo, kDefaultRaycastLayers);
        }

        // ---- RaycastAll: every collider along the ray, not ordered by distance ----

        public static RaycastHit[] RaycastAll(Ray ray, float distance, int layerMask)
        {
            return RaycastAll(ray.origin, ray.direction, distance, layerMask);
        }
        public static RaycastHit[] RaycastAll(Ray ray, float distance)
        {
            return RaycastAll(ray.origin, ray.direction, distance, kDefaultRaycastLayers);
        }
        public static RaycastHit[] RaycastAll(Ray ray)
        {
            return RaycastAll(ray.origin, ray.direction, float.PositiveInfinity, kDefaultRaycastLayers);
        }
        public static RaycastHit[] RaycastAll(Vector3 origin, Vector3 direction, float distance)
        {
            return RaycastAll(origin, direction, distance, kDefaultRaycastLayers);
        }
        public static RaycastHit[] RaycastAll(Vector3 origin, Vector3 direction)
        {
            return RaycastAll(origin, direction, float.PositiveInfinity, kDefaultRaycastLayers);
        }

        // ---- Overlap tests ----

        public static Collider[] OverlapSphere(Vector3 position, float radius)
        {
            return OverlapSphere(position, radius, kAllLayers);
        }
        public static bool CheckSphere(Vector3 position, float radius)
        {
            return CheckSphere(position, radius, kDefaultRaycastLayers);
        }
        public static bool CheckCapsule(Vector3 start, Vector3 end, float radius)
        {
            return CheckCapsule(start, end, radius, kDefaultRaycastLayers);
        }

        // ---- Pairs and layers that pass through each other ----

        public static void IgnoreCollision(Collider collider1, Collider collider2)
        {
            IgnoreCollision(collider1, collider2, true);
        }
        public static void IgnoreLayerCollision(int layer1, int layer2)
        {
            IgnoreLayerCollision(layer1, layer2, true);
        }
    }

    public partial class Rigidbody
    {
        public void AddForce(Vector3 force, ForceMode mode) { AddForce(force, (int)mode); }
        public void AddForce(Vector3 force) { AddForce(force, (int)ForceMode.Force); }
        public void AddForce(float x, float y, float z) { AddForce(new Vector3(x, y, z), (int)ForceMode.Force); }
        public void AddForce(float x, float y, float z, ForceMode mode) { AddForce(new Vector3(x, y, z), (int)mode); }

        public void AddRelativeForce(Vector3 force, ForceMode mode) { AddRelativeForce(force, (int)mode); }
        public void AddRelativeForce(Vector3 force) { AddRelativeForce(force, (int)ForceMode.Force); }
        public void AddRelativeForce(float x, float y, float z) { AddRelativeForce(new Vector3(x, y, z), (int)ForceMode.Force); }
        public void AddRelativeForce(float x, float y, float z, ForceMode mode) { AddRelativeForce(new Vector3(x, y, z), (int)mode); }

        public void AddTorque(Vector3 torque, ForceMode mode) { AddTorque(torque, (int)mode); }
        public void AddTorque(Vector3 torque) { AddTorque(torque, (int)ForceMode.Force); }
        public void AddTorque(float x, float y, float z) { AddTorque(new Vector3(x, y, z), (int)ForceMode.Force); }
        public void AddTorque(float x, float y, float z, ForceMode mode) { AddTorque(new Vector3(x, y, z), (int)mode); }

        public void AddRelativeTorque(Vector3 torque, ForceMode mode) { AddRelativeTorque(torque, (int)mode); }
        public void AddRelativeTorque(Vector3 torque) { AddRelativeTorque(torque, (int)ForceMode.Force); }
        public void AddRelativeTorque(float x, float y, float z) { AddRelativeTorque(new Vector3(x, y, z), (int)ForceMode.Force); }
        public void AddRelativeTorque(float x, float y, float z, ForceMode mode) { AddRelativeTorque(new Vector3(x, y, z), (int)mode); }

        public void AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode) { AddForceAtPosition(force, position, (int)mode); }
        public void AddForceAtPosition(Vector3 force, Vector3 position) { AddForceAtPosition(force, position, (int)ForceMode.Force); }

        public void AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius, float upwardsModifier, ForceMode mode)
        {
            AddExplosionForce(explosionForce, explosionPosition, explosionRadius, upwardsModifier, (int)mode);
        }
        public void AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius, float upwardsModifier)
        {
            AddExplosionForce(explosionForce, explosionPosition, explosionRadius, upwardsModifier, (int)ForceMode.Force);
        }
        public void AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius)
        {
            AddExplosionForce(explosionForce, explosionPosition, explosionRadius, 0.0F, (int)ForceMode.Force);
        }
    }

    // Base of the physics shapes.
    public partial class Collider : Component
    {
        // Whether the ray hits this collider (and no other) within the distance.
        public bool Raycast(Ray ray, out RaycastHit hitInfo, float distance)
        {
            hitInfo = new RaycastHit();
            return Internal_Raycast(this, ray, ref hitInfo, distance);
        }
    }

    public partial class BoxCollider : Collider
    {
    }

    public partial class SphereCollider : Collider
    {
    }

    // A cylinder with rounded ends along the direction axis (0 x, 1 y, 2 z).
    public partial class CapsuleCollider : Collider
    {
    }

    // A collider shaped by a mesh.
    public partial class MeshCollider : Collider
    {
    }

    // A ray along the local downward axis, for wheels.
    public partial class RaycastCollider : Collider
    {
    }

    public partial class PhysicMaterial : Object
    {
        public PhysicMaterial() { Internal_CreateDynamicsMaterial(this, null); }
        public PhysicMaterial(string name) { Internal_CreateDynamicsMaterial(this, name); }
    }
}
