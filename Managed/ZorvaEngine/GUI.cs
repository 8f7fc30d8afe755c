using System.Collections.Generic;

namespace ZorvaEngine
{
    // Immediate-mode controls: each call draws its control in a repaint event and answers the
    // mouse in input events.
    public sealed partial class GUI
    {
        public delegate void WindowFunction(int id);

        static GUISkin s_Skin;
        static bool s_SkinLoaded;
        static Color s_Color = new Color(1F, 1F, 1F, 1F);
        static Color s_BackgroundColor = new Color(1F, 1F, 1F, 1F);
        static Color s_ContentColor = new Color(1F, 1F, 1F, 1F);
        static bool s_Enabled = true;
        static bool s_FontSet;
        static bool s_ColorsSent;

        static bool IsWhite(Color c)
        {
            return c.r == 1F && c.g == 1F && c.b == 1F && c.a == 1F;
        }

        public static Color cursorColor = new Color(1F, 1F, 1F, 1F);
        public static Color selectionColor = new Color(0.5F, 0.5F, 1F, 1F);

        public static GUISkin skin
        {
            get
            {
                if (!s_SkinLoaded)
                {
                    s_SkinLoaded = true;
                    s_Skin = GUIUtility.Internal_LoadSkin(0) as GUISkin;
                }
                return s_Skin;
            }
            set
            {
                s_SkinLoaded = true;
                s_Skin = value;
            }
        }

        public static Color color
        {
            get { return s_Color; }
            set
            {
                s_Color = value;
                Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
            }
        }

        public static Color backgroundColor
        {
            get { return s_BackgroundColor; }
            set
            {
                s_BackgroundColor = value;
                Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
            }
        }

        public static Color contentColor
        {
            get { return s_ContentColor; }
            set
            {
                s_ContentColor = value;
                Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
            }
        }

        public static bool enabled
        {
            get { return s_Enabled; }
            set
            {
                s_Enabled = value;
                Internal_SetEnabled(value);
            }
        }

        static GUIStyle SkinStyle(string name)
        {
            GUISkin current = skin;
            return current != null ? current.GetStyle(name) : DefaultStyle(name);
        }

        static GUIStyle DefaultStyle(string name)
        {
            GUISkin.Styles s = GUISkin.DefaultStyles;
            switch (name)
            {
            case "box": return s.box;
            case "button": return s.button;
            case "window": return s.window;
            case "textfield": return s.textField;
            default: return s.label;
            }
        }

        internal static bool Contains(Rect rect, Vector2 point)
        {
            return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y &&
                   point.y < rect.y + rect.height;
        }

        internal static void BeginFrame(int skinMode)
        {
            if (!s_FontSet)
            {
                s_FontSet = true;
                GUIStyle.SetDefaultFont(null);
            }
            // Every OnGUI starts with white colours; the engine is told only when they changed.
            Color white = new Color(1F, 1F, 1F, 1F);
            if (!IsWhite(s_Color) || !IsWhite(s_BackgroundColor) || !IsWhite(s_ContentColor) || !s_ColorsSent)
            {
                s_Color = s_BackgroundColor = s_ContentColor = white;
                Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
                s_ColorsSent = true;
            }
            if (!s_Enabled)
            {
                s_Enabled = true;
                Internal_SetEnabled(true);
            }
        }

        // ---- Controls ----

        public static void Label(Rect position, string text)
        {
            Label(position, GUIContent.Temp(text), SkinStyle("label"));
        }

        public static void Label(Rect position, string text, GUIStyle style)
        {
            Label(position, GUIContent.Temp(text), style);
        }

        public static void Label(Rect position, Texture image)
        {
            Label(position, GUIContent.Temp(image), SkinStyle("label"));
        }

        public static void Label(Rect position, GUIContent content, GUIStyle style)
        {
            if (Event.current != null && Event.current.type == EventType.Repaint)
                style.Draw(position, content, false, false, false, false);
        }

