using System;
using System.Reflection;
using ZorvaEngine;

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
}
