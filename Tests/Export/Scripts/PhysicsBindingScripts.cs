using System;
using ZorvaEngine;
using Object = ZorvaEngine.Object;

// Probes of the physics calls (the helpers are BindingScripts.cs's).
public static partial class BindingProbe
{
    // The world's settings: the solver count is kept within 1..100, the sleep speeds survive
    // being stored squared, the penalty force is always 0.
    public static string PhysicsSettings()
    {
        string seen = "";
        foreach (int count in new int[] { 0, 500, -3, 7 })
        {
            Physics.solverIterationCount = count;
            seen += Physics.solverIterationCount + " ";
        }
        Physics.sleepVelocity = 0.3F;
        Physics.sleepAngularVelocity = 0.5F;
        Physics.penetrationPenaltyForce = 5.0F;
        Physics.bounceThreshold = 2.0F;
        Physics.gravity = new Vector3(0, -5, 0);
        return seen + "| " + F(Physics.sleepVelocity) + " " + F(Physics.sleepAngularVelocity) + " | " +
               F(Physics.penetrationPenaltyForce) + " | " + F(Physics.bounceThreshold) + " | " + F(Physics.gravity);
    }

    static string Hit(RaycastHit hit)
    {
        return (hit.collider == null ? "none" : hit.collider.gameObject.name) + " at " + F(hit.point) + " normal " +
               F(hit.normal) + " distance " + F(hit.distance);
    }

    // Two walls along +z from the origin: near (its face at z 4.5) and far (at z 9.5).
    public static string Rays(Collider near, Collider far)
    {
        Vector3 forward = new Vector3(0, 0, 1);
        RaycastHit hit;
        string seen = Physics.Raycast(Vector3.zero, Vector3.zero, out hit) + " " + (hit.collider == null) + " " +
                      Physics.RaycastAll(Vector3.zero, Vector3.zero).Length + " " + Physics.Raycast(Vector3.zero, Vector3.zero);
        seen += " | " + Physics.Raycast(Vector3.zero, forward * 7, out hit, float.PositiveInfinity) + " " + Hit(hit);
        seen += " | " + Physics.Raycast(new Ray(new Vector3(0, 0, 6), forward), out hit) + " " + Hit(hit);
        seen += " | " + Physics.Raycast(Vector3.zero, forward, 3.0F) + " " + Physics.Raycast(Vector3.zero, forward, out hit, 100.0F, 0) +
                " " + (hit.collider == null);
        RaycastHit[] all = Physics.RaycastAll(Vector3.zero, forward);
        RaycastHit[] again = Physics.RaycastAll(new Ray(Vector3.zero, forward), 100.0F);
        bool both = all.Length == 2 && (all[0].collider == near || all[1].collider == near) &&
                    (all[0].collider == far || all[1].collider == far);
        seen += " | all " + all.Length + " " + both + " " + !Object.ReferenceEquals(all, again);
        // A collider's own ray sees only that collider, and names the very object it was called on.
        seen += " | own " + far.Raycast(new Ray(Vector3.zero, forward), out hit, 100.0F) + " " + Hit(hit) + " " +
                Object.ReferenceEquals(hit.collider, far) + " " + near.Raycast(new Ray(Vector3.zero, new Vector3(0, 0, -1)), out hit, 100.0F);
        Collider[] overlapping = Physics.OverlapSphere(new Vector3(0, 0, 4.4F), 0.2F);
        seen += " | overlap " + overlapping.Length + " " + (overlapping.Length == 1 && overlapping[0] == near) + " " +
                Physics.CheckSphere(new Vector3(0, 0, 5), 0.1F) + " " + Physics.CheckSphere(new Vector3(0, 0, -5), 1.0F) + " " +
                Physics.CheckCapsule(new Vector3(0, 0, 6.2F), new Vector3(0, 0, 8.8F), 0.5F) + " " +
                Physics.CheckCapsule(new Vector3(0, 0, 6.2F), new Vector3(0, 0, 11), 0.5F);
        return seen;
    }

