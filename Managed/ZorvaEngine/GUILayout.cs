using System.Collections.Generic;

namespace ZorvaEngine
{
    public sealed class GUILayoutOption
    {
        internal bool width;
        internal float value;

        internal GUILayoutOption(bool width, float value)
        {
            this.width = width;
            this.value = value;
        }
    }

    // Controls placed one after another, down a column or along a row, without rectangles of
    // their own. The places are computed afresh in every event from the same calls, so every
    // event of a frame sees the same layout.
    public sealed class GUILayout
    {
        const float kSpacing = 4F;
        const float kWindowTitleHeight = 18F;

        sealed class Group
        {
            public bool horizontal;
            public Vector2 start;
            public Vector2 cursor;
            public float width; // 0: as wide as the widest control
            public float extent; // the size across the flow
            public bool area;
        }

        static Stack<Group> s_Groups = new Stack<Group>();
        static Stack<Stack<Group>> s_Saved = new Stack<Stack<Group>>();

        internal static void Reset()
        {
            s_Groups.Clear();
            s_Saved.Clear();
            PushGroup(false, new Vector2(0F, 0F), 0F, false);
        }

        static void PushGroup(bool horizontal, Vector2 start, float width, bool area)
        {
            Group g = new Group();
            g.horizontal = horizontal;
            g.start = start;
            g.cursor = start;
            g.width = width;
            g.area = area;
            s_Groups.Push(g);
        }

        internal static void BeginWindowContent(GUIStyle style, Rect window)
        {
            s_Saved.Push(s_Groups);
            s_Groups = new Stack<Group>();
            // Below the title bar.
            float top = System.Math.Max(style.padding.top, kWindowTitleHeight);
            PushGroup(false, new Vector2(style.padding.left, top), window.width - style.padding.horizontal, true);
        }

        internal static void EndWindowContent()
        {
            if (s_Saved.Count > 0)
                s_Groups = s_Saved.Pop();
        }

        static Group Top
        {
            get
            {
                if (s_Groups.Count == 0)
                    PushGroup(false, new Vector2(0F, 0F), 0F, false);
                return s_Groups.Peek();
            }
        }

        static void Advance(Group g, Vector2 size)
        {
            if (g.horizontal)
            {
                g.cursor.x += size.x + kSpacing;
                g.extent = System.Math.Max(g.extent, size.y);
            }
            else
            {
                g.cursor.y += size.y + kSpacing;
                g.extent = System.Math.Max(g.extent, size.x);
            }
        }

        public static Rect GetRect(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            Vector2 size = style.CalcSize(content);
            Group g = Top;
            bool fixedWidth = false;
            if (options != null)
                foreach (GUILayoutOption o in options)
                {
                    if (o.width)
                    {
                        size.x = o.value;
                        fixedWidth = true;
                    }
                    else
                        size.y = o.value;
                }
            if (!g.horizontal && g.width > 0F && !fixedWidth)
                size.x = g.width;
            Rect r = new Rect(g.cursor.x, g.cursor.y, size.x, size.y);
            Advance(g, size);
            return r;
        }

        public static GUILayoutOption Width(float width)
        {
            return new GUILayoutOption(true, width);
        }

        public static GUILayoutOption Height(float height)
        {
            return new GUILayoutOption(false, height);
        }

        public static void Label(string text, params GUILayoutOption[] options)
        {
            GUIStyle style = GUI.skin != null ? GUI.skin.label : GUISkin.DefaultStyles.label;
            GUI.Label(GetRect(GUIContent.Temp(text), style, options), GUIContent.Temp(text), style);
        }

        public static void Box(string text, params GUILayoutOption[] options)
        {
            GUIStyle style = GUI.skin != null ? GUI.skin.box : GUISkin.DefaultStyles.box;
            GUI.Label(GetRect(GUIContent.Temp(text), style, options), GUIContent.Temp(text), style);
        }

        public static bool Button(string text, params GUILayoutOption[] options)
        {
            GUIStyle style = GUI.skin != null ? GUI.skin.button : GUISkin.DefaultStyles.button;
            Rect r = GetRect(GUIContent.Temp(text), style, options);
            return GUI.Button(r, GUIContent.Temp(text), style);
        }

        public static string TextField(string text, params GUILayoutOption[] options)
        {
            GUIStyle style = GUI.skin != null ? GUI.skin.textField : GUISkin.DefaultStyles.textField;
            Rect r = GetRect(GUIContent.Temp(text != null ? text : ""), style, options);
            return GUI.TextField(r, text, style);
        }

        public static void Space(float pixels)
        {
            Group g = Top;
            if (g.horizontal)
                g.cursor.x += pixels;
            else
                g.cursor.y += pixels;
        }

        public static void FlexibleSpace()
        {
        }

        static void BeginChild(bool horizontal)
        {
            Group parent = Top;
            PushGroup(horizontal, parent.cursor, horizontal ? 0F : parent.width, false);
        }

        static void EndChild()
        {
            if (s_Groups.Count <= 1)
                return;
            Group child = s_Groups.Pop();
            Vector2 size = child.horizontal
                               ? new Vector2(child.cursor.x - child.start.x - kSpacing, child.extent)
                               : new Vector2(child.extent, child.cursor.y - child.start.y - kSpacing);
            Advance(Top, size);
        }

        public static void BeginHorizontal()
        {
            BeginChild(true);
        }

        public static void EndHorizontal()
        {
            EndChild();
        }

        public static void BeginVertical()
        {
            BeginChild(false);
        }

        public static void EndVertical()
        {
            EndChild();
        }

        public static void BeginArea(Rect screenRect)
        {
            GUIClip.Push(screenRect);
            PushGroup(false, new Vector2(0F, 0F), screenRect.width, true);
        }

        public static void EndArea()
        {
            if (s_Groups.Count > 1 && s_Groups.Peek().area)
                s_Groups.Pop();
            GUIClip.Pop();
        }

        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text)
        {
            return GUI.Window(id, screenRect, func, text);
        }
    }
}
