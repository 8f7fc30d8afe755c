namespace ZorvaEngine
{
    // What the collision messages hand to scripts: the other side of the collision as the
    // receiving script sees it.
    public class Collision
    {
        internal Vector3 m_RelativeVelocity;
        internal Rigidbody m_Rigidbody;
        internal Collider m_Collider;
        internal ContactPoint[] m_Contacts;

        // The other side's velocity relative to this one's.
        public Vector3 relativeVelocity { get { return m_RelativeVelocity; } }
        // The other side's rigid body; null when it is static.
        public Rigidbody rigidbody { get { return m_Rigidbody; } }
        public Collider collider { get { return m_Collider; } }
        // Each contact names this side's collider first; the normals point as this side sees them.
        public ContactPoint[] contacts { get { return m_Contacts; } }
    }
}
