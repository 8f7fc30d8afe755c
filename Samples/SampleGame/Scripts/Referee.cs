using System;
using ZorvaEngine;

// One rule of the match, stored inside the referee's record.
[Serializable]
public class Rule
{
    public string name;
    public int penalty;
}

// Watches the arena for a few frames, then ends the game.
public class Referee : MonoBehaviour
{
    int m_Frames;
    int m_FixedSteps;

    // Set in the scene description and stored with the level.
    public string motto = "unset";
    public int rounds;
    public float pace;
    public bool strict;
    public Vector3 spot;
    public Color flag;
    public int[] scores;
    public string[] teams;
    public GameObject watched;
    public Rule[] rules;

    void Awake()
    {
        Debug.Log("Referee Awake after the level switch: level " + Application.loadedLevel + " '" +
                  Application.loadedLevelName + "'");
        Debug.Log("Referee fields: " + motto + ", " + rounds + " rounds, pace " + pace + ", strict " + strict +
                  ", spot (" + spot.x + ", " + spot.y + ", " + spot.z + "), flag alpha " + flag.a + ", scores " +
                  string.Join("/", System.Array.ConvertAll(scores, x => x.ToString())) + ", teams " +
                  string.Join("/", teams) + ", watching " + (watched != null ? watched.name : "nothing") + ", rules " +
                  string.Join("/", System.Array.ConvertAll(rules, r => r.name + "=" + r.penalty)));
    }

    void Start()
    {
        Vector3 p = transform.position;
        Debug.Log("Referee Start at (" + p.x + ", " + p.y + ", " + p.z + ")");
        PlayerPrefs.SetString("Sample Last Level", Application.loadedLevelName);
    }

    void FixedUpdate()
    {
        if (m_FixedSteps == 0)
            Debug.Log("Referee FixedUpdate: first fixed step");
        m_FixedSteps++;
    }

    void Update()
    {
        m_Frames++;
        if (m_Frames == 1)
            Debug.Log("Referee Update: first frame");
        // A preference can ask for a picture of an arena frame, the first unless another
        // preference names it (a file in the data folder).
        string shot = PlayerPrefs.GetString("Sample Screenshot", "");
        if (shot != "" && m_Frames == PlayerPrefs.GetInt("Sample Screenshot Frame", 1))
        {
            Application.CaptureScreenshot(shot);
            Debug.Log("Referee: screenshot of arena frame " + m_Frames + " to " + shot);
        }
        // A preference can hold the game in the arena longer (a player left running). Without
        // it, a game on a display plays on until the player leaves; one without (batch mode,
        // whose screen has a size but no display modes) ends at once.
        int frames = PlayerPrefs.GetInt("Sample Arena Frames", Screen.resolutions.Length > 0 ? 0 : 2);
        if (frames > 0 && m_FixedSteps > 0 && m_Frames >= frames)
        {
            Debug.Log("Referee: game over, quitting");
            Application.Quit();
            enabled = false;
        }
    }

    void OnApplicationQuit()
    {
        Debug.Log("Referee OnApplicationQuit after " + m_Frames + " frames and " + m_FixedSteps + " fixed steps, " +
                  "frame " + Time.frameCount + " of the game");
    }
}
