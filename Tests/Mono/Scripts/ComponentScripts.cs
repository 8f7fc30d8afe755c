using System;
using ZorvaEngine;

// Scripts that add, remove and query components and that use the delayed calls.
public class Helper : MonoBehaviour
{
    void Awake() { Journal.Add("Helper awake"); }
}

[RequireComponent(typeof(Helper))]
public class NeedsHelper : MonoBehaviour
{
    void Awake() { Journal.Add("NeedsHelper awake"); }
}

[RequireComponent(typeof(CycleB))]
public class CycleA : MonoBehaviour
{
}

[RequireComponent(typeof(CycleA))]
public class CycleB : MonoBehaviour
{
}

// A script object, not a behaviour.
public class DataAsset : ScriptableObject
{
    public int value = 3;
    void Awake() { Journal.Add("DataAsset awake " + value); }
}

// Makes script objects by name and by constructor.
public class Maker : MonoBehaviour
{
    void Start()
    {
        ScriptableObject byName = ScriptableObject.CreateInstance("DataAsset");
        Journal.Add("by name " + (byName is DataAsset) + " " + (byName.GetInstanceID() != 0));
        DataAsset constructed = new DataAsset();
        Journal.Add("constructed " + (constructed.GetInstanceID() != 0) + " " + (constructed != null));
        Journal.Add("behaviour " + (ScriptableObject.CreateInstance("Helper") == null));
        Journal.Add("missing " + (ScriptableObject.CreateInstance("NoSuchAsset") == null));
        Journal.Add("assets " + FindObjectsOfType(typeof(DataAsset)).Length);
        DestroyImmediate(byName);
        DestroyImmediate(constructed);
        Journal.Add("gone " + (byName == null) + " " + (constructed == null));
    }
}

public class ComponentUser : MonoBehaviour
{
    void Start()
    {
        Journal.Add(gameObject.AddComponent("Transform") == null ? "no second transform" : "second transform");
        Journal.Add(gameObject.AddComponent("DataAsset") == null ? "no asset" : "asset");
        Component needs = gameObject.AddComponent("NeedsHelper");
        Journal.Add(needs is NeedsHelper && GetComponent(typeof(Helper)) != null ? "helper first" : "no helper");
        Journal.Add("by name " + (GetComponent("NeedsHelper") == needs) + " " + (GetComponent("Transform") == transform) +
                    " " + (GetComponent("NoSuchThing") == null));
        Destroy(GetComponent(typeof(Helper)));
        Journal.Add(gameObject.AddComponent("CycleA") != null ? "cycle added" : "cycle refused");
        Journal.Add("components " + GetComponents(typeof(Component)).Length);
    }
}

public class Invoker : MonoBehaviour
{
    void Start()
    {
        Invoke("Hello", 0);
        Journal.Add("invoking " + IsInvoking("Hello"));
        try
        {
            InvokeRepeating("Ping", 0, 0.00001f);
            Journal.Add("tiny queued");
        }
        catch (ZorvaException e)
        {
            Journal.Add(e.Message);
        }
        try
        {
            InvokeRepeating("Ping", 0, -1);
            Journal.Add("negative queued");
        }
        catch (ZorvaException)
        {
            Journal.Add("negative refused");
        }
        Journal.Add("ping " + IsInvoking("Ping"));
        GameObject made = new GameObject("Doomed");
        DestroyImmediate(made);
        Journal.Add("destroyed is null " + (made == null));
        Journal.Add("untagged " + (GameObject.FindGameObjectWithTag("Untagged") == null));
        Journal.Add("tagged " + GameObject.FindGameObjectsWithTag("Player").Length);
        Journal.Add("nobody " + SendMessage("NoSuchMethod", null, 1));
        GameObject cylinder = GameObject.CreatePrimitive(PrimitiveType.Cylinder);
        Journal.Add(cylinder.name + " " + (cylinder.GetComponent(typeof(CapsuleCollider)) != null));
        Journal.Add("found " + (FindObjectOfType(typeof(Invoker)) == this));
        Journal.Add("primitive 5 " + (GameObject.CreatePrimitive((PrimitiveType)5) == null));
        DestroyImmediate(cylinder);
    }

    void Hello(string who) { Journal.Add("Hello " + who); }
    void Ping() { Journal.Add("Ping"); }
}

// Asks to outlive the level and reports what it sees after the switch.
public class Keeper : MonoBehaviour
{
    void Start() { Application.DontDestroyOnLoad(gameObject); }
    void Update() { Journal.Add("update " + Application.loadedLevel); }
    void OnLevelWasLoaded(int level) { Journal.Add("loaded " + level); }
}
