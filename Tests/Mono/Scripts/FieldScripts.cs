using System;
using System.Collections.Generic;
using ZorvaEngine;

public enum Speed { Slow, Fast, Faster }

public enum Tiny : byte { A, B = 200 }

[Serializable]
public class Inner
{
    public int count = 3;
    public string label = "inner";
    public Transform target;
}

// A serializable class that holds itself (through another class and through an array):
// the walk must stop at its depth bound.
[Serializable]
public class Chain
{
    public int depth;
    public ChainLink link;
    public Chain[] more;
}

[Serializable]
public class ChainLink
{
    public Chain next;
}

public struct UserStruct
{
    public int a;
}

public class BaseFields : MonoBehaviour
{
    public int baseValue = 1;
    private int basePrivate = 2;
    public int BasePrivate { get { return basePrivate; } }
}

// One field of every supported type, then some that are never serialized.
[SerializePrivateVariables]
public class AllFields : BaseFields
{
    public bool flag = true;
    public int number = 7;
    public Speed speed = Speed.Fast;
    public float ratio = 0.5f;
    public double precise = 2.25;
    public string text = "hello";
    public Vector2 v2;
    public Vector3 v3;
    public Vector4 v4;
    public Rect rect;
    public Quaternion rotation;
    public Matrix4x4 matrix;
    public Color tint;
    public LayerMask mask;
    public Transform target;
    public GameObject owner;
    public AllFields peer;
    public Inner inner;
    public int[] ints;
    public float[] floats;
    public string[] strings;
    public Vector3[] points;
    public Quaternion[] rotations;
    public Matrix4x4[] matrices;
    public Color[] colors;
    public GameObject[] objects;
    public Inner[] inners;
    private int hidden = 9;
    public Tiny tiny = Tiny.B;

    public byte aByte;
    public short aShort;
    public long aLong;
    public uint anUnsigned;
    public char aChar;
    public object anObject;
    public UserStruct aStruct;
    public List<int> aList;
    public bool[] bools;
    public double[] doubles;
    public Vector2[] vector2s;
    public Rect[] rects;
    public static int aStatic;
    public readonly int aReadOnly = 4;
    [NonSerialized] public int notSerialized;
    public AllFields self;
    [HideInInspector] public int hiddenInInspector;

    public int Hidden { get { return hidden; } set { hidden = value; } }

    // Every serialized field away from its default; the references point at the given objects.
    public void Fill(Transform t, GameObject g)
    {
        baseValue = 11;
        flag = false;
        number = -42;
        speed = Speed.Faster;
        ratio = 1.25f;
        precise = -3.0625;
        text = "written";
        v2.x = 1; v2.y = 2;
        v3.x = 3; v3.y = 4; v3.z = 5;
        v4.x = 6; v4.y = 7; v4.z = 8; v4.w = 9;
        rect.x = 10; rect.y = 11; rect.width = 12; rect.height = 13;
        rotation.x = 0.5f; rotation.y = -0.5f; rotation.z = 0.25f; rotation.w = 0.75f;
        matrix.m00 = 1; matrix.m10 = 2; matrix.m20 = 3; matrix.m30 = 4;
        matrix.m01 = 5; matrix.m11 = 6; matrix.m21 = 7; matrix.m31 = 8;
        matrix.m02 = 9; matrix.m12 = 10; matrix.m22 = 11; matrix.m32 = 12;
        matrix.m03 = 13; matrix.m13 = 14; matrix.m23 = 15; matrix.m33 = 16;
        tint.r = 0.1f; tint.g = 0.2f; tint.b = 0.3f; tint.a = 0.4f;
        mask.value = 0x55;
        target = t;
        owner = g;
        peer = this;
        inner = new Inner();
        inner.count = 8;
        inner.label = "nested";
        inner.target = t;
        ints = new int[] { 1, -2, 3 };
        floats = new float[] { 0.5f, 1.5f };
        strings = new string[] { "a", "", "ccc" };
        points = new Vector3[2];
        points[1].y = 7;
        rotations = new Quaternion[1];
        rotations[0].w = 1;
        matrices = new Matrix4x4[1];
        matrices[0].m32 = 9;
        colors = new Color[1];
        colors[0].g = 1;
        objects = new GameObject[] { g, null };
        inners = new Inner[2];
        inners[0] = new Inner();
        inners[0].count = 100;
        inners[1] = new Inner();
        inners[1].label = "second";
        hidden = 99;
        tiny = Tiny.A;
        hiddenInInspector = 5;
    }

