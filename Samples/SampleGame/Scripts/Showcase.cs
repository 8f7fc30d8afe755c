using ZorvaEngine;

// Dresses the arena and keeps it moving: a checkered floor and a painted crate (textures made
// here), a ball, the ring of the level turning, the lamp circling, a sky box and a line of help.
// Keys: space switches between day and night, p saves a screenshot into the data folder,
// escape quits.
public class Showcase : MonoBehaviour
{
    public Color ringColor = new Color(1, 1, 1, 1);
    public Color ballColor = new Color(1, 1, 1, 1);

    GameObject m_Crate;
    GameObject m_Ball;
    Transform m_Ring;
    Transform m_Lamp;
    Light m_Sun;
    Camera m_Camera;
    GUIText m_Help;
    int m_Frames;
    int m_Shots;
    bool m_Night;

    void Start()
    {
        if (SystemInfo.graphicsDeviceName != "")
            Debug.Log("Showcase: drawing with " + SystemInfo.graphicsDeviceName + ", " + SystemInfo.graphicsDeviceVersion);
        else
            Debug.Log("Showcase: no graphics device");
        GameObject cameraObject = GameObject.Find("Main Camera");
        m_Camera = cameraObject.camera;
        RenderSettings.skybox = MakeSky();
        m_Sun = GameObject.Find("Sun").light;
        m_Lamp = GameObject.Find("Lamp").transform;
        m_Ring = GameObject.Find("Ring").transform;
        m_Ring.gameObject.renderer.material.color = ringColor;
        m_Help = GameObject.Find("Help").guiText;
        m_Help.text = "Arrows: walk";

        GameObject floor = GameObject.CreatePrimitive(PrimitiveType.Plane);
        floor.name = "Floor";
        floor.transform.localScale = new Vector3(1.2f, 1, 1.2f);
        floor.renderer.material.mainTexture = Checkers(128, 8, new Color(0.85f, 0.85f, 0.8f, 1), new Color(0.3f, 0.35f, 0.4f, 1));

        m_Crate = GameObject.CreatePrimitive(PrimitiveType.Cube);
        m_Crate.name = "Crate";
        m_Crate.transform.position = new Vector3(-3.3f, 0.5f, -0.6f);
        m_Crate.renderer.material.mainTexture = Planks(32);

        m_Ball = GameObject.CreatePrimitive(PrimitiveType.Sphere);
        m_Ball.name = "Lit Ball";
        m_Ball.transform.position = new Vector3(1.6f, 0.6f, -0.5f);
        m_Ball.renderer.material.color = ballColor;
    }

    void Update()
    {
        m_Frames++;
        // Steps per frame rather than per second: frame N looks the same on every machine.
        m_Crate.transform.Rotate(0, 2, 0);
        m_Ring.Rotate(0, 0, 1.5f);
        float t = m_Frames * 0.04f;
        m_Ball.transform.position = new Vector3(1.6f, 0.6f + 0.4f * Mathf.Abs(Mathf.Sin(t * 2)), -0.5f);
        m_Lamp.position = new Vector3(2.2f * Mathf.Cos(t), 0.5f, -0.5f + 2.2f * Mathf.Sin(t));

        if (Input.GetKeyDown("space"))
            ToggleNight();
        if (Input.GetKeyDown("p"))
        {
            m_Shots++;
            string name = "SampleGame-" + m_Shots + ".png";
            Application.CaptureScreenshot(name);
            Debug.Log("Showcase: screenshot " + name);
        }
        if (Input.GetKeyDown("escape"))
            Application.Quit();
    }

    void ToggleNight()
    {
        SetNight(!m_Night);
    }

    // Night: no sky, a dark blue background, the sun dimmed; the lamp carries the scene.
    void SetNight(bool night)
    {
        m_Night = night;
        m_Camera.clearFlags = night ? 2 : 1;
        m_Camera.backgroundColor = new Color(0.02f, 0.03f, 0.1f, 1);
        m_Sun.intensity = night ? 0.05f : 0.6f;
        Debug.Log("Showcase: " + (night ? "night" : "day"));
    }

    // One colour per face of the sky box: the sky all around, deeper overhead, earth below.
    static Material MakeSky()
    {
        string[] faces = { "0.45,0.65,0.9", "0.45,0.65,0.9", "0.45,0.65,0.9", "0.45,0.65,0.9", "0.25,0.45,0.8", "0.35,0.3,0.25" };
        string text = "Shader \"Sample Sky\" { SubShader { Tags { \"Queue\" = \"Background\" } Cull Off ZWrite Off Lighting Off";
        foreach (string face in faces)
            text += " Pass { Color (" + face + ",1) }";
        return new Material(text + " } }");
    }

    static Texture2D Checkers(int size, int squares, Color a, Color b)
    {
        Texture2D texture = new Texture2D(size, size);
        int step = size / squares;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                texture.SetPixel(x, y, ((x / step + y / step) % 2 == 0) ? a : b);
        texture.Apply();
        return texture;
    }

    // Wooden planks: bands of brown with dark seams.
    static Texture2D Planks(int size)
    {
        Texture2D texture = new Texture2D(size, size);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
            {
                bool seam = y % 8 == 0 || x == 0 || x == size - 1;
                float grain = 0.08f * Mathf.Sin(x * 0.7f + y);
                texture.SetPixel(x, y, seam ? new Color(0.25f, 0.15f, 0.08f, 1) : new Color(0.65f + grain, 0.45f + grain, 0.25f, 1));
            }
        texture.Apply();
        return texture;
    }
}
