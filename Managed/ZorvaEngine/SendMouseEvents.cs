namespace ZorvaEngine
{
    // Sends the mouse messages (OnMouseEnter, OnMouseDown, ...) to the objects under the
    // mouse. The engine calls it once per frame; picking needs the camera and input
    // bindings, which are not in this assembly yet, so for now a frame sends nothing.
    public class SendMouseEvents
    {
        public static void DoSendMouseEvents()
        {
        }
    }
}
