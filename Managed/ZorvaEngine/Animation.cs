using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    // How a state's time continues outside the clip's key range.
    public enum WrapMode
    {
        Default = 0,
        Once = 1,
        Loop = 2,
        PingPong = 4,
        ClampForever = 8
    }

    // Which other states a play stops or fades out: those of the target's layer, or all.
    public enum PlayMode
    {
        StopSameLayer = 0,
        StopAll = 4
    }

    // When a queued play starts: once the others completed, or at once.
    public enum QueueMode
    {
        CompleteOthers = 0,
        PlayNow = 2
    }

    public enum AnimationBlendMode
    {
        Blend = 0,
        Additive = 1
    }

    public partial class Animation : IEnumerable
    {
        const float DefaultFadeLength = 0.3F;

        public bool Play()
        {
            return PlayDefaultAnimation((int)PlayMode.StopSameLayer);
        }

        public bool Play(PlayMode mode)
        {
            return PlayDefaultAnimation((int)mode);
        }

        public bool Play(string animation)
        {
            return Play(animation, (int)PlayMode.StopSameLayer);
        }

        public bool Play(string animation, PlayMode mode)
        {
            return Play(animation, (int)mode);
        }

        public void CrossFade(string animation)
        {
            CrossFade(animation, DefaultFadeLength, (int)PlayMode.StopSameLayer);
        }

        public void CrossFade(string animation, float fadeLength)
        {
            CrossFade(animation, fadeLength, (int)PlayMode.StopSameLayer);
        }

        public void CrossFade(string animation, float fadeLength, PlayMode mode)
        {
            CrossFade(animation, fadeLength, (int)mode);
        }

        public void Blend(string animation)
        {
            Blend(animation, 1.0F, DefaultFadeLength);
        }

        public void Blend(string animation, float targetWeight)
        {
            Blend(animation, targetWeight, DefaultFadeLength);
        }

        public AnimationState CrossFadeQueued(string animation)
        {
            return CrossFadeQueued(animation, DefaultFadeLength, (int)QueueMode.CompleteOthers, (int)PlayMode.StopSameLayer);
        }

        public AnimationState CrossFadeQueued(string animation, float fadeLength)
        {
            return CrossFadeQueued(animation, fadeLength, (int)QueueMode.CompleteOthers, (int)PlayMode.StopSameLayer);
        }

        public AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue)
        {
            return CrossFadeQueued(animation, fadeLength, (int)queue, (int)PlayMode.StopSameLayer);
        }

        public AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue, PlayMode mode)
        {
            return CrossFadeQueued(animation, fadeLength, (int)queue, (int)mode);
        }

        public AnimationState PlayQueued(string animation)
        {
            return PlayQueued(animation, (int)QueueMode.CompleteOthers, (int)PlayMode.StopSameLayer);
        }

        public AnimationState PlayQueued(string animation, QueueMode queue)
        {
            return PlayQueued(animation, (int)queue, (int)PlayMode.StopSameLayer);
        }

        public AnimationState PlayQueued(string animation, QueueMode queue, PlayMode mode)
        {
            return PlayQueued(animation, (int)queue, (int)mode);
        }

        public void Stop(string name)
        {
            Internal_StopByName(name);
        }

        public void Rewind(string name)
        {
            Internal_RewindByName(name);
        }

        public void AddClip(AnimationClip clip, string newName)
        {
            AddClip(clip, newName, int.MinValue, int.MaxValue, false);
        }

        public void AddClip(AnimationClip clip, string newName, int firstFrame, int lastFrame)
        {
            AddClip(clip, newName, firstFrame, lastFrame, false);
        }

        public void RemoveClip(string clipName)
        {
            RemoveClip2(clipName);
        }

        public AnimationState this[string name]
        {
            get { return GetState(name); }
        }

        // Every state, in the animation's current order.
        public IEnumerator GetEnumerator()
        {
            return new Enumerator(this);
        }

        sealed class Enumerator : IEnumerator
        {
            readonly Animation owner;
            int index = -1;

            internal Enumerator(Animation animation)
            {
                owner = animation;
            }

            public object Current
            {
                get { return owner.GetStateAtIndex(index); }
            }

            public bool MoveNext()
            {
                index++;
                return index < owner.GetStateCount();
            }

            public void Reset()
            {
                index = -1;
            }
        }
    }

    // One key of a float curve: its time, value and the slopes arriving and leaving.
    [StructLayout(LayoutKind.Sequential)]
    public struct Keyframe
    {
        float m_Time;
        float m_Value;
        float m_InTangent;
        float m_OutTangent;

        public Keyframe(float time, float value)
        {
            m_Time = time;
            m_Value = value;
            m_InTangent = 0;
            m_OutTangent = 0;
        }

        public Keyframe(float time, float value, float inTangent, float outTangent)
        {
            m_Time = time;
            m_Value = value;
            m_InTangent = inTangent;
            m_OutTangent = outTangent;
        }

        public float time { get { return m_Time; } set { m_Time = value; } }
        public float value { get { return m_Value; } set { m_Value = value; } }
        public float inTangent { get { return m_InTangent; } set { m_InTangent = value; } }
        public float outTangent { get { return m_OutTangent; } set { m_OutTangent = value; } }
    }

    // A float curve owned by the script that made it; the engine copies it where it keeps one.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationCurve
    {
        IntPtr m_Ptr;

        public AnimationCurve(params Keyframe[] keys) : this()
        {
            SetKeys(keys);
        }

        ~AnimationCurve()
        {
            Cleanup();
        }

        public Keyframe[] keys
        {
            get { return GetKeys(); }
            set { SetKeys(value); }
        }

        public Keyframe this[int index]
        {
            get { return GetKey(index); }
        }
    }
}
