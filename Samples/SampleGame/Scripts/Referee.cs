using ZorvaEngine;

// Watches the arena for a few frames, then ends the game.
public class Referee : MonoBehaviour
{
    int m_Frames;
    int m_FixedSteps;

    void Awake()
    {
        Debug.Log("Referee Awake after the level switch: level " + Application.loadedLevel + " '" +
                  Application.loadedLevelName + "'");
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
        if (m_FixedSteps > 0 && m_Frames >= 2)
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
