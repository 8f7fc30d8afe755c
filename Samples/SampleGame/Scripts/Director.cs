using ZorvaEngine;

// Counts the runs of the game in the preferences and moves on to the arena.
public class Director : MonoBehaviour
{
    int m_Frames;
    int m_FixedSteps;

    void Awake()
    {
        Debug.Log("Director Awake in level " + Application.loadedLevel + " of " + Application.levelCount);
        Debug.Log("Director: game contents at " + Application.dataPath + ", version " + Application.zorvaVersion);
    }

    void Start()
    {
        // Game time advances by exactly one fixed step per frame, however fast the machine
        // runs: the same frames see the same fixed steps on every run. Set here rather than in
        // Awake, since the clocks start over once the first level has loaded.
        Time.captureFramerate = 50;
        int runs = PlayerPrefs.GetInt("Sample Runs", 0);
        Debug.Log("Director Start: this game ran " + runs + " times before, last level was '" +
                  PlayerPrefs.GetString("Sample Last Level", "none") + "'");
        PlayerPrefs.SetInt("Sample Runs", runs + 1);
    }

    void FixedUpdate()
    {
        m_FixedSteps++;
    }

    void Update()
    {
        m_Frames++;
        if (m_Frames == 1)
            Debug.Log("Director Update: first frame");
        // Wait for the first fixed step so both update kinds have run.
        if (m_FixedSteps > 0 && m_Frames >= 3)
        {
            Debug.Log("Director: switching to level 1 after " + m_Frames + " frames and " + m_FixedSteps +
                      " fixed steps");
            Application.LoadLevel(1);
            enabled = false;
        }
    }
}
