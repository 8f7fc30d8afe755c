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
