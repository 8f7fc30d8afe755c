using System;
using System.Collections;
using ZorvaEngine;

// The player's side of the whole-frame cube benchmark (bench/cube_frames.py): count cubes made
// with GameObject.CreatePrimitive, built-in material and all, on a 50 x 40 grid in front of the
// camera, turned as the plain GL program turns its cubes (bench/PlainCubesBench.cpp). Their
// colliders go: the plain program has no physics. Frames firstFrame .. lastFrame are timed
// with the real-time clock, then the game quits (two frames later, when a screenshot of the last
// one was asked for) after one line:
//   Cube frames: count <n> frames <first>-<last> mean <ms> median <ms> min <ms> max <ms> ms
// With finishFrames set, every frame ends by reading one pixel back, which waits until the
// driver has drawn the whole frame: a window's buffer swap waits for that, a swap that shows
// nothing (SDL's offscreen driver draws into a pbuffer) does not, and the frame times would
// leave the drawing out.
public class CubeField : MonoBehaviour
{
    public int count = 500;
    public int firstFrame = 60;
    public int lastFrame = 360;
    // When set: a screenshot of the last timed frame under this name in the data folder.
    public string screenshot = "";
    public int finishFrames = 0;

    const int kColumns = 50;
    const int kRows = 40;

    int m_Frame;
    float m_Previous;
    float m_Start;
    float[] m_Times;

    void Start()
    {
        for (int i = 0; i < count && i < kColumns * kRows; i++)
        {
            int row = i / kColumns, column = i % kColumns;
            GameObject cube = GameObject.CreatePrimitive(PrimitiveType.Cube);
            cube.transform.position = new Vector3((column - (kColumns - 1) * 0.5f) * 1.4f,
                                                  (row - (kRows - 1) * 0.5f) * 1.1f, 0);
            cube.transform.rotation = Quaternion.LookRotation(
                new Vector3(-0.5f + 0.02f * column, -0.5f + 0.025f * row, 0.7f), Vector3.up);
            DestroyImmediate(cube.collider);
        }
        m_Times = new float[Math.Max(lastFrame - firstFrame, 1)];
        if (finishFrames != 0)
            StartCoroutine(FinishFrames());
    }

    IEnumerator FinishFrames()
    {
        Texture2D pixel = new Texture2D(1, 1, 5, false);
        WaitForEndOfFrame end = new WaitForEndOfFrame();
        while (true)
        {
            yield return end;
            pixel.ReadPixels(new Rect(0, 0, 1, 1), 0, 0, false);
        }
    }

    void Update()
    {
        m_Frame++;
        float now = Time.realtimeSinceStartup;
        if (m_Frame == firstFrame)
            m_Start = now;
        else if (m_Frame > firstFrame && m_Frame <= lastFrame)
            m_Times[m_Frame - firstFrame - 1] = now - m_Previous;
        m_Previous = now;
        if (m_Frame == lastFrame + 2)
            Application.Quit();
        if (m_Frame != lastFrame)
            return;
        float[] sorted = (float[])m_Times.Clone();
        Array.Sort(sorted);
        Console.WriteLine("Cube frames: count " + count + " frames " + firstFrame + "-" + lastFrame +
                          " mean " + Ms((now - m_Start) / sorted.Length) + " median " + Ms(sorted[sorted.Length / 2]) +
                          " min " + Ms(sorted[0]) + " max " + Ms(sorted[sorted.Length - 1]) + " ms");
        if (screenshot.Length > 0)
            Application.CaptureScreenshot(screenshot);
        else
            Application.Quit();
    }

    static string Ms(float seconds)
    {
        return (seconds * 1000).ToString("0.000", System.Globalization.CultureInfo.InvariantCulture);
    }
}
