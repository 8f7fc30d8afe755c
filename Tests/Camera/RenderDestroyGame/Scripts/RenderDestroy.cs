using Environment = System.Environment;
using System.Collections.Generic;
using ZorvaEngine;

// One row of the table: a render callback of camera A (or of a renderer A sees) does one
// thing to one object, once, in the first frame after the row is armed. Every row builds the
// same world: camera A (depth 0) with a flare layer and a GUI layer (not where the camera
// itself is the target: they need it) and a script for each of its callbacks; camera C (depth 1); the witness camera W (depth 5), which counts its renders; two
// cubes A sees, each with a script that hears OnWillRenderObject, OnBecameVisible and
// OnBecameInvisible, sharing one material; and a directional light. For the script pass's
// callbacks (OnApply, OnCleanup, PassBecameVisible) the material's shader has a script pass
// first, and the cubes draw it twice (two material slots). For the visibility callbacks the
// cubes come into A's view (or leave it, seen by A alone) in the armed frame.
public static class Row
{
    public static string callback = "";
    public static string verb = "";
    public static string target = "";
    public static bool armed;
    public static bool acted;
    // A's callbacks in the row's frames; "|" after the action, "/" at the end of each frame.
    public static string calls = "";
    public static int witnessRenders;

    public static GameObject a, c, w, cube, cube2, lamp;
    public static Camera cameraA, cameraC;
    public static Material material;
    public static Shader shader;

    public static void Called(MonoBehaviour self, string name)
    {
        Called(self, self.gameObject, name);
    }

    // owner: the game object the callback is about (the drawn cube for a script pass).
    public static void Called(Object self, GameObject owner, string name)
    {
        if (!armed)
            return;
        calls += name + " ";
        if (acted || name != callback)
            return;
        acted = true;
        Act(self, owner);
        calls += "| ";
    }

    static Object Target(Object self, GameObject owner)
    {
        switch (target)
        {
        case "camera": return cameraA;
        case "gameObject": return a;
        case "otherCamera": return cameraC;
        case "layer": return a.GetComponentByName("FlareLayer");
        // Another renderer: for a cube's own callbacks the other cube's.
        case "renderer": return (owner == cube2 ? cube : cube2).renderer;
        case "light": return lamp.light;
        case "material": return material;
        case "self": return self;
        // The cube's own renderer and game object, for the cubes' callbacks.
        case "ownRenderer": return owner != null ? owner.renderer : null;
        case "ownGameObject": return owner;
        case "shader": return shader;
        }
        return null;
    }

    static void Act(Object self, GameObject owner)
    {
        Object thing = Target(self, owner);
        switch (verb)
        {
        case "DestroyImmediate": Object.DestroyImmediate(thing); break;
        case "Destroy": Object.Destroy(thing); break;
        case "disable": SetEnabled(thing, false); break;
        case "enable": SetEnabled(thing, true); break;
        case "render": ((Camera)thing).Render(); break;
        }
    }

    public static void SetEnabled(Object thing, bool enabled)
    {
        if (thing is GameObject)
            ((GameObject)thing).active = enabled;
        else if (thing is Renderer)
            ((Renderer)thing).enabled = enabled;
        else if (thing is Behaviour)
            ((Behaviour)thing).enabled = enabled;
    }
}

public class PreCullActor : MonoBehaviour
{
    void OnPreCull() { Row.Called(this, "OnPreCull"); }
}

public class PreRenderActor : MonoBehaviour
{
    void OnPreRender() { Row.Called(this, "OnPreRender"); }
}

public class PostRenderActor : MonoBehaviour
{
    void OnPostRender() { Row.Called(this, "OnPostRender"); }
}

// Called for every camera's render, before the cubes' queue: acts in A's, whose draw goes on
// with the cubes after it.
public class RenderObjectActor : MonoBehaviour
{
    [RenderBeforeQueues(2000)]
    void OnRenderObject()
    {
        if (Row.cameraA != null && Camera.current == Row.cameraA)
            Row.Called(this, "OnRenderObject");
    }
}

public class WillRenderActor : MonoBehaviour
{
    void OnWillRenderObject()
    {
        if (Row.cameraA != null && Camera.current == Row.cameraA)
            Row.Called(this, "OnWillRenderObject");
    }
}

public class RenderImageActor : MonoBehaviour
{
    void OnRenderImage(RenderTexture source, RenderTexture destination) { Row.Called(this, "OnRenderImage"); }
}

// Acts in the layout pass, the first of the GUI's calls in a frame: the repaint pass that
// follows calls the behaviours the layout pass found.
public class GUIActor : MonoBehaviour
{
    void OnGUI()
    {
        if (Event.current.type == EventType.Layout)
            Row.Called(this, "OnGUI");
    }
}

