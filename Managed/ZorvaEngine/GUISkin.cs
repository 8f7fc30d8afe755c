namespace ZorvaEngine
{
    // The styles of the in-game GUI, kept as an asset of its own; the built-in script
    // "GUISkin" binds to it. A skin without stored styles uses the default look, drawn into
    // small textures the first time it is needed.
    public class GUISkin : ScriptableObject
    {
        public Font font;
        GUIStyle m_Box, m_Button, m_Label, m_Window, m_TextField;

        public GUIStyle box
        {
            get { return m_Box != null ? m_Box : DefaultStyles.box; }
            set { m_Box = value; }
        }

        public GUIStyle button
        {
            get { return m_Button != null ? m_Button : DefaultStyles.button; }
            set { m_Button = value; }
        }

        public GUIStyle label
        {
            get { return m_Label != null ? m_Label : DefaultStyles.label; }
            set { m_Label = value; }
        }

        public GUIStyle window
        {
            get { return m_Window != null ? m_Window : DefaultStyles.window; }
            set { m_Window = value; }
        }

        public GUIStyle textField
        {
            get { return m_TextField != null ? m_TextField : DefaultStyles.textField; }
            set { m_TextField = value; }
        }

        public GUIStyle GetStyle(string styleName)
        {
            switch (styleName)
            {
            case "box": return box;
            case "button": return button;
            case "window": return window;
            case "textfield": return textField;
            default: return label;
            }
        }

        // The default look, shared by every skin that leaves a style unset.
        internal sealed class Styles
        {
            public GUIStyle box, button, label, window, textField;
        }

        static Styles s_Default;

        internal static Styles DefaultStyles
        {
            get
            {
                if (s_Default == null)
                    s_Default = MakeDefaultStyles();
                return s_Default;
            }
        }

        // A square of fill colour with a one-pixel edge: stretched with borders of 2, the
        // edge keeps its width at any size.
        static Texture2D MakeFrame(Color fill, Color edge)
        {
            const int size = 8;
            Texture2D texture = new Texture2D(size, size);
            Color[] pixels = new Color[size * size];
            for (int y = 0; y < size; y++)
                for (int x = 0; x < size; x++)
                    pixels[y * size + x] = (x == 0 || y == 0 || x == size - 1 || y == size - 1) ? edge : fill;
            texture.SetPixels(0, 0, size, size, pixels, 0);
            texture.Apply(false);
            return texture;
        }

        static GUIStyle Framed(string name, Texture2D normal, Texture2D hover, Texture2D active, Color text)
        {
            GUIStyle style = new GUIStyle();
            style.name = name;
            style.normal.background = normal;
            style.normal.textColor = text;
            style.hover.background = hover;
            style.hover.textColor = text;
            style.active.background = active;
            style.active.textColor = text;
            style.border = new RectOffset(2, 2, 2, 2);
            style.padding = new RectOffset(4, 4, 3, 3);
            style.margin = new RectOffset(4, 4, 4, 4);
            style.alignment = TextAnchor.MiddleCenter;
            style.clipping = TextClipping.Clip;
            return style;
        }

        static Styles MakeDefaultStyles()
        {
            Styles s = new Styles();
            Color white = new Color(1F, 1F, 1F, 1F);
            Color edge = new Color(0.1F, 0.1F, 0.1F, 1F);
            s.box = Framed("box", MakeFrame(new Color(0.2F, 0.2F, 0.2F, 0.8F), edge), null, null, white);
            s.button = Framed("button", MakeFrame(new Color(0.35F, 0.35F, 0.35F, 1F), edge),
                              MakeFrame(new Color(0.45F, 0.45F, 0.45F, 1F), edge),
                              MakeFrame(new Color(0.25F, 0.25F, 0.25F, 1F), edge), white);
            s.window = Framed("window", MakeFrame(new Color(0.15F, 0.15F, 0.3F, 0.9F), edge), null, null, white);
            s.window.alignment = TextAnchor.UpperCenter;
            s.window.padding = new RectOffset(6, 6, 3, 6);
            s.textField = Framed("textfield", MakeFrame(new Color(0.05F, 0.05F, 0.05F, 1F), edge), null, null, white);
            s.textField.alignment = TextAnchor.UpperLeft;
            s.label = new GUIStyle();
            s.label.name = "label";
            s.label.normal.textColor = white;
            s.label.padding = new RectOffset(0, 0, 2, 2);
            s.label.margin = new RectOffset(4, 4, 4, 4);
            s.label.wordWrap = true;
            return s;
        }
    }
}
