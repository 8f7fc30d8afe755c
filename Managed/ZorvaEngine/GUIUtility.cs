namespace ZorvaEngine
{
    public enum FocusType
    {
        Native = 0,
        Keyboard = 1,
        Passive = 2,
    }

    public sealed partial class GUIUtility
    {
        // The control that holds the mouse (a pressed button) and the one with the keyboard.
        public static int hotControl;
        public static int keyboardControl;

        static int s_ControlBase;
        static int s_ControlCount;

        // Every behaviour and window numbers its controls from its own base, so that the hot
        // control of one never matches a control of another.
        internal static void BeginControlIDs(int owner)
        {
            s_ControlBase = owner * 4096;
            s_ControlCount = 0;
        }

        public static int GetControlID(FocusType focus)
        {
            return s_ControlBase + (++s_ControlCount);
        }

        public static int GetControlID(int hint, FocusType focus)
        {
            return GetControlID(focus);
        }

        public static bool mouseUsed
        {
            get { return GetMouseUsed(); }
            set { SetMouseUsed(value); }
        }

        // Called by the engine around every OnGUI call.
        internal static void BeginGUI(Event evt, int skinMode, int instanceID)
        {
            GUIStyle.ReleaseDeadStyles();
            Event.current = evt;
            BeginControlIDs(instanceID);
            GUI.BeginFrame(skinMode);
            GUIClip.Reset();
            GUILayout.Reset();
        }

        internal static void EndGUI(bool layoutDone, bool windowsNext)
        {
            GUI.EndFrame(windowsNext);
        }
    }
}