// On each cube: acts in whichever of A's culls first sees it come or go.
public class VisibilityActor : MonoBehaviour
{
    void OnBecameVisible() { Row.Called(this, "OnBecameVisible"); }
    void OnBecameInvisible() { Row.Called(this, "OnBecameInvisible"); }
}

// The script of the script pass the cubes' material has in the script pass's rows: its engine
// fields name the material and the renderer being drawn. Acts in A's draw.
public class PassActor : ScriptableObject
{
    public Material material;
    public Renderer renderer;

    GameObject Drawn() { return renderer != null ? renderer.gameObject : null; }

    bool OnApply()
    {
        if (Row.cameraA != null && Camera.current == Row.cameraA)
            Row.Called(this, Drawn(), "OnApply");
        return true;
    }
    bool OnCleanup()
    {
        if (Row.cameraA != null && Camera.current == Row.cameraA)
            Row.Called(this, Drawn(), "OnCleanup");
        return true;
    }
    bool OnBecameVisible()
    {
        Row.Called(this, Drawn(), "PassBecameVisible");
        return true;
    }
}

public class Witness : MonoBehaviour
{
    void OnPostRender()
    {
        Row.witnessRenders++;
        if (Row.armed)
            Row.calls += "/ ";
    }
}

public class RenderDestroyDirector : MonoBehaviour
{
    static readonly string[] callbacks = {
        "OnPreCull", "OnPreRender", "OnPostRender", "OnRenderObject", "OnWillRenderObject", "OnRenderImage", "OnGUI",
        "OnBecameVisible", "OnBecameInvisible", "OnApply", "OnCleanup", "PassBecameVisible" };
    // The callbacks about one cube, which may also act on the cube itself.
    static readonly string[] cubeCallbacks = {
        "OnWillRenderObject", "OnBecameVisible", "OnBecameInvisible", "OnApply", "OnCleanup", "PassBecameVisible" };
    static readonly string[] cubeActions = {
        "DestroyImmediate ownRenderer", "DestroyImmediate ownGameObject", "Destroy ownGameObject", "disable ownRenderer",
        "DestroyImmediate shader" };
    static readonly string[] actions = {
        "DestroyImmediate camera", "DestroyImmediate gameObject", "DestroyImmediate otherCamera",
        "DestroyImmediate layer", "DestroyImmediate renderer", "DestroyImmediate light",
        "DestroyImmediate material", "DestroyImmediate self",
        "Destroy camera", "Destroy gameObject", "Destroy otherCamera", "Destroy renderer", "Destroy self",
        "disable camera", "disable gameObject", "disable otherCamera", "disable layer", "disable renderer",
        "disable light", "disable self",
        "enable otherCamera", "enable renderer", "enable light",
        "render otherCamera", "render camera" };
    // Frames a row runs after it is armed: the action's frame and two more.
    const int kRowFrames = 3;

    List<string> rows = new List<string>();
    int next;
    int phase;
    int armedAt;
    int witnessAtArm;
    int frame;

    void Start()
    {
        Object.DestroyImmediate(GameObject.Find("Catalogue"));
        // The row's world, as it stands when nothing is done, first: its order of calls.
        rows.Add("none none none");
        foreach (string callback in callbacks)
        {
            foreach (string action in actions)
                rows.Add(callback + " " + action);
            if (System.Array.IndexOf(cubeCallbacks, callback) >= 0)
                foreach (string action in cubeActions)
                    rows.Add(callback + " " + action);
        }
        // ZORVA_RENDER_DESTROY_ROWS picks rows whose name contains it; ZORVA_RENDER_DESTROY_FROM
        // starts at that row number (the test resumes there after a row ended the game).
        string only = Environment.GetEnvironmentVariable("ZORVA_RENDER_DESTROY_ROWS");
        string from = Environment.GetEnvironmentVariable("ZORVA_RENDER_DESTROY_FROM");
        if (from != null && from != "")
            next = int.Parse(from);
        List<string> kept = new List<string>();
        for (int i = 0; i < rows.Count; i++)
            kept.Add(only == null || only == "" || rows[i].Contains(only) ? rows[i] : null);
        rows = kept;
        Debug.Log("RenderDestroy: " + rows.Count + " rows");
    }

