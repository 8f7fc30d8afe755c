namespace ZorvaEngine
{
    // Sends the mouse messages to the object under the mouse: OnMouseEnter when the mouse
    // comes over it, OnMouseOver every frame it stays, OnMouseExit when it leaves; OnMouseDown
    // when the left button goes down over it, then OnMouseDrag every frame the button stays
    // down and OnMouseUp when it comes up, all three to the object the press began on. The
    // engine calls DoSendMouseEvents once per frame, before the scripts' Update.
    //
    // The object under the mouse is found through the cameras, the one drawn last first: a
    // GUI element of the camera's GUI layer, else the first collider along the camera's ray
    // through the mouse (up to its far plane, on the layers it draws) - the collider's rigid
    // body's game object when it has one.
    public class SendMouseEvents
    {
        static GameObject s_LastHit;
        static GameObject s_MouseDown;

        static GameObject FindUnderMouse(Vector3 mouse)
        {
            Camera[] cameras = Camera.allCameras;
            if (cameras == null)
                return null;
            // Drawn last: highest depth.
            System.Array.Sort(cameras, (a, b) => b.depth.CompareTo(a.depth));
            foreach (Camera camera in cameras)
            {
                if (camera == null || camera.targetTexture != null)
                    continue;
                Rect rect = camera.pixelRect;
                if (mouse.x < rect.x || mouse.x >= rect.x + rect.width || mouse.y < rect.y || mouse.y >= rect.y + rect.height)
                    continue;
                GUILayer layer = camera.GetComponent(typeof(GUILayer)) as GUILayer;
                if (layer != null)
                {
                    GUIElement element = layer.HitTest(mouse);
                    if (element != null)
                        return element.gameObject;
                }
                RaycastHit hit;
                Ray ray = camera.ScreenPointToRay(mouse);
                int mask = camera.cullingMask & ~Physics.kIgnoreRaycastLayer;
                if (Physics.Raycast(ray.origin, ray.direction, out hit, camera.farClipPlane, mask))
                {
                    Rigidbody body = hit.rigidbody;
                    return body != null ? body.gameObject : hit.collider.gameObject;
                }
            }
            return null;
        }

        static void Send(GameObject target, string message)
        {
            if (target != null)
                target.SendMessage(message, null, 1);
        }

        public static void DoSendMouseEvents()
        {
            GameObject hit = FindUnderMouse(Input.mousePosition);

            if (Input.GetMouseButtonDown(0))
            {
                s_MouseDown = hit;
                Send(s_MouseDown, "OnMouseDown");
            }
            else if (Input.GetMouseButtonUp(0))
            {
                Send(s_MouseDown, "OnMouseUp");
                s_MouseDown = null;
            }
            else if (Input.GetMouseButton(0))
            {
                Send(s_MouseDown, "OnMouseDrag");
            }

            if (hit != s_LastHit)
            {
                Send(s_LastHit, "OnMouseExit");
                Send(hit, "OnMouseEnter");
            }
            else
            {
                Send(hit, "OnMouseOver");
            }
            s_LastHit = hit;
        }
    }
}