    static string Name(ZorvaEngine.Object o)
    {
        return o == null ? "null" : o.name;
    }

    static string Join<T>(T[] values)
    {
        if (values == null)
            return "null";
        string[] parts = new string[values.Length];
        for (int i = 0; i < values.Length; i++)
            parts[i] = values[i] == null ? "null" : values[i].ToString();
        return "[" + string.Join(",", parts) + "]";
    }

    static string V(float x, float y, float z, float w)
    {
        return "(" + x + "," + y + "," + z + "," + w + ")";
    }

    // Every serialized value as text, the same for equal fields.
    public string Describe()
    {
        string m = "";
        m += V(matrix.m00, matrix.m10, matrix.m20, matrix.m30) + V(matrix.m01, matrix.m11, matrix.m21, matrix.m31);
        m += V(matrix.m02, matrix.m12, matrix.m22, matrix.m32) + V(matrix.m03, matrix.m13, matrix.m23, matrix.m33);
        string pts = "";
        if (points != null)
            foreach (Vector3 p in points)
                pts += V(p.x, p.y, p.z, 0);
        string rots = "";
        if (rotations != null)
            foreach (Quaternion q in rotations)
                rots += V(q.x, q.y, q.z, q.w);
        string mats = "";
        if (matrices != null)
            foreach (Matrix4x4 x in matrices)
                mats += V(x.m02, x.m12, x.m22, x.m32);
        string cols = "";
        if (colors != null)
            foreach (Color c in colors)
                cols += V(c.r, c.g, c.b, c.a);
        string objs = "";
        if (objects != null)
            foreach (GameObject o in objects)
                objs += Name(o) + ";";
        string nested = "";
        if (inners != null)
            foreach (Inner i in inners)
                nested += i == null ? "null;" : i.count + "/" + i.label + "/" + Name(i.target) + ";";
        return baseValue + " " + flag + " " + number + " " + speed + " " + ratio + " " + precise + " " + text +
            " " + V(v2.x, v2.y, 0, 0) + V(v3.x, v3.y, v3.z, 0) + V(v4.x, v4.y, v4.z, v4.w) +
            V(rect.x, rect.y, rect.width, rect.height) + V(rotation.x, rotation.y, rotation.z, rotation.w) +
            " " + m + " " + V(tint.r, tint.g, tint.b, tint.a) + " " + mask.value + " " + Name(target) + " " +
            Name(owner) + " " + Name(peer) + " " +
            (inner == null ? "null" : inner.count + "/" + inner.label + "/" + Name(inner.target)) + " " +
            Join(ints) + Join(floats) + Join(strings) + " " + pts + " " + rots + " " + mats + " " + cols + " " + objs +
            " " + nested + " " + hidden + " " + tiny + " " + hiddenInInspector;
    }
}

public class ChainHolder : MonoBehaviour
{
    public Chain chain;
}

// The same script before and after an edit: a field removed, one added.
public class VersionABC : MonoBehaviour
{
    public int a = 1;
    public float b = 2;
    public string c = "c";
}

public class VersionBCD : MonoBehaviour
{
    public float b = 20;
    public string c = "cc";
    public Vector3 d = new Vector3Value(4, 5, 6).Value;
}

public struct Vector3Value
{
    public Vector3 Value;
    public Vector3Value(float x, float y, float z)
    {
        Value.x = x;
        Value.y = y;
        Value.z = z;
    }
}

// Reports its fields once it runs, for data written without the engine's own writer.
public class Reporter : MonoBehaviour
{
    public int count;
    public float speed;
    public bool running;
    public string title;
    public Vector3 offset;
    public Transform target;
    public Inner[] inners;
}

public class Settings : ScriptableObject
{
    public int level = 1;
    public string title;
}

// Twenty fields, for the loading benchmark.
public class TwentyFields : MonoBehaviour
{
    public int i0, i1, i2, i3, i4;
    public float f0, f1, f2, f3, f4;
    public bool b0, b1;
    public string s0, s1;
    public Vector3 v0, v1, v2;
    public Quaternion q0;
    public Color c0;
    public Transform t0;
}
