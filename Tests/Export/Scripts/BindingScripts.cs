using System;
using System.Globalization;
using ZorvaEngine;
using Object = ZorvaEngine.Object;
using Random = ZorvaEngine.Random;

// Script-side probes of the bindings: each runs calls the way a game script makes them and
// returns what it saw, exceptions as "<type>: <message>".
public static partial class BindingProbe
{
    static GameObject doomed;

    static string Try(Func<object> call)
    {
        try
        {
            object result = call();
            return result == null ? "null" : result.ToString();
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

    static string F(Vector3 v)
    {
        return F(v.x) + " " + F(v.y) + " " + F(v.z);
    }

    static bool Close(Vector3 a, Vector3 b)
    {
        return (a - b).magnitude < 0.0001F;
    }

    static bool Close(Quaternion a, Quaternion b)
    {
        return Math.Abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) > 0.99999F;
    }

    public static string DestroyLeavesTheObjectUntilThePass()
    {
        doomed = new GameObject("Doomed");
        Object.Destroy(doomed);
        return doomed.name + " " + (doomed == null);
    }

    public static string AfterTheDestructionPass()
    {
        return Try(() => doomed.name) + " | " + (doomed == null);
    }

    public static string TagNamesAreCheckedFirst()
    {
        GameObject gone = new GameObject("Gone");
        Object.DestroyImmediate(gone);
        return Try(() => gone.CompareTag("NoSuchTag")) + " | " + Try(() => gone.tag = "NoSuchTag") + " | " +
               Try(() => GameObject.FindGameObjectsWithTag("NoSuchTag")) + " | " + Try(() => gone.CompareTag("Untagged"));
    }

    public static string NotAttached(Component component)
    {
        return Try(() => component.tag) + " | " + Try(() => component.CompareTag("Untagged")) + " | " +
               Try(() => component.SendMessage("Anything")) + " | " + Try(() => component.rigidbody) + " | " +
               Try(() => component.gameObject);
    }

    // The members with a fast path hand the call to the ordinary handler whenever it may
    // raise, and nothing of that shows: the same exceptions, the same first frame of a
    // trace as a member without one, a fresh wrapper per hand-over.
    static string Unanswered(Func<object> call)
    {
        try
        {
            call();
            return "answered";
        }
        catch (Exception e)
        {
            string trace = StackTraceUtility.ExtractStringFromException(e);
            string[] lines = trace.Split('\n');
            string top = lines.Length > 1 ? lines[1] : "";
            return e.GetType().Name + ": " + e.Message + " at " +
                   (top.StartsWith("<FastPathsFallBack>", StringComparison.Ordinal) ? "the caller" : top);
        }
    }

    public static string FastPathsFallBack(Component loose)
    {
        GameObject host = new GameObject("Host");
        Transform t = host.transform;
        string live = ((object)t.transform != (object)t.transform) + " " + (t.transform == t) + " " +
                      ((object)host.transform != (object)t) + " " + (t.gameObject == host) + " " + (t != null) + " " +
                      (t == host.transform) + " " + (t != (Transform)null) + " " +
                      (t.transform.GetInstanceID() == t.GetInstanceID() && t.transform.GetType() == typeof(Transform)) +
                      " " + (t.gameObject.GetInstanceID() == host.GetInstanceID() && t.gameObject.name == "Host");
        t.localPosition = new Vector3(1, 2, 3);
        t.localScale = new Vector3(2, 2, 2);
        t.localRotation = Quaternion.Euler(0, 90, 0);
        live += " " + F(t.localPosition) + " " + F(t.localScale) + " " + Close(t.localRotation, Quaternion.Euler(0, 90, 0));
        Object.DestroyImmediate(host);
        return live + " | " + (t == null) + " " + (host == null) + " " + (t == (Transform)null) + " | " +
               Unanswered(() => t.position) + " | " + Unanswered(() => t.localPosition) + " | " +
               Unanswered(() => t.localPosition = Vector3.zero) + " | " + Unanswered(() => t.localRotation) + " | " +
               Unanswered(() => t.localScale = Vector3.one) + " | " + Unanswered(() => t.transform) + " | " +
               Unanswered(() => t.gameObject) + " | " + Unanswered(() => host.transform) + " | " +
               Try(() => loose.transform) + " | " + Try(() => loose.gameObject);
    }

    public static string AddUnknownComponent()
    {
        GameObject host = new GameObject("Host");
        Component added = host.AddComponent("Nope");
        string result = (added == null ? "null" : "component") + " " + host.GetComponents(typeof(Component)).Length;
        Object.DestroyImmediate(host);
        return result;
    }

    public static string ChildIndices()
    {
        GameObject parent = new GameObject("Parent");
        new GameObject("A").transform.parent = parent.transform;
        new GameObject("B").transform.parent = parent.transform;
        Transform t = parent.transform;
        string result = t.GetChild(1).gameObject.name + " | " + Try(() => t.GetChild(t.childCount)) + " | " +
                        Try(() => t.GetChild(-1));
        Object.DestroyImmediate(parent);
        return result;
    }

    public static string DetachKeepsWorldPoses()
    {
        GameObject parent = new GameObject("Parent");
        GameObject child = new GameObject("Child");
        parent.transform.position = new Vector3(1F, 2F, 3F);
        parent.transform.rotation = Quaternion.AngleAxis(90F, new Vector3(0F, 1F, 0F));
        parent.transform.localScale = new Vector3(2F, 2F, 2F);
        child.transform.parent = parent.transform;
        child.transform.localPosition = new Vector3(1F, 0F, 0F);
        Vector3 position = child.transform.position;
        Quaternion rotation = child.transform.rotation;
        Vector3 scale = child.transform.lossyScale;
        parent.transform.DetachChildren();
        string result = F(position) + " | " + parent.transform.childCount + " " + (child.transform.parent == null) + " " +
                        Close(position, child.transform.position) + " " + Close(rotation, child.transform.rotation) +
                        " " + Close(scale, child.transform.localScale);
        Object.DestroyImmediate(parent);
        Object.DestroyImmediate(child);
        return result;
    }

    public static string KeyNames()
    {
        return Try(() => Input.GetKey("a")) + " | " + Try(() => Input.GetKeyDown("no such key")) + " | " +
               Try(() => Input.GetKeyUp(null)) + " | " + Try(() => Input.GetMouseButton(int.MaxValue));
    }

    public static string LayersAndSystem()
    {
        return LayerMask.LayerToName(4) + "|" + LayerMask.NameToLayer("Water") + "|" + LayerMask.LayerToName(31) + "|" +
               LayerMask.NameToLayer("Nope") + "|" + LayerMask.LayerToName(-5) + "|" + LayerMask.NameToLayer(null) +
               " | " + SystemInfo.graphicsMemorySize + " " + SystemInfo.operatingSystem.StartsWith("Linux ") + " " +
               (SystemInfo.processorCount >= 1) + " " + (SystemInfo.systemMemorySize > 0) + " " +
               SystemInfo.supportsRenderTextures;
    }

    public static string SystemFeatures()
    {
        return SystemInfo.graphicsMemorySize + " " + SystemInfo.supportsVertexPrograms + " " +
               SystemInfo.supportsRenderTextures + " " + SystemInfo.supportsImageEffects + " " +
               SystemInfo.supportsShadows;
    }

    public static void Log(Object context)
    {
        Debug.Log("hello", context);
        Debug.LogWarning("careful");
        Debug.LogError("bad");
    }

    // Values by value, by reference, out, and a value type's own instance call.
    public static string MathAcrossTheBoundary()
    {
        Matrix4x4 m = Matrix4x4.TRS(new Vector3(1F, 2F, 3F), Quaternion.identity, Vector3.one);
        Matrix4x4 inverse;
        bool inverted = Matrix4x4.Invert(m, out inverse);
        Bounds box = new Bounds(Vector3.zero, new Vector3(2F, 2F, 2F));
        Ray ray;
        ray.origin = new Vector3(-5F, 0F, 0F);
        ray.direction = new Vector3(1F, 0F, 0F);
        Ray away = ray;
        away.direction = new Vector3(-1F, 0F, 0F);
        float angle;
        Vector3 axis;
        Quaternion.AngleAxis(90F, new Vector3(0F, 0F, 2F)).ToAngleAxis(out angle, out axis);
        Vector3 normal = new Vector3(0F, 0F, 3F), tangent = new Vector3(1F, 0F, 1F);
        Vector3.OrthoNormalize(ref normal, ref tangent);
        Random.seed = 0;
        Vector2 circle = Random.insideUnitCircle;
        return Matrix4x4.identity.isIdentity + " " + m.isIdentity + " " + inverted + " " + F(inverse.m03) + " | " +
               box.Contains(new Vector3(0.5F, 0F, 0F)) + " " + box.Contains(new Vector3(2F, 0F, 0F)) + " " +
               F(box.SqrDistance(new Vector3(3F, 0F, 0F))) + " | " + box.IntersectRay(ray) + " " +
               box.IntersectRay(away) + " | " + F(angle) + " " + F(axis) + " | " + F(normal) + " " + F(tangent) +
               " | " + (circle.x * circle.x + circle.y * circle.y <= 1F) + " " + (Random.seed != 0);
    }

    public static string GraphicsChecks()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[3];
        mesh.vertices = new Vector3[65536];
        Texture2D texture = new Texture2D(4, 4);
        return Try(() => { GL.Begin(2); return "begun"; })
            + " | " + Try(() => { GeometryUtility.CalculateFrustumPlanes(Matrix4x4.identity); return "six"; })
            + " | " + Try(() => { typeof(GeometryUtility).GetMethod("Internal_ExtractPlanes",
                  System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)
                  .Invoke(null, new object[] { new Plane[3], Matrix4x4.identity }); return "three"; })
            + " | " + mesh.vertexCount
            + " | " + texture.GetPixels(0, 0, -1, 4, 0).Length + " " + texture.GetPixels(0, 0, 2, 3, 0).Length
            + " | " + Try(() => new Texture2D(4, 4, 12, false))
            + " | " + Try(() => { mesh.subMeshCount = -1; return mesh.subMeshCount; })
            + " " + Try(() => { mesh.subMeshCount = int.MaxValue; return mesh.subMeshCount; });
    }

