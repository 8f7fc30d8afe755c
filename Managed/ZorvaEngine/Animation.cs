using System;
using System.Collections;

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
}
