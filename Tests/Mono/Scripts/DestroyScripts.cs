using System;
using System.Collections;
using ZorvaEngine;
using Object = ZorvaEngine.Object;

// Scripts that destroy what runs them: armed by a test, one callback of a Doomed behaviour
// (its constructor too) destroys the behaviour itself, its game object, its root or a sibling,
// once, at once or later, and may throw after it. The static calls make adds, clones,
// activations, messages and destructions the way a game's script makes them, and say what the
// script sees afterwards.
public static class Doom
{
    static string s_Callback = "";
    static string s_Target = "";
    static bool s_Throw;
    static bool s_Later;

    // "<callback> <target> [throw|later]"; target is self, gameObject, root, sibling, home (the
    // game object as Awake saw it, for callbacks that no longer see it) or none;
    // later destroys with Destroy instead of DestroyImmediate.
    public static void Arm(string spec)
    {
        string[] words = spec.Split(' ');
        s_Callback = words[0];
        s_Target = words.Length > 1 ? words[1] : "none";
        s_Throw = words.Length > 2 && words[2] == "throw";
        s_Later = words.Length > 2 && words[2] == "later";
    }

    public static void At(MonoBehaviour self, string callback)
    {
        if (callback != s_Callback)
            return;
        s_Callback = "";
        Journal.Add(callback);
        Object target = null;
        switch (s_Target)
        {
        case "self": target = self; break;
        case "gameObject": target = self.gameObject; break;
        case "root": target = self.transform.root.gameObject; break;
        case "sibling": target = self.GetComponent(typeof(DoomSibling)); break;
        case "home": target = ((Doomed)self).home; break;
        }
        if (target != null && s_Later)
            Object.Destroy(target);
        else if (target != null)
            Object.DestroyImmediate(target);
        if (s_Throw)
            throw new InvalidOperationException("thrown after " + callback);
    }

    // The same for an asset, which has its constructor only.
    public static void AtAsset(ScriptableObject self, string callback)
    {
        if (callback != s_Callback)
            return;
        s_Callback = "";
        Journal.Add(callback);
        if (s_Target == "self")
            Object.DestroyImmediate(self);
    }

    public static string MakeAsset()
    {
        ScriptableObject made = ScriptableObject.CreateInstance("DoomedAsset");
        string seen = made == null ? "null" : "made";
        if (made != null)
            Object.DestroyImmediate(made);
        return seen;
    }

    public static string Add(GameObject go, string className)
    {
        Component added = go.AddComponent(className);
        return (added == null ? "null" : "added") + (go == null ? " gone" : " kept");
    }

    public static string Clone(GameObject original)
    {
        Object copy = Object.Instantiate(original);
        return (copy == null ? "null" : "cloned") + (original == null ? " original gone" : "");
    }

    public static string SetActive(GameObject go, bool active)
    {
        go.active = active;
        return go == null ? "gone" : (go.active ? "active" : "inactive");
    }

    // Destroys the game object, or its first component of the class, at once or later; says
    // whether the game object is still there.
    public static string Kill(GameObject go, string what, bool immediate)
    {
        Object target = what == "gameObject" ? (Object)go : go.GetComponentByName(what);
        if (immediate)
            Object.DestroyImmediate(target);
        else
            Object.Destroy(target);
        return go == null ? "gone" : "kept";
    }

    public static string Send(GameObject go, string how)
    {
        bool called = false;
        switch (how)
        {
        case "SendMessage": called = go.SendMessage("Hit"); break;
        case "BroadcastMessage": called = go.BroadcastMessage("Hit", null, 0); break;
        case "SendMessageUpwards": called = go.SendMessageUpwards("Hit", null, 0); break;
        }
        return (called ? "called" : "not called") + (go == null ? " gone" : " kept");
    }
}

public class Doomed : MonoBehaviour
{
    public GameObject home;

    public Doomed() { Doom.At(this, ".ctor"); }
    void Awake()
    {
        home = gameObject;
        Doom.At(this, "Awake");
    }
    void OnEnable() { Doom.At(this, "OnEnable"); }
    void Start() { Doom.At(this, "Start"); }
    void Update() { Doom.At(this, "Update"); }
    void OnDisable() { Doom.At(this, "OnDisable"); }
    void OnDestroy() { Doom.At(this, "OnDestroy"); }
    void Hit() { Doom.At(this, "Hit"); }
    void OnTriggerEnter(Collider other) { Doom.At(this, "OnTriggerEnter"); }
    void OnRenderObject() { Doom.At(this, "OnRenderObject"); }
    void OnGUI() { Doom.At(this, "OnGUI"); }
    IEnumerator Run()
    {
        Doom.At(this, "Run");
        yield return null;
    }
}

public class DoomedAsset : ScriptableObject
{
    public DoomedAsset() { Doom.AtAsset(this, ".ctor"); }
}

// Added first when a script adds it: the requirement's Awake may undo the whole add.
[RequireComponent(typeof(Doomed))]
public class NeedsDoomed : MonoBehaviour
{
    void Awake() { Journal.Add("NeedsDoomed Awake"); }
}

// What a Doomed behaviour destroys beside itself.
public class DoomSibling : MonoBehaviour
{
    void OnEnable() { Journal.Add("sibling OnEnable"); }
    void OnDisable() { Journal.Add("sibling OnDisable"); }
}

// Says whether it was reached after the others.
public class DoomWitness : MonoBehaviour
{
    void OnEnable() { Journal.Add("witness OnEnable"); }
    void OnDisable() { Journal.Add("witness OnDisable"); }
    void Hit() { Journal.Add("witness Hit"); }
}
