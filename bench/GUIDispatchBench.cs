using ZorvaEngine;

// A panel of ten controls per behaviour: labels and buttons, each with a text of its own.
public class GUIBenchPanel : MonoBehaviour
{
    static string[] s_Texts;
    static int s_Next;
    int m_First = -1;

    void OnGUI()
    {
        if (s_Texts == null)
        {
            s_Texts = new string[500];
            for (int i = 0; i < s_Texts.Length; i++)
                s_Texts[i] = "control " + i;
        }
        if (m_First < 0)
            m_First = (s_Next++ * 10) % s_Texts.Length;
        for (int i = 0; i < 10; i++)
        {
            Rect r = new Rect(10F + (i % 2) * 120F, 10F + i * 24F, 110F, 22F);
            if (i % 2 == 0)
                GUI.Label(r, s_Texts[m_First + i]);
            else
                GUI.Button(r, s_Texts[m_First + i]);
        }
    }

    // The baseline's call: the same behaviour, nothing done.
    void Empty()
    {
    }
}
