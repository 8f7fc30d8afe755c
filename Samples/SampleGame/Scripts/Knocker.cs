using ZorvaEngine;

// The wrecking ball: a bouncy sphere with a trail, thrown at the stack of crates.
public class Knocker : MonoBehaviour
{
    public Vector3 push = new Vector3(-6, 3.6f, 0);
    public Color color = new Color(0.9f, 0.2f, 0.2f, 1);

    void Awake()
    {
        // The shapes come from a primitive made for the purpose.
        GameObject sphere = GameObject.CreatePrimitive(PrimitiveType.Sphere);
        ((MeshFilter)gameObject.AddComponent("MeshFilter")).sharedMesh = ((MeshFilter)sphere.GetComponent(typeof(MeshFilter))).sharedMesh;
        Renderer look = (Renderer)gameObject.AddComponent("MeshRenderer");
        look.sharedMaterial = sphere.renderer.sharedMaterial;
        look.material.color = color;
        Object.DestroyImmediate(sphere);
        SphereCollider shape = (SphereCollider)gameObject.AddComponent("SphereCollider");
        PhysicMaterial bouncy = new PhysicMaterial("Bouncy");
        bouncy.bouncyness = 0.6f;
        bouncy.bounceCombine = (int)PhysicMaterialCombine.Maximum;
        shape.material = bouncy;
        Rigidbody body = (Rigidbody)gameObject.AddComponent("Rigidbody");
        body.mass = 3;
        TrailRenderer trail = (TrailRenderer)gameObject.AddComponent("TrailRenderer");
        trail.time = 0.6f;
        trail.startWidth = 0.3f;
        trail.endWidth = 0.02f;
        trail.material = new Material("Shader \"Sample Trail\" { SubShader { Tags { \"Queue\" = \"Transparent\" } " +
                                      "Cull Off ZWrite Off Lighting Off Blend SrcAlpha OneMinusSrcAlpha Pass { Color (1,0.85,0.3,0.6) } } }");
    }

    int m_Knocks;

    static float Dot(Vector3 a, Vector3 b)
    {
        return Mathf.Abs(a.x * b.x + a.y * b.y + a.z * b.z);
    }

    // A knock from the ball's sound as it hits something hard enough.
    void OnCollisionEnter(Collision collision)
    {
        // How hard it hits, not how fast it slides along.
        ContactPoint[] contacts = collision.contacts;
        float speed = contacts.Length > 0 ? Dot(collision.relativeVelocity, contacts[0].normal) : 0;
        if (speed < 1.5f || audio == null || audio.clip == null)
            return;
        audio.PlayOneShot(audio.clip, Mathf.Min(1, speed / 6));
        if (++m_Knocks <= 3)
            Debug.Log("Knocker: knock at " + speed.ToString("0.0"));
    }

    // Rolls the ball at the stack; a networked game waits for its second player first.
    public void Launch()
    {
        rigidbody.velocity = push;
        Debug.Log("Knocker: launched");
    }
}
