using System;
using System.Globalization;
using System.Reflection;
using ZorvaEngine;
using Object = ZorvaEngine.Object;

// A script whose fields animation curves bind to: only top-level float fields (and bools the
// engine stores as such) are animatable.
public class Wobble : MonoBehaviour
{
    public float amount;
    public float other;
    public int count;
    public string label = "";
    public Inner inner = new Inner();

    [Serializable]
    public class Inner
    {
        public float depth;
    }

    public string Describe()
    {
        return F(amount) + " " + F(other) + " " + F(inner.depth);
    }

    static string F(float v)
    {
        return v.ToString("F3", CultureInfo.InvariantCulture);
    }
}

// A script that hears of every change of its animated field (OnValidate) and destroys its
// victim then: script code run from inside the animation update.
public class Saboteur : MonoBehaviour
{
    public float amount;
    static GameObject victim;

    public static void Target(GameObject target)
    {
        victim = target;
    }

    void OnValidate()
    {
        if (victim != null)
        {
            GameObject doomed = victim;
            victim = null;
            Object.DestroyImmediate(doomed);
        }
    }
}

// Script-side probes of the animation calls, made the way game scripts make them; each
// returns what it saw, exceptions as "<type>: <message>".
public static class AnimationProbe
{
    static string Try(Func<object> call)
    {
        try
        {
            object result = call();
            return result == null ? "null" : result.ToString();
        }
        catch (TargetInvocationException e)
        {
            return e.InnerException.GetType().Name + ": " + e.InnerException.Message;
        }
        catch (Exception e)
        {
            return e.GetType().Name + ": " + e.Message;
        }
    }

    static string F(float v)
    {
        return v.ToString("F3", CultureInfo.InvariantCulture);
    }

    static Animation MakeAnimation(AnimationClip clip)
    {
        Animation animation = (Animation)new GameObject("Dancer").AddComponent("Animation");
        animation.AddClip(clip, "dance");
        animation.AddClip(clip, "spin");
        return animation;
    }

    // States by name and index, the enumeration and an index out of range.
    public static string StatesByNameAndIndex(AnimationClip clip)
    {
        Animation animation = MakeAnimation(clip);
        string names = "";
        foreach (AnimationState state in animation)
            names += state.name + ",";
        AnimationState dance = animation["dance"];
        dance.layer = 2;
        dance.wrapMode = (int)WrapMode.PingPong;
        dance.normalizedSpeed = 0.5F;
        return names + " | " + animation.GetClipCount() + " " + (animation["none"] == null) + " " +
               dance.layer + " " + dance.wrapMode + " " + F(dance.speed) + " " + F(dance.length) + " " +
               (dance.clip == clip) + " | " +
               Try(() => typeof(Animation)
                             .GetMethod("GetStateAtIndex", BindingFlags.NonPublic | BindingFlags.Instance)
                             .Invoke(animation, new object[] {2}));
    }

    // Play, queued plays and the playing flags as scripts see them.
    public static string PlayAndQueue(AnimationClip clip)
    {
        Animation animation = MakeAnimation(clip);
        bool played = animation.Play("dance");
        AnimationState queued = animation.PlayQueued("spin", QueueMode.CompleteOthers);
        AnimationState unknown = animation.PlayQueued("fly");
        string playing = animation.isPlaying + " " + animation.IsPlaying("dance") + " " + animation.IsPlaying("spin");
        animation.Stop("dance");
        return played + " " + queued.name + " " + queued.enabled + " " + (unknown == null) + " | " + playing + " " +
               animation.IsPlaying("dance");
    }

    // The state a script keeps outlives its destroyed animation: it answers with its own
    // fields (no name, no clip), so using the clip it no longer has raises cleanly, as does
    // the destroyed animation itself.
    public static string StateOutlivesItsAnimation(AnimationClip clip)
    {
        Animation animation = MakeAnimation(clip);
        AnimationState state = animation["dance"];
        state.time = 0.25F;
        state.speed = 2.0F;
        string before = state.name + " " + F(state.length);
        Object.DestroyImmediate(animation);
        return before + " | " + (state.name == "") + " " + (state.clip == null) + " " + F(state.time) + " " +
               F(state.speed) + " | " + Try(() => state.clip.name) + " | " + Try(() => animation.Play("dance")) +
               " | " + Try(() => { state.AddMixingTransform(null, true); return "added"; });
    }

    // Curves made by scripts: keys added and read back, a key out of range, evaluation.
    public static string CurvesFromScripts()
    {
        AnimationCurve curve = new AnimationCurve(new Keyframe(0, 0), new Keyframe(2, 4));
        int inserted = curve.AddKey(1, 1);
        int same = curve.AddKey(1, 5);
        Keyframe middle = curve[1];
        Keyframe[] keys = curve.keys;
        return curve.length + " " + inserted + " " + same + " " + F(middle.value) + " " + F(middle.inTangent) + " " +
               keys.Length + " " + F(keys[2].time) + " " + F(curve.Evaluate(2)) + " | " + Try(() => curve[-1]) +
               " | " + Try(() => curve[3]);
    }

    // A clip made in a script moves an object along x; adding it under its own name adds no copy.
    public static string ClipFromScript(GameObject mover)
    {
        AnimationClip clip = new AnimationClip();
        clip.name = "slide";
        clip.SetCurve("", typeof(Transform), "m_LocalPosition.x",
                      new AnimationCurve(new Keyframe(0, 0, 1, 1), new Keyframe(2, 2, 1, 1)));
        string length = F(clip.length) + " " + F(clip.frameRate);
        Animation animation = (Animation)mover.AddComponent("Animation");
        animation.AddClip(clip, "slide");
        animation.wrapMode = (int)WrapMode.Loop;
        bool same = animation["slide"].clip == clip;
        animation.Play("slide");
        string refused = Try(() => { clip.SetCurve("", null, "m_LocalPosition.x", null); return "set"; });
        return length + " " + same + " " + animation.GetClipCount() + " | " + refused;
    }

    // SampleAnimation writes a clip's pose at a time; SendAction plays the animation of the
    // action's name after the scripts heard it.
    public static string SampleAndSendAction()
    {
        GameObject target = new GameObject("Target");
        AnimationClip clip = new AnimationClip();
        clip.name = "jump";
        clip.SetCurve("", typeof(Transform), "m_LocalPosition.y",
                      new AnimationCurve(new Keyframe(0, 0, 2, 2), new Keyframe(1, 2, 2, 2)));
        target.SampleAnimation(clip, 0.25F);
        string sampled = F(target.transform.localPosition.y);
        target.SampleAnimation(clip, 5.0F); // clamped: wrap mode Once
        sampled += " " + F(target.transform.localPosition.y);
        Animation animation = (Animation)target.AddComponent("Animation");
        animation.AddClip(clip, "jump");
        target.SendAction("jump", null);
        return sampled + " | " + animation.IsPlaying("jump") + " | " + Try(() => { target.SampleAnimation(null, 0); return "sampled"; });
    }
}
