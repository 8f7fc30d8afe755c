using System.Globalization;
using ZorvaEngine;

// Builds a small physics world from primitives and checks, frame by frame, that it behaves
// as a game expects; every finding is one log line, "PhysicsGame: done" the last.
public class PhysicsGame : MonoBehaviour
{
    GameObject ball;
    GameObject target;
    int frames;
    bool pushed;
    bool done;

    static string F(float v)
    {
        return v.ToString("F2", CultureInfo.InvariantCulture);
    }

    void Start()
    {
        // One fixed step per frame, however fast the machine: the findings do not depend on it.
        Time.captureFramerate = 50;
        GameObject ground = GameObject.CreatePrimitive(PrimitiveType.Cube);
        ground.name = "Ground";
        ground.transform.position = new Vector3(0, -0.5F, 0);
        ground.transform.localScale = new Vector3(40, 1, 40);

        ball = GameObject.CreatePrimitive(PrimitiveType.Sphere);
        ball.name = "Ball";
        ball.transform.position = new Vector3(-4, 3, 5);
        Rigidbody body = ball.AddComponent("Rigidbody") as Rigidbody;
        body.mass = 2.0F;
        Debug.Log("PhysicsGame: ball body " + (ball.rigidbody == body) + " mass " + F(body.mass) + " collider " +
                  (ball.collider is SphereCollider) + " attached " + (ball.collider.attachedRigidbody == body));

        // The mouse target: a box in front of the camera, clear of the ball's way.
        target = GameObject.Find("Target");
        BoxCollider box = target.collider as BoxCollider;
        box.size = new Vector3(1, 1, 1);
        box.center = Vector3.zero;

        RaycastHit hit;
        Debug.Log("PhysicsGame: zero ray " + Physics.Raycast(Vector3.zero, Vector3.zero, out hit) + " " + (hit.collider == null));
    }

    void FixedUpdate()
    {
        // Once the ball has landed: a push along +x.
        if (!pushed && ball.transform.position.y < 0.6F)
        {
            pushed = true;
            Debug.Log("PhysicsGame: landed at " + F(ball.transform.position.y) + " after falling");
            ball.rigidbody.AddForce(new Vector3(20, 0, 0), ForceMode.Impulse);
        }
    }

    void Update()
    {
        frames++;
        if (done || frames < 150)
            return;
        done = true;
        Vector3 p = ball.transform.position;
        Debug.Log("PhysicsGame: rolling " + (p.x > -3.0F) + " on the ground " + (Mathf.Abs(p.y - 0.5F) < 0.05F) + " at " + F(p.x) + " " + F(p.y) + " " + F(p.z) + " sleeping " + ball.rigidbody.IsSleeping() + " v " + F(ball.rigidbody.velocity.y));

        // From the camera through the target's centre, and to the ball past the target's side.
        Camera camera = GetCamera();
        Vector3 eye = camera.transform.position;
        RaycastHit hit;
        bool seen = Physics.Raycast(eye, target.transform.position - eye, out hit);
        Debug.Log("PhysicsGame: camera sees " + (seen ? hit.collider.gameObject.name : "nothing") + " at " + F(hit.distance));
        Ray ray = camera.ViewportPointToRay(new Vector3(0.5F, 0.5F, 0));
        seen = Physics.Raycast(ray, out hit, 100.0F);
        Debug.Log("PhysicsGame: viewport centre " + (seen ? hit.collider.gameObject.name : "nothing"));
        RaycastHit[] all = Physics.RaycastAll(new Vector3(p.x, 10, p.z), new Vector3(0, -1, 0));
        Debug.Log("PhysicsGame: straight down over the ball " + all.Length + " hits; ball below " +
                  Physics.CheckSphere(p, 0.1F));
        Debug.Log("PhysicsGame: done");
    }

    static Camera GetCamera()
    {
        Camera[] cameras = Camera.allCameras;
        return cameras.Length > 0 ? cameras[0] : null;
    }
}
