using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    public enum TextAnchor
    {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8,
    }

    public enum ImagePosition
    {
        ImageLeft = 0,
        ImageAbove = 1,
        ImageOnly = 2,
        TextOnly = 3,
    }

    public enum TextClipping
    {
        Overflow = 0,
        Clip = 1,
    }

    // What one state of a style draws: its background (read by the engine first) and text colour.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUIStyleState
    {
        public Texture2D background;
        public Color textColor = new Color(0F, 0F, 0F, 1F);
    }

    // Left, right, top, bottom, in this order: the engine reads them as four ints.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class RectOffset
    {
        public int left, right, top, bottom;

        public RectOffset()
        {
        }

        public RectOffset(int left, int right, int top, int bottom)
        {
            this.left = left;
            this.right = right;
            this.top = top;
            this.bottom = bottom;
        }

        public int horizontal
        {
            get { return left + right; }
        }

        public int vertical
        {
            get { return top + bottom; }
        }
    }

    // How a control looks. The settings live here; the engine keeps a copy for drawing and
    // measuring, refreshed whenever they change (Apply). The first field is the handle of that
    // copy in the engine's style table.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyle
    {
        int m_Handle;
        public string name = "";
        public GUIStyleState normal = new GUIStyleState();
        public GUIStyleState hover = new GUIStyleState();
        public GUIStyleState active = new GUIStyleState();
        public GUIStyleState focused = new GUIStyleState();
        public GUIStyleState onNormal = new GUIStyleState();
        public GUIStyleState onHover = new GUIStyleState();
        public GUIStyleState onActive = new GUIStyleState();
        public GUIStyleState onFocused = new GUIStyleState();
        public RectOffset border = new RectOffset();
        public RectOffset padding = new RectOffset();
        public RectOffset margin = new RectOffset();
        public RectOffset overflow = new RectOffset();
        public Font font;
        public TextAnchor alignment = TextAnchor.UpperLeft;
        public bool wordWrap;
        public TextClipping clipping = TextClipping.Overflow;
        public Vector2 contentOffset;
        public ImagePosition imagePosition = ImagePosition.ImageLeft;
        public float fixedWidth;
        public float fixedHeight;
        bool m_Dirty = true;

        public GUIStyle()
        {
            Init();
        }

        // Finalizers run on the collector's thread; the engine's style table belongs to the
        // main thread, which frees the records of dead styles when the GUI next begins.
        ~GUIStyle()
        {
            lock (s_Dead)
                s_Dead.Add(this);
        }

        static readonly System.Collections.Generic.List<GUIStyle> s_Dead = new System.Collections.Generic.List<GUIStyle>();

        internal static void ReleaseDeadStyles()
        {
            lock (s_Dead)
            {
                foreach (GUIStyle style in s_Dead)
                    style.Cleanup();
                s_Dead.Clear();
            }
        }

        static GUIStyle s_None;

        public static GUIStyle none
        {
            get
            {
                if (s_None == null)
                    s_None = new GUIStyle();
                return s_None;
            }
        }

        // Call after changing a field: the engine's copy takes the new settings at the next use.
        public void Apply()
        {
            m_Dirty = true;
        }

        void ApplyIfDirty()
        {
            if (!m_Dirty)
                return;
            m_Dirty = false;
            Internal_ApplyToCache(m_Handle, font, normal, hover, active, focused, onNormal, onHover, onActive,
                                  onFocused, border, padding, margin, overflow, wordWrap, (int)alignment,
                                  (int)clipping, contentOffset, (int)imagePosition, fixedWidth, fixedHeight);
        }

        public void Draw(Rect position, GUIContent content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            if (Event.current == null || Event.current.type != EventType.Repaint)
                return;
            ApplyIfDirty();
            Internal_Draw(m_Handle, GUIClip.Unclip(position), content.text, content.image, isHover, isActive, on,
                          hasKeyboardFocus);
        }

        public void Draw(Rect position, string text, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, GUIContent.Temp(text), isHover, isActive, on, hasKeyboardFocus);
        }

        // Hover and active from the pointer and the hot control.
        public void Draw(Rect position, GUIContent content, int controlID, bool on)
        {
            Event e = Event.current;
            if (e == null)
                return;
            bool inside = GUI.Contains(position, e.mousePosition);
            bool hot = GUIUtility.hotControl == controlID;
            Draw(position, content, inside && (GUIUtility.hotControl == 0 || hot), hot, on,
                 GUIUtility.keyboardControl == controlID);
        }

        public void DrawWithTextSelection(Rect position, GUIContent content, int controlID, int cursorIndex,
                                          int selectIndex)
        {
            if (Event.current == null || Event.current.type != EventType.Repaint)
                return;
            ApplyIfDirty();
            bool hot = GUIUtility.hotControl == controlID;
            bool inside = GUI.Contains(position, Event.current.mousePosition);
            Color cursor = GUI.cursorColor;
            if (!CursorShown())
                cursor.a = 0F;
            Internal_DrawWithTextSelection(m_Handle, GUIClip.Unclip(position), content.text, content.image, inside,
                                           hot, false, GUIUtility.keyboardControl == controlID, cursorIndex,
                                           selectIndex, cursor, GUI.selectionColor);
        }

        // The caret blinks from the last click or key: shown in the even phases of the flash.
        static bool CursorShown()
        {
            float phase = (Time.realtimeSinceStartup - Internal_GetCursorFlashOffset()) * GUISettings.cursorFlashSpeed;
            if (float.IsInfinity(phase) || float.IsNaN(phase) || phase < 0F)
                return true;
            return ((long)phase) % 2 == 0;
        }

        public Vector2 CalcSize(GUIContent content)
        {
            ApplyIfDirty();
            Vector2 result;
            Internal_CalcSize(m_Handle, content.text, content.image, out result);
            return result;
        }

        public float CalcHeight(GUIContent content, float width)
        {
            ApplyIfDirty();
            return Internal_CalcHeight(m_Handle, content.text, content.image, width);
        }

        public void CalcMinMaxWidth(GUIContent content, out float minWidth, out float maxWidth)
        {
            ApplyIfDirty();
            Internal_CalcMinMaxWidth(m_Handle, content.text, content.image, out minWidth, out maxWidth);
        }

        public float lineHeight
        {
            get
            {
                ApplyIfDirty();
                return Internal_GetLineHeight(m_Handle);
            }
        }

        public Vector2 GetCursorPixelPosition(Rect position, GUIContent content, int cursorStringIndex)
        {
            ApplyIfDirty();
            Vector2 result;
            Internal_GetCursorPixelPosition(m_Handle, position, content.text, content.image, cursorStringIndex,
                                            out result);
            return result;
        }

        public int GetCursorStringIndex(Rect position, GUIContent content, Vector2 cursorPixelPosition)
        {
            ApplyIfDirty();
            return Internal_GetCursorStringIndex(m_Handle, position, content.text, content.image,
                                                 cursorPixelPosition);
        }

        public static implicit operator GUIStyle(string name)
        {
            GUISkin skin = GUI.skin;
            return skin != null ? skin.GetStyle(name) : GUISkin.DefaultStyles.label;
        }
    }

    public sealed class GUIContent
    {
        public string text = "";
        public Texture image;
        public string tooltip = "";

        public GUIContent()
        {
        }

        public GUIContent(string text)
        {
            this.text = text;
        }

        public GUIContent(Texture image)
        {
            this.image = image;
        }

        public GUIContent(string text, Texture image)
        {
            this.text = text;
            this.image = image;
        }

        public static GUIContent none = new GUIContent("");

        static GUIContent s_Text = new GUIContent();
        static GUIContent s_Image = new GUIContent();

        internal static GUIContent Temp(string text)
        {
            s_Text.text = text;
            return s_Text;
        }

        internal static GUIContent Temp(Texture image)
        {
            s_Image.image = image;
            return s_Image;
        }
    }

    public sealed partial class GUISettings
    {
        public static float cursorFlashSpeed
        {
            get { return Internal_GetCursorFlashSpeed(); }
        }
    }
}
