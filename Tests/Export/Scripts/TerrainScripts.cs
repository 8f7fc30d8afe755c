using System;
using System.Reflection;
using ZorvaEngine;

// A terrain user: writes down what the terrain data tells it changed.
public class TerrainUser : MonoBehaviour
{
    public static string log = "";

    void OnTerrainChanged(int flags)
    {
        log += " " + flags;
    }
}

// The terrain calls as the terrain scripts make them; each probe answers with what it saw.
public static class TerrainProbe
{
    static TerrainData s_Terrain;

    static TerrainData Made()
    {
        if (s_Terrain == null)
        {
            s_Terrain = new TerrainData();
            s_Terrain.heightmapResolution = 33;
            s_Terrain.size = new Vector3(64, 20, 64);
        }
        return s_Terrain;
    }

    public static string Clear()
    {
        s_Terrain = null;
        TerrainUser.log = "";
        return "";
    }

    // A [y, x] block written and read back, and one sample in world units.
    public static string Heights()
    {
        TerrainData t = Made();
        float[,] block = new float[2, 3] { { 0.1f, 0.2f, 0.3f }, { 0.4f, 0.5f, 0.6f } };
        t.SetHeights(4, 7, block);
        float[,] back = t.GetHeights(4, 7, 3, 2);
        string s = t.heightmapWidth + "x" + t.heightmapHeight + " " + back.GetLength(0) + "," + back.GetLength(1) + ":";
        foreach (float f in back)
            s += " " + f.ToString("0.00");
        return s + " h(6,8)=" + t.GetHeight(6, 8).ToString("0.00") + " size=" + t.size.x + "," + t.size.y;
    }

    // Sizes that claim more than the array holds, and no array at all.
    public static string ShortHeights()
    {
        TerrainData t = Made();
        MethodInfo set = typeof(TerrainData).GetMethod("Internal_SetHeights", BindingFlags.NonPublic | BindingFlags.Instance);
        string s = "";
        foreach (float[,] heights in new float[][,] { new float[2, 2] { { 1, 1 }, { 1, 1 } }, null })
        {
            try
            {
                set.Invoke(t, new object[] { 0, 0, 4, 4, heights });
                s += "accepted;";
            }
            catch (TargetInvocationException e)
            {
                s += e.InnerException.GetType().Name + ";";
            }
        }
        return s + " h(0,0)=" + t.GetHeight(0, 0).ToString("0.00");
    }

    // A detail block smaller than its sizes, and patch and texture indices outside the terrain.
    public static string OutOfRange()
    {
        TerrainData t = Made();
        MethodInfo set = typeof(TerrainData).GetMethod("Internal_SetDetailLayer", BindingFlags.NonPublic | BindingFlags.Instance);
        string s;
        try
        {
            set.Invoke(t, new object[] { 0, 0, 4, 4, 0, new int[2, 2] });
            s = "accepted";
        }
        catch (TargetInvocationException e)
        {
            s = e.InnerException.GetType().Name;
        }
        return s + " " + t.IsPatchEmpty(-1, 99) + " " + t.IsPatchDirty(99, -1) + " " + (t.GetAlphamapTexture(-5) == null)
            + " " + (t.GetAlphamapTexture(1000) == null);
    }

    public static string Trees()
    {
        TerrainData t = Made();
        TreePrototype oak = new TreePrototype();
        oak.prefab = GameObject.Find("TreePrefab");
        oak.bendFactor = 0.5f;
        t.treePrototypes = new TreePrototype[] { oak, new TreePrototype() };
        TreeInstance a = new TreeInstance();
        a.position = new Vector3(0.25f, 0, 2);
        a.widthScale = 1;
        a.heightScale = 1;
        a.color = new Color32(1, 2, 3, 4);
        a.prototypeIndex = 7;
        a.temporaryDistance = 9;
        t.treeInstances = new TreeInstance[] { a };

        TreePrototype[] back = t.treePrototypes;
        back[0].bendFactor = 3;
        TreeInstance got = t.treeInstances[0];
        string s = back.Length + " " + back[0].prefab.name + " " + t.treePrototypes[0].bendFactor + " "
            + (back[1].prefab == null) + " | " + t.treeInstances.Length + " " + got.position.x + "," + got.position.z
            + " i" + got.prototypeIndex + " c" + got.color.b + " d" + got.temporaryDistance;
        try
        {
            t.treePrototypes = new TreePrototype[] { new TreePrototype(), null };
            s += " | accepted";
        }
        catch (NullReferenceException)
        {
            s += " | NullReferenceException " + t.treePrototypes.Length;
        }
        return s;
    }