    static string R(Rect r)
    {
        return F(r.x) + " " + F(r.y) + " " + F(r.width) + " " + F(r.height);
    }

    public static string CameraRectsAndAspect()
    {
        Camera camera = (Camera)new GameObject("Eye").AddComponent("Camera");
        camera.rect = new Rect(-0.5F, 0.25F, 2F, 0.5F);
        string clipped = R(camera.rect);
        camera.aspect = 3F;
        camera.rect = new Rect(0F, 0F, 0.5F, 1F);
        string fixedAspect = F(camera.aspect);
        camera.depth = 8F;
        camera.clearFlags = 7;
        return clipped + " | " + fixedAspect + " | " + F(camera.depth) + " " + camera.clearFlags + " | "
            + Try(() => { GL.Begin(GL.QUADS); GL.End(); return "quads"; });
    }

    public static string TextureChecks()
    {
        RenderTexture rt = new RenderTexture(32, 32, 8);
        string depths = rt.depth.ToString();
        rt.depth = 32;
        depths += " " + rt.depth;
        rt.depth = 0;
        depths += " " + rt.depth;
        Cubemap dxt = new Cubemap(8, 10, false);
        Color c = dxt.GetPixel(0, 1, 1);
        Texture2D plain = new Texture2D(4, 2, 5, false);
        plain.SetPixel(1, 1, new Color(1F, 0.5F, 0F, 1F));
        Color[] block = plain.GetPixels(0, 0, 4, 2, 0);
        return depths + " | " + dxt.format + " " + F(c.r) + " | "
            + Try(() => new Texture2D(20000, 4, 5, false)) + " | "
            + Try(() => new Texture2D(4, 4, 0, false)) + " | "
            + block.Length + " " + F(block[5].g) + " " + plain.GetPixels(3, 0, 4, 2, 0).Length + " | "
            + plain.width + "x" + plain.height + " " + plain.format + " " + plain.mipmapCount;
    }

