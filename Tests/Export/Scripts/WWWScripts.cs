using System;
using System.Collections;
using System.Globalization;
using System.Reflection;
using System.Runtime.Serialization;
using System.Threading;
using ZorvaEngine;
using Object = ZorvaEngine.Object;

// Probes of the download, text-asset, gizmo and resource calls as game scripts make them.
public static class WWWProbe
{
    static string F(float v)
    {
        return v.ToString("F3", CultureInfo.InvariantCulture);
    }

    static WWW Finished(WWW www)
    {
        while (!www.isDone)
            Thread.Sleep(2);
        return www;
    }

    // What a finished download gives: text, byte count, size, error and progress.
    public static string Fetch(string url)
    {
        WWW www = Finished(new WWW(url));
        string seen = "[" + www.data + "] " + www.bytes.Length + " " + www.size + " " + (www.error ?? "null") + " " +
                      F(www.progress) + " " + (www.url == url);
        www.Dispose();
        return seen;
    }

    public static string Post(string url, string text)
    {
        WWW www = Finished(new WWW(url, System.Text.Encoding.UTF8.GetBytes(text)));
        return www.data + "|" + F(www.uploadProgress);
    }

    // The header array as InitWWW receives it: name, value, name, value...
    public static string HeaderArray(string url, string[] headers)
    {
        WWW www = (WWW)FormatterServices.GetUninitializedObject(typeof(WWW));
        MethodInfo init = typeof(WWW).GetMethod("InitWWW", BindingFlags.NonPublic | BindingFlags.Instance);
        init.Invoke(www, new object[] {url, new byte[] {1, 2, 3}, headers});
        return Finished(www).data;
    }

    public static string Texture(string url)
    {
        WWW www = Finished(new WWW(url));
        Texture2D texture = www.texture;
        Texture2D into = new Texture2D(1, 1);
        www.LoadImageIntoTexture(into);
        return texture.width + "x" + texture.height + " " + into.width + "x" + into.height;
    }

    // A download still arriving: every data accessor gives its empty answer.
    public static string NotReady(string url)
    {
        WWW www = new WWW(url);
        string seen = "[" + www.data + "] " + www.bytes.Length + " " + www.size + " " + (www.oggVorbis == null) + " " +
                      www.isDone + " " + (www.error ?? "null");
        Texture2D placeholder = www.texture;
        seen += " " + placeholder.width + "x" + placeholder.height;
        www.LoadImageIntoTexture(null);
        www.Dispose();
        string afterDispose;
        try
        {
            afterDispose = www.isDone.ToString();
        }
        catch (NullReferenceException)
        {
            afterDispose = "NullReferenceException";
        }
        return seen + " | " + afterDispose;
    }

    // The data accessors read straight after the download is made, without waiting for it.
    public static string AtOnce(string url)
    {
        WWW www = new WWW(url);
        string seen = "[" + www.data + "] " + www.bytes.Length + " " + www.size;
        www.Dispose();
        return seen;
    }

    // A local file read straight after its download is made, by each data accessor on a
    // download of its own, while the downloads of the first urls run.
    public static string LocalAtOnce(string[] others, string url)
    {
        WWW[] running = new WWW[others.Length];
        for (int i = 0; i < others.Length; i++)
            running[i] = new WWW(others[i]);
        WWW forData = new WWW(url), forBytes = new WWW(url), forSize = new WWW(url), forTexture = new WWW(url);
        string data = forData.data;
        Texture2D texture = forTexture.texture;
        string seen = data.Length + " " + (data.Length > 0 ? (int)data[data.Length - 1] : -1) + " " +
                      forBytes.bytes.Length + " " + forSize.size + " " + texture.width + "x" + texture.height;
        foreach (WWW www in new WWW[] {forData, forBytes, forSize, forTexture})
            www.Dispose();
        foreach (WWW www in running)
        {
            seen += " " + www.isDone;
            www.Dispose();
        }
        return seen;
    }

    // Downloads made one after another and left to the garbage collector, never disposed: how
    // many failed, and the first error.
    public static string LeftToTheCollector(string url, int count)
    {
        int failed = 0;
        string first = "null";
        for (int i = 0; i < count; i++)
        {
            WWW www = Finished(new WWW(url));
            if (www.error != null && failed++ == 0)
                first = www.error;
        }
        return failed + " " + first;
    }

    public static string NotVorbis(string url)
    {
        WWW www = Finished(new WWW(url));
        return (www.oggVorbis == null).ToString() + " " + Object.FindObjectsOfType(typeof(AudioClip)).Length;
    }

    public static string GetURL(string url)
    {
        return "[" + WWW.GetURL(url) + "]";
    }

    public static string Text(TextAsset asset)
    {
        return asset.text;
    }

    public static string Gizmo()
    {
        Gizmos.color = new Color(1, 0, 0, 0.5F);
        Gizmos.DrawLine(Vector3.zero, Vector3.one);
        Gizmos.matrix = new Matrix4x4();
        Color c = Gizmos.color;
        Matrix4x4 m = Gizmos.matrix;
        bool identity = m.m00 == 1 && m.m11 == 1 && m.m22 == 1 && m.m33 == 1 && m.m01 == 0 && m.m30 == 0;
        return F(c.r) + " " + F(c.g) + " " + F(c.b) + " " + F(c.a) + " " + identity;
    }

    static string Names(Object[] objects)
    {
        string names = objects.GetType().GetElementType().Name + ":";
        foreach (Object o in objects)
            names += " " + (o == null ? "null" : o.GetType().Name + "/" + o.name);
        return names;
    }

    public static string LoadAll(string path, Type type)
    {
        return Names(Resources.LoadAll(path, type));
    }

    public static string Load(string path, Type type)
    {
        Object found = Resources.Load(path, type);
        return found == null ? "null" : found.GetType().Name + "/" + found.name;
    }

    public static string LoadWithoutType()
    {
        try
        {
            Resources.Load("a", null);
            return "no exception";
        }
        catch (NullReferenceException e)
        {
            return "NullReferenceException [" + e.Message + "]";
        }
    }

    public static string DataFile(string path)
    {
        Object first = AssetUtility.LoadWithPathAndFileID(path, 0);
        return AssetUtility.GetObjectCountAtPath(path) + " " + (first == null ? "null" : first.name);
    }

    public static string EngineObjects()
    {
        Object made = AssetUtility.CreateEngineObject("TextAsset");
        Object abstractOne = AssetUtility.CreateEngineObject("Renderer");
        Object misspelt = AssetUtility.CreateEngineObject("Matrial");
        AssetUtility.SaveAsset(made);
        string seen = (made == null ? "null" : made.GetType().Name) + " " + (abstractOne == null) + " " + (misspelt == null);
        Object.DestroyImmediate(made);
        return seen;
    }
}

// Yields a download and notes when it comes back.
public class DownloadWaiter : MonoBehaviour
{
    public string seen = "";

    public IEnumerator Wait(string url)
    {
        WWW www = new WWW(url);
        seen = "waiting";
        yield return www;
        seen = "resumed " + www.isDone + " [" + www.data + "]";
    }

    public static string Begin(DownloadWaiter waiter, string url)
    {
        waiter.StartCoroutine(waiter.Wait(url));
        return waiter.seen;
    }
}
