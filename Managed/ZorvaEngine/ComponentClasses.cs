// Component classes that scripts reach through the shortcut properties of GameObject and
// Component. Partial: each subsystem adds its members (and internal calls) to its class.
namespace ZorvaEngine
{
    public partial class Rigidbody : Component
    {
    }

    public partial class Light : Behaviour
    {
    }

    public partial class Animation : Behaviour
    {
    }

    public partial class ConstantForce : Behaviour
    {
    }

    public partial class Renderer : Component
    {
    }

    public partial class AudioSource : Behaviour
    {
        public void PlayOneShot(AudioClip clip)
        {
            PlayOneShot(clip, 1.0F);
        }
    }

    public sealed partial class AudioListener : Behaviour
    {
    }

    // The values of velocityUpdateMode on audio sources and listeners: when they send their
    // position and velocity. Auto becomes Fixed below a rigid body, else Dynamic, on the
    // next update.
    public enum AudioVelocityUpdateMode
    {
        Auto = 0,
        Fixed = 1,
        Dynamic = 2,
    }

    public partial class GUIElement : Behaviour
    {
    }

    public partial class GUIText : GUIElement
    {
    }

    public partial class GUITexture : GUIElement
    {
    }

    public partial class NetworkView : Behaviour
    {
    }

    public partial class Joint : Component
    {
    }

    public partial class HingeJoint : Joint
    {
    }

    public partial class ParticleEmitter : Component
    {
        // Places count new particles as the emitter's shape does, from the emitter's current
        // position.
        public void Emit(int count) { Emit2(count); }
        public void Emit(Vector3 pos, Vector3 velocity, float size, float energy, Color color)
        {
            Emit3(pos, velocity, size, energy, color);
        }
    }

    public sealed partial class ParticleAnimator : Component
    {
    }
}