        public static void Box(Rect position, string text)
        {
            Label(position, GUIContent.Temp(text), SkinStyle("box"));
        }

        public static bool Button(Rect position, string text)
        {
            return Button(position, GUIContent.Temp(text), SkinStyle("button"));
        }

        public static bool Button(Rect position, string text, GUIStyle style)
        {
            return Button(position, GUIContent.Temp(text), style);
        }

        public static bool Button(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(FocusType.Native);
            Event e = Event.current;
            if (e == null)
                return false;
            switch (e.type)
            {
            case EventType.MouseDown:
                if (Contains(position, e.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    e.Use();
                }
                break;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                    e.Use();
                break;
            case EventType.MouseUp:
                if (GUIUtility.hotControl == id)
                {
                    GUIUtility.hotControl = 0;
                    e.Use();
                    return Contains(position, e.mousePosition);
                }
                break;
            case EventType.Repaint:
                style.Draw(position, content, id, false);
                break;
            }
            return false;
        }

        // ---- Groups ----

        // What is drawn until the matching EndGroup is placed relative to the group and cut at
        // its edges (and at those of the groups around it).
        public static void BeginGroup(Rect position)
        {
            GUIClip.Push(position);
        }

        public static void EndGroup()
        {
            GUIClip.Pop();
        }

        // ---- Text fields ----

        // The caret and the other end of the selection of the field that holds the keyboard.
        static int s_CursorIndex;
        static int s_SelectIndex;

        public static string TextField(Rect position, string text)
        {
            return TextField(position, text, SkinStyle("textfield"));
        }

        public static string TextField(Rect position, string text, GUIStyle style)
        {
            if (text == null)
                text = "";
            int id = GUIUtility.GetControlID(FocusType.Keyboard);
            Event e = Event.current;
            if (e == null)
                return text;
            bool editing = GUIUtility.keyboardControl == id;
            if (editing)
            {
                // The text may have changed under the field since the last event.
                s_CursorIndex = System.Math.Min(System.Math.Max(s_CursorIndex, 0), text.Length);
                s_SelectIndex = System.Math.Min(System.Math.Max(s_SelectIndex, 0), text.Length);
            }
            switch (e.type)
            {
            case EventType.MouseDown:
                if (Contains(position, e.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    GUIUtility.keyboardControl = id;
                    s_CursorIndex = style.GetCursorStringIndex(position, GUIContent.Temp(text), e.mousePosition);
                    s_SelectIndex = s_CursorIndex;
                    e.Use();
                }
                else if (editing)
                    GUIUtility.keyboardControl = 0;
                break;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                {
                    s_CursorIndex = style.GetCursorStringIndex(position, GUIContent.Temp(text), e.mousePosition);
                    e.Use();
                }
                break;
            case EventType.MouseUp:
                if (GUIUtility.hotControl == id)
                {
                    GUIUtility.hotControl = 0;
                    e.Use();
                }
                break;
            case EventType.KeyDown:
                if (editing)
                {
                    text = EditText(text, e);
                    e.Use();
                }
                break;
            case EventType.Repaint:
                if (editing)
                    style.DrawWithTextSelection(position, GUIContent.Temp(text), id, s_CursorIndex, s_SelectIndex);
                else
                    style.Draw(position, GUIContent.Temp(text), id, false);
                break;
            }
            return text;
        }

        const int kKeyBackspace = 8;
        const int kKeyDelete = 127;
        const int kKeyRightArrow = 275;
        const int kKeyLeftArrow = 276;
        const int kKeyHome = 278;
        const int kKeyEnd = 279;

        // One key on the field's text: the caret moves (Shift keeps the selection's other end),
        // a deletion or a typed character replaces the selection.
        static string EditText(string text, Event e)
        {
            int from = System.Math.Min(s_CursorIndex, s_SelectIndex);
            int to = System.Math.Max(s_CursorIndex, s_SelectIndex);
            int caret = s_CursorIndex;
            switch (e.keyCode)
            {
            case kKeyLeftArrow: caret = System.Math.Max(0, caret - 1); break;
            case kKeyRightArrow: caret = System.Math.Min(text.Length, caret + 1); break;
            case kKeyHome: caret = 0; break;
            case kKeyEnd: caret = text.Length; break;
            case kKeyBackspace:
            case kKeyDelete:
                if (from == to)
                {
                    if (e.keyCode == kKeyBackspace && from > 0)
                        from--;
                    else if (e.keyCode == kKeyDelete && to < text.Length)
                        to++;
                }
                text = text.Remove(from, to - from);
                s_CursorIndex = s_SelectIndex = from;
                return text;
            default:
                if (e.character >= ' ' && e.character != (char)127)
                {
                    text = text.Remove(from, to - from).Insert(from, e.character.ToString());
                    s_CursorIndex = s_SelectIndex = from + 1;
                }
                return text;
            }
            s_CursorIndex = caret;
            if (!e.shift)
                s_SelectIndex = caret;
            return text;
        }

        // ---- Windows ----

        sealed class WindowRecord
        {
            public int id;
            public Rect rect;
            public WindowFunction func;
            public string title;
            public GUIStyle style;
            public bool seen;
        }

        // Back to front.
        static readonly List<WindowRecord> s_Windows = new List<WindowRecord>();
        static bool s_WindowsRepaintPending;

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text)
        {
            return Window(id, clientRect, func, text, SkinStyle("window"));
        }

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text, GUIStyle style)
        {
            WindowRecord window = null;
            foreach (WindowRecord w in s_Windows)
                if (w.id == id)
                    window = w;
            if (window == null)
            {
                window = new WindowRecord();
                window.id = id;
                window.rect = clientRect;
                s_Windows.Add(window);
            }
            window.rect = clientRect;
            window.func = func;
            window.title = text;
            window.style = style;
            window.seen = true;
            return window.rect;
        }