    public static string MeshChannels()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0F, 0F, 0F), new Vector3(1F, 0F, 0F), new Vector3(0F, 1F, 0F) };
        string empty = mesh.normals.Length + " " + mesh.tangents.Length + " " + mesh.uv.Length + " "
            + mesh.colors.Length + " " + mesh.boneWeights.Length;
        mesh.triangles = new int[] { 0, 1, 2 };
        mesh.uv = new Vector2[3];
        mesh.colors = new Color[] { new Color(2F, 0.5F, -1F, 1F), new Color(), new Color() };
        mesh.RecalculateNormals();
        Color back = mesh.colors[0];
        mesh.subMeshCount = 3;
        string sub = mesh.subMeshCount + " " + mesh.GetTriangles(0).Length + " " + mesh.GetTriangles(7).Length;
        mesh.triangles = new int[] { 0, 2, 1 };
        mesh.normals = null;
        return empty + " | " + mesh.vertexCount + " " + mesh.uv.Length + " " + F(back.r) + " " + F(back.g) + " "
            + F(back.b) + " | " + sub + " | " + mesh.subMeshCount + " " + mesh.triangles[1] + " "
            + mesh.normals.Length + " | " + Try(() => { mesh.tangents = null; return "set"; });
    }

    public static string MeshOptimize()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0F, 0F, 0F), new Vector3(2F, 0F, 0F), new Vector3(0F, 4F, 0F),
            new Vector3(2F, 4F, 0F) };
        mesh.triangles = new int[] { 0, 1, 2, 2, 1, 3 };
        mesh.bounds = new Bounds(new Vector3(9F, 9F, 9F), new Vector3(1F, 1F, 1F));
        int before = mesh.GetTriangleStrip(0).Length;
        mesh.Optimize();
        return before + " | " + string.Join(" ", System.Array.ConvertAll(mesh.GetTriangleStrip(0), i => i.ToString()))
            + " | " + string.Join(" ", System.Array.ConvertAll(mesh.triangles, i => i.ToString())) + " | "
            + F(mesh.bounds.center.x) + " " + F(mesh.bounds.center.y) + " " + F(mesh.bounds.extents.y);
    }

    public static string TextureLoadingAndPacking()
    {
        Texture2D loaded = new Texture2D(2, 2, 5, false);
        bool ok = loaded.LoadImage(new byte[] { 1, 2, 3, 4 });
        Texture2D a = new Texture2D(16, 8, 5, false);
        Texture2D atlas = new Texture2D(4, 4, 5, false);
        Rect[] rects = atlas.PackTextures(new Texture2D[] { a, null, a }, 0, 64);
        byte[] png = a.EncodeToPNG();
        string nullPng = typeof(Texture2D).GetMethod("EncodeToPNG", System.Reflection.BindingFlags.NonPublic
            | System.Reflection.BindingFlags.Static).Invoke(null, new object[] { null }) == null ? "null" : "bytes";
        return ok + " " + loaded.width + "x" + loaded.height + " " + loaded.format + " | " + rects.Length + " "
            + (R(rects[0]) == R(rects[2])) + " " + R(rects[1]) + " " + (rects[0].width > 0F) + " | "
            + png[1] + png[2] + png[3] + " " + nullPng;
    }

    static string C(Color c)
    {
        return F(c.r) + " " + F(c.g) + " " + F(c.b);
    }

    // A camera on the right half clears only its own rectangle, with its background colour.
    public static string ClearCameraRect()
    {
        GL.Clear(true, true, new Color(0F, 0F, 0F, 1F));
        Camera eye = (Camera)new GameObject("Clearer").AddComponent("Camera");
        eye.rect = new Rect(0.5F, 0F, 0.5F, 1F);
        eye.clearFlags = 2;
        eye.backgroundColor = new Color(1F, 0F, 0F, 1F);
        eye.DoClear();
        Texture2D shot = new Texture2D(64, 64, 5, false);
        shot.ReadPixels(new Rect(0F, 0F, 64F, 64F), 0, 0, false);
        return C(shot.GetPixel(48, 32)) + " | " + C(shot.GetPixel(16, 32));
    }

    // Draws a red quad on the left half with immediate mode and a mesh with green vertex
    // colours on the right half, then reads the screen back into a texture.
    public static string DrawAndReadBack()
    {
        GL.Clear(true, true, new Color(0F, 0F, 0F, 1F));
        GL.PushMatrix();
        GL.LoadOrtho();
        GL.Begin(GL.QUADS);
        GL.Color(new Color(1F, 0F, 0F, 1F));
        GL.Vertex3(0F, 0F, 0F);
        GL.Vertex3(0.5F, 0F, 0F);
        GL.Vertex3(0.5F, 1F, 0F);
        GL.Vertex3(0F, 1F, 0F);
        GL.End();
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0.5F, 0F, 0F), new Vector3(1F, 0F, 0F), new Vector3(1F, 1F, 0F),
            new Vector3(0.5F, 1F, 0F) };
        Color green = new Color(0F, 1F, 0F, 1F);
        mesh.colors = new Color[] { green, green, green, green };
        mesh.triangles = new int[] { 0, 1, 2, 0, 2, 3 };
        GL.Color(new Color(0F, 0F, 1F, 1F));
        Graphics.DrawMesh(mesh, Matrix4x4.identity);
        GL.PopMatrix();
        Texture2D shot = new Texture2D(64, 64, 5, false);
        shot.ReadPixels(new Rect(0F, 0F, 64F, 64F), 0, 0, false);
        return C(shot.GetPixel(16, 32)) + " | " + C(shot.GetPixel(48, 32));
    }

    public static string CameraLists()
    {
        Camera far = (Camera)new GameObject("Far").AddComponent("Camera");
        Camera near = (Camera)new GameObject("Near").AddComponent("Camera");
        Camera off = (Camera)new GameObject("Off").AddComponent("Camera");
        Camera hidden = (Camera)new GameObject("Hidden").AddComponent("Camera");
        far.depth = 5F;
        near.depth = -1F;
        off.targetTexture = new RenderTexture(16, 16, 0);
        hidden.enabled = false;
        string names = "";
        foreach (Camera c in Camera.allCameras)
            names += c.name + " ";
        Camera.SetupCurrent(near);
        string current = Camera.current.name;
        Camera.SetupCurrent(null);
        return names + "| " + current + " " + (Camera.current == null) + " " + (off.targetTexture != null);
    }

    public static string PlaneChecks()
    {
        Plane[] planes = GeometryUtility.CalculateFrustumPlanes(Matrix4x4.Ortho(-1F, 1F, -1F, 1F, 0.1F, 10F));
        Bounds inside = new Bounds(new Vector3(0F, 0F, -5F), new Vector3(1F, 1F, 1F));
        Bounds outside = new Bounds(new Vector3(5F, 0F, -5F), new Vector3(1F, 1F, 1F));
        Plane[] many = new Plane[40];
        for (int i = 0; i < many.Length; i++)
            many[i] = planes[i % 6];
        return GeometryUtility.TestPlanesAABB(planes, inside) + " " + GeometryUtility.TestPlanesAABB(planes, outside)
            + " " + GeometryUtility.TestPlanesAABB(new Plane[0], outside) + " "
            + GeometryUtility.TestPlanesAABB(null, outside) + " " + GeometryUtility.TestPlanesAABB(many, outside);
    }

    public static void SetViewport()
    {
        GL.Viewport(new Rect(-1.5F, 1.5F, 30.4F, 20.5F));
    }

    public static string GUIElements()
    {
        GameObject labelObject = new GameObject("Label");
        GUIText label = (GUIText)labelObject.AddComponent("GUIText");
        label.text = null;
        string text = label.text == null ? "null" : "'" + label.text + "'";
        label.anchor = 65537;
        label.alignment = 65535;
        label.pixelOffset = new Vector2(3F, 4F);
        label.lineSpacing = 1.5F;
        GameObject picture = new GameObject("Picture");
        picture.transform.localScale = new Vector3(0F, 0F, 0F);
        GUITexture texture = (GUITexture)picture.AddComponent("GUITexture");
        texture.pixelInset = new Rect(10F, 20F, 30F, 40F);
        texture.color = new Color(1F, 0F, 0F, 1F);
        return text + " " + label.anchor + " " + label.alignment + " " + F(label.pixelOffset.x) + " "
            + F(label.pixelOffset.y) + " " + F(label.lineSpacing) + " | " + R(texture.GetScreenRect()) + " | "
            + texture.HitTest(new Vector3(10F, 20F, 0F)) + " " + texture.HitTest(new Vector3(39.9F, 59.9F, 0F)) + " "
            + texture.HitTest(new Vector3(40F, 30F, 0F)) + " " + texture.HitTest(new Vector3(20F, 60F, 0F)) + " | "
            + F(texture.color.r) + " " + (texture.texture == null);
    }

    // A red texture drawn over the top quarter of the screen in GUI coordinates.
    public static string DrawTextureAndReadBack()
    {
        GL.Clear(true, true, new Color(0F, 0F, 0F, 1F));
        Texture2D red = new Texture2D(4, 4, 5, false);
        Color[] pixels = new Color[16];
        for (int i = 0; i < 16; i++)
            pixels[i] = new Color(1F, 0F, 0F, 1F);
        red.SetPixels(0, 0, 4, 4, pixels, 0);
        red.Apply(false);
        GL.PushMatrix();
        GL.LoadPixelMatrix(0F, 64F, 64F, 0F);
        Graphics.DrawTexture(new Rect(0F, 0F, 64F, 16F), red, new Rect(0F, 0F, 1F, 1F), 0, 0, 0, 0, null);
        Graphics.DrawTexture(new Rect(0F, 0F, 64F, 16F), null, new Rect(0F, 0F, 1F, 1F), 0, 0, 0, 0, null);
        GL.PopMatrix();
        Texture2D shot = new Texture2D(64, 64, 5, false);
        shot.ReadPixels(new Rect(0F, 0F, 64F, 64F), 0, 0, false);
        return C(shot.GetPixel(32, 60)) + " | " + C(shot.GetPixel(32, 20));
    }

    public static string ScreenState()
    {
        Resolution current = Screen.currentResolution;
        Screen.showCursor = false;
        bool shown = Screen.showCursor;
        Screen.showCursor = true;
        return Screen.width + "x" + Screen.height + " " + Screen.resolutions.Length + " " + current.width + " "
            + Screen.SetResolution(640, 480, false, 0) + " " + shown + " " + Screen.showCursor + " "
            + F(Camera.GetScreenWidth());
    }

    public static string ScreenModes()
    {
        string modes = "";
        foreach (Resolution r in Screen.resolutions)
            modes += r.width + "x" + r.height + "@" + r.refreshRate + " ";
        Resolution current = Screen.currentResolution;
        bool set = Screen.SetResolution(640, 480, false, 0);
        return modes + "| " + current.width + "x" + current.height + "@" + current.refreshRate + " | " + set + " "
            + Screen.width + "x" + Screen.height + " " + Screen.fullScreen + " " + F(Camera.GetScreenHeight());
    }

    const string TintShader = "Shader \"Tint\" { Properties { _Color (\"Color\", Color) = (1,1,1,1)"
        + " _MainTex (\"Base\", 2D) = \"white\" { } } SubShader { Pass { Cull Off Color [_Color] SetTexture [_MainTex] { combine texture * primary } } } }";

    public static string MaterialChecks()
    {
        Material m = new Material(TintShader);
        Material a = new Material(m);
        Material b = new Material(m);
        a.SetColor("_Color", new Color(0F, 0F, 0F, 0F));
        b.SetColor("_Color", new Color(1F, 0.5F, 0.25F, 1F));
        m.Lerp(a, b, 2F);
        string high = C(m.GetColor("_Color"));
        m.Lerp(a, b, -1F);
        string low = C(m.GetColor("_Color"));
        m.SetFloat("_Unknown", 3F);
        Vector2 scale = m.GetTextureScale("_Nothing");
        Vector2 offset = m.GetTextureOffset("_Nothing");
        string props = F(m.GetFloat("_Unknown")) + " " + m.HasProperty("_Color") + " " + m.HasProperty("_Nothing") + " "
            + (m.GetTexture("_Nothing") == null) + " " + F(scale.x) + " " + F(offset.x) + " " + m.passCount + " "
            + (m.shader != null);
        return high + " | " + low + " | " + props + " | "
            + Try(() => { m.Lerp(null, b, 0.5F); return "lerped"; }) + " | "
            + Try(() => new Material((Shader)null)) + " | "
            + Try(() => { Shader.SetGlobalTexture("_Global", null); return "set"; }) + " | "
            + (Shader.Find("No Such Shader") == null);
    }

    public static string RendererMaterials()
    {
        GameObject go = new GameObject("Shape");
        Renderer r = (Renderer)go.AddComponent("MeshRenderer");
        Material shared = new Material(TintShader);
        shared.name = "Paint";
        r.sharedMaterial = shared;
        Material own = r.material;
        Material again = r.material;
        string first = own.name + " " + (own == again) + " " + (r.sharedMaterial == own) + " " + (shared != own);
        r.sharedMaterials = new Material[] { shared, null, shared };
        Material[] all = r.materials;
        r.material = null;
        Renderer bare = (Renderer)new GameObject("Bare").AddComponent("MeshRenderer");
        Material made = bare.material;
        return first + " | " + all.Length + " " + all[0].name + " " + (all[1] != null) + " " + (all[0] != all[2])
            + " | " + r.sharedMaterials.Length + " " + (r.sharedMaterials[0] == null) + " | "
            + made.name.EndsWith(" (Instance)") + " " + bare.sharedMaterials.Length + " " + (bare.sharedMaterial == made);
    }

    public static string SkinnedMeshRendererProperties()
    {
        SkinnedMeshRenderer r = (SkinnedMeshRenderer)new GameObject("Body").AddComponent("SkinnedMeshRenderer");
        Transform hip = new GameObject("Hip").transform, knee = new GameObject("Knee").transform;
        string fresh = r.bones.Length + " " + r.bindPoses.Length + " " + r.quality + " " + (r.sharedMesh == null);
        Matrix4x4 moved = Matrix4x4.identity;
        moved.m13 = -1F;
        r.bindPoses = new Matrix4x4[] { Matrix4x4.identity, moved };
        string afterPoses = r.bones.Length + " " + (r.bones[1] == null);
        // More bones than bind poses: the poses grow with the identity.
        r.bones = new Transform[] { hip, knee, null, hip };
        Transform[] bones = r.bones;
        Matrix4x4[] poses = r.bindPoses;
        string grown = bones.Length + " " + (bones[1] == knee) + " " + (bones[2] == null) + " " + poses.Length + " "
            + F(poses[1].m13) + " " + F(poses[3].m00) + " " + F(poses[3].m13);
        r.quality = 3;
        Mesh mesh = new Mesh();
        r.sharedMesh = mesh;
        string kept = r.quality + " " + (r.sharedMesh == mesh);
        r.sharedMesh = null;
        r.bindPoses = null;
        string cleared = r.bones.Length + " " + r.bindPoses.Length + " " + (r.sharedMesh == null);
        r.bones = null;
        return fresh + " | " + afterPoses + " | " + grown + " | " + kept + " | " + cleared + " | " + r.bones.Length;
    }

    static string B(Renderer r)
    {
        Bounds b = r.bounds;
        return F(b.center) + " / " + F(b.extents);
    }

    // Bounds show what a line has to draw: its points while it has two, nothing below that.
    public static string LineRendererCalls()
    {
        GameObject go = new GameObject("Line");
        LineRenderer line = (LineRenderer)go.AddComponent("LineRenderer");
        string fresh = line.useWorldSpace + " " + B(line);
        line.SetVertexCount(3);
        line.SetPosition(0, new Vector3(1, 0, 0));
        line.SetPosition(1, new Vector3(3, 2, 0));
        line.SetPosition(2, new Vector3(1, 0, 4));
        line.SetPosition(3, new Vector3(9, 9, 9));
        line.SetPosition(-1, new Vector3(9, 9, 9));
        string three = B(line);
        go.transform.position = new Vector3(10, 0, 0);
        string worldPoints = B(line);
        line.useWorldSpace = false;
        string localPoints = line.useWorldSpace + " " + B(line);
        line.SetVertexCount(1);
        string one = B(line);
        line.SetVertexCount(-3);
        string negative = B(line);
        line.SetVertexCount(2);
        string two = B(line);
        line.SetWidth(0.25F, 2F);
        line.SetColors(new Color(1.5F, -0.2F, 0.5F, 1F), new Color(0F, 0F, 1F, 0.5F));
        LineRenderer gone = (LineRenderer)new GameObject("Gone").AddComponent("LineRenderer");
        Object.DestroyImmediate(gone);
        return fresh + " | " + three + " | " + worldPoints + " | " + localPoints + " | " + one + " | " + negative + " | "
            + two + " | " + Try(() => { gone.SetVertexCount(2); return "set"; }) + " | " + Try(() => gone.useWorldSpace);
    }

    // Particles through the emitter's calls: assigned, capped, read back, emitted one by one
    // and by count; the animator, particle renderer and trail fields read back as set.
    public static string ParticleCalls()
    {
        GameObject go = new GameObject("Particles");
        ParticleEmitter emitter = (ParticleEmitter)go.AddComponent("EllipsoidParticleEmitter");
        emitter.emit = false;
        Particle[] many = new Particle[20000];
        for (int i = 0; i < many.Length; i++)
        {
            many[i].position = new Vector3(i, 0, 0);
            many[i].energy = i == 1 ? 0F : 1.5F;
            many[i].size = 0.5F;
            many[i].color = new Color(1F, 0.5F, 2F, 1F);
        }
        emitter.particles = many;
        string capped = emitter.particleCount + "";
        Particle[] back = emitter.particles;
        string first = back.Length + " " + F(back[1].position) + " " + F(back[1].energy) + " " + F(back[0].color.g) + " "
            + F(back[0].color.b);
        emitter.particles = null;
        string cleared = emitter.particleCount + "";
        emitter.Emit(new Vector3(1, 2, 3), new Vector3(0, 0, 0), 1F, 0F, new Color(1F, 0F, 0F, 1F));
        emitter.Emit(3);
        emitter.Emit(-2);
        string emitted = emitter.particleCount + " " + F(emitter.particles[0].energy * 1024F);
        emitter.ClearParticles();
        emitter.minSize = 0.25F;
        emitter.rndVelocity = new Vector3(1, 2, 3);
        emitter.useWorldSpace = false;
        string fields = F(emitter.minSize) + " " + F(emitter.rndVelocity) + " " + emitter.useWorldSpace + " " + emitter.emit;

        ParticleAnimator animator = (ParticleAnimator)go.AddComponent("ParticleAnimator");
        animator.autodestruct = true;
        animator.damping = 0.5F;
        animator.force = new Vector3(0, -1, 0);
        string animated = animator.autodestruct + " " + F(animator.damping) + " " + F(animator.force) + " " + animator.doesAnimateColor;

        ParticleRenderer drawer = (ParticleRenderer)go.AddComponent("ParticleRenderer");
        drawer.particleRenderMode = 7;
        drawer.uvAnimationXTile = 4;
        drawer.uvAnimationCycles = 2F;
        string drawn = drawer.particleRenderMode + " " + drawer.uvAnimationXTile + " " + drawer.uvAnimationYTile + " "
            + F(drawer.uvAnimationCycles) + " " + F(drawer.lengthScale);

        TrailRenderer trail = (TrailRenderer)new GameObject("Trail").AddComponent("TrailRenderer");
        trail.time = 2F;
        trail.startWidth = 0.5F;
        trail.autodestruct = true;
        string trailed = F(trail.time) + " " + F(trail.startWidth) + " " + F(trail.endWidth) + " " + trail.autodestruct;

        ParticleEmitter gone = (ParticleEmitter)new GameObject("Gone").AddComponent("EllipsoidParticleEmitter");
        Object.DestroyImmediate(gone);
        return capped + " | " + first + " | " + cleared + " | " + emitted + " | " + fields + " | " + animated + " | " + drawn
            + " | " + trailed + " | " + Try(() => gone.particleCount);
    }

    static TextMesh words;

    public static string TextMeshCalls(Font font)
    {
        GameObject go = new GameObject("Words");
        go.AddComponent("MeshRenderer");
        words = (TextMesh)go.AddComponent("TextMesh");
        string fresh = "[" + words.text + "]";
        words.font = font;
        string withFont = (words.font == font) + "";
        words.text = "AB";
        string set = words.text;
        words.text = null;
        string cleared = "[" + words.text + "]";
        words.text = "AB";
        TextMesh gone = (TextMesh)new GameObject("Gone").AddComponent("TextMesh");
        Object.DestroyImmediate(gone);
        return fresh + " " + withFont + " " + set + " " + cleared + " | " + Try(() => gone.text) + " | "
            + Try(() => { gone.font = font; return "set"; });
    }

    // The same text again, and a font change, which waits for the next text.
    public static string TextMeshSameTextAndNoFont()
    {
        words.text = "AB";
        words.font = null;
        return words.text;
    }

    public static string TextMeshNewText()
    {
        words.text = "ABC";
        return words.text;
    }

    // A mesh, a material and a texture made by the script: the textured quad covers the
    // right half of the screen, tinted by the material's colour.
    public static string DrawWithMaterial()
    {
        GL.Clear(true, true, new Color(0F, 0F, 0F, 1F));
        Texture2D texture = new Texture2D(2, 2, 5, false);
        Color[] pixels = new Color[4];
        for (int i = 0; i < 4; i++)
            pixels[i] = new Color(1F, 1F, 0F, 1F);
        texture.SetPixels(0, 0, 2, 2, pixels, 0);
        texture.Apply(false);
        Material material = new Material(TintShader);
        material.mainTexture = texture;
        material.color = new Color(1F, 0F, 1F, 1F);
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0.5F, 0F, 0F), new Vector3(1F, 0F, 0F), new Vector3(1F, 1F, 0F),
            new Vector3(0.5F, 1F, 0F) };
        mesh.uv = new Vector2[] { new Vector2(0F, 0F), new Vector2(1F, 0F), new Vector2(1F, 1F), new Vector2(0F, 1F) };
        mesh.triangles = new int[] { 0, 1, 2, 0, 2, 3 };
        GL.PushMatrix();
        GL.LoadOrtho();
        bool passSet = material.SetPass(0);
        Graphics.DrawMesh(mesh, Matrix4x4.identity);
        GL.PopMatrix();
        Texture2D shot = new Texture2D(64, 64, 5, false);
        shot.ReadPixels(new Rect(0F, 0F, 64F, 64F), 0, 0, false);
        return passSet + " | " + C(shot.GetPixel(48, 32)) + " | " + C(shot.GetPixel(16, 32));
    }


    const string RedShader = "Shader \"Red\" { Properties { _MainTex (\"Base\", 2D) = \"white\" { } }"
        + " SubShader { Pass { Cull Off Color (1,0,0,1) SetTexture [_MainTex] { combine texture * primary } } } }";

    // A material of that shader over a white texture.
    static Material OverWhite(string shader)
    {
        Texture2D white = new Texture2D(2, 2, 5, false);
        Color[] pixels = new Color[4];
        for (int i = 0; i < 4; i++)
            pixels[i] = new Color(1F, 1F, 1F, 1F);
        white.SetPixels(0, 0, 2, 2, pixels, 0);
        white.Apply(false);
        Material material = new Material(shader);
        material.mainTexture = white;
        return material;
    }

    // Three sub-meshes side by side (left, middle, right thirds); index 7 draws the last one.
    public static string DrawMeshSubMeshPastTheLast()
    {
        GL.Clear(true, true, new Color(0F, 0F, 0F, 1F));
        Mesh mesh = new Mesh();
        Vector3[] vertices = new Vector3[12];
        for (int i = 0; i < 3; i++)
        {
            float x = i / 3F;
            vertices[i * 4] = new Vector3(x, 0F, 0F);
            vertices[i * 4 + 1] = new Vector3(x + 1F / 3F, 0F, 0F);
            vertices[i * 4 + 2] = new Vector3(x + 1F / 3F, 1F, 0F);
            vertices[i * 4 + 3] = new Vector3(x, 1F, 0F);
        }
        mesh.vertices = vertices;
        mesh.uv = new Vector2[12];
        mesh.subMeshCount = 3;
        for (int i = 0; i < 3; i++)
            mesh.SetTriangles(new int[] { i * 4, i * 4 + 1, i * 4 + 2, i * 4, i * 4 + 2, i * 4 + 3 }, i);
        Material red = OverWhite(RedShader);
        GL.PushMatrix();
        GL.LoadOrtho();
        red.SetPass(0);
        Graphics.DrawMesh(mesh, Matrix4x4.identity, 7);
        GL.PopMatrix();
        Texture2D shot = new Texture2D(64, 64, 5, false);
        shot.ReadPixels(new Rect(0F, 0F, 64F, 64F), 0, 0, false);
        return C(shot.GetPixel(10, 32)) + " | " + C(shot.GetPixel(32, 32)) + " | " + C(shot.GetPixel(54, 32));
    }

    // A quad over x in [0, 0.25] and y in [0, 1], its front to the screen.
    static Mesh QuarterQuad()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0F, 0F, 0F), new Vector3(0.25F, 0F, 0F), new Vector3(0.25F, 1F, 0F),
            new Vector3(0F, 1F, 0F) };
        mesh.uv = new Vector2[4];
        mesh.triangles = new int[] { 0, 2, 1, 0, 3, 2 };
        return mesh;
    }

    static Renderer QuadRenderer(string name, Mesh mesh, Vector3 position, Vector3 scale)
    {
        GameObject holder = new GameObject(name);
        ((MeshFilter)holder.AddComponent("MeshFilter")).mesh = mesh;
        Renderer renderer = (Renderer)holder.AddComponent("MeshRenderer");
        holder.transform.position = position;
        holder.transform.localScale = scale;
        return renderer;
    }

    // The quad drawn through Renderer.Render, in red that culls back faces, by three renderers:
    // plain on the first quarter, mirrored in x onto the second and squashed to half height on
    // the third. Each quarter at 3/8 and at 7/8 of the height.
    public static string RendererRenderAsTheCameraDraws()
    {
        GL.Clear(true, true, new Color(0F, 0F, 0F, 1F));
        Mesh mesh = QuarterQuad();
        Renderer[] renderers = new Renderer[] {
            QuadRenderer("Plain", mesh, new Vector3(0F, 0F, 0F), new Vector3(1F, 1F, 1F)),
            QuadRenderer("Mirrored", mesh, new Vector3(0.5F, 0F, 0F), new Vector3(-1F, 1F, 1F)),
            QuadRenderer("Squashed", mesh, new Vector3(0.5F, 0F, 0F), new Vector3(1F, 0.5F, 1F)) };
        Material red = OverWhite(RedShader.Replace("Cull Off", "Cull Back"));
        GL.PushMatrix();
        GL.LoadOrtho();
        red.SetPass(0);
        foreach (Renderer renderer in renderers)
            renderer.Render(0);
        GL.PopMatrix();
        Texture2D shot = new Texture2D(64, 64, 5, false);
        shot.ReadPixels(new Rect(0F, 0F, 64F, 64F), 0, 0, false);
        string pixels = "";
        for (int x = 8; x < 64; x += 16)
            pixels += C(shot.GetPixel(x, 24)) + " / " + C(shot.GetPixel(x, 56)) + " | ";
        foreach (Renderer renderer in renderers)
            Object.DestroyImmediate(renderer.gameObject);
        return pixels;
    }

    // Making a camera current sets its matrices and the per-camera shader values.
    public static void MakeCameraCurrent()
    {
        Camera.SetupCurrent((Camera)new GameObject("Current").AddComponent("Camera"));
    }

    public static string LensFlareChecks()
    {
        LensFlare glare = (LensFlare)new GameObject("Glare").AddComponent("LensFlare");
        glare.brightness = 0.5F;
        glare.color = new Color(1F, 0.5F, 0.25F, 1F);
        glare.flare = null;
        string values = F(glare.brightness) + " " + C(glare.color) + " " + (glare.flare == null);
        Camera eye = (Camera)new GameObject("Eye").AddComponent("Camera");
        RenderTexture flat = new RenderTexture(16, 16, 0);
        // A missing cube map is refused before the camera is looked at, even a destroyed one.
        Camera gone = (Camera)new GameObject("Gone").AddComponent("Camera");
        Object.DestroyImmediate(gone.gameObject);
        return values + " | " + eye.RenderToCubemap(flat) + " " + eye.RenderToCubemap((Cubemap)null, 63) + " " +
               gone.RenderToCubemap((Cubemap)null, 63) + " " + gone.RenderToCubemap((RenderTexture)null, 63);
    }

    public static void SetMaterialPass(Material material, int pass)
    {
        material.SetPass(pass);
    }

    public static string LightChecks()
    {
        Light light = (Light)new GameObject("Lamp").AddComponent("Light");
        string clamps = "";
        light.intensity = 12F;
        clamps += F(light.intensity) + " ";
        light.intensity = -1F;
        clamps += F(light.intensity) + " ";
        light.range = -3F;
        clamps += F(light.range) + " ";
        light.range = float.NaN;
        clamps += F(light.range) + " ";
        light.spotAngle = 200F;
        clamps += F(light.spotAngle) + " ";
        light.spotAngle = 0F;
        clamps += F(light.spotAngle);
        light.type = 2;
        light.cullingMask = 2;
        Light other = (Light)new GameObject("Other").AddComponent("Light");
        other.type = 2;
        other.cullingMask = 4;
        RenderSettings.fog = true;
        RenderSettings.ambientLight = new Color(0.5F, 0.25F, 0F, 1F);
        RenderSettings.fogDensity = 0.125F;
        return clamps + " | " + Light.GetLights(2, 33).Length + " " + Light.GetLights(2, 33)[0].name + " "
            + Light.GetLights(2, 2).Length + " " + Light.GetLights(0, 1).Length + " | " + RenderSettings.fog + " "
            + C(RenderSettings.ambientLight) + " " + F(RenderSettings.fogDensity) + " "
            + (RenderSettings.skybox == null);
    }

    public static string ProjectorChecks(Material material)
    {
        Projector projector = (Projector)new GameObject("Slide").AddComponent("Projector");
        string defaults = F(projector.nearClipPlane) + " " + F(projector.farClipPlane) + " "
            + F(projector.fieldOfView) + " " + F(projector.aspectRatio) + " " + projector.orthographic + " "
            + F(projector.orthographicSize) + " " + projector.ignoreLayers + " " + (projector.material == null);
        projector.nearClipPlane = 0.5F;
        projector.farClipPlane = 20F;
        projector.fieldOfView = 45F;
        projector.aspectRatio = 2F;
        projector.orthographic = true;
        projector.orthographicSize = 3F;
        projector.ignoreLayers = 6;
        projector.material = material;
        string changed = F(projector.nearClipPlane) + " " + F(projector.farClipPlane) + " "
            + F(projector.fieldOfView) + " " + F(projector.aspectRatio) + " " + projector.orthographic + " "
            + F(projector.orthographicSize) + " " + projector.ignoreLayers + " " + (projector.material == material);
        projector.material = null;
        return defaults + " | " + changed + " | " + (projector.material == null);
    }

    public static string SkyboxChecks(Material material)
    {
        Skybox sky = (Skybox)new GameObject("Sky").AddComponent("Skybox");
        bool startsEmpty = sky.material == null;
        sky.material = material;
        bool kept = sky.material == material;
        sky.material = null;
        return startsEmpty + " " + kept + " " + (sky.material == null);
    }

    public static string TakeScriptPassLog()
    {
        string log = ScriptPassProbe.log;
        ScriptPassProbe.log = "";
        return log.TrimEnd();
    }
}

