using System.Collections;
using System.Text;
using ZorvaEngine;

// What the scripts did, in order; the tests take it after each step.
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

public class YieldsNull : MonoBehaviour
{
    void Update()
    {
        Journal.Add("Update");
    }

    IEnumerator Start()
    {
        Journal.Add("start");
        yield return null;
        Journal.Add("resumed");
        yield return null;
        Journal.Add("end");
    }
}

public class WaitsSeconds : MonoBehaviour
{
    public float seconds = 0.5f;

    IEnumerator Start()
    {
        yield return new WaitForSeconds(seconds);
        Journal.Add("after " + Time.time.ToString("0.00"));
    }
}

public class WaitsForPasses : MonoBehaviour
{
    void FixedUpdate()
    {
        Journal.Add("FixedUpdate");
    }

    void Update()
    {
        Journal.Add("Update");
    }

    IEnumerator Start()
    {
        yield return new WaitForFixedUpdate();
        Journal.Add("fixed");
        yield return new WaitForEndOfFrame();
        Journal.Add("endOfFrame");
        yield return new WaitForSeconds(0);
        Journal.Add("next");
    }
}

// Inner runs one frame; the first waiter resumes inside its last step, the second is
// turned away, and one that asks after Inner finished goes on a frame later.
public class Waiters : MonoBehaviour
{
    public Coroutine inner;

    void Start()
    {
        inner = StartCoroutine(Inner());
        StartCoroutine("FirstWaiter");
        StartCoroutine("SecondWaiter");
        StartCoroutine("LateWaiter");
    }

    IEnumerator Inner()
    {
        yield return null;
        Journal.Add("inner done");
    }

    IEnumerator FirstWaiter()
    {
        yield return inner;
        Journal.Add("first resumed");
    }

    IEnumerator SecondWaiter()
    {
        yield return inner;
        Journal.Add("second resumed");
    }

    IEnumerator LateWaiter()
    {
        yield return null;
        yield return null;
        Journal.Add("late asks");
        yield return inner;
        Journal.Add("late resumed");
    }
}

public class Tickers : MonoBehaviour
{
    void Start()
    {
        StartCoroutine("Ticker", "named");
        StartCoroutine(Ticker("enumerator"));
    }

    public void StopNamed()
    {
        StopCoroutine("Ticker");
    }

    IEnumerator Ticker(string label)
    {
        while (true)
        {
            Journal.Add(label);
            yield return null;
        }
    }
}

// An engine message whose script method is a coroutine starts it.
public class MessageCoroutine : MonoBehaviour
{
    IEnumerator OnLevelWasLoaded(int level)
    {
        Journal.Add("level " + level);
        yield return null;
        Journal.Add("after level");
    }
}

// Runs, then ends its own coroutines from inside one of them.
public class StopsItself : MonoBehaviour
{
    IEnumerator Start()
    {
        StartCoroutine(Other());
        yield return null;
        Journal.Add("stopping");
        StopAllCoroutines();
        yield return null;
        Journal.Add("never");
    }

    IEnumerator Other()
    {
        while (true)
        {
            yield return new WaitForSeconds(0);
            Journal.Add("other");
        }
    }
}

public class LongRunning : MonoBehaviour
{
    public bool destroySelf;

    IEnumerator Start()
    {
        StartCoroutine(Slow());
        yield return null;
        Journal.Add("step");
        if (destroySelf)
        {
            DestroyImmediate(this, false);
            Journal.Add("destroyed");
        }
        yield return null;
        Journal.Add("never");
    }

    IEnumerator Slow()
    {
        yield return new WaitForSeconds(10);
        Journal.Add("never slow");
    }
}

public class CoroutineFailures : MonoBehaviour
{
    public Coroutine kept;

    IEnumerator Start()
    {
        yield return null;
        throw new System.InvalidOperationException("broken step");
    }

    IEnumerator Immediate()
    {
        Journal.Add("ran through");
        yield break;
    }

    public void StartThem()
    {
        kept = StartCoroutine(Immediate());
        Journal.Add(kept == null ? "null" : "coroutine");
        Journal.Add(StartCoroutine("NoSuchMethod") == null ? "missing" : "found");
    }
}

// The benchmark's coroutines, and the same enumerators stepped by a managed loop.
public class Spinner : MonoBehaviour
{
    IEnumerator Spin()
    {
        while (true)
            yield return null;
    }

    static IEnumerator SpinAlone()
    {
        while (true)
            yield return null;
    }

    public static IEnumerator[] MakeEnumerators(int count)
    {
        IEnumerator[] all = new IEnumerator[count];
        for (int i = 0; i < count; i++)
            all[i] = SpinAlone();
        return all;
    }

    public static int StepAll(IEnumerator[] all)
    {
        int waiting = 0;
        for (int i = 0; i < all.Length; i++)
        {
            if (all[i].MoveNext() && all[i].Current == null)
                waiting++;
        }
        return waiting;
    }
}
