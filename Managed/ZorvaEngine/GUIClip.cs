using System.Collections.Generic;

namespace ZorvaEngine
{
    // The stack of GUI groups: each moves the origin of what is drawn inside it and cuts it at
    // its edges. The engine cuts at the rectangle of the innermost group, in screen pixels.
    public sealed partial class GUIClip
    {
        struct Group
        {
            public Vector2 offset;
            public Rect visible;
        }

        static readonly Stack<Group> s_Stack = new Stack<Group>();
        static Vector2 s_Offset;
        static Rect s_Visible;

        internal static Vector2 GetOffset()
        {
            return s_Offset;
        }

        internal static void Reset()
        {
            s_Stack.Clear();
            s_Offset = new Vector2(0F, 0F);
            float width = Screen.width > 0 ? Screen.width : 100000F;
            float height = Screen.height > 0 ? Screen.height : 100000F;
            s_Visible = new Rect(0F, 0F, width, height);
            SetGUIClipRect(s_Visible);
        }

        internal static void Push(Rect rect)
        {
            Group saved;
            saved.offset = s_Offset;
            saved.visible = s_Visible;
            s_Stack.Push(saved);
            Rect screen = Unclip(rect);
            s_Offset = new Vector2(screen.x, screen.y);
            s_Visible = Intersect(s_Visible, screen);
            SetGUIClipRect(s_Visible);
        }

        internal static void Pop()
        {
            if (s_Stack.Count == 0)
                return;
            Group saved = s_Stack.Pop();
            s_Offset = saved.offset;
            s_Visible = saved.visible;
            SetGUIClipRect(s_Visible);
        }

        // From the current group's coordinates to the screen's.
        internal static Rect Unclip(Rect rect)
        {
            return new Rect(rect.x + s_Offset.x, rect.y + s_Offset.y, rect.width, rect.height);
        }

        static Rect Intersect(Rect a, Rect b)
        {
            float x0 = System.Math.Max(a.x, b.x), y0 = System.Math.Max(a.y, b.y);
            float x1 = System.Math.Min(a.x + a.width, b.x + b.width);
            float y1 = System.Math.Min(a.y + a.height, b.y + b.height);
            return new Rect(x0, y0, System.Math.Max(0F, x1 - x0), System.Math.Max(0F, y1 - y0));
        }
    }
}