// Script passes: the engine fills a Material field and then a Renderer field, declared first.
public class ScriptPassProbe : ScriptableObject
{
    public Material material;
    public Renderer renderer;
    public int id;
    public static int made;
    public static string log = "";

    void Note(string what)
    {
        if (id == 0)
            id = ++made;
        log += what + id + "(" + (material == null ? "-" : "M") + (renderer == null ? "-" : "R") + ") ";
    }

    // Asked while the shader is parsed, whatever material was set last: its fields say nothing.
    bool OnIsSupported()
    {
        if (id == 0)
            id = ++made;
        log += "supported" + id + " ";
        return true;
    }
    bool OnApply() { Note("apply"); return true; }
    bool OnCleanup() { Note("cleanup"); return true; }
    bool OnBecameVisible() { Note("visible"); return true; }
    bool OnBecameInvisible() { Note("invisible"); return true; }
}

// No methods at all: supported, and draws nothing.
public class ScriptPassSilent : ScriptableObject
{
    public Material material;
    public Renderer renderer;
}

// Its first field cannot hold a material.
public class ScriptPassWrongFields : ScriptableObject
{
    public int count;
    public Renderer renderer;
    bool OnApply() { ScriptPassProbe.log += "wrong fields applied "; return true; }
}

// Not a script object class at all.
public class ScriptPassBehaviour : MonoBehaviour
{
    public Material drawnMaterial;
    public Renderer drawnRenderer;
    bool OnApply() { return true; }
}

