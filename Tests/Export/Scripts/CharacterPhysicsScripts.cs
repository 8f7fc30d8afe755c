using System;
using System.Reflection;
using ZorvaEngine;

// Records every hit its character controller reports, as the controller's script hears it;
// on request asks for a push or destroys what it touched.
public class HitListener : MonoBehaviour
{
    public static string log = "";
    public static bool push;
    public static bool destroyTouched;

    void OnControllerColliderHit(ControllerColliderHit hit)
    {
        log += hit.collider.gameObject.name + " by " + hit.controller.gameObject.name
            + " own " + (hit.controller == GetComponent(typeof(CharacterController)))
            + " up " + (hit.normal.y > 0.5F) + " len " + hit.moveLength.ToString("0.00") + "; ";
        if (push)
            typeof(ControllerColliderHit).GetField("m_Push", BindingFlags.NonPublic | BindingFlags.Instance)
                .SetValue(hit, (short)1);
        if (destroyTouched)
            ZorvaEngine.Object.DestroyImmediate(hit.collider.gameObject);
    }
}

// The calls of the character controller and the wheel collider as game scripts make them;
// each probe answers with what it saw.
public static class CharacterProbe
{
    static CharacterController Walker()
    {
        GameObject go = GameObject.Find("Walker");
        return go != null ? (CharacterController)go.GetComponent(typeof(CharacterController)) : null;
    }

    static WheelCollider Wheel(string name)
    {
        return (WheelCollider)GameObject.Find(name).GetComponent(typeof(WheelCollider));
    }

    static string V(Vector3 v)
    {
        return v.x.ToString("0.##") + "," + v.y.ToString("0.##") + "," + v.z.ToString("0.##");
    }

    public static string Clear()
    {
        HitListener.log = "";
        HitListener.push = false;
        HitListener.destroyTouched = false;
        return "";
    }

    public static string SetPush()
    {
        HitListener.push = true;
        return "";
    }

    public static string SetDestroy()
    {
        HitListener.destroyTouched = true;
        return "";
    }

    public static string Settings()
    {
        CharacterController c = Walker();
        c.radius = 0.4F;
        c.height = 1.8F;
        c.slopeLimit = 50F;
        c.stepOffset = 0.2F;
        c.detectCollisions = false;
        string s = c.radius + " " + c.height + " " + c.slopeLimit + " " + c.stepOffset + " " + c.detectCollisions;
        c.detectCollisions = true;
        c.center = new Vector3(0F, 1F, 0F);
        return s + " " + V(c.center) + " " + c.detectCollisions;
    }

    // One move towards the crate: the hits have all arrived when Move returns.
    public static string MoveOnce()
    {
        CharacterController c = Walker();
        int flags = c.Move(new Vector3(1F, -0.1F, 0F));
        return HitListener.log + "| flags " + flags + " grounded " + c.isGrounded + " same " + (c.collisionFlags == flags);
    }

    public static string FreeMove()
    {
        CharacterController c = Walker();
        int flags = c.Move(new Vector3(1F, 0F, 0F));
        return flags + " " + V(c.velocity) + " " + c.isGrounded;
    }

    // Twice in the air: the second call's speed is ignored.
    public static string AirMoves()
    {
        CharacterController c = Walker();
        bool first = c.SimpleMove(new Vector3(2F, 0F, 0F));
        bool second = c.SimpleMove(new Vector3(-7F, 0F, 9F));
        return first + " " + second + " " + c.velocity.x.ToString("0.##") + " " + c.velocity.z.ToString("0.##");
    }

    public static string DeadController()
    {
        CharacterController c = Walker();
        ZorvaEngine.Object.DestroyImmediate(c);
        try
        {
            c.Move(Vector3.zero);
            return "no exception";
        }
        catch (NullReferenceException)
        {
            return "NullReferenceException";
        }
    }

    public static string WheelSettings()
    {
        WheelCollider w = Wheel("Wheel0");
        w.steerAngle = 90F;
        w.mass = 0F;
        string mass = w.mass.ToString("0.#####");
        JointSpring spring = new JointSpring();
        spring.spring = 20000F;
        spring.damper = 1500F;
        spring.targetPosition = 0.25F;
        w.suspensionSpring = spring;
        WheelFrictionCurve curve = new WheelFrictionCurve();
        curve.extremumSlip = 1F;
        curve.extremumValue = 20000F;
        curve.asymptoteSlip = 2F;
        curve.asymptoteValue = 10000F;
        curve.stiffness = 1F;
        w.forwardFriction = curve;
        WheelHit hit = new WheelHit();
        hit.force = -3F;
        bool grounded = w.GetGroundHit(out hit);
        JointSpring back = w.suspensionSpring;
        spring.targetPosition = 0F;
        w.suspensionSpring = spring;
        w.mass = 20F;
        return w.steerAngle + " " + mass + " " + back.damper + " " + back.targetPosition + " "
            + w.forwardFriction.extremumValue + " " + grounded + " " + w.isGrounded;
    }

    public static string Drive()
    {
        for (int i = 0; i < 4; i++)
            Wheel("Wheel" + i).motorTorque = 20F;
        return Wheel("Wheel0").motorTorque.ToString();
    }

    public static string Ground()
    {
        WheelCollider w = Wheel("Wheel0");
        WheelHit hit;
        bool grounded = w.GetGroundHit(out hit);
        return grounded + " " + (hit.collider != null ? hit.collider.gameObject.name : "none") + " up "
            + (hit.normal.y > 0.99F) + " rpm " + (w.rpm > 1F) + " load " + (hit.force > 100F);
    }
}