        static void DoWindow(WindowRecord window, Event evt)
        {
            Event.current = evt;
            GUIUtility.BeginControlIDs(0x40000 + window.id);
            GUIClip.Reset();
            if (evt.type == EventType.Repaint)
                window.style.Draw(window.rect, GUIContent.Temp(window.title), false, false, false, false);
            GUIClip.Push(window.rect);
            GUILayout.BeginWindowContent(window.style, window.rect);
            try
            {
                if (window.func != null)
                    window.func(window.id);
            }
            finally
            {
                GUILayout.EndWindowContent();
                GUIClip.Pop();
            }
            // A click on a window goes no further.
            if (evt.type == EventType.MouseDown && Contains(window.rect, evt.screenMousePosition))
                evt.Use();
        }

        // Called by the engine: the windows' share of an event.
        internal static void BeginWindows(Event evt, int skinMode, int instanceID)
        {
            if (evt.type == EventType.Repaint)
            {
                // Drawn when the engine says that their place in the order has come (EndGUI).
                s_WindowsRepaintPending = true;
                return;
            }
            if (evt.type == EventType.Layout)
            {
                s_Windows.RemoveAll(w => !w.seen);
                foreach (WindowRecord w in s_Windows)
                    w.seen = false;
            }
            for (int i = s_Windows.Count - 1; i >= 0 && evt.type != EventType.Used; i--)
                DoWindow(s_Windows[i], evt);
        }

        internal static void EndFrame(bool windowsNext)
        {
            Event evt = Event.current;
            if (!windowsNext || !s_WindowsRepaintPending || evt == null || evt.type != EventType.Repaint)
                return;
            s_WindowsRepaintPending = false;
            WindowRecord[] windows = s_Windows.ToArray();
            foreach (WindowRecord w in windows)
                DoWindow(w, evt);
        }
    }
}