// Writes what each collision message tells the script it is on.
public class CollisionListener : MonoBehaviour
{
    public static string log = "";

    static string Sign(float v)
    {
        return v > 0.5F ? "+" : (v < -0.5F ? "-" : "0");
    }

    void OnCollisionEnter(Collision collision)
    {
        ContactPoint first = collision.contacts[0];
        Component own = GetComponent(typeof(Collider));
        log += gameObject.name + " enter " + collision.collider.gameObject.name
            + " body " + (collision.rigidbody != null ? collision.rigidbody.gameObject.name : "none")
            + " normal " + Sign(first.normal.y)
            + " own " + (first.thisCollider == own)
            + " other " + (first.otherCollider == collision.collider) + "; ";
    }
}

// Destroys the other side at once on the first touch.
public class DestroyingListener : MonoBehaviour
{
    public static string log = "";

    void OnCollisionEnter(Collision collision)
    {
        log += gameObject.name + " destroys " + collision.collider.gameObject.name + "; ";
        Object.DestroyImmediate(collision.collider.gameObject);
    }

    void OnCollisionStay(Collision collision)
    {
        log += gameObject.name + " stay " + (collision.collider == null ? "gone" : collision.collider.gameObject.name) + "; ";
    }
}

// Writes each particle hit it hears of; one named "Destroyer" also destroys the other side.
public class ParticleListener : MonoBehaviour
{
    public static string log = "";

