using System.Runtime.InteropServices;

// The joints and the constant force: the component classes and the records their properties
// copy word for word to and from the engine (angles in degrees).
namespace ZorvaEngine
{
    public sealed partial class FixedJoint : Joint
    {
    }

    public sealed partial class SpringJoint : Joint
    {
    }

    public sealed partial class CharacterJoint : Joint
    {
    }

    public sealed partial class ConfigurableJoint : Joint
    {
    }

    // The spring of a hinge (towards targetPosition, degrees) or of a wheel's suspension.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointSpring
    {
        public float spring;
        public float damper;
        public float targetPosition;
    }

    // A hinge's motor: the velocity it drives towards (degrees per second) with at most force.
    // A free-spinning motor never brakes a hinge that turns faster than its target.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointMotor
    {
        public float targetVelocity;
        public float force;
        int m_FreeSpin;

        public bool freeSpin
        {
            get { return m_FreeSpin != 0; }
            set { m_FreeSpin = value ? 1 : 0; }
        }
    }

    // A hinge's angle limits in degrees with the bounce at each end; the hardness values live
    // only while the game runs.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointLimits
    {
        public float min;
        public float minBounce;
        public float minHardness;
        public float max;
        public float maxBounce;
        public float maxHardness;
    }

    // A limit with give: degrees for angles, metres for the linear limit.
    [StructLayout(LayoutKind.Sequential)]
    public struct SoftJointLimit
    {
        public float limit;
        public float bouncyness;
        public float spring;
        public float damper;
    }

    public enum JointDriveMode
    {
        None = 0,
        Position = 1,
        Velocity = 2,
        PositionAndVelocity = 3,
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct JointDrive
    {
        public JointDriveMode mode;
        public float positionSpring;
        public float positionDamper;
        public float maximumForce;
    }

    // The values of ConfigurableJoint's motion properties.
    public enum ConfigurableJointMotion
    {
        Locked = 0,
        Limited = 1,
        Free = 2,
    }

    // ConfigurableJoint.rotationDriveMode: the twist and swing drives, or the slerp drive.
    public enum RotationDriveMode
    {
        XYAndZ = 0,
        Slerp = 1,
    }

    public enum JointProjectionMode
    {
        None = 0,
        PositionOnly = 1,
        PositionAndRotation = 2,
    }
}
