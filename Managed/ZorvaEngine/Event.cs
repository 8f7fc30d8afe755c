using System.Runtime.InteropServices;

namespace ZorvaEngine
{
    public enum EventType
    {
        MouseDown = 0,
        MouseUp = 1,
        MouseMove = 2,
        MouseDrag = 3,
        KeyDown = 4,
        KeyUp = 5,
        ScrollWheel = 6,
        Repaint = 7,
        Layout = 8,
        DragUpdated = 9,
        DragPerform = 10,
        Ignore = 11,
        Used = 12,
    }

    [System.Flags]
    public enum EventModifiers
    {
        None = 0,
        Shift = 1,
        Control = 2,
        Alt = 4,
        Command = 8,
        Numeric = 16,
        CapsLock = 32,
        FunctionKey = 64,
    }

    // One input or GUI event. The engine copies its 112-byte event record over these fields,
    // which follow the record's layout field for field.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Event
    {
        int m_Type;
        Vector3 m_MousePosition;
        Vector3 m_Delta;
        Ray m_MouseRay;
        Ray m_LastMouseRay;
        int m_Button;
        int m_Modifiers;
        float m_Pressure;
        int m_ClickCount;
        int m_Camera;
        int m_Reserved0;
        int m_Reserved1;
        int m_Reserved2;
        char m_Character;
        ushort m_KeyCode;

        static Event s_Current;

        public static Event current
        {
            get { return s_Current; }
            set { s_Current = value; }
        }

        public EventType type
        {
            get { return (EventType)m_Type; }
            set { m_Type = (int)value; }
        }

        // In the coordinates of the current group or window.
        public Vector2 mousePosition
        {
            get
            {
                Vector2 offset = GUIClip.GetOffset();
                return new Vector2(m_MousePosition.x - offset.x, m_MousePosition.y - offset.y);
            }
            set
            {
                Vector2 offset = GUIClip.GetOffset();
                m_MousePosition = new Vector3(value.x + offset.x, value.y + offset.y, 0F);
            }
        }

        public Vector2 delta
        {
            get { return new Vector2(m_Delta.x, m_Delta.y); }
        }

        public int button
        {
            get { return m_Button; }
        }

        public EventModifiers modifiers
        {
            get { return (EventModifiers)m_Modifiers; }
        }

        public int clickCount
        {
            get { return m_ClickCount; }
        }

        public char character
        {
            get { return m_Character; }
        }

        public int keyCode
        {
            get { return m_KeyCode; }
        }

        public bool shift
        {
            get { return (m_Modifiers & (int)EventModifiers.Shift) != 0; }
        }

        public bool control
        {
            get { return (m_Modifiers & (int)EventModifiers.Control) != 0; }
        }

        public bool alt
        {
            get { return (m_Modifiers & (int)EventModifiers.Alt) != 0; }
        }

        public bool isMouse
        {
            get { return m_Type >= 0 && m_Type <= 3; }
        }

        public bool isKey
        {
            get { return m_Type == 4 || m_Type == 5; }
        }

        // Marks the event as handled: the engine stops handing it on.
        public void Use()
        {
            m_Type = (int)EventType.Used;
        }

        // The pointer position in the screen's GUI pixels, whatever group is current.
        internal Vector2 screenMousePosition
        {
            get { return new Vector2(m_MousePosition.x, m_MousePosition.y); }
        }
    }
}