    void OnParticleCollision(GameObject other)
    {
        log += gameObject.name + " hit " + (other == null ? "none" : other.name) + "; ";
        if (gameObject.name == "Destroyer" && other != null)
            Object.DestroyImmediate(other);
    }
}

public static class PhysicsProbe
{
    public static string CollisionLog() { return CollisionListener.log + "|" + DestroyingListener.log; }
    public static string ParticleLog() { return ParticleListener.log; }
    public static void Clear() { CollisionListener.log = ""; DestroyingListener.log = ""; ParticleListener.log = ""; }
}

// The render calls a camera's scripts receive, in order, with the image filters' output.
public class RenderCallRecorder : MonoBehaviour
{
    public static string calls = "";
    void OnPreRender() { calls += "PreRender "; }
    void OnPostRender() { calls += "PostRender "; }
}

// A script on a camera with the camera's messages and methods named like a layer's calls,
// which no camera makes.
public class CameraHookRecorder : MonoBehaviour
{
    void Start() { RenderCallRecorder.calls += "Start "; }
    void PreRender() { RenderCallRecorder.calls += "Hook:PreRender "; }
    void PostRender() { RenderCallRecorder.calls += "Hook:PostRender "; }
    void OnPreRender() { RenderCallRecorder.calls += "Hook:OnPreRender "; }
    void OnPostRender() { RenderCallRecorder.calls += "Hook:OnPostRender "; }
}

