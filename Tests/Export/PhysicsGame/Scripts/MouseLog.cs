using ZorvaEngine;

// Logs the mouse messages its game object receives.
public class MouseLog : MonoBehaviour
{
    bool over;
    bool dragged;

    void OnMouseEnter() { Debug.Log("MouseLog: enter " + gameObject.name); }
    void OnMouseOver()
    {
        if (!over)
            Debug.Log("MouseLog: over " + gameObject.name);
        over = true;
    }
    void OnMouseExit() { Debug.Log("MouseLog: exit " + gameObject.name); over = false; }
    void OnMouseDown() { Debug.Log("MouseLog: down " + gameObject.name); }
    void OnMouseDrag()
    {
        if (!dragged)
            Debug.Log("MouseLog: drag " + gameObject.name);
        dragged = true;
    }
    void OnMouseUp() { Debug.Log("MouseLog: up " + gameObject.name); dragged = false; }
}
