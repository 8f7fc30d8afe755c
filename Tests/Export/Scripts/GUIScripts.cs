using System.Collections.Generic;
using System.Reflection;
using ZorvaEngine;

// What the GUI scripts saw, in order: "<who>:<event type>" per call.
public static class GUIProbe
{
    // The built-in font by its type, its glyph texture of the same name by a base type, and a
    // name the built-in file lacks.
    public static string BuiltinResources()
    {
        Object font = Resources.GetBuiltinResource(typeof(Font), "Arial Rounded Bold.ttf", 0);
        Object asTexture = Resources.GetBuiltinResource(typeof(Texture), "Arial Rounded Bold.ttf", 0);
        Object missing = Resources.GetBuiltinResource(typeof(Font), "No Such Font.ttf", 0);
        return (font == null ? "null" : font.name) + " | " + (asTexture == null ? "null" : asTexture.GetType().Name) + " | " + (missing == null);
    }

    public static List<string> log = new List<string>();
    public static bool frontUsesMouseDown;
    public static bool logLayout;
    public static int clicks;
    public static int layoutClicks;
    public static string fieldText = "ab";
    public static Vector2 caret;

    public static void Clear()
    {
        fieldText = "ab";
        log.Clear();
        frontUsesMouseDown = false;
        logLayout = false;
        clicks = 0;
        layoutClicks = 0;
    }

    public static void FrontUsesMouseDown()
    {
        frontUsesMouseDown = true;
    }

    public static string Log()
    {
        return string.Join(" ", log.ToArray());
    }

    public static void Note(string who)
    {
        EventType type = Event.current.type;
        if (type == EventType.Layout && !logLayout)
            return;
        log.Add(who + ":" + type);
    }

    public static int Clicks()
    {
        return clicks;
    }

    public static string FieldText()
    {
        return fieldText;
    }

    public static int CaretX()
    {
        return (int)caret.x;
    }

    public static int CaretY()
    {
        return (int)caret.y;
    }

    public static int LayoutClicks()
    {
        return layoutClicks;
    }

    public static bool MouseUsed()
    {
        return GUIUtility.mouseUsed;
    }

    // A style with a different value in every slot; its record's handle.
    public static int StyleWithDistinctSlots(Texture2D hoverBackground, Font font)
    {
        GUIStyle style = new GUIStyle();
        style.border = new RectOffset(1, 2, 3, 4);
        style.padding = new RectOffset(5, 6, 7, 8);
        style.margin = new RectOffset(9, 10, 11, 12);
        style.overflow = new RectOffset(13, 14, 15, 16);
        style.hover.background = hoverBackground;
        style.hover.textColor = new Color(0.25F, 0.5F, 0.75F, 1F);
        style.font = font;
        style.alignment = TextAnchor.LowerRight;
        style.wordWrap = true;
        style.clipping = TextClipping.Clip;
        style.contentOffset = new Vector2(3F, -2F);
        style.imagePosition = ImagePosition.ImageAbove;
        style.fixedWidth = 50F;
        style.fixedHeight = 20F;
        style.CalcSize(new GUIContent("x"));
        kept.Add(style);
        return (int)typeof(GUIStyle).GetField("m_Handle", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(style);
    }

    // The last style made above sends its settings again.
    public static void ApplyKeptStyleAgain()
    {
        GUIStyle style = kept[kept.Count - 1];
        style.Apply();
        style.CalcSize(new GUIContent("x"));
    }

    static List<GUIStyle> kept = new List<GUIStyle>();

    public static void SetCopyBuffer(string text)
    {
        GUIUtility.systemCopyBuffer = text;
    }

    public static string CopyBuffer()
    {
        return GUIUtility.systemCopyBuffer;
    }

    static object CallHidden(System.Type type, string name, params object[] arguments)
    {
        return type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, arguments);
    }

    // "null" or the type of what the engine gave for that skin mode.
    public static string LoadSkin(int mode)
    {
        object skin = CallHidden(typeof(GUIUtility), "Internal_LoadSkin", mode);
        return skin == null ? "null" : skin.GetType().Name;
    }

    // The object a drag carries by instance ID: the engine's object, else the fallback.
    public static string DragObject(int instanceID)
    {
        object o = CallHidden(typeof(Event), "Internal_ExtractDragObject", instanceID, "fallback");
        return o is Object ? ((Object)o).name : (string)o;
    }
}

// Depth -1: in front.
public class GUIFront : MonoBehaviour
{
    void OnGUI()
    {
        if (Event.current.type == EventType.Layout)
            GUI.depth = -1;
        GUIProbe.Note("front");
        GUI.Window(7, new Rect(200F, 200F, 50F, 50F), Contents, "w");
        if (GUIProbe.frontUsesMouseDown && Event.current.type == EventType.MouseDown)
            Event.current.Use();
    }

    void Contents(int id)
    {
        GUIProbe.Note("window");
    }
}

// Depth 2: at the back.
public class GUIBack : MonoBehaviour
{
    void OnGUI()
    {
        if (Event.current.type == EventType.Layout)
            GUI.depth = 2;
        GUIProbe.Note("back");
    }
}

// Every kind of control: a button, a label, a layout column and a window.
public class GUIPanel : MonoBehaviour
{
    void OnGUI()
    {
        GUIProbe.Note("panel");
        if (GUI.Button(new Rect(2F, 2F, 40F, 20F), "Go"))
        {
            GUIProbe.clicks++;
        }
        GUI.Label(new Rect(2F, 23F, 40F, 18F), "Hi");
        GUILayout.BeginArea(new Rect(44F, 0F, 20F, 40F));
        GUILayout.Label("L");
        if (GUILayout.Button("B"))
            GUIProbe.layoutClicks++;
        GUILayout.EndArea();
        GUI.Window(3, new Rect(2F, 42F, 60F, 22F), Contents, "W");
    }

    void Contents(int id)
    {
        GUILayout.Label("in");
    }
}

// A text field, its caret red so that it shows apart from the white text.
public class GUIField : MonoBehaviour
{
    GUIStyle m_Style;

    void OnGUI()
    {
        if (m_Style == null)
        {
            m_Style = new GUIStyle();
            m_Style.normal.textColor = new Color(1F, 1F, 1F, 1F);
            m_Style.padding = new RectOffset(4, 4, 3, 3);
            m_Style.clipping = TextClipping.Clip;
        }
        Rect position = new Rect(2F, 2F, 60F, 20F);
        GUI.cursorColor = new Color(1F, 0F, 0F, 1F);
        GUIProbe.fieldText = GUI.TextField(position, GUIProbe.fieldText, m_Style);
        GUIProbe.caret = m_Style.GetCursorPixelPosition(position, new GUIContent(GUIProbe.fieldText),
                                                        GUIProbe.fieldText.Length);
    }
}

// A label cut by the group around it, then one drawn after the group, uncut.
public class GUIGroups : MonoBehaviour
{
    void OnGUI()
    {
        GUI.BeginGroup(new Rect(0F, 0F, 20F, 64F));
        GUI.BeginGroup(new Rect(0F, 2F, 60F, 60F));
        GUI.Label(new Rect(0F, 0F, 60F, 20F), "MMMMMMMM");
        GUI.EndGroup();
        GUI.EndGroup();
        GUI.Label(new Rect(0F, 32F, 60F, 20F), "MMMMMMMM");
    }
}