// On the camera that renders first: in its OnPreRender it gives the drawn object a script
// that draws in OnRenderObject.
public class AddsDrawnOnPreRender : MonoBehaviour
{
    public static GameObject drawn;
    void OnPreRender()
    {
        RenderCallRecorder.calls += gameObject.name + ":OnPreRender ";
        if (drawn.GetComponent(typeof(CurrentCameraRecorder)) == null)
            drawn.AddComponent("CurrentCameraRecorder");
    }
}

// Writes down which camera draws it.
public class CurrentCameraRecorder : MonoBehaviour
{
    void OnRenderObject() { RenderCallRecorder.calls += "drawn by " + Camera.current.gameObject.name + " "; }
}

public class WillRenderRecorder : MonoBehaviour
{
    void OnWillRenderObject() { RenderCallRecorder.calls += gameObject.name + ":WillRender "; }
}

public class RenderObjectRecorder : MonoBehaviour
{
    void OnRenderObject(int queue) { RenderCallRecorder.calls += "RenderObject" + queue + " "; }
}

public class EarlyRenderObject : MonoBehaviour
{
    [RenderBeforeQueues(1000, 3000)]
    void OnRenderObject() { RenderCallRecorder.calls += "Early "; }
}

static class FilterSupport
{
    // How the filters declare "_MainTex": the camera hands them rectangle textures.
    public static string sourceDimension = "RECT";