    // Reading material gives the collider its own copy, once; the shared material stays as it was.
    public static string Materials(Collider withShared, Collider withNone)
    {
        PhysicMaterial ice = new PhysicMaterial("Ice");
        ice.dynamicFriction = 0.05F;
        ice.bounceCombine = (int)PhysicMaterialCombine.Maximum;
        withShared.sharedMaterial = ice;
        PhysicMaterial own = withShared.material;
        string seen = own.name + " " + F(own.dynamicFriction) + " " + own.bounceCombine + " " + (withShared.material == own) +
                      " " + (withShared.sharedMaterial == own) + " " + ice.name + " | " + withNone.material.name;
        PhysicMaterial rubber = new PhysicMaterial();
        rubber.bouncyness = 0.8F;
        rubber.staticFriction2 = 0.25F;
        rubber.frictionDirection2 = new Vector3(0, 0.05F, 0);
        seen += " | '" + rubber.name + "' " + F(rubber.bouncyness) + " " + F(rubber.staticFriction2) + " " + F(rubber.frictionDirection2);
        withNone.sharedMaterial = rubber;
        Object.DestroyImmediate(rubber);
        seen += " | " + (withNone.sharedMaterial == null) + " " + Try(() => rubber.bouncyness);
        return seen;
    }

    // Settings of a body, refused values, and the calls on a body that is gone.
    public static string Body(Rigidbody body, Rigidbody dead)
    {
        body.mass = 2.0F;
        body.drag = 0.5F;
        body.interpolation = (int)RigidbodyInterpolation.Extrapolate;
        body.useGravity = false;
        body.velocity = new Vector3(1, 2, 3);
        body.velocity = new Vector3(float.NaN, 0, 0);
        body.angularVelocity = new Vector3(0, float.PositiveInfinity, 0);
        string seen = F(body.mass) + " " + F(body.drag) + " " + body.interpolation + " " + body.useGravity + " " +
                      F(body.velocity) + " " + F(body.angularVelocity) + " " + body.detectCollisions + " " + body.isKinematic;
        body.velocity = Vector3.zero;
        body.AddForce(0, 0, 10, ForceMode.VelocityChange);
        return seen + " | " + Try(() => dead.mass) + " | " + Try(() => { dead.AddForce(Vector3.up); return "pushed"; });
    }

    public static string BodyAfterStep(Rigidbody body)
    {
        return F(body.velocity) + " " + (body.position.z > 0.1F) + " " + (body.transform.position.z > 0.1F);
    }

    // Pairs: null colliders raise; layer pairs are symmetric and can be undone.
    public static string Pairs(Collider a)
    {
        string seen = Try(() => { Physics.IgnoreCollision(null, a); return "ignored"; }) + " | " +
                      Try(() => { Physics.IgnoreCollision(a, null, false); return "ignored"; });
        Physics.IgnoreLayerCollision(8, 9);
        seen += " | " + Physics.GetIgnoreLayerCollision(9, 8) + " " + Physics.GetIgnoreLayerCollision(8, 8);
        Physics.IgnoreLayerCollision(9, 8, false);
        return seen + " " + Physics.GetIgnoreLayerCollision(8, 9) + " " + Physics.GetIgnoreLayerCollision(40, 9);
    }

    // The texture coordinate under a ray straight down onto a mesh collider.
    public static string TexCoord(Collider ground, float x, float z)
    {
        RaycastHit hit;
        bool hitIt = Physics.Raycast(new Vector3(x, 5, z), new Vector3(0, -1, 0), out hit);
        Vector2 uv = hit.textureCoord;
        Vector2 uv2 = hit.textureCoord2;
        return hitIt + " " + (hit.collider == ground) + " " + hit.triangleIndex + " " + F(uv.x) + " " + F(uv.y) + " " +
               F(uv2.x) + " " + F(uv2.y);
    }
}
