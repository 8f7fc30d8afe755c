using ZorvaEngine;

// 100 buttons of the built-in skin in a 10-wide grid, 60 x 22 pixels, 64 x 48 apart, every
// repaint: the side-by-side harness's GUI scene.
public class GUIButtonsPanel : MonoBehaviour
{
    string[] m_Labels;
    public static int s_Clicks;

    void OnGUI()
    {
        if (m_Labels == null)
        {
            m_Labels = new string[100];
            for (int i = 0; i < m_Labels.Length; i++)
                m_Labels[i] = "Button " + i;
        }
        for (int i = 0; i < m_Labels.Length; i++)
            if (GUI.Button(new Rect(8 + (i % 10) * 64, 8 + (i / 10) * 48, 60, 22), m_Labels[i]))
                s_Clicks++;
    }
}