    void Update()
    {
        frame++;
        if (phase == 0)
        {
            while (next < rows.Count && rows[next] == null)
                next++;
            if (next >= rows.Count)
            {
                Debug.Log("RenderDestroy: done");
                Application.Quit();
                phase = 3;
                return;
            }
            Setup(rows[next]);
            phase = 1;
        }
        else if (phase == 1)
        {
            Row.calls = "";
            Row.acted = false;
            Row.armed = true;
            // The visibility rows' cubes come into A's view, or leave it, in this frame.
            if (ComesIntoView())
                PlaceCubes(5);
            else if (Row.callback == "OnBecameInvisible")
                PlaceCubes(-5);
            armedAt = frame;
            witnessAtArm = Row.witnessRenders;
            phase = 2;
        }
        else if (phase == 2 && frame - armedAt >= kRowFrames)
        {
            Row.armed = false;
            Debug.Log("RenderDestroy: row " + next + " " + rows[next] + ": " + (Row.acted ? "acted" : "not reached") +
                      " witness+" + (Row.witnessRenders - witnessAtArm) + " calls " + Row.calls);
            Cleanup();
            next++;
            phase = 0;
        }
    }

    void Setup(string row)
    {
        string[] words = row.Split(' ');
        Row.callback = words[0];
        Row.verb = words[1];
        Row.target = words[2];
        Debug.Log("RenderDestroy: start row " + next + " " + row);

        Row.a = new GameObject("A");
        Row.cameraA = (Camera)Row.a.AddComponent("Camera");
        Row.cameraA.depth = 0;
        // The layers need the camera: with them a script could not remove it.
        if (Row.target != "camera")
        {
            Row.a.AddComponent("FlareLayer");
            Row.a.AddComponent("GUILayer");
        }
        foreach (string actor in new string[] { "PreCullActor", "PreRenderActor", "PostRenderActor", "RenderObjectActor",
                                                "RenderImageActor", "GUIActor" })
            Row.a.AddComponent(actor);

        Row.c = new GameObject("C");
        Row.cameraC = (Camera)Row.c.AddComponent("Camera");
        Row.cameraC.depth = 1;
        Row.cameraC.clearFlags = 3;

        Row.w = new GameObject("W");
        Camera witness = (Camera)Row.w.AddComponent("Camera");
        witness.depth = 5;
        witness.clearFlags = 3;
        Row.w.AddComponent("Witness");

        string scriptPass = Row.callback == "OnApply" || Row.callback == "OnCleanup" || Row.callback == "PassBecameVisible"
                                ? "ScriptPass { ScriptName \"PassActor\" } " : "";
        Material made = new Material("Shader \"Row\" { SubShader { " + scriptPass +
                                     "Pass { Material { Diffuse (1,1,1,1) } Lighting On } } }");
        // A copy is settled as a loaded material is: it knows that its shader has a script pass,
        // whose script then hears the cubes' visibility.
        Row.material = (Material)Object.Instantiate(made);
        Object.DestroyImmediate(made);
        Row.shader = Row.material.shader;
        Row.cube = GameObject.CreatePrimitive(PrimitiveType.Cube);
        Row.cube2 = GameObject.CreatePrimitive(PrimitiveType.Cube);
        // Behind every camera until the row is armed, where the row needs them to come into view.
        PlaceCubes(ComesIntoView() ? -5 : 5);
        foreach (GameObject cube in new GameObject[] { Row.cube, Row.cube2 })
        {
            cube.renderer.sharedMaterial = Row.material;
            // Twice where the script pass hears the cube's visibility: once per material.
            if (scriptPass != "")
                cube.renderer.sharedMaterials = new Material[] { Row.material, Row.material };
            cube.AddComponent("WillRenderActor");
            cube.AddComponent("VisibilityActor");
        }
        // Seen by A alone where they leave its view: their release comes in A's cull.
        if (Row.callback == "OnBecameInvisible")
        {
            Row.cameraC.cullingMask = 0;
            witness.cullingMask = 0;
        }

        Row.lamp = new GameObject("Lamp");
        Light light = (Light)Row.lamp.AddComponent("Light");
        light.type = 1;

        // What an "enable" row switches on starts off.
        if (Row.verb == "enable")
        {
            if (Row.target == "otherCamera")
                Row.cameraC.enabled = false;
            else if (Row.target == "renderer")
                Row.cube2.renderer.enabled = false;
            else if (Row.target == "light")
                light.enabled = false;
        }
    }

    static bool ComesIntoView()
    {
        return Row.callback == "OnBecameVisible" || Row.callback == "PassBecameVisible";
    }

    static void PlaceCubes(float z)
    {
        Row.cube.transform.position = new Vector3(-1, 0, z);
        Row.cube2.transform.position = new Vector3(1, 0, z);
    }

    void Cleanup()
    {
        foreach (GameObject go in new GameObject[] { Row.a, Row.c, Row.w, Row.cube, Row.cube2, Row.lamp })
            if (go != null)
                Object.DestroyImmediate(go);
        // The row's own shader: a material whose shader is gone answers the default one.
        if (Row.material != null)
            Object.DestroyImmediate(Row.material);
        if (Row.shader != null)
            Object.DestroyImmediate(Row.shader);
        Row.shader = null;
        Row.cameraA = null;
        Row.cameraC = null;
    }
}
