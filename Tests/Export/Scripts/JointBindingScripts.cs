using System;
using System.Globalization;
using System.Reflection;
using ZorvaEngine;

// Probes of the joint and constant-force calls as game scripts make them. Each returns what
// the script reads back; the test reads what reached the engine and the physics kit.
public static class JointProbe
{
    static string F(float f)
    {
        return f.ToString("0.000", CultureInfo.InvariantCulture);
    }

    static string V(Vector3 v)
    {
        return F(v.x) + "," + F(v.y) + "," + F(v.z);
    }

    // The common joint properties: a body to connect and none again, frames and break limits.
    public static string JointBase(Joint joint, Rigidbody other)
    {
        joint.connectedBody = other;
        bool connected = joint.connectedBody == other;
        joint.anchor = new Vector3(0F, 0.5F, 0F);
        joint.axis = new Vector3(0F, 0F, 2F);
        joint.breakForce = Single.PositiveInfinity;
        joint.breakTorque = 250F;
        string result = connected + " " + V(joint.anchor) + " " + V(joint.axis) + " " +
                        Single.IsPositiveInfinity(joint.breakForce) + " " + F(joint.breakTorque);
        joint.connectedBody = null;
        return result + " | " + (joint.connectedBody == null);
    }

    // Limits given the other way round read back as set; the motor's free spin survives.
    public static string HingeSettings(HingeJoint hinge)
    {
        JointLimits limits = new JointLimits();
        limits.min = 30F;
        limits.max = -30F;
        limits.minBounce = 0.1F;
        limits.maxBounce = 0.2F;
        limits.maxHardness = 0.5F;
        hinge.limits = limits;
        JointMotor motor = new JointMotor();
        motor.targetVelocity = 90F;
        motor.force = 5F;
        motor.freeSpin = true;
        hinge.motor = motor;
        JointSpring spring = new JointSpring();
        spring.spring = 3F;
        spring.damper = 0.5F;
        spring.targetPosition = 45F;
        hinge.spring = spring;
        hinge.useMotor = true;
        hinge.useLimits = true;
        hinge.useSpring = false;
        JointLimits l = hinge.limits;
        JointMotor m = hinge.motor;
        JointSpring s = hinge.spring;
        return F(l.min) + " " + F(l.max) + " " + F(l.maxBounce) + " " + F(l.maxHardness) + " | " +
               F(m.targetVelocity) + " " + F(m.force) + " " + m.freeSpin + " | " + F(s.targetPosition) + " | " +
               hinge.useMotor + " " + hinge.useLimits + " " + hinge.useSpring;
    }

    public static string HingeMotion(HingeJoint hinge)
    {
        return F(hinge.angle) + " " + F(hinge.velocity);
    }

    // A motor whose free-spin word is set directly: only its low half counts.
    public static string FreeSpinWord(HingeJoint hinge, int word)
    {
        object boxed = new JointMotor();
        typeof(JointMotor).GetField("m_FreeSpin", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(boxed, word);
        hinge.motor = (JointMotor)boxed;
        return hinge.motor.freeSpin.ToString();
    }

    public static string SpringSettings(SpringJoint joint)
    {
        joint.spring = 7F;
        joint.damper = 0.5F;
        joint.minDistance = 1F;
        joint.maxDistance = 0.25F;
        return F(joint.spring) + " " + F(joint.damper) + " " + F(joint.minDistance) + " " + F(joint.maxDistance);
    }

    public static string CharacterSettings(CharacterJoint joint)
    {
        joint.swingAxis = new Vector3(0F, 0F, 1F);
        SoftJointLimit low = new SoftJointLimit();
        low.limit = 30F;
        low.bouncyness = 0.25F;
        joint.lowTwistLimit = low;
        SoftJointLimit high = new SoftJointLimit();
        high.limit = -30F;
        high.spring = 2F;
        joint.highTwistLimit = high;
        SoftJointLimit swing = new SoftJointLimit();
        swing.limit = 45F;
        joint.swing1Limit = swing;
        joint.swing2Limit = swing;
        JointDrive drive = new JointDrive();
        drive.mode = JointDriveMode.Position;
        drive.positionSpring = 10F;
        drive.maximumForce = 20F;
        joint.rotationDrive = drive;
        joint.targetAngularVelocity = new Vector3(1F, 0F, 0F);
        joint.targetRotation = new Quaternion(0F, 0F, 0F, 0F);
        Quaternion q = joint.targetRotation;
        return V(joint.swingAxis) + " " + F(joint.lowTwistLimit.limit) + " " + F(joint.highTwistLimit.spring) + " " +
               F(joint.swing2Limit.limit) + " " + joint.rotationDrive.mode + " " + V(joint.targetAngularVelocity) +
               " | " + F(q.x) + "," + F(q.w);
    }

    public static string ConfigurableSettings(ConfigurableJoint joint)
    {
        joint.xMotion = (int)ConfigurableJointMotion.Locked;
        joint.angularYMotion = (int)ConfigurableJointMotion.Limited;
        SoftJointLimit limit = new SoftJointLimit();
        limit.limit = 20F;
        joint.angularYLimit = limit;
        joint.linearLimit = limit;
        JointDrive drive = new JointDrive();
        drive.mode = JointDriveMode.Velocity;
        drive.maximumForce = 3F;
        joint.yDrive = drive;
        joint.slerpDrive = drive;
        joint.rotationDriveMode = (int)RotationDriveMode.Slerp;
        joint.projectionMode = (int)JointProjectionMode.PositionOnly;
        joint.projectionDistance = 0.5F;
        joint.projectionAngle = 10F;
        joint.targetPosition = new Vector3(1F, 2F, 3F);
        joint.targetVelocity = new Vector3(0F, 1F, 0F);
        joint.targetRotation = new Quaternion(0F, 0F, 0F, 2F);
        joint.targetAngularVelocity = new Vector3(0F, 0F, 1F);
        bool local = joint.configuredInWorldSpace;
        joint.configuredInWorldSpace = true;
        return local + " " + joint.configuredInWorldSpace + " " + joint.xMotion + " " + joint.angularYMotion + " " +
               F(joint.angularYLimit.limit) + " " + joint.yDrive.mode + " " + joint.rotationDriveMode + " " +
               joint.projectionMode + " " + F(joint.projectionDistance) + " " + F(joint.projectionAngle) + " " +
               V(joint.targetPosition) + " " + F(joint.targetRotation.w);
    }

    public static string ConstantForceSettings(ConstantForce push)
    {
        push.force = new Vector3(0F, 10F, 0F);
        push.relativeForce = new Vector3(1F, 0F, 0F);
        push.torque = new Vector3(0F, 0F, 2F);
        push.relativeTorque = new Vector3(0F, 3F, 0F);
        return V(push.force) + " " + V(push.relativeForce) + " " + V(push.torque) + " " + V(push.relativeTorque) +
               " | " + (push.gameObject.constantForce == push) + " " + (push.gameObject.hingeJoint == null);
    }

    // Calls on a joint that is gone raise NullReferenceException.
    public static string DeadJoint(HingeJoint hinge)
    {
        string result = "";
        try
        {
            hinge.axis = Vector3.zero;
            result += "set ";
        }
        catch (NullReferenceException)
        {
            result += "null ";
        }
        try
        {
            result += F(hinge.angle);
        }
        catch (NullReferenceException)
        {
            result += "null";
        }
        return result;
    }
}
