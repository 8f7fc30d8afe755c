using System.Runtime.CompilerServices;
using ZorvaEngine;

// The managed side of the binding-call benchmark: loops that make each call from script code,
// and the same loop over an internal call that does nothing, as the baseline.
public static class BindingCalls
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern void EmptyCall();

    public static void Empty(int rounds)
    {
        for (int i = 0; i < rounds; i++)
            EmptyCall();
    }

    public static float GetPosition(Transform t, int rounds)
    {
        float sum = 0F;
        for (int i = 0; i < rounds; i++)
            sum += t.position.x;
        return sum;
    }

    public static void SetPosition(Transform t, int rounds)
    {
        Vector3 p = new Vector3(1F, 2F, 3F);
        for (int i = 0; i < rounds; i++)
        {
            p.x = i;
            t.position = p;
        }
    }

    public static float DeltaTime(int rounds)
    {
        float sum = 0F;
        for (int i = 0; i < rounds; i++)
            sum += Time.deltaTime;
        return sum;
    }
}
