using System;
using System.Text;
using ZorvaEngine;

// What the behaviour scripts did, in order, for the native tests to read.
public static class Journal
{
    static StringBuilder s_Entries = new StringBuilder();

    public static void Add(string entry)
    {
        if (s_Entries.Length > 0)
            s_Entries.Append(' ');
        s_Entries.Append(entry);
    }

    public static string Take()
    {
        string entries = s_Entries.ToString();
        s_Entries.Length = 0;
        return entries;
    }
}

public class Lifecycle : MonoBehaviour
{
    void Awake() { Journal.Add("Awake"); }
    void OnEnable() { Journal.Add("OnEnable"); }
    void Start() { Journal.Add("Start"); }
    void Update() { Journal.Add("Update"); }
    void LateUpdate() { Journal.Add("LateUpdate"); }
    void OnDisable() { Journal.Add("OnDisable"); }
    void OnDestroy() { Journal.Add("OnDestroy"); }
}

// The script methods of a behaviour's own render calls; the camera's messages of the same
// names beside them.
public class RenderHooks : MonoBehaviour
{
    void Start() { Journal.Add("Start"); }
    void PreRender() { Journal.Add("PreRender"); }
    void PostRender() { Journal.Add("PostRender"); }
    void OnPreRender() { Journal.Add("OnPreRender"); }
    void OnPostRender() { Journal.Add("OnPostRender"); }
}

public class SelfDestroying : MonoBehaviour
{
    void Update()
    {
        Journal.Add("Update");
        Destroy(this);
    }
    void LateUpdate() { Journal.Add("LateUpdate"); }
    void OnDisable() { Journal.Add("OnDisable"); }
    void OnDestroy() { Journal.Add("OnDestroy"); }
}

// Touches another game object every frame; the test destroys it in between.
public class TouchesOther : MonoBehaviour
{
    public GameObject other;

    void Update()
    {
        try
        {
            Journal.Add(other.name);
        }
        catch (NullReferenceException)
        {
            Journal.Add("NullReferenceException");
        }
        Journal.Add("after");
    }
}

// Uses the bound calls a simple game uses.
public class Mover : MonoBehaviour
{
    void Start()
    {
        Debug.Log("started " + gameObject.name);
        transform.position = new Vector3Builder(1, 2, 3).Value;
    }

    void Update()
    {
        transform.Translate(0, 0, 1);
        Journal.Add("frame " + Time.frameCount);
        if (GetComponent(typeof(Mover)) == this && enabled)
            Journal.Add("self");
    }

    void Ping() { Journal.Add("Ping"); }
    void Hello(string who) { Journal.Add("Hello " + who); }
}

public struct Vector3Builder
{
    public Vector3 Value;
    public Vector3Builder(float x, float y, float z)
    {
        Value.x = x;
        Value.y = y;
        Value.z = z;
    }
}

public class ThrowsInUpdate : MonoBehaviour
{
    void Update()
    {
        Journal.Add("throw");
        throw new InvalidOperationException("from the script");
    }
}

// An empty Update, for the benchmark.
public class EmptyUpdate : MonoBehaviour
{
    void Update() { }

    public static void CallDirectly(EmptyUpdate[] targets, int rounds)
    {
        for (int r = 0; r < rounds; r++)
            for (int i = 0; i < targets.Length; i++)
                targets[i].Update();
    }
}

public class Listener : MonoBehaviour
{
    void OnLevelWasLoaded(int level) { Journal.Add("level " + level); }
    void OnApplicationQuit() { Journal.Add("quit"); }
    void OnApplicationPause(bool paused) { Journal.Add("pause " + paused); }
}

// The calls whose failures scripts see as exceptions or nulls.
public class ApiUser : MonoBehaviour
{
    void Start()
    {
        Component added = gameObject.AddComponent("Listener");
        Journal.Add(added != null && added is Listener ? "added" : "not added");
        Journal.Add(gameObject.AddComponent("NoSuchThing") == null ? "null" : "something");
        Journal.Add(rigidbody == null ? "no rigidbody" : "rigidbody");
        try
        {
            transform.GetChild(5);
        }
        catch (ZorvaException e)
        {
            Journal.Add(e.Message);
        }
        try
        {
            CompareTag("NoSuchTag");
        }
        catch (ZorvaException e)
        {
            Journal.Add(e.Message);
        }
        Journal.Add(CompareTag("Untagged") ? "untagged" : "tagged");
        GameObject found = GameObject.Find("Finder");
        Journal.Add(found == gameObject ? "found" : "not found");
        GameObject made = new GameObject("Made");
        Journal.Add(made.name + " " + (made.transform != null));
        Destroy(made);
    }
}

public class Hearer : MonoBehaviour
{
    void Hear(string what) { Journal.Add(gameObject.name + " hears " + what); }
}

// Messages down and up the hierarchy, and the object queries.
public class Caller : MonoBehaviour
{
    public GameObject child;

    void Start()
    {
        Journal.Add("broadcast " + BroadcastMessage("Hear", "down", 0));
        Journal.Add("upwards " + child.SendMessageUpwards("Hear", "up", 0));
        Journal.Add("components " + GetComponents(typeof(Component)).Length);
        Journal.Add("hearers " + FindObjectsOfType(typeof(Hearer)).Length);
        child.active = false;
        Journal.Add("hearers " + FindObjectsOfType(typeof(Hearer)).Length);
        Journal.Add("broadcast " + BroadcastMessage("Hear", "again", 0));
        Journal.Add("none " + (FindObjectsOfType(typeof(string)) == null));
    }
}

public class ImmediateEnd : MonoBehaviour
{
    public bool wholeObject;

    void Update()
    {
        Journal.Add("Update");
        if (wholeObject)
            DestroyImmediate(gameObject);
        else
            DestroyImmediate(this);
        Journal.Add("after " + (this == null));
    }
    void LateUpdate() { Journal.Add("LateUpdate"); }
    void OnDisable() { Journal.Add("OnDisable"); }
    void OnDestroy() { Journal.Add("OnDestroy"); }
}