    // Draws the source over the whole destination once per pass of the filter's shader, the
    // source as its "_MainTex" and the tint as "_Tint".
    public static void Apply(RenderTexture source, RenderTexture destination, string passes, Color tint)
    {
        Material filter = new Material("Shader \"Filter\" { Properties { _MainTex (\"Base\", " + sourceDimension + ") = \"white\" { }"
            + " _Tint (\"Tint\", Color) = (1,1,1,1) } SubShader { ZTest Always Cull Off ZWrite Off " + passes + " } }");
        filter.mainTexture = source;
        filter.SetColor("_Tint", tint);
        RenderTexture.active = destination;
        GL.PushMatrix();
        GL.LoadOrtho();
        for (int pass = 0; pass < filter.passCount; pass++)
        {
            filter.SetPass(pass);
            GL.Begin(GL.QUADS);
            GL.TexCoord2(0F, 0F);
            GL.Vertex3(0F, 0F, 0F);
            GL.TexCoord2(1F, 0F);
            GL.Vertex3(1F, 0F, 0F);
            GL.TexCoord2(1F, 1F);
            GL.Vertex3(1F, 1F, 0F);
            GL.TexCoord2(0F, 1F);
            GL.Vertex3(0F, 1F, 0F);
            GL.End();
        }
        GL.PopMatrix();
    }
}

public class CyanFilter : MonoBehaviour
{
    void OnRenderImage(RenderTexture source, RenderTexture destination)
    {
        RenderCallRecorder.calls += "Cyan ";
        FilterSupport.Apply(source, destination,
            "Pass { Color [_Tint] SetTexture [_MainTex] { combine texture * primary } }", new Color(0F, 1F, 1F, 1F));
    }
}

public class RedFilter : MonoBehaviour
{
    void OnRenderImage(RenderTexture source, RenderTexture destination)
    {
        RenderCallRecorder.calls += "Red ";
        FilterSupport.Apply(source, destination, "Pass { SetTexture [_MainTex] { combine texture } }"
            + " Pass { Blend One One Color [_Tint] SetTexture [_MainTex] { combine primary } }", new Color(1F, 0F, 0F, 1F));
    }
}

public static partial class BindingProbe
{
    // A grey screen camera with two filters (multiply by cyan, then add red) whose "_MainTex"
    // has the given dimension, a behaviour drawn at the default queue and one at two listed
    // queues. The calls of one Camera.Render, the picture, and the calls once the behaviours'
    // objects are inactive.
    public static string ScriptRenderCalls(string sourceDimension)
    {
        FilterSupport.sourceDimension = sourceDimension;
        RenderCallRecorder.calls = "";
        GameObject eyeObject = new GameObject("Eye");
        Camera eye = (Camera)eyeObject.AddComponent("Camera");
        eye.clearFlags = 2;
        eye.backgroundColor = new Color(0.5F, 0.5F, 0.5F, 1F);
        eyeObject.AddComponent("RenderCallRecorder");
        eyeObject.AddComponent("CyanFilter");
        eyeObject.AddComponent("RedFilter");
        GameObject drawn = new GameObject("Drawn");
        drawn.AddComponent("RenderObjectRecorder");
        drawn.AddComponent("EarlyRenderObject");
        eye.Render();
        Texture2D shot = new Texture2D(64, 64, 5, false);
        RenderTexture.active = null;
        shot.ReadPixels(new Rect(0F, 0F, 64F, 64F), 0, 0, false);
        string calls = RenderCallRecorder.calls;
        // Disabled, the filters and queued calls leave the camera and the render manager.
        eyeObject.active = false;
        drawn.active = false;
        RenderCallRecorder.calls = "";
        eye.Render();
        string afterDisabling = RenderCallRecorder.calls;
        Object.DestroyImmediate(eyeObject);
        Object.DestroyImmediate(drawn);
        return calls + "| " + C(shot.GetPixel(8, 8)) + " | " + afterDisabling;
    }
}

public static partial class BindingProbe
{
    // A camera whose script has the camera's messages and methods named PreRender and
    // PostRender, a filter after it and a behaviour drawn in the scene: the calls of two
    // renders, then of one with the script disabled.
    public static string CameraHookCalls()
    {
        RenderCallRecorder.calls = "";
        GameObject eyeObject = new GameObject("Eye");
        Camera eye = (Camera)eyeObject.AddComponent("Camera");
        eye.clearFlags = 2;
        CameraHookRecorder hook = (CameraHookRecorder)eyeObject.AddComponent("CameraHookRecorder");
        eyeObject.AddComponent("CyanFilter");
        GameObject drawn = new GameObject("Drawn");
        drawn.AddComponent("RenderObjectRecorder");
        string result = "";
        for (int round = 0; round < 3; round++)
        {
            hook.enabled = round != 2;
            RenderCallRecorder.calls = "";
            eye.Render();
            result += RenderCallRecorder.calls + "| ";
        }
        Object.DestroyImmediate(eyeObject);
        Object.DestroyImmediate(drawn);
        return result;
    }

    static GameObject[] twoCameraObjects;

    // Two screen cameras, "First" (depth 0) and "Second" (depth 1); the first one's script
    // gives the empty object "Drawn" a script drawn in OnRenderObject while the first camera
    // renders.
    public static void PlaceTwoCamerasAddingADrawnScript()
    {
        RenderCallRecorder.calls = "";
        GameObject first = new GameObject("First");
        Camera firstCamera = (Camera)first.AddComponent("Camera");
        firstCamera.clearFlags = 2;
        firstCamera.depth = 0F;
        first.AddComponent("AddsDrawnOnPreRender");
        GameObject second = new GameObject("Second");
        Camera secondCamera = (Camera)second.AddComponent("Camera");
        secondCamera.clearFlags = 2;
        secondCamera.depth = 1F;
        AddsDrawnOnPreRender.drawn = new GameObject("Drawn");
        twoCameraObjects = new GameObject[] { first, second, AddsDrawnOnPreRender.drawn };
    }

    // The calls since the cameras were placed; then the cameras and the drawn object go.
    public static string TakeCallsAndRemoveTwoCameras()
    {
        foreach (GameObject placed in twoCameraObjects)
            Object.DestroyImmediate(placed);
        return RenderCallRecorder.calls;
    }

    static Camera willRenderEye;
    static GameObject[] willRenderQuads;

    // A camera at the origin looking down +z, with a quad in front of it and one behind it whose
    // scripts want to hear before they are drawn. The quads join the scene at the next renderer
    // update.
    public static void PlaceSeenAndUnseenQuads()
    {
        GameObject eyeObject = new GameObject("Eye");
        willRenderEye = (Camera)eyeObject.AddComponent("Camera");
        willRenderEye.clearFlags = 2;
        eyeObject.AddComponent("RenderCallRecorder");
        Mesh mesh = QuarterQuad();
        willRenderQuads = new GameObject[] {
            QuadRenderer("Seen", mesh, new Vector3(0F, 0F, 5F), new Vector3(1F, 1F, 1F)).gameObject,
            QuadRenderer("Behind", mesh, new Vector3(0F, 0F, -5F), new Vector3(1F, 1F, 1F)).gameObject };
        foreach (GameObject quad in willRenderQuads)
            quad.AddComponent("WillRenderRecorder");
    }

    // The calls of two Camera.Render of that camera; then the camera and the quads go.
    public static string RenderTwiceAndRemoveQuads()
    {
        RenderCallRecorder.calls = "";
        willRenderEye.Render();
        willRenderEye.Render();
        Object.DestroyImmediate(willRenderEye.gameObject);
        foreach (GameObject quad in willRenderQuads)
            Object.DestroyImmediate(quad);
        return RenderCallRecorder.calls;
    }
}