    public static string Collider()
    {
        TerrainCollider collider = (TerrainCollider)GameObject.Find("Terrain").GetComponent(typeof(TerrainCollider));
        string s = (collider.terrainData == null) + " ";
        collider.terrainData = Made();
        return s + (collider.terrainData == Made());
    }

    // A ray straight down onto a flat 1000 x 1000 terrain at the scene origin, and the second
    // texture coordinate of a hit made up at another point of it.
    public static string RayTexCoord()
    {
        TerrainCollider collider = (TerrainCollider)GameObject.Find("Terrain").GetComponent(typeof(TerrainCollider));
        TerrainData t = new TerrainData();
        t.heightmapResolution = 33;
        t.size = new Vector3(1000, 20, 1000);
        collider.terrainData = t;
        RaycastHit hit;
        bool hitIt = Physics.Raycast(new Vector3(250, 50, 500), new Vector3(0, -1, 0), out hit);
        Vector2 uv = hit.textureCoord;
        object made = new RaycastHit();
        typeof(RaycastHit).GetField("m_Point", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(made, new Vector3(100, 7, 900));
        typeof(RaycastHit).GetField("m_Collider", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(made, collider);
        Vector2 other = ((RaycastHit)made).textureCoord2;
        return hitIt + " " + (hit.collider == collider) + " " + uv.x.ToString("0.000") + "," + uv.y.ToString("0.000") + " "
            + other.x.ToString("0.000") + "," + other.y.ToString("0.000");
    }

    static bool IsNullReference(object o)
    {
        return ReferenceEquals(o, null);
    }

    static string Failure(System.Action action)
    {
        try
        {
            action();
            return "accepted";
        }
        catch (Exception e)
        {
            return e.GetType().Name;
        }
    }

    // Every field of a detail prototype crosses in its managed order; the engine keeps its own
    // copy, a null element changes nothing, and a destroyed texture comes back as no reference.
    public static string DetailPrototypes()
    {
        TerrainData t = Made();
        string s = IsNullReference(t.plantAtlasTexture) + " |";
        Texture2D grass = new Texture2D(4, 4);
        DetailPrototype a = new DetailPrototype();
        a.prototypeTexture = grass;
        a.healthyColor = new Color(0.1f, 0.2f, 0.3f, 0.4f);
        a.dryColor = new Color(0.5f, 0.6f, 0.7f, 0.8f);
        a.minWidth = 3;
        a.maxWidth = 4;
        a.minHeight = 5;
        a.maxHeight = 6;
        a.noiseSpread = 7;
        a.bendFactor = 8;
        a.lightmapFactor = 9;
        a.grayscaleLighting = 1;
        a.renderMode = 1;
        DetailPrototype b = new DetailPrototype();
        b.prototypeTexture = grass;
        t.detailPrototypes = new DetailPrototype[] { a, b };
        a.minWidth = 100;

        DetailPrototype g = t.detailPrototypes[0];
        s += " " + t.detailPrototypes.Length + " " + (g.prototypeTexture == grass) + " " + g.healthyColor.r + ","
            + g.healthyColor.a + " " + g.dryColor.g + "," + g.dryColor.b + " " + g.minWidth + " " + g.maxWidth + " "
            + g.minHeight + " " + g.maxHeight + " " + g.noiseSpread + " " + g.bendFactor + " " + g.lightmapFactor + " "
            + g.grayscaleLighting + " " + g.renderMode + " " + g.usePrototypeMesh + " " + IsNullReference(g.prototype)
            + " " + (t.detailPrototypes[1].renderMode) + " atlas " + IsNullReference(t.plantAtlasTexture) + " |";

        s += " " + Failure(delegate { t.detailPrototypes = new DetailPrototype[] { new DetailPrototype(), null }; })
            + " " + t.detailPrototypes.Length + " " + Failure(delegate { t.detailPrototypes = null; });
        ZorvaEngine.Object.DestroyImmediate(grass);
        return s + " | destroyed " + IsNullReference(t.detailPrototypes[0].prototypeTexture);
    }

    // Splat prototypes set the layer count; the lightmap is any texture or none.
    public static string SplatsAndLightmap()
    {
        TerrainData t = Made();
        t.alphamapResolution = 16;
        t.baseMapResolution = 16;
        Texture2D rock = new Texture2D(4, 4);
        SplatPrototype a = new SplatPrototype();
        a.texture = rock;
        a.tileSize = new Vector2(3, 4);
        t.splatPrototypes = new SplatPrototype[] { a, new SplatPrototype() };
        SplatPrototype[] back = t.splatPrototypes;
        string s = back.Length + " " + t.alphamapLayers + " " + (back[0].texture == rock) + " " + back[0].tileSize.x + ","
            + back[0].tileSize.y + " " + IsNullReference(back[1].texture) + " " + back[1].tileSize.x + " "
            + Failure(delegate { t.splatPrototypes = new SplatPrototype[] { null }; }) + " " + t.splatPrototypes.Length;

        s += " | " + IsNullReference(t.lightmap);
        t.lightmap = rock;
        s += " " + (t.lightmap == rock);
        t.lightmap = null;
        return s + " " + IsNullReference(t.lightmap);
    }

    // One block of prototype 1's counts: the layers in use, the counts of an unused prototype,
    // and the detail meshes of a patch with and without details.
    public static string DetailLayers()
    {
        TerrainData t = Made();
        Texture2D grass = new Texture2D(4, 4);
        DetailPrototype a = new DetailPrototype();
        a.prototypeTexture = grass;
        DetailPrototype b = new DetailPrototype();
        b.prototypeTexture = grass;
        t.detailPrototypes = new DetailPrototype[] { a, b, a };
        t.detailResolution = 64;
        int[,] block = new int[2, 3] { { 1, 2, 3 }, { 4, 5, 300 } };
        t.SetDetailLayer(1, 2, 1, block);

        string s = t.detailResolution + " " + t.patchCount + " layers";
        foreach (int layer in t.GetSupportedLayers(0, 0, t.detailWidth, t.detailHeight))
            s += " " + layer;
        int unused = 0;
        foreach (int n in t.GetDetailLayer(0, 0, 8, 8, 2))
            unused += n;
        s += " | unused " + unused + " |";
        foreach (int n in t.GetDetailLayer(1, 2, 3, 2, 1))
            s += " " + n;

        Mesh mesh = t.GenerateDetailMesh(0, 0, new Vector3(64, 20, 64), false, 2);
        int last = t.patchCount - 1;
        s += " | mesh " + (mesh != null && mesh.vertexCount > 0) + " empty "
            + IsNullReference(t.GenerateDetailMesh(last, last, new Vector3(64, 20, 64), false, 2)) + " "
            + IsNullReference(t.GenerateDetailMesh(0, 0, new Vector3(64, 20, 64), false, 0));
        ZorvaEngine.Object.DestroyImmediate(mesh);
        return s;
    }

    // A patch's 17 x 17 vertices with an index strip, the strip alone, and a missing mesh.
    public static string PatchMesh()
    {
        TerrainData t = Made();
        Mesh mesh = new Mesh();
        mesh.subMeshCount = 1;
        t.UpdatePatchMesh(mesh, 1, 0, 0, true, new ushort[] { 0, 1, 17, 18 });
        Vector3 corner = mesh.vertices[288];
        string s = mesh.vertexCount + " " + corner.x + "," + corner.z + " " + mesh.GetTriangleStrip(0).Length;
        TerrainData.UpdatePatchIndicesFast(mesh, new ushort[] { 0, 1, 17, 18, 34, 35 });
        s += " " + mesh.GetTriangleStrip(0).Length;
        t.UpdatePatchMesh(mesh, 0, 0, 0, false, null);
        s += " " + mesh.GetTriangleStrip(0).Length;
        TerrainData.UpdatePatchIndicesFast(mesh, null);
        s += " " + mesh.GetTriangleStrip(0).Length;
        ZorvaEngine.Object.DestroyImmediate(mesh);
        return s + " | " + Failure(delegate { t.UpdatePatchMesh(null, 0, 0, 0, false, null); }) + " "
            + Failure(delegate { TerrainData.UpdatePatchIndicesFast(mesh, null); });
    }

    // What each change tells the users; a removed user, or a user added twice and removed
    // once, hears nothing more.
    public static string Users()
    {
        TerrainData t = Made();
        GameObject user = GameObject.Find("User");
        t.AddUser(user);
        t.AddUser(user);
        t.AddUser(null);
        t.UpdateUsers(99);
        t.SetHeights(0, 0, new float[1, 1] { { 0.5f } });
        t.SetHeightsDelayLOD(0, 0, new float[1, 1] { { 0.25f } });
        t.treeInstances = new TreeInstance[0];
        t.treePrototypes = new TreePrototype[0];
        t.splatPrototypes = new SplatPrototype[0];
        string s = TerrainUser.log + " |";
        TerrainUser.log = "";
        t.RemoveUser(user);
        t.UpdateUsers(7);
        return s + TerrainUser.log;
    }
}
