using ZorvaEngine;

// The managed side of the script-behaviour benchmark: an empty Update, and the same calls
// made by a managed loop as the baseline.
public class EmptyUpdate : MonoBehaviour
{
    void Update() { }

    public static void CallDirectly(EmptyUpdate[] targets, int rounds)
    {
        for (int r = 0; r < rounds; r++)
            for (int i = 0; i < targets.Length; i++)
                targets[i].Update();
    }
}

// Moves its own transform every frame through a reference kept in a field; the managed
// loop calling the same Update directly is the baseline.
public class CachedMover : MonoBehaviour
{
    Transform m_Transform;

    void Update()
    {
        if (m_Transform == null)
            m_Transform = transform;
        Vector3 p = m_Transform.localPosition;
        p.x += 0.001f;
        m_Transform.localPosition = p;
    }

    public static void CallDirectly(CachedMover[] targets, int rounds)
    {
        for (int r = 0; r < rounds; r++)
            for (int i = 0; i < targets.Length; i++)
                targets[i].Update();
    }
}

// The same move through the world-space position.
public class CachedWorldMover : MonoBehaviour
{
    Transform m_Transform;

    void Update()
    {
        if (m_Transform == null)
            m_Transform = transform;
        Vector3 p = m_Transform.position;
        p.x += 0.001f;
        m_Transform.position = p;
    }

    public static void CallDirectly(CachedWorldMover[] targets, int rounds)
    {
        for (int r = 0; r < rounds; r++)
            for (int i = 0; i < targets.Length; i++)
                targets[i].Update();
    }
}

// A component getter against a static engine getter, each called in a managed loop.
public static class GetterLoops
{
    public static int ComponentTransform(Component component, int count)
    {
        int found = 0;
        for (int i = 0; i < count; i++)
            if ((object)component.transform != null)
                found++;
        return found;
    }

    public static int ComponentGameObject(Component component, int count)
    {
        int found = 0;
        for (int i = 0; i < count; i++)
            if ((object)component.gameObject != null)
                found++;
        return found;
    }

    public static int StaticGetter(int count)
    {
        int found = 0;
        for (int i = 0; i < count; i++)
            if (Time.frameCount >= 0)
                found++;
        return found;
    }
}
