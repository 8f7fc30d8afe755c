using ZorvaEngine;

// The arena's moving parts: a stack of crates for the wrecking ball to knock over, a door on
// a hinge that a motor swings to and fro, a character walking with the arrow keys, a fountain
// of sparks, and an overlay drawn with the immediate GUI (a day and night button and the
// frame counter). Everything moves in steps per frame, so frame N looks the same every run.
public class Playground : MonoBehaviour
{
    const float kCrate = 0.6f;
    const float kWalkSpeed = 3;

    CharacterController m_Walker;
    HingeJoint m_Hinge;
    ParticleEmitter m_Sparks;
    int m_Frames;
    uint m_Noise = 12345;

    void Start()
    {
        GameObject.Find("Hills").renderer.material.color = new Color(0.45f, 0.65f, 0.35f, 1);
        BuildStack();
        BuildDoor();
        BuildWalker();
        BuildFountain();
        // A networked game's server rolls the ball when its second player has joined.
        if (NetLink.Role() == "")
            GameObject.Find("Wrecking Ball").SendMessage("Launch");
    }

    // Three crates, two on them, one on top: they rest until the ball arrives.
    void BuildStack()
    {
        int row = 0;
        for (int count = 3; count > 0; count--, row++)
            for (int i = 0; i < count; i++)
            {
                GameObject crate = GameObject.CreatePrimitive(PrimitiveType.Cube);
                crate.name = "Stacked Crate " + row + "." + i;
                crate.transform.localScale = new Vector3(kCrate, kCrate, kCrate);
                float x = -2.2f + (i - (count - 1) * 0.5f) * (kCrate + 0.01f);
                crate.transform.position = new Vector3(x, kCrate * (row + 0.5f), 2.0f);
                crate.renderer.material.color = new Color(0.95f, 0.7f - 0.15f * row, 0.35f, 1);
                Rigidbody body = (Rigidbody)crate.AddComponent("Rigidbody");
                body.mass = 0.6f;
            }
    }

    // A tall thin board hinged on its left edge; the motor turns it one way, then the other.
    void BuildDoor()
    {
        GameObject post = GameObject.CreatePrimitive(PrimitiveType.Cylinder);
        post.name = "Door Post";
        post.transform.position = new Vector3(1.6f, 0.8f, 1.2f);
        post.transform.localScale = new Vector3(0.12f, 0.8f, 0.12f);
        post.renderer.material.color = new Color(0.3f, 0.25f, 0.2f, 1);

        GameObject door = GameObject.CreatePrimitive(PrimitiveType.Cube);
        door.name = "Door";
        door.transform.position = new Vector3(2.25f, 0.8f, 1.2f);
        door.transform.localScale = new Vector3(1.2f, 1.5f, 0.08f);
        door.renderer.material.color = new Color(0.55f, 0.2f, 0.15f, 1);
        Rigidbody body = (Rigidbody)door.AddComponent("Rigidbody");
        body.useGravity = false;
        m_Hinge = (HingeJoint)door.AddComponent("HingeJoint");
        // In the door's own units: its left edge, turning about the vertical.
        m_Hinge.anchor = new Vector3(-0.5f, 0, 0);
        m_Hinge.axis = new Vector3(0, 1, 0);
        JointLimits limits = new JointLimits();
        limits.min = -70;
        limits.max = 70;
        m_Hinge.limits = limits;
        m_Hinge.useLimits = true;
        SwingDoor(1);
    }

    void SwingDoor(float direction)
    {
        JointMotor motor = new JointMotor();
        motor.targetVelocity = 90 * direction;
        motor.force = 50;
        m_Hinge.motor = motor;
        m_Hinge.useMotor = true;
    }

    // A green capsule with a character controller instead of its own collider.
    void BuildWalker()
    {
        GameObject walker = GameObject.CreatePrimitive(PrimitiveType.Capsule);
        walker.name = "Walker";
        walker.transform.position = new Vector3(-0.7f, 0.62f, -2.4f);
        walker.transform.localScale = new Vector3(0.6f, 0.6f, 0.6f);
        walker.renderer.material.color = new Color(0.25f, 0.75f, 0.3f, 1);
        Object.DestroyImmediate(walker.collider, false);
        m_Walker = (CharacterController)walker.AddComponent("CharacterController");
    }

    // Sparks thrown up from a spot on the floor, placed by this script rather than by the
    // emitter's own random shape so that every run throws the same ones.
    void BuildFountain()
    {
        GameObject fountain = new GameObject("Fountain");
        fountain.transform.position = new Vector3(-0.9f, 0.05f, 0.3f);
        m_Sparks = (ParticleEmitter)fountain.AddComponent("EllipsoidParticleEmitter");
        m_Sparks.emit = false;
        m_Sparks.useWorldSpace = true;
        ParticleAnimator animator = (ParticleAnimator)fountain.AddComponent("ParticleAnimator");
        animator.doesAnimateColor = false;
        animator.force = new Vector3(0, -4, 0);
        ParticleRenderer drawer = (ParticleRenderer)fountain.AddComponent("ParticleRenderer");
        drawer.material = new Material("Shader \"Sample Sparks\" { SubShader { Tags { \"Queue\" = \"Transparent\" } " +
                                       "Cull Off ZWrite Off Lighting Off Blend SrcAlpha OneMinusSrcAlpha BindChannels { Bind \"vertex\", vertex " +
                                       "Bind \"color\", color } Pass { } } }");
    }

    // A small repeatable noise in [0, 1).
    float Noise()
    {
        m_Noise = m_Noise * 1664525u + 1013904223u;
        return (m_Noise >> 8) / 16777216.0f;
    }

    void Update()
    {
        m_Frames++;
        if (m_Frames % 80 == 40)
            SwingDoor(m_Frames % 160 == 40 ? -1 : 1);

        Vector3 walk = Vector3.zero;
        if (Input.GetKey("left"))
            walk.x -= 1;
        if (Input.GetKey("right"))
            walk.x += 1;
        if (Input.GetKey("up"))
            walk.z += 1;
        if (Input.GetKey("down"))
            walk.z -= 1;
        m_Walker.SimpleMove(walk * kWalkSpeed);

        Vector3 spout = m_Sparks.transform.position;
        for (int i = 0; i < 3; i++)
        {
            Vector3 velocity = new Vector3(Noise() - 0.5f, 3.5f + Noise(), Noise() - 0.5f);
            Color color = new Color(1, 0.55f + 0.4f * Noise(), 0.15f, 1);
            m_Sparks.Emit(spout, velocity, 0.12f, 0.9f, color);
        }
    }

    // In the bottom right corner, clear of the help line and the sky at the top.
    void OnGUI()
    {
        float left = Screen.width - 130, top = Screen.height - 66;
        GUI.Box(new Rect(left, top, 120, 58), "Arena");
        if (GUI.Button(new Rect(left + 8, top + 18, 104, 18), "Day / night"))
            GameObject.Find("Stage").SendMessage("ToggleNight");
        GUI.Label(new Rect(left + 8, top + 38, 104, 18), "Frame " + Time.frameCount);
    }
}
